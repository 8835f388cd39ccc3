// The libavcodec decompressor behind the Video-for-Windows driver interface. A session decodes on the calling
// thread (no frame threads), so one compressed frame in gives its picture out at once where the codec allows;
// pictures are written as 24-bit BGR DIBs through libswscale.
#include "media_library/video_codec/vfw_avcodec.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media_library/libav_decode_loop.h"
#include "media_library/libav_handles.h"

namespace {

// ICERR_DONTDRAW: the frame was taken but gives no picture (yet); the caller skips it.
constexpr LRESULT kNoPicture = 1;

// The decoder libavformat's RIFF table names for a FOURCC (the table compares case-insensitively), or null.
const AVCodec* DecoderForFourCC(DWORD fourcc) {
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    AVCodecID id = av_codec_get_id(tables, fourcc);
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
}

LONG DibStride(LONG width) {
    return static_cast<LONG>((static_cast<std::int64_t>(width) * 3 + 3) / 4 * 4);
}

// The output this driver writes for `in`: 24-bit BI_RGB of the same size, bottom-up.
bool AcceptsOutput(const BITMAPINFOHEADER& in, const BITMAPINFOHEADER& out) {
    return out.biCompression == BI_RGB && out.biBitCount == 24 && out.biWidth == in.biWidth &&
           std::abs(static_cast<std::int64_t>(out.biHeight)) ==
               std::abs(static_cast<std::int64_t>(in.biHeight));
}

// Sizes a picture header may give; the output buffer of the largest must stay within 32 bits.
bool SaneSize(const BITMAPINFOHEADER& in) {
    std::int64_t width = in.biWidth, height = std::abs(static_cast<std::int64_t>(in.biHeight));
    return width > 0 && height > 0 && width <= 32768 && height <= 32768;
}

class AvcodecSession final : public VfwSession {
  public:
    LRESULT Message(UINT message, std::uintptr_t dw1, std::uintptr_t dw2) override {
        const auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(dw1);
        auto* out = reinterpret_cast<BITMAPINFOHEADER*>(dw2);
        switch (message) {
            case ICM_DECOMPRESS_QUERY:
                if (!in || !SaneSize(*in) || !DecoderForFourCC(in->biCompression)) return ICERR_BADFORMAT;
                return out && !AcceptsOutput(*in, *out) ? ICERR_BADFORMAT : ICERR_OK;
            case ICM_DECOMPRESS_GET_FORMAT:
                if (!in) return ICERR_BADPARAM;
                if (!SaneSize(*in) || !DecoderForFourCC(in->biCompression)) return ICERR_BADFORMAT;
                if (!out) return sizeof(BITMAPINFOHEADER);
                FillOutput(*in, out);
                return ICERR_OK;
            case ICM_DECOMPRESS_BEGIN:
                if (!in || !out) return ICERR_BADPARAM;
                return Begin(*in, *out);
            case ICM_DECOMPRESS_END:
                End();
                return ICERR_OK;
            default:
                return ICERR_UNSUPPORTED;
        }
    }

