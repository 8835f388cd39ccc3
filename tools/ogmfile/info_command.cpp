// ogmfile info: the streams and formats of one or more files, as text or as JSON (one object per file, one
// line each).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/ogmfile/info_json.h"
#include "tools/ogmfile/info_report.h"
#include "tools/ogmfile/interrupt_flag.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/tool_error.h"

namespace {

// ", language English, title "Commentary"" for the text form; "" without either.
std::string LabelText(const TrackLabels& labels) {
    // Each part brings its own leading comma, so PrintText can append the result directly after
    // Times.
    std::string text;
    if (labels.language) text += ", language " + *labels.language;
    if (labels.title) text += ", title \"" + *labels.title + "\"";
    return text;
}

// h:mm:ss.mmm, as ffprobe's -sexagesimal and mkvinfo write times.
std::string Clock(double ms) {
    // Negative or unknown times show as 0; none the component gives reaches 10^15 ms (31 700 years).
    const long long total = ms > 0 ? std::llround(std::min(ms, 1e15)) : 0;
    // The divisions split the total from hours down to milliseconds: 3723004 ms is 1 hour, 62 % 60
    // = 2 minutes, 3723 % 60 = 3 seconds and 4 ms, printed as 1:02:03.004. Hours do not wrap at
    // 24. The cap of 10^15 keeps llround in range and the text well within the buffer.
    char text[48];
    std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld.%03lld", total / 3600000, total / 60000 % 60,
                  total / 1000 % 60, total % 1000);
    return text;
}

// The stream's end must be set, as it is dereferenced unchecked; PrintText calls this for video,
// audio and text streams but not for skipped ones. An end before the start shows as a duration of
// 0, because Clock turns negative times into 0.
std::string Times(const ReportedStream& stream) {
    return ", start " + Clock(stream.startMs) + ", duration " + Clock(*stream.endMs - stream.startMs);
}

// For the text form alone; the JSON writes null where this says "unknown".
std::string Fraction(std::int64_t a, std::int64_t b, char separator) {
    return LowestTerms(a, b, separator).value_or("unknown");
}

// Uncompressed RGB stored top row first has a negative height and aspect in its format, as in a bitmap
// header.
std::int64_t Magnitude(LONG value) {
    // Widened before abs because the lowest 32-bit value has no positive counterpart in 32 bits. A
    // height of -240 gives 240.
    return std::abs(static_cast<std::int64_t>(value));
}

// Prints the container, then "none" lines for missing kinds, then the streams in the order of the
// report, and last the text track count and the chapters. It needs a complete report and reads
// nothing from the file itself.
void PrintText(const FileReport& report) {
    std::printf("file: %s\n", report.path.c_str());
    const ContainerSpan span = SpanOf(report);
    std::printf("container: ogg, %s bytes, start %s, duration %s, %s bit/s\n",
                report.size ? std::to_string(*report.size).c_str() : "unknown", Clock(span.startMs).c_str(),
                Clock(span.durationMs).c_str(),
                span.bitRate ? std::to_string(*span.bitRate).c_str() : "unknown");
    // The "none" lines go by the component's own track lists in report.file, whereas the lines
    // below come from report.streams.
    if (!report.file.hasVideo) std::printf("video: none\n");
    if (report.file.audioTracks.empty()) std::printf("audio: none\n");
    for (const ReportedStream& s : report.streams) {
        switch (s.type) {
            case ReportedStream::Type::kVideo: {
                const VideoTrackInfo& v = s.video;
                const std::string fourcc = FourCCText(v.fourcc);
                // An empty FourCC text stands for uncompressed RGB. The strings built inside the
                // call live until printf returns, so their c_str() pointers stay valid; storing
                // such a pointer in a variable first would leave it dangling.
                std::printf("video: %s (%s), %lldx%lld, %s frames/s, aspect %s, %d bit/s%s%s\n",
                            fourcc.empty() ? "uncompressed RGB" : fourcc.c_str(), s.codec.c_str(),
                            static_cast<long long>(Magnitude(v.width)),
                            static_cast<long long>(Magnitude(v.height)),
                            Fraction(s.frameRateNumerator, s.frameRateDenominator, '/').c_str(),
                            Fraction(Magnitude(v.aspectX), Magnitude(v.aspectY), ':').c_str(), v.bitRate,
                            Times(s).c_str(), LabelText(s.labels).c_str());
                break;
            }
            case ReportedStream::Type::kAudio: {
                const AudioTrackInfo& a = s.audio;
                // Without a stored sample size the whole ", N bits" part is left out rather than
                // printed as 0.
                const std::optional<int> bits = StoredBitsPerSample(s);
                std::printf("audio %d: %s (format tag 0x%04X), %d channels, %d Hz%s, %d bit/s%s%s\n",
                            static_cast<int>(s.track), s.codec.c_str(), static_cast<unsigned>(a.formatTag),
                            a.channels, a.sampleRate,
                            bits ? (", " + std::to_string(*bits) + " bits").c_str() : "", a.bitRate,
                            Times(s).c_str(), LabelText(s.labels).c_str());
                break;
            }
            case ReportedStream::Type::kSubtitle:
                std::printf("text %d: %s%s%s\n", static_cast<int>(s.track), s.codec.c_str(), Times(s).c_str(),
                            LabelText(s.labels).c_str());
                break;
            case ReportedStream::Type::kSkipped:
                // The serial is shown as eight hex digits, where the JSON gives it as a decimal
                // number.
                std::printf("skipped stream: serial 0x%08X, %s (%s)\n", static_cast<unsigned>(s.serial),
                            s.codec.c_str(), s.skipReason.c_str());
                break;
        }
    }
    std::printf("text tracks: %d\n", static_cast<int>(report.file.textTracks));
    for (const Chapter& chapter : report.chapters)
        std::printf("chapter %ld: %s%s\n", chapter.number, Clock(chapter.startMs).c_str(),
                    chapter.title ? (" " + *chapter.title).c_str() : "");
}

