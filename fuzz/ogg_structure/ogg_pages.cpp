/*
 * Cuts a byte string into owned copies of Ogg pages and junk stretches and serialises them back
 * into bytes. Split scans the input twice: first for pages whose checksum holds, then to cut the
 * chunks, using those positions to settle overlaps. ReplacePacket keeps a page's lacing and body
 * in step, and Join evens out any mismatch left by other edits. The header field helpers are
 * separate: HeaderFieldsOf picks a table by packet type and tests the packet size that ReadField
 * and WriteField depend on.
 */
#include "fuzz/ogg_structure/ogg_pages.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "ogg_codecs/ogg_page.h"
#include "ogg_codecs/ogg_page_builder.h"

namespace {

// The page at `at`, when "OggS", its segment table and its body all fit in what is left.
std::optional<OggPageRecord> PageAt(const std::uint8_t* data, std::size_t size, std::size_t at,
                                    std::size_t* length) {
    const std::optional<OggPageView> view = OggPageView::At({data + at, size - at});
    if (!view) return std::nullopt;
    const OggPageFields fields = view->Fields();
    OggPageRecord page;
    page.version = fields.version;
    page.flags = fields.flags;
    page.granule = fields.granule;
    page.serial = fields.serial;
    page.sequence = fields.sequence;
    page.lacing.assign(view->Lacing().begin(), view->Lacing().end());
    page.body.assign(view->Body().begin(), view->Body().end());
    *length = view->PageSize();
    return page;
}

bool ChecksumHolds(const std::uint8_t* data, std::size_t length) {
    return OggPageView::Framed(data, length).ChecksumValid();
}

// A packet ends at a lacing value below 255, so an exact multiple of 255 needs a closing 0: 600
// gives 255, 255, 90; 510 gives 255, 255, 0; an empty packet gives a single 0.
void Lace(OggBytes& lacing, std::size_t size) {
    for (; size >= 255; size -= 255) lacing.push_back(255);
    lacing.push_back(static_cast<std::uint8_t>(size));
}

}  // namespace

// Offsets count from the start of body: lacing {255, 10, 255} gives 265 bytes at 0 and an open
// packet of 255 at 265.
std::vector<OggPageRecord::Segment> OggPageRecord::Packets() const {
    std::vector<Segment> packets;
    for (const OggPagePacket& p : PacketsOfLacing(lacing)) packets.push_back({p.offset, p.size, p.ends});
    return packets;
}

// The new lacing and body are built aside and moved in only once the lacing is known to fit, so a
// false return, also for an index out of range, leaves the page as it was.
bool OggPageRecord::ReplacePacket(std::size_t index, const OggBytes& bytes) {
    const std::vector<Segment> packets = Packets();
    if (index >= packets.size()) return false;
    OggBytes newLacing, newBody;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Segment& p = packets[i];
        const std::uint8_t* from = i == index ? bytes.data() : body.data() + p.offset;
        const std::size_t size = i == index ? bytes.size() : p.size;
        if (p.complete) {
            Lace(newLacing, size);
        } else {
            // An open packet goes on in the next page: its lacing stays a run of 255s, so its size is rounded
            // down to whole segments.
            for (std::size_t n = size / 255; n > 0; --n) newLacing.push_back(255);
        }
        // Rounded like the lacing, so that both agree: an open packet replaced by 600 bytes keeps
        // 510 of them behind two 255s, and one replaced by fewer than 255 bytes vanishes from the
        // page.
        newBody.insert(newBody.end(), from, from + (p.complete ? size : size / 255 * 255));
    }
    if (newLacing.size() > 255) return false;
    lacing = std::move(newLacing);
    body = std::move(newBody);
    return true;
}

