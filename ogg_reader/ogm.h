// COgm: the reader of one Ogg file (OGM, Theora and Vorbis streams).
//
// Open checks the file, Parse scans it once from start to end (worker threads checking the pages of each
// stretch where the machine and the file's size make that faster; the results are the same): every
// beginning-of-stream page is recognised as the main video stream, an audio track, a text track or an
// ignored stream; every other page of a recognised stream updates the catalogue (OgmMediaInfo) and the packet
// and page indexes of its stream. After the scan one OgmStreamReader per indexed stream gives random access;
// the glue members at the end find the reader of the main video stream, the current audio track or the
// current text track.
#pragma once

#include <ogg/ogg.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ogg_codecs/comment_header.h"
#include "ogg_codecs/ogg_codec.h"
#include "ogg_codecs/ogg_codec_stream.h"
#include "ogg_codecs/ogg_raii.h"
#include "ogg_codecs/theora_header.h"
#include "ogg_codecs/vorbis_packet_samples.h"
#include "ogg_reader/format.h"
#include "ogg_reader/granule_check.h"
#include "ogg_reader/ogm_checked_pages.h"
#include "ogg_reader/ogm_damage_report.h"
#include "ogg_reader/ogm_index.h"
#include "ogg_reader/ogm_index_cache.h"
#include "ogg_reader/ogm_media_info.h"
#include "ogg_reader/parallel_page_scan.h"
#include "platform/com_types.h"

class OgmStreamReader;
class ParseProgressSink;
struct SAFEARRAY;

class COgm : public CFormat {
  public:
    // The catalogue must outlive this object; Parse fills it (the caller resets it beforehand).
    explicit COgm(OgmMediaInfo& info);
    ~COgm() override;

    // Opens the file "rb" and checks that it starts with "OggS"; on failure the file is closed again.
    // Anything but a regular file (a FIFO, a device, a directory) is refused at once: see NotRegularFile.
    bool Open(const std::string& path) override;
    // The last Open failed because the path names something other than a regular file.
    bool NotRegularFile() const { return notRegularFile; }
    // Scans the whole file and creates the readers. False when the sink cancelled or a page could not be
    // handled; then no readers exist. Call once per object.
    bool Parse(ParseProgressSink* sink) override;

    // How Parse scans: in parallel or sequentially; the results are the same. Set before Parse.
    void SetScanOptions(const OggScanOptions& options) { scanOptions = options; }
    // Where Parse looks for what an earlier scan of the same file found, and stores what its own scan finds
    // (see OgmIndexCache); none by default. Set before Parse.
    void SetIndexCache(std::optional<OgmIndexCache> cache) { indexCache = std::move(cache); }
    // Parse took the catalogue and indexes from the index cache instead of reading the file.
    bool RestoredFromIndexCache() const { return restoredFromIndexCache; }

    // Reads the next page into `page` (pointing into `sync`'s buffer until the next call). Returns the page
    // length, 0 at the end of the file (or a read error), -2 when the sync layer has no buffer.
    long ReadPage(ogg_sync_state* sync, ogg_page* page);
    // Progress events of the scan (ID 1); ReportProgress returns false when the host asked to cancel.
    void ReportProgressStart(ParseProgressSink* sink);
    bool ReportProgress(ParseProgressSink* sink);

    // Stream recognition and page handling of the scan. A stream that is not catalogued is listed in the
    // catalogue's skipped streams. False only when libogg cannot take the page.
    bool OnBeginningOfStream(ogg_page* page);
    bool OnStreamPage(ogg_page* page);
    // The time of a page that holds stream headers only (its granule is 0). Returns the key flag of the
    // page. `endsHeader`: the last packet completed on the page is a stream header, so an OGM granule there
    // numbers no frame.
    bool UpdateVideoTime(ogg_page* page, bool endsHeader);
    void UpdateAudioTime(std::uint32_t track, ogg_page* page);
    // The time of a data page, its granule checked against what its packets hold (`cover` frames or
    // samples, GranuleCheck::kUnknownCover when they do not tell; `largest` the most one of them holds).
    // Returns the stream's time before the page: the time of its page index entry. `entry` is the page index
    // entry the page is about to get; none for a page that completes no packet, which is not indexed.
    std::int64_t TimeVideoPage(ogg_page* page, bool endsHeader, std::int64_t cover, std::int64_t largest,
                               std::size_t firstPacket, std::optional<std::size_t> entry);
    // `end`: how far the page's last packet reaches past the granule (an OGM audio granule stands at the
    // start of that packet), so that the check sees where the packets end.
    std::int64_t TimeAudioPage(std::uint32_t track, ogg_page* page, std::int64_t cover, std::int64_t largest,
                               std::int64_t end, std::optional<std::size_t> entry);
    void UpdateTextTime(std::uint32_t track, ogg_page* page);
    // Append a catalogue record and the matching stream-state and serial slots; return the new index.
    std::uint32_t AddAudioTrack();
    std::uint32_t AddTextTrack();

