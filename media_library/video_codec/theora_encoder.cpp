/*
 * Turns pictures into Theora packets with libtheora, in two stages. Open fills info_ and keeps
 * only the header block, whose presence is what IsOpen tests. The first Encode then calls
 * StartEncoding, which builds the lasting encoder and the planes that buffer_ points into. Each
 * Encode converts into those planes, submits them and drains the packets before submitting again.
 * Close undoes both stages, and Open starts with it.
 */
#include "media_library/video_codec/theora_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media_library/video_codec/theora_headers.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace {

// Frees the comment structure on every return path of NewEncoder.
struct CommentGuard {
    th_comment comment;
    CommentGuard() { th_comment_init(&comment); }
    ~CommentGuard() { th_comment_clear(&comment); }
};

// The largest frame side the Theora header can describe (16 bits of macroblocks of 16 pixels).
constexpr int kMaxSide = 0xFFFF0;

}  // namespace

bool FrameRateFraction(double framesPerSecond, int* numerator, int* denominator) {
    // The negated test also turns away NaN. The upper limit keeps the thousandfold numerator below
    // within an int: 1001000 * 1000 still fits.
    if (!(framesPerSecond > 0.0) || framesPerSecond > 1.0e6) return false;
    double whole = std::round(framesPerSecond);
    if (std::abs(framesPerSecond - whole) < 1.0e-6) {
        *numerator = static_cast<int>(whole);
        *denominator = 1;
        return true;
    }
    // 23.976 * 1.001 is 23.999976, close enough to 24 to give 24000 / 1001. 12.5 gives 12.5125,
    // fails the test and becomes 25 / 2 below.
    double ntsc = std::round(framesPerSecond * 1.001);
    if (ntsc >= 1.0 && std::abs(framesPerSecond * 1.001 - ntsc) < 5.0e-4) {
        *numerator = static_cast<int>(ntsc) * 1000;
        *denominator = 1001;
        return true;
    }
    AVRational fraction = av_d2q(framesPerSecond, 1000000);
    if (fraction.num <= 0 || fraction.den <= 0) return false;
    *numerator = fraction.num;
    *denominator = fraction.den;
    return true;
}

TheoraEncoder::EncoderPtr TheoraEncoder::NewEncoder(std::vector<BYTE>* headers) const {
    EncoderPtr encoder(th_encode_alloc(&info_));
    if (!encoder) return nullptr;
    CommentGuard comments;
    ogg_packet packet;
    int produced;
    // libtheora takes no picture until its headers are flushed, so this loop runs even when the
    // caller wants none of them. The packet's memory is the encoder's, hence the copy at once.
    while ((produced = th_encode_flushheader(encoder.get(), &comments.comment, &packet)) > 0) {
        if (packet.bytes < 0) return nullptr;
        if (headers && !AppendTheoraHeader({packet.packet, static_cast<std::size_t>(packet.bytes)}, headers))
            return nullptr;
    }
    if (produced < 0) return nullptr;
    return encoder;
}

bool TheoraEncoder::Open(const TheoraEncoderSettings& settings) {
    Close();
    if (settings.width <= 0 || settings.height <= 0 || settings.width > kMaxSide ||
        settings.height > kMaxSide)
        return false;
    if (settings.fpsNumerator <= 0 || settings.fpsDenominator <= 0) return false;
    th_info_init(&info_);
    th_info& info = info_;
    // Adding 15 and clearing the low four bits rounds up: 1080 becomes 1088, while 720 stays.
    info.frame_width = (static_cast<unsigned>(settings.width) + 15) & ~15u;
    info.frame_height = (static_cast<unsigned>(settings.height) + 15) & ~15u;
    info.pic_width = settings.width;
    info.pic_height = settings.height;
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = settings.fpsNumerator;
    info.fps_denominator = settings.fpsDenominator;
    if (settings.aspectNumerator > 0 && settings.aspectDenominator > 0) {
        info.aspect_numerator = settings.aspectNumerator;
        info.aspect_denominator = settings.aspectDenominator;
    }
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    // With no target bitrate, libtheora codes by the quality below.
    info.target_bitrate = 0;
    info.quality = settings.quality < 0 ? 0 : settings.quality > 63 ? 63 : settings.quality;

    // Collected locally, so that a failure part way leaves headers_ empty and the encoder closed.
    std::vector<BYTE> headers;
    if (!NewEncoder(&headers) || headers.empty()) {
        Close();
        return false;
    }
    headers_ = std::move(headers);
    width_ = settings.width;
    height_ = settings.height;
    return true;
}

