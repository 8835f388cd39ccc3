#include "ogg_reader/ogm_stream_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "ogg_codecs/bounded_packets.h"
#include "ogg_codecs/granule_time.h"
#include "ogg_codecs/ogg_codec.h"
#include "ogg_codecs/ogg_codec_stream.h"
#include "ogg_codecs/ogg_page.h"
#include "ogg_codecs/ogg_page_probe.h"
#include "ogg_codecs/ogm_stream_header.h"
#include "ogg_codecs/theora_header.h"
#include "ogg_codecs/vorbis_identification.h"
#include "ogg_codecs/vorbis_packet_samples.h"

namespace {

// Stand-ins for the indexes of a reader that was never opened, so that every operation finds an empty
// stream instead of a null pointer.
const std::vector<OgmPacketIndexEntry> kNoPackets;
const std::vector<OgmPageIndexEntry> kNoPages;

// Pages an OGM audio seek goes back over, looking for one whose last packet begins on it.
constexpr std::size_t kMaxPagesBack = 16;

// Page body size past which libogg may end a page when it flushes: more than any page's 255 lacing values
// can describe, so that a flushed page ends only where its lacing does.
constexpr int kWholePageFill = 255 * 255;

// Below this many consumed bytes the pending audio buffer is not compacted: moving a few bytes costs less
// than the bookkeeping.
constexpr std::size_t kPendingCompactMinimum = 65536;

}  // namespace

OgmStreamReader::OgmStreamReader() : packets(&kNoPackets), pages(&kNoPages) {
    // The output stream exists from the start so that the header pages can be queued when the stream turns
    // out to be Vorbis.
    outputStream.Init(0);
}

OgmStreamReader::~OgmStreamReader() {
    if (descriptor != -1) ::close(descriptor);
}

void OgmStreamReader::Open(std::FILE* file, std::int32_t serialNumber,
                           const std::vector<OgmPacketIndexEntry>& packetIndex,
                           const std::vector<OgmPageIndexEntry>& pageIndex, const OgmCheckedPages* checked) {
    serial = serialNumber;
    checkedPages = checked;
    atPageStart = checked != nullptr;
    if (descriptor != -1) ::close(descriptor);
    descriptor = -1;
    if (file) {
        // Data still buffered in the stream must reach the file before another descriptor reads it.
        std::fflush(file);
        descriptor = ::dup(::fileno(file));
    }
    packets = &packetIndex;
    pages = &pageIndex;
    packetCursor = 0;
    pageCursor = 0;
    pagesHeldBack = 0;
    monotonicPages = MonotonicPrefix();
    // A stream that begins later in the file's time (a later link of a chain) is timed from where its
    // first page stands.
    startTime = endTime = pages->empty() ? 0 : pages->front().time;
    DetectCodec();
}

bool OgmStreamReader::DetectCodec() {
    filePosition = 0;
    if (ReadNextPage() <= 0) return false;
    ogg_packet first;
    if (ogg_stream_packetpeek(&inputStream.state, &first) != 1) return true;
    const std::span<const std::uint8_t> firstBytes =
        first.bytes > 0 ? std::span<const std::uint8_t>(first.packet, static_cast<std::size_t>(first.bytes))
                        : std::span<const std::uint8_t>();
    const OggCodec codec = IdentifyOggCodec(firstBytes).codec;
    codecStream = OpenOggCodecStream(&first);
    if (codec == OggCodec::Vorbis) {
        vorbisMode = true;
        vorbisHeaderCount = 0;
        for (auto& header : vorbisHeaders) {
            if (!NextPacket()) break;
            header.assign(packet.packet, packet.packet + packet.bytes);
            if (vorbisHeaderCount == 0) {
                if (const auto id = ParseVorbisIdentification(&packet)) vorbisSampleRate = id->sampleRate;
            }
            ++vorbisHeaderCount;
        }
        InjectVorbisHeaders();
        return true;
    }
    if (codec == OggCodec::Theora) {
        theoraMode = true;
        for (std::size_t i = 0; i < kTheoraHeaderPackets; ++i) NextPacket();
        return true;
    }
    if (codec == OggCodec::OgmText) textMode = true;
    // The audio of the other codecs its row answers for (the OGM kinds aside, whose packets carry a type
    // byte and a length field) goes out in whole packets, its headers passed over.
    wholeCodecPackets = codecStream && !codecStream->FramesPackets();
    return true;
}

