/*
 * Turns text into an outline map and a fill map, then mixes those maps into picture memory. Layout
 * is the way in: when text or size changes, it has LoadFace open a font if none was tried yet, and
 * Render wraps the text through LineMaker, stacks the lines up from the bottom margin and
 * rasterises the glyphs. The Blend methods then darken pixels by the outline before whitening them
 * by the fill. The FreeType face is shared state: its pixel size must be set before anything is
 * measured, and a glyph load overwrites its single glyph slot.
 */
#include "media_library/text_overlay/text_overlay_render.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

#include FT_GLYPH_H
#include FT_STROKER_H

namespace {

constexpr const char* kFallbackFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct FontFile {
    std::string path;  // empty when fontconfig has no match
    int index = 0;
};

// The file fontconfig picks for the generic sans-serif family, looked up once per process in a configuration
// of its own, so the host's fontconfig state is left alone and nothing of the lookup stays allocated.
const FontFile& SansSerifFile() {
    // Initialising a function-local static is thread-safe, and a failed lookup is remembered as an
    // empty path rather than tried again.
    static const FontFile file = [] {
        FontFile f;
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return f;
        if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"))) {
            // Both substitutions must come before FcFontMatch, which expects a pattern already
            // completed by the configuration's rules and the defaults.
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result;
            if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
                FcChar8* path = nullptr;
                // The string belongs to the matched pattern, so it has to be copied before that
                // pattern is destroyed.
                if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
                    f.path = reinterpret_cast<const char*>(path);
                if (FcPatternGetInteger(match, FC_INDEX, 0, &f.index) != FcResultMatch) f.index = 0;
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pattern);
        }
        FcConfigDestroy(config);
        return f;
    }();
    return file;
}

// Moves value toward target by alpha / 255, rounded to nearest: alpha 0 gives value back and 255
// gives target. Mix(200, 0, 128) is (200 * 127 + 127) / 255 = 100. Arguments must lie in 0-255 for
// the result to fit a byte.
inline uint8_t Mix(int value, int target, int alpha) {
    return static_cast<uint8_t>((value * (255 - alpha) + target * alpha + 127) / 255);
}

struct PlacedGlyph {
    FT_UInt index;
    FT_Pos x;  // 26.6 pixels from the start of the line
};

// Holds one entry per character. The width is where the pen ends, last advance included, not the
// edge of the ink.
struct LaidLine {
    std::vector<PlacedGlyph> glyphs;
    FT_Pos width = 0;  // 26.6
};

// Borrows a face whose pixel size is already set. That size must stay the same between Wrap and
// Place, or lines that were wrapped to fit would be drawn at another width.
class LineMaker {
  public:
    explicit LineMaker(FT_Face face) : face_(face) {}

