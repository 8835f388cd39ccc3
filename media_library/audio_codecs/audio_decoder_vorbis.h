// Decodes an Ogg Vorbis page stream given as arbitrary slices of its bytes (libogg + libvorbis). A
// beginning-of-stream page of a Vorbis stream starts a new stream (the next link of a chained file); when
// its headers are those already taken in (a stream whose headers are sent again after a seek) only the
// synthesis starts over, the parsed headers stay. Pages of other streams are passed over. The granule
// positions of the pages place the decoded samples in the stream, cut the stream's end where its last
// granule says, and its start where the first granule says it begins, as libvorbis does.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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
    // Drops the bytes, pages and overlapping samples of the stream where it stood; the headers stay, so the
    // next pages (of the same stream, from another place) decode at once.
    void Restart();
    // The stream position (in sample frames, as granules count) just past the last sample pushed; none until
    // a granule position has come since the stream or the synthesis started.
    std::optional<std::int64_t> EndPosition() const;
    // Until the next Restart: the packets of the first page that says where its samples lie (a granule
    // position) whose samples all lie before `sample` are left out, the one before the first needed
    // packet excepted (the synthesis starts with it).
    void SkipBefore(std::int64_t sample) { skipBefore_ = sample; }
    int Rate() const { return synthesis_ ? static_cast<int>(info_.rate) : 0; }

  private:
    void HandlePage(ogg_page& page, PcmConverter& out);
    void HandlePacket(ogg_packet& packet, PcmConverter& out);
    // The audio packets at the start of `page` that SkipBefore lets the decoder leave out.
    int PacketsToSkip(const ogg_page& page);
    // Takes one header packet of a stream that began on a beginning-of-stream page.
    void HandleHeader(ogg_packet& packet);
    void StartStream(int serial);
    void EndStream();
    // The parsed headers and synthesis state: cleared, and made ready to take headers again.
    void ClearCodec();
    void InitCodec();

    ogg_sync_state sync_;
    ogg_stream_state stream_;
    bool streamOpen_ = false;
    // Header packets of the current stream seen so far (3: decoding); a stream whose headers are broken
    // waits for the next one.
    int headers_ = 0;
    bool broken_ = false;
    // The three headers parsed into info_ and dsp_ (set up once all three are in).
    bool synthesis_ = false;
    // Header packets parsed into info_ (the first `parsed_` of kept_).
    int parsed_ = 0;
    std::array<std::vector<unsigned char>, 3> kept_;
    std::optional<std::int64_t> skipBefore_;
    vorbis_info info_;
    vorbis_comment comment_;
    vorbis_dsp_state dsp_;
    vorbis_block block_;
};
