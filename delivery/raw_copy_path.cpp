#include "delivery/raw_copy_path.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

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

std::optional<RawRgbLayout> ExactRawRgbLayout(std::int32_t namedBits, std::int64_t width, std::int64_t rows,
                                              std::uint64_t packetSize) {
    if (width <= 0 || rows <= 0) return std::nullopt;
    const auto columns = static_cast<std::uint64_t>(width);
    const auto count = static_cast<std::uint64_t>(rows);
    // ogmmerge names 24 bits whatever the source had: only then may the packet say 16 or 32.
    std::vector<std::int32_t> depths{namedBits};
    if (namedBits == 24) depths = {24, 16, 32};
    for (const std::int32_t bits : depths) {
        if (bits != 16 && bits != 24 && bits != 32) continue;
        const std::uint64_t packed = columns * static_cast<std::uint64_t>(bits / 8);
        const std::uint64_t dib = (packed + 3) / 4 * 4;
        for (const std::uint64_t stride : {packed, dib})
            if (stride * count == packetSize) return RawRgbLayout{bits, static_cast<std::size_t>(stride)};
    }
    return std::nullopt;
}

RawRgbLayout RawRgbLayoutOf(std::int32_t namedBits, std::int64_t width, std::int64_t rows,
                            std::uint64_t packetSize) {
    if (std::optional<RawRgbLayout> exact = ExactRawRgbLayout(namedBits, width, rows, packetSize))
        return *exact;
    if (width <= 0 || rows <= 0 || (namedBits != 16 && namedBits != 24 && namedBits != 32)) return {};
    const std::uint64_t packed =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(namedBits / 8);
    const std::uint64_t dib = (packed + 3) / 4 * 4;
    const std::uint64_t stride = dib * static_cast<std::uint64_t>(rows) <= packetSize ? dib : packed;
    return {namedBits, static_cast<std::size_t>(stride)};
}

std::optional<DecodedFrame> RawCopyPath::Decode(const VideoPacket& packet) {
    const BYTE* data = packet.data;
    const std::uint32_t size = packet.size;
    const LONG width = header_.biWidth, height = header_.biHeight;
    if (width <= 0 || height == 0 || height == std::numeric_limits<LONG>::min()) return DecodedFrame{};
    const auto rows = static_cast<std::size_t>(PictureRows(height));
    const auto columns = static_cast<std::size_t>(width);
    const bool iyuv = header_.biCompression == MakeFourCC("IYUV");
    ULONG color = kColorYuv420;
    RawRgbLayout layout;
    if (!iyuv) {
        // The first packet that holds exactly one picture fixes the layout for the stream; packets before it
        // are read at the named depth.
        if (!learnedLayout_) learnedLayout_ = ExactRawRgbLayout(bitCount_, width, PictureRows(height), size);
        layout =
            learnedLayout_ ? *learnedLayout_ : RawRgbLayoutOf(bitCount_, width, PictureRows(height), size);
        switch (layout.bits) {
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
        // A positive height is a DIB stored bottom row first. The frame keeps the rows in stored order and
        // says so with the bottom-up flag, as the decompressor's pictures do.
        if (height > 0) color |= kColorBottomUp;
    }

    // The frame takes the number of rows from the height's absolute value.
    ComPtr<IKrellUncompressedVideoFrame> frame =
        NewStreamPicture(color, width, height, aspectX_, aspectY_, packet.time);
    BYTE* plane = nullptr;
    LONG stride = 0;
    if (!frame || FAILED(frame->get_Plane(0, &plane)) || FAILED(frame->get_Stride(0, &stride)) || !plane)
        return DecodedFrame{};

    // A packet shorter than a picture gives what it holds; the rest of the picture stays zero, as
    // AllocateBuffer left it, so that the stream keeps its frames and times.
    if (iyuv) {
        BYTE* buffer = nullptr;
        frame->get_Buffer(&buffer);
        const std::size_t pictureBytes = columns * rows + columns * rows / 2;
        const auto room = static_cast<std::size_t>(BufferSizeOf(frame.Get()) - (plane - buffer));
        std::memcpy(plane, data, std::min({pictureBytes, static_cast<std::size_t>(size), room}));
    } else {
        const std::size_t rowBytes = columns * static_cast<std::size_t>(RgbBytesPerPixel(color));
        for (std::size_t row = 0; row < rows; ++row) {
            const std::size_t start = row * layout.stride;
            if (start >= size) break;
            const std::size_t n = std::min(rowBytes, size - start);
            std::memcpy(plane + row * static_cast<std::size_t>(stride), data + start, n);
        }
    }
    return DecodedFrame{true, frame};
}