    LaidLine Place(const std::u32string& text) const {
        LaidLine line;
        FT_UInt previous = 0;
        FT_Pos pen = 0;
        for (char32_t c : text) {
            const FT_UInt index = FT_Get_Char_Index(face_, c);
            // Index 0 is the font's missing glyph and takes no part in kerning, nor does the first
            // character. The correction is added before the position is recorded, so it shifts
            // this glyph and those after it.
            if (previous && index && FT_HAS_KERNING(face_)) {
                FT_Vector kern;
                if (FT_Get_Kerning(face_, previous, index, FT_KERNING_DEFAULT, &kern) == 0) pen += kern.x;
            }
            line.glyphs.push_back({index, pen});
            // A glyph that fails to load keeps its entry but takes no width.
            if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) == 0) pen += face_->glyph->advance.x;
            previous = index;
        }
        line.width = pen;
        return line;
    }
    FT_Pos Measure(const std::u32string& text) const { return Place(text).width; }

    // Greedy wrapping at spaces; a word wider than a line is cut where it reaches the edge.
    void Wrap(const std::u32string& paragraph, FT_Pos maxWidth, std::vector<std::u32string>* lines) const {
        std::u32string line;
        size_t pos = 0;
        // The test is <= so that an empty paragraph still runs once and ends as one empty line,
        // which keeps blank lines in the text at full height.
        while (pos <= paragraph.size()) {
            size_t end = paragraph.find(U' ', pos);
            if (end == std::u32string::npos) end = paragraph.size();
            std::u32string word = paragraph.substr(pos, end - pos);
            pos = end + 1;
            // An empty line takes the word without a space, so leading spaces vanish. A double
            // space within a line yields an empty word and is kept.
            std::u32string candidate = line.empty() ? word : line + U' ' + word;
            if (Measure(candidate) <= maxWidth) {
                line = std::move(candidate);
                continue;
            }
            // The line is empty here when the paragraph's first word is too wide; pushing it would
            // put a blank line above that word.
            if (!line.empty()) lines->push_back(std::move(line));
            line.clear();
            // A word that fits on its own passes through Cut unchanged. What remains of it opens
            // the next line, where later words can still join it.
            Cut(word, maxWidth, lines);
            line = std::move(word);
        }
        lines->push_back(std::move(line));
    }

    // Cuts pieces off the front of a word wider than a line, each as long as fits (at least one character),
    // until the rest fits or is one character; the rest stays in `word`. Every width is that of the piece
    // measured on its own (as Measure gives it), taken from one pass over the word, so that a long word on a
    // narrow picture costs time in proportion to its length.
    void Cut(std::u32string& word, FT_Pos maxWidth, std::vector<std::u32string>* lines) const {
        const size_t n = word.size();
        // advance[i]: what character i advances the pen; kern[i]: the kerning between characters i - 1 and
        // i, which a piece starting at i does not have.
        std::vector<FT_Pos> advance(n, 0), kern(n, 0);
        FT_UInt previous = 0;
        FT_Pos rest = 0;  // width of word[start, n)
        for (size_t i = 0; i < n; ++i) {
            const FT_UInt index = FT_Get_Char_Index(face_, word[i]);
            if (previous && index && FT_HAS_KERNING(face_)) {
                FT_Vector k;
                if (FT_Get_Kerning(face_, previous, index, FT_KERNING_DEFAULT, &k) == 0) kern[i] = k.x;
            }
            if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) == 0) advance[i] = face_->glyph->advance.x;
            rest += (i > 0 ? kern[i] : 0) + advance[i];
            previous = index;
        }
        size_t start = 0;
        // With advances of 10, no kerning and maxWidth 25, five characters start with rest 50; two
        // pieces of two characters bring it to 30 and then 10, and the last character stays. The
        // first character of a piece is taken untested, so the loop moves on even when one glyph
        // is wider than the line.
        while (rest > maxWidth && n - start > 1) {
            size_t end = start + 1;
            FT_Pos width = advance[start];
            while (end < n && width + kern[end] + advance[end] <= maxWidth) {
                width += kern[end] + advance[end];
                ++end;
            }
            lines->push_back(word.substr(start, end - start));
            // The kerning across the cut goes too, because the next piece is measured without it.
            rest -= width + (end < n ? kern[end] : 0);
            start = end;
        }
        word.erase(0, start);
    }

  private:
    FT_Face face_;
};

// Merges one grey bitmap into a map, clipped to it. The pen and baseline are in picture pixels,
// while map rows count from c.top, and glyph->top is measured upward from the baseline: with
// baseline 100, glyph->top 20 and c.top 70, bitmap row 0 lands in map row 10.
void Blit(const FT_BitmapGlyph glyph, int penX, int baseline, TextCoverage& c, std::vector<uint8_t>& map) {
    const FT_Bitmap& b = glyph->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY || !b.buffer) return;
    const int pitch = b.pitch < 0 ? -b.pitch : b.pitch;
    for (int r = 0; r < static_cast<int>(b.rows); ++r) {
        const int y = baseline - glyph->top + r - c.top;
        if (y < 0 || y >= c.rows) continue;
        // A negative pitch means the rows are stored bottom first, so row r is counted from the
        // end of the buffer.
        const uint8_t* src =
            b.buffer + static_cast<size_t>(b.pitch >= 0 ? r : static_cast<int>(b.rows) - 1 - r) * pitch;
        uint8_t* dst = map.data() + static_cast<size_t>(y) * c.width;
        for (int col = 0; col < static_cast<int>(b.width); ++col) {
            const int x = penX + glyph->left + col;
            if (x < 0 || x >= c.width) continue;
            // Glyph boxes and strokes overlap, and a plain store would let the empty corner of one
            // glyph erase part of its neighbour.
            dst[x] = std::max(dst[x], src[col]);
        }
    }
}

