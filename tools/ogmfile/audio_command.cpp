// ogmfile audio: the decoded audio of one track as a WAV file (or headerless samples), read with ReadAudio
// in steps.
#include <cstdio>
#include <optional>

#include "tools/ogmfile/media_buffers.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/output_path.h"
#include "tools/ogmfile/progress_bar.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"
#include "tools/ogmfile/wav_file.h"

namespace {

// The most audio asked for in one ReadAudio call, and so also the pace at which the progress bar
// moves.
constexpr double kStepMs = 500.0;

int Run(const ParsedArgs& args, ToolContext& context) {
    const std::string& path = args.Positional()[0];
    if (!args.Has("output")) throw UsageError("audio needs -o OUT");
    const OutputPath out(args.Text("output"), {path});
    // -1 stands for "no limit" in the rest of the function. A negative value given by the user
    // would look the same, so it is refused by testing that the option is present.
    const double limit = args.Number("duration", -1.0);
    if (args.Has("duration") && limit < 0) throw UsageError("--duration must not be negative");

    ComPtr<IOGMFile3> component = OpenForReading(context.Host(), path, {.undecodableVideo = true});
    LONG tracks = 0, videoTracks = 0;
    component->get_audioTracksCount(&tracks);
    component->get_videoTracksCount(&videoTracks);
    if (tracks == 0) throw ToolError(path + ": the file has no audio track");
    // The range given here only keeps the number small enough for the cast to LONG. Whether the
    // track exists is decided by the file's own count in the next step.
    const long track = args.Integer("track", 0, 0, 1L << 20);
    if (track >= tracks)
        throw ToolError(path + ": there is no audio track " + std::to_string(track) + " (the file has " +
                        std::to_string(tracks) + ")");
    if (track != 0)
        Check(component->put_audioTrackNumber(static_cast<LONG>(track)), path + ": audioTrackNumber");
    if (args.Has("seek")) {
        const double seek = args.Number("seek", 0.0);
        // Seek moves every stream and needs a video track; audio alone is moved by reading forward.
        if (videoTracks > 0)
            Check(component->Seek(seek), path + ": Seek");
        else if (seek > 0)
            Check(component->SkipAudio(seek), path + ": SkipAudio");
    }

    // Created with the first buffer, because the header needs the format block that comes with it.
    // If nothing is delivered, no writer is ever made, and the check after the loop reports that.
    std::optional<WavWriter> wav;
    std::vector<std::uint8_t> formatBlock;
    double read = 0.0, startMs = 0.0, durationMs = 0.0;
    // Read after the seek, so that `durationMs - startMs` is what remains to be decoded. With a
    // 10000 ms track started at 4000 ms, 1500 ms read is a fraction of 1500 / 6000 = 0.25.
    component->get_audioCurrentTime(&startMs);
    component->get_audioDuration(&durationMs);
    ProgressBar bar("decoding " + path);
    auto position = [&] {
        JobPosition at;
        at.timeMs = read;
        if (limit > 0)
            at.fraction = read / limit;
        else if (durationMs > startMs)
            at.fraction = read / (durationMs - startMs);
        return at;
    };
    while (limit < 0 || read < limit) {
        // The last step is cut to what the limit leaves: a limit of 1200 ms is asked for as 500,
        // 500 and 200 when every buffer lasts as long as requested.
        const double step = limit < 0 || limit - read > kStepMs ? kStepMs : limit - read;
        ComPtr<IUnknown> delivered;
        Check(component->ReadAudio(step, delivered.ReleaseAndGetAddressOf()), path + ": ReadAudio");
        // Success without a buffer is taken as the end of the track.
        if (!delivered) break;
        ComPtr<IKrellMediaData> buffer = delivered.As<IKrellMediaData>();
        AudioBufferView view;
        if (!ViewAudioBuffer(buffer.Get(), &view)) throw ToolError(path + ": an audio buffer cannot be read");
        if (!wav) {
            // Kept for comparison with each later buffer, since one WAV header can describe only
            // one format.
            formatBlock = view.formatBlock;
            wav.emplace(out.ComponentPath(), formatBlock, args.Has("raw"), out.Name());
        } else if (view.formatBlock != formatBlock) {
            throw ToolError(path + ": the audio format changes inside the track");
        }
        wav->Write(view.samples, view.sampleBytes);
        double duration = 0.0;
        buffer->get_Duration(&duration);
        // Written as a negation so that NaN ends the loop as well as 0. Without progress in `read`
        // the loop might never finish. The samples of this buffer are already written.
        if (!(duration > 0)) break;
        // Advances by what was delivered, which may differ from the step that was asked for.
        read += duration;
        bar.Update(position());
    }
    component->CloseFile();
    if (!wav) throw ToolError(path + ": the audio track delivers nothing from there");
    // Closed before the result is reported, so an exception from here leaves no success line
    // behind.
    wav->Close();
    JobPosition done = position();
    // Set by hand because `read` can end short of the estimate or beyond it.
    done.fraction = 1.0;
    done.outputBytes = out.WrittenBytes();
    bar.Finish(done);
    PrintSummaryTo(out.ReportStream(), "%.3f ms of audio written to %s\n", read, out.Name().c_str());
    return 0;
}

}  // namespace

// Run looks its options up by the long names in this table, so a rename has to be made in both
// places.
const Subcommand kAudioCommand{
    {ListedSubcommand("audio").name,
     {"FILE"},
     ListedSubcommand("audio").summary,
     "Reads the track with ReadAudio in steps of 500 ms from the start or from the --seek position, for\n"
     "--duration milliseconds or to the end. More than two channels are written with a\n"
     "WAVE_FORMAT_EXTENSIBLE header, as the component delivers them.",
     {{"output", 'o', "OUT", "the WAV file to write (- for standard output)"},
      {"track", 0, "N", "audio track number (default 0)"},
      {"seek", 0, "MS", "start at this time"},
      {"duration", 0, "MS", "stop after this much audio"},
      {"raw", 0, "", "write headerless little-endian samples (s16le) instead of WAV"}}},
    Run};
