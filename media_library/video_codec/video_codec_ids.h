// Which libavcodec decoder each codec identifier of a video format names.
#pragma once

#include "media_objects/codec_ids.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

// The decoder for `codecId` (media_objects/codec_ids.h); the FOURCC of the format picks between MPEG-1 and
// MPEG-2 for kCodecMpeg1or2. AV_CODEC_ID_NONE for an identifier with no entry.
AVCodecID VideoDecoderId(LONG codecId, DWORD fourcc);

// The decoder of this libavcodec build for `codecId`, or null when the identifier has no entry or the build
// lacks that decoder. The pointer is static.
const AVCodec* FindVideoDecoder(LONG codecId, DWORD fourcc);
