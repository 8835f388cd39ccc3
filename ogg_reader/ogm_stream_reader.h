// OgmStreamReader: random access to the packets of one logical stream of an Ogg file.
//
// After the scan COgm creates one reader per indexed stream and opens it on the scan's packet and page
// index of that stream. The reader has its own duplicate of the file descriptor, its own bytes read and its
// own libogg stream state, so every stream is read independently. It frames pages itself with the page view
// and the probe (ogg_codecs/ogg_page_probe.h: the rules of libogg's sync layer) and takes in only the pages
// of its own serial number (those the scan verified without checksumming them again, see OgmCheckedPages),
// keeps a packet cursor and a
// page cursor in step with what it delivers, seeks by time through the page index and delivers single packet
// payloads (video and text) or a byte stream (audio). A Vorbis stream is delivered as a fresh Ogg Vorbis page
// stream of serial number 0 that the reader re-muxes through libogg, with the stored granule positions.
//
// Index ends: the end marker of the packet index stands one past its last entry, so every packet of the
// stream is delivered and the packet cursor reaching the marker ends the stream. The last entry of the page
// index is its end marker: the page cursor never moves onto it.
//
// Times are 100-ns units for video and audio and the stream's granule units (milliseconds) for OGM text.
// A reader is used from one thread at a time (under the component's mutex).
#pragma once

#include <ogg/ogg.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "ogg_codecs/ogg_codec_stream.h"
#include "ogg_codecs/ogg_page.h"
#include "ogg_reader/ogg_read_buffer.h"
#include "ogg_reader/ogm_checked_pages.h"
#include "ogg_reader/ogm_index.h"
#include "platform/com_types.h"

class OgmStreamReader {
  public:
    // Bytes read from the file at a time.
    static constexpr std::size_t kReadBlockSize = 32768;
    // The longest page header: 27 bytes and 255 lacing values.
    static constexpr std::size_t kLargestPageHeader = kOggPageLargestHeaderSize;

    OgmStreamReader();
    ~OgmStreamReader();
    OgmStreamReader(const OgmStreamReader&) = delete;
    OgmStreamReader& operator=(const OgmStreamReader&) = delete;

    // Duplicates the descriptor of `file` (after flushing it), takes the stream's serial number and its two
    // indexes, and decides the mode from the stream's first packet (DetectCodec). The reader keeps references
    // to both vectors: they must not change or move while it lives. When the descriptor cannot be duplicated
    // the reader delivers nothing and every seek fails.
    // `checked` tells which pages the scan verified; they are taken without their checksum (it must outlive
    // the reader). Without it every page of this stream is checksummed.
    void Open(std::FILE* file, std::int32_t serial, const std::vector<OgmPacketIndexEntry>& packets,
              const std::vector<OgmPageIndexEntry>& pages, const OgmCheckedPages* checked = nullptr);
    // The next link of a chained stream: a stream of serial `linkSerial` whose packets, from packet index
    // entry `firstPacket` on, continue this one's (see OgmAudioLink). Add them in file order, after Open.
    void AddLink(std::int32_t linkSerial, std::size_t firstPacket);
    // The link of the packet last taken out: 0 for the stream's own first, k for the k-th added.
    std::size_t LastPacketLink() const;
    // The data packet last delivered is the first of its link: the link's headers came right before it.
    bool LastPacketStartsLink() const { return linkStarted; }
    // One frame of the main video in 100 ns; 0 (the default) for every other stream.
    void SetFrameDuration(std::int64_t duration) { frameDuration = duration; }

    // Reads the first page and sets the Vorbis, Theora or text mode from its first packet. A Vorbis reader
    // keeps the three header packets and queues them on its output stream, a Theora reader passes its three
    // header packets over. False when no first page could be read.
    bool DetectCodec();

