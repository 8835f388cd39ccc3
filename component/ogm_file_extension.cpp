// IKrellOGMFileExtension: the skipped streams, track comments, text cues, stored audio packets and the opt-in
// for subtitles on decoded video. The cues and the stored packets are read through readers of their own, so
// the read positions of ReadVideo, ReadAudio and Seek never move.
#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

#include "component/ogm_file.h"
#include "ogg_codecs/codec_name.h"
#include "ogg_codecs/comment_header.h"
#include "ogg_codecs/granule_time.h"
#include "ogg_codecs/ogg_codec.h"
#include "ogg_codecs/theora_header.h"
#include "ogg_codecs/time_units.h"
#include "ogg_codecs/vorbis_packet_samples.h"
#include "ogg_reader/ogm.h"
#include "platform/bstr.h"

namespace {

// UTF-8 text as it stands; anything that is not UTF-8 is taken byte by byte as Latin-1, which is what older
// tools stored.
BSTR TextToBstr(const std::string& bytes) {
    // The length goes in explicitly, so NUL characters inside the text survive. Empty text still
    // gives an empty, non-null BSTR, which is why the callers can read null as out of memory and
    // nothing else.
    const std::u16string text = Utf16FromUtf8OrLatin1(bytes);
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// The samples before the first one of a Vorbis stream's first page that ends a packet: its granule less what
// the packets up to there complete (more than 0 for a stream cut out of a longer one with its granules
// kept). 0 when the headers or the packets cannot be counted.
std::int64_t VorbisLeadingSamples(OgmStreamReader& reader) {
    // The reader keeps the headers it took at its start; the packets it gives are the audio packets.
    const auto asPacket = [](std::span<const std::uint8_t> bytes) {
        // The ogg_packet only borrows the bytes: nothing is copied, so it must be used up before
        // the reader moves on. The const_cast is there because libogg declares the field without
        // const.
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char*>(bytes.data());
        packet.bytes = static_cast<long>(bytes.size());
        return packet;
    };
    VorbisPacketSamples samples;
    // All three headers must go in before the first audio packet: a Vorbis packet's length in
    // samples depends on the block sizes in the identification header and the modes in the setup
    // header.
    for (std::size_t i = 0; i < 3; ++i) {
        ogg_packet header = asPacket(reader.VorbisHeader(i));
        samples.TakeHeader(&header);
    }
    // Example: if the first page that ends a packet carries granule 48000 and the packets up to
    // its end complete 2048 samples, the stream starts 45952 samples in. A stream that starts at
    // zero gives 0, and so does one whose granule is smaller than the count, through the max.
    std::int64_t completed = 0;
    for (;;) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        reader.ReadPacket(&data, &key, &got);
        // The stream ended before any page granule could be compared with the count, so no offset
        // is claimed.
        if (!got) return 0;
        ogg_packet packet = asPacket(reader.RawPacket());
        const std::optional<std::int64_t> added = samples.Samples(&packet);
        if (!added) return 0;
        completed += *added;
        // A page's granule describes the last packet that ends on it, so the comparison waits
        // until no further packet of that page is pending. A negative granule (-1 in Ogg) marks a
        // page on which no packet ends.
        if (!reader.PacketWaiting() && reader.LastPageGranule() >= 0)
            return std::max<std::int64_t>(reader.LastPageGranule() - completed, 0);
    }
}

// The frames before the first one of a Theora stream: the frame count its first page that ends a data packet
// gives, less the data packets up to there.
std::int64_t TheoraLeadingFrames(OgmStreamReader& reader, int granuleShift) {
    // Example: a first data page whose granule stands for frame count 250, reached after 10 data
    // packets, gives 240 leading frames.
    std::int64_t packets = 0;
    for (;;) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        // The size has to be looked at before the first byte: an empty packet has no byte to test,
        // yet counts as a frame.
        const std::uint32_t size = reader.ReadPacket(&data, &key, &got);
        if (!got) return 0;
        // Header packets have the top bit of their first byte set; an empty packet repeats a frame.
        if (size == 0 || (data[0] & 0x80) == 0) ++packets;
        // Requiring at least one counted packet keeps the header pages out, since their granules
        // say nothing about where the pictures begin. Otherwise this is the same end-of-page test
        // as for Vorbis.
        if (packets > 0 && !reader.PacketWaiting() && reader.LastPageGranule() >= 0)
            return std::max<std::int64_t>(
                SplitTheoraGranule(reader.LastPageGranule(), granuleShift).frames - packets, 0);
    }
}

}  // namespace

