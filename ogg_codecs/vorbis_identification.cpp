/*
 * Has libvorbis parse one packet into temporary structures and copies out two numbers, clearing
 * the structures whether or not the packet was accepted.
 */
#include "ogg_codecs/vorbis_identification.h"

#include <vorbis/codec.h>

std::optional<VorbisIdentification> ParseVorbisIdentification(ogg_packet* packet) {
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
    std::optional<VorbisIdentification> id;
    if (vorbis_synthesis_headerin(&vi, &vc, packet) >= 0) id = VorbisIdentification{vi.channels, vi.rate};
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return id;
}
