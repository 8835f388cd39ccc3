/*
 * Walks the file page by page, keeps the pages of one serial number and has libogg reassemble
 * their packets until the headers are complete. The first packet decides the codec object, which
 * then judges the later ones. Reading stops there, so the rest of the file is not gone through.
 */
#include "tools/ogmfile/stream_header_packets.h"

#include <ogg/ogg.h>

#include <memory>
#include <span>

#include "ogg_codecs/ogg_codec_stream.h"
#include "tools/ogmfile/ogg_page_source.h"
#include "tools/ogmfile/tool_error.h"

std::vector<std::vector<std::uint8_t>> StreamHeaderPackets(const std::string& path, std::uint32_t serial) {
    OggPageSource source(path);
    OggStreamStatePtr stream;
    std::unique_ptr<OggCodecStream> codec;
    std::vector<std::vector<std::uint8_t>> headers;
    ogg_page page;
    while (source.Next(&page)) {
        if (static_cast<std::uint32_t>(ogg_page_serialno(&page)) != serial) continue;
        if (!stream) {
            // The codec can be told only from a stream's first packet, so collecting starts at a
            // beginning-of-stream page.
            if (!ogg_page_bos(&page)) continue;
            stream = MakeOggStreamState(ogg_page_serialno(&page));
        }
        ogg_stream_pagein(stream.get(), &page);
        ogg_packet packet;
        while (ogg_stream_packetout(stream.get(), &packet) == 1) {
            const std::span<const std::uint8_t> bytes(packet.packet, static_cast<std::size_t>(packet.bytes));
            if (headers.empty()) {
                codec = OpenOggCodecStream(&packet);
                const OggCodec kind = codec ? codec->Codec() : OggCodec::Unknown;
                if (kind != OggCodec::Opus && kind != OggCodec::Flac && kind != OggCodec::Speex) return {};
            } else if (!codec->IsHeader(headers.size(), bytes)) {
                return headers;
            } else {
                codec->TakeHeader(&packet);
            }
            headers.emplace_back(bytes.begin(), bytes.end());
            // While the codec gives no count, 0 never matches, as one header is already stored;
            // the first packet that IsHeader rejects then ends the list.
            if (headers.size() == codec->HeaderPackets().value_or(0)) return headers;
        }
    }
    throw ToolError(path + ": the stream ends before its header packets do");
}