// With no file open for reading the count is 0 and the call succeeds, so a host can loop over the
// count without checking the state first.
HRESULT COGMFile3::get_skippedStreamsCount(LONG* count) {
    Guard guard(componentMutex);
    if (!count) return ReportError(kErrInvalidArgument);
    *count = Status == 1 ? static_cast<LONG>(session.MediaInfo().GetSkippedStreams().size()) : 0;
    return S_OK;
}

HRESULT COGMFile3::GetSkippedStream(LONG index, ULONG* serial, BSTR* codec) {
    Guard guard(componentMutex);
    if (!serial || !codec) return ReportError(kErrInvalidArgument);
    *codec = nullptr;
    const std::vector<OgmSkippedStream>& skipped = session.MediaInfo().GetSkippedStreams();
    // The sign test comes before the cast, as a negative LONG turned into size_t would become a
    // huge index. The reference above is only bound, not indexed, until the state and the range
    // have been checked.
    if (Status != 1 || index < 0 || static_cast<std::size_t>(index) >= skipped.size())
        return ReportError(kErrInvalidArgument);
    const OgmSkippedStream& stream = skipped[static_cast<std::size_t>(index)];
    // The name is allocated before any result is written, so a failure leaves the codec null and
    // the serial untouched.
    BSTR name = BstrFromUtf8(OggCodecInfo(stream.codec).name);
    if (!name) return ReportError(kErrMemory);
    *serial = stream.serial;
    *codec = name;
    return S_OK;
}

// Takes the same index as GetSkippedStream and refuses the same cases, so the two can be called in
// pairs for one entry.
HRESULT COGMFile3::GetSkippedStreamReason(LONG index, BSTR* reason) {
    Guard guard(componentMutex);
    if (!reason) return ReportError(kErrInvalidArgument);
    *reason = nullptr;
    const std::vector<OgmSkippedStream>& skipped = session.MediaInfo().GetSkippedStreams();
    if (Status != 1 || index < 0 || static_cast<std::size_t>(index) >= skipped.size())
        return ReportError(kErrInvalidArgument);
    BSTR text = BstrFromUtf8(OgmSkipReasonText(skipped[static_cast<std::size_t>(index)].reason));
    if (!text) return ReportError(kErrMemory);
    *reason = text;
    return S_OK;
}

// The gate for nearly all per-track members: a true result means that a file is open for reading,
// the session has a reader and the track exists, so callers use session.Reader() afterwards
// without a test of their own. The serial is written only when the result is true.
bool COGMFile3::TrackSerial(LONG kind, LONG track, std::int32_t* serial) const {
    if (Status != 1 || !session.Reader() || track < 0) return false;
    const COgm& reader = *session.Reader();
    const auto index = static_cast<std::size_t>(track);
    switch (kind) {
        case KrellTrackVideo:
            // A file has at most one video track here, so 0 is the only valid number.
            if (track != 0 || !reader.HasVideo()) return false;
            *serial = reader.VideoSerial();
            return true;
        case KrellTrackAudio:
            if (index >= reader.AudioSerials().size()) return false;
            *serial = reader.AudioSerials()[index];
            return true;
        case KrellTrackText:
            if (index >= reader.TextSerials().size()) return false;
            *serial = reader.TextSerials()[index];
            return true;
        default:
            return false;
    }
}