// Renders `glyph` (consumed) to a bitmap and blits it.
void RenderGlyph(FT_Glyph glyph, int penX, int baseline, TextCoverage& c, std::vector<uint8_t>& map) {
    // On success the outline glyph is freed and replaced by the bitmap glyph; on failure it stays
    // as it was. Either way one glyph is left to release below.
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0)
        Blit(reinterpret_cast<FT_BitmapGlyph>(glyph), penX, baseline, c, map);
    FT_Done_Glyph(glyph);
}

}  // namespace

TextRenderer::~TextRenderer() {
    // The face goes first, since FT_Done_FreeType also frees faces that are still open and would
    // leave face_ dangling.
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
}

bool TextRenderer::LoadFace() {
    if (faceTried_) return face_ != nullptr;
    // Set before the attempt, so a failure is final for this renderer and later texts do not
    // search for fonts again.
    faceTried_ = true;
    if (FT_Init_FreeType(&library_) != 0) {
        library_ = nullptr;
        return false;
    }
    const FontFile& matched = SansSerifFile();
    if (matched.path.empty() || FT_New_Face(library_, matched.path.c_str(), matched.index, &face_) != 0) {
        face_ = nullptr;
        if (FT_New_Face(library_, kFallbackFont, 0, &face_) != 0) face_ = nullptr;
    }
    // Render needs free choice of pixel size and outlines to stroke, which a bitmap-only face does
    // not offer.
    if (face_ && !FT_IS_SCALABLE(face_)) {
        FT_Done_Face(face_);
        face_ = nullptr;
    }
    return face_ != nullptr;
}

const TextCoverage& TextRenderer::Layout(const std::u32string& text, int width, int height) {
    if (text != cachedText_ || width != cachedWidth_ || height != cachedHeight_) {
        // Cleared before the work, so an early return in Render leaves the result empty. The key
        // is stored regardless of the outcome, so a text that cannot be drawn is not retried on
        // every call. The returned reference shows new contents once another text or size is laid
        // out.
        coverage_ = TextCoverage{};
        cachedText_ = text;
        cachedWidth_ = width;
        cachedHeight_ = height;
        if (!text.empty() && width > 0 && height > 0 && LoadFace()) Render(text, width, height);
    }
    return coverage_;
}

