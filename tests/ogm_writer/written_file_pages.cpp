/*
 * Reads a written file back for the tests. The whole file goes into memory, libogg's sync layer
 * cuts it into pages, and each page becomes a PageInfo that owns its bytes. Shell commands run
 * through a pipe that yields their output and exit code. A file that can't be opened reads as
 * empty and so gives no pages.
 */
#include "tests/ogm_writer/written_file_pages.h"

#include <ogg/ogg.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ogm_test {

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<PageInfo> ReadPages(const std::string& path, long* trailing) {
    std::vector<unsigned char> data = ReadFile(path);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(data.size()));
    std::copy(data.begin(), data.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(data.size()));
    std::vector<PageInfo> pages;
    long skipped = 0;
    ogg_page page;
    for (;;) {
        long r = ogg_sync_pageseek(&sync, &page);
        if (r == 0) break;
        if (r < 0) {
            skipped += -r;
            continue;
        }
        PageInfo info;
        info.serial = static_cast<std::uint32_t>(ogg_page_serialno(&page));
        info.pageNumber = ogg_page_pageno(&page);
        info.granule = ogg_page_granulepos(&page);
        info.bos = ogg_page_bos(&page) != 0;
        info.eos = ogg_page_eos(&page) != 0;
        info.packetsEnding = ogg_page_packets(&page);
        // The copy is needed: page.body points into sync's buffer, which is freed below.
        info.body.assign(page.body, page.body + page.body_len);
        pages.push_back(std::move(info));
    }
    // Junk stepped over plus what is still unread when seeking stops: 100 junk bytes and a 30-byte
    // piece of a last page give 130.
    if (trailing) *trailing = skipped + sync.fill - sync.returned;
    ogg_sync_clear(&sync);
    return pages;
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    std::size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
    int status = pclose(pipe);
    // -1 also stands for a command ended by a signal.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace ogm_test
