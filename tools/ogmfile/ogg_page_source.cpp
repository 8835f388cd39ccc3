/*
 * Reads a file in 64 KiB blocks into libogg's sync buffer and takes pages from there, reading on
 * only when no complete page is left in it.
 */
#include "tools/ogmfile/ogg_page_source.h"

#include <cerrno>
#include <cstring>

#include "tools/ogmfile/tool_error.h"

namespace {

constexpr long kReadBlock = 1 << 16;

}  // namespace

OggPageSource::OggPageSource(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "rb")) {
    if (!file_) throw ToolError(path + ": " + std::strerror(errno));
}

bool OggPageSource::Next(ogg_page* page) {
    for (;;) {
        const int result = ogg_sync_pageout(sync_.get(), page);
        if (result == 1) return true;
        // Negative means bytes were skipped to find a page start; the buffer may still hold a
        // page, so ask again before reading.
        if (result < 0) continue;
        char* buffer = ogg_sync_buffer(sync_.get(), kReadBlock);
        if (!buffer) throw ToolError(path_ + ": out of memory");
        const std::size_t got = std::fread(buffer, 1, kReadBlock, file_.get());
        // A short read is still used; an unfinished page at the end of the file is dropped.
        if (got == 0) {
            if (std::ferror(file_.get())) throw ToolError(path_ + ": " + std::strerror(errno));
            return false;
        }
        ogg_sync_wrote(sync_.get(), static_cast<long>(got));
    }
}

OggStreamStatePtr MakeOggStreamState(int serial) {
    OggStreamStatePtr state(new ogg_stream_state);
    ogg_stream_init(state.get(), serial);
    return state;
}
