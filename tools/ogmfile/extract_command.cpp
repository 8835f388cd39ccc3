// ogmfile extract: one track of a file taken out as it is stored. OGM audio becomes its stream file (MP3,
// AC3, ... as the packets hold it; PCM as WAV), Vorbis a new Ogg Vorbis file written in compressed mode,
// Opus, FLAC and Speex an Ogg file of their one stream, a text track an SRT file. The packets and cues come
// through the component's extension interface.
extern "C" {
#include <libavutil/rational.h>
}

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "component/ogm_file_extension.h"
#include "media_objects/media_data.h"
#include "platform/bstr.h"
#include "platform/safearray.h"
#include "platform/win_media_types.h"
#include "tools/ogmfile/avi_video_writer.h"
#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/ogg_packet_writer.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/output_file.h"
#include "tools/ogmfile/output_path.h"
#include "tools/ogmfile/packet_granules.h"
#include "tools/ogmfile/progress_bar.h"
#include "tools/ogmfile/remux.h"
#include "tools/ogmfile/stream_header_packets.h"
#include "tools/ogmfile/stream_info.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"
#include "tools/ogmfile/wav_file.h"

namespace {

constexpr LONG kPcmFormatTag = 0x0001;
constexpr LONG kMp3FormatTag = 0x0055;
constexpr LONG kAc3FormatTag = 0x2000;

// `index` counts from 0 within its kind, so audio:0 and text:0 name different tracks.
struct TrackChoice {
    LONG kind = KrellTrackAudio;
    LONG index = 0;
};

// "video:0", "audio:N" or "text:N" (also "v:0", "a:N", "t:N").
TrackChoice ParseTrack(const std::string& text) {
    const std::size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    TrackChoice choice;
    if (kind == "video" || kind == "v")
        choice.kind = KrellTrackVideo;
    else if (kind == "audio" || kind == "a")
        choice.kind = KrellTrackAudio;
    else if (kind == "text" || kind == "t")
        choice.kind = KrellTrackText;
    else
        throw UsageError("--track takes KIND:N with KIND video, audio or text, not \"" + text + "\"");
    const std::string number = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError("--track takes KIND:N with N a track number, not \"" + text + "\"");
    choice.index = std::stol(number);
    return choice;
}

// Whether the track is one whose packets decode only inside an Ogg stream of their own, after its headers.
bool IsOggPacketAudio(LONG formatTag) {
    return formatTag == WAVE_FORMAT_OPUS || formatTag == WAVE_FORMAT_FLAC || formatTag == WAVE_FORMAT_SPEEX;
}

// The stored packets of the track one after another: a packet at a time from the extension, with the
// granule position of its page when it is the last one the page completes (-1 otherwise); false at the end.
bool NextStoredPacket(IKrellOGMFileExtension* extension, LONG track, std::vector<std::uint8_t>* bytes,
                      const std::string& path, double* endMs, LONGLONG* granule) {
    SAFEARRAY* array = nullptr;
    double start = 0.0, duration = 0.0;
    Check(extension->ReadStoredAudioPacket(track, &array, &start, &duration, granule),
          path + ": ReadStoredAudioPacket");
    if (!array) return false;
    *endMs = start + duration;
    LONG lower = 0, upper = -1;
    void* data = nullptr;
    bytes->clear();
    if (SUCCEEDED(SafeArrayGetLBound(array, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)) &&
        upper >= lower && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        const auto* first = static_cast<const std::uint8_t*>(data);
        bytes->assign(first, first + (static_cast<long long>(upper) - lower + 1));
        SafeArrayUnaccessData(array);
    }
    SafeArrayDestroy(array);
    return true;
}

// The WAVEFORMATEX of the track's PCM as it is stored (any sample size).
std::vector<std::uint8_t> StoredPcmFormat(const AudioTrackInfo& track) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(track.channels);
    format.nSamplesPerSec = static_cast<DWORD>(track.sampleRate);
    format.wBitsPerSample = static_cast<WORD>(track.bitsPerSample);
    // A sample takes whole bytes, rounded up: 24-bit stereo gives 2 * 3 = 6 bytes a block, and
    // 12-bit mono gives (12 + 7) / 8 = 2. The byte rate below is built on this value, so it has to
    // be set first.
    format.nBlockAlign = static_cast<WORD>(track.channels * ((track.bitsPerSample + 7) / 8));
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&format);
    return std::vector<std::uint8_t>(bytes, bytes + 18);  // cbSize 0: the 18 bytes of plain PCM
}