void TextRenderer::Render(const std::u32string& text, int width, int height) {
    // For 1920 x 1080 this gives size 65, radius 4, side margin 96, bottom margin 45 and a line
    // limit of 1720 pixels, held as 110080 in 26.6 units.
    const int size = std::max(8, static_cast<int>(std::lround(height * 0.06)));
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(size)) != 0) return;
    const int radius = std::max(1, size / 14);
    const int sideMargin = width / 20;
    const int bottomMargin = std::max(2, height / 24);
    const FT_Pos maxWidth =
        std::max<FT_Pos>(64, static_cast<FT_Pos>(width - 2 * sideMargin - 2 * radius) * 64);

    // Paragraphs are the newline-separated parts; tabs count as spaces and carriage returns are dropped.
    const LineMaker maker(face_);
    std::vector<std::u32string> lines;
    std::u32string paragraph;
    // The index runs one past the end and reads a newline there, so the last paragraph is wrapped
    // like the others. A text ending in a newline therefore gets an empty last line, which lifts
    // the rest by one line.
    for (size_t i = 0; i <= text.size(); ++i) {
        const char32_t c = i < text.size() ? text[i] : U'\n';
        if (c == U'\n') {
            maker.Wrap(paragraph, maxWidth, &lines);
            paragraph.clear();
        } else if (c == U'\t') {
            paragraph.push_back(U' ');
        } else if (c != U'\r') {
            paragraph.push_back(c);
        }
    }

    const FT_Size_Metrics& m = face_->size->metrics;
    const int ascender = static_cast<int>(m.ascender >> 6);
    const int descender = static_cast<int>(-(m.descender >> 6));
    const int lineHeight = m.height > 0 ? static_cast<int>(m.height >> 6) : size * 6 / 5;
    const int count = static_cast<int>(lines.size());
    // Lines are placed from the bottom up, so extra lines push the first baseline higher, even
    // above row 0. With height 1080, margin 45, radius 4, ascender 60, descender 15, line height
    // 76 and two lines, the baselines are 1016 and 940, and the maps cover rows 874 to 1036.
    const int lastBaseline = height - bottomMargin - descender - radius;
    const int firstBaseline = lastBaseline - (count - 1) * lineHeight;
    const int top = std::max(0, firstBaseline - ascender - radius - 2);
    const int bottom = std::min(height, lastBaseline + descender + radius + 2);
    if (bottom <= top) return;

    TextCoverage c;
    c.width = width;
    c.top = top;
    c.rows = bottom - top;
    c.outline.assign(static_cast<size_t>(c.rows) * width, 0);
    c.fill.assign(c.outline.size(), 0);

    FT_Stroker stroker = nullptr;
    if (FT_Stroker_New(library_, &stroker) != 0) return;
    // The stroker takes its radius in 26.6 units; the miter limit of 0 has no effect with round
    // joins.
    FT_Stroker_Set(stroker, radius * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    for (int i = 0; i < count; ++i) {
        const int baseline = firstBaseline + i * lineHeight;
        if (baseline + descender + radius < 0) continue;  // wholly above the picture
        const LaidLine line = maker.Place(lines[static_cast<size_t>(i)]);
        const FT_Pos start = (static_cast<FT_Pos>(width) * 64 - line.width) / 2;
        for (const PlacedGlyph& g : line.glyphs) {
            // Wrapping and placing reused the glyph slot, so the glyph is loaded again here, this
            // time as an outline even where the font embeds bitmaps.
            if (FT_Load_Glyph(face_, g.index, FT_LOAD_NO_BITMAP) != 0) continue;
            FT_Glyph glyph = nullptr;
            if (FT_Get_Glyph(face_->glyph, &glyph) != 0) continue;
            // Adding 32, half a pixel, rounds to the nearest pixel: start 15360 and g.x 100 give
            // 15492 >> 6 = 242.
            const int penX = static_cast<int>((start + g.x + 32) >> 6);
            FT_Glyph border = nullptr;
            if (glyph->format == FT_GLYPH_FORMAT_OUTLINE && FT_Glyph_Copy(glyph, &border) == 0) {
                // Asks for the outer border only and, on success, replaces the copy with it. On
                // failure the copy is still owned here and must be released.
                if (FT_Glyph_StrokeBorder(&border, stroker, 0, 1) == 0)
                    RenderGlyph(border, penX, baseline, c, c.outline);
                else
                    FT_Done_Glyph(border);
            }
            RenderGlyph(glyph, penX, baseline, c, c.fill);
        }
    }
    FT_Stroker_Done(stroker);
    // The outline lies under the whole glyph, so the fill's own anti-aliased edge blends over black.
    for (size_t i = 0; i < c.fill.size(); ++i) c.outline[i] = std::max(c.outline[i], c.fill[i]);
    // Published only when complete, so a failure above never leaves half-drawn maps in coverage_.
    coverage_ = std::move(c);
}

void TextRenderer::BlendRgb(const TextCoverage& c, const PlaneView& rgb, int bytesPerPixel) {
    for (int r = 0; r < c.rows; ++r) {
        uint8_t* row = rgb.Row(c.top + r);
        const uint8_t* o = c.outline.data() + static_cast<size_t>(r) * c.width;
        const uint8_t* f = c.fill.data() + static_cast<size_t>(r) * c.width;
        for (int x = 0; x < c.width; ++x) {
            if ((o[x] | f[x]) == 0) continue;
            uint8_t* p = row + static_cast<size_t>(x) * bytesPerPixel;
            // Black and white are equal in all three channels, so RGB and BGR order both work, and
            // a fourth byte is left as it was. A value of 200 with outline 255 and fill 128 goes
            // to 0, then to 128.
            for (int k = 0; k < 3; ++k) p[k] = Mix(Mix(p[k], 0, o[x]), 255, f[x]);
        }
    }
}

