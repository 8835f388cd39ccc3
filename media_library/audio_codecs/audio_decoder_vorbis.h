// Decodes an Ogg Vorbis page stream given as arbitrary slices of its bytes (libogg + libvorbis). Each
// beginning-of-stream page of a Vorbis stream starts decoding afresh (a stream whose headers are sent again
// after a seek, or the next link of a chained file); pages of other streams are passed over.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstddef>

#include "media_library/audio_codecs/pcm_converter.h"

class VorbisPageDecoder {
  public:
    VorbisPageDecoder();
    ~VorbisPageDecoder();
    VorbisPageDecoder(const VorbisPageDecoder&) = delete;
    VorbisPageDecoder& operator=(const VorbisPageDecoder&) = delete;

    // Decodes what the bytes complete and pushes the samples, in WAVE channel order, to `out`. False when no
    // memory could be had for the bytes.
    bool Feed(const BYTE* data, size_t size, PcmConverter& out);

  private:
    void HandlePage(ogg_page& page, PcmConverter& out);
    void HandlePacket(ogg_packet& packet, PcmConverter& out);
    void StartStream(int serial);
    void EndStream();

    ogg_sync_state sync_;
    ogg_stream_state stream_;
    bool streamOpen_ = false;
    // Headers taken in so far (3: decoding); a stream whose headers are broken waits for the next one.
    int headers_ = 0;
    bool broken_ = false;
    bool synthesis_ = false;
    vorbis_info info_;
    vorbis_comment comment_;
    vorbis_dsp_state dsp_;
    vorbis_block block_;
};
