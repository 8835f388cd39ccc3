// ogmfile remux: copies the Theora and Vorbis packets of a file into a new Ogg file without decoding them.
// The reader delivers them in compressed mode; the writer's streams are set up by its encoders from the
// source's formats, and the copied packets then go in through compressed mode. Packets only decode with the
// setup headers they were coded for, so the writer's headers are compared with the source's first: the
// Theora ones as the writer publishes them, the Vorbis ones by trying the encoder's settings.
#include <cstdio>
#include <cstring>
#include <optional>

#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "platform/bstr.h"
#include "platform/win_media_types.h"
#include "tools/ogmfile/codec_headers.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/progress_bar.h"
#include "tools/ogmfile/stream_info.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"
#include "tools/ogmfile/vorbis_packet_reader.h"

namespace {

constexpr LONG kVorbisSettings = 11;  // 0 to 10

std::vector<HeaderPacket> TheoraHeadersOf(IUnknown* formatObject) {
    ComPtr<IKrellVideoCodecFormat> format = QueryAs<IKrellVideoCodecFormat>(formatObject);
    SAFEARRAY* array = nullptr;
    if (!format || FAILED(format->get_ExtraData(&array)) || !array) return {};
    std::vector<HeaderPacket> packets;
    LONG lower = 0, upper = -1;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayGetLBound(array, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)) &&
        upper >= lower && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        packets =
            SplitTheoraCodecPrivate(static_cast<const std::uint8_t*>(data),
                                    static_cast<std::size_t>(static_cast<long long>(upper) - lower + 1));
        SafeArrayUnaccessData(array);
    }
    SafeArrayDestroy(array);
    return packets;
}

// The Vorbis headers the media library's audio encoder gives for `format` at `setting`.
std::vector<HeaderPacket> EncoderVorbisHeaders(const ComponentHost& host, IKrellAudioFormat* format,
                                               LONG setting) {
    ComPtr<IKrellMediaFormat> copy;
    if (FAILED(format->CreateDuplicate(copy.ReleaseAndGetAddressOf())) || !copy) return {};
    if (ComPtr<IKrellAudioFormatEx> ex = copy.As<IKrellAudioFormatEx>()) ex->put_Setting(setting);
    auto codec = host.CreateMediaObject<IKrellAudioCodec>(CLSID_KrellAudioCodec, "the audio encoder");
    codec->put_OutputFormatTag(WAVE_FORMAT_VORBIS);
    if (FAILED(codec->put_InputFormat(copy.Get())) || FAILED(codec->BeginEncoding())) return {};
    std::vector<HeaderPacket> packets;
    ComPtr<IKrellMediaData> block;
    if (ComPtr<IKrellAudioCodecHeaders> headers = codec.As<IKrellAudioCodecHeaders>())
        headers->get_ExtraData(block.ReleaseAndGetAddressOf());
    BYTE* bytes = nullptr;
    LONG size = 0;
    if (block && SUCCEEDED(block->get_Buffer(&bytes)) && SUCCEEDED(block->get_BufferSize(&size)) && bytes &&
        size > 0)
        packets = SplitVorbisCodecPrivate(bytes, static_cast<std::size_t>(size));
    codec->EndEncoding();
    return packets;
}

// The encoder setting whose headers are the source's; throws when there is none.
LONG MatchingVorbisSetting(const ComponentHost& host, IKrellAudioFormat* format,
                           const std::vector<HeaderPacket>& source, const std::string& path) {
    std::string why;
    for (LONG setting = 0; setting < kVorbisSettings; ++setting) {
        why = VorbisHeadersDiffer(source, EncoderVorbisHeaders(host, format, setting));
        if (why.empty()) return setting;
    }
    throw ToolError(path + ": the Vorbis packets cannot be copied (" + why + "); use transcode");
}

