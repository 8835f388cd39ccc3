// The path of video that an installed Video-for-Windows decompressor decodes: each packet is copied into the
// decompressor's input buffer and decompressed into a 24-bit bottom-up picture frame.
#pragma once

#include <cstddef>
#include <memory>

#include "delivery/video_decoding_path.h"
#include "platform/vfw.h"

class DecompressorPath final : public VideoDecodingPath {
  public:
    // Takes `decompressor`, opened and begun for `input` -> `output`, and maps an input buffer of the
    // stream header's size (input.biSizeImage). Null when the buffer cannot be mapped; the decompressor is
    // then closed.
    static std::unique_ptr<DecompressorPath> Open(HIC decompressor, const BITMAPINFOHEADER& input,
                                                  const BITMAPINFOHEADER& output, LONG aspectX, LONG aspectY);
    // Ends the decompression, closes the decompressor and unmaps the buffer.
    ~DecompressorPath() override;
    DecompressorPath(const DecompressorPath&) = delete;
    DecompressorPath& operator=(const DecompressorPath&) = delete;

    std::optional<DecodedFrame> Decode(const VideoPacket& packet) override;
    const BITMAPINFOHEADER& PictureHeader() const override { return outputHeader; }

    HIC Decompressor() const { return decompressor; }
    // The decompressor's input buffer: it grows when a packet does not fit.
    BYTE* InputBuffer() const { return decompressorBuffer; }
    std::size_t InputBufferSize() const { return decompressorBufferSize; }

  private:
    DecompressorPath(HIC decompressor, const BITMAPINFOHEADER& input, const BITMAPINFOHEADER& output,
                     LONG aspectX, LONG aspectY);
    // Maps decompressorBuffer with `size` bytes; null on failure (then nothing is mapped).
    BYTE* CreateDecompressorBuffer(DWORD size);
    void FreeDecompressorBuffer();

    HIC decompressor;
    BITMAPINFOHEADER inputHeader;
    BITMAPINFOHEADER outputHeader;
    LONG aspectX_, aspectY_;
    BYTE* decompressorBuffer = nullptr;  // anonymous shared mapping of decompressorBufferSize bytes
    std::size_t decompressorBufferSize = 0;
};