bool OgmStreamReader::ReadBlock(bool* noBuffer) {
    const std::size_t size = nextReadSize;
    nextReadSize = kReadBlockSize;
    std::uint8_t* room = held.Space(size);
    if (!room) {
        *noBuffer = true;
        return false;
    }
    if (descriptor == -1) return false;
    // A file changed since the scan no longer holds the pages it checked.
    if (checkedPages && !checkedPages->Unchanged(descriptor)) checkedPages = nullptr;
    const ssize_t got = ::pread(descriptor, room, size, static_cast<off_t>(filePosition));
    if (got <= 0) return false;
    filePosition += got;
    held.Wrote(static_cast<std::size_t>(got));
    return true;
}

OgmStreamReader::Framed OgmStreamReader::TakeFramedPage(long* length) {
    const std::span<const std::uint8_t> bytes = held.Held();
    const std::optional<OggPageHeader> header = OggPageHeader::At(bytes);
    if (!header || header->Version() != 0) return Framed::Check;
    const bool own = OwnSerial(static_cast<std::int32_t>(header->Serial()));
    const std::size_t total = header->PageSize();
    const std::int64_t pageStart = filePosition - static_cast<std::int64_t>(bytes.size());
    bool verified = checkedPages && atPageStart &&
                    checkedPages->Covers(pageStart, pageStart + static_cast<std::int64_t>(total));
    if (own && !verified) {
        // A page of this serial that the scan did not vouch for is taken once its own checksum holds, as
        // the sync layer would take it; anything else goes to the probe, which finds the next page.
        if (total > bytes.size()) return Framed::ReadMore;
        if (!OggPageView::Framed(bytes.data(), total).ChecksumValid()) return Framed::Check;
        verified = true;
    }
    // Without the scan's word only pages of other serials are passed over unchecked, and only when the
    // next capture pattern stands where the page ends: damaged lacing values would otherwise carry the
    // reader into the pages after it, where the checksum would have let the probe find them again.
    if (total > bytes.size() - (verified ? 0 : sizeof kOggCapturePattern)) {
        if (own) {
            nextReadSize = std::max(kReadBlockSize, total - bytes.size() + sizeof kOggCapturePattern);
            return Framed::ReadMore;
        }
        // A foreign page that runs past the data read so far: what is left of it is never read.
        if (!verified) {
            std::uint8_t next[sizeof kOggCapturePattern];
            if (descriptor == -1 ||
                ::pread(descriptor, next, sizeof next,
                        static_cast<off_t>(pageStart + static_cast<std::int64_t>(total))) != sizeof next ||
                !StartsWithOggCapture(next))
                return Framed::ReadMore;
        }
        held.Clear();
        filePosition = pageStart + static_cast<std::int64_t>(total);
        nextReadSize = kLargestPageHeader;
    } else {
        if (!verified && !StartsWithOggCapture(bytes.subspan(total))) return Framed::Check;
        if (own) page = OggPageView::Framed(bytes.data(), total).AsOggPage();
        held.Consume(total);
    }
    *length = static_cast<long>(total);
    return own ? Framed::Own : Framed::Foreign;
}

