/*
 * Turns decoded frames of varying length into equal blocks of 16-bit samples. Read converts each
 * frame onto the end of pending_ and cuts one block off its front, so what is left over waits
 * there for the next call. The converter is built once and format_ is fixed in the constructor,
 * which is why a later change of channels or rate ends in an error.
 */
#include "tools/ogmfile/pcm_input.h"

#include <algorithm>

extern "C" {
#include <libswresample/swresample.h>
}

#include "tools/ogmfile/tool_error.h"

namespace {

// What Vorbis and the WAV header take.
constexpr int kMaxChannels = 255;
constexpr int kMaxSampleRate = 1000000;
// Blocks of the same length whatever the source's packets hold, so that the encoded sound depends on the
// samples only.
constexpr std::size_t kBlockFrames = 4096;

}  // namespace

void PcmInput::SwrDeleter::operator()(SwrContext* context) const {
    // swr_free nulls the pointer it is given the address of; here that is only the local copy.
    swr_free(&context);
}

PcmInput::PcmInput(const std::string& path) : input_(path, AVMEDIA_TYPE_AUDIO) {
    const AVCodecContext& decoder = input_.Decoder();
    const int channels = decoder.ch_layout.nb_channels;
    if (channels <= 0 || channels > kMaxChannels || decoder.sample_rate <= 0 ||
        decoder.sample_rate > kMaxSampleRate)
        throw ToolError(input_.Name() + ": " + std::to_string(channels) + " channels at " +
                        std::to_string(decoder.sample_rate) + " Hz cannot be encoded");
    format_ = {channels, decoder.sample_rate};
}

PcmInput::~PcmInput() = default;

bool PcmInput::Read(std::vector<std::uint8_t>* samples) {
    // Two bytes a sample: stereo has 4 bytes a frame, so a block is 4096 * 4 = 16384 bytes.
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(format_.channels);
    const std::size_t blockBytes = kBlockFrames * frameBytes;
    // Frames of 1152 samples need four passes: 4608 are gathered, 4096 handed out and 512 stay in
    // pending_.
    while (pending_.size() < blockBytes && !ended_) {
        const AVFrame* frame = input_.NextFrame();
        if (!frame) {
            // Kept so that later calls empty pending_ without asking input_ for another frame.
            ended_ = true;
            break;
        }
        if (frame->nb_samples <= 0) continue;
        if (frame->ch_layout.nb_channels != format_.channels || frame->sample_rate != format_.sampleRate)
            throw ToolError(input_.Name() + ": the sound changes its channels or rate midway");
        if (!converter_) {
            // Set up on the first frame: its layout and sample format are those the decoder really gives.
            SwrContext* context = nullptr;
            AVChannelLayout layout = frame->ch_layout;  // libswresample takes no const layout
            // Layout and rate are equal on both sides, so only the sample format changes and room
            // for nb_samples frames is enough for the output.
            const int error = swr_alloc_set_opts2(&context, &layout, AV_SAMPLE_FMT_S16, frame->sample_rate,
                                                  &layout, static_cast<AVSampleFormat>(frame->format),
                                                  frame->sample_rate, 0, nullptr);
            converter_.reset(context);
            if (error < 0) input_.Fail(error, "setting up the conversion to 16-bit PCM");
            if (const int init = swr_init(converter_.get()); init < 0)
                input_.Fail(init, "setting up the conversion to 16-bit PCM");
        }
        const std::size_t before = pending_.size();
        pending_.resize(before + static_cast<std::size_t>(frame->nb_samples) * frameBytes);
        // Taken after the resize, which may move the buffer.
        std::uint8_t* out = pending_.data() + before;
        const int converted =
            swr_convert(converter_.get(), &out, frame->nb_samples,
                        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        if (converted < 0) input_.Fail(converted, "converting to 16-bit PCM");
        // Cuts the room down to what was really converted, so no zero samples get into the sound.
        pending_.resize(before + static_cast<std::size_t>(converted) * frameBytes);
    }
    if (pending_.empty()) return false;
    const std::size_t take = std::min(blockBytes, pending_.size());
    samples->assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
    return true;
}
