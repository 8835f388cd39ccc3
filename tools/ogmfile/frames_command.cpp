// ogmfile frames: the decoded pictures of a file as PNG files, one per frame ReadVideo delivers.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/ogmfile/frame_picture.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/png_writer.h"
#include "tools/ogmfile/progress_bar.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"

namespace {

int Run(const ParsedArgs& args, ToolContext& context) {
    const std::string& path = args.Positional()[0];
    if (!args.Has("output")) throw UsageError("frames needs -o DIR");
    if (args.Text("output") == "-")
        throw UsageError(
            "frames writes one PNG file per picture into a folder; - (standard output) cannot take them");
    const std::filesystem::path directory = args.Text("output");
    const long limit = args.Integer("frames", -1, 0, 1L << 30);
    // With an error_code the call reports failure here instead of throwing, so the user gets a
    // ToolError that names the folder. A folder that already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) throw ToolError(directory.string() + ": " + error.message());

    ComPtr<IOGMFile3> component = OpenForReading(context.Host(), path, {.subtitles = args.Has("subtitles")});
    LONG videoTracks = 0;
    component->get_videoTracksCount(&videoTracks);
    if (videoTracks == 0) throw ToolError(path + ": the file has no video track");
    if (args.Has("seek")) Check(component->Seek(args.Number("seek", 0.0)), path + ": Seek");

    double durationMs = 0.0, startMs = 0.0, timeMs = 0.0;
    component->get_videoDuration(&durationMs);
    // Taken after the seek, so the fraction covers just the part that will be read.
    component->get_videoCurrentTime(&startMs);
    ProgressBar bar("frames of " + path);
    // The count is a parameter because `written` still lacks the current frame while the loop body
    // runs. The time is that of the last frame's start: from 1000 ms in a video of 5000 ms, a
    // frame at 3000 ms gives 0.5.
    auto position = [&](long frames) {
        JobPosition at;
        at.frames = frames;
        at.timeMs = timeMs;
        if (limit > 0)
            at.fraction = static_cast<double>(frames) / static_cast<double>(limit);
        else if (durationMs > startMs)
            at.fraction = (timeMs - startMs) / (durationMs - startMs);
        return at;
    };
    long written = 0;
    // `written` numbers the next file and, once the loop has ended, is the count of files. With
    // --frames 10 the last file is frame_00009.png and the summary says 10.
    for (; limit < 0 || written < limit; ++written) {
        ComPtr<IUnknown> delivered;
        Check(component->ReadVideo(delivered.ReleaseAndGetAddressOf()), path + ": ReadVideo");
        if (!delivered) break;
        ComPtr<IKrellUncompressedVideoFrame> frame = delivered.As<IKrellUncompressedVideoFrame>();
        // An object that is not an uncompressed frame and a frame whose rows cannot be read both
        // end as nullopt and share one message. The rows point into the frame, so `frame` has to
        // stay alive until WritePng is done.
        std::optional<FramePicture> picture = frame ? ReadFramePicture(frame.Get()) : std::nullopt;
        if (!picture) throw ToolError("frame " + std::to_string(written) + ": the picture cannot be read");
        char name[32];
        // %05ld pads to five digits but does not cut: after frame_99999.png comes
        // frame_100000.png, which sorts before it by name. Even a 19-digit number needs just 30 of
        // the 32 bytes, the final zero included.
        std::snprintf(name, sizeof(name), "frame_%05ld.png", written);
        WritePng((directory / name).string(), ConvertToRgb(*picture, picture->width, picture->height));
        frame->get_TimeStamp(&timeMs);
        bar.Update(position(written + 1));
    }
    component->CloseFile();
    JobPosition done = position(written);
    // Set by hand because the last frame's start lies before the end of the video, and because the
    // video can end before the limit.
    done.fraction = 1.0;
    bar.Finish(done);
    PrintSummary("%ld frames written to %s\n", written, directory.string().c_str());
    return 0;
}

}  // namespace

// The long names here are the keys that Run looks up; -o is the short form of "output".
const Subcommand kFramesCommand{
    {ListedSubcommand("frames").name,
     {"FILE"},
     ListedSubcommand("frames").summary,
     "Writes DIR/frame_00000.png, frame_00001.png, ... for the frames ReadVideo delivers, from the start or\n"
     "from the --seek position.",
     {{"output", 'o', "DIR", "folder for the PNG files (created when missing)"},
      {"seek", 0, "MS", "Seek to this time first"},
      {"frames", 0, "N", "stop after N frames"},
      {"subtitles", 0, "", "draw the first text track on the pictures (decoded video too)"}}},
    Run};