long OgmStreamReader::ReadNextPage() {
    pageHeldBack = false;
    bool atEnd = false;  // no more file data: what is left goes to the probe as it is
    for (;;) {
        long length = 0;
        const Framed framed = atEnd ? Framed::Check : TakeFramedPage(&length);
        if (framed == Framed::Foreign) continue;
        if (framed == Framed::ReadMore) {
            bool noBuffer = false;
            if (!ReadBlock(&noBuffer)) {
                if (noBuffer) return -2;
                atEnd = true;
            }
            continue;
        }
        if (framed == Framed::Check) {
            const std::span<const std::uint8_t> bytes = held.Held();
            const OggPageProbe probe = ProbeOggPage(bytes.data(), bytes.size());
            if (probe.kind == OggPageProbe::Kind::NotPage) {
                // Bytes skipped while looking for the next capture pattern: until the reader is placed
                // again, where a page begins is known only from the checksum.
                held.Consume(NextCaptureCandidate(bytes.data(), bytes.size()));
                atPageStart = false;
                continue;
            }
            if (probe.kind == OggPageProbe::Kind::NeedMore) {
                bool noBuffer = false;
                if (!ReadBlock(&noBuffer)) return noBuffer ? -2 : 0;
                continue;
            }
            const OggPageView found = OggPageView::Framed(bytes.data(), probe.length);
            held.Consume(probe.length);
            length = static_cast<long>(probe.length);
            if (!OwnSerial(static_cast<std::int32_t>(found.Serial()))) continue;
            page = found.AsOggPage();
        }
        if (!inputStream.initialised && !inputStream.Init(ogg_page_serialno(&page))) return -1;
        // The next link of a chain begins after the one before ended: its stream starts afresh.
        if (inputStream.state.serialno != ogg_page_serialno(&page) &&
            ogg_stream_reset_serialno(&inputStream.state, ogg_page_serialno(&page)) != 0)
            return -1;
        if (PageIntoStream(&inputStream.state, &page) != 0) return -1;
        pageContinued = ogg_page_continued(&page) != 0;
        lastPageGranule = ogg_page_granulepos(&page);
        // A gap in the page sequence shows once as -1 ahead of the packets that follow it.
        int peek;
        do peek = ogg_stream_packetpeek(&inputStream.state, nullptr);
        while (peek < 0);
        if (peek != 1 && !seekPending) continue;
        seekPending = false;
        // The page cursor never moves onto the last entry, the end marker; from the entry before it on, pages
        // are taken in without being reported.
        if (pages->size() - pageCursor <= 2) {
            pageHeldBack = true;
            ++pagesHeldBack;
            return 0;
        }
        ++pageCursor;
        return length;
    }
}

bool OgmStreamReader::TakePacketOut() {
    for (;;) {
        const int got = inputStream.initialised ? ogg_stream_packetout(&inputStream.state, &packet) : 0;
        if (got < 0) continue;  // a gap in the page sequence; the packet after it follows
        if (got == 0) {
            // A page taken in at the page cursor's limit is reported as 0 but its packets are there: going on
            // keeps the last pages' packets from looking like the end of the stream.
            const long length = ReadNextPage();
            if (length > 0 || (length == 0 && pageHeldBack)) continue;
            return false;
        }
        // The end marker stands one past the last packet entry: every packet of the stream is delivered, and
        // nothing after them (a page of the stream written after the scan, or a damaged tail).
        return packetCursor < packets->size();
    }
}

void OgmStreamReader::AdvanceTheoraTime() {
    startTime = endTime;
    // Frames of a very low frame rate can add up past the 64-bit range: the time stays at its end.
    if (__builtin_add_overflow(endTime, frameDuration, &endTime))
        endTime = frameDuration > 0 ? std::numeric_limits<std::int64_t>::max()
                                    : std::numeric_limits<std::int64_t>::min();
}

void OgmStreamReader::AdvanceOgmTime() {
    startTime = endTime;
    // The packet ends at the time of the entry after its page. The pages held back at the cursor's limit
    // count on from the cursor; after the last page no entry tells a later time and the time stays.
    const std::size_t after = pageCursor + pagesHeldBack;
    if (after < pages->size()) endTime = (*pages)[after].time;
}

bool OgmStreamReader::NextPacket() {
    for (;;) {
        if (!TakePacketOut()) return false;
        if (vorbisMode) {
            keyFlag = false;
            ++packetCursor;
            startTime = endTime;
            endTime = frameDuration;
            return true;
        }
        if (wholeCodecPackets) {
            const bool header = PacketIsHeader(packetCursor);
            ++packetCursor;
            if (header) {
                linkHeaderPassed = true;
                continue;
            }
            linkStarted = linkHeaderPassed;
            linkHeaderPassed = false;
            keyFlag = true;
            AdvanceOgmTime();
            return true;
        }
        if (theoraMode) {
            keyFlag = (*packets)[packetCursor].keyFlag;
            ++packetCursor;
            AdvanceTheoraTime();
            return true;
        }
        // An OGM packet without its type byte carries nothing: passed over like a header packet.
        const bool header = PacketIsHeader(packetCursor);
        ++packetCursor;
        if (header) continue;
        keyFlag =
            !textMode && (codecStream ? codecStream->IsKey(RawPacket()) : OgmPacketIsKey(packet.packet[0]));
        AdvanceOgmTime();
        return true;
    }
}