    // Every 32-bit serial number is legal, so whether there is a main video stream is a flag of its own.
    bool HasVideo() const { return hasVideo; }
    // A would-be main video stream was found whose header names no usable rate or picture, or values outside
    // what any recording uses; it was listed as skipped, not read.
    bool HasUnsupportedVideo() const { return videoUnsupported; }
    bool HasAudio() const;
    bool HasText() const;
    std::uint32_t GetAudioTrackCount() const;
    std::uint32_t GetTextTrackCount() const;
    // Makes the track current and builds its wave format block; returns the builder's result. An index not
    // below the count returns false and changes nothing.
    bool SelectAudioTrack(std::uint32_t index);
    bool SelectTextTrack(std::uint32_t index);
    // Builds `waveFormat` for the current audio track; when the tag is unknown the previous block stays.
    bool BuildWaveFormat();
    // The three Theora headers as (16-bit big-endian size, bytes) entries in a new byte safe array owned by
    // the caller; `total` receives the sum of the three sizes. Null when the array cannot be made.
    SAFEARRAY* GetTheoraHeaders(std::uint32_t* total) const;

    // The wave format block of link `link` of the current audio track (see OgmAudioLink): the track's, set
    // up with the link's first header packet; empty for the first link or one the track does not have.
    std::vector<BYTE> LinkWaveFormat(std::size_t link) const;
    // Wave format block of the current audio track (empty until a track was selected successfully).
    const std::vector<BYTE>& WaveFormat() const { return waveFormat; }
    bool IsTheora() const { return isTheora; }
    // Frames per second of the Theora main video as its identification header gives them (numerator over
    // denominator); false when the main video is not Theora or a part is 0.
    // The key-frame shift of the Theora main video's granules (0 otherwise).
    int TheoraGranuleShift() const { return theoraIdentification ? theoraIdentification->granuleShift : 0; }
    bool TheoraFrameRate(std::uint32_t* numerator, std::uint32_t* denominator) const {
        *numerator = theoraIdentification ? theoraIdentification->frameRateNumerator : 0;
        *denominator = theoraIdentification ? theoraIdentification->frameRateDenominator : 0;
        return theoraIdentification && theoraIdentification->HasFrameRate();
    }

    // Glue used by the component's reading, seeking and subtitle code. Times in 100-ns units (text: the text
    // stream's granule units). Payload pointers stay valid until the next read on the same stream.
    OgmStreamReader* FindReader(std::int32_t serial) const;
    std::int64_t GetVideoStartTime() const;
    std::int64_t GetVideoEndTime() const;
    bool SeekVideo(std::int64_t time);
    std::uint32_t ReadVideoPacket(const BYTE** data, bool* keyFrame, bool* got);
    std::int64_t GetAudioTime() const;
    bool SeekAudio(std::int64_t time);
    std::uint32_t ReadAudioBytes(BYTE* destination, std::uint32_t count);
    std::int64_t GetTextStartTime() const;
    bool SeekText(std::int64_t time);
    std::uint32_t ReadTextPacket(const BYTE** data, bool* keyFrame, bool* got);

