// ogmfile info: the tracks and formats of a file, as text or as one JSON object.
#include <cstdio>
#include <string>
#include <vector>

#include "component/ogm_file_extension.h"
#include "platform/bstr.h"
#include "tools/ogmfile/json_writer.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/stream_info.h"
#include "tools/ogmfile/subcommand.h"

namespace {

// One logical stream that the component did not read, with its serial number and the codec's name
// in UTF-8.
struct SkippedStream {
    ULONG serial = 0;
    std::string codec;
};

// The streams the component passed over, from its extension interface (none when it has no such interface).
std::vector<SkippedStream> ReadSkippedStreams(IOGMFile3* component) {
    std::vector<SkippedStream> streams;
    ComPtr<IKrellOGMFileExtension> extension;
    // A component without this interface still yields usable file information, so the list is just
    // empty and no error is raised.
    if (FAILED(
            component->QueryInterface(IKrellOGMFileExtension::iid, extension.ReleaseAndGetVoidAddressOf())))
        return streams;
    LONG count = 0;
    if (FAILED(extension->get_skippedStreamsCount(&count))) return streams;
    for (LONG i = 0; i < count; ++i) {
        SkippedStream stream;
        BSTR codec = nullptr;
        // An entry that cannot be read is left out and the rest still follow, so the list may be
        // shorter than count.
        if (FAILED(extension->GetSkippedStream(i, &stream.serial, &codec))) continue;
        stream.codec = Utf8FromBstr(codec);
        // The string is the caller's to free once its text has been copied.
        SysFreeString(codec);
        streams.push_back(std::move(stream));
    }
    return streams;
}

// Builds the whole object as text from the values already read. The calls must alternate between a
// key and its value inside each object, because JsonWriter writes them in the order given and
// checks nothing.
std::string Json(const std::string& path, const FileInfo& file, const std::vector<SkippedStream>& skipped) {
    JsonWriter json;
    json.BeginObject().Key("file").String(path).Key("video");
    // The video key is there in either case: an object when the file has a video track, else null.
    // A reader of the output can rely on the key.
    if (file.hasVideo) {
        const VideoTrackInfo& v = file.video;
        json.BeginObject()
            .Key("fourcc")
            .String(FourCCText(v.fourcc))
            .Key("width")
            .Integer(v.width)
            .Key("height")
            .Integer(v.height)
            .Key("frameRate")
            .Number(v.frameRate)
            .Key("aspectX")
            .Integer(v.aspectX)
            .Key("aspectY")
            .Integer(v.aspectY)
            .Key("bitRate")
            .Integer(v.bitRate)
            .Key("durationMs")
            .Number(v.durationMs)
            .EndObject();
    } else {
        json.Null();
    }
    // The arrays are written even when they are empty, unlike the text output, which prints a line
    // for missing audio and nothing for missing skipped streams.
    json.Key("audioTracks").BeginArray();
    for (std::size_t i = 0; i < file.audioTracks.size(); ++i) {
        const AudioTrackInfo& a = file.audioTracks[i];
        // The index is the track's position in the list, counted from 0, the same number that the
        // text output shows after "audio".
        json.BeginObject()
            .Key("index")
            .Integer(static_cast<std::int64_t>(i))
            .Key("formatTag")
            .Integer(a.formatTag)
            .Key("channels")
            .Integer(a.channels)
            .Key("sampleRate")
            .Integer(a.sampleRate)
            .Key("bitsPerSample")
            .Integer(a.bitsPerSample)
            .Key("bitRate")
            .Integer(a.bitRate)
            .Key("durationMs")
            .Number(a.durationMs)
            .EndObject();
    }
    json.EndArray().Key("textTracks").Integer(file.textTracks).Key("skippedStreams").BeginArray();
    // The serial number is a decimal number here, since JSON has no hexadecimal form; the text
    // output shows the same value in hexadecimal.
    for (const SkippedStream& stream : skipped)
        json.BeginObject().Key("serial").Integer(stream.serial).Key("codec").String(stream.codec).EndObject();
    json.EndArray().EndObject();
    return json.Text();
}

// Prints the same facts as Json, one line per track or stream, for a person to read.
void PrintText(const std::string& path, const FileInfo& file, const std::vector<SkippedStream>& skipped) {
    std::printf("file: %s\n", path.c_str());
    if (file.hasVideo) {
        const VideoTrackInfo& v = file.video;
        const std::string fourcc = FourCCText(v.fourcc);
        // An empty FOURCC stands for uncompressed RGB and is spelled out here, where Json leaves
        // the empty string.
        std::printf("video: %s, %dx%d, %.3f frames/s, aspect %d:%d, %d bit/s, %.3f ms\n",
                    fourcc.empty() ? "uncompressed RGB" : fourcc.c_str(), v.width, v.height, v.frameRate,
                    v.aspectX, v.aspectY, v.bitRate, v.durationMs);
    } else {
        std::printf("video: none\n");
    }
    if (file.audioTracks.empty()) std::printf("audio: none\n");
    for (std::size_t i = 0; i < file.audioTracks.size(); ++i) {
        const AudioTrackInfo& a = file.audioTracks[i];
        // The format tag is padded to four hexadecimal digits: tag 1 shows as 0x0001.
        std::printf("audio %zu: format tag 0x%04X, %d channels, %d Hz, %d bits, %d bit/s, %.3f ms\n", i,
                    static_cast<unsigned>(a.formatTag), a.channels, a.sampleRate, a.bitsPerSample, a.bitRate,
                    a.durationMs);
    }
    std::printf("text tracks: %d\n", file.textTracks);
    for (const SkippedStream& stream : skipped)
        std::printf("skipped stream: serial 0x%08X, %s\n", static_cast<unsigned>(stream.serial),
                    stream.codec.c_str());
}

int Run(const ParsedArgs& args, ToolContext& context) {
    const std::string& path = args.Positional()[0];
    ComPtr<IOGMFile3> component = OpenForReading(context.Host(), path);
    // Everything is read from the component before CloseFile, and the output is made from the
    // copies afterwards. An error thrown while reading therefore leaves no half-printed report on
    // standard output.
    const FileInfo file = ReadFileInfo(component.Get());
    const std::vector<SkippedStream> skipped = ReadSkippedStreams(component.Get());
    component->CloseFile();
    // Both forms get the same data, so a fact added to one of them usually belongs in the other as
    // well.
    if (args.Has("json"))
        std::printf("%s\n", Json(path, file, skipped).c_str());
    else
        PrintText(path, file, skipped);
    return 0;
}

}  // namespace

const Subcommand kInfoCommand{
    {"info",
     {"FILE"},
     "Show the tracks and formats of an Ogg or OGM file.",
     "Lists the video track (FOURCC, size, frame rate, aspect ratio, bit rate, duration), every audio track\n"
     "(wave format tag, channels, sample rate, bits per sample, bit rate, duration), the number of text\n"
     "tracks and the streams that are not read (serial number and codec: Opus, Skeleton, ...). An\n"
     "uncompressed RGB stream has the FOURCC \"\" in JSON.",
     {{"json", 0, "", "print one JSON object instead of text"}}},
    Run};
