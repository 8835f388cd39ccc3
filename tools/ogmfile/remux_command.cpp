// ogmfile remux: copies the Theora and Vorbis packets of a file into a new Ogg file without decoding them.
#include <cstdio>

#include "tools/ogmfile/output_path.h"
#include "tools/ogmfile/remux.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/summary_line.h"

namespace {

int Run(const ParsedArgs& args, ToolContext& context) {
    // Both positionals are indexed without a check here, which relies on the two names declared in
    // kRemuxCommand.
    const std::string& inPath = args.Positional()[0];
    const OutputPath out(args.Positional()[1], {inPath});
    // With no streams named, the defaults of RemuxStreams apply: the video and audio track 0.
    // Failure arrives as an exception, so the summary is printed for a finished copy only.
    const RemuxResult result = Remux(context.Host(), inPath, out.ComponentPath());
    // With "-" standard output carries the Ogg data, and text mixed in would damage it.
    PrintSummaryTo(out.ReportStream(), "%s written: %ld video frames and %ld audio packets copied\n",
                   out.Name().c_str(), result.frames, result.audioPackets);
    return 0;
}

}  // namespace

const Subcommand kRemuxCommand{
    {ListedSubcommand("remux").name,
     {"IN", "OUT.ogv"},
     ListedSubcommand("remux").summary,
     "The packets are read in compressed mode and written in compressed mode, with the source's own codec\n"
     "headers, so files of any Theora and Vorbis encoder copy. Other codecs are refused (use transcode).\n"
     "Only the first audio track is copied. OUT.ogv \"-\" writes to standard output; OUT.ogv must not be IN.",
     {}},
    Run};