void OgmStreamReader::AddLink(std::int32_t linkSerial, std::size_t firstPacket) {
    links.push_back(Link{linkSerial, firstPacket});
    linkSerials.insert(linkSerial);
}

bool OgmStreamReader::OwnSerial(std::int32_t pageSerial) const {
    return pageSerial == serial || linkSerials.count(pageSerial) != 0;
}

std::size_t OgmStreamReader::LinkOf(std::size_t number) const {
    // The links begin at packets in file order: a file of many short links costs a search, not a walk.
    return static_cast<std::size_t>(
        std::upper_bound(links.begin(), links.end(), number,
                         [](std::size_t n, const Link& l) { return n < l.firstPacket; }) -
        links.begin());
}

std::size_t OgmStreamReader::LastPacketLink() const {
    return packetCursor > 0 ? LinkOf(packetCursor - 1) : 0;
}

bool OgmStreamReader::PacketIsHeader(std::size_t number) const {
    // A chained link's headers are counted from its own first packet.
    const std::size_t link = LinkOf(number);
    if (link > 0) number -= links[link - 1].firstPacket;
    if (codecStream) return codecStream->IsHeader(number, RawPacket());
    // A stream whose first packet no row reads is read as OGM packets are framed.
    return packet.bytes <= 0 || OgmPacketType(packet.packet[0]) != kOgmPacketTypeData;
}

bool OgmStreamReader::SkipPacketsTo(std::size_t target) {
    while (packetCursor < target) {
        if (!TakePacketOut()) return false;
        const bool header = PacketIsHeader(packetCursor);
        ++packetCursor;
        if (theoraMode)
            AdvanceTheoraTime();
        else if (!header)
            AdvanceOgmTime();
    }
    return true;
}

std::uint32_t OgmStreamReader::ReadPacket(const BYTE** data, bool* key, bool* got) {
    *got = false;
    if (!NextPacket()) return 0;
    *got = true;
    const auto bytes = static_cast<std::size_t>(std::max(packet.bytes, 0L));
    lengthField = theoraMode || wholeCodecPackets
                      ? 0
                      : OgmPacketLength(std::span<const std::uint8_t>(packet.packet, bytes)).value_or(0);
    // A length field that runs past the end of the packet leaves no payload.
    const auto payload =
        OgmPacketPayload(packet.packet, static_cast<std::size_t>(std::max(packet.bytes, 0L)));
    if (payload && payload->size > 0) {
        *key = keyFlag;
        *data = packet.packet + payload->offset;
    }
    if (wholeCodecPackets) *key = keyFlag;
    if (theoraMode || wholeCodecPackets) {
        *data = packet.packet;
        return static_cast<std::uint32_t>(packet.bytes);
    }
    return payload ? static_cast<std::uint32_t>(payload->size) : 0;
}

std::size_t OgmStreamReader::MonotonicPrefix() const {
    const auto& index = *pages;
    if (index.empty()) return 0;
    std::size_t n = 1;
    while (n < index.size() && index[n - 1].time <= index[n].time) ++n;
    return n;
}

bool OgmStreamReader::FindPage(std::int64_t time, std::size_t* position) const {
    const auto& index = *pages;
    if (index.size() < 2) return false;
    // Wanted: the first entry i (before the last-but-one) with time[i] <= time < time[i + 1]; failing that,
    // the last-but-one entry. Entries 0 .. limit - 1 take part in the comparisons.
    const std::size_t limit = index.size() - 1;
    const std::size_t lastButOne = index.size() - 2;
    // Over a stretch of times that never decrease, the first bracketing entry is the one just before the
    // first entry later than `time`: an earlier bracket would need an entry later than `time` before it.
    const std::size_t sorted = std::min(monotonicPages, limit);
    const auto later =
        std::upper_bound(index.begin(), index.begin() + static_cast<std::ptrdiff_t>(sorted), time,
                         [](std::int64_t t, const OgmPageIndexEntry& e) { return t < e.time; });
    const auto j = static_cast<std::size_t>(later - index.begin());
    if (j >= 1 && j < sorted) {
        *position = j - 1;
        return true;
    }
    // After the sorted stretch (times restarted), walk on entry by entry.
    for (std::size_t i = sorted - 1; i < lastButOne; ++i) {
        if (index[i].time <= time && time < index[i + 1].time) {
            *position = i;
            return true;
        }
    }
    *position = lastButOne;
    return true;
}

