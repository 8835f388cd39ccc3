// ogmfile transcode: reads any file the component opens with one object and writes its video and its first
// audio track as Theora/Vorbis with another, as a converter host does: decoded frames and PCM buffers go
// from ReadVideo/ReadAudio of the reader straight into WriteVideo/WriteAudio of the writer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "tools/ogmfile/media_buffers.h"
#include "tools/ogmfile/open_file.h"
#include "tools/ogmfile/output_path.h"
#include "tools/ogmfile/progress_bar.h"
#include "tools/ogmfile/stream_info.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"
#include "tools/ogmfile/writing_session.h"

namespace {

// The length asked of each audio read, 12000 samples per channel at 48 kHz. A larger step lets the
// audio run further ahead of the video in the output.
constexpr double kAudioStepMs = 250.0;

// An empty result is how the callers learn that the track has ended; a failed call is reported
// through Check with the path in its message.
ComPtr<IKrellMediaData> ReadAudioBuffer(IOGMFile3* reader, double durationMs, const std::string& path) {
    ComPtr<IUnknown> delivered;
    Check(reader->ReadAudio(durationMs, delivered.ReleaseAndGetAddressOf()), path + ": ReadAudio");
    return delivered.As<IKrellMediaData>();
}

// Both streams' settings have to be known before the WritingSession is made, so the reader is
// questioned, and one audio buffer decoded, before any output is written. After that one loop
// paces audio by video, and a second drains the audio that is left.
int Run(const ParsedArgs& args, ToolContext& context) {
    const std::string& inPath = args.Positional()[0];
    const OutputPath out(args.Positional()[1], {inPath});
    const ComponentHost& host = context.Host();
    ComPtr<IOGMFile3> reader = OpenForReading(host, inPath);
    LONG videoTracks = 0, audioTracks = 0;
    reader->get_videoTracksCount(&videoTracks);
    reader->get_audioTracksCount(&audioTracks);

    std::optional<VideoStreamSettings> video;
    double durationMs = 0.0;
    if (videoTracks > 0) {
        const VideoTrackInfo info = ReadVideoTrackInfo(reader.Get());
        // The negated comparison also catches NaN, which a plain "<= 0" would let through;
        // isfinite then rules out infinity, which is greater than 0.
        if (!(info.frameRate > 0) || !std::isfinite(info.frameRate))
            throw ToolError(inPath + ": the video track has no frame rate");
        video = VideoStreamSettings{};
        video->width = info.width;
        // The sign of a height can tell the row order of a picture; the encoder settings take the
        // bare size, so -480 becomes 480.
        video->height = std::abs(info.height);
        video->frameRate = info.frameRate;
        video->aspectX = info.aspectX;
        video->aspectY = info.aspectY;
        video->quality = static_cast<int>(args.Integer("video-quality", 48, 0, 63));
        durationMs = info.durationMs;
    }
    // The first buffer tells the format of the decoded audio; it is written first.
    std::optional<AudioStreamSettings> audio;
    ComPtr<IKrellMediaData> pendingAudio;
    if (audioTracks > 0) {
        pendingAudio = ReadAudioBuffer(reader.Get(), kAudioStepMs, inPath);
        AudioBufferView view;
        // Anything but 16-bit PCM leaves audio empty: the video is then written without sound, and
        // a file without video ends in the ToolError below.
        if (pendingAudio && ViewAudioBuffer(pendingAudio.Get(), &view) && view.bitsPerSample == 16 &&
            view.channels > 0 && view.sampleRate > 0) {
            audio = AudioStreamSettings{{view.channels, view.sampleRate},
                                        static_cast<int>(args.Integer("audio-quality", 3, 0, 10))};
            // Progress is measured against the video's length when there is one; the audio's
            // length counts only for a file of sound alone.
            if (!video) reader->get_audioDuration(&durationMs);
        } else {
            pendingAudio = nullptr;
        }
    }
    if (!video && !audio) throw ToolError(inPath + ": nothing to transcode (no video, no decodable audio)");

    WritingSession writer(host, out.ComponentPath(), video, audio);
    ProgressBar bar("transcoding " + inPath);
    long frames = 0;
    double audioMs = 0.0;
    // audioMs adds up what the buffers say they last, not the 250 ms requested, so a short last
    // buffer does not put the count ahead.
    auto writeAudio = [&](const ComPtr<IKrellMediaData>& buffer) {
        double duration = 0.0;
        buffer->get_Duration(&duration);
        writer.WriteAudio(buffer.Get());
        audioMs += duration;
    };
    double reachedMs = 0.0;
    // The reported time never goes back, even if a frame's time does. With an unknown duration of
    // 0 the fraction is left unset, which also avoids dividing by zero.
    auto position = [&](double timeMs) {
        reachedMs = std::max(reachedMs, timeMs);
        JobPosition at;
        at.frames = frames;
        at.timeMs = reachedMs;
        if (durationMs > 0) at.fraction = reachedMs / durationMs;
        return at;
    };
    // This buffer has already left the reader and will not be delivered again, so it must be
    // written before the next one is read.
    if (pendingAudio) writeAudio(pendingAudio);
    bool audioLeft = audio.has_value();
    if (video) {
        for (;;) {
            ComPtr<IUnknown> frame;
            Check(reader->ReadVideo(frame.ReleaseAndGetAddressOf()), inPath + ": ReadVideo");
            if (!frame) break;
            writer.WriteVideo(frame.Get());
            ++frames;
            double videoMs = 0.0;
            reader->get_videoCurrentTime(&videoMs);
            // Audio follows the video up to the same time.
            while (audioLeft && audioMs < videoMs) {
                ComPtr<IKrellMediaData> buffer = ReadAudioBuffer(reader.Get(), kAudioStepMs, inPath);
                if (!buffer)
                    audioLeft = false;
                else
                    writeAudio(buffer);
            }
            bar.Update(position(videoMs));
        }
    }
    // Sound that outlasts the pictures is written here, as is all but the first buffer of a file
    // without video. The bar moves only in the latter case, since otherwise its scale is the
    // video's length.
    while (audioLeft) {
        ComPtr<IKrellMediaData> buffer = ReadAudioBuffer(reader.Get(), kAudioStepMs, inPath);
        if (!buffer) break;
        writeAudio(buffer);
        if (!video) bar.Update(position(audioMs));
    }
    // The writer is closed before WrittenBytes is asked, so that the reported size includes what
    // closing adds.
    writer.Close();
    reader->CloseFile();
    JobPosition done = position(std::max(reachedMs, audioMs));
    // Set outright, because the time reached may fall short of the stated duration or that
    // duration may be unknown.
    done.fraction = 1.0;
    done.outputBytes = out.WrittenBytes();
    bar.Finish(done);
    PrintSummaryTo(out.ReportStream(), "%s written: %ld video frames, %.3f ms of audio\n", out.Name().c_str(),
                   frames, audioMs);
    return 0;
}

}  // namespace

const Subcommand kTranscodeCommand{
    {ListedSubcommand("transcode").name,
     {"IN", "OUT.ogv"},
     ListedSubcommand("transcode").summary,
     "One component object reads IN (decoded pictures, the first audio track as PCM), another writes "
     "OUT.ogv\n"
     "through its encoders, the way a converter host does. OUT.ogv \"-\" writes to standard output; OUT.ogv\n"
     "must not be IN.",
     {{"video-quality", 0, "Q", "Theora quality, 0 to 63 (default 48)"},
      {"audio-quality", 0, "Q", "Vorbis quality, 0 to 10 (default 3)"}}},
    Run};
