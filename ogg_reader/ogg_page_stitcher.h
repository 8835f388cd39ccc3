// The file-order pass of the parallel open-time scan: it walks the blocks in order and hands on exactly the
// pages the sequential scan would take, each once, in order.
//
// Where the walk stands on a page that the block's worker found, it follows the worker's pages from there:
// walks by the same rules from the same place go the same way. Elsewhere (the first bytes of a block, where
// a page from the block before ends, or after damage the worker's walk went differently) the stitcher walks
// by itself with the sync layer's rules, checksum included, until it meets the worker's walk or leaves the
// block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ogg_codecs/ogg_page_probe.h"
#include "ogg_reader/ogg_block_scanner.h"

struct StitchedPage {
    const unsigned char* bytes;  // the whole page, valid during the call that hands it on
    std::int64_t offset;
    std::size_t length;
    // The furthest file offset the sync layer had to hold to return this page, counting what it checked
    // since the page before.
    std::int64_t need;
};

class OggPageStitcher {
  public:
    enum class Outcome {
        Continue,  // the block is done; go on with the next
        End,       // the walk reached the end of the file's pages
        Stopped,   // the receiver of a page asked to stop
    };

    explicit OggPageStitcher(std::int64_t start) : pos(start) {}

    // Stitches the block that starts at `dataOffset` and ends before `blockEnd`, whose worker result is
    // `scan`. `data` holds the file's bytes from the block's start on (`dataSize` of them, as for ScanBlock).
    // `take(const StitchedPage&)` gets every page in order and returns false to stop.
    template <class Take>
    Outcome Stitch(const unsigned char* data, std::int64_t dataOffset, std::size_t dataSize,
                   std::int64_t blockEnd, bool dataReachesEnd, const BlockScan& scan, Take&& take);

  private:
    // The walk's next check is at `pos`, or, while `searching`, at the first 'O' at or after the start of
    // the next block (the walk passed over the rest of the blocks before).
    std::int64_t pos;
    bool searching = false;
    std::int64_t pendingNeed = 0;  // need of the positions checked since the last page handed on
};

template <class Take>
OggPageStitcher::Outcome OggPageStitcher::Stitch(const unsigned char* data, std::int64_t dataOffset,
                                                 std::size_t dataSize, std::int64_t blockEnd,
                                                 bool dataReachesEnd, const BlockScan& scan, Take&& take) {
    const auto& pages = scan.pages;
    const std::int64_t dataEnd = dataOffset + static_cast<std::int64_t>(dataSize);
    std::size_t i = 0;
    // A walk that passed over everything up to this block checks the same places the worker checked.
    bool merged = searching;
    bool exactFirst = false;  // the first page followed: its worker need counts checks the walk never made
    if (!merged) {
        for (;;) {
            if (pos >= blockEnd) return Outcome::Continue;  // a page from before reaches past this block
            while (i < pages.size() && pages[i].offset < pos) ++i;
            if (i < pages.size() && pages[i].offset == pos) {
                merged = exactFirst = true;
                break;
            }
            if (pos >= dataEnd) return dataReachesEnd ? Outcome::End : Outcome::Continue;
            const unsigned char* at = data + (pos - dataOffset);
            const auto available = static_cast<std::size_t>(dataEnd - pos);
            const OggPageProbe probe = ProbeOggPage(at, available);
            pendingNeed = std::max(pendingNeed, pos + static_cast<std::int64_t>(probe.need));
            if (probe.kind == OggPageProbe::Kind::NeedMore) return Outcome::End;
            if (probe.kind == OggPageProbe::Kind::Page) {
                if (!take(StitchedPage{at, pos, probe.length, pendingNeed})) return Outcome::Stopped;
                pendingNeed = 0;
                pos += static_cast<std::int64_t>(probe.length);
                continue;
            }
            const std::size_t skip = NextCaptureCandidate(at, available);
            if (skip == available && !dataReachesEnd) {
                // No 'O' up to the end of the data, which lies past the block: the next check is at the
                // first one of the blocks after.
                searching = true;
                pendingNeed = std::max(pendingNeed, scan.tailNeed);
                return Outcome::Continue;
            }
            pos += static_cast<std::int64_t>(skip);
        }
    }
    bool any = false;
    for (; i < pages.size(); ++i) {
        const ScannedPage& p = pages[i];
        const std::int64_t need =
            exactFirst && !any ? p.offset + static_cast<std::int64_t>(p.length) : p.need;
        const std::int64_t total = std::max(pendingNeed, need);
        if (!take(StitchedPage{data + (p.offset - dataOffset), p.offset, p.length, total}))
            return Outcome::Stopped;
        pendingNeed = 0;
        pos = p.offset + static_cast<std::int64_t>(p.length);
        any = true;
    }
    if (scan.endsAt >= 0) return Outcome::End;
    if (any && pos >= blockEnd) {
        searching = false;
        return Outcome::Continue;
    }
    // Behind the last page (or in a block without any) the worker passed over everything to the block end.
    searching = true;
    pendingNeed = std::max(pendingNeed, scan.tailNeed);
    return dataReachesEnd && blockEnd >= dataEnd ? Outcome::End : Outcome::Continue;
}
