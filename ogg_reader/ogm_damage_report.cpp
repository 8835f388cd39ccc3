#include "ogg_reader/ogm_damage_report.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ogg_codecs/ogg_page_probe.h"

namespace {
// The longest page header: the fixed part and 255 lacing values.
constexpr std::size_t kMaxHeader = 27 + 255;
constexpr std::size_t kSearchChunk = std::size_t{1} << 16;

std::size_t ReadAt(int descriptor, std::int64_t at, std::size_t count, unsigned char* into) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(descriptor, into + got, count - got, static_cast<off_t>(at) + got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// The offset of the first "OggS" in [from, to), or `to`.
std::int64_t FindCapture(int descriptor, std::int64_t from, std::int64_t to) {
    std::vector<unsigned char> chunk(kSearchChunk + 3);
    while (from < to) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(to - from + 3, chunk.size()));
        const std::size_t got = ReadAt(descriptor, from, want, chunk.data());
        if (got < 4) return to;
        for (std::size_t i = 0; i + 4 <= got; ++i)
            if (std::memcmp(chunk.data() + i, "OggS", 4) == 0)
                return std::min(to, from + static_cast<std::int64_t>(i));
        from += static_cast<std::int64_t>(got - 3);
    }
    return to;
}

std::int64_t SerialOf(const unsigned char* header, std::size_t size) {
    if (size < 18) return -1;
    return std::int64_t{header[14]} | std::int64_t{header[15]} << 8 | std::int64_t{header[16]} << 16 |
           std::int64_t{header[17]} << 24;
}

std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
}  // namespace

void OgmDamageReport::Add(const Entry& entry) {
    Total& total = totals[static_cast<std::size_t>(entry.kind)];
    ++total.count;
    total.amount += entry.amount;
    // Two sources add entries, each in file order: the first kMaxEntries of each hold the first of both.
    if (entries.size() < 2 * kMaxEntries) entries.push_back(entry);
}

void OgmDamageReport::AddPassedOver(int descriptor, std::int64_t from, std::int64_t to, bool fileEnds) {
    unsigned char header[kMaxHeader];
    std::int64_t pos = from;
    while (pos < to) {
        const std::size_t got = ReadAt(
            descriptor, pos, static_cast<std::size_t>(std::min<std::int64_t>(to - pos, kMaxHeader)), header);
        if (got == 0) return;
        if (got >= 4 && std::memcmp(header, "OggS", 4) == 0) {
            const std::int64_t serial = SerialOf(header, got);
            const bool headerWhole = got >= 27 && got >= 27 + std::size_t{header[26]};
            std::int64_t length = 0;
            if (headerWhole) {
                length = 27 + header[26];
                for (unsigned i = 0; i < header[26]; ++i) length += header[27 + i];
            }
            if (!headerWhole || pos + length > to) {
                // The page's bytes reach past what was passed over: at the end of the file, a page the file
                // cuts short; elsewhere a page whose header is damaged, running into the sound page after it.
                const Kind kind = fileEnds ? Kind::CutShort : Kind::Checksum;
                Add(Entry{kind, pos, serial, -1, to - pos});
                return;
            }
            if (header[4] == 0) {
                Add(Entry{Kind::Checksum, pos, serial, -1, length});
                pos += length;
                continue;
            }
        }
        const std::int64_t next = FindCapture(descriptor, pos + 1, to);
        Add(Entry{Kind::Junk, pos, -1, -1, next - pos});
        pos = next;
    }
}

void OgmDamageReport::Finish() {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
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
    }
    return {};
}