    // State of the scan, for inspection.
    std::int64_t PageStart() const { return pageStart; }
    std::int64_t PagePosition() const { return pagePosition; }
    std::int64_t StartOffset() const { return startOffset; }
    std::int64_t TextOffset() const { return textOffset; }
    std::int64_t TextAnchor() const { return textAnchor; }
    std::int64_t FrameDuration() const { return frameDuration; }
    // The serial number of the main video stream; -1 (also a legal serial) when there is none.
    std::int32_t VideoSerial() const { return videoSerial; }
    const std::vector<std::int32_t>& AudioSerials() const { return audioSerials; }
    const std::vector<std::int32_t>& TextSerials() const { return textSerials; }
    // The serial number of every beginning-of-stream page, skipped streams included, in file order.
    const std::vector<std::int32_t>& StreamOrder() const { return streamOrder; }
    std::uint32_t CurrentAudioTrack() const { return currentAudioTrack; }
    std::uint32_t CurrentTextTrack() const { return currentTextTrack; }
    const std::map<std::int32_t, std::vector<OgmPacketIndexEntry>>& PacketIndex() const {
        return packetIndex;
    }
    const std::map<std::int32_t, std::vector<OgmPageIndexEntry>>& PageIndex() const { return pageIndex; }
    const std::vector<std::unique_ptr<OgmStreamReader>>& Readers() const { return readers; }
    const OgmCheckedPages& CheckedPages() const { return checkedPages; }
    // What the scan passed over or did not take: junk, pages failing their checksum, granules undone and
    // streams the file cuts short.
    const OgmDamageReport& Damage() const { return damage; }
    // Identification (0), comment (1) and setup (2) header of the Theora stream; empty when missing.
    const std::vector<BYTE>& TheoraHeader(int i) const { return theoraHeaders[i]; }
    // The vendor and entries of the stream `serial`'s comment header, as its codec row read them from the
    // first one; null when the stream has none.
    const CommentHeader* Comments(std::int32_t serial) const;
    // A reader of its own on the stream `serial`, positioned at its start, for walking a stream without
    // moving the reader that delivery uses; null without such a stream. It refers to this object's indexes
    // and must be destroyed before it.
    std::unique_ptr<OgmStreamReader> OpenStreamReader(std::int32_t serial) const;

  private:
    // Reads and writes the state the scan leaves.
    friend class OgmIndexCache;

