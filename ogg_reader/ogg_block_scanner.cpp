/*
 * Walks one block probe by probe, stepping over a whole page when one is found and to the next
 * capture candidate otherwise, and notes how far into the file each step had to look.
 */
#include "ogg_reader/ogg_block_scanner.h"

#include <algorithm>

#include "ogg_codecs/ogg_page_probe.h"

void ScanBlock(const unsigned char* data, std::int64_t dataOffset, std::size_t dataSize,
               std::int64_t blockBegin, std::int64_t blockEnd, bool dataReachesEnd, BlockScan* out) {
    out->pages.clear();
    out->endsAt = -1;
    std::int64_t need = 0;
    const std::int64_t dataEnd = dataOffset + static_cast<std::int64_t>(dataSize);
    std::int64_t pos = blockBegin;
    while (pos < blockEnd && pos < dataEnd) {
        const unsigned char* at = data + (pos - dataOffset);
        const auto available = static_cast<std::size_t>(dataEnd - pos);
        const OggPageProbe probe = ProbeOggPage(at, available);
        // Failed checks count too: if one looked up to offset 500 and the page found next needs
        // only 400, that page records 500.
        need = std::max(need, pos + static_cast<std::int64_t>(probe.need));
        if (probe.kind == OggPageProbe::Kind::NeedMore) {
            // The data reach blockEnd + a whole page: only the end of the file makes the sync layer wait.
            if (dataReachesEnd) out->endsAt = pos;
            break;
        }
        if (probe.kind == OggPageProbe::Kind::Page) {
            out->pages.push_back(ScannedPage{pos, static_cast<std::uint32_t>(probe.length), need});
            need = 0;
            // This may pass blockEnd, since only a page's start has to lie in the block.
            pos += static_cast<std::int64_t>(probe.length);
        } else {
            pos += static_cast<std::int64_t>(NextCaptureCandidate(at, available));
        }
    }
    out->tailNeed = need;
}
