#include "tools/ogmfile/stream_header_packets.h"

#include <ogg/ogg.h>

#include <optional>

#include "ogg_codecs/flac_header.h"
#include "ogg_codecs/opus_header.h"
#include "ogg_codecs/speex_header.h"
#include "tools/ogmfile/ogg_page_source.h"
#include "tools/ogmfile/tool_error.h"

namespace {

// How many header packets the stream whose first packet is `first` has; none for another codec. A FLAC
// first packet that does not count its metadata packets gives 0: they run up to the first audio frame.
std::optional<std::size_t> HeaderCount(std::span<const std::uint8_t> first) {
    if (IsOpusHead(first)) return 2;
    if (const std::optional<FlacStreamInfo> flac = ParseFlacMappingPacket(first))
        return flac->headerPackets > 0 ? std::optional<std::size_t>(1 + flac->headerPackets) : 0;
    if (const std::optional<SpeexHeader> speex = ParseSpeexHeader(first)) return 2 + speex->extraHeaders;
    return std::nullopt;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> StreamHeaderPackets(const std::string& path, std::uint32_t serial) {
    OggPageSource source(path);
    OggStreamStatePtr stream;
    std::vector<std::vector<std::uint8_t>> headers;
    std::optional<std::size_t> count;
    ogg_page page;
    while (source.Next(&page)) {
        if (static_cast<std::uint32_t>(ogg_page_serialno(&page)) != serial) continue;
        if (!stream) {
            if (!ogg_page_bos(&page)) continue;
            stream = MakeOggStreamState(ogg_page_serialno(&page));
        }
        ogg_stream_pagein(stream.get(), &page);
        ogg_packet packet;
        while (ogg_stream_packetout(stream.get(), &packet) == 1) {
            const std::span<const std::uint8_t> bytes(packet.packet, static_cast<std::size_t>(packet.bytes));
            if (headers.empty()) {
                count = HeaderCount(bytes);
                if (!count)
                    throw ToolError(path + ": the stream's first packet is no Opus, FLAC or Speex header");
            } else if (*count == 0 && IsFlacAudioPacket(bytes)) {
                return headers;
            }
            headers.emplace_back(bytes.begin(), bytes.end());
            if (*count > 0 && headers.size() == *count) return headers;
        }
    }
    throw ToolError(path + ": the stream ends before its header packets do");
}