void OgmStreamReader::PlaceAt(std::size_t entry) {
    if (inputStream.initialised) ogg_stream_reset(&inputStream.state);
    linkHeaderPassed = linkStarted = false;
    nextReadSize = kReadBlockSize;
    held.Clear();
    const OgmPageIndexEntry& e = (*pages)[entry];
    packetCursor = e.firstPacket;
    filePosition = e.filePosition;
    startTime = endTime = e.time;
    pageCursor = entry;
    pagesHeldBack = 0;
    // The entry holds the page's true offset: a page of the scan begins there.
    atPageStart = checkedPages != nullptr;
}

bool OgmStreamReader::SeekToKeyframe(std::int64_t time) {
    std::size_t p;
    if (!FindPage(time, &p)) return false;
    const auto& packetIndex = *packets;
    const auto& pageIndex = *pages;
    if (pageIndex[p].firstPacket >= packetIndex.size()) return false;
    // Walk back to the nearest key packet. The first frame ends the walk without being tested: a Theora
    // stream's header packets are no pictures, and a page found among them (a clip whose frames all sit on
    // its last page, which no seek enters) is left for the first frame after them.
    const std::size_t firstFrame = theoraMode ? kTheoraHeaderPackets : 0;
    if (firstFrame >= packetIndex.size()) return false;
    std::size_t k = std::max<std::size_t>(pageIndex[p].firstPacket, firstFrame);
    while (k > firstFrame && !packetIndex[k].keyFlag) --k;
    // The key packet begins right after the packet before it ends, on the page that completes that packet
    // or on the page after it: reading from that page's entry reaches the key packet's first byte whatever
    // number of pages it spans. Entries are in file order, so their first packets never decrease.
    std::size_t start = 0;
    if (k != 0) {
        const auto after = std::upper_bound(
            pageIndex.begin(), pageIndex.begin() + static_cast<std::ptrdiff_t>(p) + 1, k - 1,
            [](std::size_t packet, const OgmPageIndexEntry& e) { return packet < e.firstPacket; });
        // The first entry counts from packet 0, so one always qualifies; a damaged index starts over.
        if (after != pageIndex.begin()) start = static_cast<std::size_t>(after - pageIndex.begin()) - 1;
    }
    // A page taken in at the page cursor's limit (the pages of a short clip are all there) is reported as 0
    // but its packets are in: the walk to the key packet goes on inside it.
    const auto pageTaken = [this] {
        const long length = ReadNextPage();
        return length > 0 || (length == 0 && pageHeldBack);
    };
    PlaceAt(start);
    seekPending = true;
    if (!pageTaken()) return false;
    // A page that begins with the rest of an earlier packet loses that fragment in libogg, and with it the
    // first packet its entry counts: the packet after that one comes out first.
    if (pageContinued && packetCursor < k) {
        ++packetCursor;
        if (theoraMode) {
            AdvanceTheoraTime();
            startTime = endTime;
        }
    } else if (pageContinued) {
        return false;
    }
    // Header packets count here like any other: the key packet may be the first one after them.
    return SkipPacketsTo(k);
}

bool OgmStreamReader::TakePageAtCursor() {
    const long length = ReadNextPage();
    return length > 0 || (length == 0 && pageHeldBack);
}

