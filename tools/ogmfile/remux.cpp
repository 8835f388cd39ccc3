#include "tools/ogmfile/remux.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "component/ogm_file_extension.h"
#include "media_objects/class_ids.h"
#include "media_objects/codec_private_layouts.h"
#include "media_objects/codecs.h"
#include "platform/bstr.h"
#include "platform/safearray.h"
#include "platform/win_media_types.h"
#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/progress_bar.h"
#include "tools/ogmfile/stream_info.h"
#include "tools/ogmfile/tool_error.h"
#include "tools/ogmfile/vorbis_packet_reader.h"
#include "tools/ogmfile/written_file.h"

namespace {

// The Vorbis format the writer is given: `format` with the source's three header packets as its
// codec-private data, so that the new stream carries them unchanged.
ComPtr<IUnknown> VorbisFormatWithHeaders(IKrellAudioFormat* format, const std::vector<HeaderPacket>& headers,
                                         const std::string& path) {
    if (headers.size() != 3) throw ToolError(path + ": the Vorbis headers are missing");
    ComPtr<IKrellMediaFormat> copy;
    if (FAILED(format->CreateDuplicate(copy.ReleaseAndGetAddressOf())) || !copy)
        throw ToolError(path + ": the audio format cannot be copied");
    ComPtr<IKrellAudioCodecFormat> codecFormat = copy.As<IKrellAudioCodecFormat>();
    if (!codecFormat) throw ToolError("the media library's audio format takes no codec-private data");
    const std::vector<std::uint8_t> laced = codec_private::XiphLace({headers[0], headers[1], headers[2]});
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(laced.size()));
    void* data = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, &data))) {
        if (array) SafeArrayDestroy(array);
        throw ToolError("out of memory for the Vorbis headers");
    }
    std::memcpy(data, laced.data(), laced.size());
    SafeArrayUnaccessData(array);
    const HRESULT hr = codecFormat->put_ExtraData(array);
    SafeArrayDestroy(array);
    Check(hr, "the Vorbis headers");
    return copy.As<IUnknown>();
}

