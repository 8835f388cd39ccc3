#include "tests/hostile/hostile_variants.h"

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>

namespace {

// The pages worth damaging: the first two (identification and further headers), one in the middle and the
// last, each once.
std::vector<std::size_t> PagesOfInterest(std::size_t count) {
    std::vector<std::size_t> pages;
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, count / 2, count - 1}) {
        // The candidates never descend for a count of 2 or more, so comparing with the last one
        // kept drops repeats: 3 pages give 0, 1, 1, 2 and keep 0, 1, 2. For no pages, count - 1
        // wraps to the largest value and fails n < count, which leaves the list empty.
        if (n < count && (pages.empty() || pages.back() < n)) pages.push_back(n);
    }
    return pages;
}

std::string Hex(std::uint64_t v) {
    // Room for "0x", the 16 digits of a 64-bit value and the terminator, 19 in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

class VariantTable {
  public:
    explicit VariantTable(const OggBytes& clean)
        : clean_(clean), layout_(OggFileLayout::Split(clean.data(), clean.size())) {}

    void Cuts() {
        for (int eighth = 1; eighth < 8; ++eighth) {
            // Multiplied before dividing, to lose less to rounding: 1001 bytes are cut at 125,
            // 250, 375 and so on up to 875.
            const std::size_t at = clean_.size() * static_cast<std::size_t>(eighth) / 8;
            Add("cut at " + std::to_string(at),
                OggBytes(clean_.begin(), clean_.begin() + static_cast<std::ptrdiff_t>(at)));
        }
        // Leaves the fixed part of the first Ogg page header without the segment table that
        // follows it. The clean file must have at least 27 bytes.
        Add("cut after 27 bytes", OggBytes(clean_.begin(), clean_.begin() + 27));
    }

    // The whole file three times over under the same serials, as `cat` joins copies, and its first page
    // written twice.
    void Repeats() {
        OggBytes thrice;
        for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), clean_.begin(), clean_.end());
        Add("three copies", std::move(thrice));
        if (clean_.size() < 27 || clean_.size() < 27u + clean_[26]) return;
        std::size_t firstPage = 27u + clean_[26];
        for (std::size_t i = 0; i < clean_[26]; ++i) firstPage += clean_[27 + i];
        if (firstPage > clean_.size()) return;
        OggBytes twice(clean_.begin(), clean_.begin() + static_cast<std::ptrdiff_t>(firstPage));
        twice.insert(twice.end(), clean_.begin(), clean_.end());
        Add("first page twice", std::move(twice));
    }

    // Single bytes anywhere changed; pages that still parse get their checksums back.
    void ByteFlips(int count) {
        // Seeded with the file's size, so the same file gives the same flips on every run and a
        // failure can be repeated.
        std::minstd_rand random(static_cast<unsigned>(clean_.size()));
        for (int i = 0; i < count; ++i) {
            OggBytes bytes = clean_;
            const std::size_t at = random() % bytes.size();
            // The mask lies in 1 to 255; a mask of 0 would leave the byte as it was.
            bytes[at] ^= static_cast<std::uint8_t>(1 + random() % 255);
            Add("flip at " + std::to_string(at), OggFileLayout::Split(bytes.data(), bytes.size()).Join());
        }
    }

    void PageHeaderFields() {
        const std::size_t count = layout_.PageCount();
        constexpr std::int64_t kGranules[] = {0, 1, -1, std::numeric_limits<std::int64_t>::max(),
                                              std::numeric_limits<std::int64_t>::min()};
        for (std::size_t n : PagesOfInterest(count)) {
            const std::string page = "page " + std::to_string(n) + " ";
            for (std::int64_t g : kGranules)
                Changed(page + "granule " + std::to_string(g),
                        [&](OggFileLayout& l) { l.Page(n).granule = g; });
            for (std::uint32_t serial : {0u, 0xFFFFFFFFu})
                Changed(page + "serial " + Hex(serial), [&](OggFileLayout& l) { l.Page(n).serial = serial; });
            for (std::uint32_t sequence : {0u, 0xFFFFFFFFu})
                Changed(page + "sequence " + Hex(sequence),
                        [&](OggFileLayout& l) { l.Page(n).sequence = sequence; });
            for (std::uint8_t flags : {0x00, 0x01, 0x02, 0x04, 0xFF})
                Changed(page + "flags " + Hex(flags), [&](OggFileLayout& l) { l.Page(n).flags = flags; });
            Changed(page + "header version 1", [&](OggFileLayout& l) { l.Page(n).version = 1; });
            // The last lacing value 255: the page's last packet goes on into the next page.
            Changed(page + "open last packet", [&](OggFileLayout& l) {
                OggPageRecord& p = l.Page(n);
                // Only the table changes, not the body: a last value of 10 turned into 255
                // declares 245 bytes more than before.
                if (!p.lacing.empty()) p.lacing.back() = 255;
            });
            Changed(page + "no segments", [&](OggFileLayout& l) { l.Page(n).lacing.clear(); });
        }
    }

    // Every field of every identification header set to 0, 1, -1 and the largest signed value (which is
    // 32767 channels in an OGM audio header and a Vorbis rate of 2^31-1).
    void StreamHeaderFields() {
        for (std::size_t n = 0; n < layout_.PageCount(); ++n) {
            const OggBytes& body = layout_.Page(n).body;
            const std::vector<OggPageRecord::Segment> packets = layout_.Page(n).Packets();
            // The first packet is read below, so a page without packets has to be passed over.
            if (packets.empty()) continue;
            const std::vector<StreamHeaderField>& fields = HeaderFieldsOf(
                OggBytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(packets[0].size)));
            for (const StreamHeaderField& field : fields) {
                // All bits of the field set: 2 bytes give 0xFFFF, and shifted right by one 0x7FFF,
                // the largest signed value. Eight bytes are handled apart because shifting a
                // 64-bit value by 64 is undefined.
                const std::uint64_t ones = field.size >= 8 ? ~0ull : (1ull << (8 * field.size)) - 1;
                for (std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1}, ones, ones >> 1})
                    HeaderField(n, field, value);
                const std::string name = field.name;
                // An OGM rate of 2^31-1 per second, and a negative frame rate.
                if (name == "samples per unit") HeaderField(n, field, 0x7FFFFFFF);
                if (name == "time unit") HeaderField(n, field, static_cast<std::uint64_t>(-400000));
            }
        }
    }

    // Damage that reads as the stream's own: two pages of a stream in a row moved on by the same amount
    // (each bearing the other out), and a data page of one stream under the serial of another (a subtitle
    // page under the video's).
    void StreamMixups() {
        std::map<std::uint32_t, std::vector<std::size_t>> dataPages;
        for (std::size_t n = 0; n < layout_.PageCount(); ++n) {
            const OggPageRecord& p = layout_.Page(n);
            if ((p.flags & 0x02) == 0 && p.granule > 0) dataPages[p.serial].push_back(n);
        }
        for (const auto& [serial, pages] : dataPages) {
            if (pages.size() >= 4) {
                const std::size_t first = pages[pages.size() / 2 - 1], second = pages[pages.size() / 2];
                Changed("pages " + std::to_string(first) + " and " + std::to_string(second) +
                            " moved on together",
                        [&](OggFileLayout& l) {
                            const std::int64_t by = l.Page(first).granule;
                            l.Page(first).granule += by;
                            l.Page(second).granule += by;
                        });
            }
            for (const auto& [other, otherPages] : dataPages) {
                if (other == serial) continue;
                const std::size_t n = otherPages[otherPages.size() / 2];
                Changed("page " + std::to_string(n) + " under serial " + Hex(serial),
                        [&](OggFileLayout& l) { l.Page(n).serial = serial; });
            }
        }
    }

    // Moves the list out, so it is called last, once the steps have filled it.
    std::vector<HostileVariant> Take() { return std::move(variants_); }

  private:
    void Add(std::string name, OggBytes bytes) { variants_.push_back({std::move(name), std::move(bytes)}); }

    template <class Change>
    void Changed(const std::string& name, Change change) {
        OggFileLayout layout = layout_;
        change(layout);
        Add(name, layout.Join());
    }

    void HeaderField(std::size_t page, const StreamHeaderField& field, std::uint64_t value) {
        Changed("page " + std::to_string(page) + " " + field.name + " " + Hex(value),
                [&](OggFileLayout& l) { WriteField(l.Page(page).body, field, value); });
    }

    // Held by reference: the clean bytes must outlive the table.
    const OggBytes& clean_;
    OggFileLayout layout_;
    std::vector<HostileVariant> variants_;
};

}  // namespace

std::vector<HostileVariant> HostileVariantsOf(const OggBytes& clean) {
    VariantTable table(clean);
    table.Cuts();
    table.Repeats();
    table.ByteFlips(12);
    table.PageHeaderFields();
    table.StreamHeaderFields();
    table.StreamMixups();
    return table.Take();
}
