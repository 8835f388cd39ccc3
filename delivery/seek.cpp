// Seeking and skipping. A video seek puts the packet reader on the key frame before the target and decodes
// forward to the exact time, splitting the frame that straddles it; text and audio follow the caller's time.
// Skips read and discard through the session's own read members, so that every step keeps the time
// bookkeeping of a normal read.
#include <algorithm>
#include <cmath>
#include <limits>

#include "delivery/audio_trims.h"
#include "delivery/read_session.h"
#include "delivery/video_packet_time.h"
#include "media_objects/class_ids.h"
#include "media_objects/create_media_object.h"
#include "ogg_codecs/time_units.h"
#include "ogg_reader/ogm.h"

namespace {

// Largest piece of audio SkipAudio reads at once (about 22 s of 48 kHz stereo).
constexpr double kSkipPieceBytes = 4.0 * 1024 * 1024;

// `value` truncated toward zero to a 64-bit count; a value beyond the range stays at its end, NaN gives 0.
std::int64_t TruncatedCount(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Milliseconds as the reader's 100-ns units.
std::int64_t ReaderUnits(double ms) {
    return TruncatedCount(ms * static_cast<double>(kTimeUnitsPerMillisecond));
}

// Calls `seek` with `time` and, while it fails, with earlier times, a step back that doubles each time and
// ends at 0: the reader cannot seek before a stream's first page (a negative time) nor into its last page.
template <class SeekFunction>
bool SeekAtOrBefore(double time, SeekFunction seek) {
    time = std::isnan(time) ? 0.0 : std::max(0.0, time);
    for (double step = 10.0;; step *= 2.0) {
        if (seek(time)) return true;
        if (time <= 0.0) return false;
        time = std::max(0.0, time - step);
    }
}

}  // namespace

HRESULT ReadSession::Seek(double time) {
    if (Status != 1) return ReportError(kErrInvalidOperation);
    if (const HRESULT hr = SeekVideoTo(time); FAILED(hr)) return hr;
    RepositionText();
    RepositionAudio(time);
    return S_OK;
}

HRESULT ReadSession::SeekVideoTo(double time) {
    if (!videoPresent) return ReportError(kErrInvalidOperation);
    if (std::isnan(time) || time < 0.0) time = 0.0;
    if (time > videoDuration) time = videoDuration;

    const double frameDuration = NominalFrameDuration();
    discontinuityPending = true;
    frameQueue.clear();
    heldVideoPacket.reset();
    readPath = ActivePath();

    // A target at a picture's start, however its milliseconds were rounded, is that start exactly.
    const double target = ReaderUnitsToMilliseconds(VideoTargetUnits(reader.get(), time));
    if (!reader) return S_OK;
    // The reader's page search can place it on a key frame after the limit (a page holds the time of the
    // page before it), and cannot seek into the stream's last page at all; the search is then repeated
    // earlier, a step that doubles each time, as far back as the start of the stream.
    const auto streamDuration = static_cast<std::int64_t>(mediaInfo.GetDuration());
    double landed = 0.0;
    auto placeAtOrBefore = [&](double limit) {
        double request = limit, step = std::max(frameDuration, 1.0);
        bool placed = reader->SeekVideo(ReaderUnits(request));
        landed = placed ? VideoPacketStart(*reader, streamDuration, true) : 0.0;
        while ((!placed || landed > limit) && request > 0.0) {
            request = std::max(0.0, request - std::max(placed ? landed - limit : 0.0, step));
            step *= 2.0;
            placed = reader->SeekVideo(ReaderUnits(request));
            if (placed) landed = VideoPacketStart(*reader, streamDuration, true);
        }
        return placed;
    };
    if (!placeAtOrBefore(target)) return S_OK;
    // Decoding from the key frame before, right away, when the stream's key frames are known to have
    // pictures shown ahead of them (see below).
    auto placeAtKeyFrameBefore = [&] {
        return placeAtOrBefore(std::max(0.0, landed - std::max(frameDuration, 1.0) / 2.0));
    };
    // A path that counts the leading pictures of the key frame it starts from has settled times from there
    // on: only a target among those pictures, which the codec cannot make without the group before, goes
    // back (below).
    const VideoDecodingPath* decoding = ActivePath();
    if (decoding && decoding->KeyFramesLeadPictures() && !decoding->CountsStartKeyLeadingPictures() &&
        !placeAtKeyFrameBefore())
        return S_OK;

    for (bool lastTry = false, leadingTargetTried = false;;) {
        decoderResetPending = VARIANT_TRUE;
        if (picturePath) picturePath->Reposition();
        frameQueue.clear();
        heldVideoPacket.reset();
        // The reader stands at the start of the key frame; what lies between it and the target is decoded
        // and dropped.
        videoCurrentTime = target == 0.0 ? 0.0 : landed;
        // The packet-time model counts on from the landing point, not from where reading stood before.
        nextVideoSlot.reset();
        SkipVideo(target - videoCurrentTime);
        // Whether the times are settled is judged on the frames the next reads deliver: the one at the target
        // and the one after it, which a target on the landing point has not decoded yet. The codec is told
        // where the target lies, as a skip tells it, so that it gives those two out once their packets are in
        // rather than after the packets its frame threads would wait for.
        ComPtr<IKrellVideoCodecDiscard> discard = frameQueue.empty() ? PictureDiscard() : nullptr;
        if (discard) discard->put_DiscardBefore(target);
        FillLookahead();
        if (discard) {
            RestoreDiscardedPictures(discard.Get());
            discard->put_DiscardBefore(-std::numeric_limits<double>::infinity());
        }
        if (lastTry || !decoding) break;
        // The picture at the target is one of the leading pictures the codec dropped: the first picture
        // given starts after the target. Those pictures come from decoding the group before, once.
        const bool targetDropped = !leadingTargetTried && decoding->KeyFramesLeadPictures() &&
                                   FirstQueuedStart() > NearestReaderUnits(target);
        leadingTargetTried = leadingTargetTried || targetDropped;
        if (decoding->TimesSettled() && !targetDropped) break;
        // The codec reorders and dropped the pictures shown before the key frame it started from, so the
        // times of the pictures at the target are not known yet: decode again from the key frame before.
        const double previous = landed;
        if (!placeAtKeyFrameBefore()) return S_OK;
        // At the stream's first key frame there is nothing earlier: its pictures are decoded once more.
        lastTry = landed >= previous;
    }
    videoCurrentTime = target;
    return S_OK;
}

std::int64_t ReadSession::FirstQueuedStart() const {
    ComPtr<IKrellMediaData> head = frameQueue.empty() ? nullptr : frameQueue.front().As<IKrellMediaData>();
    double start = 0.0;
    if (!head || FAILED(head->get_TimeStamp(&start))) return std::numeric_limits<std::int64_t>::min();
    return NearestReaderUnits(start);
}

HRESULT ReadSession::FollowCompressedVideoSwitch() {
    if (readPath == ActivePath()) return S_OK;
    if (!readPath) {
        readPath = ActivePath();  // nothing read since the file was opened
        return S_OK;
    }
    // The frames read ahead are of the old kind, and the codec has not seen the packets the compressed path
    // gave out: the position is decoded again from the key frame before it, and the overlay starts afresh.
    if (const HRESULT hr = SeekVideoTo(videoCurrentTime); FAILED(hr)) return hr;
    RepositionText();
    return S_OK;
}

HRESULT ReadSession::SkipVideo(double time) {
    if (time < 0.0) return ReportError(kErrInvalidOperation);
    if (const HRESULT hr = FollowCompressedVideoSwitch(); FAILED(hr)) return hr;
    if (time + videoCurrentTime >= videoDuration) time = videoDuration - videoCurrentTime;

    skippingVideo = true;
    if (time > 0.0) {
        // Frames are compared with the end of the skip in the reader's units, in which their times are
        // whole: a frame that ends at the end of the skip is passed over, one that starts there comes whole.
        const std::int64_t end = VideoTargetUnits(reader.get(), videoCurrentTime + time);
        const double endMs = ReaderUnitsToMilliseconds(end);
        // Pictures that begin before the skip ends are never shown, except the one that straddles its end:
        // the codec hands them out without pixels, and that one gets them back.
        ComPtr<IKrellVideoCodecDiscard> discard = PictureDiscard();
        if (discard) discard->put_DiscardBefore(endMs);
        ComPtr<IUnknown> frame;
        ReadVideo(frame.ReleaseAndGetAddressOf());
        while (frame) {
            ComPtr<IKrellMediaData> data = frame.As<IKrellMediaData>();
            frame = nullptr;
            if (!data) break;
            double timeStamp = 0.0, duration = 0.0;
            VARIANT_BOOL durationValid = VARIANT_FALSE;
            data->get_TimeStamp(&timeStamp);
            data->get_Duration(&duration);
            // The length the read counted: a frame without a duration (the last of a stream) moved the
            // position by one nominal frame.
            data->get_DurationValid(&durationValid);
            if (!durationValid) duration = NominalFrameDuration();
            if (NearestReaderUnits(timeStamp + duration) > end) {
                // The frame that reaches past the end of the skip: what of it lies after the end is what the
                // next read delivers.
                frameQueue.push_front(ComPtr<IUnknown>(data));
                if (discard) RestoreDiscardedPictures(discard.Get());
                double restStart = timeStamp;
                if (NearestReaderUnits(timeStamp) < end) {
                    restStart = endMs;
                    data = frameQueue.front().As<IKrellMediaData>();
                    data->put_TimeStamp(restStart);
                    data->put_Duration(timeStamp + duration - restStart);
                }
                videoCurrentTime = restStart;
                break;
            }
            data = nullptr;
            ReadVideo(frame.ReleaseAndGetAddressOf());
        }
        if (discard) discard->put_DiscardBefore(-std::numeric_limits<double>::infinity());
    }
    discontinuityPending = true;
    skippingVideo = false;
    return S_OK;
}

ComPtr<IKrellVideoCodecDiscard> ReadSession::PictureDiscard() const {
    VideoDecodingPath* path = ActivePath();
    return path ? path->PictureDiscard() : nullptr;
}

void ReadSession::RestoreDiscardedPictures(IKrellVideoCodecDiscard* discard) {
    for (ComPtr<IUnknown>& queued : frameQueue) {
        ComPtr<IKrellMediaData> frame = queued.As<IKrellMediaData>();
        LONG size = 0;
        if (!frame || FAILED(frame->get_BufferSize(&size)) || size > 0) continue;
        ComPtr<IKrellMediaData> restored;
        // The codec keeps the pictures of the frame read up to and of the one read ahead; only a lack of
        // memory leaves a frame without its pixels.
        if (discard->GetDiscardedPicture(frame.Get(), restored.ReleaseAndGetAddressOf()) != S_OK || !restored)
            continue;
        // The times and the mark the read put on the frame on its way.
        VARIANT_BOOL valid = VARIANT_FALSE, mark = VARIANT_FALSE;
        double value = 0.0;
        if (SUCCEEDED(frame->get_TimeStampValid(&valid)) && valid && SUCCEEDED(frame->get_TimeStamp(&value)))
            restored->put_TimeStamp(value);
        valid = VARIANT_FALSE;
        if (SUCCEEDED(frame->get_DurationValid(&valid)) && valid && SUCCEEDED(frame->get_Duration(&value)))
            restored->put_Duration(value);
        if (SUCCEEDED(frame->get_IsDiscontinuity(&mark)) && mark) restored->put_IsDiscontinuity(VARIANT_TRUE);
        queued = ComPtr<IUnknown>(restored);
    }
}

HRESULT ReadSession::SkipAudio(double time) {
    if (!audioPresent) return S_OK;
    double length = 0.0;
    if (time > 0.0) {
        length = time;
    } else if (time < 0.0) {
        // Resynchronise: the video catches up with audio that is ahead, audio that lags is read up to the
        // video.
        if (audioCurrentTime > videoCurrentTime) SkipVideo(audioCurrentTime - videoCurrentTime);
        if (audioCurrentTime < videoCurrentTime) length = videoCurrentTime - audioCurrentTime;
    }
    if (length <= 0.0) return S_OK;
    // Discarded audio is read in pieces of a bounded size, so that neither a long skip nor a track whose
    // header claims a vast rate or channel count needs one buffer for all of it. A skip within one piece is
    // one read; the last piece of a longer one ends where the audio position reaches the end of the skip.
    const double frameBytes = static_cast<double>(std::max<WORD>(audioBitsPerSample, 16) / 8) * audioChannels;
    const double bytesPerMs = frameBytes * audioSampleRate / 1000.0;
    // At least one sample frame per piece.
    const double pieceMs =
        bytesPerMs > 0.0 ? std::max(kSkipPieceBytes / bytesPerMs, 1000.0 / audioSampleRate) : length;
    const double end = audioCurrentTime + length;
    for (double left = length;; left = end - audioCurrentTime) {
        const double before = audioCurrentTime;
        ComPtr<IUnknown> discarded;
        ReadAudio(std::min(left, pieceMs), discarded.ReleaseAndGetAddressOf());
        // Done after the last piece, or when the track gave nothing more.
        if (left <= pieceMs || !(audioCurrentTime > before)) break;
    }
    return S_OK;
}

void ReadSession::RepositionAudio(double time) {
    if (!audioPresent) return;
    if (audioDecoder) audioDecoder->Restart(20);
    audioSamples = {};
    audioSamplesUsed = 0;
    audioDecoderDrained = false;
    audioDropBefore.reset();
    audioPositionPending = true;
    audioFromStreamStart = false;
    audioLink.reset();
    // Past the end of the track there is nothing to read up to. The end is the track's own, to 100 ns:
    // audioDuration holds it in whole milliseconds, short of the end by up to one, and a seek past the end
    // would leave what lies after that behind to be read.
    const double trackEnd =
        reader ? static_cast<double>(mediaInfo.GetAudioDuration(reader->CurrentAudioTrack())) /
                     static_cast<double>(kTimeUnitsPerMillisecond)
               : audioDuration;
    if (trackEnd > 0.0 && time > trackEnd) time = trackEnd;
    if (std::isnan(time) || time < 0.0) time = 0.0;
    // Decoded audio starts before the time, so that the decoder has what the samples at the time depend on
    // (the overlap with the block before, the MP3 bit reservoir); what is decoded before the time is dropped.
    const bool decoded = CompressedAudio != VARIANT_TRUE && audioSampleRate > 0;
    const double preroll =
        decoded && reader ? TrimsOfTrack(mediaInfo, reader->CurrentAudioTrack(), audioSampleRate).prerollMs
                          : 0.0;
    const double from = std::max(0.0, time - preroll);
    if (!reader || !SeekAtOrBefore(from, [&](double t) { return reader->SeekAudio(ReaderUnits(t)); })) return;
    // The reader stands where a packet begins; its time, in sample frames, less the decoder's delay. At the
    // stream's first packet (time 0) the decoder first gives the samples before the track's first (Opus's
    // pre-skip, Speex's delay).
    const std::int64_t landed = reader->GetAudioTime();
    decodedSamplePosition = static_cast<std::int64_t>(std::llround(
        static_cast<double>(landed) * audioSampleRate / static_cast<double>(kTimeUnitsPerSecond)));
    if (decoded) {
        const AudioTrims trims = TrimsOfTrack(mediaInfo, reader->CurrentAudioTrack(), audioSampleRate);
        decodedSamplePosition -= landed <= 0 ? trims.leadIn : trims.decoderDelay;
    }
    if (decoded && static_cast<double>(landed) <= time * static_cast<double>(kTimeUnitsPerMillisecond)) {
        audioCurrentTime = time;
        audioSamplePosition = static_cast<std::int64_t>(std::llround(time * audioSampleRate / 1000.0));
        audioDropBefore = audioSamplePosition;
        // The decoder may leave out what lies wholly before the target, where the stream tells it.
        if (ComPtr<IKrellAudioDecoderPosition> position =
                QueryAs<IKrellAudioDecoderPosition>(audioDecoder.Get()))
            position->put_SkipBefore(audioSamplePosition);
        return;
    }
    audioCurrentTime =
        std::trunc(static_cast<double>(landed) / static_cast<double>(kTimeUnitsPerMillisecond));
    audioSamplePosition =
        static_cast<std::int64_t>(std::llround(audioCurrentTime * audioSampleRate / 1000.0));
    // Audio that resumes before the time is read up to it; audio that resumes after it moves the video there.
    SkipAudio(time - audioCurrentTime);
}

void ReadSession::RepositionText() {
    if (!textTrackActive) return;
    // A new overlay object holds no earlier subtitle. Without one, the old object stays: it draws only what
    // it is given next. The cues are timed by the stream, not by where reading stands: they stay.
    if (ComPtr<IKrellTextOverlay> overlay = CreateMediaObject<IKrellTextOverlay>(CLSID_KrellTextOverlay))
        textOverlay = std::move(overlay);
}