bool OgmStreamReader::PlaceAtPacketStartingAt(std::size_t entry) {
    // An OGM audio page's granule position is where the last packet completed on it starts (ogmmerge
    // counts the samples before a packet), so the entry of page e, timed by the page before it, is the
    // start of that page's last packet: reading from there delivers a packet that begins exactly at the
    // entry's time. When that packet is the rest of one begun on an earlier page, the page before serves.
    const auto& index = *pages;
    // A stream whose packets all run over several pages would otherwise be read back to its start.
    const std::size_t earliest = entry > kMaxPagesBack ? entry - kMaxPagesBack : 0;
    if (wholeCodecPackets && entry > 0) {
        // An Opus, FLAC or Speex page's granule position is where its last completed packet ends, so the
        // entry's time is where the next packet begins: the first one completed on the entry's page, which
        // may have begun on a page before it.
        const std::size_t next = index[entry].firstPacket;
        for (std::size_t page = entry; page-- > earliest;) {
            PlaceAt(page);
            if (!TakePageAtCursor()) return false;
            if (pageContinued) ++packetCursor;
            if (packetCursor > next) continue;
            if (!SkipPacketsTo(next)) return false;
            startTime = endTime = index[entry].time;
            return true;
        }
    }
    for (std::size_t e = entry; e > earliest; --e) {
        const std::size_t page = e - 1;
        PlaceAt(page);
        if (!TakePageAtCursor()) return false;
        // libogg drops the rest of a packet begun on an earlier page: the first packet out is the next.
        if (pageContinued) ++packetCursor;
        const std::size_t last = index[e].firstPacket;  // one past the last packet completed on the page
        if (last == 0 || packetCursor >= last) continue;
        if (!SkipPacketsTo(last - 1)) return false;
        startTime = endTime = index[e].time;
        return true;
    }
    // From the start of the stream, or, past the bound, the first whole packet of the page found, whose
    // start the index does not tell exactly.
    PlaceAt(earliest == 0 ? 0 : entry);
    return TakePageAtCursor();
}

bool OgmStreamReader::GranuleAgreesWithIndex(std::int64_t granule) const {
    // The entry after the page holds the time its packets end at (the pages held back at the cursor's limit
    // count on from the cursor); the stream's last page has none after it.
    if (vorbisSampleRate <= 0 || pages->empty()) return true;
    const auto rate = static_cast<std::uint64_t>(vorbisSampleRate);
    const std::size_t after = pageCursor + pagesHeldBack;
    if (after < pages->size()) {
        const std::optional<std::int64_t> time = ExactUnitsToTime(granule, rate, 1);
        return time && *time == (*pages)[after].time;
    }
    // The stream's last page: no entry after it tells where it ends. Its position lies between where the page
    // begins and what its packets can add.
    const OgmPageIndexEntry& last = pages->back();
    const std::optional<std::int64_t> start = ExactTimeToUnits(last.time, rate, 1);
    const auto onPage =
        static_cast<std::int64_t>(packets->size() - std::min<std::size_t>(last.firstPacket, packets->size()));
    return start && granule >= *start && granule - *start <= onPage * kVorbisMostSamplesPerPacket;
}

std::optional<std::int64_t> OgmStreamReader::IndexedPageEnd() const {
    const std::size_t after = pageCursor + pagesHeldBack;
    if (vorbisSampleRate <= 0 || after >= pages->size()) return std::nullopt;
    // The entry's time is the page's end in samples, truncated to 100 ns: the count whose time it is.
    const auto rate = static_cast<std::uint64_t>(vorbisSampleRate);
    const std::int64_t time = (*pages)[after].time;
    const std::optional<std::int64_t> started = ExactTimeToUnits(time, rate, 1);
    if (!started) return std::nullopt;
    for (const std::int64_t samples : {*started, *started + 1})
        if (ExactUnitsToTime(samples, rate, 1) == time) return samples;
    return std::nullopt;
}

bool OgmStreamReader::Seek(std::int64_t time) {
    std::size_t p;
    // A negative time names no place in the stream (FindPage would give the last-but-one entry).
    if (time < 0 || !FindPage(time, &p)) return false;
    bool placed = false;
    if (!vorbisMode && !textMode) {
        placed = PlaceAtPacketStartingAt(p);
    } else {
        PlaceAt(p);
        if (vorbisMode) {
            ogg_stream_reset(&outputStream.state);
            InjectVorbisHeaders();
        }
        // A page that begins with the rest of an earlier packet loses that fragment here; Vorbis and text
        // resume with the next whole packet (a Vorbis decoder places its samples by the granules).
        placed = TakePageAtCursor();
    }
    if (!placed) return false;
    pendingAudio.clear();
    pendingStart = 0;
    return true;
}