    // Takes the next page of this serial into the input stream. Returns the page length (> 0); 0 at the end
    // of the data and also when the page cursor is at its limit (the page is taken in all the same); -1 when
    // libogg refuses the page; -2 when no memory can be had for the bytes read. Pages that complete no packet
    // are read through, except for the first page after a key-frame seek.
    long ReadNextPage();

    // Takes the next packet out and accounts for it (cursor, key flag, times). OGM and text readers pass
    // header packets over. False at the end of the stream: when every packet entry has been taken out (the
    // cursor stands one past the last) or no further page of this serial can be read.
    bool NextPacket();

    // The next packet's payload: after the OGM packet header (type byte and length field), or the whole
    // packet for Theora. `*data` points into libogg's packet memory and stays valid until the next read on
    // this reader; it and `*key` are set only when the payload is not empty. `*got` tells whether a packet
    // came at all. Returns the payload size.
    std::uint32_t ReadPacket(const BYTE** data, bool* key, bool* got);

    // The page entry whose time brackets `time` (entry.time <= time < next entry's time), the first such
    // entry of the index in file order. A time that no entry brackets gives the last-but-one entry; a stream
    // with fewer than two page entries gives none (false).
    bool FindPage(std::int64_t time, std::size_t* position) const;
    // Places the reader so that the next packet delivered is the key packet at or before `time` (video).
    bool SeekToKeyframe(std::int64_t time);
    // Places the reader at the page that brackets `time` (audio and text); the pending audio bytes are
    // dropped and a Vorbis reader starts its byte stream again with the header pages. An OGM audio reader
    // is placed on the packet that starts at the time of that page's entry (EndTime() afterwards), so that
    // the samples decoded from there can be placed exactly.
    bool Seek(std::int64_t time);

    // Appends the bytes of the next packet to `chunk`: the payload for OGM audio, the pages that the packet
    // completes for Vorbis. False at the end of the stream; a Vorbis reader then flushes its last pages into
    // the pending bytes that ReadAudioBytes hands out.
    bool ReadAudioChunk(std::vector<BYTE>& chunk);
    // Copies up to `count` bytes of the audio byte stream to `destination` and returns how many. Fewer than
    // `count` only at the end of the stream; 0 when nothing is left.
    std::uint32_t ReadAudioBytes(BYTE* destination, std::uint32_t count);
    // Queues the three kept Vorbis headers on the output stream (nothing unless all three were found).
    void InjectVorbisHeaders();
    // Vorbis header `i` (0 identification, 1 comment, 2 setup) as kept at Open; empty when it was missing.
    std::span<const std::uint8_t> VorbisHeader(std::size_t i) const {
        return i < vorbisHeaderCount ? std::span<const std::uint8_t>(vorbisHeaders[i])
                                     : std::span<const std::uint8_t>();
    }

    // The whole packet last taken out, OGM type byte and length field included; valid as ReadPacket's
    // payload is.
    std::span<const std::uint8_t> RawPacket() const {
        return packet.bytes > 0
                   ? std::span<const std::uint8_t>(packet.packet, static_cast<std::size_t>(packet.bytes))
                   : std::span<const std::uint8_t>();
    }
    // The granule position of the page taken in last (-1 when it ends no packet), and whether packets
    // completed on the pages taken in are still waiting: when none is, the packet last taken out is the last
    // one completed on that page, the one its granule position describes.
    std::int64_t LastPageGranule() const { return lastPageGranule; }
    bool PacketWaiting() {
        return inputStream.initialised && ogg_stream_packetpeek(&inputStream.state, nullptr) == 1;
    }
    std::int32_t Serial() const { return serial; }
    std::int64_t StartTime() const { return startTime; }  // start of the packet last delivered
    std::int64_t EndTime() const { return endTime; }      // end of the packet last delivered
    // The length field of the OGM packet ReadPacket delivered last (0 when it has none, and for Theora).
    std::uint64_t LengthField() const { return lengthField; }
    bool VorbisMode() const { return vorbisMode; }
    bool TheoraMode() const { return theoraMode; }
    bool TextMode() const { return textMode; }
    // The stream object of the stream's codec row (its header count, key test, granule units); null for a
    // stream no row reads or whose identification header it cannot use.
    const OggCodecStream* CodecStream() const { return codecStream.get(); }
    std::int64_t FrameDuration() const { return frameDuration; }
    // Index of the packet entry of the next packet to be taken out, and of the page entry of the next page.
    std::size_t PacketCursor() const { return packetCursor; }
    std::size_t PageCursor() const { return pageCursor; }
    std::size_t PendingAudioBytes() const { return pendingAudio.size() - pendingStart; }