    LRESULT Decompress(DWORD flags, const BITMAPINFOHEADER* inFormat, const void* data,
                       const BITMAPINFOHEADER* outFormat, void* out) override {
        if (!context_) return ICERR_ERROR;
        if (!inFormat || !outFormat || !out) return ICERR_BADPARAM;
        if (!AcceptsOutput(*inFormat, *outFormat)) return ICERR_BADFORMAT;
        const LONG width = outFormat->biWidth;
        const LONG height = static_cast<LONG>(std::abs(static_cast<std::int64_t>(outFormat->biHeight)));
        const LONG stride = DibStride(width);
        if (outFormat->biSizeImage != 0 && outFormat->biSizeImage < static_cast<DWORD>(stride) * height)
            return ICERR_BADSIZE;
        if (!Decode(flags, static_cast<const uint8_t*>(data), inFormat->biSizeImage)) return ICERR_ERROR;
        if (!picture_->data[0]) return kNoPicture;

        SwsContext* scaler = sws_getCachedContext(scaler_.release(), picture_->width, picture_->height,
                                                  static_cast<AVPixelFormat>(picture_->format), width, height,
                                                  AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
        scaler_.reset(scaler);
        if (!scaler) return ICERR_BADFORMAT;
        // A positive height is a bottom-up DIB: the first row in memory is the bottom row of the picture.
        auto* target = static_cast<uint8_t*>(out);
        uint8_t* rows[4] = {target, nullptr, nullptr, nullptr};
        int linesizes[4] = {stride, 0, 0, 0};
        if (outFormat->biHeight > 0) {
            rows[0] = target + static_cast<std::ptrdiff_t>(height - 1) * stride;
            linesizes[0] = -stride;
        }
        sws_scale(scaler, picture_->data, picture_->linesize, 0, picture_->height, rows, linesizes);
        av_frame_unref(picture_.get());
        return ICERR_OK;
    }

  private:
    static void FillOutput(const BITMAPINFOHEADER& in, BITMAPINFOHEADER* out) {
        std::memset(out, 0, sizeof(*out));
        out->biSize = sizeof(BITMAPINFOHEADER);
        out->biWidth = in.biWidth;
        out->biHeight = static_cast<LONG>(std::abs(static_cast<std::int64_t>(in.biHeight)));
        out->biPlanes = 1;
        out->biBitCount = 24;
        out->biCompression = BI_RGB;
        out->biSizeImage = static_cast<DWORD>(DibStride(out->biWidth)) * static_cast<DWORD>(out->biHeight);
    }

    LRESULT Begin(const BITMAPINFOHEADER& in, const BITMAPINFOHEADER& out) {
        End();
        if (!SaneSize(in) || !AcceptsOutput(in, out)) return ICERR_BADFORMAT;
        const AVCodec* codec = DecoderForFourCC(in.biCompression);
        if (!codec) return ICERR_BADFORMAT;
        AvCodecContextPtr context(avcodec_alloc_context3(codec));
        AvFramePtr picture(av_frame_alloc());
        AvPacketPtr packet(av_packet_alloc());
        if (!context || !picture || !packet) return ICERR_MEMORY;
        context->codec_tag = in.biCompression;
        context->width = in.biWidth;
        context->height = static_cast<int>(std::abs(static_cast<std::int64_t>(in.biHeight)));
        context->bits_per_coded_sample = in.biBitCount;
        context->thread_count = 1;
        if (avcodec_open2(context.get(), codec, nullptr) < 0) return ICERR_BADFORMAT;
        context_ = std::move(context);
        picture_ = std::move(picture);
        packet_ = std::move(packet);
        return ICERR_OK;
    }

    void End() {
        context_.reset();
        picture_.reset();
        packet_.reset();
        scaler_.reset();
    }

    // Sends one compressed frame and takes the picture it gives, if any, into picture_.
    bool Decode(DWORD flags, const uint8_t* data, DWORD size) {
        av_frame_unref(picture_.get());
        if (size > 0) {
            if (!data || size > static_cast<DWORD>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
            if (av_new_packet(packet_.get(), static_cast<int>(size)) < 0) return false;
            std::memcpy(packet_->data, data, size);
            if (!(flags & ICDECOMPRESS_NOTKEYFRAME)) packet_->flags |= AV_PKT_FLAG_KEY;
            // A picture from an earlier frame still inside (a decoder that gave two pictures for one frame)
            // is dropped, being late, so that this frame is not lost.
            const int sent = SendPacket(context_.get(), packet_.get(), picture_.get(), [](AVFrame*) {});
            av_packet_unref(packet_.get());
            if (sent < 0) return false;
        }
        int received = avcodec_receive_frame(context_.get(), picture_.get());
        return received == 0 || received == AVERROR(EAGAIN);
    }

    AvCodecContextPtr context_;
    AvFramePtr picture_;
    AvPacketPtr packet_;
    SwsContextPtr scaler_;
};

class AvcodecDriver final : public VfwDriver {
  public:
    DWORD Handler() const override { return kAvcodecVfwHandler; }
    std::u16string Name() const override { return u"krellav"; }
    std::u16string Description() const override { return u"libavcodec video decompressor"; }
    std::unique_ptr<VfwSession> Open(DWORD fccType, UINT mode) override {
        if (fccType != ICTYPE_VIDEO || !(mode == ICMODE_DECOMPRESS || mode == ICMODE_QUERY)) return nullptr;
        return std::make_unique<AvcodecSession>();
    }
};

}  // namespace

void InstallAvcodecDecompressor() {
    static std::once_flag installed;
    std::call_once(installed, [] { ICInstallDriver(std::make_shared<AvcodecDriver>()); });
}
