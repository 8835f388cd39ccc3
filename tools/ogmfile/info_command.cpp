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

struct SkippedStream {
    ULONG serial = 0;
    std::string codec;
};

// The streams the component passed over, from its extension interface (none when it has no such interface).
std::vector<SkippedStream> ReadSkippedStreams(IOGMFile3* component) {
    std::vector<SkippedStream> streams;
    ComPtr<IKrellOGMFileExtension> extension;
    if (FAILED(
            component->QueryInterface(IKrellOGMFileExtension::iid, extension.ReleaseAndGetVoidAddressOf())))
        return streams;
    LONG count = 0;
    if (FAILED(extension->get_skippedStreamsCount(&count))) return streams;
    for (LONG i = 0; i < count; ++i) {
        SkippedStream stream;
        BSTR codec = nullptr;
        if (FAILED(extension->GetSkippedStream(i, &stream.serial, &codec))) continue;
        stream.codec = Utf8FromBstr(codec);
        SysFreeString(codec);
        streams.push_back(std::move(stream));
    }
    return streams;
}

void Labels(JsonWriter& json, const TrackLabels& labels) {
    json.Key("language");
    labels.language ? json.String(*labels.language) : json.Null();
    json.Key("title");
    labels.title ? json.String(*labels.title) : json.Null();
}

// ", language English, title "Commentary"" for the text form; "" without either.
std::string LabelText(const TrackLabels& labels) {
    std::string text;
    if (labels.language) text += ", language " + *labels.language;
    if (labels.title) text += ", title \"" + *labels.title + "\"";
    return text;
}

std::string Json(const std::string& path, const FileInfo& file, const std::vector<SkippedStream>& skipped) {
    JsonWriter json;
    json.BeginObject().Key("file").String(path).Key("video");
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
            .Number(v.durationMs);
        Labels(json, v.labels);
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("audioTracks").BeginArray();
    for (std::size_t i = 0; i < file.audioTracks.size(); ++i) {
        const AudioTrackInfo& a = file.audioTracks[i];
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
            .Number(a.durationMs);
        Labels(json, a.labels);
        json.EndObject();
    }
    json.EndArray().Key("textTracks").Integer(file.textTracks);
    // The count above keeps its meaning; the tracks themselves come in a list of their own.
    json.Key("textTrackList").BeginArray();
    for (std::size_t i = 0; i < file.textTrackLabels.size(); ++i) {
        json.BeginObject().Key("index").Integer(static_cast<std::int64_t>(i));
        Labels(json, file.textTrackLabels[i]);
        json.EndObject();
    }
    json.EndArray().Key("skippedStreams").BeginArray();
    for (const SkippedStream& stream : skipped)
        json.BeginObject().Key("serial").Integer(stream.serial).Key("codec").String(stream.codec).EndObject();
    json.EndArray().EndObject();
    return json.Text();
}

void PrintText(const std::string& path, const FileInfo& file, const std::vector<SkippedStream>& skipped) {
    std::printf("file: %s\n", path.c_str());
    if (file.hasVideo) {
        const VideoTrackInfo& v = file.video;
        const std::string fourcc = FourCCText(v.fourcc);
        std::printf("video: %s, %dx%d, %.3f frames/s, aspect %d:%d, %d bit/s, %.3f ms%s\n",
                    fourcc.empty() ? "uncompressed RGB" : fourcc.c_str(), v.width, v.height, v.frameRate,
                    v.aspectX, v.aspectY, v.bitRate, v.durationMs, LabelText(v.labels).c_str());
    } else {
        std::printf("video: none\n");
    }
    if (file.audioTracks.empty()) std::printf("audio: none\n");
    for (std::size_t i = 0; i < file.audioTracks.size(); ++i) {
        const AudioTrackInfo& a = file.audioTracks[i];
        std::printf("audio %zu: format tag 0x%04X, %d channels, %d Hz, %d bits, %d bit/s, %.3f ms%s\n", i,
                    static_cast<unsigned>(a.formatTag), a.channels, a.sampleRate, a.bitsPerSample, a.bitRate,
                    a.durationMs, LabelText(a.labels).c_str());
    }
    std::printf("text tracks: %d\n", file.textTracks);
    for (std::size_t i = 0; i < file.textTrackLabels.size(); ++i) {
        const std::string labels = LabelText(file.textTrackLabels[i]);
        std::printf("text %zu: %s\n", i, labels.empty() ? "no language or title" : labels.c_str() + 2);
    }
    for (const SkippedStream& stream : skipped)
        std::printf("skipped stream: serial 0x%08X, %s\n", static_cast<unsigned>(stream.serial),
                    stream.codec.c_str());
}

int Run(const ParsedArgs& args, ToolContext& context) {
    const std::string& path = args.Positional()[0];
    ComPtr<IOGMFile3> component = OpenForReading(context.Host(), path, {.undecodableVideo = true});
    const FileInfo file = ReadFileInfo(component.Get());
    const std::vector<SkippedStream> skipped = ReadSkippedStreams(component.Get());
    component->CloseFile();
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
     "(wave format tag, channels, sample rate, bits per sample, bit rate, duration) and the text tracks,\n"
     "each track with its language and title from its comment header (LANGUAGE=, TITLE=), and the streams\n"
     "that are not read (serial number and codec: Opus, Skeleton, ...). In JSON every track has "
     "\"language\"\n"
     "and \"title\" (null when absent), \"textTracks\" is the number of text tracks, \"textTrackList\" "
     "lists\n"
     "them and \"skippedStreams\" the streams not read. An uncompressed RGB stream has the FOURCC \"\" in "
     "JSON.",
     {{"json", 0, "", "print one JSON object instead of text"}}},
    Run};
