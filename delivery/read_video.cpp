// Reading video: the next frame of the main video stream, decoded into a picture (copied for raw video,
// decoded by a Video-for-Windows decompressor or by the video codec object) or, in compressed mode, the
// packet itself. One frame of lookahead in frameQueue gives every frame its duration; videoCurrentTime is the
// end of everything delivered; the end of the track is padded up to videoDuration.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "component/ogm_file.h"
#include "delivery/video_packet_time.h"
#include "media_objects/class_ids.h"
#include "media_objects/color_space.h"
#include "ogg_reader/ogm.h"
#include "platform/com_runtime.h"

namespace {

// Packet times further ahead of the read position than one frame and this much are taken for a gap.
constexpr double kGapTolerance = 0.5;

template <class I>
ComPtr<I> NewMediaObject(REFCLSID clsid) {
    ComPtr<I> object;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>(),
                                object.ReleaseAndGetVoidAddressOf())))
        return nullptr;
    return object;
}

// Rows of a picture header: a negative height marks a top-down picture of as many rows.
std::int64_t PictureRows(LONG height) {
    return std::llabs(static_cast<long long>(height));
}

// Bytes a DIB of this header occupies: rows padded to 4 bytes.
std::int64_t DibSize(const BITMAPINFOHEADER& header) {
    const std::int64_t rowBytes =
        (static_cast<std::int64_t>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
    return rowBytes * PictureRows(header.biHeight);
}

LONG BufferSizeOf(IKrellMediaData* data) {
    LONG size = 0;
    return SUCCEEDED(data->get_BufferSize(&size)) ? size : 0;
}

}  // namespace

double COGMFile3::NominalFrameDuration() const {
    double rate = 0.0;
    if (!videoFormat || FAILED(videoFormat->get_FrameRate(&rate)) || !(rate > 0.0) || !std::isfinite(rate))
        return 0.0;  // a stream without a usable rate: frames without a duration do not move the position
    return 1000.0 / rate;
}

HRESULT COGMFile3::ReadVideo(IUnknown** video) {
    Guard guard(componentMutex);
    *video = nullptr;
    if (Status != 1 || !videoPresent) return S_OK;
    if (videoDuration <= videoCurrentTime) {
        videoCurrentTime = videoDuration;
        return S_OK;
    }

    const double startTime = videoCurrentTime;
    ComPtr<IKrellMediaData> frame = TakeNextFrame();
    if (frame) {
        if (discontinuityPending) {
            discontinuityPending = false;
            frame->put_IsDiscontinuity(VARIANT_TRUE);
        }
        double timeStamp = 0.0, duration = 0.0;
        VARIANT_BOOL durationValid = VARIANT_FALSE;
        frame->get_TimeStamp(&timeStamp);
        frame->get_Duration(&duration);
        frame->get_DurationValid(&durationValid);
        videoCurrentTime += durationValid ? duration : NominalFrameDuration();

        // The subtitle is timed against the packet read ahead, so the last frame of the stream (nothing
        // queued behind it) goes out without one.
        if (textTrackActive && rawVideo && !frameQueue.empty()) {
            ComPtr<IKrellUncompressedVideoFrame> picture = frame.As<IKrellUncompressedVideoFrame>();
            frame = nullptr;
            if (!picture) return ReportError(kErrUnexpected);
            picture->put_TimeStamp(timeStamp);
            picture->put_Duration(duration);
            // The frame keeps the discontinuity mark it was given above: the decoder-reset request belongs to
            // compressed frames, which raw video never builds, so it would mark every frame after a seek and
            // take the mark off the first frame after a skip.
            ApplySubtitle(picture.Get());
            frame = picture;
        }
    }

    if (frame && videoCurrentTime >= videoDuration) {
        // The frame that reaches the end of the track is cut to end there.
        videoCurrentTime = startTime;
        frame->put_TimeStamp(videoCurrentTime);
        frame->put_Duration(videoDuration - videoCurrentTime);
        videoCurrentTime = videoDuration;
    } else if (!frame) {
        // The stream ended before the track's duration: one blank picture covers the rest.
        ComPtr<IKrellUncompressedVideoFrame> blank = MakeBlankFrame();
        if (!blank) return ReportError(kErrMemory);
        blank->put_TimeStamp(videoCurrentTime);
        blank->put_Duration(videoDuration - videoCurrentTime);
        videoCurrentTime = videoDuration;
        frame = blank;
    }
    return frame->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(video));
}

