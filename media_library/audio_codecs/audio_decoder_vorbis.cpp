#include "media_library/audio_codecs/audio_decoder_vorbis.h"

#include <cstring>
#include <vector>

namespace {

// Vorbis channel i of an n-channel stream goes to WAVE position kToWave[n][i] (the Vorbis I mapping order for
// up to 8 channels: 3 = L C R, 5 = L C R Ls Rs, 6 = L C R Ls Rs LFE, 7 = L C R Ls Rs Cs LFE,
// 8 = L C R Ls Rs Lb Rb LFE).
constexpr int kToWave[9][8] = {
    {},
    {0},
    {0, 1},
    {0, 2, 1},
    {0, 1, 2, 3},
    {0, 2, 1, 3, 4},
    {0, 2, 1, 4, 5, 3},
    {0, 2, 1, 5, 6, 4, 3},
    {0, 2, 1, 6, 7, 4, 5, 3},
};

// The speakers of the channels once they are in WAVE order.
uint64_t VorbisWaveMask(int channels) {
    switch (channels) {
        case 1:
            return AV_CH_LAYOUT_MONO;
        case 2:
            return AV_CH_LAYOUT_STEREO;
        case 3:
            return AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT | AV_CH_FRONT_CENTER;
        case 4:
            return AV_CH_LAYOUT_QUAD;
        case 5:
            return AV_CH_LAYOUT_5POINT0_BACK;
        case 6:
            return AV_CH_LAYOUT_5POINT1_BACK;
        case 7:
            return AV_CH_LAYOUT_6POINT1;
        case 8:
            return AV_CH_LAYOUT_7POINT1;
        default:
            return 0;
    }
}

bool IsVorbisIdentification(const ogg_page& page) {
    // The identification packet fills the first page of a Vorbis stream on its own.
    return page.body_len >= 7 && page.body[0] == 1 && std::memcmp(page.body + 1, "vorbis", 6) == 0;
}

}  // namespace

VorbisPageDecoder::VorbisPageDecoder() {
    ogg_sync_init(&sync_);
}

VorbisPageDecoder::~VorbisPageDecoder() {
    EndStream();
    ogg_sync_clear(&sync_);
}

void VorbisPageDecoder::EndStream() {
    if (synthesis_) {
        vorbis_block_clear(&block_);
        vorbis_dsp_clear(&dsp_);
        synthesis_ = false;
    }
    if (streamOpen_) {
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
        ogg_stream_clear(&stream_);
        streamOpen_ = false;
    }
    headers_ = 0;
    broken_ = false;
}

void VorbisPageDecoder::StartStream(int serial) {
    EndStream();
    ogg_stream_init(&stream_, serial);
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
    streamOpen_ = true;
}

bool VorbisPageDecoder::Feed(const BYTE* data, size_t size, PcmConverter& out) {
    while (size > 0) {
        // Bounded slices keep libogg's buffer small whatever the chunk size.
        const size_t piece = size < 65536 ? size : 65536;
        char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(piece));
        if (!buffer) return false;
        std::memcpy(buffer, data, piece);
        ogg_sync_wrote(&sync_, static_cast<long>(piece));
        data += piece;
        size -= piece;
        ogg_page page;
        for (;;) {
            const int r = ogg_sync_pageout(&sync_, &page);
            if (r == 0) break;
            if (r < 0) continue;  // bytes skipped to the next capture pattern
            HandlePage(page, out);
        }
    }
    return true;
}

void VorbisPageDecoder::HandlePage(ogg_page& page, PcmConverter& out) {
    if (ogg_page_bos(&page)) {
        if (!IsVorbisIdentification(page)) return;
        StartStream(ogg_page_serialno(&page));
    }
    if (!streamOpen_ || broken_ || ogg_page_serialno(&page) != stream_.serialno) return;
    if (ogg_stream_pagein(&stream_, &page) != 0) return;
    ogg_packet packet;
    for (;;) {
        const int r = ogg_stream_packetout(&stream_, &packet);
        if (r == 0) break;
        if (r < 0) continue;  // a gap in the stream: the packet before it is lost
        HandlePacket(packet, out);
        if (broken_) break;
    }
}

void VorbisPageDecoder::HandlePacket(ogg_packet& packet, PcmConverter& out) {
    if (headers_ < 3) {
        if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0) {
            broken_ = true;
            return;
        }
        if (++headers_ == 3) {
            if (vorbis_synthesis_init(&dsp_, &info_) != 0) {
                broken_ = true;
                return;
            }
            vorbis_block_init(&dsp_, &block_);
            synthesis_ = true;
        }
        return;
    }
    // libvorbis would cut decoded samples to the granule positions of the pages, at the start of the stream
    // and at its end. The pages this decoder is given are rebuilt from the stored packets and carry no real
    // positions (0, or a time after a seek), so every sample is kept.
    packet.granulepos = -1;
    // A packet that does not decode (damaged, or a stray header) is passed over.
    if (vorbis_synthesis(&block_, &packet) != 0 || vorbis_synthesis_blockin(&dsp_, &block_) != 0) return;

    const int channels = info_.channels;
    AVChannelLayout layout{};
    const uint64_t mask = VorbisWaveMask(channels);
    if (mask)
        av_channel_layout_from_mask(&layout, mask);
    else
        av_channel_layout_default(&layout, channels);
    std::vector<const uint8_t*> planes(static_cast<size_t>(channels));
    float** pcm = nullptr;
    int samples = 0;
    while ((samples = vorbis_synthesis_pcmout(&dsp_, &pcm)) > 0) {
        for (int i = 0; i < channels; ++i) {
            const int wave = channels <= 8 ? kToWave[channels][i] : i;
            planes[static_cast<size_t>(wave)] = reinterpret_cast<const uint8_t*>(pcm[i]);
        }
        out.Push(planes.data(), samples, AV_SAMPLE_FMT_FLTP, layout, static_cast<int>(info_.rate));
        vorbis_synthesis_read(&dsp_, samples);
    }
    av_channel_layout_uninit(&layout);
}
