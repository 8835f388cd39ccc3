#include "delivery/raw_copy_path.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "media_objects/color_space.h"

namespace {

// Rows of a picture header: a negative height marks a top-down picture of as many rows.
std::int64_t PictureRows(LONG height) {
    return std::llabs(static_cast<long long>(height));
}

LONG BufferSizeOf(IKrellMediaData* data) {
    LONG size = 0;
    return SUCCEEDED(data->get_BufferSize(&size)) ? size : 0;
}

}  // namespace

std::optional<DecodedFrame> RawCopyPath::Decode(const VideoPacket& packet) {
    const BYTE* data = packet.data;
    const std::uint32_t size = packet.size;
    const LONG width = header_.biWidth, height = header_.biHeight;
    if (width <= 0 || height == 0 || height == std::numeric_limits<LONG>::min()) return DecodedFrame{};
    const bool iyuv = header_.biCompression == MakeFourCC("IYUV");
    ULONG color = kColorYuv420;
    if (!iyuv) {
        std::int32_t bits = bitCount_;
        // ogmmerge writes 24 into the stream header of 32-bit AVI video; a packet that holds exactly one
        // picture of 32-bit pixels says what it is.
        const std::uint64_t pixels =
            static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(PictureRows(height));
        if (bits == 24 && size == pixels * 4) bits = 32;
        switch (bits) {
            case 16:
                color = kColorRgb16;
                break;
            case 24:
                color = kColorRgb24;
                break;
            case 32:
                color = kColorRgb32;
                break;
            default:
                return DecodedFrame{};  // a depth the frames cannot hold
        }
    }

    // A negative height is a top-down picture: its rows are stored in picture order, which is the order the
    // frame keeps them in. The frame takes the number of rows from the absolute value.
    ComPtr<IKrellUncompressedVideoFrame> frame =
        NewStreamPicture(color, width, height, aspectX_, aspectY_, packet.time);
    BYTE* plane = nullptr;
    LONG stride = 0;
    if (!frame || FAILED(frame->get_Plane(0, &plane)) || FAILED(frame->get_Stride(0, &stride)) || !plane)
        return DecodedFrame{};

    // A packet shorter than a picture gives what it holds; the rest of the picture stays zero, as
    // AllocateBuffer left it, so that the stream keeps its frames and times.
    const auto rows = static_cast<std::size_t>(PictureRows(height));
    const auto columns = static_cast<std::size_t>(width);
    if (iyuv) {
        BYTE* buffer = nullptr;
        frame->get_Buffer(&buffer);
        const std::size_t pictureBytes = columns * rows + columns * rows / 2;
        const auto room = static_cast<std::size_t>(BufferSizeOf(frame.Get()) - (plane - buffer));
        std::memcpy(plane, data, std::min({pictureBytes, static_cast<std::size_t>(size), room}));
    } else {
        const std::size_t rowBytes = columns * static_cast<std::size_t>(RgbBytesPerPixel(color));
        std::size_t left = size;
        for (std::size_t row = 0; row < rows && left > 0; ++row) {
            const std::size_t n = std::min(rowBytes, left);
            std::memcpy(plane + row * static_cast<std::size_t>(stride), data + (size - left), n);
            left -= n;
        }
    }
    return DecodedFrame{true, frame};
}
