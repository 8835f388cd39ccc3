// ogmfile extract: one track of a file taken out as it is stored. OGM audio becomes its stream file (MP3,
// AC3, ... as the packets hold it; PCM as WAV), Vorbis a new Ogg Vorbis file written in compressed mode, a
// text track an SRT file. The packets and cues come through the component's extension interface.
#include <cmath>
#include <cstdio>
#include <string>

#include "component/ogm_file_extension.h"
#include "platform/bstr.h"
#include "platform/safearray.h"
#include "platform/win_media_types.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/output_file.h"
#include "tools/ogmfile/output_path.h"
#include "tools/ogmfile/progress_bar.h"
#include "tools/ogmfile/remux.h"
#include "tools/ogmfile/stream_info.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"
#include "tools/ogmfile/wav_file.h"

namespace {

constexpr LONG kPcmFormatTag = 0x0001;

struct TrackChoice {
    LONG kind = KrellTrackAudio;
    LONG index = 0;
};

// "audio:N" or "text:N" (also "a:N", "t:N").
TrackChoice ParseTrack(const std::string& text) {
    const std::size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    TrackChoice choice;
    if (kind == "audio" || kind == "a")
        choice.kind = KrellTrackAudio;
    else if (kind == "text" || kind == "t")
        choice.kind = KrellTrackText;
    else
        throw UsageError("--track takes KIND:N with KIND audio or text, not \"" + text + "\"");
    const std::string number = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError("--track takes KIND:N with N a track number, not \"" + text + "\"");
    choice.index = std::stol(number);
    return choice;
}

// The stored packets of the track one after another: a packet at a time from the extension; false at the end.
bool NextStoredPacket(IKrellOGMFileExtension* extension, LONG track, std::vector<std::uint8_t>* bytes,
                      const std::string& path, double* endMs) {
    SAFEARRAY* array = nullptr;
    double start = 0.0, duration = 0.0;
    LONGLONG granule = -1;
    Check(extension->ReadStoredAudioPacket(track, &array, &start, &duration, &granule),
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
    format.nBlockAlign = static_cast<WORD>(track.channels * ((track.bitsPerSample + 7) / 8));
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&format);
    return std::vector<std::uint8_t>(bytes, bytes + 18);  // cbSize 0: the 18 bytes of plain PCM
}

long ExtractAudio(IOGMFile3* component, IKrellOGMFileExtension* extension, const AudioTrackInfo& track,
                  LONG index, const std::string& path, const OutputPath& out) {
    long packets = 0;
    std::vector<std::uint8_t> bytes;
    ProgressBar bar("extracting " + out.Name());
    JobPosition at;
    auto next = [&] {
        if (!NextStoredPacket(extension, index, &bytes, path, &at.timeMs)) return false;
        if (track.durationMs > 0) at.fraction = at.timeMs / track.durationMs;
        bar.Update(at);
        return true;
    };
    if (track.formatTag == kPcmFormatTag) {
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

int Run(const ParsedArgs& args, ToolContext& context) {
    const std::string& path = args.Positional()[0];
    if (!args.Has("track")) throw UsageError("extract needs --track KIND:N");
    if (!args.Has("output")) throw UsageError("extract needs -o OUT");
    const TrackChoice choice = ParseTrack(args.Text("track"));
    const OutputPath out(args.Text("output"), {path});

    ComPtr<IOGMFile3> component = OpenForReading(context.Host(), path);
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(component.Get());
    if (!extension) throw ToolError(path + ": the component offers no extension interface");
    const FileInfo info = ReadFileInfo(component.Get());
    const std::string trackName = std::string(choice.kind == KrellTrackAudio ? "audio" : "text") + " track " +
                                  std::to_string(choice.index);
    const std::size_t tracks =
        choice.kind == KrellTrackAudio ? info.audioTracks.size() : static_cast<std::size_t>(info.textTracks);
    if (static_cast<std::size_t>(choice.index) >= tracks)
        throw ToolError(path + ": there is no " + trackName + " (the file has " + std::to_string(tracks) +
                        ")");

    if (choice.kind == KrellTrackText) {
        const long cues = ExtractText(component.Get(), extension.Get(), choice.index, path, out);
        PrintSummaryTo(out.ReportStream(), "%s written: %ld cues of %s\n", out.Name().c_str(), cues,
                       trackName.c_str());
        return 0;
    }
    const AudioTrackInfo& track = info.audioTracks[static_cast<std::size_t>(choice.index)];
    if (track.formatTag == kVorbisFormatTag) {
        // Vorbis packets only decode inside an Ogg Vorbis stream with their headers: the writer builds one.
        component->CloseFile();
        const RemuxResult result =
            Remux(context.Host(), path, out.ComponentPath(), RemuxStreams{false, choice.index});
        PrintSummaryTo(out.ReportStream(), "%s written: %ld Vorbis packets of %s\n", out.Name().c_str(),
                       result.audioPackets, trackName.c_str());
        return 0;
    }
    const long packets = ExtractAudio(component.Get(), extension.Get(), track, choice.index, path, out);
    PrintSummaryTo(out.ReportStream(), "%s written: %ld packets of %s\n", out.Name().c_str(), packets,
                   trackName.c_str());
    return 0;
}

}  // namespace

const Subcommand kExtractCommand{
    {"extract",
     {"FILE"},
     "Take one track out as it is stored: audio as its stream file, subtitles as SRT.",
     "An OGM audio track is written as the stream its packets hold, unchanged: MP3 (format tag 0x55) as an\n"
     ".mp3 file, AC3 (0x2000) as .ac3, any other compressed tag as its raw stream, PCM (0x1) as a WAV file.\n"
     "A Vorbis track becomes an Ogg Vorbis file, its packets copied without re-encoding through the\n"
     "writer in compressed mode (when the writer's encoder gives the track's setup header; otherwise the\n"
     "command stops). A text track becomes an SRT file in UTF-8: each cue starts at its packet's time and\n"
     "lasts the duration its packet stores. OUT \"-\" writes to standard output; OUT must not be FILE.",
     {{"track", 0, "KIND:N", "the track: audio:N or text:N (numbered from 0, as info lists them)"},
      {"output", 'o', "OUT", "the file to write, or - for standard output"}}},
    Run};
