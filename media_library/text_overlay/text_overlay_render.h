// Lays subtitle text out with FreeType and blends it onto pictures: white glyphs with a black outline, lines
// centred, the last line a margin above the bottom, wrapped to the picture width, clipped to the picture.
#pragma once

#include <ft2build.h>

#include <cstdint>
#include <string>
#include <vector>
#include FT_FREETYPE_H

// Where the text of one picture size lies, and how much of each pixel the outline and the fill cover (0-255).
struct TextCoverage {
    int width = 0;  // picture width; the maps have this many columns
    int top = 0;    // first picture row (from the top) the maps cover
    int rows = 0;
    std::vector<uint8_t> outline;  // rows x width, row-major
    std::vector<uint8_t> fill;
    bool Empty() const { return rows == 0; }
};

// A picture plane in memory: `rows` rows of at least `rowBytes` bytes, `stride` apart; bottomUp means the
// first row in memory is the picture's bottom row.
struct PlaneView {
    uint8_t* data = nullptr;
    long stride = 0;
    int rows = 0;
    bool bottomUp = false;
    uint8_t* Row(int pictureRow) const {
        return data + (bottomUp ? rows - 1 - pictureRow : pictureRow) * stride;
    }
};

class TextRenderer {
  public:
    TextRenderer() = default;
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // The coverage of `text` on a width x height picture; the last result is kept and given again while text
    // and size stay the same. Empty when the text is empty or no font could be loaded.
    const TextCoverage& Layout(const std::u32string& text, int width, int height);

    // Blending onto the planes of each colour code. The planes must hold the picture the coverage was made
    // for.
    static void BlendYuv420(const TextCoverage& c, const PlaneView& y, const PlaneView& u,
                            const PlaneView& v);
    static void BlendRgb(const TextCoverage& c, const PlaneView& rgb, int bytesPerPixel);
    static void BlendRgb555(const TextCoverage& c, const PlaneView& rgb);

  private:
    bool LoadFace();
    void Render(const std::u32string& text, int width, int height);

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    bool faceTried_ = false;
    std::u32string cachedText_;
    int cachedWidth_ = -1;
    int cachedHeight_ = -1;
    TextCoverage coverage_;
};