// The report is returned by value and the component closed before anything is printed. Errors pass
// through to Run, which decides whether to go on with the next file.
FileReport ReportOn(ToolContext& context, const std::string& path) {
    ComPtr<IOGMFile3> component = OpenForReading(context.Host(), path, {.undecodableVideo = true});
    FileReport report = ReadFileReport(component.Get(), path);
    component->CloseFile();
    return report;
}

int Run(const ParsedArgs& args, ToolContext& context) {
    // 0 selects text, 1 and 2 the JSON layouts. The value is settled before the first file is
    // opened, so a wrong --json produces no partial listing.
    int version = 0;  // text
    if (args.Has("json")) {
        const std::string value = args.Text("json");
        if (value.empty() || value == "2")
            version = 2;
        else if (value == "1")
            version = 1;
        else
            throw UsageError("--json takes 1 or 2, not \"" + value + "\"");
    }
    // One unreadable file makes this 1 for the whole run, even if later files read well. Damage in
    // a file that can still be listed leaves it at 0.
    int status = 0;
    bool first = true;
    for (const std::string& path : args.Positional()) {
        // A file that cannot be read is reported and the others are still listed; Ctrl-C stops them all.
        try {
            // The report is finished before its first line is printed, so a file that fails while
            // being read leaves no half report on stdout.
            const FileReport report = ReportOn(context, path);
            // The report stays on stdout; the warning goes where a script's reader sees it.
            if (!report.damage.Empty()) {
                // stdout is buffered and stderr usually is not. Flushing first keeps the warning
                // behind the reports of earlier files when both go to one terminal; it appears
                // just before this file's own report.
                std::fflush(stdout);
                std::fprintf(stderr, "ogmfile info: %s: damage: %s\n", path.c_str(),
                             report.damage.Summary().c_str());
            }
            if (version == 2)
                std::printf("%s\n", InfoJsonVersion2(report).c_str());
            else if (version == 1)
                std::printf("%s\n", InfoJsonVersion1(report).c_str());
            else {
                // A blank line separates text reports. JSON gets none, as each object takes
                // exactly one line.
                if (!first) std::printf("\n");
                PrintText(report);
            }
        } catch (const InterruptedError&) {
            // An interrupt leaves the loop at once and is not reported as an unreadable file, so
            // no error object is written for it.
            throw;
        } catch (const ToolError& error) {
            status = 1;
            std::fflush(stdout);
            std::fprintf(stderr, "ogmfile info: %s\n", error.what());
            // Version 2 alone has an error object, which gives a reader of the lines one object
            // per FILE. In text and version 1 a failed file shows on stderr only.
            if (version == 2) std::printf("%s\n", InfoJsonError(path, error.what()).c_str());
        }
        // Reached after a failed file as well, so the next text report still starts with a blank
        // line.
        first = false;
        // Lets a program reading from a pipe handle each file's object while the next file is
        // still being scanned.
        std::fflush(stdout);
    }
    return status;
}

}  // namespace

// Run loops over all positional arguments, so "FILE..." needs no special handling there. The
// versions named in this text have to agree with the values Run accepts for --json.
const Subcommand kInfoCommand{
    {ListedSubcommand("info").name,
     {"FILE..."},
     ListedSubcommand("info").summary,
     "Lists, for each FILE, the container (size, start, duration, bit rate), every stream in file order\n"
     "with its codec as FFmpeg names it (mpeg4, theora, vorbis, mp3, ...), the video's size, frame rate\n"
     "and aspect ratio, each audio track's channels and sample rate, each text track, the start and\n"
     "duration of each (h:mm:ss.mmm), its language and title (LANGUAGE=, TITLE=), the streams that are\n"
     "not read (Opus, Skeleton, ...) and the chapters (CHAPTERxx=, CHAPTERxxNAME=).\n\n"
     "--json prints one JSON object per FILE, each on a line of its own (JSON lines: `jq` reads them as\n"
     "they come, `jq -s` as one array), in version 2 of the layout (\"schema_version\": 2; the JSON Schema\n"
     "info.schema.json, installed with the documentation, describes it): snake_case keys as ffprobe\n"
     "writes them, times in seconds, \"frame_rate\" \"30000/1001\", \"display_aspect_ratio\" \"4:3\", every\n"
     "comment entry. A FILE that cannot be read gives {\"schema_version\": 2, \"file\": ..., \"error\": "
     "...}\n"
     "and its message on stderr; the other FILEs are still listed and the exit status is 1. --json=1\n"
     "prints the camelCase object of earlier versions.\n\n"
     "A damaged FILE (junk between pages, pages failing their checksum, granules not taken, a stream\n"
     "cut short) gives a one-line warning on stderr, \"damage: ...\", and a \"damage\" block in the JSON;\n"
     "it is still listed as far as it reads. `ogmfile check` tells damaged files apart for scripts.",
     {{"json", 0, "VERSION", "print JSON instead of text (VERSION 2, the default, or 1)", true}}},
    Run};
