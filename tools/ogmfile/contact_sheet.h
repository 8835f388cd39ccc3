// A contact sheet: pictures laid out in a grid on a dark background, each with a text label drawn by the
// media library's text overlay object.
#pragma once

#include <string>
#include <vector>

#include "tools/ogmfile/component_host.h"
#include "tools/ogmfile/rgb_image.h"

class ContactSheet {
  public:
    ContactSheet(int count, int tileWidth, int tileHeight);

    // Draws `label` onto `tile` (tileWidth x tileHeight) and puts it in the next place of the grid.
    void Add(const ComponentHost& host, RgbImage tile, const std::string& label);
    const RgbImage& Image() const { return sheet_; }

  private:
    int columns_, tileWidth_, tileHeight_;
    int placed_ = 0;
    RgbImage sheet_;
};
