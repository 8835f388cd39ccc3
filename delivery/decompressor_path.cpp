#include "delivery/decompressor_path.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "media_objects/color_space.h"

namespace {

// Bytes a DIB of this header occupies: rows padded to 4 bytes.
std::int64_t DibSize(const BITMAPINFOHEADER& header) {
    const std::int64_t rowBytes =
        (static_cast<std::int64_t>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
    return rowBytes * std::llabs(static_cast<long long>(header.biHeight));
}

LONG BufferSizeOf(IKrellMediaData* data) {
    LONG size = 0;
    return SUCCEEDED(data->get_BufferSize(&size)) ? size : 0;
}

}  // namespace

std::unique_ptr<DecompressorPath> DecompressorPath::Open(HIC decompressor, const BITMAPINFOHEADER& input,
                                                         const BITMAPINFOHEADER& output, LONG aspectX,
                                                         LONG aspectY) {
    std::unique_ptr<DecompressorPath> path(
        new (std::nothrow) DecompressorPath(decompressor, input, output, aspectX, aspectY));
    if (!path) {
        ICClose(decompressor);
        return nullptr;
    }
    if (!path->CreateDecompressorBuffer(input.biSizeImage)) {
        // Never begun as far as the path is concerned: closed without ending.
        ICClose(path->decompressor);
        path->decompressor = nullptr;
        return nullptr;
    }
    return path;
}

DecompressorPath::DecompressorPath(HIC decompressor, const BITMAPINFOHEADER& input,
                                   const BITMAPINFOHEADER& output, LONG aspectX, LONG aspectY)
    : decompressor(decompressor),
      inputHeader(input),
      outputHeader(output),
      aspectX_(aspectX),
      aspectY_(aspectY) {}

DecompressorPath::~DecompressorPath() {
    if (decompressor) {
        ICSendMessage(decompressor, ICM_DECOMPRESS_END, 0, 0);
        ICClose(decompressor);
    }
    FreeDecompressorBuffer();
}

std::optional<DecodedFrame> DecompressorPath::Decode(const VideoPacket& packet) {
    // The buffer was sized from the stream header; a larger packet makes it grow (a packet it cannot take is
    // passed over).
    if (packet.size > decompressorBufferSize && !CreateDecompressorBuffer(packet.size)) return std::nullopt;
    std::memcpy(decompressorBuffer, packet.data, packet.size);
    inputHeader.biSizeImage = packet.size;

    ComPtr<IKrellUncompressedVideoFrame> frame =
        NewStreamPicture(kColorRgb24 | kColorBottomUp, inputHeader.biWidth, inputHeader.biHeight, aspectX_,
                         aspectY_, packet.time);
    BYTE* plane = nullptr;
    if (!frame || FAILED(frame->get_Plane(0, &plane)) || !plane) return DecodedFrame{};
    // The decompressor writes the picture its output header describes; it must fit the frame.
    if (DibSize(outputHeader) > BufferSizeOf(frame.Get())) return std::nullopt;

    const DWORD flags = packet.key ? 0 : ICDECOMPRESS_NOTKEYFRAME;
    if (ICDecompress(decompressor, flags, &inputHeader, decompressorBuffer, &outputHeader, plane) != ICERR_OK)
        return std::nullopt;
    return DecodedFrame{true, frame};
}

BYTE* DecompressorPath::CreateDecompressorBuffer(DWORD size) {
    FreeDecompressorBuffer();
    // Shared and anonymous, as a page-file section is; a size of 0 cannot be mapped.
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (view == MAP_FAILED) return nullptr;
    decompressorBuffer = static_cast<BYTE*>(view);
    decompressorBufferSize = size;
    return decompressorBuffer;
}

void DecompressorPath::FreeDecompressorBuffer() {
    if (decompressorBuffer) munmap(decompressorBuffer, decompressorBufferSize);
    decompressorBuffer = nullptr;
    decompressorBufferSize = 0;
}