bool TheoraEncoder::StartEncoding() {
    EncoderPtr encoder = NewEncoder(nullptr);
    if (!encoder) return false;
    std::size_t lumaSize = std::size_t{info_.frame_width} * info_.frame_height;
    // One luma plane and two chroma planes of a quarter each: 1280 x 720 takes 921600 + 2 * 230400
    // bytes. Sides that are multiples of 16 halve exactly.
    planes_.assign(lumaSize + lumaSize / 2, 0);
    for (int plane = 0; plane < 3; ++plane) {
        unsigned shift = plane == 0 ? 0 : 1;
        buffer_[plane].width = static_cast<int>(info_.frame_width >> shift);
        buffer_[plane].height = static_cast<int>(info_.frame_height >> shift);
        buffer_[plane].stride = buffer_[plane].width;
    }
    buffer_[0].data = planes_.data();
    buffer_[1].data = buffer_[0].data + lumaSize;
    buffer_[2].data = buffer_[1].data + lumaSize / 4;
    // Stored last, because Encode takes a non-null encoder_ to mean that the planes are ready.
    encoder_ = std::move(encoder);
    return true;
}

void TheoraEncoder::Close() {
    th_info_clear(&info_);
    encoder_.reset();
    headers_.clear();
    planes_.clear();
    std::memset(buffer_, 0, sizeof(buffer_));
    width_ = height_ = 0;
}

bool TheoraEncoder::Encode(const SourcePicture& picture, long long frames,
                           std::vector<TheoraPacket>* packets) {
    if (!IsOpen() || (!encoder_ && !StartEncoding())) return false;
    I420Target target;
    for (int plane = 0; plane < 3; ++plane) {
        target.data[plane] = buffer_[plane].data;
        target.linesize[plane] = buffer_[plane].stride;
    }
    target.width = width_;
    target.height = height_;
    if (!converter_.ToI420(picture, target)) return false;
    // libtheora makes the repeats itself, as empty packets, up to one less than its key-frame interval per
    // picture submitted; a longer stretch submits the picture again.
    const long long maxRepeats = (1LL << info_.keyframe_granule_shift) - 1;
    for (long long left = std::max(frames, 1LL); left > 0;) {
        int repeats = static_cast<int>(std::min(left - 1, maxRepeats));
        // The count applies to the next picture submitted, so it is set first. If it is refused,
        // the picture covers one period and the loop submits it again.
        if (repeats > 0 &&
            th_encode_ctl(encoder_.get(), TH_ENCCTL_SET_DUP_COUNT, &repeats, sizeof(repeats)) != 0)
            repeats = 0;
        if (th_encode_ycbcr_in(encoder_.get(), buffer_) != 0) return false;
        ogg_packet packet;
        int produced;
        // The packet's memory lasts only until the next encoder call, so its bytes are copied. On
        // a later failure, packets already appended stay with the caller.
        while ((produced = th_encode_packetout(encoder_.get(), 0, &packet)) > 0) {
            TheoraPacket out;
            if (packet.bytes > 0) out.data.assign(packet.packet, packet.packet + packet.bytes);
            out.keyFrame = th_packet_iskeyframe(&packet) == 1;
            packets->push_back(std::move(out));
        }
        if (produced != 0) return false;
        left -= repeats + 1;
    }
    return true;
}