    // A packet of the stream as the page index places it, for timing it: its number in the packet index
    // (headers counted), its own display slots (0: foreign to the stream), and, when the index places its
    // page, the time at which the last frame completed on that page ends (the next page entry's time, or
    // `streamEnd`, the end of the stream's last frame, on its last page) with the slots of the packet and
    // those after it on the page.
    struct PacketPlace {
        std::size_t number = 0;
        std::uint32_t slots = 0;
        std::optional<std::int64_t> pageEnd;
        std::int64_t slotsToPageEnd = 0;
    };
    // The packet delivered last (`next` false) or the one delivered next; none when there is no such packet.
    // Its page is looked up only when `streamEnd` is given.
    std::optional<PacketPlace> PlacePacket(bool next, std::optional<std::int64_t> streamEnd) const;

  private:
    // Whether the packet last taken out, number `number` of the stream, is a header (or, for OGM, carries
    // nothing) as the stream's codec row says; by the OGM packet type for a stream no row reads.
    bool PacketIsHeader(std::size_t number) const;
    // Whether pages of `pageSerial` are this stream's: its own serial or a link's.
    bool OwnSerial(std::int32_t pageSerial) const;
    // The link packet index entry `number` belongs to, as LastPacketLink counts.
    std::size_t LinkOf(std::size_t number) const;
    // libogg state owned by value; cleared on destruction.
    struct StreamState {
        ogg_stream_state state{};
        bool initialised = false;
        bool Init(int serialNumber) { return initialised = ogg_stream_init(&state, serialNumber) == 0; }
        ~StreamState() {
            if (initialised) ogg_stream_clear(&state);
        }
    };

    // Puts the reader at page entry `page`: empties the input state and the bytes held, moves both cursors
    // and the file position there and sets both times to the entry's time.
    void PlaceAt(std::size_t page);
    // What TakeFramedPage found at the start of the bytes held.
    enum class Framed {
        Own,       // a whole page of this serial, in `page`
        Foreign,   // a page of another serial, passed over
        ReadMore,  // a page that the data read so far does not hold to its end
        Check,     // anything else: for the probe, which checks it and finds the next page as libogg's sync
                   // layer would
    };
    // Takes the page at the read position without checksumming it when the scan verified it (see
    // OgmCheckedPages), and passes over a page of another serial that the scan verified or whose length the
    // next capture pattern confirms; the bytes of a passed-over page not read yet stay unread. A page of
    // this serial that the scan did not verify is taken when its checksum holds. `*length` is the page's
    // length. Everything else goes to the probe, which checks it and resynchronises.
    Framed TakeFramedPage(long* length);
    // Reads the next block of the file (nextReadSize bytes) behind the bytes held; false at the end of the
    // data or when no memory can be had for it (`*noBuffer` set).
    bool ReadBlock(bool* noBuffer);
    // Takes the next packet out of the input stream into `packet`, reading pages as needed; the cursor does
    // not move. False when no packet is left or the cursor stands at the end marker.
    bool TakePacketOut();
    // The times after a Theora frame (one frame on) and after an OGM data packet (the time of the entry
    // after its page).
    void AdvanceTheoraTime();
    void AdvanceOgmTime();
    // Takes packets out until the packet cursor reaches `target`, headers included, keeping the times.
    bool SkipPacketsTo(std::size_t target);
    // ReadNextPage, counting a page taken in at the page cursor's limit as read (its packets are in).
    bool TakePageAtCursor();
    // Whether the Vorbis granule position `granule` of the page just taken in is the end the scan gave that
    // page in the page index (a wild value on a damaged page is not).
    bool GranuleAgreesWithIndex(std::int64_t granule) const;
    // Where the scan puts the end of the page just taken in, in Vorbis samples; none for the stream's last
    // page, or when its time is no whole number of samples.
    std::optional<std::int64_t> IndexedPageEnd() const;
    // OGM audio: places the reader so that the next packet delivered starts at the time of page entry
    // `entry`. False when no page could be read.
    bool PlaceAtPacketStartingAt(std::size_t entry);
    void AppendPage(std::vector<BYTE>& out, const ogg_page& page);
    void MovePendingTo(BYTE* destination, std::size_t count);
    // Number of leading page entries (from the first) whose times never decrease; FindPage searches them by
    // bisection.
    std::size_t MonotonicPrefix() const;

