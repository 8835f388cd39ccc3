// Codec identifiers a video format names its decoder or encoder by (put_CodecId).
#pragma once

#include "platform/com_types.h"

inline constexpr LONG kCodecNone = 0;
inline constexpr LONG kCodecMpeg4 = 1;      // XVID, DIVX, 3IVX, 3IV2, MP4V
inline constexpr LONG kCodecMpeg1or2 = 21;  // MPG1, MPG2 (the FOURCC picks MPEG-1 or MPEG-2)
inline constexpr LONG kCodecH263 = 256;
inline constexpr LONG kCodecH264 = 257;
inline constexpr LONG kCodecSvq1 = 258;
inline constexpr LONG kCodecSvq3 = 259;
inline constexpr LONG kCodecDv = 260;
inline constexpr LONG kCodecMjpeg = 261;
inline constexpr LONG kCodecDx50 = 262;
inline constexpr LONG kCodecMsMpeg4v1 = 263;
inline constexpr LONG kCodecMsMpeg4v2 = 264;
inline constexpr LONG kCodecMsMpeg4v3 = 265;
inline constexpr LONG kCodecCinepak = 266;
inline constexpr LONG kCodecIndeo3 = 268;
inline constexpr LONG kCodecH263i = 269;
inline constexpr LONG kCodecFlv1 = 270;
inline constexpr LONG kCodecHuffyuv = 275;
inline constexpr LONG kCodecCyuv = 282;
inline constexpr LONG kCodecH261 = 283;
inline constexpr LONG kCodecAsv1 = 284;
inline constexpr LONG kCodecAsv2 = 285;
inline constexpr LONG kCodecQpeg = 286;
inline constexpr LONG kCodecVp6f = 300;
inline constexpr LONG kCodecVp6 = 301;
inline constexpr LONG kCodecWmv3 = 305;
inline constexpr LONG kCodecTheora = 306;
