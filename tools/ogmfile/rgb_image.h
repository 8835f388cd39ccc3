// Pictures the tool writes out: 8-bit RGB, three bytes per pixel, rows top-down without padding.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/ogmfile/frame_picture.h"

struct RgbImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 3 bytes

    RgbImage() = default;
    RgbImage(int w, int h, std::uint8_t grey) : width(w), height(h), pixels(std::size_t(w) * h * 3, grey) {}
    std::uint8_t* Row(int y) { return pixels.data() + std::size_t(y) * width * 3; }
    const std::uint8_t* Row(int y) const { return pixels.data() + std::size_t(y) * width * 3; }
    // Copies `other` with its top-left corner at (x, y); what falls outside is cut off.
    void Paste(const RgbImage& other, int x, int y);
};

// The frame's picture converted (libswscale: BT.601 limited range for YUV) and scaled to `width` x `height`.
// Throws ToolError when the conversion cannot be set up.
RgbImage ConvertToRgb(const FramePicture& picture, int width, int height);