// A link of a stored Ogg audio track: the stream of its own serial and headers, and where it begins among
// the track's packets (header packets of the links before it included).
struct StoredLink {
    ULONG serial = 0;
    LONGLONG packetsBefore = 0;
    std::vector<std::vector<std::uint8_t>> headers;
};

// The links of the track whose own stream, the first link, is `first`: more than one for a chained track.
std::vector<StoredLink> TrackLinks(IKrellOGMFileExtension* extension, LONG track, const std::string& path,
                                   StoredLink first) {
    std::vector<StoredLink> links{std::move(first)};
    for (LONG k = 1;; ++k) {
        StoredLink link;
        const HRESULT hr = extension->GetAudioTrackLink(track, k, &link.serial, &link.packetsBefore);
        Check(hr, path + ": GetAudioTrackLink");
        if (hr != S_OK) return links;
        link.headers = StreamHeaderPackets(path, link.serial);
        if (link.headers.empty())
            throw ToolError(path + ": a chained link of the audio track has no headers");
        links.push_back(std::move(link));
    }
}

long ExtractAudio(IOGMFile3* component, IKrellOGMFileExtension* extension, const AudioTrackInfo& track,
                  LONG index, const std::string& path, const OutputPath& out) {
    long packets = 0;
    std::vector<std::uint8_t> bytes;
    LONGLONG granule = -1;
    ProgressBar bar("extracting " + out.Name());
    JobPosition at;
    auto next = [&] {
        if (!NextStoredPacket(extension, index, &bytes, path, &at.timeMs, &granule)) return false;
        if (track.durationMs > 0) at.fraction = at.timeMs / track.durationMs;
        bar.Update(at);
        return true;
    };
    // Opus, FLAC and Speex from Ogg (not an OGM stream that happens to carry one of their tags): the stream's
    // own header packets, then its stored packets, each page's under the granules its granule and the
    // packets' lengths place them at, so that the file ends where the source does.
    std::vector<std::vector<std::uint8_t>> headers;
    ULONG serial = 0;
    if (IsOggPacketAudio(track.formatTag)) {
        double start = 0.0;
        BStr codec;
        Check(extension->GetTrackStream(KrellTrackAudio, index, &serial, &start,
                                        codec.ReleaseAndGetAddressOf()),
              path + ": GetTrackStream");
        headers = StreamHeaderPackets(path, serial);
    }
    if (!headers.empty()) {
        OutputFile file(out.ComponentPath(), out.Name());
        // A chained track is written as the chain it is stored as: each link a stream of its own serial and
        // headers, ending at its own last granule, one after the other.
        const std::vector<StoredLink> links =
            TrackLinks(extension, index, path, StoredLink{serial, 0, std::move(headers)});
        std::size_t link = 0;
        std::unique_ptr<OggPacketWriter> writer;
        std::unique_ptr<PacketGranules> granules;
        LONGLONG entries = 0;  // the track's packets before the next one read, header packets included
        const auto begin = [&](const StoredLink& l) {
            if (writer) {
                writer->Finish();
                packets += writer->AudioPackets();
            }
            writer = std::make_unique<OggPacketWriter>(file, static_cast<int>(l.serial));
            for (const std::vector<std::uint8_t>& header : l.headers) writer->WriteHeader(header);
            granules = std::make_unique<PacketGranules>(l.headers.front());
            entries += static_cast<LONGLONG>(l.headers.size());
        };
        begin(links.front());
        std::vector<std::vector<std::uint8_t>> page;
        while (next()) {
            if (link + 1 < links.size() && entries >= links[link + 1].packetsBefore) {
                // A link's pages end with its last granule: packets after it have no place in time.
                page.clear();
                begin(links[++link]);
            }
            ++entries;
            page.push_back(bytes);
            if (granule < 0) continue;
            const std::vector<std::int64_t> ends = granules->NextPage(page, granule);
            for (std::size_t i = 0; i < page.size(); ++i) writer->WriteAudio(page[i], ends[i]);
            page.clear();
        }
        // Packets after the last granule (a last page that completes none of them) have no place in time.
        writer->Finish();
        packets += writer->AudioPackets();
        file.Commit();
    } else if (track.formatTag == kPcmFormatTag) {
        if (track.channels <= 0 || track.bitsPerSample <= 0 || track.sampleRate <= 0)
            throw ToolError(path + ": the PCM track's format is incomplete");
        WavWriter wav(out.ComponentPath(), StoredPcmFormat(track), false, out.Name());
        while (next()) {
            wav.Write(bytes.data(), bytes.size());
            ++packets;
        }
        wav.Close();
    } else {
        OutputFile file(out.ComponentPath(), out.Name());
        while (next()) {
            file.Write(bytes.data(), bytes.size());
            ++packets;
        }
        file.Commit();
    }
    component->CloseFile();
    at.fraction = 1.0;
    at.outputBytes = out.WrittenBytes();
    bar.Finish(at);
    return packets;
}