OggFileLayout OggFileLayout::Split(const std::uint8_t* data, std::size_t size) {
    // Where sound pages (checksum included) start. A page whose checksum fails is taken as a damaged page
    // only when no sound page starts inside it; otherwise its "OggS" is junk in front of that page, so that
    // a stray capture pattern does not swallow the real page behind it.
    std::vector<std::size_t> sound;
    // The first-byte test spares a page parse at most offsets. Positions are appended in rising
    // order, which the binary searches below need.
    for (std::size_t at = 0; at < size; ++at) {
        std::size_t length = 0;
        if (data[at] == kOggCapturePattern[0] && PageAt(data, size, at, &length) &&
            ChecksumHolds(data + at, length))
            sound.push_back(at);
    }
    OggFileLayout layout;
    std::size_t at = 0, junkFrom = 0;
    auto flushJunk = [&](std::size_t end) {
        if (end > junkFrom) {
            OggChunk chunk;
            chunk.junk.assign(data + junkFrom, data + end);
            layout.chunks.push_back(std::move(chunk));
        }
    };
    while (at < size) {
        std::size_t length = 0;
        std::optional<OggPageRecord> page = PageAt(data, size, at, &length);
        // A page with a valid checksum is kept without this test. A damaged page at 40 with length
        // 200 is dropped when a sound one starts at 100, since 100 < 240; the scan then goes on
        // from 41, and the bytes before the next page found become junk.
        if (page && !std::binary_search(sound.begin(), sound.end(), at)) {
            const auto next = std::upper_bound(sound.begin(), sound.end(), at);
            if (next != sound.end() && *next < at + length) page.reset();
        }
        if (page) {
            flushJunk(at);
            OggChunk chunk;
            chunk.isPage = true;
            chunk.page = std::move(*page);
            layout.chunks.push_back(std::move(chunk));
            at += length;
            junkFrom = at;
        } else {
            ++at;
        }
    }
    flushJunk(size);
    return layout;
}

OggBytes OggFileLayout::Join() const {
    OggBytes out;
    for (const OggChunk& chunk : chunks) {
        if (!chunk.isPage) {
            out.insert(out.end(), chunk.junk.begin(), chunk.junk.end());
            continue;
        }
        const OggPageRecord& p = chunk.page;
        // The segment count of an Ogg page is a single byte, so lacing values past the 255th are
        // left out and the body is measured by the rest.
        const std::span<const std::uint8_t> lacing(p.lacing.data(),
                                                   std::min<std::size_t>(p.lacing.size(), 255));
        std::size_t bodySize = 0;
        for (std::uint8_t value : lacing) bodySize += value;
        // A body that does not match its lacing is cut or padded so that the page stays one page.
        OggBytes body(p.body.begin(),
                      p.body.begin() + static_cast<std::ptrdiff_t>(std::min(bodySize, p.body.size())));
        body.resize(bodySize, 0);
        const OggBytes page =
            BuildOggPage(OggPageFields{p.version, p.flags, p.granule, p.serial, p.sequence}, lacing, body);
        out.insert(out.end(), page.begin(), page.end());
    }
    return out;
}

std::size_t OggFileLayout::PageCount() const {
    return static_cast<std::size_t>(
        std::count_if(chunks.begin(), chunks.end(), [](const OggChunk& c) { return c.isPage; }));
}

// n is counted down only on pages, so junk does not use it up. The reference points into chunks
// and must not be kept across an insert or erase there.
OggPageRecord& OggFileLayout::Page(std::size_t n) {
    for (OggChunk& chunk : chunks) {
        if (chunk.isPage && n-- == 0) return chunk.page;
    }
    return chunks.front().page;  // callers pass n < PageCount()
}

