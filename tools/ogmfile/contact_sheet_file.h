// A contact sheet of a file: frames spread evenly over its video, each labelled with its time, written as a
// PNG. `ogmfile thumbs` and the Python package's batch make their sheets with it.
#pragma once

#include <string>

#include "tools/ogmfile/component_host.h"

struct SheetOptions {
    int count = 12;          // pictures on the sheet
    int tileWidth = 320;     // width of each; the height follows from the display aspect ratio
    bool subtitles = false;  // the first text track drawn on the pictures
    bool progress = true;    // the tool's progress bar and -progress report while the sheet is made
};

// Writes the sheet of `path` to `sheetPath` and returns the number of pictures on it. Throws ToolError when
// the file has no video, delivers no frame or the sheet cannot be written.
int WriteContactSheetFile(const ComponentHost& host, const std::string& path, const std::string& sheetPath,
                          const SheetOptions& options);
