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

namespace {

// Packet times further ahead of the read position than one frame and this much are taken for a gap.
constexpr double kGapTolerance = 0.5;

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

        // The subtitle is timed against the frame behind this one, so the last frame of the stream (nothing
        // queued behind it) goes out without one. Decoded pictures get it only when the host asked.
        const bool drawsSubtitles = rawVideo || (subtitlesOnDecodedVideo && CompressedVideo == VARIANT_FALSE);
        if (textTrackActive && drawsSubtitles && !frameQueue.empty()) {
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
    blank->put_ColorSpace(kColorRgb24);
    blank->put_Reserved(0);
    if (FAILED(blank->SetDefaultProperties()) || FAILED(blank->AllocateBuffer(-1))) return nullptr;
    BYTE* buffer = nullptr;
    if (FAILED(blank->get_Buffer(&buffer)) || !buffer) return nullptr;
    std::memset(buffer, 0, static_cast<std::size_t>(BufferSizeOf(blank.Get())));
    return blank;
}

ComPtr<IKrellMediaData> ReadSession::TakeNextFrame() {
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

DecodedFrame ReadSession::DecodeNextFrame() {
    for (;;) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        const std::uint32_t size = reader ? reader->ReadVideoPacket(&data, &key, &got) : 0;
        if (!got) return DrainDecodingPath();
        VideoDecodingPath* path = ActivePath();
        if (!path) return {};
        // A packet of no bytes repeats the frame before it (a Theora repeat frame). The compressed path gives
        // it out as it is, so that a copy keeps every frame; otherwise there is nothing to decode.
        if ((size == 0 || !data) && !path->TakesEmptyPackets()) continue;

        double packetTime =
            VideoPacketStart(*reader, static_cast<std::int64_t>(mediaInfo.GetDuration()), false);
        // A packet further ahead of the one before than a frame (and a half millisecond) follows it directly:
        // the stream goes on without a gap. While skipping the times are taken as they come.
        const double frameDuration = NominalFrameDuration();
        if (!skippingVideo && frameDuration > 0.0 &&
            packetTime - lastPacketTime > frameDuration + kGapTolerance)
            packetTime = lastPacketTime + frameDuration;
        lastPacketTime = packetTime;

        std::optional<DecodedFrame> built = path->Decode(VideoPacket{data, size, key, packetTime});
        if (!built) continue;
        return *built;
    }
}

DecodedFrame ReadSession::DrainDecodingPath() {
    // Only the codec holds pictures back (reordering, frame threads); they belong to the end of the stream.
    VideoDecodingPath* path = ActivePath();
    return path ? path->Drain() : DecodedFrame{};
}