    // Progress, then the page's handler; false when the sink cancelled or the handler failed.
    bool HandlePage(ParseProgressSink* sink, ogg_page* page);
    // Whether a stream of the file has already begun under `serial` (catalogued or listed as skipped).
    bool SerialInUse(std::int32_t serial) const;
    // Whether the catalogued stream `serial` has had a page after its beginning-of-stream page.
    bool StreamWentOn(std::int32_t serial) const;
    // The scan through the libogg sync layer, one block after another.
    bool ScanSequentially(ParseProgressSink* sink);
    // The same scan with the pages found and checked by worker threads; the bytes [start, size).
    bool ScanInParallel(ParseProgressSink* sink, std::int64_t start, std::int64_t size, unsigned workers,
                        std::size_t blockSize);
    // Why the stream whose first packet is `packet` is not catalogued; nothing when it is read.
    std::optional<OgmSkipReason> RecognitionFault(OggCodec codec, ogg_packet* packet);
    void SkipStream(std::int32_t serial, OggCodec codec, OgmSkipReason reason);
    void IndexPage(std::int32_t serial, std::int64_t time);
    void IndexPacket(std::int32_t serial, bool key);
    // The stream handlers of OnBeginningOfStream, each given the stream object the codec's row made of the
    // first packet (within bounds): they make the catalogue entry and the stream's state.
    void OnAudioStream(OggStreamStatePtr state, std::unique_ptr<OggCodecStream> codec, std::int32_t serial,
                       ogg_packet* packet, ogg_page* page);
    // The audio track a stream beginning with `codec` continues as the next link of a chain: every stream
    // catalogued so far has ended, and the track's last link has the same codec, channels and rate and a
    // last granule to go on from. Only Opus links are joined; none for any other stream.
    std::optional<std::uint32_t> ContinuedTrack(const OggCodecStream& codec) const;
    // Every stream catalogued so far has had its last page (and there is one): what begins now is a link.
    bool EveryStreamEnded() const;
    // Where an Opus stream beginning with `codec` that is a track of its own lies in the file's time, in
    // its sample frames: where the chain's Opus tracks ended when it begins a later link of a chain, else 0.
    std::int64_t ChainEndSample(const OggCodecStream& codec) const;
    // The track's end in its sample frames, from its last link's last granule, where its time ended there
    // too; none otherwise.
    std::optional<std::int64_t> SoundEndSample(std::uint32_t track) const;
    // Makes the stream the next link of `track`: its pages and packets go into the track's indexes, its
    // times go on from where the link before ended.
    void OnAudioLink(std::uint32_t track, OggStreamStatePtr state, std::unique_ptr<OggCodecStream> codec,
                     std::int32_t serial, ogg_packet* packet);
    // The time of `samples` in the granules of the track's last link.
    std::int64_t AudioSamplesToTime(std::uint32_t track, std::int64_t samples) const;
    // Ends the granule checks of the track's last link (see FinishGranuleChecks).
    void FinishAudioGranules(std::uint32_t track);
    // Whether the last page's `time` lies beyond the file (see FinishGranuleChecks); `timeBefore` is its
    // stream's time before it.
    bool LiesBeyondFile(std::int64_t time, std::uint64_t timeBefore, bool video, std::uint32_t track) const;
    void OnOgmVideoStream(OggStreamStatePtr state, std::unique_ptr<OggCodecStream> codec, std::int32_t serial,
                          ogg_packet* packet, ogg_page* page);
    void OnOgmTextStream(OggStreamStatePtr state, std::unique_ptr<OggCodecStream> codec, std::int32_t serial,
                         ogg_page* page);
    void OnTheoraStream(OggStreamStatePtr state, std::unique_ptr<OggCodecStream> codec, std::int32_t serial,
                        ogg_packet* packet, ogg_page* page);
    // The stream a page of `serial` belongs to: its kind, libogg state, codec row object and track; none for
    // a stream that is not catalogued.
    struct PageStream {
        OggStreamKind kind;
        ogg_stream_state* state;
        OggCodecStream* codec;
        std::uint32_t track;  // audio and text
        // The serial its pages and packets are indexed under (a chained link's: its track's first), and the
        // packet index entry its codec counts packets from.
        std::int32_t indexSerial;
        std::size_t firstPacket;
    };
    std::optional<PageStream> FindPageStream(std::int32_t serial);
    // What the packets completed on a page hold, as TakePagePackets adds them up.
    struct PagePackets {
        std::uint32_t first = 0;  // packet index entry of the first of them
        bool endsHeader = false;  // the last of them is a stream header
        bool onlyHeaders = true;  // every one of them is a stream header
        // Frames (video) or samples (audio) the data packets hold (GranuleCheck::kUnknownCover when one of
        // them does not tell), and the most one holds.
        std::int64_t cover = 0;
        std::int64_t largest = 0;
        std::int64_t lastUnits = 0;              // what the last data packet covers
        std::optional<std::int64_t> firstUnits;  // what the first data packet covers
        bool silent = true;                      // every data packet is silent
        std::optional<bool> firstLong;           // the first data packet is a long block (Vorbis)
    };
    // Indexes `packet` and the rest of the packets completed on the page, adding up what they hold and
    // counting their bytes into the catalogue.
    PagePackets TakePagePackets(const PageStream& stream, std::int32_t serial, ogg_packet* packet);
    // The time of a video or audio page from what its packets hold: that of its page index entry.
    std::int64_t TimeVideoPackets(ogg_page* page, const PagePackets& held);
    std::int64_t TimeAudioPackets(std::uint32_t track, ogg_page* page, const PagePackets& held);
    // The main video (or the track) stands at `position` frames (samples) after a page on which
    // `packets` packets end. `covered`: the frames from the last timed position to it; `measured`: the
    // position is a granule, not an estimate, so it may set the start offset.
    void TimeVideoPosition(std::int64_t position, bool endsHeader, int packets, std::int64_t covered,
                           bool measured);
    void TimeAudioPosition(std::uint32_t track, std::int64_t position, int packets);
    // The text track stands at granule `g` after a page on which `packets` packets end.
    void TimeTextGranule(std::uint32_t track, std::int64_t g, int packets);
    // What a video page about to be taken for now or held changes, text timing included.
    void SaveVideoTime(bool endsHeader, int packets);
    // After the last page: a last page whose granule was taken for now and lies before its stream's
    // position or past the other streams' end is timed by its packets instead. Ends the granule checks.
    void FinishGranuleChecks();
    // Where the samples of the silence ogmmerge puts in front of a Vorbis stream it delays begin and end:
    // the page's granule is where the packet after the silence ends, so the silence's packets end that
    // packet's samples earlier. None for a track that does not begin so.
    struct VorbisLeadIn {
        std::int64_t start;
        std::int64_t end;
    };
    std::optional<VorbisLeadIn> FindVorbisLeadIn(std::uint32_t track) const;
    // A Vorbis track whose pages carry the granule of a later page (ogmmerge's), or that begins with the
    // lead-in `leadIn`: its page index entries are timed by the samples its packets add.
    void RetimeOverstampedVorbis(std::uint32_t track, std::optional<VorbisLeadIn> leadIn);
    // When `d` says the page taken for now before was wrong: put back the time state it changed and time
    // it where `d` puts it.
    // `firstPacket`: the first packet of the page that decided (the packets before it, back to the undone
    // page's first, are the undone page's).
    void UndoVideoPage(const GranuleCheck::Decision& d, std::size_t firstPacket);
    void UndoAudioPage(std::uint32_t track, const GranuleCheck::Decision& d);
    // `frames`: how many frames the packets up to the first timed data page cover.
    void UpdateStartOffset(std::int64_t granule, std::int64_t frames);
    // `frames` of the main video in 100-ns units, from the exact rate of its header (0 without one).
    std::int64_t VideoFramesToTime(std::int64_t frames) const;
    void CreateReaders();
    // Tells a reader of a chained audio track's stream the links that continue it.
    void AddLinksTo(OgmStreamReader& reader) const;
    void MeasureBitrates();