// Null means there is no such track or its stream could not be opened; a track without cues gives
// an empty list instead. The track is checked before the cache is searched, so cached cues are not
// served once the file is closed.
const std::vector<TextCue>* COGMFile3::TextCuesOf(LONG track) {
    std::int32_t serial = 0;
    if (!TrackSerial(KrellTrackText, track, &serial)) return nullptr;
    const auto found = textCues.find(track);
    if (found != textCues.end()) return &found->second;
    std::unique_ptr<OgmStreamReader> reader = session.Reader()->OpenStreamReader(serial);
    if (!reader) return nullptr;
    // The cues are read in full before the entry is added, so an exception leaves no half-filled
    // entry and the next call starts again. Map nodes do not move when others are added, so the
    // returned pointer stays good until the entry itself is removed.
    return &textCues.emplace(track, ReadTextCues(*reader)).first->second;
}

// The reader is kept between calls, and its position is the host's place in the track: each
// ReadStoredAudioPacket carries on where the last one stopped. Each track has its own.
OgmStreamReader* COGMFile3::StoredAudioReader(LONG track) {
    std::int32_t serial = 0;
    if (!TrackSerial(KrellTrackAudio, track, &serial)) return nullptr;
    // Indexing the map adds an empty slot for a new track. If opening then fails, the slot stays
    // null and the next call tries to open again.
    std::unique_ptr<OgmStreamReader>& reader = storedAudioReaders[track];
    if (!reader) reader = session.Reader()->OpenStreamReader(serial);
    return reader.get();
}

HRESULT COGMFile3::GetTrackCommentCount(LONG kind, LONG track, LONG* count) {
    Guard guard(componentMutex);
    // The range test takes the audio kind to lie between the video and text constants. An unknown
    // kind is an error, while a missing track further down is a success with a count of 0.
    if (!count || kind < KrellTrackVideo || kind > KrellTrackText) return ReportError(kErrInvalidArgument);
    *count = 0;
    std::int32_t serial = 0;
    if (!TrackSerial(kind, track, &serial)) return S_OK;
    if (const CommentHeader* header = session.Reader()->Comments(serial))
        *count = static_cast<LONG>(header->comments.size());
    return S_OK;
}

HRESULT COGMFile3::GetTrackComment(LONG kind, LONG track, LONG index, BSTR* comment) {
    Guard guard(componentMutex);
    if (!comment || kind < KrellTrackVideo || kind > KrellTrackText) return ReportError(kErrInvalidArgument);
    *comment = nullptr;
    std::int32_t serial = 0;
    // A missing track succeeds with a null comment, but a bad index on an existing track is an
    // error.
    if (!TrackSerial(kind, track, &serial)) return S_OK;
    const CommentHeader* header = session.Reader()->Comments(serial);
    if (!header || index < 0 || static_cast<std::size_t>(index) >= header->comments.size())
        return ReportError(kErrInvalidArgument);
    *comment = TextToBstr(header->comments[static_cast<std::size_t>(index)]);
    return *comment ? S_OK : ReportError(kErrMemory);
}

HRESULT COGMFile3::GetTextCueCount(LONG track, LONG* count) {
    Guard guard(componentMutex);
    if (!count) return ReportError(kErrInvalidArgument);
    *count = 0;
    // The first call for a track walks its whole stream to collect the cues, which can run out of
    // memory; the exception must not cross the COM boundary, so it becomes an error code.
    try {
        if (const std::vector<TextCue>* cues = TextCuesOf(track)) *count = static_cast<LONG>(cues->size());
    } catch (const std::bad_alloc&) {
        return ReportError(kErrMemory);
    }
    return S_OK;
}

