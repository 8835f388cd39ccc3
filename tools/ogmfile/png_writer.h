// Writes an RGB picture as an 8-bit RGB PNG file with libpng, through OutputFile: the file takes its name
// once it is complete. Throws ToolError when the file cannot be written.
#pragma once

#include <string>

#include "tools/ogmfile/rgb_image.h"

void WritePng(const std::string& path, const RgbImage& image);
