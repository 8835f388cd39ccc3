/*
 * Turns FOURCCs, wave format tags and fixed codecs into libavcodec's names: a lookup gives an
 * AVCodecID, and one helper turns the id into text. Audio tags meet the explicit cases first, and
 * only what those leave over reaches the RIFF table.
 */
#include "ogg_codecs/codec_name.h"

#include "platform/win_media_types.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// av_codec_get_id answers AV_CODEC_ID_NONE for a tag it cannot find, and libavcodec would name
// that id "none".
std::string NameOf(AVCodecID id) {
    return id == AV_CODEC_ID_NONE ? "unknown" : avcodec_get_name(id);
}

constexpr std::uint32_t kWaveFormatPcm = 0x0001;
constexpr std::uint32_t kWaveFormatIeeeFloat = 0x0003;

}  // namespace

std::string OgmVideoCodecName(std::uint32_t fourcc) {
    // The lookup walks the list of tables until a null pointer, so the closing nullptr has to
    // stay.
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    return NameOf(av_codec_get_id(tables, fourcc));
}

std::string OgmAudioCodecName(std::uint32_t formatTag, int bitsPerSample) {
    if (formatTag == kWaveFormatPcm) {
        switch (bitsPerSample) {
            case 8:
                return NameOf(AV_CODEC_ID_PCM_U8);
            case 24:
                return NameOf(AV_CODEC_ID_PCM_S24LE);
            case 32:
                return NameOf(AV_CODEC_ID_PCM_S32LE);
            // Every other depth, 0 included, is named as 16-bit.
            default:
                return NameOf(AV_CODEC_ID_PCM_S16LE);
        }
    }
    if (formatTag == kWaveFormatIeeeFloat)
        return NameOf(bitsPerSample == 64 ? AV_CODEC_ID_PCM_F64LE : AV_CODEC_ID_PCM_F32LE);
    // The tags the Ogg reader gives the Xiph codecs it reads from their own headers; Opus has no RIFF tag.
    if (formatTag == WAVE_FORMAT_OPUS) return NameOf(AV_CODEC_ID_OPUS);
    if (formatTag == WAVE_FORMAT_FLAC) return NameOf(AV_CODEC_ID_FLAC);
    if (formatTag == WAVE_FORMAT_SPEEX) return NameOf(AV_CODEC_ID_SPEEX);
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    return NameOf(av_codec_get_id(tables, formatTag));
}

std::string TheoraCodecName() {
    return NameOf(AV_CODEC_ID_THEORA);
}

std::string VorbisCodecName() {
    return NameOf(AV_CODEC_ID_VORBIS);
}

std::string OgmTextCodecName() {
    return NameOf(AV_CODEC_ID_TEXT);
}
