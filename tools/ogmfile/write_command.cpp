// ogmfile write: a Theora/Vorbis file from a YUV4MPEG2 picture sequence and a WAV file, encoded through the
// component's writing side.
#include <cstdio>
#include <memory>
#include <optional>

#include "tools/ogmfile/media_buffers.h"
#include "tools/ogmfile/output_path.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"
#include "tools/ogmfile/writing_session.h"
#include "tools/ogmfile/y4m_reader.h"

namespace {

// At 48000 Hz a block of 4096 sample frames lasts about 85.3 ms, so at 25 pictures per second two
// or three pictures go in between two blocks.
constexpr std::size_t kAudioBlockFrames = 4096;

int Run(const ParsedArgs& args, ToolContext& context) {
    if (!args.Has("output")) throw UsageError("write needs -o OUT.ogv");
    if (!args.Has("video") && !args.Has("audio"))
        throw UsageError("write needs --video IN.y4m, --audio IN.wav or both");
    std::vector<std::string> inputs;
    for (const char* input : {"video", "audio"})
        if (args.Has(input)) inputs.push_back(args.Text(input));
    const OutputPath out(args.Text("output"), inputs);
    const ComponentHost& host = context.Host();

    std::unique_ptr<Y4mReader> pictures;
    std::unique_ptr<WavReader> sound;
    // An empty optional stands for an absent stream; the session derives the track counts from
    // these two.
    std::optional<VideoStreamSettings> video;
    std::optional<AudioStreamSettings> audio;
    if (args.Has("video")) {
        pictures = std::make_unique<Y4mReader>(args.Text("video"));
        const Y4mHeader& h = pictures->Header();
        video = VideoStreamSettings{};
        video->width = h.width;
        video->height = h.height;
        // The cast comes before the division, so 30000:1001 gives about 29.97 and not 29.
        // Y4mReader has already refused a zero in either part.
        video->frameRate = static_cast<double>(h.rateNumerator) / h.rateDenominator;
        // The products are passed on unreduced: 720x576 pictures with 16:15 pixels give
        // 11520:8640, which is 4:3. With a zero in either part the settings stay 0:0 and the
        // session uses the picture size instead.
        if (h.aspectX > 0 && h.aspectY > 0) {
            // The format wants the display aspect ratio; the file gives the pixel aspect ratio.
            video->aspectX = h.width * h.aspectX;
            video->aspectY = h.height * h.aspectY;
        }
        // The default and the limits are repeated in the option's help text below, so both must
        // change together.
        video->quality = static_cast<int>(args.Integer("video-quality", 48, 0, 63));
    }
    if (args.Has("audio")) {
        sound = std::make_unique<WavReader>(args.Text("audio"));
        audio =
            AudioStreamSettings{sound->Format(), static_cast<int>(args.Integer("audio-quality", 3, 0, 10))};
    }

    // Both readers are open by now, so an input with a bad header throws before the component
    // creates the output.
    WritingSession writer(host, out.ComponentPath(), video, audio);
    const double frameMs = video ? 1000.0 / video->frameRate : 0.0;
    long frames = 0;
    double audioMs = 0.0;
    std::vector<std::uint8_t> picture;
    bool videoLeft = pictures != nullptr, audioLeft = sound != nullptr;
    // Units go in by time, so that the writer's page queue interleaves the streams evenly.
    while (videoLeft || audioLeft) {
        // The time is computed from the picture count and not summed up, so rounding errors do not
        // build up over a long sequence.
        const double videoTime = frames * frameMs;
        // A tie goes to the picture, so picture 0 precedes the first sound block. With blocks of
        // 85.3 ms and pictures of 40 ms, the pictures at 40 and 80 follow that block, and the one
        // at 120 waits for the next. Once one stream has ended, the other goes in without a
        // comparison.
        if (videoLeft && (!audioLeft || videoTime <= audioMs)) {
            if (!pictures->ReadFrame(&picture)) {
                videoLeft = false;
                continue;
            }
            auto frame = NewI420Frame(host, video->width, video->height, picture, videoTime, frameMs);
            writer.WriteVideo(frame.Get());
            ++frames;
        } else {
            std::vector<std::uint8_t> samples = sound->Read(kAudioBlockFrames);
            if (samples.empty()) {
                audioLeft = false;
                continue;
            }
            auto buffer = NewPcmBuffer(host, audio->format, samples, audioMs);
            double duration = 0.0;
            // The clock advances by the duration the buffer reports, not by a fixed block length,
            // because the last block can hold fewer frames.
            buffer->get_Duration(&duration);
            writer.WriteAudio(buffer.Get());
            audioMs += duration;
        }
    }
    // Closing comes before the summary, so a file that cannot be finished throws here and is not
    // reported as written.
    writer.Close();
    PrintSummaryTo(out.ReportStream(), "%s written: %ld video frames, %.3f ms of audio\n", out.Name().c_str(),
                   frames, audioMs);
    return 0;
}

}  // namespace

const Subcommand kWriteCommand{
    {"write",
     {},
     "Encode a YUV4MPEG2 picture sequence and/or a WAV file into a Theora/Vorbis Ogg file.",
     "The pictures must be 8-bit 4:2:0 (.y4m as ffmpeg writes it); the WAV file 16-bit PCM. Pictures and\n"
     "sound are handed to the component's WriteVideo and WriteAudio, which encode them with Theora and "
     "Vorbis.",
     {{"output", 'o', "OUT.ogv", "the Ogg file to write (- for standard output)"},
      {"video", 0, "IN.y4m", "pictures to encode with Theora"},
      {"audio", 0, "IN.wav", "sound to encode with Vorbis"},
      {"video-quality", 0, "Q", "Theora quality, 0 to 63 (default 48)"},
      {"audio-quality", 0, "Q", "Vorbis quality, 0 to 10 (default 3)"}}},
    Run};
