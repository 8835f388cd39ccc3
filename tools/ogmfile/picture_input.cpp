/*
 * Delivers each decoded picture as one contiguous 4:2:0 block. The constructor fixes size, frame
 * rate and pixel aspect and notes what the conversion will lose. Read holds every picture to that
 * size, copies those already in the target format and sends the others through a scaler context
 * that it keeps between calls.
 */
#include "tools/ogmfile/picture_input.h"

#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "tools/ogmfile/tool_error.h"

namespace {

// Larger pictures are refused before anything is allocated for them.
constexpr int kMaxSide = 16384;

// What 8-bit 4:2:0 loses of pictures in `format`.
std::string LossOf(AVPixelFormat format) {
    const AVPixFmtDescriptor* pixel = av_pix_fmt_desc_get(format);
    if (!pixel) return {};
    std::string loss;
    // RGB is tested by its flag because its formats have no subsampled planes to measure;
    // monochrome has fewer than three components and so loses no chroma.
    const bool hasChroma = pixel->nb_components >= 3 && !(pixel->flags & AV_PIX_FMT_FLAG_RGB);
    if ((pixel->flags & AV_PIX_FMT_FLAG_RGB) ||
        (hasChroma && (pixel->log2_chroma_w < 1 || pixel->log2_chroma_h < 1)))
        loss = "chroma resolution";
    // 10-bit 4:2:2 gives "chroma resolution and bit depth", 10-bit 4:2:0 only "bit depth". The
    // subsampling values are powers of two: 4:2:0 has 1 and 1, 4:2:2 has 1 and 0, and a 0 means
    // full resolution that has to be halved.
    if (pixel->comp[0].depth > 8) loss += std::string(loss.empty() ? "" : " and ") + "bit depth";
    return loss;
}

}  // namespace

void PictureInput::SwsDeleter::operator()(SwsContext* context) const {
    sws_freeContext(context);
}

PictureInput::PictureInput(const std::string& path) : input_(path, AVMEDIA_TYPE_VIDEO) {
    const AVCodecContext& decoder = input_.Decoder();
    const AVStream& stream = input_.Stream();
    if (decoder.width <= 0 || decoder.height <= 0 || decoder.width > kMaxSide || decoder.height > kMaxSide)
        throw ToolError(input_.Name() + ": pictures of " + std::to_string(decoder.width) + "x" +
                        std::to_string(decoder.height) + " cannot be encoded");
    format_.width = decoder.width;
    format_.height = decoder.height;
    // The average rate comes first; the stream's base rate stands in when no average is known.
    AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) throw ToolError(input_.Name() + ": the pictures have no frame rate");
    format_.frameRate = rate;
    // The stream's aspect goes before the decoder's; when neither is positive, format_ keeps 0/1
    // for unknown.
    const AVRational aspect =
        stream.sample_aspect_ratio.num > 0 ? stream.sample_aspect_ratio : decoder.sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) format_.pixelAspect = aspect;
    loss_ = LossOf(decoder.pix_fmt);
}

PictureInput::~PictureInput() = default;

bool PictureInput::Read(std::vector<std::uint8_t>* picture) {
    const AVFrame* frame = input_.NextFrame();
    // A YUV4MPEG2 file holds nothing after its last picture: what is left is a picture cut short, which
    // libavformat passes over as the end of the file.
    if (!frame && std::strcmp(input_.FormatName(), "yuv4mpegpipe") == 0 && input_.BytesAfterLastUnit() > 0)
        throw ToolError(input_.Name() + ": " + AvErrorText(AVERROR_EOF) + " (inside picture " +
                        std::to_string(pictures_ + 1) + ")");
    if (!frame) return false;
    // Counted once a frame has arrived, so messages from here on name this picture, while the one
    // above adds 1 for the picture that never came.
    ++pictures_;
    if (frame->width != format_.width || frame->height != format_.height)
        throw ToolError(input_.Name() + ": picture " + std::to_string(pictures_) +
                        " changes the picture size");
    // Alignment 1 means rows without padding, and odd sides round the chroma up: 5x3 takes 15
    // bytes of Y and 3x2 = 6 each of U and V, 27 in all.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, format_.width, format_.height, 1);
    if (size < 0) input_.Fail(size, "picture size");
    picture->resize(static_cast<std::size_t>(size));
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    // Points the planes into the caller's buffer, so it has to follow the resize.
    av_image_fill_arrays(planes, strides, picture->data(), AV_PIX_FMT_YUV420P, format_.width, format_.height,
                         1);
    if (frame->format == AV_PIX_FMT_YUV420P) {
        // Copied row by row, since the decoder's rows may be longer than the picture is wide.
        av_image_copy(planes, strides, const_cast<const std::uint8_t**>(frame->data), frame->linesize,
                      AV_PIX_FMT_YUV420P, format_.width, format_.height);
        return true;
    }
    // A context is bound to its source format. The size cannot have changed here, but the pixel
    // format may change between pictures and then needs a new context.
    if (!converter_ || converterFormat_ != frame->format) {
        // The scaler ffmpeg's own command line takes by default, so that a file converted here gives the
        // pictures `ffmpeg -pix_fmt yuv420p` gives.
        converter_.reset(sws_getContext(
            format_.width, format_.height, static_cast<AVPixelFormat>(frame->format), format_.width,
            format_.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!converter_) throw ToolError(input_.Name() + ": its pictures cannot be converted to 8-bit 4:2:0");
        converterFormat_ = frame->format;
    }
    const int rows =
        sws_scale(converter_.get(), frame->data, frame->linesize, 0, format_.height, planes, strides);
    if (rows < 0) input_.Fail(rows, "converting to 8-bit 4:2:0");
    return true;
}