ComPtr<IKrellUncompressedVideoFrame> COGMFile3::MakeBlankFrame() {
    ComPtr<IKrellUncompressedVideoFrame> blank =
        NewMediaObject<IKrellUncompressedVideoFrame>(CLSID_KrellUncompressedVideoFrame);
    if (!blank) return nullptr;
    // The size of the stream's pictures: those of the decompressor's output, or those the header names.
    const BITMAPINFOHEADER& picture = decompressor ? outputHeader : inputHeader;
    if (picture.biWidth > 0 && picture.biHeight != 0 &&
        picture.biHeight != std::numeric_limits<LONG>::min()) {
        blank->put_Width(picture.biWidth);
        blank->put_Height(picture.biHeight);
    }
    blank->put_ColorSpace(kColorRgb24);
    blank->put_Reserved(0);
    if (FAILED(blank->SetDefaultProperties()) || FAILED(blank->AllocateBuffer(-1))) return nullptr;
    BYTE* buffer = nullptr;
    if (FAILED(blank->get_Buffer(&buffer)) || !buffer) return nullptr;
    std::memset(buffer, 0, static_cast<std::size_t>(BufferSizeOf(blank.Get())));
    return blank;
}

ComPtr<IKrellMediaData> COGMFile3::TakeNextFrame() {
    bool ended = false;
    for (;;) {
        if (frameQueue.size() > 1 || (frameQueue.size() == 1 && ended)) {
            ComPtr<IKrellMediaData> head = frameQueue.front().As<IKrellMediaData>();
            frameQueue.pop_front();
            if (head) return head;
            continue;
        }
        if (frameQueue.empty() && ended) return nullptr;

        DecodedFrame decoded = DecodeNextFrame();
        if (!decoded.more || !decoded.frame) ended = true;
        if (!decoded.frame) continue;
        frameQueue.push_back(ComPtr<IUnknown>(decoded.frame));
        if (frameQueue.size() != 2) continue;

        // Head and lookahead: the head lasts until the lookahead begins.
        ComPtr<IKrellMediaData> head = frameQueue.front().As<IKrellMediaData>();
        if (!head) continue;
        VARIANT_BOOL valid = VARIANT_FALSE;
        head->get_TimeStampValid(&valid);
        if (valid != VARIANT_TRUE) head->put_TimeStamp(videoCurrentTime);
        double t0 = 0.0, t1 = 0.0;
        head->get_TimeStamp(&t0);
        valid = VARIANT_FALSE;
        decoded.frame->get_TimeStampValid(&valid);
        decoded.frame->get_TimeStamp(&t1);
        if (valid) head->put_Duration(t1 - t0);
    }
}

COGMFile3::DecodedFrame COGMFile3::DecodeNextFrame() {
    for (;;) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        const std::uint32_t size = reader ? reader->ReadVideoPacket(&data, &key, &got) : 0;
        if (!got) return DrainVideoCodec();
        // A packet of no bytes repeats the frame before it (a Theora repeat frame). Given out as it is in
        // compressed mode, so that a copy keeps every frame; otherwise there is nothing to decode.
        const bool handedOut = CompressedVideo == VARIANT_TRUE && !rawVideo && !decompressor;
        if ((size == 0 || !data) && !handedOut) continue;

        double packetTime =
            VideoPacketStart(*reader, static_cast<std::int64_t>(mediaInfo.GetDuration()), false);
        // A packet further ahead of the one before than a frame (and a half millisecond) follows it directly:
        // the stream goes on without a gap. While skipping the times are taken as they come.
        const double frameDuration = NominalFrameDuration();
        if (!skippingVideo && frameDuration > 0.0 &&
            packetTime - lastPacketTime > frameDuration + kGapTolerance)
            packetTime = lastPacketTime + frameDuration;
        lastPacketTime = packetTime;

        std::optional<DecodedFrame> built;
        if (rawVideo)
            built = CopyRawPicture(data, size, packetTime);
        else if (decompressor)
            built = DecompressPacket(data, size, key, packetTime);
        else
            built = DecodeCompressedPacket(data, size, key, packetTime);
        if (!built) continue;
        // Pictures made without the codec cannot be given out compressed: the stream reads as ended.
        if ((rawVideo || decompressor) && CompressedVideo == VARIANT_TRUE && built->frame)
            return {true, nullptr};
        return *built;
    }
}

