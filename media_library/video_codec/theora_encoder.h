// The Theora encoder of the video codec, on libtheora: pictures of one size in, one compressed packet per
// frame period out, with the three header packets available once it is open. A picture that lasts several
// frame periods is followed by empty packets, Theora's repeat of the frame before.
//
// libtheora's encoder holds about 29 MB for a 720p picture (reference frames, per-fragment token and
// coefficient tables). A writer copying compressed packets needs only the headers, so Open makes an encoder
// for them and frees it; the encoder that takes pictures is made afresh from the same settings at the first
// Encode. libtheora encodes deterministically, so its headers and packets are those of the first one.
#pragma once

#include <theora/theoraenc.h>

#include <memory>
#include <vector>

#include "media_library/video_codec/picture_converter.h"
#include "platform/com_types.h"

struct TheoraEncoderSettings {
    int width = 0;  // picture size; the coded frame is rounded up to multiples of 16
    int height = 0;
    int fpsNumerator = 0;
    int fpsDenominator = 1;
    int aspectNumerator = 0;  // pixel aspect; 0 when unknown
    int aspectDenominator = 0;
    int quality = 48;  // 0 to 63
};

// The frame rate as the rational Theora stores: NTSC rates become n * 1000 / 1001 (29.97 -> 30000 / 1001),
// whole rates n / 1, anything else the nearest fraction. False for a rate that is not positive and finite.
bool FrameRateFraction(double framesPerSecond, int* numerator, int* denominator);

struct TheoraPacket {
    std::vector<BYTE> data;
    bool keyFrame = false;
};

class TheoraEncoder {
  public:
    TheoraEncoder() = default;
    TheoraEncoder(const TheoraEncoder&) = delete;
    TheoraEncoder& operator=(const TheoraEncoder&) = delete;

    // Opens a fresh encoder (closing any open one) and produces the headers. False when libtheora refuses the
    // settings.
    bool Open(const TheoraEncoderSettings& settings);
    void Close();
    bool IsOpen() const { return !headers_.empty(); }

    // The identification, comment and setup packets in the 16-bit length layout; empty while closed.
    const std::vector<BYTE>& Headers() const { return headers_; }

    // Converts `picture` to the encoder's picture size in 4:2:0 and encodes it to last `frames` frame periods
    // (at least one); the packets it gives are appended to `packets`. False when the picture cannot be
    // converted or libtheora fails.
    bool Encode(const SourcePicture& picture, long long frames, std::vector<TheoraPacket>* packets);

  private:
    struct EncoderDeleter {
        void operator()(th_enc_ctx* encoder) const { th_encode_free(encoder); }
    };
    using EncoderPtr = std::unique_ptr<th_enc_ctx, EncoderDeleter>;

    // A libtheora encoder for `info_` that has given its headers, appended to `headers` when not null; null
    // when libtheora refuses the settings or fails.
    EncoderPtr NewEncoder(std::vector<BYTE>* headers) const;
    // Makes the picture encoder and its input planes; false when libtheora fails.
    bool StartEncoding();

    th_info info_{};
    EncoderPtr encoder_;  // null until the first picture
    std::vector<BYTE> headers_;
    int width_ = 0;
    int height_ = 0;
    // The coded frame, padded to multiples of 16; only the picture region is written and read.
    std::vector<BYTE> planes_;
    th_ycbcr_buffer buffer_{};
    PictureConverter converter_;
};
