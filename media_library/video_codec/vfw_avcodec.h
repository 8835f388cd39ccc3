// The Video-for-Windows decompressor we install: libavcodec behind the VfW driver interface.
// It accepts every FOURCC that libavformat's RIFF tag table maps to a video decoder (compared
// case-insensitively, as that table is) and writes 24-bit bottom-up BGR (BI_RGB).
#pragma once

#include "platform/vfw.h"

inline constexpr DWORD kAvcodecVfwHandler = MakeFourCC('K', 'L', 'A', 'V');

// Installs the driver once per process; later calls do nothing. The media module calls it when it is loaded
// (a codec pack that brings its own decompressor), so every process that can create media objects has it.
void InstallAvcodecDecompressor();
