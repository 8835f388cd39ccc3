// ogmfile cut: the part of an Ogg Theora/Vorbis file between two times, without re-encoding (see ogg_cut.h).
#include <cmath>
#include <string>

#include "tools/ogmfile/ogg_cut.h"
#include "tools/ogmfile/output_file.h"
#include "tools/ogmfile/output_path.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"

namespace {

// A time as ffmpeg takes one: seconds ("12", "12.5") or [hh:]mm:ss[.fraction]; in milliseconds.
double ParseTime(const std::string& text, const std::string& option) {
    // The lambda always throws; its double return type only lets the checks below be written as
    // `return fail()`.
    auto fail = [&]() -> double {
        throw UsageError("--" + option + " takes seconds or hh:mm:ss.mmm, not \"" + text + "\"");
    };
    // The length cap also keeps std::stod below in range: 32 digits stay far under the largest
    // double, so a long number ends in this usage error and not in std::out_of_range.
    if (text.empty() || text.size() > 32) return fail();
    double total = 0.0;
    std::size_t start = 0;
    int fields = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        const std::string field =
            text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const bool last = colon == std::string::npos;
        // Only the last field may hold a point, so "1.5:30" fails, as do "1::2", a trailing colon
        // and a lone ".". Signs, spaces and exponents are in neither set, which leaves std::stod
        // only plain decimal numbers.
        if (field.empty() ||
            field.find_first_not_of(last ? "0123456789." : "0123456789") != std::string::npos ||
            field.find('.') != field.rfind('.') || field == ".")
            return fail();
        const double value = std::stod(field);
        // The first field has no upper bound, the later ones stay below 60: "90:00" is 5400
        // seconds, "1:75" is refused.
        if (fields > 0 && value >= 60.0) return fail();
        // Each further field multiplies what came before by 60: "1:02:03.5" goes 1, 62, 3723.5 and
        // returns 3723500 ms.
        total = total * 60.0 + value;
        if (++fields > 3) return fail();
        if (last) break;
        start = colon + 1;
    }
    return total * 1000.0;
}

// Options and times are checked before the output objects are made, so a usage error found here
// ends the command before them.
int Run(const ParsedArgs& args, ToolContext&) {
    const std::string& path = args.Positional()[0];
    if (!args.Has("from") || !args.Has("to")) throw UsageError("cut needs --from T and --to T");
    if (!args.Has("output")) throw UsageError("cut needs -o OUT");
    const double fromMs = ParseTime(args.Text("from"), "from"), toMs = ParseTime(args.Text("to"), "to");
    if (!(toMs > fromMs)) throw UsageError("cut needs --to after --from");
    const OutputPath out(args.Text("output"), {path});
    OutputFile file(out.ComponentPath(), out.Name());
    const CutResult result = CutOgg(path, file, fromMs, toMs);
    // Reached only when CutOgg returns; an exception from it skips both the commit and the
    // summary.
    file.Commit();
    PrintSummaryTo(out.ReportStream(), "%s written: %ld video frames and %ld audio packets\n",
                   out.Name().c_str(), result.videoFrames, result.audioPackets);
    return 0;
}

}  // namespace

// The option names must match the strings Run asks for.
const Subcommand kCutCommand{
    {ListedSubcommand("cut").name,
     {"FILE"},
     ListedSubcommand("cut").summary,
     "Times are seconds (12.5) or hh:mm:ss.mmm, as ffmpeg takes them. The video starts at the key frame at\n"
     "or before --from and ends with the last picture that starts before --to. The audio keeps whole Vorbis\n"
     "packets: it starts at the packet boundary at or before --from (at most one packet early) and ends at\n"
     "--to to the sample, the last page's granule position cutting its last packet. The source's granule\n"
     "positions are kept, so the cut keeps its start time, as oggz-chop's does. OGM files are not cut.",
     {{"from", 0, "T", "where the part starts"},
      {"to", 0, "T", "where it ends"},
      {"output", 'o', "OUT", "the file to write, or - for standard output"}}},
    Run};