HRESULT COGMFile3::GetTextCue(LONG track, LONG index, double* start, double* duration, BSTR* text) {
    Guard guard(componentMutex);
    if (!start || !duration || !text) return ReportError(kErrInvalidArgument);
    *start = *duration = 0.0;
    *text = nullptr;
    const std::vector<TextCue>* cues = nullptr;
    try {
        cues = TextCuesOf(track);
    } catch (const std::bad_alloc&) {
        return ReportError(kErrMemory);
    }
    // Without such a track the call succeeds and the text stays null. That tells it apart from a
    // cue with empty text, which comes back as a non-null empty string.
    if (!cues) return S_OK;
    if (index < 0 || static_cast<std::size_t>(index) >= cues->size()) return ReportError(kErrInvalidArgument);
    // The text is converted first, so if memory runs out the times are still 0.
    const TextCue& cue = (*cues)[static_cast<std::size_t>(index)];
    *text = TextToBstr(cue.text);
    if (!*text) return ReportError(kErrMemory);
    *start = cue.startMs;
    *duration = cue.durationMs;
    return S_OK;
}

// Gives one packet per call, moving forward through the track. The end of the stream, or a track
// that does not exist, is a success with a null packet, so a host reads until the packet is null.
HRESULT COGMFile3::ReadStoredAudioPacket(LONG track, SAFEARRAY** packet, double* start, double* duration,
                                         LONGLONG* granule) {
    Guard guard(componentMutex);
    if (!packet || !start || !duration || !granule) return ReportError(kErrInvalidArgument);
    *packet = nullptr;
    *start = *duration = 0.0;
    *granule = -1;
    OgmStreamReader* reader = nullptr;
    try {
        reader = StoredAudioReader(track);
    } catch (const std::bad_alloc&) {
        return ReportError(kErrMemory);
    }
    if (!reader) return S_OK;
    const BYTE* data = nullptr;
    bool key = false, got = false;
    std::uint32_t size = 0;
    // A Vorbis packet has no OGM packet header: it is given whole.
    do {
        // Packets that come back with no bytes are passed over, so a null packet can only mean the
        // end or a missing track.
        size = reader->ReadPacket(&data, &key, &got);
        if (got && reader->VorbisMode()) {
            const std::span<const std::uint8_t> raw = reader->RawPacket();
            data = raw.data();
            size = static_cast<std::uint32_t>(raw.size());
        }
    } while (got && size == 0);
    if (!got) return S_OK;
    // The host receives its own copy in a zero-based byte array, which it must destroy; the
    // reader's buffer is not handed out.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
    void* bytes = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, &bytes))) {
        if (array) SafeArrayDestroy(array);
        return ReportError(kErrMemory);
    }
    std::memcpy(bytes, data, size);
    SafeArrayUnaccessData(array);
    *packet = array;
    // The page granule goes only with the last packet of its page; the packets before it report
    // -1. Vorbis packets keep start and duration at 0, so for them the granule is the only timing
    // given.
    if (!reader->PacketWaiting()) *granule = reader->LastPageGranule();
    if (!reader->VorbisMode()) {
        *start = static_cast<double>(reader->StartTime()) / kTimeUnitsPerMillisecond;
        // Hostile granules can put the two ends of a packet at opposite ends of the time range; a packet that
        // ends before it starts has no length.
        const std::int64_t length = SaturatingTimeSub(reader->EndTime(), reader->StartTime());
        *duration = static_cast<double>(std::max<std::int64_t>(length, 0)) / kTimeUnitsPerMillisecond;
    }
    return S_OK;
}

HRESULT COGMFile3::RewindStoredAudio(LONG track) {
    Guard guard(componentMutex);
    // Dropping the reader is the rewind: the next read opens a new one at the start of the stream.
    // A track that was never read, or does not exist, has nothing to erase and the call still
    // succeeds.
    storedAudioReaders.erase(track);
    return S_OK;
}

