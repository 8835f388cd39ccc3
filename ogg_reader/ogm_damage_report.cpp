/*
 * Turns the byte ranges the scan passed over into classified damage entries and words them for a
 * reader. AddPassedOver walks a range from front to back, reading the file by position, and hands
 * what it finds to Add, which keeps the totals and a bounded list. Finish then sorts and trims
 * that list, so it belongs after the last Add.
 */
#include "ogg_reader/ogm_damage_report.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <span>

#include "ogg_codecs/ogg_page.h"

namespace {
constexpr std::size_t kSearchChunk = std::size_t{1} << 16;

// Loops because pread may return fewer bytes than asked. End of file and a read error both end the
// loop, so a short count is the only sign of either.
std::size_t ReadAt(int descriptor, std::int64_t at, std::size_t count, unsigned char* into) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(descriptor, into + got, count - got, static_cast<off_t>(at) + got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// The offset of the first capture pattern in [from, to), or `to`.
std::int64_t FindCapture(int descriptor, std::int64_t from, std::int64_t to) {
    // Successive chunks share this many bytes, so a pattern split across a chunk boundary is found
    // whole in the next chunk. The read may also run this far past `to`, for a pattern that starts
    // just before it.
    constexpr std::size_t kOverlap = sizeof kOggCapturePattern - 1;
    std::vector<unsigned char> chunk(kSearchChunk + kOverlap);
    while (from < to) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(to - from + kOverlap, chunk.size()));
        const std::size_t got = ReadAt(descriptor, from, want, chunk.data());
        // Also guarantees progress: past this point `from` moves on by at least one byte.
        if (got <= kOverlap) return to;
        const std::size_t found = FindOggCapture({chunk.data(), got});
        if (found < got) return std::min(to, from + static_cast<std::int64_t>(found));
        from += static_cast<std::int64_t>(got - kOverlap);
    }
    return to;
}

std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
}  // namespace

// The totals count every entry, including those the full list no longer takes.
void OgmDamageReport::Add(const Entry& entry) {
    Total& total = totals[static_cast<std::size_t>(entry.kind)];
    ++total.count;
    total.amount += entry.amount;
    // Two sources add entries, each in file order: the first kMaxEntries of each hold the first of both.
    if (entries.size() < 2 * kMaxEntries) entries.push_back(entry);
}

// For example, if [1000, 5000) starts with a version 0 page of 3000 bytes and holds no later
// capture pattern, it yields Checksum with 3000 at 1000, then Junk with 1000 at 4000.
void OgmDamageReport::AddPassedOver(int descriptor, std::int64_t from, std::int64_t to, bool fileEnds) {
    unsigned char start[kOggPageLargestHeaderSize];
    std::int64_t pos = from;
    while (pos < to) {
        const std::size_t got = ReadAt(
            descriptor, pos,
            static_cast<std::size_t>(std::min<std::int64_t>(to - pos, kOggPageLargestHeaderSize)), start);
        if (got == 0) return;
        const std::span<const std::uint8_t> bytes(start, got);
        if (StartsWithOggCapture(bytes)) {
            const std::optional<std::uint32_t> pageSerial = SerialAtOggPageStart(bytes);
            // The wider signed type holds every 32-bit serial and leaves -1 free for an unreadable
            // one.
            const std::int64_t serial = pageSerial ? std::int64_t{*pageSerial} : -1;
            const std::optional<OggPageHeader> header = OggPageHeader::At(bytes);
            const std::int64_t length = header ? static_cast<std::int64_t>(header->PageSize()) : 0;
            if (!header || pos + length > to) {
                // The page's bytes reach past what was passed over: at the end of the file, a page the file
                // cuts short; elsewhere a page whose header is damaged, running into the sound page after it.
                const Kind kind = fileEnds ? Kind::CutShort : Kind::Checksum;
                Add(Entry{kind, pos, serial, -1, to - pos});
                return;
            }
            // A capture pattern with another version is not taken as a page; it falls through and
            // counts as junk.
            if (header->Version() == 0) {
                Add(Entry{Kind::Checksum, pos, serial, -1, length});
                pos += length;
                continue;
            }
        }
        // Starting at pos + 1 keeps a rejected pattern at `pos` from being found again, which
        // would loop forever.
        const std::int64_t next = FindCapture(descriptor, pos + 1, to);
        Add(Entry{Kind::Junk, pos, -1, -1, next - pos});
        pos = next;
    }
}

void OgmDamageReport::Finish() {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
    // Trimming must follow the sort, or later entries could displace earlier ones.
    if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
}

std::string OgmDamageReport::Describe(const Entry& entry) {
    switch (entry.kind) {
        case Kind::Junk:
            return Plural(entry.amount, "byte", "bytes") + " of junk";
        case Kind::Checksum:
            return "a page of " + Plural(entry.amount, "byte", "bytes") + " failed its checksum";
        case Kind::GranuleNotTaken:
            return Plural(entry.amount, "page's granule", "pages' granules") + " not taken";
        case Kind::CutShort:
            return "the stream is cut short: the file ends " + Plural(entry.amount, "byte", "bytes") +
                   " into its last page";
        case Kind::SerialReused:
            return "a stream begins again under a serial in use: the last " +
                   Plural(entry.amount, "byte", "bytes") + " of the file are not read";
    }
    return {};
}