// hh:mm:ss,mmm
std::string SrtTime(double ms) {
    // Negative times count as 0. Rounding to whole milliseconds comes before the split so that the
    // carry reaches every field: 59999.6 becomes 60000 and prints as 00:01:00,000.
    const auto total = static_cast<long long>(std::llround(ms > 0 ? ms : 0));
    char text[48];
    std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld,%03lld", total / 3600000, total / 60000 % 60,
                  total / 1000 % 60, total % 1000);
    return text;
}

// The cue text with its line ends made "\n" and without trailing ones, so that a blank line ends the cue.
std::string SrtText(const std::string& text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines += '\n';
            // A CR LF pair counts as one line end, and so does a lone CR: "a\r\nb\rc" becomes
            // "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            lines += text[i];
        }
    }
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    return lines;
}

long ExtractText(IOGMFile3* component, IKrellOGMFileExtension* extension, LONG index, const std::string& path,
                 const OutputPath& out) {
    LONG count = 0;
    Check(extension->GetTextCueCount(index, &count), path + ": GetTextCueCount");
    std::string srt;
    for (LONG i = 0; i < count; ++i) {
        double start = 0.0, duration = 0.0;
        BStr text;
        Check(extension->GetTextCue(index, i, &start, &duration, text.ReleaseAndGetAddressOf()),
              path + ": GetTextCue");
        srt += std::to_string(i + 1) + "\n" + SrtTime(start) + " --> " + SrtTime(start + duration) + "\n" +
               SrtText(text.Utf8()) + "\n\n";
    }
    component->CloseFile();
    OutputFile file(out.ComponentPath(), out.Name());
    file.Write(srt.data(), srt.size());
    file.Commit();
    return count;
}

// OGM video as an AVI file: the stored packets, one per frame slot, under the stream's FOURCC.
long ExtractOgmVideo(const ComponentHost& host, const std::string& path, const VideoTrackInfo& video,
                     const OutputPath& out) {
    ComPtr<IOGMFile3> component =
        OpenForReading(host, path, {.compressedVideo = true, .undecodableVideo = true});
    // The frame rate as the fraction it stands for (30000/1001, not the float's 29.97002983...).
    const AVRational rate = av_d2q(video.frameRate, 1001);
    AviVideoWriter avi(out.ComponentPath(), out.Name(),
                       AviVideoStream{video.fourcc, video.width, video.height, rate.num, rate.den});
    long packets = 0;
    for (;;) {
        ThrowIfInterrupted(out.Name());
        ComPtr<IUnknown> delivered;
        Check(component->ReadVideo(delivered.ReleaseAndGetAddressOf()), path + ": ReadVideo");
        // The end, or the blank picture that pads a track to its duration, which is no stored packet.
        ComPtr<IKrellCompressedVideoFrame> frame = delivered.As<IKrellCompressedVideoFrame>();
        if (!frame) break;
        ComPtr<IKrellMediaData> data = frame.As<IKrellMediaData>();
        BYTE* bytes = nullptr;
        LONG size = 0;
        double time = 0.0;
        VARIANT_BOOL key = VARIANT_FALSE;
        if (FAILED(data->get_Buffer(&bytes)) || FAILED(data->get_BufferSize(&size)) || size < 0 ||
            (size > 0 && !bytes))
            throw ToolError(path + ": a video packet cannot be read");
        data->get_TimeStamp(&time);
        frame->get_IsKeyFrame(&key);
        const auto slot = static_cast<std::int64_t>(std::llround(time * rate.num / (1000.0 * rate.den)));
        avi.Write(bytes, static_cast<std::size_t>(size), key != VARIANT_FALSE, slot);
        ++packets;
    }
    avi.Finish();
    return packets;
}