// A compressed audio unit as the writer takes it: a Vorbis WAVEFORMATEX, then the packet, stamped with its
// end time (half a sample late, so that a truncating conversion gives the granule position back).
ComPtr<IKrellCompressedAudioData> VorbisUnit(const ComponentHost& host, const VorbisPacket& packet, long rate,
                                             int channels, std::int64_t previousGranule) {
    auto unit =
        host.CreateMediaObject<IKrellCompressedAudioData>(CLSID_KrellCompressedAudioData, "an audio unit");
    WAVEFORMATEX header{};
    header.wFormatTag = WAVE_FORMAT_VORBIS;
    header.nChannels = static_cast<WORD>(channels);
    header.nSamplesPerSec = static_cast<DWORD>(rate);
    header.nBlockAlign = 1;
    header.wBitsPerSample = 16;
    Check(unit->AllocateBuffer(static_cast<LONG>(sizeof(header) + packet.bytes.size())), "audio unit");
    BYTE* buffer = nullptr;
    Check(unit->get_Buffer(&buffer), "audio unit");
    if (!buffer) throw ToolError("the media library gave an empty audio unit");
    std::memcpy(buffer, &header, sizeof(header));
    if (!packet.bytes.empty()) std::memcpy(buffer + sizeof(header), packet.bytes.data(), packet.bytes.size());
    unit->put_TimeStamp((static_cast<double>(packet.endGranule) + 0.5) * 1000.0 / rate);
    unit->put_Duration(static_cast<double>(packet.endGranule - previousGranule) * 1000.0 / rate);
    return unit;
}

struct CopiedFrame {
    ComPtr<IUnknown> frame;
    double endMs = 0.0;
};

std::optional<CopiedFrame> NextFrame(IOGMFile3* reader, const std::string& path) {
    ComPtr<IUnknown> delivered;
    Check(reader->ReadVideo(delivered.ReleaseAndGetAddressOf()), path + ": ReadVideo");
    if (!delivered) return std::nullopt;
    // The blank picture that pads a track to its duration is not a packet of the stream.
    if (!delivered.As<IKrellCompressedVideoFrame>()) return std::nullopt;
    ComPtr<IKrellMediaData> data = delivered.As<IKrellMediaData>();
    double time = 0.0, duration = 0.0;
    data->get_TimeStamp(&time);
    data->get_Duration(&duration);
    return CopiedFrame{delivered, time + duration};
}

