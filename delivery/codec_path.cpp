#include "delivery/codec_path.h"

#include "delivery/compressed_path.h"

std::optional<DecodedFrame> CodecPath::Decode(const VideoPacket& packet) {
    std::optional<ComPtr<IKrellCompressedVideoFrame>> frame =
        NewCompressedFrame(packet, decoderResetPending_);
    if (!frame) return std::nullopt;
    if (!*frame) return DecodedFrame{};
    codec_->PutInput(0, frame->Get());
    videoCodecDrained = false;
    ComPtr<IKrellMediaData> output;
    codec_->GetOutput(output.ReleaseAndGetAddressOf());
    if (!output) return std::nullopt;  // the codec needs more input
    ComPtr<IKrellUncompressedVideoFrame> picture = output.As<IKrellUncompressedVideoFrame>();
    if (!picture) return std::nullopt;
    return DecodedFrame{true, picture};
}

DecodedFrame CodecPath::Drain() {
    if (!videoCodecDrained) {
        codec_->PutInput(1, nullptr);
        videoCodecDrained = true;
    }
    ComPtr<IKrellMediaData> output;
    codec_->GetOutput(output.ReleaseAndGetAddressOf());
    ComPtr<IKrellUncompressedVideoFrame> picture = output.As<IKrellUncompressedVideoFrame>();
    if (!picture) return {};
    return {true, picture};
}
