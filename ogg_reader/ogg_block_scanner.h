// One worker's share of the parallel open-time scan: the pages that start in one block of the file.
//
// The worker walks its block by the sync layer's rules (ogg_page_probe.h) as if the scan stood at the block's
// first byte. Wherever the file-order walk meets this walk on a page it found, the two go on together, so
// from there on the pages and everything the walk checked between them are the scan's own; before that
// meeting the stitcher walks by itself (OggPageStitcher).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ScannedPage {
    std::int64_t offset;  // in the file
    std::uint32_t length;
    // The furthest file offset the sync layer had to hold for this page and for the positions checked
    // since the page before it in this block (or the block's start): what the sequential scan has read by
    // the time it returns the page, before rounding to its read size.
    std::int64_t need;
};

struct BlockScan {
    std::vector<ScannedPage> pages;  // in file order
    // The walk came to a position where the sync layer would wait for bytes past the end of the file: the
    // scan ends there. -1 when it did not.
    std::int64_t endsAt = -1;
    // As ScannedPage::need, for the positions checked after the last page (or in the whole block).
    std::int64_t tailNeed = 0;
};

// Walks the pages that start in [blockBegin, blockEnd). `data` holds the file's bytes from `dataOffset` on,
// `dataSize` of them, at least to blockEnd + kOggPageLargestSize or to the end of the file
// (`dataReachesEnd`).
void ScanBlock(const unsigned char* data, std::int64_t dataOffset, std::size_t dataSize,
               std::int64_t blockBegin, std::int64_t blockEnd, bool dataReachesEnd, BlockScan* out);
