// ogmfile thumbs: one contact sheet of frames spread evenly over the video, each labelled with its time.
#include <cstdio>

#include "tools/ogmfile/contact_sheet_file.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"

namespace {

int Run(const ParsedArgs& args, ToolContext& context) {
    const std::string& path = args.Positional()[0];
    // Checked before any frame is sought or read. The UsageError travels up to
    // KrellOgmfileToolMain, which adds the pointer to --help and returns 2.
    if (!args.Has("output")) throw UsageError("thumbs needs -o SHEET.png");
    const std::string sheetPath = args.Text("output");
    SheetOptions options;
    // The numbers are the default, the lowest and the highest value: without --count the sheet
    // asks for 12 frames, and the upper bounds of 400 and 4096 keep both casts to int lossless.
    options.count = static_cast<int>(args.Integer("count", 12, 1, 400));
    options.tileWidth = static_cast<int>(args.Integer("width", 320, 16, 4096));
    options.subtitles = args.Has("subtitles");
    // The summary gives the count that comes back, not options.count, so it stays right if fewer
    // frames were placed than asked for.
    const int placed = WriteContactSheetFile(context.Host(), path, sheetPath, options);
    PrintSummary("contact sheet of %d frames written to %s\n", placed, sheetPath.c_str());
    return 0;
}

}  // namespace

const Subcommand kThumbsCommand{
    {ListedSubcommand("thumbs").name,
     {"FILE"},
     ListedSubcommand("thumbs").summary,
     "Seeks to N evenly spaced times from the start, reads the frame there and lays the frames out in a\n"
     "grid, each with its time stamp (m:ss.mmm) drawn by the media library's text overlay.",
     {{"output", 'o', "SHEET.png", "the PNG file to write"},
      {"count", 0, "N", "number of frames (default 12)"},
      {"width", 0, "PIXELS", "width of each picture on the sheet (default 320)"},
      {"subtitles", 0, "", "draw the first text track on the pictures (decoded video too)"}}},
    Run};