int Run(const ParsedArgs& args, ToolContext& context) {
    const std::string& inPath = args.Positional()[0];
    const std::string& outPath = args.Positional()[1];
    const ComponentHost& host = context.Host();
    ComPtr<IOGMFile3> reader = OpenForReading(host, inPath, {true, true});
    LONG videoTracks = 0, audioTracks = 0;
    reader->get_videoTracksCount(&videoTracks);
    reader->get_audioTracksCount(&audioTracks);
    const FileInfo info = ReadFileInfo(reader.Get());
    const bool video = videoTracks > 0;
    const bool audio = audioTracks > 0;
    if (video && info.video.fourcc != kTheoraFourCC)
        throw ToolError(inPath + ": the video is " + FourCCText(info.video.fourcc) +
                        ", not Theora; remux copies Theora and Vorbis only (use transcode)");
    if (audio && info.audioTracks[0].formatTag != kVorbisFormatTag)
        throw ToolError(inPath +
                        ": the first audio track is not Vorbis; remux copies Theora and Vorbis only (use "
                        "transcode)");
    if (!video && !audio) throw ToolError(inPath + ": nothing to copy");

    ComPtr<IOGMFile3> writer = host.CreateComponent();
    Check(writer->put_videoTracksCount(video ? 1 : 0), "videoTracksCount");
    Check(writer->put_audioTracksCount(audio ? 1 : 0), "audioTracksCount");
    ComPtr<IUnknown> videoFormat, audioFormat;
    std::vector<HeaderPacket> theoraHeaders;
    if (video) {
        Check(reader->get_videoFormat(videoFormat.ReleaseAndGetAddressOf()), inPath + ": videoFormat");
        theoraHeaders = TheoraHeadersOf(videoFormat.Get());
        Check(writer->put_videoFormat(videoFormat.Get()), outPath + ": videoFormat");
    }
    std::optional<VorbisPacketReader> packets;
    if (audio) {
        packets.emplace(reader.Get(), inPath);
        Check(reader->get_audioFormat(audioFormat.ReleaseAndGetAddressOf()), inPath + ": audioFormat");
        ComPtr<IKrellAudioFormat> format = audioFormat.As<IKrellAudioFormat>();
        if (!format) throw ToolError(inPath + ": the audio format cannot be read");
        const LONG setting = MatchingVorbisSetting(host, format.Get(), packets->Headers(), inPath);
        if (ComPtr<IKrellAudioFormatEx> ex = format.As<IKrellAudioFormatEx>()) ex->put_Setting(setting);
        Check(writer->put_audioFormat(format.Get()), outPath + ": audioFormat");
    }

    BStr name = BStr::FromFileName(outPath);
    Check(writer->CreateVideoFile(name.Get()), outPath);
    auto abandon = [&](const std::string& why) {
        writer->CloseFile();
        std::remove(outPath.c_str());
        throw ToolError(why);
    };
    if (video) {
        ComPtr<IUnknown> written;
        writer->get_videoFormat(written.ReleaseAndGetAddressOf());
        const std::string why = TheoraHeadersDiffer(theoraHeaders, TheoraHeadersOf(written.Get()));
        if (!why.empty())
            abandon(inPath + ": the Theora packets cannot be copied (" + why + "); use transcode");
    }
    // The streams exist; from here on the writer takes the units as they are.
    writer->put_CompressedVideo(VARIANT_TRUE);
    writer->put_CompressedAudio(VARIANT_TRUE);

    ProgressBar bar("remuxing " + inPath);
    std::optional<CopiedFrame> frame = video ? NextFrame(reader.Get(), inPath) : std::nullopt;
    std::optional<VorbisPacket> packet = audio ? packets->Next() : std::nullopt;
    const long rate = audio ? packets->SampleRate() : 0;
    std::int64_t previousGranule = 0;
    long frames = 0, audioPackets = 0;
    const double durationMs = video ? info.video.durationMs : info.audioTracks[0].durationMs;
    // Units go in by end time, so that the pages of both streams interleave.
    while (frame || packet) {
        const double packetEnd = packet ? static_cast<double>(packet->endGranule) * 1000.0 / rate : 0.0;
        if (frame && (!packet || frame->endMs <= packetEnd)) {
            Check(writer->WriteVideo(frame->frame.Get()), outPath + ": WriteVideo");
            ++frames;
            if (durationMs > 0) bar.Update(static_cast<int>(100.0 * frame->endMs / durationMs));
            frame = NextFrame(reader.Get(), inPath);
        } else {
            auto unit = VorbisUnit(host, *packet, rate, packets->Channels(), previousGranule);
            Check(writer->WriteAudio(unit.Get()), outPath + ": WriteAudio");
            ++audioPackets;
            previousGranule = packet->endGranule;
            packet = packets->Next();
        }
    }
    Check(writer->CloseFile(), outPath);
    reader->CloseFile();
    bar.Finish();
    PrintSummary("%s written: %ld video frames and %ld audio packets copied\n", outPath.c_str(), frames,
                 audioPackets);
    return 0;
}

}  // namespace

const Subcommand kRemuxCommand{
    {"remux",
     {"IN", "OUT.ogv"},
     "Copy the Theora video and Vorbis audio packets of a file into a new Ogg file, without re-encoding.",
     "The packets are read in compressed mode and written in compressed mode. The new file's codec headers\n"
     "come from the writer's encoders, so the copy is made only when those headers are the source's (as for\n"
     "files encoded with libtheora and libvorbis at a quality setting); otherwise remux stops and suggests\n"
     "transcode. Only the first audio track is copied.",
     {}},
    Run};
