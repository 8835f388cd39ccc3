/*
 * Maps the Theora header operations onto the shared codec_private entry helpers, so that writing
 * and splitting a block use one layout.
 */
#include "media_library/video_codec/theora_headers.h"

#include "media_objects/codec_private_layouts.h"

bool SplitTheoraHeaders(std::span<const BYTE> data, TheoraHeaderPackets* packets) {
    for (std::span<const BYTE>& packet : *packets) {
        const std::size_t used = codec_private::ReadEntry(data, &packet);
        // Zero means no complete entry; packets already filled in stay set.
        if (used == 0) return false;
        data = data.subspan(used);
    }
    return true;
}

bool AppendTheoraHeader(std::span<const BYTE> packet, std::vector<BYTE>* block) {
    return codec_private::AppendEntry(packet, block);
}

std::vector<BYTE> XiphLaceHeaders(const TheoraHeaderPackets& packets) {
    return codec_private::XiphLace(packets);
}
