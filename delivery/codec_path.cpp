#include "delivery/codec_path.h"

#include "delivery/compressed_path.h"

std::optional<DecodedFrame> CodecPath::Decode(const VideoPacket& packet) {
    // A frame marked as a discontinuity makes the codec drop what it holds, and with it those pictures'
    // slots.
    const bool reset = decoderResetPending_ == VARIANT_TRUE;
    std::optional<ComPtr<IKrellCompressedVideoFrame>> frame =
        NewCompressedFrame(packet, decoderResetPending_);
    if (!frame) return std::nullopt;
    if (!*frame) return DecodedFrame{};
    if (reset) pendingStarts = {};
    if (SUCCEEDED(codec_->PutInput(0, frame->Get()))) pendingStarts.push(packet.time);
    videoCodecDrained = false;
    ComPtr<IKrellUncompressedVideoFrame> picture = TakePicture();
    if (!picture) return std::nullopt;  // the codec needs more input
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

void CodecPath::Reposition() {
    videoCodecDrained = false;
    pendingStarts = {};
}

ComPtr<IKrellUncompressedVideoFrame> CodecPath::TakePicture() {
    ComPtr<IKrellMediaData> output;
    codec_->GetOutput(output.ReleaseAndGetAddressOf());
    ComPtr<IKrellUncompressedVideoFrame> picture = output.As<IKrellUncompressedVideoFrame>();
    if (!picture) return nullptr;
    // A codec that gives more pictures than it was given packets keeps the times it chose for the extra ones.
    if (!pendingStarts.empty()) {
        picture->put_TimeStamp(pendingStarts.top());
        pendingStarts.pop();
    }
    return picture;
}