    int descriptor = -1;
    const OgmCheckedPages* checkedPages = nullptr;  // null once the file has changed since the scan
    bool atPageStart = false;  // the read position is where the scan found a page to begin
    // Bytes the next ReadBlock asks for: a whole page of this stream in one read, only a page header after
    // a page of another stream was passed over (its neighbour is often another one, never read).
    std::size_t nextReadSize = kReadBlockSize;
    const std::vector<OgmPacketIndexEntry>* packets = nullptr;
    const std::vector<OgmPageIndexEntry>* pages = nullptr;
    std::size_t packetCursor = 0;
    std::size_t pageCursor = 0;
    std::size_t monotonicPages = 0;  // see MonotonicPrefix
    OggReadBuffer held;              // bytes read from the file and not yet framed into pages
    ogg_page page{};                 // page last produced; points into `held` until the next read
    ogg_packet packet{};             // packet last taken out; points into the input stream's memory
    StreamState inputStream;         // created at the first page read, with that page's serial number
    StreamState outputStream;        // Vorbis re-muxing, serial number 0
    bool keyFlag = false;
    std::uint64_t lengthField = 0;
    bool vorbisMode = false;
    bool theoraMode = false;
    bool textMode = false;
    // What the stream's codec row says of its packets; null for a stream no row reads.
    std::unique_ptr<OggCodecStream> codecStream;
    bool wholeCodecPackets = false;  // an Opus, FLAC or Speex stream: packets go out whole, headers skipped
    std::int64_t endTime = 0;
    std::int64_t startTime = 0;
    // Audio bytes produced but not handed out yet: the bytes from pendingStart to the end.
    std::vector<BYTE> pendingAudio;
    std::size_t pendingStart = 0;
    std::array<std::vector<BYTE>, 3> vorbisHeaders;
    // A packet with a granule position has been re-muxed since the headers were queued last.
    bool positionSent = false;
    std::size_t vorbisHeaderCount = 0;
    std::int64_t vorbisSampleRate = 0;  // from the identification header; 0 when it does not parse
    std::int32_t serial = -1;
    struct Link {
        std::int32_t serial;
        std::size_t firstPacket;
    };
    std::vector<Link> links;                       // the links after the first, in file order
    std::unordered_set<std::int32_t> linkSerials;  // their serials
    bool linkHeaderPassed = false;  // a header packet was passed over since the last data packet
    bool linkStarted = false;       // see LastPacketStartsLink
    std::int64_t frameDuration = 0;
    std::int64_t filePosition = 0;
    bool seekPending = false;    // the next page read returns even without a complete packet
    bool pageContinued = false;  // the page last taken in begins with the rest of an earlier packet
    std::int64_t lastPageGranule = -1;
    bool pageHeldBack = false;      // the last ReadNextPage took a page in at the page cursor's limit
    std::size_t pagesHeldBack = 0;  // pages taken in at the page cursor's limit since it got there
};
