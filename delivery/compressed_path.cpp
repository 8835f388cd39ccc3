/*
 * Wraps a packet's bytes in a compressed frame, for delivery as it is or as codec input; for other
 * streams the picture path still runs, but its picture is withheld.
 */
#include "delivery/compressed_path.h"

#include <cstring>
#include <limits>

#include "media_objects/class_ids.h"
#include "media_objects/create_media_object.h"

std::optional<ComPtr<IKrellCompressedVideoFrame>> NewCompressedFrame(const VideoPacket& packet,
                                                                     VARIANT_BOOL& decoderResetPending) {
    ComPtr<IKrellCompressedVideoFrame> frame =
        CreateMediaObject<IKrellCompressedVideoFrame>(CLSID_KrellCompressedVideoFrame);
    if (!frame) return ComPtr<IKrellCompressedVideoFrame>();
    // AllocateBuffer takes a signed LONG: a size of 2147483648 would turn negative in the cast.
    if (packet.size > static_cast<std::uint32_t>(std::numeric_limits<LONG>::max())) return std::nullopt;
    frame->put_TimeStamp(packet.time);
    BYTE* buffer = nullptr;
    if (FAILED(frame->AllocateBuffer(static_cast<LONG>(packet.size))) || FAILED(frame->get_Buffer(&buffer)) ||
        (packet.size > 0 && !buffer))
        return ComPtr<IKrellCompressedVideoFrame>();
    // An empty packet may have a null buffer, which memcpy must not get even for zero bytes.
    if (packet.size > 0) std::memcpy(buffer, packet.data, packet.size);
    // Remuxing and decoding both need to know where a group of pictures starts.
    frame->put_IsKeyFrame(packet.key ? VARIANT_TRUE : VARIANT_FALSE);
    // Cleared only after every early return, so a packet that fails leaves the mark for the next
    // one.
    if (decoderResetPending == VARIANT_TRUE) {
        frame->put_IsDiscontinuity(VARIANT_TRUE);
        decoderResetPending = VARIANT_FALSE;
    }
    return frame;
}

std::optional<DecodedFrame> CompressedPath::Decode(const VideoPacket& packet) {
    if (!codecStream_) {
        // The picture is made (a packet that gives none is passed over, as when decoding) and dropped.
        std::optional<DecodedFrame> built = picturePath_.Decode(packet);
        if (built && built->frame) return DecodedFrame{true, nullptr};
        return built;
    }
    std::optional<ComPtr<IKrellCompressedVideoFrame>> frame =
        NewCompressedFrame(packet, decoderResetPending_);
    // No value passes the packet over; a null frame becomes an empty result instead.
    if (!frame) return std::nullopt;
    if (!*frame) return DecodedFrame{};
    return DecodedFrame{true, *frame};
}