    std::int64_t startOffset = 0;      // subtracted from main-video page times
    std::int64_t textOffset = 0;       // added to text granules (milliseconds)
    std::int64_t textAnchor = 0;       // main-video position in ms at the last zero text granule
    std::int64_t lastFrameLength = 0;  // the last OGM video frame timed: its end less its start (100 ns)
    double progressScale = 0.0;        // 1 / file size in bytes
    std::int32_t lastPercent = 0;
    std::int64_t readOffset = 0;  // file offset after the last block read by ReadPage
    OggStreamStatePtr videoStream;
    std::vector<OggStreamStatePtr> audioStreams;  // element i belongs to audio track i
    std::vector<OggStreamStatePtr> textStreams;   // element i belongs to text track i
    // What the packets of the main video and of each text track hold, from their codec rows.
    std::unique_ptr<OggCodecStream> videoCodec;
    std::vector<std::unique_ptr<OggCodecStream>> textCodecs;  // element i belongs to text track i
    std::int64_t frameDuration = 0;                           // one frame of the main video
    // Frames per second of the main video as its header gives them: numerator / denominator (0 / 0: none).
    std::uint64_t videoRateNumerator = 0;
    std::uint64_t videoRateDenominator = 0;
    std::int32_t videoSerial = -1;
    bool hasVideo = false;
    std::vector<std::int32_t> audioSerials;
    std::vector<std::int32_t> streamOrder;
    std::vector<std::int32_t> textSerials;
    std::unordered_set<std::int32_t> passedOverSerials;  // the streams listed as skipped
    std::unordered_set<std::int32_t> endedSerials;       // catalogued streams whose last page has come
    std::map<std::int32_t, std::uint32_t> linkTracks;    // the serials of chained links, to their tracks
    // Where a stream began again under a serial in use (the file repeated or chained under its own serials):
    // the scan reads nothing from there on. Its offset and serial.
    std::optional<std::pair<std::int64_t, std::int32_t>> serialReused;
    std::int64_t pageStart = 0;     // file offset of the first byte of the page last read
    std::int64_t pagePosition = 0;  // file offset just after the page last read
    // The readers hold references into these vectors: nothing is appended once the readers exist.
    std::map<std::int32_t, std::vector<OgmPacketIndexEntry>> packetIndex;
    std::map<std::int32_t, std::vector<OgmPageIndexEntry>> pageIndex;
    OgmCheckedPages checkedPages;  // what the scan verified; the readers refer to it
    OgmDamageReport damage;
    std::vector<std::unique_ptr<OgmStreamReader>> readers;  // one per serial of packetIndex, in that order
    std::uint32_t currentAudioTrack = 0;
    std::uint32_t currentTextTrack = 0;
    std::array<std::vector<BYTE>, 3> theoraHeaders;
    std::map<std::int32_t, CommentHeader> comments;  // by serial, of the first comment header of each stream
    bool isTheora = false;
    std::optional<TheoraIdentification> theoraIdentification;  // of the Theora main video
    std::vector<BYTE> waveFormat;
    bool videoStartSeen = false;    // the first data page of the main OGM video has been timed
    bool notRegularFile = false;    // the last Open met something other than a regular file
    bool videoUnsupported = false;  // a video stream's header could not be used (HasUnsupportedVideo)
    OggScanOptions scanOptions;
    std::optional<OgmIndexCache> indexCache;
    bool restoredFromIndexCache = false;
    std::int64_t pageVideoSlots = 0;  // frames covered by the OGM video packets of the page being indexed

