// The session's life: made with the component object, filled by each open for reading, emptied by each close.
#include "delivery/read_session.h"

#include "delivery/compressed_path.h"

// Binds references, not copies: each read of Status, CompressedVideo or a duration sees the
// component's current value, so the component's fields must outlive the session.
ReadSession::ReadSession(const ErrorReporter& errors, const ReadSessionProperties& properties)
    : errors_(errors),
      Status(properties.Status),
      videoPresent(properties.videoPresent),
      audioPresent(properties.audioPresent),
      CompressedVideo(properties.CompressedVideo),
      CompressedAudio(properties.CompressedAudio),
      videoFormat(properties.videoFormat),
      videoCodec(properties.videoCodec),
      videoDuration(properties.videoDuration),
      audioDuration(properties.audioDuration) {}

ReadSession::~ReadSession() = default;

void ReadSession::Close() {
    reader.reset();
    if (videoCodec) videoCodec->EndDecoding();
    frameQueue.clear();
    heldVideoPacket.reset();
    // The decompressor path ends and closes its decompressor as it goes.
    compressedPath.reset();
    picturePath.reset();
    overlayCues = {};
    overlayCuesLoaded = false;
    overlayCuesSerial.reset();
    overlayOpenCue.reset();
    // The size drops to 0 here, so the count of valid bytes must drop with it: it may not exceed
    // the size.
    audioSamples = {};
    audioSamplesUsed = 0;
    audioCurrentTime = 0.0;
    audioSamplePosition = 0;
    decodedSamplePosition = 0;
    audioDropBefore.reset();
    audioPositionPending = true;
    audioFromStreamStart = true;
    audioLink.reset();
    videoCurrentTime = 0.0;
    discontinuityPending = true;
    nextVideoSlot.reset();
    videoPacketsRead = 0;
    // Compared against the path of the next read, so it must not outlive the path it points to.
    readPath = nullptr;
    videoPacketsEnd = 0.0;
    pictureColor = kColorRgb24;
}

// Leaves audioDecoder null, and SelectAudioTrack calls through it.
void ReadSession::Release() {
    audioDecoder = nullptr;
    textOverlay = nullptr;
    overlayCues = {};
    overlayCuesLoaded = false;
    overlayCuesSerial.reset();
    overlayOpenCue.reset();
    frameQueue.clear();
    heldVideoPacket.reset();
    audioSamples = {};
    audioSamplesUsed = 0;
    readPath = nullptr;
    compressedPath.reset();
    picturePath.reset();
}

// A null `path`, as Open passes, leaves the session with no path at all.
void ReadSession::UseDecodingPath(std::unique_ptr<VideoDecodingPath> path, bool codecStream) {
    readPath = nullptr;
    // Goes before picturePath is replaced, because it was built on a reference to the old one.
    compressedPath.reset();
    picturePath = std::move(path);
    if (picturePath)
        compressedPath = std::make_unique<CompressedPath>(*picturePath, codecStream, decoderResetPending);
}

VideoDecodingPath* ReadSession::ActivePath() const {
    // Only VARIANT_TRUE (-1) picks the compressed path; a value of 1 would pick the picture path.
    return CompressedVideo == VARIANT_TRUE ? compressedPath.get() : picturePath.get();
}