std::optional<COGMFile3::DecodedFrame> COGMFile3::CopyRawPicture(const BYTE* data, std::uint32_t size,
                                                                 double time) {
    const LONG width = inputHeader.biWidth, height = inputHeader.biHeight;
    if (width <= 0 || height == 0 || height == std::numeric_limits<LONG>::min()) return DecodedFrame{};
    const bool iyuv = inputHeader.biCompression == MakeFourCC("IYUV");
    ULONG color = kColorYuv420;
    if (!iyuv) {
        std::int32_t bits = mediaInfo.GetBitCount();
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
    ComPtr<IKrellUncompressedVideoFrame> frame = NewStreamPicture(color, width, height, time);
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

ComPtr<IKrellUncompressedVideoFrame> COGMFile3::NewStreamPicture(ULONG color, LONG width, LONG height,
                                                                 double time) {
    ComPtr<IKrellUncompressedVideoFrame> frame =
        NewMediaObject<IKrellUncompressedVideoFrame>(CLSID_KrellUncompressedVideoFrame);
    if (!frame) return nullptr;
    HRESULT hr = frame->put_ColorSpace(color);
    if (SUCCEEDED(hr)) hr = frame->put_Width(width);
    if (SUCCEEDED(hr)) hr = frame->put_Height(height);
    if (SUCCEEDED(hr)) {
        frame->put_AspectRatioX(mediaInfo.GetAspectX());
        frame->put_AspectRatioY(mediaInfo.GetAspectY());
        frame->put_Reserved(0);
        frame->put_TimeStamp(time);
        hr = frame->SetDefaultProperties();
    }
    if (SUCCEEDED(hr)) hr = frame->AllocateBuffer(-1);
    return SUCCEEDED(hr) ? frame : nullptr;
}

std::optional<COGMFile3::DecodedFrame> COGMFile3::DecompressPacket(const BYTE* data, std::uint32_t size,
                                                                   bool key, double time) {
    // The buffer was sized from the stream header; a larger packet makes it grow (a packet it cannot take is
    // passed over).
    if (size > decompressorBufferSize && !CreateDecompressorBuffer(size)) return std::nullopt;
    std::memcpy(decompressorBuffer, data, size);
    inputHeader.biSizeImage = size;

    ComPtr<IKrellUncompressedVideoFrame> frame =
        NewStreamPicture(kColorRgb24 | kColorBottomUp, inputHeader.biWidth, inputHeader.biHeight, time);
    BYTE* plane = nullptr;
    if (!frame || FAILED(frame->get_Plane(0, &plane)) || !plane) return DecodedFrame{};
    // The decompressor writes the picture its output header describes; it must fit the frame.
    if (DibSize(outputHeader) > BufferSizeOf(frame.Get())) return std::nullopt;

    const DWORD flags = key ? 0 : ICDECOMPRESS_NOTKEYFRAME;
    if (ICDecompress(decompressor, flags, &inputHeader, decompressorBuffer, &outputHeader, plane) != ICERR_OK)
        return std::nullopt;
    return DecodedFrame{true, frame};
}

std::optional<COGMFile3::DecodedFrame> COGMFile3::DecodeCompressedPacket(const BYTE* data, std::uint32_t size,
                                                                         bool key, double time) {
    ComPtr<IKrellCompressedVideoFrame> packet =
        NewMediaObject<IKrellCompressedVideoFrame>(CLSID_KrellCompressedVideoFrame);
    if (!packet) return DecodedFrame{};
    if (size > static_cast<std::uint32_t>(std::numeric_limits<LONG>::max())) return std::nullopt;
    packet->put_TimeStamp(time);
    BYTE* buffer = nullptr;
    if (FAILED(packet->AllocateBuffer(static_cast<LONG>(size))) || FAILED(packet->get_Buffer(&buffer)) ||
        (size > 0 && !buffer))
        return DecodedFrame{};
    if (size > 0) std::memcpy(buffer, data, size);
    // Remuxing and decoding both need to know where a group of pictures starts.
    packet->put_IsKeyFrame(key ? VARIANT_TRUE : VARIANT_FALSE);
    if (decoderResetPending == VARIANT_TRUE) {
        packet->put_IsDiscontinuity(VARIANT_TRUE);
        decoderResetPending = VARIANT_FALSE;
    }
    if (CompressedVideo == VARIANT_TRUE) return DecodedFrame{true, packet};

    videoCodec->PutInput(0, packet.Get());
    videoCodecDrained = false;
    ComPtr<IKrellMediaData> output;
    videoCodec->GetOutput(output.ReleaseAndGetAddressOf());
    if (!output) return std::nullopt;  // the codec needs more input
    ComPtr<IKrellUncompressedVideoFrame> picture = output.As<IKrellUncompressedVideoFrame>();
    if (!picture) return std::nullopt;
    return DecodedFrame{true, picture};
}

COGMFile3::DecodedFrame COGMFile3::DrainVideoCodec() {
    // Only the codec holds pictures back (reordering, frame threads); they belong to the end of the stream.
    if (rawVideo || decompressor || CompressedVideo == VARIANT_TRUE || !videoCodec) return {};
    if (!videoCodecDrained) {
        videoCodec->PutInput(1, nullptr);
        videoCodecDrained = true;
    }
    ComPtr<IKrellMediaData> output;
    videoCodec->GetOutput(output.ReleaseAndGetAddressOf());
    ComPtr<IKrellUncompressedVideoFrame> picture = output.As<IKrellUncompressedVideoFrame>();
    if (!picture) return {};
    return {true, picture};
}