    // The granule checks of the scan, one per timed stream. A page whose granule is taken for now keeps
    // the time state it changed, so that the next page can undo it; the state of the page taken for now
    // last is the one kept (an earlier one has been borne out or undone).
    // Text pages are timed by where the video stands, so the text timing after such a video page is kept
    // too, with the text pages timed since, to time them again when the video page is undone.
    struct VideoTimeState {
        OgmDurationAccumulator timing;
        std::int64_t startOffset;
        std::int64_t lastFrameLength;
        bool videoStartSeen;
        bool endsHeader;  // of the page, to time it again
        int packets;
        std::int64_t textAnchor;
        std::int64_t textOffset;
        std::vector<OgmDurationAccumulator> textTimings;  // element i belongs to text track i
        std::int64_t pageOffset;                          // of the page, for the damage report
        std::int64_t pageTime;
    };
    // A page taken as carrying on from a step still taken for now: its page index entry, what its packets
    // hold, and what timing it again needs.
    struct StepPage {
        std::optional<std::size_t> entry;  // its page index entry, when it has one
        std::int64_t cover;
        int packets;
        bool endsHeader;   // video
        std::int64_t end;  // audio, as TimeAudioPage's
    };
    struct TextPageTime {
        std::uint32_t track;
        std::int64_t granule;
        int packets;
        std::optional<std::size_t> entry;  // its page index entry, when it has one
    };
    struct AudioTimeState {
        OgmDurationAccumulator timing;
        int packets;
        std::int64_t end;  // as TimeAudioPage's
        std::int64_t pageOffset;
        std::int64_t pageTime;
    };
    // A data page of a Vorbis track: its page index entry, its granule, the samples its packets add
    // (GranuleCheck::kUnknownCover when they do not tell), what its last and its first packet add, and
    // whether it looks like ogmmerge's lead-in: silent packets only, the first a long block.
    struct VorbisPageSamples {
        std::size_t entry;
        std::int64_t granule;
        std::int64_t cover;
        std::int64_t lastPacket;
        std::int64_t firstPacket;
        bool leadIn;
    };
    struct AudioGranules {
        GranuleCheck check{0};
        std::optional<AudioTimeState> before;
        std::vector<StepPage> stepPages;        // the pages after the one `before` was kept for
        std::unique_ptr<OggCodecStream> codec;  // what the track's packets hold, from its codec row
        std::vector<VorbisPageSamples> pages;   // the data pages of a Vorbis track
        std::size_t linkFirstPacket = 0;        // the packet index entry the last link begins at
    };
    std::optional<GranuleCheck> videoGranules;
    std::optional<VideoTimeState> videoBefore;
    std::vector<StepPage> videoStepPages;      // the pages after the one videoBefore was kept for
    std::vector<TextPageTime> textPagesSince;  // the text pages timed after videoBefore was kept
    std::vector<std::unique_ptr<AudioGranules>> audioGranules;  // element i belongs to audio track i
};
