// Reading video: the next frame of the main video stream, decoded into a picture (copied for raw video,
// decoded by a Video-for-Windows decompressor or by the video codec object) or, in compressed mode, the
// packet itself. One frame of lookahead in frameQueue gives every frame its duration; videoCurrentTime is the
// end of everything delivered; the end of the track is padded up to videoDuration.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "delivery/read_session.h"
#include "delivery/video_packet_time.h"
#include "media_objects/class_ids.h"
#include "media_objects/color_space.h"
#include "media_objects/create_media_object.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_stream_reader.h"

namespace {

LONG BufferSizeOf(IKrellMediaData* data) {
    LONG size = 0;
    return SUCCEEDED(data->get_BufferSize(&size)) ? size : 0;
}

}  // namespace

double ReadSession::NominalFrameDuration() const {
    double rate = 0.0;
    if (!videoFormat || FAILED(videoFormat->get_FrameRate(&rate)) || !(rate > 0.0) || !std::isfinite(rate))
        return 0.0;  // a stream without a usable rate: frames without a duration do not move the position
    return 1000.0 / rate;
}

HRESULT ReadSession::ReadVideo(IUnknown** video) {
    *video = nullptr;
    if (Status != 1 || !videoPresent) return S_OK;
    if (videoUndecodable && CompressedVideo == VARIANT_FALSE) return ReportError(kErrVideoFormat);
    if (videoDuration <= videoCurrentTime) {
        videoCurrentTime = videoDuration;
        return S_OK;
    }

    if (const HRESULT hr = FollowCompressedVideoSwitch(); FAILED(hr)) return hr;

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
        if (ComPtr<IKrellUncompressedVideoFrame> picture = frame.As<IKrellUncompressedVideoFrame>()) {
            ULONG color = 0;
            if (SUCCEEDED(picture->get_ColorSpace(&color)) && color != 0) pictureColor = color;
        }
        // A stream that starts after zero: nothing was delivered before its first picture.
        if (timeStamp > videoCurrentTime) videoCurrentTime = timeStamp;
        videoCurrentTime += durationValid ? duration : NominalFrameDuration();

        // Decoded pictures get subtitles only when the host asked. A skip draws nothing: the frames it passes
        // over are not delivered, and the one it keeps for the next read (cut to start where the skip ends)
        // is drawn when that read delivers it, once, for the time it is shown from.
        const bool drawsSubtitles = rawVideo || (subtitlesOnDecodedVideo && CompressedVideo == VARIANT_FALSE);
        if (textTrackActive && drawsSubtitles && !skippingVideo) {
            ComPtr<IKrellUncompressedVideoFrame> picture = frame.As<IKrellUncompressedVideoFrame>();
            frame = nullptr;
            if (!picture) return ReportError(kErrUnexpected);
            picture->put_TimeStamp(timeStamp);
            picture->put_Duration(duration);
            // The frame keeps the discontinuity mark it was given above: the decoder-reset request belongs to
            // compressed frames, which raw video never builds, so it would mark every frame after a seek and
            // take the mark off the first frame after a skip.
            ApplySubtitle(picture.Get(), timeStamp, durationValid ? duration : NominalFrameDuration());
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

ComPtr<IKrellUncompressedVideoFrame> ReadSession::MakeBlankFrame() {
    ComPtr<IKrellUncompressedVideoFrame> blank =
        CreateMediaObject<IKrellUncompressedVideoFrame>(CLSID_KrellUncompressedVideoFrame);
    if (!blank) return nullptr;
    // The size of the stream's pictures: those of the decompressor's output, or those the header names.
    const BITMAPINFOHEADER& picture = picturePath ? picturePath->PictureHeader() : inputHeader;
    if (picture.biWidth > 0 && picture.biHeight != 0 &&
        picture.biHeight != std::numeric_limits<LONG>::min()) {
        blank->put_Width(picture.biWidth);
        blank->put_Height(picture.biHeight);
    }
    // The colour code of the stream's pictures, so that the fill does not change the format mid-stream.
    blank->put_ColorSpace(pictureColor);
    blank->put_Reserved(0);
    if (FAILED(blank->SetDefaultProperties()) || FAILED(blank->AllocateBuffer(-1))) return nullptr;
    BYTE* buffer = nullptr;
    if (FAILED(blank->get_Buffer(&buffer)) || !buffer) return nullptr;
    const auto size = static_cast<std::size_t>(BufferSizeOf(blank.Get()));
    if ((pictureColor & kColorMask) == kColorYuv420) {
        // Black in limited-range YUV: luma 16, chroma at its midpoint.
        LONG width = 0, height = 0;
        blank->get_Width(&width);
        blank->get_Height(&height);
        const std::size_t luma =
            std::min(size, static_cast<std::size_t>(std::max<LONG>(width, 0)) *
                               static_cast<std::size_t>(std::abs(static_cast<long long>(height))));
        std::memset(buffer, 16, luma);
        std::memset(buffer + luma, 128, size - luma);
    } else {
        std::memset(buffer, 0, size);
    }
    return blank;
}

ComPtr<IKrellMediaData> ReadSession::TakeNextFrame() {
    for (;;) {
        const bool ended = !FillLookahead();
        if (frameQueue.empty()) return nullptr;
        ComPtr<IKrellMediaData> head = frameQueue.front().As<IKrellMediaData>();
        frameQueue.pop_front();
        if (!head) continue;
        if (ended && frameQueue.empty()) LastPictureLastsItsSlots(head.Get());
        return head;
    }
}

bool ReadSession::FillLookahead() {
    while (frameQueue.size() < 2) {
        // The head's end known from the packet after it, which is held back undecoded.
        if (frameQueue.size() == 1 && HoldNextPacketForHead()) return true;
        DecodedFrame decoded = DecodeNextFrame();
        if (decoded.frame) {
            frameQueue.push_back(ComPtr<IUnknown>(decoded.frame));
            if (frameQueue.size() == 2) {
                // Head and lookahead: the head lasts until the lookahead begins.
                if (ComPtr<IKrellMediaData> head = frameQueue.front().As<IKrellMediaData>()) {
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
        }
        if (!decoded.more || !decoded.frame) return frameQueue.size() >= 2;
    }
    return true;
}

void ReadSession::LastPictureLastsItsSlots(IKrellMediaData* frame) const {
    VARIANT_BOOL valid = VARIANT_FALSE;
    frame->get_DurationValid(&valid);
    if (valid == VARIANT_TRUE) return;
    frame->get_TimeStampValid(&valid);
    double start = 0.0;
    frame->get_TimeStamp(&start);
    if (valid == VARIANT_TRUE && videoPacketsEnd > start) frame->put_Duration(videoPacketsEnd - start);
}

bool ReadSession::ReadAheadVideoPacket() {
    if (!reader) return false;
    for (;;) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        const std::uint32_t size = reader->ReadVideoPacket(&data, &key, &got);
        if (!got) return false;
        ++videoPacketsRead;
        if (VideoPacketIsForeign(*reader)) continue;
        const double packetTime = TakeVideoSlots();
        const double packetEnd = VideoStreamSlotRate(*reader).Usable() ? videoPacketsEnd : packetTime;
        // A repeat of the picture before: it lasts the repeat's slots too. (No path that decodes ahead takes
        // empty packets.)
        if (size == 0 || !data) continue;
        heldVideoPacket = HeldVideoPacket{std::vector<BYTE>(data, data + size), key, packetTime, packetEnd};
        return true;
    }
}

bool ReadSession::HoldNextPacketForHead() {
    VideoDecodingPath* path = ActivePath();
    if (!path || !reader || !path->NextPictureIsNextPacket()) return false;
    // At the end of the stream the path is drained as when decoding: what follows the head is the fill.
    if (!heldVideoPacket && !ReadAheadVideoPacket()) return false;
    // The head lasts until the picture of that packet begins, as when that picture is decoded.
    if (ComPtr<IKrellMediaData> head = frameQueue.front().As<IKrellMediaData>()) {
        VARIANT_BOOL valid = VARIANT_FALSE;
        head->get_TimeStampValid(&valid);
        if (valid != VARIANT_TRUE) head->put_TimeStamp(videoCurrentTime);
        double start = 0.0;
        head->get_TimeStamp(&start);
        head->put_Duration(heldVideoPacket->time - start);
    }
    return true;
}

DecodedFrame ReadSession::DecodeNextFrame() {
    // Pictures the path holds from packets already read come before the next packet is read.
    if (VideoDecodingPath* path = ActivePath())
        if (std::optional<DecodedFrame> ready = path->TakeReady()) return *ready;
    for (;;) {
        VideoDecodingPath* path = nullptr;
        std::optional<DecodedFrame> built;
        if (heldVideoPacket) {
            // The packet read ahead comes first.
            const HeldVideoPacket held = std::move(*heldVideoPacket);
            heldVideoPacket.reset();
            path = ActivePath();
            if (!path) return {};
            built = path->Decode(VideoPacket{held.bytes.data(), static_cast<std::uint32_t>(held.bytes.size()),
                                             held.key, held.time, held.end});
        } else {
            const BYTE* data = nullptr;
            bool key = false, got = false;
            const std::uint32_t size = reader ? reader->ReadVideoPacket(&data, &key, &got) : 0;
            if (!got) return DrainDecodingPath();
            ++videoPacketsRead;
            // A packet of another kind under the video's serial holds no frame: passed over, its slots
            // uncounted.
            if (VideoPacketIsForeign(*reader)) continue;
            path = ActivePath();
            if (!path) return {};

            const double packetTime = TakeVideoSlots();
            const double packetEnd = VideoStreamSlotRate(*reader).Usable() ? videoPacketsEnd : packetTime;
            // An empty packet repeats the picture before it: its slots only move the next packet's start on,
            // so that picture lasts them too. The compressed path gives it out as it is, so that a copy keeps
            // every packet.
            if ((size == 0 || !data) && !path->TakesEmptyPackets()) continue;

            built = path->Decode(VideoPacket{data, size, key, packetTime, packetEnd});
        }
        // The packet holding the picture where a skip ends is decoding: the packet after it is read
        // meanwhile, for where that picture ends, and held back; then the path gives the picture.
        if (!built && path->SkipEndPending()) {
            ReadAheadVideoPacket();
            built = path->TakeReady();
        }
        if (built) return *built;
    }
}

double ReadSession::TakeVideoSlots() {
    const VideoSlotRate rate = VideoStreamSlotRate(*reader);
    const auto streamDuration = static_cast<std::int64_t>(mediaInfo.GetDuration());
    if (!rate.Usable()) {
        // Without a rate there are no slots: the page times stand as they are.
        lastPacketTime = VideoPacketStart(*reader, streamDuration, false);
        return lastPacketTime;
    }
    // The anchor, at the start of the stream and after a seek: the slot the page index gives the packet.
    // While skipping, a packet that the pages place later than the running count (a gap in the granules)
    // starts there.
    if (!nextVideoSlot)
        nextVideoSlot = VideoPacketSlot(*reader, streamDuration, false);
    else if (skippingVideo)
        nextVideoSlot = std::max(*nextVideoSlot, VideoPacketSlot(*reader, streamDuration, false));
    const std::int64_t start = *nextVideoSlot;
    const std::uint32_t slots = DeliveredVideoPacketSlots(*reader);
    if (__builtin_add_overflow(start, static_cast<std::int64_t>(slots), &*nextVideoSlot))
        nextVideoSlot = start;
    lastPacketTime = VideoSlotMilliseconds(start, rate);
    videoPacketsEnd = VideoSlotMilliseconds(*nextVideoSlot, rate);
    return lastPacketTime;
}

DecodedFrame ReadSession::DrainDecodingPath() {
    // Only the codec holds pictures back (reordering, frame threads); they belong to the end of the stream.
    VideoDecodingPath* path = ActivePath();
    return path ? path->Drain() : DecodedFrame{};
}
