/*
 * Builds one large RGB picture out of equally sized tiles, filled row by row from the top left.
 * The constructor fixes the grid and the sheet size from the tile count. Add then copies the tile
 * through a 24-bit frame to get its label drawn and pastes the result into the next cell. Cells
 * follow the order of the Add calls, counted by `placed_`.
 */
#include "tools/ogmfile/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "media_objects/color_space.h"
#include "platform/bstr.h"
#include "tools/ogmfile/frame_picture.h"
#include "tools/ogmfile/tool_error.h"

namespace {

constexpr int kGap = 8;
constexpr std::uint8_t kBackground = 32;

// Quotes stay as they are, since the label goes into element content and not into an attribute.
std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The overlay draws into frames of the media library; the tile goes in as a 24-bit frame and comes back
// with the text. White text with a black outline reads the same whichever byte order the frame assumes.
void DrawLabel(const ComponentHost& host, RgbImage& tile, const std::string& label) {
    auto overlay = host.CreateMediaObject<IKrellTextOverlay>(CLSID_KrellTextOverlay, "the text overlay");
    auto frame =
        host.CreateMediaObject<IKrellUncompressedVideoFrame>(CLSID_KrellUncompressedVideoFrame, "a frame");
    frame->put_ColorSpace(kColorRgb24);
    frame->put_Width(tile.width);
    frame->put_Height(tile.height);
    frame->put_Reserved(0);
    Check(frame->SetDefaultProperties(), "frame layout");
    Check(frame->AllocateBuffer(-1), "frame buffer");
    std::optional<FramePicture> picture = ReadFramePicture(frame.Get());
    if (!picture || picture->planes[0].rowBytes != std::size_t(tile.width) * 3)
        throw ToolError("the media library gave an unusable frame");
    // Rows are addressed top first however the frame stores them, so both copies keep the tile
    // upright. The const_cast is needed because PlaneRows gives read-only pointers, while the tile
    // is written into the buffer here.
    auto rowOf = [&](int y) { return const_cast<BYTE*>(picture->planes[0].Row(y)); };
    for (int y = 0; y < tile.height; ++y) std::memcpy(rowOf(y), tile.Row(y), std::size_t(tile.width) * 3);

    BStr name("SetText");
    VARIANT text{};
    text.vt = VT_BSTR;
    BStr xml("<SetText><TextSettings><Text>" + XmlEscaped(label) + "</Text></TextSettings></SetText>");
    // The VARIANT only borrows the string, so `xml` must outlive the call and the VARIANT is not
    // cleared.
    text.bstrVal = xml.Get();
    Check(overlay->SetAdditionalParam(name.Get(), text), "text overlay");
    Check(overlay->TransformFrame(frame.Get()), "text overlay");
    for (int y = 0; y < tile.height; ++y) std::memcpy(tile.Row(y), rowOf(y), std::size_t(tile.width) * 3);
}

}  // namespace

// The column count is the square root of `count` rounded up, and at least 1 so that the divisions
// by `columns_` also work for a count of 0. A count of 7 gives 3 columns and (7 + 2) / 3 = 3 rows.
ContactSheet::ContactSheet(int count, int tileWidth, int tileHeight)
    : columns_(std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count)))))),
      tileWidth_(tileWidth),
      tileHeight_(tileHeight) {
    const int rows = (count + columns_ - 1) / columns_;
    // One gap comes before the first tile and one after each tile: 3 columns of 160 pixels make 8
    // + 3 * 168 = 512.
    sheet_ = RgbImage(kGap + columns_ * (tileWidth + kGap), kGap + rows * (tileHeight + kGap), kBackground);
}

void ContactSheet::Add(const ComponentHost& host, RgbImage tile, const std::string& label) {
    DrawLabel(host, tile, label);
    const int column = placed_ % columns_, row = placed_ / columns_;
    sheet_.Paste(tile, kGap + column * (tileWidth_ + kGap), kGap + row * (tileHeight_ + kGap));
    ++placed_;
}