std::string KindName(LONG kind) {
    return kind == KrellTrackVideo ? "video" : kind == KrellTrackAudio ? "audio" : "text";
}

// One track into `out`; returns the summary line's count and unit ("25 packets").
std::string ExtractTrack(ToolContext& context, const std::string& path, const FileInfo& info,
                         TrackChoice choice, const OutputPath& out) {
    const std::string trackName = KindName(choice.kind) + " track " + std::to_string(choice.index);
    if (choice.kind == KrellTrackVideo) {
        if (info.video.fourcc == kTheoraFourCC) {
            // Theora packets decode only inside an Ogg Theora stream with their headers: the writer builds
            // one.
            const RemuxResult result =
                Remux(context.Host(), path, out.ComponentPath(), RemuxStreams{true, -1});
            return std::to_string(result.frames) + " Theora packets of " + trackName;
        }
        return std::to_string(ExtractOgmVideo(context.Host(), path, info.video, out)) + " packets of " +
               trackName;
    }
    ComPtr<IOGMFile3> component = OpenForReading(context.Host(), path, {.undecodableVideo = true});
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(component.Get());
    if (!extension) throw ToolError(path + ": the component offers no extension interface");
    if (choice.kind == KrellTrackText)
        return std::to_string(ExtractText(component.Get(), extension.Get(), choice.index, path, out)) +
               " cues of " + trackName;
    const AudioTrackInfo& track = info.audioTracks[static_cast<std::size_t>(choice.index)];
    if (track.formatTag == kVorbisFormatTag) {
        // Vorbis packets only decode inside an Ogg Vorbis stream with their headers: the component's writer
        // builds one.
        component->CloseFile();
        const RemuxResult result =
            Remux(context.Host(), path, out.ComponentPath(), RemuxStreams{false, choice.index});
        return std::to_string(result.audioPackets) + " Vorbis packets of " + trackName;
    }
    return std::to_string(ExtractAudio(component.Get(), extension.Get(), track, choice.index, path, out)) +
           " packets of " + trackName;
}

// The file name a track gets in the folder of --all: its index among all the file's tracks, its kind, its
// language (letters, digits and '-' only) and the extension of its natural container.
std::string TrackFileName(std::size_t index, LONG kind, const FileInfo& info, LONG track) {
    std::string extension, language;
    if (kind == KrellTrackVideo) {
        extension = info.video.fourcc == kTheoraFourCC ? "ogv" : "avi";
        language = info.video.labels.language.value_or("");
    } else if (kind == KrellTrackAudio) {
        const AudioTrackInfo& audio = info.audioTracks[static_cast<std::size_t>(track)];
        extension = audio.formatTag == kVorbisFormatTag    ? "ogg"
                    : audio.formatTag == WAVE_FORMAT_OPUS  ? "opus"
                    : audio.formatTag == WAVE_FORMAT_FLAC  ? "oga"
                    : audio.formatTag == WAVE_FORMAT_SPEEX ? "spx"
                    : audio.formatTag == kMp3FormatTag     ? "mp3"
                    : audio.formatTag == kAc3FormatTag     ? "ac3"
                    : audio.formatTag == kPcmFormatTag     ? "wav"
                                                           : "raw";
        language = audio.labels.language.value_or("");
    } else {
        extension = "srt";
        language = info.textTrackLabels[static_cast<std::size_t>(track)].language.value_or("");
    }
    std::string safe;
    for (char c : language)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') safe += c;
    char number[24];
    std::snprintf(number, sizeof(number), "%02zu", index);
    return std::string(number) + "_" + KindName(kind) + (safe.empty() ? "" : "_" + safe) + "." + extension;
}

