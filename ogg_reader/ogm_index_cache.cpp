/*
 * Turns the state left by a finished scan of an Ogg file into one flat byte entry, and turns such
 * an entry back into that state. Store builds the body with a ByteWriter and puts the magic,
 * version, checksum and length in front; Restore has CheckedEntry verify all of that, then reads
 * on from where it stopped. The write and read functions come in pairs that must agree on field
 * order and integer width, since nothing in the bytes names a field. Read errors collect in the
 * ByteReader's failure flag and are judged once at the end, before the caller's reader is touched.
 */
#include "ogg_reader/ogm_index_cache.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ogg_codecs/ogg_page.h"
#include "ogg_codecs/page_checksum.h"
#include "ogg_codecs/stream_bounds.h"
#include "ogg_codecs/theora_header.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/scanner_build_id.h"

// Entry layout, all numbers little-endian:
//   magic "KrOgmIdx" | version u32 | CRC-32 of the body u32 | body length u64 | body
// The body starts with the file's identity and its first and last pages, then what the scan found, in the
// order Save writes it. Byte strings are a u32 length and the bytes; lists a u32 count and the elements.
namespace {

constexpr std::string_view kMagic = "KrOgmIdx";
// 24 bytes in all. The checksum and the length cover only what comes after them.
constexpr std::size_t kHeaderSize = 8 + 4 + 4 + 8;
// Files modified this recently before their scan are not stored: a later change within the same tick of
// the file system's clock would leave the modification time as it was.
constexpr std::int64_t kSettledSeconds = 2;

// Appends values in a byte order that does not depend on the machine: the u32 0x01020304 becomes
// 04 03 02 01.
class ByteWriter {
  public:
    template <typename T>
    void Number(T value) {
        // The unsigned form makes the shifts independent of sign, so -1 as an int64 is stored as
        // eight 0xFF bytes and comes back as -1.
        auto v = static_cast<std::make_unsigned_t<T>>(value);
        // The width stored is that of T, usually deduced from the argument. Changing the type of a
        // member or getter passed here therefore changes the layout, while the reading side names
        // its types explicitly.
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void Flag(bool value) { Number<std::uint8_t>(value ? 1 : 0); }
    void Bytes(std::span<const std::uint8_t> data) {
        Number(static_cast<std::uint32_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    void Text(std::string_view text) {
        Bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    // Takes 32 bytes, which is the element size ReadCatalogue assumes for a text track.
    void Timing(const OgmDurationAccumulator& t) {
        Number(t.duration);
        Number(t.durationBase);
        Number(t.durationAnchor);
        Number(t.lastTime);
    }
    std::vector<std::uint8_t> bytes;
};

// Reads what ByteWriter wrote; once anything runs past the end, every later read gives zeros and Ok() is
// false.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data(data) {}

    template <typename T>
    T Number() {
        // `at` never exceeds data.size(), so this subtraction cannot wrap, whereas at + sizeof(T)
        // would need its own overflow check.
        if (sizeof(T) > data.size() - at) {
            failed = true;
            // Jumping to the end makes smaller reads fail too. With 3 bytes left, a u32 read
            // fails, and a u8 read after it must not pick up one of the leftover bytes.
            at = data.size();
            return T{};
        }
        std::make_unsigned_t<T> v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v |= static_cast<std::make_unsigned_t<T>>(std::make_unsigned_t<T>{data[at + i]} << (8 * i));
        at += sizeof(T);
        return static_cast<T>(v);
    }
    bool Flag() {
        const auto v = Number<std::uint8_t>();
        // A byte other than 0 or 1 marks the entry as bad but leaves the position alone, so later
        // reads still return stored values; only Ok() tells.
        if (v > 1) failed = true;
        return v == 1;
    }
    // A count of elements of at least `elementSize` bytes each: no larger than what is left could hold.
    std::uint32_t Count(std::size_t elementSize) {
        const auto n = Number<std::uint32_t>();
        // Dividing what is left avoids the overflow a multiplication could have: with 100 bytes
        // left and elements of 32, a count of 3 passes and 4 fails. It also limits what callers
        // allocate for the count. `elementSize` must not be zero.
        if (n > (data.size() - at) / elementSize) {
            failed = true;
            at = data.size();
            return 0;
        }
        return n;
    }
    std::vector<std::uint8_t> Bytes() {
        // After a failed count, n is 0 and `at` stands at the end, so the range below is empty and
        // still valid.
        const std::uint32_t n = Count(1);
        std::vector<std::uint8_t> v(data.begin() + static_cast<std::ptrdiff_t>(at),
                                    data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return v;
    }
    std::string Text() {
        const std::vector<std::uint8_t> bytes = Bytes();
        return {bytes.begin(), bytes.end()};
    }
    OgmDurationAccumulator Timing() {
        OgmDurationAccumulator t;
        t.duration = Number<std::uint64_t>();
        t.durationBase = Number<std::uint64_t>();
        t.durationAnchor = Number<std::uint64_t>();
        t.lastTime = Number<std::uint64_t>();
        return t;
    }
    // For values that were read properly but break a rule. The flag is never cleared, so callers
    // may carry on and test Ok() later.
    void Fail() { failed = true; }
    bool Ok() const { return !failed; }
    // Also true after a read past the end, so it proves a complete read only together with Ok().
    bool AtEnd() const { return at == data.size(); }

  private:
    // A view, not a copy: the bytes of the entry must outlive the reader and every copy of it.
    std::span<const std::uint8_t> data;
    std::size_t at = 0;
    bool failed = false;
};

// The bytes [offset, offset + length) of the file; nothing when they cannot all be read.
std::optional<std::vector<std::uint8_t>> ReadRange(int descriptor, std::int64_t offset, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    std::size_t got = 0;
    // pread may return fewer bytes than asked for, hence the loop. It does not move the
    // descriptor's file position, so the stdio stream on the same descriptor is not disturbed. End
    // of file (0) and an error (-1) both give up the whole range, and a length of zero succeeds
    // without a read.
    while (got < length) {
        const ssize_t n =
            ::pread(descriptor, bytes.data() + got, length - got, static_cast<off_t>(offset) + got);
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

// The length of the Ogg page at `offset`, from its header; 0 when there is no page header there.
std::size_t PageLengthAt(int descriptor, std::int64_t offset) {
    // A file shorter than the fixed header also ends here, with a length of 0.
    auto header = ReadRange(descriptor, offset, kOggPageFixedHeaderSize);
    if (!header) return 0;
    // The fixed part tells how long the whole header is.
    const OggPageFraming framing = FrameOggPage(*header);
    if (framing.kind == OggPageFraming::Kind::NotPage) return 0;
    // Fetches the rest of the header, the table of segment lengths, without which the size of the
    // page is not known.
    const auto lacing = ReadRange(descriptor, offset + static_cast<std::int64_t>(header->size()),
                                  framing.need - header->size());
    if (!lacing) return 0;
    header->insert(header->end(), lacing->begin(), lacing->end());
    const std::optional<OggPageHeader> whole = OggPageHeader::At(*header);
    return whole ? whole->PageSize() : 0;
}

// The file's first page and its last one as the scan found it ([lastStart, lastEnd)).
struct Landmarks {
    // Empty when the file does not begin with a page.
    std::vector<std::uint8_t> first;
    std::int64_t lastStart = 0;
    // Empty when the range was empty, negative or longer than a page can be.
    std::vector<std::uint8_t> last;
};

// Used both when storing and when checking, so a landmark that cannot be taken is empty on both
// sides and compares equal. None is returned only when a range that should be there cannot be
// read.
std::optional<Landmarks> ReadLandmarks(int descriptor, std::int64_t lastStart, std::int64_t lastEnd) {
    Landmarks marks;
    marks.lastStart = lastStart;
    if (const std::size_t length = PageLengthAt(descriptor, 0); length > 0) {
        auto first = ReadRange(descriptor, 0, length);
        if (!first) return std::nullopt;
        marks.first = std::move(*first);
    }
    // The upper limit also bounds the allocation. A range refused here is stored as no bytes, and
    // CheckedEntry then rebuilds lastEnd equal to lastStart, which is refused here again and
    // matches.
    if (lastEnd > lastStart && lastStart >= 0 &&
        lastEnd - lastStart <= static_cast<std::int64_t>(kOggPageLargestSize)) {
        auto last = ReadRange(descriptor, lastStart, static_cast<std::size_t>(lastEnd - lastStart));
        if (!last) return std::nullopt;
        marks.last = std::move(*last);
    }
    return marks;
}

void WriteIdentity(ByteWriter& w, const OgmIndexCache::FileIdentity& id) {
    w.Number(id.device);
    w.Number(id.inode);
    w.Number(id.size);
    w.Number(id.modifiedSeconds);
    w.Number(id.modifiedNanoseconds);
}

// Separate statements fix the order of the reads; as arguments of one function call they could run
// in any order.
OgmIndexCache::FileIdentity ReadIdentity(ByteReader& r) {
    OgmIndexCache::FileIdentity id;
    id.device = r.Number<std::uint64_t>();
    id.inode = r.Number<std::uint64_t>();
    id.size = r.Number<std::uint64_t>();
    id.modifiedSeconds = r.Number<std::int64_t>();
    id.modifiedNanoseconds = r.Number<std::int64_t>();
    return id;
}

// The catalogue: the main video's fields, then the audio, text and skipped streams.
void WriteCatalogue(ByteWriter& w, const OgmMediaInfo& info) {
    w.Number(info.GetVideoBytes());
    w.Number(info.GetLargestVideoPayload());
    w.Timing(info.GetTiming());
    w.Number(info.GetBitCount());
    w.Number(info.GetWidth());
    w.Number(info.GetHeight());
    w.Number(info.GetAspectX());
    w.Number(info.GetAspectY());
    // Number works on integers only, so the float travels as its bit pattern and comes back
    // exactly: 25.0 is stored as 0x41C80000.
    std::uint32_t rateBits;
    const float rate = info.GetFrameRate();
    std::memcpy(&rateBits, &rate, sizeof rateBits);
    w.Number(rateBits);
    w.Number(info.GetVideoBitrate());
    w.Number(info.GetFourCC());
    w.Number(info.GetBufferSize());
    w.Number(info.GetAudioTrackCount());
    for (std::uint32_t i = 0; i < info.GetAudioTrackCount(); ++i) {
        const OgmAudioTrackInfo& a = *info.GetAudioTrack(i);
        w.Number(a.GetChannels());
        w.Number(a.GetBlockAlign());
        w.Number(a.GetPayloadSizeDivisor());
        w.Number(a.GetBitrate());
        w.Number(a.GetSampleRate());
        w.Number(a.GetByteCount());
        w.Timing(a.GetTiming());
        w.Number(a.GetFormatTag());
        w.Number(a.GetBitsPerSample());
        w.Flag(a.IsVorbis());
        w.Bytes(a.GetCodecPrivate());
        w.Number(a.GetStartTrim());
        // GetLastGranule would give the last link's value for a chained track. This is the first
        // link's own value; the others go out with their links below.
        w.Number(a.GetFirstLinkLastGranule());
        w.Number(a.GetSeekPreRoll());
        w.Number(a.GetStartSample());
        w.Number(static_cast<std::uint32_t>(a.GetLinks().size()));
        for (const OgmAudioLink& link : a.GetLinks()) {
            w.Number(link.serial);
            w.Number(link.firstPacket);
            w.Number(link.start);
            w.Number(link.startTrim);
            w.Number(link.lastGranule);
            w.Bytes(link.codecPrivate);
        }
    }
    w.Number(info.GetTextTrackCount());
    // Timing is all that a text track holds, so no other field is written for it.
    for (std::uint32_t i = 0; i < info.GetTextTrackCount(); ++i) w.Timing(info.GetTextTrack(i)->GetTiming());
    w.Number(static_cast<std::uint32_t>(info.GetSkippedStreams().size()));
    for (const OgmSkippedStream& s : info.GetSkippedStreams()) {
        w.Number(s.serial);
        // The codec takes four bytes and the reason one, which with the serial makes the 9 bytes
        // ReadCatalogue counts with.
        w.Number(static_cast<std::uint32_t>(s.codec));
        w.Number(static_cast<std::uint8_t>(s.reason));
    }
}

// The catalogue as WriteCatalogue wrote it, every value checked against the bounds a scan keeps.
// `hasVideo`: the entry says there is a main video stream, whose picture must be one a scan takes.
void ReadCatalogue(ByteReader& r, OgmMediaInfo& info, bool hasVideo) {
    info.SetVideoBytes(r.Number<std::uint64_t>());
    // This setter keeps the larger of the old and new values, so it restores the stored one only
    // because `info` is new and holds 0.
    info.AddVideoPayloadSize(r.Number<std::uint64_t>());
    info.SetTiming(r.Timing());
    info.SetBitCount(r.Number<std::int32_t>());
    info.SetWidth(r.Number<std::int32_t>());
    info.SetHeight(r.Number<std::int32_t>());
    info.SetAspectX(r.Number<std::int32_t>());
    info.SetAspectY(r.Number<std::int32_t>());
    const auto rateBits = r.Number<std::uint32_t>();
    float rate;
    std::memcpy(&rate, &rateBits, sizeof rate);
    info.SetFrameRate(rate);
    info.SetVideoBitrate(r.Number<std::uint32_t>());
    info.SetFourCC(r.Number<std::uint32_t>());
    info.SetBufferSize(r.Number<std::int64_t>());
    // Without a main video the width and height may be zero, so they are checked only when there
    // is one.
    if (hasVideo && !StreamBounds::PictureInRange(info.GetWidth(), info.GetHeight())) r.Fail();
    // Any bit pattern can be read back as a float; infinities and NaN are refused here.
    if (!std::isfinite(rate)) r.Fail();
    // 64 is a floor, not the exact size: a track without codec bytes or links takes 109. The floor
    // is enough to keep a damaged count from adding far more tracks than the bytes could describe,
    // and Ok() ends the loop at the first failure.
    for (std::uint32_t n = r.Count(64); n > 0 && r.Ok(); --n) {
        // The reference points into the track vector and holds only until the next AddAudioTrack,
        // so it is fetched anew in each round.
        OgmAudioTrackInfo& a = *info.GetAudioTrack(info.AddAudioTrack());
        a.SetChannels(r.Number<std::int16_t>());
        a.SetBlockAlign(r.Number<std::uint16_t>());
        // The setter takes a greatest common divisor. On a new track the old value is 0, and
        // gcd(0, n) is n, so the stored divisor comes back unchanged.
        a.AddPayloadSize(r.Number<std::uint64_t>());
        a.SetBitrate(r.Number<std::uint32_t>());
        a.SetSampleRate(r.Number<std::uint32_t>());
        a.SetByteCount(r.Number<std::uint64_t>());
        a.SetTiming(r.Timing());
        a.SetFormatTag(r.Number<std::uint32_t>());
        a.SetBitsPerSample(r.Number<std::int32_t>());
        a.SetVorbis(r.Flag());
        a.SetCodecPrivate(r.Bytes());
        a.SetStartTrim(r.Number<std::int64_t>());
        // Must come before any AddLink: once links exist, this setter writes to the last link
        // instead of the track's own field.
        a.SetLastGranule(r.Number<std::int64_t>());
        a.SetSeekPreRoll(r.Number<std::int64_t>());
        // -1 is allowed for the last granule because it means there is none.
        if (a.GetStartTrim() < 0 || a.GetLastGranule() < -1 || a.GetSeekPreRoll() < 0) r.Fail();
        // Read before the links, because GetLastLinkStart returns this value while there are none,
        // and the first link is checked against it.
        a.SetStartSample(r.Number<std::int64_t>());
        if (a.GetStartSample() < 0) r.Fail();
        // A link takes at least 36 bytes, so 32 is again a lower bound.
        for (std::uint32_t links = r.Count(32); links > 0 && r.Ok(); --links) {
            OgmAudioLink link;
            link.serial = r.Number<std::int32_t>();
            link.firstPacket = r.Number<std::uint32_t>();
            link.start = r.Number<std::int64_t>();
            link.startTrim = r.Number<std::int64_t>();
            link.lastGranule = r.Number<std::int64_t>();
            link.codecPrivate = r.Bytes();
            // Each link begins where the one before ended, on packets after those of the links before.
            const std::uint32_t packetsBefore = a.GetLinks().empty() ? 0 : a.GetLinks().back().firstPacket;
            // An equal start is allowed, as a link may add no samples, but packet numbers must
            // rise strictly. For the first stored link packetsBefore is 0, so a first packet of 0
            // is refused: that one belongs to the track's first stream.
            if (link.start < a.GetLastLinkStart() || link.firstPacket <= packetsBefore ||
                link.startTrim < 0 || link.lastGranule < -1 || link.codecPrivate.empty())
                r.Fail();
            a.AddLink(std::move(link));
        }
        if (!StreamBounds::AudioInRange(a.GetChannels(), a.GetSampleRate()) ||
            !StreamBounds::BitsPerSampleInRange(a.GetBitsPerSample()))
            r.Fail();
    }
    for (std::uint32_t n = r.Count(32); n > 0 && r.Ok(); --n)
        info.GetTextTrack(info.AddTextTrack())->SetTiming(r.Timing());
    for (std::uint32_t n = r.Count(9); n > 0 && r.Ok(); --n) {
        const auto serial = r.Number<std::uint32_t>();
        const auto codec = r.Number<std::uint32_t>();
        const auto reason = r.Number<std::uint8_t>();
        // The raw numbers are compared before they are used as enum values. Daala and
        // kLastOgmSkipReason serve as the upper ends, so an enumerator added after either needs
        // this test changed, or entries that hold it are refused.
        if (codec > static_cast<std::uint32_t>(OggCodec::Daala) ||
            reason > static_cast<std::uint8_t>(kLastOgmSkipReason))
            r.Fail();
        info.AddSkippedStream(
            OgmSkippedStream{serial, static_cast<OggCodec>(codec), static_cast<OgmSkipReason>(reason)});
    }
}

using PacketIndexes = std::map<std::int32_t, std::vector<OgmPacketIndexEntry>>;
using PageIndexes = std::map<std::int32_t, std::vector<OgmPageIndexEntry>>;

// The packet and page indexes, stream by stream in serial order (the two maps hold the same serials).
void WriteIndexes(ByteWriter& w, const PacketIndexes& packetIndex, const PageIndexes& pageIndex) {
    w.Number(static_cast<std::uint32_t>(packetIndex.size()));
    // Walks beside the packet map. Both maps are sorted by serial, so equal key sets keep the two
    // in step; a serial missing from the page map would pair packets with another stream's pages.
    auto pages = pageIndex.begin();
    for (const auto& [serial, packets] : packetIndex) {
        w.Number(serial);
        w.Number(static_cast<std::uint32_t>(packets.size()));
        for (const OgmPacketIndexEntry& p : packets) {
            w.Flag(p.keyFlag);
            w.Number(p.slots);
        }
        w.Number(static_cast<std::uint32_t>(pages->second.size()));
        for (const OgmPageIndexEntry& p : pages->second) {
            w.Number(p.time);
            w.Number(p.filePosition);
            w.Number(p.firstPacket);
        }
        ++pages;
    }
}

// The indexes as WriteIndexes wrote them, in the order a scan of a file of `fileSize` bytes leaves them.
void ReadIndexes(ByteReader& r, PacketIndexes& packetIndex, PageIndexes& pageIndex, std::uint64_t fileSize) {
    // A stream with no packets and no pages still takes 12 bytes: its serial and two counts.
    for (std::uint32_t n = r.Count(12); n > 0 && r.Ok(); --n) {
        const auto serial = r.Number<std::int32_t>();
        // A second list for the same serial would overwrite the first, and a scan's map cannot
        // hold one.
        if (packetIndex.count(serial)) r.Fail();
        // Creating the serial in both maps, even for empty lists, keeps their keys equal, as
        // WriteIndexes needs.
        auto& packets = packetIndex[serial];
        auto& pages = pageIndex[serial];
        // One flag byte and a u32 per packet. Count limits the resize: with 500 bytes left, at
        // most 100 packets are allocated.
        packets.resize(r.Count(5));
        for (OgmPacketIndexEntry& p : packets) {
            p.keyFlag = r.Flag();
            p.slots = r.Number<std::uint32_t>();
        }
        // Two 8-byte numbers and a u32 per page.
        pages.resize(r.Count(20));
        // As a scan leaves them: pages in file order within the file, each starting at or after the
        // packets of the one before.
        std::int64_t position = 0;
        std::uint32_t firstPacket = 0;
        for (OgmPageIndexEntry& p : pages) {
            p.time = r.Number<std::int64_t>();
            p.filePosition = r.Number<std::int64_t>();
            p.firstPacket = r.Number<std::uint32_t>();
            // `position` starts at 0, so the first test refuses negative offsets before the cast
            // to unsigned. A first packet equal to the packet count is allowed, for a page on
            // which no further packet begins: with 10 packets, pages starting at 0, 4 and 10 pass,
            // and 11 fails.
            if (p.filePosition < position || static_cast<std::uint64_t>(p.filePosition) >= fileSize ||
                p.firstPacket < firstPacket || p.firstPacket > packets.size())
                r.Fail();
            position = p.filePosition;
            firstPacket = p.firstPacket;
        }
    }
}

// The totals have no count in front, because their number is fixed by OgmDamageReport::kKinds;
// changing it changes the layout.
void WriteDamage(ByteWriter& w, const OgmDamageReport& damage) {
    for (const OgmDamageReport::Total& t : damage.Totals()) {
        w.Number(t.count);
        w.Number(t.amount);
    }
    w.Number(static_cast<std::uint32_t>(damage.Entries().size()));
    for (const OgmDamageReport::Entry& e : damage.Entries()) {
        w.Number(static_cast<std::uint32_t>(e.kind));
        w.Number(e.offset);
        w.Number(e.serial);
        w.Number(e.time);
        w.Number(e.amount);
    }
}

void ReadDamage(ByteReader& r, std::array<OgmDamageReport::Total, OgmDamageReport::kKinds>& damageTotals,
                std::vector<OgmDamageReport::Entry>& damageEntries) {
    for (OgmDamageReport::Total& t : damageTotals) {
        t.count = r.Number<std::int64_t>();
        t.amount = r.Number<std::int64_t>();
    }
    // Exactly the size of one entry: a u32 and four 8-byte numbers.
    damageEntries.resize(r.Count(36));
    // Fitting into the remaining bytes is not enough; the report has its own limit on the entries
    // it keeps.
    if (damageEntries.size() > OgmDamageReport::kMaxEntries) r.Fail();
    for (OgmDamageReport::Entry& e : damageEntries) {
        const auto kind = r.Number<std::uint32_t>();
        // The cast below still runs for a bad kind, but the failure flag makes Restore drop the
        // whole list.
        if (kind >= OgmDamageReport::kKinds) r.Fail();
        e.kind = static_cast<OgmDamageReport::Kind>(kind);
        e.offset = r.Number<std::int64_t>();
        e.serial = r.Number<std::int64_t>();
        e.time = r.Number<std::int64_t>();
        e.amount = r.Number<std::int64_t>();
    }
}

// The body of `entry`, the index cache entry of the file open on `descriptor` with `identity`, once its
// header, checksum, build, identity and landmarks (the file's first and last pages as they are now) are
// sound: a reader standing at the scan's state. None when any of them is not.
std::optional<ByteReader> CheckedEntry(const std::vector<std::uint8_t>& entry, int descriptor,
                                       const OgmIndexCache::FileIdentity& identity) {
    ByteReader header(entry);
    // The size test must come first, since memcmp reads the magic without looking at the length.
    if (entry.size() < kHeaderSize || std::memcmp(entry.data(), kMagic.data(), kMagic.size()) != 0)
        return std::nullopt;
    // Steps over the magic just compared, to reach the version.
    for (std::size_t i = 0; i < kMagic.size(); ++i) header.Number<std::uint8_t>();
    const auto version = header.Number<std::uint32_t>();
    const auto crc = header.Number<std::uint32_t>();
    const auto length = header.Number<std::uint64_t>();
    // The length must match exactly, so both a truncated entry and one with extra bytes at its end
    // are refused.
    if (version != OgmIndexCache::kVersion || length != entry.size() - kHeaderSize) return std::nullopt;
    const std::span<const std::uint8_t> body(entry.data() + kHeaderSize, entry.size() - kHeaderSize);
    // Checked before the body is parsed, so accidental damage is found here and not as odd field
    // values later.
    if (OggCrc32(0, body.data(), body.size()) != crc) return std::nullopt;

    ByteReader r(body);
    // The operands run from left to right and two of them consume bytes: first the build ID, then
    // the identity. Reordering them would misread the body. Without a build ID of its own, the
    // program takes no entry.
    if (ScannerBuildId().empty() || r.Bytes() != ScannerBuildId() || !(ReadIdentity(r) == identity))
        return std::nullopt;
    const std::vector<std::uint8_t> first = r.Bytes();
    const auto lastStart = r.Number<std::int64_t>();
    const std::vector<std::uint8_t> last = r.Bytes();
    // These limits keep the sum below in range and make sure ReadLandmarks accepts the stored
    // range.
    if (!r.Ok() || last.size() > kOggPageLargestSize || lastStart < 0 ||
        static_cast<std::uint64_t>(lastStart) > identity.size)
        return std::nullopt;
    // The end is not stored but follows from the page: a start of 5000 and 300 stored bytes give
    // 5300.
    const auto lastEnd = lastStart + static_cast<std::int64_t>(last.size());
    const std::optional<Landmarks> marks = ReadLandmarks(descriptor, lastStart, lastEnd);
    if (!marks || marks->first != first || marks->last != last) return std::nullopt;
    // The copy keeps its position, just after the last page, where Restore reads the read offset
    // next.
    return r;
}

}  // namespace

std::optional<OgmIndexCache::FileIdentity> OgmIndexCache::Identify(int descriptor) {
    struct stat st {};
    // Only regular files qualify; a pipe, for instance, has no lasting content to recognise. The
    // negative test covers a stdio stream with no descriptor behind it, for which fileno gives -1.
    if (descriptor < 0 || ::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                        static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// Size and modification time are left out, so a changed file finds its old entry, fails the
// identity check and has that entry replaced under the same name. Device 2049 and inode 1234 give
// "801-4d2" and the suffix.
std::string OgmIndexCache::EntryName(const FileIdentity& identity) {
    // Two numbers of up to 16 hex digits and the dash take 33 characters, which leaves 30 for the
    // suffix and one for the terminator.
    char name[64];
    std::snprintf(name, sizeof name, "%llx-%llx%s", static_cast<unsigned long long>(identity.device),
                  static_cast<unsigned long long>(identity.inode), IndexCacheFolder::kEntrySuffix);
    return name;
}

// Gives no result: every reason not to store simply returns, and the cost is another scan at the
// next open.
void OgmIndexCache::Store(const COgm& ogm, const FileIdentity& before, std::int64_t scanStart) const {
    try {
        if (!ogm.file || ScannerBuildId().empty()) return;
        const int descriptor = ::fileno(ogm.file);
        const std::optional<FileIdentity> after = Identify(descriptor);
        // With a scan begun at second 1000, a file last modified at 998 is stored and one modified
        // at 999 is not.
        if (!after || !(*after == before) || before.modifiedSeconds > scanStart - kSettledSeconds) return;
        const std::optional<Landmarks> marks = ReadLandmarks(descriptor, ogm.pageStart, ogm.pagePosition);
        if (!marks) return;

        ByteWriter w;
        w.Bytes(ScannerBuildId());
        WriteIdentity(w, before);
        w.Bytes(marks->first);
        w.Number(marks->lastStart);
        w.Bytes(marks->last);
        // Restore reads this on its own and hands it to TakeScanState as a parameter, apart from
        // the fields that follow.
        w.Number(ogm.readOffset);

        // From here on the order is that of Restore. A new field of the scan's state has to be
        // added here, there and in TakeScanState, with a new kVersion.
        w.Number(ogm.startOffset);
        w.Number(ogm.textOffset);
        w.Number(ogm.textAnchor);
        w.Number(ogm.lastFrameLength);
        w.Number(ogm.frameDuration);
        w.Number(ogm.videoRateNumerator);
        w.Number(ogm.videoRateDenominator);
        w.Number(ogm.videoSerial);
        w.Flag(ogm.hasVideo);
        w.Flag(ogm.videoUnsupported);
        w.Flag(ogm.isTheora);
        w.Number(ogm.granuleShift);
        w.Number(ogm.pageStart);
        w.Number(ogm.pagePosition);
        w.Number(static_cast<std::uint32_t>(ogm.audioSerials.size()));
        for (std::int32_t s : ogm.audioSerials) w.Number(s);
        w.Number(static_cast<std::uint32_t>(ogm.textSerials.size()));
        for (std::int32_t s : ogm.textSerials) w.Number(s);
        w.Number(static_cast<std::uint32_t>(ogm.streamOrder.size()));
        for (std::int32_t s : ogm.streamOrder) w.Number(s);
        // No count is written: Restore fills as many headers as a new COgm holds, so that number
        // must be the same in both.
        for (const auto& h : ogm.theoraHeaders) w.Bytes(h);
        w.Number(static_cast<std::uint32_t>(ogm.comments.size()));
        for (const auto& [serial, header] : ogm.comments) {
            w.Number(serial);
            w.Text(header.vendor);
            w.Number(static_cast<std::uint32_t>(header.comments.size()));
            for (const std::string& entry : header.comments) w.Text(entry);
        }

        WriteCatalogue(w, *ogm.info);

        WriteIndexes(w, ogm.packetIndex, ogm.pageIndex);
        WriteDamage(w, ogm.damage);

        // The header can be built only now, since it holds the checksum and length of the finished
        // body.
        ByteWriter entry;
        entry.bytes.assign(kMagic.begin(), kMagic.end());
        entry.Number(kVersion);
        entry.Number(OggCrc32(0, w.bytes.data(), w.bytes.size()));
        entry.Number(static_cast<std::uint64_t>(w.bytes.size()));
        entry.bytes.insert(entry.bytes.end(), w.bytes.begin(), w.bytes.end());
        folder.Write(EntryName(before), entry.bytes);
    } catch (const std::bad_alloc&) {
        // Nothing stored: the next open scans again.
    }
}

// Leaves `restored` emptied of its containers, so it must not be used for them afterwards. The
// catalogue and the damage report are not moved here; Restore handles both itself.
void OgmIndexCache::TakeScanState(COgm& ogm, COgm& restored, std::int64_t readOffset) {
    ogm.startOffset = restored.startOffset;
    ogm.textOffset = restored.textOffset;
    ogm.textAnchor = restored.textAnchor;
    ogm.lastFrameLength = restored.lastFrameLength;
    ogm.frameDuration = restored.frameDuration;
    ogm.videoRateNumerator = restored.videoRateNumerator;
    ogm.videoRateDenominator = restored.videoRateDenominator;
    ogm.videoSerial = restored.videoSerial;
    ogm.hasVideo = restored.hasVideo;
    ogm.videoUnsupported = restored.videoUnsupported;
    ogm.isTheora = restored.isTheora;
    ogm.granuleShift = restored.granuleShift;
    ogm.pageStart = restored.pageStart;
    ogm.pagePosition = restored.pagePosition;
    ogm.readOffset = readOffset;
    ogm.audioSerials = std::move(restored.audioSerials);
    ogm.textSerials = std::move(restored.textSerials);
    ogm.streamOrder = std::move(restored.streamOrder);
    ogm.theoraHeaders = std::move(restored.theoraHeaders);
    ogm.comments = std::move(restored.comments);
    ogm.theoraIdentification = restored.theoraIdentification;
    ogm.packetIndex = std::move(restored.packetIndex);
    ogm.pageIndex = std::move(restored.pageIndex);
}

bool OgmIndexCache::Restore(COgm& ogm) const {
    // Tells the handler below whether `ogm` may already have been changed when memory ran out.
    bool applying = false;
    try {
        if (!ogm.file) return false;
        const int descriptor = ::fileno(ogm.file);
        const std::optional<FileIdentity> identity = Identify(descriptor);
        if (!identity) return false;
        const std::string name = EntryName(*identity);
        // Must stay alive until the last read, because the reader from CheckedEntry only views
        // these bytes.
        const std::optional<std::vector<std::uint8_t>> entry = folder.Read(name);
        if (!entry) return false;

        std::optional<ByteReader> checked = CheckedEntry(*entry, descriptor, *identity);
        if (!checked) return false;
        ByteReader& r = *checked;
        const auto readOffset = r.Number<std::int64_t>();

        // What the scan found, read into a fresh reader and catalogue first, so that `ogm` changes only when
        // the whole entry is sound.
        OgmMediaInfo info;
        COgm restored(info);
        restored.startOffset = r.Number<std::int64_t>();
        restored.textOffset = r.Number<std::int64_t>();
        restored.textAnchor = r.Number<std::int64_t>();
        restored.lastFrameLength = r.Number<std::int64_t>();
        restored.frameDuration = r.Number<std::int64_t>();
        restored.videoRateNumerator = r.Number<std::uint64_t>();
        restored.videoRateDenominator = r.Number<std::uint64_t>();
        restored.videoSerial = r.Number<std::int32_t>();
        restored.hasVideo = r.Flag();
        restored.videoUnsupported = r.Flag();
        restored.isTheora = r.Flag();
        restored.granuleShift = r.Number<std::int32_t>();
        restored.pageStart = r.Number<std::int64_t>();
        restored.pagePosition = r.Number<std::int64_t>();
        restored.audioSerials.resize(r.Count(4));
        for (std::int32_t& s : restored.audioSerials) s = r.Number<std::int32_t>();
        restored.textSerials.resize(r.Count(4));
        for (std::int32_t& s : restored.textSerials) s = r.Number<std::int32_t>();
        restored.streamOrder.resize(r.Count(4));
        for (std::int32_t& s : restored.streamOrder) s = r.Number<std::int32_t>();
        for (auto& h : restored.theoraHeaders) h = r.Bytes();
        // The least a comment header takes: its serial, the length of an empty vendor text and a
        // count of zero.
        for (std::uint32_t n = r.Count(12); n > 0 && r.Ok(); --n) {
            const auto serial = r.Number<std::int32_t>();
            CommentHeader header;
            header.vendor = r.Text();
            for (std::uint32_t entries = r.Count(4); entries > 0 && r.Ok(); --entries)
                header.comments.push_back(r.Text());
            // emplace does not replace an existing key, so a repeated serial shows up as a failed
            // insertion.
            if (!restored.comments.emplace(serial, std::move(header)).second) r.Fail();
        }
        // 0 to 31 is what the five-bit field of a Theora header can hold, and it is a valid shift
        // count for 32-bit and wider integers.
        if (restored.granuleShift < 0 || restored.granuleShift > 31) r.Fail();
        if (restored.isTheora) {
            // Parsed again from the stored header instead of being stored itself, so the two
            // cannot disagree.
            restored.theoraIdentification = ParseTheoraIdentification(restored.theoraHeaders[0]);
            if (!restored.theoraIdentification) r.Fail();
        }

        ReadCatalogue(r, info, restored.hasVideo);
        // Each track needs its serial, so the serial lists and the track tables must be equally
        // long.
        if (restored.audioSerials.size() != info.GetAudioTrackCount() ||
            restored.textSerials.size() != info.GetTextTrackCount())
            r.Fail();

        // The size is that of the file as it is now, so a page position at or past its end is
        // refused.
        ReadIndexes(r, restored.packetIndex, restored.pageIndex, identity->size);
        std::array<OgmDamageReport::Total, OgmDamageReport::kKinds> damageTotals;
        std::vector<OgmDamageReport::Entry> damageEntries;
        ReadDamage(r, damageTotals, damageEntries);
        // One test is enough for all the reads above, as a failure stays set. Bytes left over mean
        // that the writer and the reader disagree on the layout, even if every value passed.
        if (!r.Ok() || !r.AtEnd()) return false;

        // Sound: the reader takes it all, on its own file. Memory running out from here on leaves `ogm`
        // half filled; Parse then fails as it does when its own scan runs out.
        applying = true;
        *ogm.info = std::move(info);
        TakeScanState(ogm, restored, readOffset);
        ogm.damage.Restore(std::move(damageEntries), damageTotals);
        // Comes last, once the catalogue, serials and indexes are in place in `ogm`.
        ogm.CreateReaders();
        return true;
    } catch (const std::bad_alloc&) {
        // Returning false promises an untouched `ogm`, which holds only before the first move.
        // After it the exception has to go on, or the caller would scan into a half-filled reader.
        if (applying) throw;
        return false;
    }
}
