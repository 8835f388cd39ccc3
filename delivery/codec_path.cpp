#include "delivery/codec_path.h"

#include <algorithm>
#include <limits>

#include "delivery/compressed_path.h"
#include "delivery/mpeg4_vop_kind.h"

namespace {

// Packets in flight whose pictures never come out (dropped, or refused as broken) are forgotten beyond this
// many, far more than any codec holds back.
constexpr std::size_t kMaxPacketsInFlight = 512;

}  // namespace

std::optional<DecodedFrame> CodecPath::Decode(const VideoPacket& packet) {
    // A frame marked as a discontinuity makes the codec drop what it holds, and with it those pictures'
    // slots.
    const bool reset = decoderResetPending_ == VARIANT_TRUE;
    std::optional<ComPtr<IKrellCompressedVideoFrame>> frame =
        NewCompressedFrame(packet, decoderResetPending_);
    if (!frame) return std::nullopt;
    if (!*frame) return DecodedFrame{};
    if (reset) Forget();
    drainedAtSkipEnd_ = false;
    skipEndPending_ = false;
    if (SUCCEEDED(codec_->PutInput(0, frame->Get()))) {
        pendingStarts.push(packet.time);
        // The key frame decoding starts from has no count of leading pictures from the codec: it dropped
        // them.
        const bool startKey = awaitingStartKey;
        inFlight.push_back({packet.time, packet.key && !startKey, 0, false, packet.key && startKey});
        CountStartKeyLeading(packet, startKey);
        awaitingStartKey = false;
        if (inFlight.size() > kMaxPacketsInFlight) inFlight.pop_front();
        // The packet holding the picture shown where a skip ends: the codec need not wait for more (told at
        // the next TakeReady, so that the caller can read on meanwhile).
        skipEndPending_ = EndsSkip(packet);
    }
    videoCodecDrained = false;
    ComPtr<IKrellUncompressedVideoFrame> picture = TakePicture();
    if (!picture) return std::nullopt;  // the codec needs more input
    return DecodedFrame{true, picture};
}

std::optional<DecodedFrame> CodecPath::TakeReady() {
    if (skipEndPending_) {
        skipEndPending_ = false;
        drainedAtSkipEnd_ = discard_->EndSkip() == S_OK;
    }
    // Every packet put in has given its picture: the codec holds none.
    if (pendingStarts.empty()) return std::nullopt;
    ComPtr<IKrellUncompressedVideoFrame> picture = TakePicture();
    if (!picture) return std::nullopt;
    return DecodedFrame{true, picture};
}

DecodedFrame CodecPath::Drain() {
    if (!videoCodecDrained) {
        codec_->PutInput(1, nullptr);
        videoCodecDrained = true;
    }
    ComPtr<IKrellUncompressedVideoFrame> picture = TakePicture();
    if (!picture) return {};
    return {true, picture};
}

bool CodecPath::EndsSkip(const VideoPacket& packet) const {
    double skipEnd = -std::numeric_limits<double>::infinity();
    if (!discard_ || FAILED(discard_->get_DiscardBefore(&skipEnd))) return false;
    return packet.time <= skipEnd && skipEnd < packet.end;
}

void CodecPath::CountStartKeyLeading(const VideoPacket& packet, bool startKey) {
    if (startKey) {
        startLeadingPictures = 0;
        const bool intra =
            readsVopKinds_ && packet.key && SingleVopKind(packet.data, packet.size) == VopKind::kIntra;
        startLeading = intra ? StartLeading::kCounting : StartLeading::kUnknown;
        return;
    }
    if (startLeading != StartLeading::kCounting) return;
    const std::optional<VopKind> kind = SingleVopKind(packet.data, packet.size);
    if (!kind)
        startLeading = StartLeading::kUnknown;
    else if (*kind == VopKind::kBidirectional)
        ++startLeadingPictures;
    else
        startLeading = StartLeading::kKnown;
}

void CodecPath::Reposition() {
    videoCodecDrained = false;
    Forget();
}

void CodecPath::Forget() {
    skipEndPending_ = false;
    drainedAtSkipEnd_ = false;
    pendingStarts = {};
    inFlight.clear();
    awaitingStartKey = true;
    reorderSeen = false;
    picturesSinceKeyCounted.reset();
    startLeading = StartLeading::kUnknown;
}

bool CodecPath::TimesSettled() const {
    // Pictures that come out in decode order have no leading pictures that could be missing.
    if (!reorderSeen) return true;
    // A key frame whose leading pictures were counted has come out before the last picture given.
    if (picturesSinceKeyCounted && *picturesSinceKeyCounted > 0) return true;
    // Key frames of this stream have shown no leading pictures (closed groups of pictures).
    return keysCounted > 0 && !leadingPicturesSeen;
}

ComPtr<IKrellUncompressedVideoFrame> CodecPath::TakePicture() {
    ComPtr<IKrellMediaData> output;
    codec_->GetOutput(output.ReleaseAndGetAddressOf());
    ComPtr<IKrellUncompressedVideoFrame> picture = output.As<IKrellUncompressedVideoFrame>();
    if (!picture) return nullptr;
    if (picturesSinceKeyCounted) ++*picturesSinceKeyCounted;
    VARIANT_BOOL valid = VARIANT_FALSE;
    double source = 0.0;
    if (SUCCEEDED(picture->get_TimeStampValid(&valid)) && valid && SUCCEEDED(picture->get_TimeStamp(&source)))
        FollowPicture(source);
    // A codec that gives more pictures than it was given packets keeps the times it chose for the extra ones.
    if (!pendingStarts.empty()) {
        picture->put_TimeStamp(pendingStarts.top());
        pendingStarts.pop();
    }
    return picture;
}

void CodecPath::FollowPicture(double source) {
    const auto self = std::find_if(inFlight.begin(), inFlight.end(),
                                   [&](const PacketInFlight& p) { return !p.out && p.start == source; });
    if (self == inFlight.end()) return;
    self->out = true;
    for (auto earlier = inFlight.begin(); earlier != self; ++earlier) {
        if (earlier->out) continue;
        reorderSeen = true;
        if (earlier->key) ++earlier->laterPicturesOut;
    }
    const bool startKeyCounted = self->startKey && startLeading == StartLeading::kKnown;
    if (self->key || startKeyCounted) {
        // The key frame is shown after its leading pictures: at the start of the packet that follows them in
        // decode order. Pending slots before that are those of leading pictures the codec dropped.
        const auto leading =
            static_cast<std::size_t>(startKeyCounted ? startLeadingPictures : self->laterPicturesOut);
        const auto index = static_cast<std::size_t>(self - inFlight.begin());
        if (index + leading < inFlight.size()) {
            const double shown = inFlight[index + leading].start;
            while (!pendingStarts.empty() && pendingStarts.top() < shown) pendingStarts.pop();
        }
        ++keysCounted;
        leadingPicturesSeen = leadingPicturesSeen || leading > 0;
        // Every picture from this key frame on is at its display time, whatever key frames follow.
        if (!picturesSinceKeyCounted) picturesSinceKeyCounted = 0;
    }
    while (!inFlight.empty() && inFlight.front().out) inFlight.pop_front();
}
