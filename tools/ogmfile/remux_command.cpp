// ogmfile remux: copies the Theora and Vorbis packets of a file into a new Ogg file without decoding them.
#include <cstdio>

#include "tools/ogmfile/output_path.h"
#include "tools/ogmfile/remux.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/summary_line.h"

namespace {

// Remux does the copying and returns the counts that the summary prints. A failure leaves as an
// exception, so status 0 is returned only after the copy has finished.
int Run(const ParsedArgs& args, ToolContext& context) {
    const std::string& inPath = args.Positional()[0];
    // The input path goes into the list beside the output name because OUT.ogv must not be IN.
    const OutputPath out(args.Positional()[1], {inPath});
    const RemuxResult result = Remux(context.Host(), inPath, out.ComponentPath());
    // The summary goes to the stream that `out` picks, so that with "-" the text does not mix with
    // the Ogg data on standard output.
    PrintSummaryTo(out.ReportStream(), "%s written: %ld video frames and %ld audio packets copied\n",
                   out.Name().c_str(), result.frames, result.audioPackets);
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
     "transcode. Only the first audio track is copied. OUT.ogv \"-\" writes to standard output; OUT.ogv "
     "must\n"
     "not be IN.",
     {}},
    Run};