HRESULT COGMFile3::get_SubtitlesOnDecodedVideo(VARIANT_BOOL* enabled) {
    Guard guard(componentMutex);
    if (!enabled) return ReportError(kErrInvalidArgument);
    *enabled = session.SubtitlesOnDecodedVideo() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT COGMFile3::put_SubtitlesOnDecodedVideo(VARIANT_BOOL enabled) {
    Guard guard(componentMutex);
    // Comparing with VARIANT_FALSE takes any nonzero value as true, so a host passing 1 instead of
    // VARIANT_TRUE (-1) gets what it expects. The other setters here do the same.
    session.SetSubtitlesOnDecodedVideo(enabled != VARIANT_FALSE);
    return S_OK;
}

HRESULT COGMFile3::get_IndexCacheEnabled(VARIANT_BOOL* enabled) {
    Guard guard(componentMutex);
    if (!enabled) return ReportError(kErrInvalidArgument);
    *enabled = indexCacheEnabled ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT COGMFile3::put_IndexCacheEnabled(VARIANT_BOOL enabled) {
    Guard guard(componentMutex);
    indexCacheEnabled = enabled != VARIANT_FALSE;
    return S_OK;
}

// The caller must have had kind and track accepted by TrackSerial; nothing is checked again, and
// the default case stands for text.
std::string COGMFile3::TrackCodecName(LONG kind, LONG track) const {
    const OgmMediaInfo& info = session.MediaInfo();
    switch (kind) {
        case KrellTrackVideo:
            return session.Reader()->IsTheora() ? TheoraCodecName() : OgmVideoCodecName(info.GetFourCC());
        case KrellTrackAudio: {
            const auto index = static_cast<std::uint32_t>(track);
            if (info.IsAudioVorbis(index)) return VorbisCodecName();
            return OgmAudioCodecName(info.GetAudioFormatTag(index), info.GetAudioBitsPerSample(index));
        }
        default:
            return OgmTextCodecName();
    }
}

// Opens a new reader for each call, so neither the session's position nor a stored-audio walk is
// disturbed. Returns 0 when the start cannot be found out.
std::int64_t COGMFile3::StreamStartTime(std::int32_t serial) const {
    std::unique_ptr<OgmStreamReader> reader = session.Reader()->OpenStreamReader(serial);
    if (!reader) return 0;
    if (reader->VorbisMode()) {
        const std::vector<std::int32_t>& serials = session.Reader()->AudioSerials();
        // The place of the serial in AudioSerials is the track number, which is what the media
        // information is indexed by.
        const auto track =
            static_cast<std::uint32_t>(std::find(serials.begin(), serials.end(), serial) - serials.begin());
        // Example: 24000 leading samples at 48000 Hz are half a second, or 5000000 units, which
        // GetTrackStream reports as 500 ms.
        return ClampedUnitsToTime(VorbisLeadingSamples(*reader),
                                  session.MediaInfo().GetAudioSampleRate(track), 1);
    }
    if (reader->TheoraMode()) {
        std::uint32_t numerator = 0, denominator = 0;
        session.Reader()->TheoraFrameRate(&numerator, &denominator);
        // Frames are turned into time with the rate as a fraction: 30 frames at 30000/1001 last
        // 1.001 s, or 10010000 units.
        return ClampedUnitsToTime(TheoraLeadingFrames(*reader, session.Reader()->TheoraGranuleShift()),
                                  numerator, denominator);
    }
    // OGM readers pass header packets over and time the packets from the page index.
    for (;;) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        const std::uint32_t size = reader->ReadPacket(&data, &key, &got);
        if (!got) return 0;
        // The first packet with content decides. A start before zero is given as 0.
        if (size > 0) return std::max<std::int64_t>(reader->StartTime(), 0);
    }
}

HRESULT COGMFile3::GetTrackStream(LONG kind, LONG track, ULONG* serial, double* start, BSTR* codec) {
    Guard guard(componentMutex);
    if (!serial || !start || !codec) return ReportError(kErrInvalidArgument);
    *serial = 0;
    *start = 0.0;
    *codec = nullptr;
    std::int32_t stored = 0;
    // Unlike the comment and cue members, a missing track is an error here, because there is no
    // neutral answer for a serial.
    if (!TrackSerial(kind, track, &stored)) return ReportError(kErrInvalidArgument);
    try {
        const std::int64_t time = StreamStartTime(stored);
        // Text streams count their granules in milliseconds, the others in 100-ns units.
        *start = kind == KrellTrackText ? static_cast<double>(time)
                                        : static_cast<double>(time) / kTimeUnitsPerMillisecond;
        *codec = BstrFromUtf8(TrackCodecName(kind, track));
    } catch (const std::bad_alloc&) {
        return ReportError(kErrMemory);
    }
    if (!*codec) return ReportError(kErrMemory);
    *serial = static_cast<ULONG>(stored);
    return S_OK;
}

// Links are numbered from 1. A number outside the list gives S_FALSE rather than an error, so a
// host can count up from 1 until S_FALSE; a bad track is an error.
HRESULT COGMFile3::GetAudioTrackLink(LONG track, LONG link, ULONG* serial, LONGLONG* packetsBefore) {
    Guard guard(componentMutex);
    if (!serial || !packetsBefore) return ReportError(kErrInvalidArgument);
    *serial = 0;
    *packetsBefore = 0;
    const OgmAudioTrackInfo* record =
        Status == 1 && track >= 0 ? session.MediaInfo().GetAudioTrack(static_cast<std::uint32_t>(track))
                                  : nullptr;
    if (!record) return ReportError(kErrInvalidArgument);
    const std::vector<OgmAudioLink>& links = record->GetLinks();
    if (link < 1 || static_cast<std::size_t>(link) > links.size()) return S_FALSE;
    // Link 1 is entry 0 of the list. The test above has ruled out 0, for which the subtraction
    // would wrap around.
    const OgmAudioLink& found = links[static_cast<std::size_t>(link) - 1];
    *serial = static_cast<ULONG>(found.serial);
    *packetsBefore = found.firstPacket;
    return S_OK;
}

HRESULT COGMFile3::GetStreamIndex(ULONG serial, LONG* index) {
    Guard guard(componentMutex);
    if (!index) return ReportError(kErrInvalidArgument);
    *index = -1;
    if (Status != 1 || !session.Reader()) return ReportError(kErrInvalidArgument);
    const std::vector<std::int32_t>& order = session.Reader()->StreamOrder();
    // Hosts see serials as unsigned while the reader keeps them signed; the cast keeps the bits,
    // so 0xFFFFFFFF is looked up as -1.
    const auto found = std::find(order.begin(), order.end(), static_cast<std::int32_t>(serial));
    if (found == order.end()) return ReportError(kErrInvalidArgument);
    *index = static_cast<LONG>(found - order.begin());
    return S_OK;
}

HRESULT COGMFile3::GetVideoFrameRate(LONG* numerator, LONG* denominator) {
    Guard guard(componentMutex);
    if (!numerator || !denominator) return ReportError(kErrInvalidArgument);
    *numerator = *denominator = 0;
    // Every case in which the rate is not known succeeds with 0/0, so a host must test the
    // denominator before dividing.
    if (Status != 1 || !session.Reader() || !session.Reader()->HasVideo()) return S_OK;
    std::uint64_t num = 0, den = 0;
    std::uint32_t theoraNum = 0, theoraDen = 0;
    if (session.Reader()->IsTheora()) {
        if (!session.Reader()->TheoraFrameRate(&theoraNum, &theoraDen)) return S_OK;
        num = theoraNum;
        den = theoraDen;
    } else {
        // Also keeps a negative duration from turning into a huge unsigned denominator.
        if (session.Reader()->FrameDuration() <= 0) return S_OK;
        // The rate is one second over the frame's duration, both in 100-ns units: a 400000-unit
        // frame gives 10000000/400000, which reduces to 25/1.
        num = kTimeUnitsPerSecond;
        den = static_cast<std::uint64_t>(session.Reader()->FrameDuration());
    }
    // Reducing comes before the range test below, so some large values still fit: a 300 s frame is
    // 10000000/3000000000, which becomes 1/300.
    const std::uint64_t divisor = std::gcd(num, den);
    num /= divisor;
    den /= divisor;
    // A fraction that LONG cannot hold (a frame longer than 200 s in OGM) is given as not known.
    if (num > 0x7FFFFFFF || den > 0x7FFFFFFF) return S_OK;
    *numerator = static_cast<LONG>(num);
    *denominator = static_cast<LONG>(den);
    return S_OK;
}

HRESULT COGMFile3::get_OpenUndecodableVideo(VARIANT_BOOL* enabled) {
    Guard guard(componentMutex);
    if (!enabled) return ReportError(kErrInvalidArgument);
    *enabled = openUndecodableVideo ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT COGMFile3::put_OpenUndecodableVideo(VARIANT_BOOL enabled) {
    Guard guard(componentMutex);
    openUndecodableVideo = enabled != VARIANT_FALSE;
    return S_OK;
}

HRESULT COGMFile3::get_VideoDecodable(VARIANT_BOOL* decodable) {
    Guard guard(componentMutex);
    if (!decodable) return ReportError(kErrInvalidArgument);
    // False has three causes that the host cannot tell apart from this value alone: no file open
    // for reading, no video in it, or video that cannot be decoded.
    const bool pictures = Status == 1 && videoPresent && !session.VideoUndecodable();
    *decodable = pictures ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT COGMFile3::get_damageEntryCount(LONG* count) {
    Guard guard(componentMutex);
    if (!count) return ReportError(kErrInvalidArgument);
    *count =
        Status == 1 && session.Reader() ? static_cast<LONG>(session.Reader()->Damage().Entries().size()) : 0;
    return S_OK;
}

HRESULT COGMFile3::GetDamageEntry(LONG index, LONG* kind, LONGLONG* offset, LONGLONG* serial, double* time,
                                  BSTR* description) {
    Guard guard(componentMutex);
    if (!kind || !offset || !serial || !time || !description) return ReportError(kErrInvalidArgument);
    *description = nullptr;
    if (Status != 1 || !session.Reader() || index < 0 ||
        static_cast<std::size_t>(index) >= session.Reader()->Damage().Entries().size())
        return ReportError(kErrInvalidArgument);
    const OgmDamageReport::Entry& entry =
        session.Reader()->Damage().Entries()[static_cast<std::size_t>(index)];
    // The description is the only step that can fail after the checks, so it is made first; on an
    // error the numeric results are left as the host passed them. A negative entry time is
    // reported as exactly -1.0, and others are given in milliseconds: 15000000 units become
    // 1500.0.
    BSTR text = BstrFromUtf8(OgmDamageReport::Describe(entry));
    if (!text) return ReportError(kErrMemory);
    *kind = static_cast<LONG>(entry.kind);
    *offset = entry.offset;
    *serial = entry.serial;
    *time = entry.time < 0 ? -1.0 : static_cast<double>(entry.time) / 10000.0;
    *description = text;
    return S_OK;
}

HRESULT COGMFile3::GetDamageTotal(LONG kind, LONGLONG* count, LONGLONG* amount) {
    Guard guard(componentMutex);
    // The kind is checked before it is cast to the enumeration, and also when no file is open: a
    // bad kind is an error in every state, while a valid one without a file gives zero totals.
    if (!count || !amount || kind < 0 || static_cast<std::size_t>(kind) >= OgmDamageReport::kKinds)
        return ReportError(kErrInvalidArgument);
    *count = *amount = 0;
    if (Status != 1 || !session.Reader()) return S_OK;
    const OgmDamageReport::Total& total =
        session.Reader()->Damage().TotalOf(static_cast<OgmDamageReport::Kind>(kind));
    *count = total.count;
    *amount = total.amount;
    return S_OK;
}
