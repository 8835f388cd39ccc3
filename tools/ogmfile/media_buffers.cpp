/*
 * Converts between plain byte vectors and the media objects that the component exchanges. Two
 * functions create and fill a video frame or an audio buffer through the host, and the third reads
 * an audio buffer back. Audio buffers carry their format block directly in front of the samples,
 * and both audio functions depend on that layout. Creation reports failure by throwing a
 * ToolError, while viewing returns false.
 */
#include "tools/ogmfile/media_buffers.h"

#include <cstring>
#include <limits>

#include "media_objects/class_ids.h"
#include "media_objects/color_space.h"
#include "platform/win_media_types.h"
#include "tools/ogmfile/frame_picture.h"
#include "tools/ogmfile/tool_error.h"

// Expects picture as tightly packed Y, U and V rows and copies it row by row, because the frame
// may pad its rows. For 320x240 that is 115200 bytes. Surplus bytes at the end are ignored.
ComPtr<IKrellUncompressedVideoFrame> NewI420Frame(const ComponentHost& host, int width, int height,
                                                  const std::vector<std::uint8_t>& picture, double timeMs,
                                                  double durationMs) {
    auto frame =
        host.CreateMediaObject<IKrellUncompressedVideoFrame>(CLSID_KrellUncompressedVideoFrame, "a frame");
    frame->put_ColorSpace(kColorYuv420);
    frame->put_Width(width);
    frame->put_Height(height);
    frame->put_Reserved(0);
    // The layout follows from the colour space and size set above, and the buffer from the layout,
    // so this order must stay.
    Check(frame->SetDefaultProperties(), "frame layout");
    Check(frame->AllocateBuffer(-1), "frame buffer");
    // Read after the allocation, because it supplies the row addresses inside the new buffer.
    std::optional<FramePicture> layout = ReadFramePicture(frame.Get());
    if (!layout || layout->planeCount != 3) throw ToolError("the media library gave an unusable frame");
    const std::uint8_t* source = picture.data();
    std::size_t left = picture.size();
    for (const PlaneRows& plane : layout->planes) {
        for (int row = 0; row < plane.rows; ++row) {
            // Checked before each copy, so a short picture throws before anything is read past its
            // end.
            if (plane.rowBytes > left) throw ToolError("picture smaller than its size says");
            // PlaneRows hands out read-only rows; the frame was created here and is not shared
            // yet, so writing to it is fine.
            std::memcpy(const_cast<BYTE*>(plane.Row(row)), source, plane.rowBytes);
            source += plane.rowBytes;
            left -= plane.rowBytes;
        }
    }
    frame->put_TimeStamp(timeMs);
    frame->put_Duration(durationMs);
    return frame;
}

// Takes interleaved 16-bit samples. The channel count and sample rate in format must not be zero,
// as both are divisors below.
ComPtr<IKrellAudioData> NewPcmBuffer(const ComponentHost& host, const PcmFormat& format,
                                     const std::vector<std::uint8_t>& samples, double timeMs) {
    const std::vector<std::uint8_t> header = PcmFormatBlock(format);
    // Subtracting the header from the limit, instead of adding it to the sample size, keeps the
    // test itself from overflowing. It also makes the cast to LONG below exact.
    if (samples.size() > static_cast<std::size_t>(std::numeric_limits<LONG>::max()) - header.size())
        throw ToolError("audio block too large");
    auto buffer = host.CreateMediaObject<IKrellAudioData>(CLSID_KrellAudioData, "an audio buffer");
    const auto size = static_cast<LONG>(header.size() + samples.size());
    Check(buffer->AllocateBuffer(size), "audio buffer");
    BYTE* bytes = nullptr;
    Check(buffer->get_Buffer(&bytes), "audio buffer");
    if (!bytes) throw ToolError("the media library gave an empty audio buffer");
    std::memcpy(bytes, header.data(), header.size());
    if (!samples.empty()) std::memcpy(bytes + header.size(), samples.data(), samples.size());
    // Two bytes per sample and channel: 17640 bytes of stereo are 4410 frames, which last 100 ms
    // at 44100 Hz.
    const std::size_t frames = samples.size() / (2 * static_cast<std::size_t>(format.channels));
    buffer->put_TimeStamp(timeMs);
    buffer->put_Duration(static_cast<double>(frames) * 1000.0 / format.sampleRate);
    return buffer;
}

// Splits a buffer into format block and samples. The format block is copied, but view->samples
// points into the buffer, so the buffer must outlive the view. On false the view is left
// unchanged.
bool ViewAudioBuffer(IKrellMediaData* buffer, AudioBufferView* view) {
    BYTE* bytes = nullptr;
    LONG size = 0, dataSize = 0;
    if (!buffer || FAILED(buffer->get_Buffer(&bytes)) || FAILED(buffer->get_BufferSize(&size)) ||
        FAILED(buffer->get_DataSize(&dataSize)) || !bytes || size < 0)
        return false;
    // The valid bytes: the data size when it is set within the buffer, else the whole buffer.
    const auto valid = static_cast<std::size_t>(dataSize > 0 && dataSize <= size ? dataSize : size);
    if (valid < sizeof(WAVEFORMATEX)) return false;
    WAVEFORMATEX header;
    // Copied out instead of cast, so the buffer needs no particular alignment.
    std::memcpy(&header, bytes, sizeof(header));
    // cbSize counts the extra format bytes after the fixed header; the samples start behind them.
    // A cbSize that reaches past the valid bytes is refused.
    const std::size_t headerBytes = sizeof(WAVEFORMATEX) + header.cbSize;
    if (headerBytes > valid) return false;
    view->formatBlock.assign(bytes, bytes + headerBytes);
    view->samples = bytes + headerBytes;
    view->sampleBytes = valid - headerBytes;
    view->channels = header.nChannels;
    view->sampleRate = static_cast<int>(header.nSamplesPerSec);
    view->bitsPerSample = header.wBitsPerSample;
    view->formatTag = header.wFormatTag;
    return true;
}
