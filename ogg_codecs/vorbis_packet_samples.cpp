/*
 * Feeds three header packets to libvorbis, then turns audio packets' block sizes into sample
 * counts. Each count depends on the block before it, so packets must come in stream order.
 */
#include "ogg_codecs/vorbis_packet_samples.h"

#include "media_objects/vorbis_block_overlap.h"

VorbisPacketSamples::VorbisPacketSamples() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
}

VorbisPacketSamples::~VorbisPacketSamples() {
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
}

void VorbisPacketSamples::TakeHeader(ogg_packet* packet) {
    if (!usable || headers >= 3) return;
    // libvorbis tells the identification header by the packet's beginning-of-stream mark.
    ogg_packet copy = *packet;
    copy.b_o_s = headers == 0 ? 1 : 0;
    if (vorbis_synthesis_headerin(&info, &comment, &copy) < 0) usable = false;
    ++headers;
}

std::optional<std::int64_t> VorbisPacketSamples::Samples(ogg_packet* packet) {
    if (!usable || headers < 3) return std::nullopt;
    const long block = vorbis_packet_blocksize(&info, packet);
    // Returning here keeps previousBlock, so the next packet is counted against the last block
    // accepted.
    if (block <= 0) return std::nullopt;
    const std::int64_t samples = VorbisPacketCompletes(previousBlock, block);
    previousBlock = block;
    // Size 0 is the short block; with two equal sizes this stays false.
    lastLong = block > vorbis_info_blocksize(&info, 0);
    return samples;
}
