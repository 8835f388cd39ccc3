#include "tools/ogmfile/remux.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "component/ogm_file_extension.h"
#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "platform/bstr.h"
#include "platform/safearray.h"
#include "platform/win_media_types.h"
#include "tools/ogmfile/codec_headers.h"
#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/progress_bar.h"
#include "tools/ogmfile/stream_info.h"
#include "tools/ogmfile/tool_error.h"
#include "tools/ogmfile/vorbis_packet_reader.h"
#include "tools/ogmfile/written_file.h"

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

// The Theora headers the media library's video encoder gives for `format`, as the writer's encoder will.
std::vector<HeaderPacket> EncoderTheoraHeaders(const ComponentHost& host, IKrellVideoFormat* format) {
    auto codec = host.CreateMediaObject<IKrellVideoCodec>(CLSID_KrellVideoCodec, "the video encoder");
    if (FAILED(codec->put_InputFormat(format)) || FAILED(codec->BeginEncoding())) return {};
    ComPtr<IKrellMediaFormat> output;
    codec->get_OutputFormat(output.ReleaseAndGetAddressOf());
    std::vector<HeaderPacket> packets = TheoraHeadersOf(output.Get());
    codec->EndEncoding();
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
// end time, a two-thousandth of a sample late, so that a truncating and a rounding conversion both give the
// granule position back.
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
    unit->put_TimeStamp((static_cast<double>(packet.endGranule) * 1000.0 + 0.5) / rate);
    unit->put_Duration(static_cast<double>(packet.endGranule - previousGranule) * 1000.0 / rate);
    return unit;
}

// The last granule position the stored pages of audio track `track` carry: where the source's samples end
// (the encoder pads the last block beyond it). -1 when no page carries one. The extension reads the stored
// packets on a stream of its own, so the read position stays where it is.
std::int64_t LastStoredGranule(IOGMFile3* reader, LONG track, const std::string& path) {
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(reader);
    if (!extension) return -1;
    std::int64_t last = -1;
    for (;;) {
        SAFEARRAY* packet = nullptr;
        double start = 0.0, duration = 0.0;
        LONGLONG granule = -1;
        Check(extension->ReadStoredAudioPacket(track, &packet, &start, &duration, &granule),
              path + ": ReadStoredAudioPacket");
        if (!packet) return last;
        SafeArrayDestroy(packet);
        if (granule >= 0) last = granule;
    }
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

JobPosition RemuxPosition(const RemuxResult& result, double reachedMs, double durationMs) {
    JobPosition at;
    at.frames = result.frames;
    at.timeMs = reachedMs;
    if (durationMs > 0) at.fraction = reachedMs / durationMs;
    return at;
}

}  // namespace

RemuxResult Remux(const ComponentHost& host, const std::string& inPath, const std::string& outPath,
                  RemuxStreams streams) {
    ComPtr<IOGMFile3> reader = OpenForReading(host, inPath, {true, true});
    LONG videoTracks = 0, audioTracks = 0;
    reader->get_videoTracksCount(&videoTracks);
    reader->get_audioTracksCount(&audioTracks);
    const FileInfo info = ReadFileInfo(reader.Get());
    const bool video = streams.video && videoTracks > 0;
    const bool audio = streams.audioTrack >= 0 && streams.audioTrack < audioTracks;
    if (video && info.video.fourcc != kTheoraFourCC)
        throw ToolError(inPath + ": the video is " + FourCCText(info.video.fourcc) +
                        ", not Theora; remux copies Theora and Vorbis only (use transcode)");
    if (audio && info.audioTracks[static_cast<std::size_t>(streams.audioTrack)].formatTag != kVorbisFormatTag)
        throw ToolError(inPath + ": audio track " + std::to_string(streams.audioTrack) +
                        " is not Vorbis; remux copies Theora and Vorbis only (use transcode)");
    if (!video && !audio) throw ToolError(inPath + ": nothing to copy");
    if (audio && streams.audioTrack != 0)
        Check(reader->put_audioTrackNumber(streams.audioTrack), inPath + ": audioTrackNumber");

    ComPtr<IOGMFile3> writer = host.CreateComponent();
    Check(writer->put_videoTracksCount(video ? 1 : 0), "videoTracksCount");
    Check(writer->put_audioTracksCount(audio ? 1 : 0), "audioTracksCount");
    ComPtr<IUnknown> videoFormat, audioFormat;
    if (video) {
        Check(reader->get_videoFormat(videoFormat.ReleaseAndGetAddressOf()), inPath + ": videoFormat");
        ComPtr<IKrellVideoFormat> format = videoFormat.As<IKrellVideoFormat>();
        if (!format) throw ToolError(inPath + ": the video format cannot be read");
        const std::string why =
            TheoraHeadersDiffer(TheoraHeadersOf(videoFormat.Get()), EncoderTheoraHeaders(host, format.Get()));
        if (!why.empty())
            throw ToolError(inPath + ": the Theora packets cannot be copied (" + why + "); use transcode");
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
    WrittenFileGuard written(writer.Get(), outPath);
    // The streams exist; from here on the writer takes the units as they are.
    writer->put_CompressedVideo(VARIANT_TRUE);
    writer->put_CompressedAudio(VARIANT_TRUE);

    ProgressBar bar("remuxing " + inPath);
    std::optional<CopiedFrame> frame = video ? NextFrame(reader.Get(), inPath) : std::nullopt;
    // Block sizes count the samples of the last block in full; the source's last granule cuts them.
    const std::int64_t audioEndGranule =
        audio ? LastStoredGranule(reader.Get(), streams.audioTrack, inPath) : -1;
    auto nextPacket = [&]() -> std::optional<VorbisPacket> {
        std::optional<VorbisPacket> next = packets->Next();
        if (next && audioEndGranule >= 0 && next->endGranule > audioEndGranule)
            next->endGranule = audioEndGranule;
        return next;
    };
    std::optional<VorbisPacket> packet = audio ? nextPacket() : std::nullopt;
    const long rate = audio ? packets->SampleRate() : 0;
    std::int64_t previousGranule = 0;
    RemuxResult result;
    const double durationMs = video
                                  ? info.video.durationMs
                                  : info.audioTracks[static_cast<std::size_t>(streams.audioTrack)].durationMs;
    double reachedMs = 0.0;
    // Units go in by end time, so that the pages of both streams interleave.
    while (frame || packet) {
        ThrowIfInterrupted(outPath);
        const double packetEnd = packet ? static_cast<double>(packet->endGranule) * 1000.0 / rate : 0.0;
        if (frame && (!packet || frame->endMs <= packetEnd)) {
            Check(writer->WriteVideo(frame->frame.Get()), outPath + ": WriteVideo");
            ++result.frames;
            reachedMs = std::max(reachedMs, frame->endMs);
            frame = NextFrame(reader.Get(), inPath);
        } else {
            auto unit = VorbisUnit(host, *packet, rate, packets->Channels(), previousGranule);
            Check(writer->WriteAudio(unit.Get()), outPath + ": WriteAudio");
            ++result.audioPackets;
            previousGranule = packet->endGranule;
            reachedMs = std::max(reachedMs, packetEnd);
            packet = nextPacket();
        }
        bar.Update(RemuxPosition(result, reachedMs, durationMs));
    }
    written.Finish();
    reader->CloseFile();
    JobPosition done = RemuxPosition(result, reachedMs, durationMs);
    done.fraction = 1.0;
    bar.Finish(done);
    return result;
}
