// ogmfile write: a Theora/Vorbis file from a YUV4MPEG2 picture sequence and a WAV file (either may come on
// standard input), encoded through the component's writing side.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tools/ogmfile/media_buffers.h"
#include "tools/ogmfile/output_path.h"
#include "tools/ogmfile/pcm_input.h"
#include "tools/ogmfile/picture_input.h"
#include "tools/ogmfile/progress_bar.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"
#include "tools/ogmfile/writing_session.h"

namespace {

// Opens the inputs, creates the output, then feeds it one picture or one block of sound at a time.
// Errors leave as exceptions, so 0 is the only return value.
int Run(const ParsedArgs& args, ToolContext& context) {
    if (!args.Has("output")) throw UsageError("write needs -o OUT.ogv");
    if (!args.Has("video") && !args.Has("audio"))
        throw UsageError("write needs --video IN.y4m, --audio IN.wav or both");
    // Two readers on one standard input would each take part of the other's data.
    if (args.Has("video") && args.Has("audio") && args.Text("video") == "-" && args.Text("audio") == "-")
        throw UsageError("only one of --video and --audio can be - (standard input)");
    std::vector<std::string> inputs;
    for (const char* input : {"video", "audio"})
        if (args.Has(input)) inputs.push_back(args.Text(input) == "-" ? "/dev/stdin" : args.Text(input));
    const OutputPath out(args.Text("output"), inputs);
    const ComponentHost& host = context.Host();

    // Empty means that the stream was not asked for; each input and its settings are set together
    // below.
    std::unique_ptr<PictureInput> pictures;
    std::unique_ptr<PcmInput> sound;
    std::optional<VideoStreamSettings> video;
    std::optional<AudioStreamSettings> audio;
    if (args.Has("video")) {
        pictures = std::make_unique<PictureInput>(args.Text("video"));
        const PictureFormat& f = pictures->Format();
        // The note goes to stderr because standard output may be carrying the Ogg file.
        if (!pictures->Loss().empty())
            PrintSummaryTo(stderr, "note: %s: pictures in %s are converted to 8-bit 4:2:0, which loses %s\n",
                           pictures->Input().Name().c_str(),
                           av_get_pix_fmt_name(pictures->Input().Decoder().pix_fmt),
                           pictures->Loss().c_str());
        video = VideoStreamSettings{};
        video->width = f.width;
        video->height = f.height;
        video->frameRate = av_q2d(f.frameRate);
        // For 720x576 pictures with 16:15 pixels this gives 11520:8640, which is 4:3. Without a
        // known pixel aspect both fields stay 0 and SetVideoFormat falls back to width:height.
        if (f.pixelAspect.num > 0) {
            // The format wants the display aspect ratio; the file gives the pixel aspect ratio.
            video->aspectX = f.width * f.pixelAspect.num;
            video->aspectY = f.height * f.pixelAspect.den;
        }
        // The default and range also appear in the option text below and in VideoStreamSettings;
        // change them together.
        video->quality = static_cast<int>(args.Integer("video-quality", 48, 0, 63));
    }
    if (args.Has("audio")) {
        sound = std::make_unique<PcmInput>(args.Text("audio"));
        audio =
            AudioStreamSettings{sound->Format(), static_cast<int>(args.Integer("audio-quality", 3, 0, 10))};
    }

    // Created only after the inputs have opened, so an unreadable input stops the run before
    // CreateVideoFile. Being declared after out, the session gives up its file before out is
    // destroyed when an exception unwinds.
    WritingSession writer(host, out.ComponentPath(), video, audio);
    // Without video this is 0 and frames stays 0, so audioMs alone moves the time.
    const double frameMs = video ? 1000.0 / video->frameRate : 0.0;
    long frames = 0;
    double audioMs = 0.0;
    std::vector<std::uint8_t> picture, samples;
    bool videoLeft = pictures != nullptr, audioLeft = sound != nullptr;
    ProgressBar bar("writing " + out.Name());
    auto position = [&] {
        JobPosition at;
        at.frames = frames;
        at.timeMs = std::max(frames * frameMs, audioMs);
        // The input read least far tells how much is left; a pipe does not tell.
        for (const MediaInput* input :
             {pictures ? &pictures->Input() : nullptr, sound ? &sound->Input() : nullptr})
            if (input)
                at.fraction = at.fraction < 0 ? input->Progress() : std::min(at.fraction, input->Progress());
        return at;
    };
    // Units go in by time, so that the writer's page queue interleaves the streams evenly.
    while (videoLeft || audioLeft) {
        // Multiplying the count, rather than adding up frameMs, keeps rounding errors from piling
        // up over a long sequence.
        const double videoTime = frames * frameMs;
        // The stream that is behind goes next, and video wins a tie. At 25 frames a second with
        // 100 ms sound blocks the order is picture 0, sound up to 100 ms, pictures at 40 and 80
        // ms, then sound again because 120 is past 100. Once one stream has ended, the other goes
        // on alone.
        if (videoLeft && (!audioLeft || videoTime <= audioMs)) {
            if (!pictures->Read(&picture)) {
                videoLeft = false;
                continue;
            }
            auto frame = NewI420Frame(host, video->width, video->height, picture, videoTime, frameMs);
            writer.WriteVideo(frame.Get());
            ++frames;
        } else {
            if (!sound->Read(&samples)) {
                audioLeft = false;
                continue;
            }
            auto buffer = NewPcmBuffer(host, audio->format, samples, audioMs);
            double duration = 0.0;
            // The sound clock advances by the length the buffer itself reports, so the next buffer
            // starts where this one ends.
            buffer->get_Duration(&duration);
            writer.WriteAudio(buffer.Get());
            audioMs += duration;
        }
        bar.Update(position());
    }
    // Has to come before the size is read and the summary printed: Close throws when the file
    // cannot be finished, so neither step reports a failed file.
    writer.Close();
    JobPosition done = position();
    done.outputBytes = out.WrittenBytes();
    bar.Finish(done);
    PrintSummaryTo(out.ReportStream(), "%s written: %ld video frames, %.3f ms of audio\n", out.Name().c_str(),
                   frames, audioMs);
    return 0;
}

}  // namespace

// Run looks the options up by the long names listed here, so the two must stay the same.
const Subcommand kWriteCommand{
    {ListedSubcommand("write").name,
     {},
     ListedSubcommand("write").summary,
     "The pictures come as YUV4MPEG2 (.y4m as ffmpeg writes it) in any of its colour spaces and depths; "
     "they\n"
     "are converted to the 8-bit 4:2:0 that Theora takes, with a note when that loses chroma resolution or\n"
     "bit depth. The sound comes as WAV of any PCM depth or float, converted to 16-bit PCM. Either input "
     "may\n"
     "be - for standard input (`ffmpeg ... -f yuv4mpegpipe - | ogmfile write --video - ...`). Pictures and\n"
     "sound are handed to the component's WriteVideo and WriteAudio, which encode them with Theora and "
     "Vorbis.",
     {{"output", 'o', "OUT.ogv", "the Ogg file to write (- for standard output)"},
      {"video", 0, "IN.y4m", "pictures to encode with Theora (- for standard input)"},
      {"audio", 0, "IN.wav", "sound to encode with Vorbis (- for standard input)"},
      {"video-quality", 0, "Q", "Theora quality, 0 to 63 (default 48)"},
      {"audio-quality", 0, "Q", "Vorbis quality, 0 to 10 (default 3)"}}},
    Run};
