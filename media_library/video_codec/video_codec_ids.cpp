/*
 * Turns the codec identifier of a video format into a libavcodec decoder by a linear search of a
 * constant table. FindVideoDecoder builds on VideoDecoderId, which settles the one case that
 * depends on the FOURCC before it searches. No state is kept between calls, so they may come in
 * any order.
 */
#include "media_library/video_codec/video_codec_ids.h"

#include "platform/win_media_types.h"

namespace {

// Two identifiers may share a decoder, as kCodecMpeg4 and kCodecDx50 do, but a second row for the
// same identifier would never be reached, since the search stops at the first match.
struct CodecIdEntry {
    LONG codecId;
    AVCodecID decoder;
};

// kCodecMpeg1or2 is listed as MPEG-2: that decoder is the right one for every FOURCC but "MPG1".
constexpr CodecIdEntry kDecoders[] = {
    {kCodecMpeg4, AV_CODEC_ID_MPEG4},         {kCodecMpeg1or2, AV_CODEC_ID_MPEG2VIDEO},
    {kCodecH263, AV_CODEC_ID_H263},           {kCodecH264, AV_CODEC_ID_H264},
    {kCodecSvq1, AV_CODEC_ID_SVQ1},           {kCodecSvq3, AV_CODEC_ID_SVQ3},
    {kCodecDv, AV_CODEC_ID_DVVIDEO},          {kCodecMjpeg, AV_CODEC_ID_MJPEG},
    {kCodecDx50, AV_CODEC_ID_MPEG4},          {kCodecMsMpeg4v1, AV_CODEC_ID_MSMPEG4V1},
    {kCodecMsMpeg4v2, AV_CODEC_ID_MSMPEG4V2}, {kCodecMsMpeg4v3, AV_CODEC_ID_MSMPEG4V3},
    {kCodecCinepak, AV_CODEC_ID_CINEPAK},     {kCodecIndeo3, AV_CODEC_ID_INDEO3},
    {kCodecH263i, AV_CODEC_ID_H263I},         {kCodecFlv1, AV_CODEC_ID_FLV1},
    {kCodecHuffyuv, AV_CODEC_ID_HUFFYUV},     {kCodecCyuv, AV_CODEC_ID_CYUV},
    {kCodecH261, AV_CODEC_ID_H261},           {kCodecAsv1, AV_CODEC_ID_ASV1},
    {kCodecAsv2, AV_CODEC_ID_ASV2},           {kCodecQpeg, AV_CODEC_ID_QPEG},
    {kCodecVp6f, AV_CODEC_ID_VP6F},           {kCodecVp6, AV_CODEC_ID_VP6},
    {kCodecWmv3, AV_CODEC_ID_WMV3},           {kCodecTheora, AV_CODEC_ID_THEORA},
};

}  // namespace

AVCodecID VideoDecoderId(LONG codecId, DWORD fourcc) {
    // Must come before the search, whose row for this identifier answers MPEG-2; a FOURCC of 0
    // therefore gives MPEG-2.
    if (codecId == kCodecMpeg1or2 && fourcc == MakeFourCC("MPG1")) return AV_CODEC_ID_MPEG1VIDEO;
    for (const CodecIdEntry& entry : kDecoders)
        if (entry.codecId == codecId) return entry.decoder;
    return AV_CODEC_ID_NONE;
}

const AVCodec* FindVideoDecoder(LONG codecId, DWORD fourcc) {
    AVCodecID id = VideoDecoderId(codecId, fourcc);
    // Either kind of null may be passed on in a VideoDecoderSetup: VideoDecoder::Open returns
    // false for it.
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
}