int Run(const ParsedArgs& args, ToolContext& context) {
    const std::string& path = args.Positional()[0];
    const bool all = args.Has("all");
    if (!all && !args.Has("track")) throw UsageError("extract needs --track KIND:N or --all");
    if (all && args.Has("track")) throw UsageError("extract takes --track or --all, not both");
    if (!args.Has("output")) throw UsageError(all ? "extract --all needs -o FOLDER" : "extract needs -o OUT");

    ComPtr<IOGMFile3> component = OpenForReading(context.Host(), path, {.undecodableVideo = true});
    const FileInfo info = ReadFileInfo(component.Get());
    component->CloseFile();
    component = nullptr;

    if (!all) {
        const TrackChoice choice = ParseTrack(args.Text("track"));
        const std::size_t tracks = choice.kind == KrellTrackVideo ? (info.hasVideo ? 1 : 0)
                                   : choice.kind == KrellTrackAudio
                                       ? info.audioTracks.size()
                                       : static_cast<std::size_t>(info.textTracks);
        if (static_cast<std::size_t>(choice.index) >= tracks)
            throw ToolError(path + ": there is no " + KindName(choice.kind) + " track " +
                            std::to_string(choice.index) + " (the file has " + std::to_string(tracks) + ")");
        const OutputPath out(args.Text("output"), {path});
        const std::string written = ExtractTrack(context, path, info, choice, out);
        PrintSummaryTo(out.ReportStream(), "%s written: %s\n", out.Name().c_str(), written.c_str());
        return 0;
    }

    const std::string folder = args.Text("output");
    if (folder == "-") throw UsageError("extract --all writes into a folder, not to standard output");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder))
        throw ToolError(folder + ": " + (error ? error.message() : std::string("Not a directory")));
    std::vector<TrackChoice> tracks;
    if (info.hasVideo) tracks.push_back({KrellTrackVideo, 0});
    for (std::size_t i = 0; i < info.audioTracks.size(); ++i)
        tracks.push_back({KrellTrackAudio, static_cast<LONG>(i)});
    for (LONG i = 0; i < info.textTracks; ++i) tracks.push_back({KrellTrackText, i});
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const OutputPath out(folder + "/" + TrackFileName(i, tracks[i].kind, info, tracks[i].index), {path});
        const std::string written = ExtractTrack(context, path, info, tracks[i], out);
        PrintSummaryTo(out.ReportStream(), "%s written: %s\n", out.Name().c_str(), written.c_str());
    }
    return 0;
}

}  // namespace

const Subcommand kExtractCommand{
    {ListedSubcommand("extract").name,
     {"FILE"},
     ListedSubcommand("extract").summary,
     "OGM video (video:0) becomes an AVI file written by libavformat, its packets unchanged under the\n"
     "stream's FOURCC, one per frame; Theora video an Ogg Theora file with the source's headers. An OGM\n"
     "audio track is written as the stream its packets hold, unchanged: MP3 (format tag 0x55) as an .mp3\n"
     "file, AC3 (0x2000) as .ac3, any other compressed tag as its raw stream, PCM (0x1) as a WAV file. A\n"
     "Vorbis track becomes an Ogg Vorbis file, its packets copied without re-encoding through the writer in\n"
     "compressed mode with the track's own headers, under granules that place it where the track\n"
     "plays: from its first sample (later for a stream cut from a longer one; the silent lead-in of\n"
     "ogmmerge's --sync is kept, in sync with the video) to the source's last granule. Opus (0x704F),\n"
     "FLAC (0xF1AC) and Speex (0xA109) tracks become Ogg files of their one stream (.opus, .oga, .spx):\n"
     "the header packets as the source holds them, then the stored packets under the source's granule\n"
     "positions, ending at its last granule (the samples it trims at the end stay trimmed); a chained Opus\n"
     "track as the chain, each link with its own headers. A text track becomes an SRT file in UTF-8: each\n"
     "cue starts at its packet's time and lasts the duration its packet stores. Video that nothing decodes\n"
     "is extracted too. --all writes every track into FOLDER (made when missing), named from its index\n"
     "among all tracks, its kind and its language: 00_video.avi, 01_audio_English.mp3, 02_text_German.srt.\n"
     "OUT \"-\" writes to standard output; OUT must not be FILE.",
     {{"track", 0, "KIND:N", "the track: video:0, audio:N or text:N (numbered from 0, as info lists them)"},
      {"all", 0, "", "every track, into the folder -o names"},
      {"output", 'o', "OUT", "the file (or with --all the folder) to write, or - for standard output"}}},
    Run};