void TextRenderer::BlendRgb555(const TextCoverage& c, const PlaneView& rgb) {
    // Repeating the top bits maps 31 to 255, so full white is reachable; reduce brings values
    // back, as in 16 to 132 to 16.
    auto expand = [](int v) { return (v << 3) | (v >> 2); };
    auto reduce = [](int v) { return (v * 31 + 127) / 255; };
    for (int r = 0; r < c.rows; ++r) {
        uint8_t* row = rgb.Row(c.top + r);
        const uint8_t* o = c.outline.data() + static_cast<size_t>(r) * c.width;
        const uint8_t* f = c.fill.data() + static_cast<size_t>(r) * c.width;
        for (int x = 0; x < c.width; ++x) {
            if ((o[x] | f[x]) == 0) continue;
            uint8_t* p = row + static_cast<size_t>(x) * 2;
            // Pixels are read and written as little-endian bytes whatever the host order, and the
            // top bit is carried over unchanged.
            const int w = p[0] | (p[1] << 8);
            int parts[3] = {(w >> 10) & 31, (w >> 5) & 31, w & 31};
            for (int& v : parts) v = reduce(Mix(Mix(expand(v), 0, o[x]), 255, f[x]));
            const int out = (w & 0x8000) | (parts[0] << 10) | (parts[1] << 5) | parts[2];
            p[0] = static_cast<uint8_t>(out);
            p[1] = static_cast<uint8_t>(out >> 8);
        }
    }
}

void TextRenderer::BlendYuv420(const TextCoverage& c, const PlaneView& y, const PlaneView& u,
                               const PlaneView& v) {
    // Studio-range black and white; both have neutral chroma.
    for (int r = 0; r < c.rows; ++r) {
        uint8_t* row = y.Row(c.top + r);
        const uint8_t* o = c.outline.data() + static_cast<size_t>(r) * c.width;
        const uint8_t* f = c.fill.data() + static_cast<size_t>(r) * c.width;
        for (int x = 0; x < c.width; ++x) {
            if ((o[x] | f[x]) == 0) continue;
            row[x] = Mix(Mix(row[x], 16, o[x]), 235, f[x]);
        }
    }
    // A chroma sample moves toward neutral by the mean of what the text covers of its luma pixels.
    const int chromaWidth = (c.width + 1) / 2;
    for (int cy = c.top / 2; cy <= (c.top + c.rows - 1) / 2; ++cy) {
        uint8_t* urow = u.Row(cy);
        uint8_t* vrow = v.Row(cy);
        for (int cx = 0; cx < chromaWidth; ++cx) {
            // Sums how much of the picture still shows through the four luma pixels, 255 for each
            // untouched one.
            int keep = 0;
            for (int dy = 0; dy < 2; ++dy) {
                const int r = 2 * cy + dy - c.top;
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = 2 * cx + dx;
                    // Pixels outside the maps count as uncovered. With c.top 5, chroma row 2 spans
                    // picture rows 4 and 5, and row 4 is not in the maps.
                    if (r < 0 || r >= c.rows || x >= c.width) {
                        keep += 255;
                        continue;
                    }
                    const size_t i = static_cast<size_t>(r) * c.width + x;
                    keep += (255 - c.outline[i]) * (255 - c.fill[i]) / 255;
                }
            }
            // Two pixels fully covered and two untouched give keep 510 and alpha 255 - 512 / 4 =
            // 127, so a chroma value of 200 becomes 164.
            const int alpha = 255 - (keep + 2) / 4;
            if (alpha == 0) continue;
            urow[cx] = Mix(urow[cx], 128, alpha);
            vrow[cx] = Mix(vrow[cx], 128, alpha);
        }
    }
}
