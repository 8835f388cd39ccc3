#include "media_library/video_codec/theora_headers.h"

bool SplitTheoraHeaders(std::span<const BYTE> data, TheoraHeaderPackets* packets) {
    std::size_t pos = 0;
    for (std::span<const BYTE>& packet : *packets) {
        if (data.size() - pos < 2) return false;
        std::size_t length = (std::size_t{data[pos]} << 8) | data[pos + 1];
        pos += 2;
        if (length > data.size() - pos) return false;
        packet = data.subspan(pos, length);
        pos += length;
    }
    return true;
}

bool AppendTheoraHeader(std::span<const BYTE> packet, std::vector<BYTE>* block) {
    if (packet.size() > 0xFFFF) return false;
    block->push_back(static_cast<BYTE>(packet.size() >> 8));
    block->push_back(static_cast<BYTE>(packet.size() & 0xFF));
    block->insert(block->end(), packet.begin(), packet.end());
    return true;
}

std::vector<BYTE> XiphLaceHeaders(const TheoraHeaderPackets& packets) {
    std::vector<BYTE> laced{2};
    for (std::size_t i = 0; i < 2; ++i) {
        std::size_t size = packets[i].size();
        for (; size >= 255; size -= 255) laced.push_back(255);
        laced.push_back(static_cast<BYTE>(size));
    }
    for (const std::span<const BYTE>& packet : packets)
        laced.insert(laced.end(), packet.begin(), packet.end());
    return laced;
}
