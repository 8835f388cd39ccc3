#include "media_library/audio_codecs/audio_decoder_vorbis.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "media_objects/vorbis_block_overlap.h"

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

bool SameBytes(const ogg_packet& packet, const std::vector<unsigned char>& bytes) {
    return packet.bytes >= 0 && static_cast<size_t>(packet.bytes) == bytes.size() &&
           std::memcmp(packet.packet, bytes.data(), bytes.size()) == 0;
}

}  // namespace

VorbisPageDecoder::VorbisPageDecoder() {
    ogg_sync_init(&sync_);
    InitCodec();
}

VorbisPageDecoder::~VorbisPageDecoder() {
    EndStream();
    ClearCodec();
    ogg_sync_clear(&sync_);
}

void VorbisPageDecoder::InitCodec() {
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
    parsed_ = 0;
}

void VorbisPageDecoder::ClearCodec() {
    if (synthesis_) {
        vorbis_block_clear(&block_);
        vorbis_dsp_clear(&dsp_);
        synthesis_ = false;
    }
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
    parsed_ = 0;
}

void VorbisPageDecoder::EndStream() {
    if (streamOpen_) {
        ogg_stream_clear(&stream_);
        streamOpen_ = false;
    }
    headers_ = 0;
    broken_ = false;
}

void VorbisPageDecoder::StartStream(int serial) {
    if (streamOpen_)
        ogg_stream_reset_serialno(&stream_, serial);
    else
        streamOpen_ = ogg_stream_init(&stream_, serial) == 0;
    headers_ = 0;
    broken_ = false;
}

void VorbisPageDecoder::Restart() {
    skipBefore_.reset();
    ogg_sync_reset(&sync_);
    if (streamOpen_) ogg_stream_reset(&stream_);
    if (synthesis_) vorbis_synthesis_restart(&dsp_);
}

std::optional<std::int64_t> VorbisPageDecoder::EndPosition() const {
    if (!synthesis_ || dsp_.granulepos < 0) return std::nullopt;
    return dsp_.granulepos;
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
    int skip = PacketsToSkip(page);
    if (ogg_stream_pagein(&stream_, &page) != 0) return;
    ogg_packet packet;
    for (;;) {
        const int r = ogg_stream_packetout(&stream_, &packet);
        if (r == 0) break;
        if (r < 0) continue;  // a gap in the stream: the packet before it is lost
        if (skip > 0 && headers_ == 3 && vorbis_packet_blocksize(&info_, &packet) > 0) {
            --skip;
            continue;
        }
        HandlePacket(packet, out);
        if (broken_) break;
    }
}

int VorbisPageDecoder::PacketsToSkip(const ogg_page& page) {
    // Only where the position is not known yet (the synthesis has just started) and the page tells it. The
    // headers sent again after a restart may share the page: they must be the ones parsed, whose modes
    // tell the packets' blocks.
    if (!skipBefore_ || !synthesis_ || dsp_.granulepos >= 0) return 0;
    const std::int64_t granule = ogg_page_granulepos(&page);
    // The last page's granule cuts the stream's end short of its last block: it says nothing of the blocks.
    if (granule < 0 || ogg_page_continued(&page) || ogg_page_eos(&page)) return 0;
    // The blocks of the audio packets completed on the page, from its lacing values.
    std::vector<long> blocks;
    const int segments = page.header[26];
    const unsigned char* lacing = page.header + 27;
    long offset = 0, length = 0;
    for (int i = 0; i < segments; ++i) {
        length += lacing[i];
        if (lacing[i] == 255) continue;
        if (offset + length > page.body_len) return 0;
        ogg_packet p{};
        p.packet = page.body + offset;
        p.bytes = length;
        const long block = vorbis_packet_blocksize(&info_, &p);
        if (block > 0) {
            blocks.push_back(block);
        } else if (std::none_of(kept_.begin(), kept_.end(),
                                [&](const std::vector<unsigned char>& h) { return SameBytes(p, h); })) {
            return 0;  // a packet that is no audio of this stream nor one of its headers
        }
        offset += length;
        length = 0;
    }
    if (blocks.empty()) return 0;  // header pages: the first page of audio is still to come
    const std::int64_t target = *skipBefore_;
    skipBefore_.reset();
    // Packet j's samples end at end[j]: the page's granule for the last one, and each packet before ends
    // where the overlap of its block with the next one begins. Decoded from packet s on, the synthesis
    // gives the samples from end[s]: s is the last packet that ends at or before the target.
    int skip = 0;
    std::int64_t end = granule;
    for (int j = static_cast<int>(blocks.size()) - 1; j > 0; --j) {
        end -= VorbisPacketCompletes(blocks[static_cast<size_t>(j - 1)], blocks[static_cast<size_t>(j)]);
        if (end <= target) {
            skip = j - 1;
            break;
        }
    }
    // The samples before the page's first would lie before the stream's start: nothing is left out there,
    // where libvorbis trims the start by the samples it decoded.
    return end >= 0 ? skip : 0;
}

void VorbisPageDecoder::HandleHeader(ogg_packet& packet) {
    const int i = headers_;
    if (i < parsed_ && SameBytes(packet, kept_[static_cast<size_t>(i)])) {
        // The headers already parsed: once all three have come again, only the synthesis starts over.
        if (++headers_ == 3 && synthesis_) vorbis_synthesis_restart(&dsp_);
        return;
    }
    if (parsed_ > i) {
        // Another stream: its headers are parsed afresh, the ones it shares with the last stream again.
        ClearCodec();
        InitCodec();
        for (int j = 0; j < i; ++j) {
            std::vector<unsigned char>& bytes = kept_[static_cast<size_t>(j)];
            ogg_packet header{};
            header.packet = bytes.data();
            header.bytes = static_cast<long>(bytes.size());
            header.b_o_s = j == 0 ? 1 : 0;
            header.packetno = j;
            if (vorbis_synthesis_headerin(&info_, &comment_, &header) != 0) {
                broken_ = true;
                return;
            }
            parsed_ = j + 1;
        }
    }
    if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0) {
        broken_ = true;
        return;
    }
    kept_[static_cast<size_t>(i)].assign(packet.packet, packet.packet + packet.bytes);
    parsed_ = ++headers_;
    if (headers_ == 3) {
        if (vorbis_synthesis_init(&dsp_, &info_) != 0) {
            broken_ = true;
            return;
        }
        vorbis_block_init(&dsp_, &block_);
        synthesis_ = true;
    }
}

void VorbisPageDecoder::HandlePacket(ogg_packet& packet, PcmConverter& out) {
    if (headers_ < 3) {
        HandleHeader(packet);
        return;
    }
    if (!synthesis_) return;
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