// A compressed audio unit as the writer takes it: a Vorbis WAVEFORMATEX, then the packet, stamped with its
// end time, a two-thousandth of a sample late, so that a truncating and a rounding conversion both give the
// granule position back.
ComPtr<IKrellCompressedAudioData> VorbisUnit(const ComponentHost& host, const VorbisPacket& packet, long rate,
                                             int channels, std::int64_t previousGranule) {
    auto unit =
        host.CreateMediaObject<IKrellCompressedAudioData>(CLSID_KrellCompressedAudioData, "an audio unit");
    // The zeroed header leaves cbSize at 0: no format bytes follow it, and the packet starts
    // directly behind the structure.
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
    // At 48000 Hz a granule of 1024 becomes 1024000.5 / 48000 = 21.33334375 ms, which converts
    // back to 1024.0005 samples. Without the added half, a value just under 1024 could be
    // truncated to 1023.
    unit->put_TimeStamp((static_cast<double>(packet.endGranule) * 1000.0 + 0.5) / rate);
    // The length is the distance from the packet before, so a packet that does not advance the
    // granule gets a duration of 0.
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

// The sample at which the decoded audio track `track` begins, as the component places it: 0 for a stream
// that starts with the file, later for one cut out of a longer stream with its granules kept, and for the
// silent lead-in ogmmerge's --sync puts in front of a Vorbis stream, where the lead-in starts (its first
// page's granule does not say so). The track ends at the source's last granule: it holds as many samples
// as the two lie apart. A component of its own decodes the first sample; the reader stays in compressed
// mode.
std::int64_t DecodedStartSample(const ComponentHost& host, const std::string& path, LONG track, long rate) {
    ComPtr<IOGMFile3> decoding = OpenForReading(host, path, {.undecodableVideo = true});
    if (track != 0) Check(decoding->put_audioTrackNumber(track), path + ": audioTrackNumber");
    ComPtr<IUnknown> delivered;
    Check(decoding->ReadAudioSamples(1, delivered.ReleaseAndGetAddressOf()), path + ": ReadAudioSamples");
    ComPtr<IKrellMediaData> buffer = delivered.As<IKrellMediaData>();
    double startMs = 0.0;
    if (buffer) buffer->get_TimeStamp(&startMs);
    decoding->CloseFile();
    return startMs > 0.0 ? std::llround(startMs * rate / 1000.0) : 0;
}

// A frame read ahead, with the end time that decides its turn in the merge.
struct CopiedFrame {
    ComPtr<IUnknown> frame;
    double endMs = 0.0;
};

// Gives nothing at the end of the track, and also at the first picture that is not compressed;
// Remux stops reading video in both cases.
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
    // In compressed mode the writer takes each stream's headers from its format: the reader's Theora format
    // carries the source's, and the Vorbis ones are read from the track. The packets are copied as they are
    // and decode with the headers they were coded for, whichever encoder made them.
    Check(writer->put_CompressedVideo(VARIANT_TRUE), "CompressedVideo");
    Check(writer->put_CompressedAudio(VARIANT_TRUE), "CompressedAudio");
    if (video) {
        Check(reader->get_videoFormat(videoFormat.ReleaseAndGetAddressOf()), inPath + ": videoFormat");
        if (!QueryAs<IKrellVideoCodecFormat>(videoFormat.Get()))
            throw ToolError(inPath + ": the Theora headers cannot be read");
        Check(writer->put_videoFormat(videoFormat.Get()), outPath + ": videoFormat");
    }
    std::optional<VorbisPacketReader> packets;
    if (audio) {
        packets.emplace(reader.Get(), inPath);
        Check(reader->get_audioFormat(audioFormat.ReleaseAndGetAddressOf()), inPath + ": audioFormat");
        ComPtr<IKrellAudioFormat> format = audioFormat.As<IKrellAudioFormat>();
        if (!format) throw ToolError(inPath + ": the audio format cannot be read");
        Check(
            writer->put_audioFormat(VorbisFormatWithHeaders(format.Get(), packets->Headers(), inPath).Get()),
            outPath + ": audioFormat");
    }

    BStr name = BStr::FromFileName(outPath);
    Check(writer->CreateVideoFile(name.Get()), outPath);
    WrittenFileGuard written(writer.Get(), outPath);

    ProgressBar bar("remuxing " + inPath);
    std::optional<CopiedFrame> frame = video ? NextFrame(reader.Get(), inPath) : std::nullopt;
    const long rate = audio ? packets->SampleRate() : 0;
    // The packets' sample counts run from 0 at the track's first sample. A copy of the audio alone puts them
    // where the track plays; beside the video, which the writer numbers from its first frame on, the audio
    // begins at 0 too.
    const std::int64_t trackStart = audio ? DecodedStartSample(host, inPath, streams.audioTrack, rate) : 0;
    const std::int64_t audioStartGranule = video ? 0 : trackStart;
    // Block sizes count the samples of the last block in full; the source's last granule, where the track
    // ends, cuts them.
    const std::int64_t lastStored = audio ? LastStoredGranule(reader.Get(), streams.audioTrack, inPath) : -1;
    const std::int64_t audioEndGranule =
        lastStored < 0 ? -1 : std::max(lastStored - trackStart, std::int64_t{0}) + audioStartGranule;
    auto nextPacket = [&]() -> std::optional<VorbisPacket> {
        std::optional<VorbisPacket> next = packets->Next();
        if (!next) return next;
        next->endGranule += audioStartGranule;
        if (audioEndGranule >= 0 && next->endGranule > audioEndGranule) next->endGranule = audioEndGranule;
        return next;
    };
    std::optional<VorbisPacket> packet = audio ? nextPacket() : std::nullopt;
    std::int64_t previousGranule = audioStartGranule;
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