void OgmStreamReader::InjectVorbisHeaders() {
    positionSent = false;
    if (vorbisHeaderCount < vorbisHeaders.size()) return;
    for (std::size_t i = 0; i < vorbisHeaders.size(); ++i) {
        ogg_packet header{};
        header.packet = vorbisHeaders[i].data();
        header.bytes = static_cast<long>(vorbisHeaders[i].size());
        header.b_o_s = i == 0 ? 1 : 0;
        header.e_o_s = 0;
        header.granulepos = 0;
        header.packetno = static_cast<ogg_int64_t>(i);
        ogg_stream_packetin(&outputStream.state, &header);
    }
}

void OgmStreamReader::AppendPage(std::vector<BYTE>& out, const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
}

bool OgmStreamReader::ReadAudioChunk(std::vector<BYTE>& chunk) {
    const bool got = NextPacket();
    if (vorbisMode) {
        ogg_page out;
        if (!got) {
            while (ogg_stream_flush(&outputStream.state, &out) != 0) AppendPage(pendingAudio, out);
            return false;
        }
        // The headers went out at the start of the byte stream; a seek onto a header page meets them again.
        if (!PacketIsHeader(packetCursor - 1)) {
            // libogg copies the packet with its granule position: the stored page's position on the last
            // packet completed on it, none on the others. The first packet with a position after the
            // headers ends a page here too, with the packets before it on the same page (as far as the
            // lacing allows), so that the decoder learns where all of them lie before it decodes them;
            // later pages are cut by size and carry the position of their last packet, when it has one.
            // A granule position the scan did not take as its page's end would misplace the samples the
            // decoder gives: the packet goes on with the end the scan gave the page, or without a position
            // when the index does not tell it in whole samples.
            ogg_packet copy = packet;
            if (copy.granulepos < -1 || (copy.granulepos >= 0 && !GranuleAgreesWithIndex(copy.granulepos)))
                copy.granulepos = IndexedPageEnd().value_or(-1);
            ogg_stream_packetin(&outputStream.state, &copy);
            if (copy.granulepos >= 0 && !positionSent) {
                positionSent = true;
                while (ogg_stream_flush_fill(&outputStream.state, &out, kWholePageFill) != 0)
                    AppendPage(chunk, out);
            } else {
                while (ogg_stream_pageout(&outputStream.state, &out) != 0) AppendPage(chunk, out);
            }
        }
        // Back in step with the page index: after a seek libogg may have dropped the packet that the page's
        // entry counts first.
        if (pageCursor < pages->size()) packetCursor = (*pages)[pageCursor].firstPacket;
        return true;
    }
    if (!got) return false;
    const auto payload =
        OgmPacketPayload(packet.packet, static_cast<std::size_t>(std::max(packet.bytes, 0L)));
    if (payload && payload->size > 0) {
        const BYTE* begin = packet.packet + payload->offset;
        chunk.insert(chunk.end(), begin, begin + payload->size);
    }
    return true;
}

void OgmStreamReader::MovePendingTo(BYTE* destination, std::size_t count) {
    if (count > 0) std::memcpy(destination, pendingAudio.data() + pendingStart, count);
    pendingStart += count;
    if (pendingStart == pendingAudio.size()) {
        pendingAudio.clear();
        pendingStart = 0;
    } else if (pendingStart >= kPendingCompactMinimum && pendingStart >= pendingAudio.size() - pendingStart) {
        // Drop the consumed front once it outweighs what is left, so each byte is moved a bounded number of
        // times and the buffer stays at most about twice what is pending.
        pendingAudio.erase(pendingAudio.begin(),
                           pendingAudio.begin() + static_cast<std::ptrdiff_t>(pendingStart));
        pendingStart = 0;
    }
}

std::uint32_t OgmStreamReader::ReadAudioBytes(BYTE* destination, std::uint32_t count) {
    if (PendingAudioBytes() >= count) {
        MovePendingTo(destination, count);
        return count;
    }
    for (;;) {
        // The chunk goes straight onto the pending bytes.
        const bool ok = ReadAudioChunk(pendingAudio);
        if (PendingAudioBytes() >= count || !ok) {
            const std::size_t n = std::min<std::size_t>(count, PendingAudioBytes());
            MovePendingTo(destination, n);
            return static_cast<std::uint32_t>(n);
        }
    }
}