// The tables are static, so callers may keep pointers to them. Each size test below covers the end
// of its table's last field: byte 53 of at least 57 for OGM, 42 for Theora, 30 for Vorbis.
const std::vector<StreamHeaderField>& HeaderFieldsOf(const OggBytes& packet) {
    // The OGM stream header record follows the packet's first byte.
    static const std::vector<StreamHeaderField> ogm = {
        {"subtype", 9, 4, false},
        {"time unit", 17, 8, false},
        {"samples per unit", 25, 8, false},
        {"default length", 33, 4, false},
        {"buffer size", 37, 4, false},
        {"bits per sample", 41, 2, false},
        {"width or channels", 45, 4, false},
        {"channels", 45, 2, false},
        {"block align", 47, 2, false},
        {"height or bytes per second", 49, 4, false},
    };
    static const std::vector<StreamHeaderField> theora = {
        {"version", 7, 3, true},
        {"coded width", 10, 2, true},
        {"coded height", 12, 2, true},
        {"picture width", 14, 3, true},
        {"picture height", 17, 3, true},
        {"picture x", 20, 1, true},
        {"picture y", 21, 1, true},
        {"frame rate numerator", 22, 4, true},
        {"frame rate denominator", 26, 4, true},
        {"aspect numerator", 30, 3, true},
        {"aspect denominator", 33, 3, true},
        {"colour space", 36, 1, true},
        {"bit rate", 37, 3, true},
        {"quality and granule shift", 40, 2, true},
    };
    static const std::vector<StreamHeaderField> vorbis = {
        {"version", 7, 4, false},           {"channels", 11, 1, false},
        {"sample rate", 12, 4, false},      {"maximum bit rate", 16, 4, false},
        {"nominal bit rate", 20, 4, false}, {"minimum bit rate", 24, 4, false},
        {"block sizes", 28, 1, false},      {"framing", 29, 1, false},
    };
    static const std::vector<StreamHeaderField> none;
    auto is = [&](std::size_t at, const char* text) {
        const std::size_t n = std::strlen(text);
        return packet.size() >= at + n && std::memcmp(packet.data() + at, text, n) == 0;
    };
    if (packet.size() >= 57 && (packet[0] & 7) == 1 && (is(1, "video") || is(1, "audio") || is(1, "text")))
        return ogm;
    if (packet.size() >= 42 && packet[0] == 0x80 && is(1, "theora")) return theora;
    if (packet.size() >= 30 && packet[0] == 1 && is(1, "vorbis")) return vorbis;
    return none;
}

// Goes from the most significant byte down in either byte order: a little-endian field at offset
// 12 holding 44 AC 00 00 is read from 15 back to 12 and gives 0xAC44, or 44100.
std::uint64_t ReadField(const OggBytes& packet, const StreamHeaderField& field) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < field.size; ++i) {
        const std::size_t at = field.bigEndian ? field.offset + i : field.offset + field.size - 1 - i;
        v = (v << 8) | packet[at];
    }
    return v;
}

// Stores the lowest byte first, so bits of value above the field's size are dropped.
void WriteField(OggBytes& packet, const StreamHeaderField& field, std::uint64_t value) {
    for (std::size_t i = 0; i < field.size; ++i, value >>= 8) {
        const std::size_t at = field.bigEndian ? field.offset + field.size - 1 - i : field.offset + i;
        packet[at] = static_cast<std::uint8_t>(value);
    }
}

std::vector<std::uint64_t> EdgeValues(std::size_t size, std::uint64_t current) {
    // Shifting by 64 bits is undefined, hence the separate case for 8 bytes. One byte gives ones =
    // 255 and signedMax = 127, so signedMax + 1 is the bit pattern of -128.
    const std::uint64_t ones = size >= 8 ? ~0ull : (1ull << (8 * size)) - 1;
    const std::uint64_t signedMax = ones >> 1;
    // The mask wraps neighbours inside the field: in one byte, a current of 0 gives 255 as the
    // value below it. Duplicates are possible and make a value likelier to be drawn.
    return {0,
            1,
            2,
            ones,
            ones - 1,
            signedMax,
            signedMax + 1,
            signedMax - 1,
            (current + 1) & ones,
            (current - 1) & ones,
            (current << 1) & ones,
            current >> 1};
}
