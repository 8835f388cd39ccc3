#include "media_library/audio_codecs/audio_codec_vorbis.h"

#include <vorbis/vorbisenc.h>

#include <utility>

namespace {

// WAVE channel j of an n-channel buffer goes to Vorbis channel kToVorbis[n][j] (the inverse of the Vorbis I
// order: 3 = L C R, 5 = L C R Ls Rs, 6 = L C R Ls Rs LFE, 7 = L C R Ls Rs Cs LFE, 8 = L C R Ls Rs Lb Rb LFE).
constexpr int kToVorbis[9][8] = {
    {},
    {0},
    {0, 1},
    {0, 2, 1},
    {0, 1, 2, 3},
    {0, 2, 1, 3, 4},
    {0, 2, 1, 5, 3, 4},
    {0, 2, 1, 6, 5, 3, 4},
    {0, 2, 1, 7, 5, 6, 3, 4},
};

std::vector<uint8_t> PacketBytes(const ogg_packet& p) {
    return std::vector<uint8_t>(p.packet, p.packet + p.bytes);
}

}  // namespace

VorbisEncoder::~VorbisEncoder() {
    End();
}

bool VorbisEncoder::Begin(int sampleRate, int channels, float quality) {
    End();
    if (sampleRate <= 0 || channels <= 0 || channels > 255) return false;
    vorbis_info_init(&info_);
    if (vorbis_encode_init_vbr(&info_, channels, sampleRate, quality) != 0) {
        vorbis_info_clear(&info_);
        return false;
    }
    vorbis_comment_init(&comment_);
    vorbis_comment_add_tag(&comment_, "ENCODER", "KrellMedia");
    if (vorbis_analysis_init(&dsp_, &info_) != 0) {
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
        return false;
    }
    vorbis_block_init(&dsp_, &block_);
    ogg_packet id, comments, setup;
    vorbis_analysis_headerout(&dsp_, &comment_, &id, &comments, &setup);
    headers_ = {PacketBytes(id), PacketBytes(comments), PacketBytes(setup)};
    sampleRate_ = sampleRate;
    channels_ = channels;
    running_ = true;
    finished_ = false;
    return true;
}

void VorbisEncoder::End() {
    if (!running_) return;
    vorbis_block_clear(&block_);
    vorbis_dsp_clear(&dsp_);
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
    running_ = false;
    finished_ = false;
    headers_.clear();
    packets_.clear();
}

void VorbisEncoder::Write(const int16_t* samples, size_t frames) {
    if (!running_ || finished_) return;
    // libvorbis takes its input in moderate pieces; its buffer grows with each request.
    constexpr size_t kPiece = 4096;
    while (frames > 0) {
        const size_t n = frames < kPiece ? frames : kPiece;
        float** planes = vorbis_analysis_buffer(&dsp_, static_cast<int>(n));
        for (int c = 0; c < channels_; ++c) {
            float* plane = planes[channels_ <= 8 ? kToVorbis[channels_][c] : c];
            const int16_t* s = samples + c;
            for (size_t i = 0; i < n; ++i, s += channels_) plane[i] = *s / 32768.0f;
        }
        vorbis_analysis_wrote(&dsp_, static_cast<int>(n));
        samples += n * static_cast<size_t>(channels_);
        frames -= n;
        Collect();
    }
}

void VorbisEncoder::Finish() {
    if (!running_ || finished_) return;
    vorbis_analysis_wrote(&dsp_, 0);
    finished_ = true;
    Collect();
}

void VorbisEncoder::Collect() {
    while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
        vorbis_analysis(&block_, nullptr);
        vorbis_bitrate_addblock(&block_);
        ogg_packet p;
        while (vorbis_bitrate_flushpacket(&dsp_, &p) == 1)
            packets_.push_back(VorbisPacket{PacketBytes(p), p.granulepos, p.e_o_s != 0});
    }
}

VorbisPacket VorbisEncoder::TakePacket() {
    VorbisPacket p = std::move(packets_.front());
    packets_.pop_front();
    return p;
}
