// The pages of an Ogg file in order, read through libogg's sync layer in blocks, for the subcommands that
// rewrite a file page by page (tags, cut). Bytes that are no page are passed over, as every Ogg reader does.
#pragma once

#include <ogg/ogg.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ogg_codecs/ogg_raii.h"

class OggPageSource {
  public:
    // Throws ToolError with the system's reason when `path` cannot be opened.
    explicit OggPageSource(const std::string& path);
    // The next page (valid until the next call); false at the end of the file. Throws ToolError on a read
    // error.
    bool Next(ogg_page* page);

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::string path_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    OggSyncState sync_;
};

// A new libogg stream state for `serial`.
OggStreamStatePtr MakeOggStreamState(int serial);
