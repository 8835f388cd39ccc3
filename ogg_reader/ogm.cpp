#include "ogg_reader/ogm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <system_error>

#include "ogg_codecs/bounded_packets.h"
#include "ogg_codecs/comment_header.h"
#include "ogg_codecs/granule_time.h"
#include "ogg_codecs/ogg_codec.h"
#include "ogg_codecs/ogg_codec_stream.h"
#include "ogg_codecs/ogg_page.h"
#include "ogg_codecs/ogm_stream_header.h"
#include "ogg_codecs/stream_bounds.h"
#include "ogg_codecs/theora_header.h"
#include "ogg_codecs/time_units.h"
#include "ogg_codecs/video_slots.h"
#include "ogg_reader/ogm_media_info.h"
#include "ogg_reader/ogm_stream_reader.h"
#include "ogg_reader/parallel_page_scan.h"
#include "ogg_reader/parse_progress_sink.h"
#include "ogg_reader/stream_header_checks.h"
#include "ogg_reader/wave_format_builder.h"
#include "platform/safearray.h"
#include "platform/variant.h"
#include "platform/win_media_types.h"

namespace {

constexpr long kReadBlock = 32768;
constexpr LONG kProgressId = 1;
// Start offsets up to one frame plus this much (10 ms) are taken as a stream starting at zero.
constexpr std::int64_t kStartTolerance = 100000;

// bytes * 8 / seconds, rounded, low 32 bits; 0 without a duration.
std::uint32_t MeasureBitrate(std::uint64_t bytes, std::uint64_t duration) {
    if (duration == 0) return 0;
    const double rate = static_cast<double>(bytes) * 8.0 /
                            (static_cast<double>(duration) / static_cast<double>(kTimeUnitsPerSecond)) +
                        0.5;
    if (!(rate < 1.8e19)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(rate));
}

// Greatest common divisor by Euclid's remainder loop; 0 when both are 0.
std::int64_t Gcd(std::int64_t a, std::int64_t b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (a != 0) {
        const std::int64_t r = b % a;
        b = a;
        a = r;
    }
    return b;
}

std::span<const std::uint8_t> PacketBytes(const ogg_packet& packet) {
    if (!packet.packet || packet.bytes <= 0) return {};
    return {packet.packet, static_cast<std::size_t>(packet.bytes)};
}

// Whether the granule of a page that holds stream headers only may be taken as a time: such a page comes
// before every frame and sample, so its granule is 0 (or -1, none). Any other value is a damaged or hostile
// page; taken as a time it would set the duration (or the start) far outside the file.
bool HeaderPageGranuleIsSound(ogg_page* page) {
    return ogg_page_granulepos(page) <= 0;
}

// What a page of a stream whose beginning-of-stream page is missing shows of its codec: without the
// identification header such a stream cannot be decoded or timed.
OggCodec HeadlessStreamCodec(ogg_page* page) {
    if (ogg_page_continued(page) || page->body_len <= 0) return OggCodec::Unknown;
    return IdentifyLaterOggPacket({page->body, static_cast<std::size_t>(page->body_len)});
}

// Takes the next complete packet, passing over the gaps libogg reports after lost data.
bool NextPacketOf(ogg_stream_state* state, ogg_packet* packet) {
    int r;
    while ((r = ogg_stream_packetout(state, packet)) < 0) {
    }
    return r > 0;
}

}  // namespace

COgm::COgm(OgmMediaInfo& info) : CFormat(info) {}

COgm::~COgm() {
    videoStream.reset();
    audioStreams.clear();
    textStreams.clear();
    audioSerials.clear();
    textSerials.clear();
    readers.clear();  // before the indexes they refer to
    for (auto& h : theoraHeaders) h.clear();
    waveFormat.clear();
    packetIndex.clear();
    pageIndex.clear();
}

bool COgm::Open(const std::string& path) {
    notRegularFile = false;
    // Opened without waiting, so that a FIFO without a writer or a device cannot hold the caller; only a
    // regular file is read.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat st {};
    if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A directory is a name that is no Ogg file, as a missing one is.
        notRegularFile = !S_ISDIR(st.st_mode);
        ::close(descriptor);
        return false;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    file = ::fdopen(descriptor, "rb");
    if (!file) {
        ::close(descriptor);
        return false;
    }
    std::uint8_t start[sizeof kOggCapturePattern] = {};
    const bool ok = std::fread(start, 1, sizeof start, file) == sizeof start && StartsWithOggCapture(start) &&
                    fseeko(file, 0, SEEK_SET) == 0;
    if (!ok) Close();
    return ok;
}

long COgm::ReadPage(ogg_sync_state* sync, ogg_page* page) {
    // The file offset of the sync layer's read position. The scan reads the file through once: the position
    // stands where the page returned last ends, and every byte the sync layer passes over or returns as a
    // page moves it on.
    std::int64_t at = pagePosition;
    for (;;) {
        const long r = ogg_sync_pageseek(sync, page);
        if (r > 0) {
            // The page's true place in the file, bytes skipped before it counted: the readers seek there.
            pageStart = at;
            pagePosition = at + r;
            checkedPages.Accepted(at + r);
            return r;
        }
        if (r < 0) {
            // Bytes skipped while looking for the capture pattern: not a checked page.
            checkedPages.Skipped(at, at - r);
            at -= r;
            continue;
        }
        char* buffer = ogg_sync_buffer(sync, kReadBlock);
        if (!buffer) return -2;
        const std::size_t n = std::fread(buffer, 1, kReadBlock, file);
        if (n == 0) return 0;
        readOffset += static_cast<std::int64_t>(n);
        ogg_sync_wrote(sync, static_cast<long>(n));
    }
}

void COgm::ReportProgressStart(ParseProgressSink* sink) {
    const off_t here = ftello(file);
    off_t size = 0;
    if (fseeko(file, 0, SEEK_END) == 0) size = ftello(file);
    fseeko(file, here, SEEK_SET);
    progressScale = size > 0 ? 1.0 / static_cast<double>(size) : 0.0;
    SHORT cancel = 2;
    sink->FireProcessVideoFile(kProgressId, 0, &cancel);
}

bool COgm::ReportProgress(ParseProgressSink* sink) {
    // readOffset is where the file stream stands: the scan is its only reader.
    double fraction = static_cast<double>(readOffset) * progressScale;
    if (fraction < 0.0) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    const auto percent = static_cast<std::int32_t>(fraction * 100.0);
    if (percent == lastPercent) return true;
    lastPercent = percent;
    SHORT cancel = 0;
    sink->FireProcessVideoFile(kProgressId, percent, &cancel);
    return cancel == 0;
}

bool COgm::HandlePage(ParseProgressSink* sink, ogg_page* page) {
    if (sink && !ReportProgress(sink)) return false;
    if (serialReused) return true;
    return ogg_page_bos(page) ? OnBeginningOfStream(page) : OnStreamPage(page);
}

bool COgm::SerialInUse(std::int32_t serial) const {
    return packetIndex.count(serial) != 0 || passedOverSerials.count(serial) != 0 ||
           linkTracks.count(serial) != 0;
}

bool COgm::StreamWentOn(std::int32_t serial) const {
    // The beginning-of-stream page has the first page entry; a later page that completes a packet, another.
    const auto pages = pageIndex.find(serial);
    return pages != pageIndex.end() && pages->second.size() > 1;
}

bool COgm::ScanSequentially(ParseProgressSink* sink) {
    OggSyncState sync;
    ogg_page page;
    long r;
    while ((r = ReadPage(sync.get(), &page)) > 0)
        if (!HandlePage(sink, &page)) return false;
    return r == 0;
}

bool COgm::ScanInParallel(ParseProgressSink* sink, std::int64_t start, std::int64_t size, unsigned workers,
                          std::size_t blockSize) {
    ParallelPageScan scan(fileno(file), start, size, workers, blockSize);
    std::int64_t checkedUpTo = start;
    const auto take = [&](const StitchedPage& p) {
        // The bookkeeping ReadPage does for the pages the sync layer returns.
        const std::int64_t end = p.offset + static_cast<std::int64_t>(p.length);
        checkedPages.Skipped(checkedUpTo, p.offset);
        checkedPages.Accepted(end);
        checkedUpTo = end;
        pageStart = p.offset;
        pagePosition = end;
        // Where the sequential scan's file stream stands when the sync layer returns this page: it reads
        // whole blocks until it holds every byte it had to look at.
        const std::int64_t blocks = (p.need - start + kReadBlock - 1) / kReadBlock;
        readOffset = std::max(readOffset, std::min(size, start + blocks * kReadBlock));
        ogg_page page = OggPageView::Framed(p.bytes, p.length).AsOggPage();
        return HandlePage(sink, &page);
    };
    return scan.Run(take) == ParallelPageScan::Result::Complete;
}

bool COgm::Parse(ParseProgressSink* sink) {
    if (!file) return false;
    try {
        if (sink) ReportProgressStart(sink);
        if (indexCache && indexCache->Restore(*this)) {
            restoredFromIndexCache = true;
            // The progress the scan ended on, which a sink may cancel as it may any.
            if (sink && !ReportProgress(sink)) {
                readers.clear();
                return false;
            }
            return true;
        }
        const std::optional<OgmIndexCache::FileIdentity> identity =
            indexCache ? OgmIndexCache::Identify(fileno(file)) : std::nullopt;
        const std::int64_t scanStart = std::time(nullptr);
        info->UpdateDuration(0, 0);
        const off_t at = ftello(file);
        const std::int64_t start = at > 0 ? at : 0;
        readOffset = start;
        pageStart = pagePosition = start;
        const int descriptor = fileno(file);
        checkedPages.BeginScan(descriptor, start);

        struct stat st {};
        const std::int64_t size = ::fstat(descriptor, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
        const std::size_t blockSize =
            scanOptions.blockSize ? scanOptions.blockSize : ParallelPageScan::kDefaultBlockSize;
        unsigned workers = scanOptions.workers ? scanOptions.workers : ParallelPageScan::WorkersForMachine();
        bool parallel = false;
        switch (scanOptions.mode) {
            case OggScanOptions::Mode::Automatic:
                // A few blocks are checked faster than threads start.
                parallel = workers > 0 && S_ISREG(st.st_mode) &&
                           size - start >= static_cast<std::int64_t>(4 * blockSize);
                break;
            case OggScanOptions::Mode::Sequential:
                break;
            case OggScanOptions::Mode::Parallel:
                parallel = S_ISREG(st.st_mode);
                workers = std::max(workers, 1u);
                break;
        }
        if (parallel) {
            if (!ScanInParallel(sink, start, size, workers, blockSize)) return false;
        } else {
            ::posix_fadvise(descriptor, start, 0, POSIX_FADV_SEQUENTIAL);
            if (!ScanSequentially(sink)) return false;
        }
        checkedPages.EndScan(descriptor);
        FinishGranuleChecks();
        // The damage is looked at only where the scan passed over bytes: a sound file costs nothing here.
        for (const auto& [from, to] : checkedPages.PassedOver())
            damage.AddPassedOver(descriptor, from, to, false);
        if (checkedPages.End() < size)
            damage.AddPassedOver(descriptor, std::max(checkedPages.End(), start), size, true);
        if (serialReused) {
            const auto [offset, serial] = *serialReused;
            damage.Add({OgmDamageReport::Kind::SerialReused, offset, static_cast<std::uint32_t>(serial), -1,
                        std::max<std::int64_t>(size - offset, 0)});
        }
        damage.Finish();

        CreateReaders();
        MeasureBitrates();
        if (identity) indexCache->Store(*this, *identity, scanStart);
        return true;
    } catch (const std::bad_alloc&) {
        // A table or an index could not grow: the file cannot be catalogued.
        readers.clear();
        return false;
    } catch (const std::system_error&) {
        // No worker thread could be started.
        readers.clear();
        return false;
    }
}

void COgm::CreateReaders() {
    auto pages = pageIndex.begin();
    for (auto& [serial, packets] : packetIndex) {
        // The readers keep references into the vectors: give back the growth slack before they are taken.
        packets.shrink_to_fit();
        pages->second.shrink_to_fit();
        auto reader = std::make_unique<OgmStreamReader>();
        reader->Open(file, serial, packets, pages->second, &checkedPages);
        if (HasVideo() && serial == videoSerial) reader->SetFrameDuration(frameDuration);
        AddLinksTo(*reader);
        readers.push_back(std::move(reader));
        ++pages;
    }
}

void COgm::MeasureBitrates() {
    info->SetVideoBitrate(MeasureBitrate(info->GetVideoBytes(), info->GetDuration()));
    for (std::uint32_t i = 0; i < info->GetAudioTrackCount(); ++i) {
        OgmAudioTrackInfo* track = info->GetAudioTrack(i);
        // A track that begins a later link of a chain lasts from where it begins.
        const auto start = static_cast<std::uint64_t>(
            ClampedUnitsToTime(track->GetStartSample(), track->GetSampleRate(), 1));
        track->SetBitrate(MeasureBitrate(track->GetByteCount(),
                                         track->GetDuration() - std::min(start, track->GetDuration())));
    }
}

void COgm::IndexPage(std::int32_t serial, std::int64_t time) {
    const auto first = static_cast<std::uint32_t>(packetIndex[serial].size());
    pageIndex[serial].push_back(OgmPageIndexEntry{time, pageStart, first});
}

void COgm::IndexPacket(std::int32_t serial, bool key) {
    packetIndex[serial].push_back(OgmPacketIndexEntry{key});
}

std::uint32_t COgm::AddAudioTrack() {
    // Grow the parallel tables first so that a lack of memory leaves them all the same length.
    audioStreams.reserve(audioStreams.size() + 1);
    audioSerials.reserve(audioSerials.size() + 1);
    audioGranules.reserve(audioGranules.size() + 1);
    auto granules = std::make_unique<AudioGranules>();
    const std::uint32_t track = info->AddAudioTrack();
    audioStreams.emplace_back();
    audioSerials.push_back(0);
    audioGranules.push_back(std::move(granules));
    return track;
}

std::uint32_t COgm::AddTextTrack() {
    textStreams.reserve(textStreams.size() + 1);
    textSerials.reserve(textSerials.size() + 1);
    textCodecs.reserve(textCodecs.size() + 1);
    const std::uint32_t track = info->AddTextTrack();
    textStreams.emplace_back();
    textCodecs.emplace_back();
    textSerials.push_back(0);
    return track;
}

bool COgm::OnBeginningOfStream(ogg_page* page) {
    const std::int32_t serial = ogg_page_serialno(page);
    // A stream that begins again under a serial in use after pages of its own (copies of one file joined,
    // links of a chain under the same serials) cannot continue the stream of that serial: its headers and
    // its times start over, and the pages that follow could belong to either. The file is read up to there,
    // as ffmpeg reads it; the rest is reported as damage. A beginning-of-stream page repeated before the
    // stream has gone on (a page written twice) adds nothing and is passed over.
    if (SerialInUse(serial)) {
        if (StreamWentOn(serial)) serialReused.emplace(pageStart, serial);
        return true;
    }
    streamOrder.push_back(serial);
    // Past the most streams a file is read with, a stream is only listed as skipped, by what the start of
    // its first packet says: it takes no stream state, reader or index.
    const std::size_t read = (HasVideo() ? 1 : 0) + info->GetAudioTrackCount() + info->GetTextTrackCount();
    if (read >= StreamBounds::kMaxStreams) {
        const std::span<const std::uint8_t> start(page->body,
                                                  static_cast<std::size_t>(std::max(page->body_len, 0L)));
        SkipStream(serial, IdentifyOggCodec(start).codec, OgmSkipReason::StreamLimit);
        return true;
    }
    OggStreamStatePtr state(new (std::nothrow) ogg_stream_state{});
    if (!state || ogg_stream_init(state.get(), serial) != 0 || ogg_stream_pagein(state.get(), page) != 0)
        return false;
    ogg_packet packet;
    if (!NextPacketOf(state.get(), &packet)) {
        SkipStream(serial, OggCodec::Unknown, OgmSkipReason::NoFirstPacket);
        return true;
    }

    // A stream that is not one of the kinds read, a second video stream, or one whose headers cannot be used
    // is passed over and listed as skipped with the reason; the rest of the file is read all the same.
    const OggCodecRow& row = IdentifyOggCodec(PacketBytes(packet));
    const OggCodec codec = row.codec;
    if (const std::optional<OgmSkipReason> fault = RecognitionFault(codec, &packet)) {
        SkipStream(serial, codec, *fault);
        return true;
    }
    // The row makes the stream object and checks the header against what recordings use (the only check of
    // an Opus, FLAC or Speex header).
    std::unique_ptr<OggCodecStream> stream = row.open ? row.open(&packet) : nullptr;
    if (!stream || !stream->InBounds()) {
        if (stream && stream->Kind() == OggStreamKind::Video) videoUnsupported = true;
        SkipStream(serial, codec, OgmSkipReason::HeaderRefused);
        return true;
    }
    switch (stream->Kind()) {
        case OggStreamKind::Video:
            if (codec == OggCodec::Theora)
                OnTheoraStream(std::move(state), std::move(stream), serial, &packet, page);
            else
                OnOgmVideoStream(std::move(state), std::move(stream), serial, &packet, page);
            break;
        case OggStreamKind::Audio:
            if (const std::optional<std::uint32_t> track = ContinuedTrack(*stream))
                OnAudioLink(*track, std::move(state), std::move(stream), serial, &packet);
            else
                OnAudioStream(std::move(state), std::move(stream), serial, &packet, page);
            break;
        case OggStreamKind::Text:
            OnOgmTextStream(std::move(state), std::move(stream), serial, page);
            break;
    }
    return true;
}

std::optional<OgmSkipReason> COgm::RecognitionFault(OggCodec codec, ogg_packet* packet) {
    const bool video = codec == OggCodec::OgmVideo || codec == OggCodec::Theora;
    if (video && HasVideo()) return OgmSkipReason::SecondVideo;
    const std::optional<OgmSkipReason> fault = StreamHeaderFault(codec, packet);
    // A would-be main video that cannot be read: a file with nothing else to read fails as unsupported.
    if (fault && video) videoUnsupported = true;
    return fault;
}

void COgm::SkipStream(std::int32_t serial, OggCodec codec, OgmSkipReason reason) {
    passedOverSerials.insert(serial);
    info->AddSkippedStream(OgmSkippedStream{static_cast<std::uint32_t>(serial), codec, reason});
}

void COgm::OnAudioStream(OggStreamStatePtr state, std::unique_ptr<OggCodecStream> codec, std::int32_t serial,
                         ogg_packet* packet, ogg_page* page) {
    OggAudioDescription audio = *codec->Audio();
    const std::int64_t start = ChainEndSample(*codec);
    const std::uint32_t track = AddAudioTrack();
    audioStreams[track] = std::move(state);
    audioSerials[track] = serial;
    OgmAudioTrackInfo* rec = info->GetAudioTrack(track);
    rec->SetFormatTag(audio.formatTag);
    rec->SetChannels(static_cast<std::int16_t>(audio.channels));
    rec->SetSampleRate(audio.sampleRate);
    rec->SetBitsPerSample(audio.bitsPerSample);
    rec->SetBlockAlign(static_cast<std::uint16_t>(audio.blockAlign));
    rec->SetVorbis(codec->Codec() == OggCodec::Vorbis);
    rec->SetCodecPrivate(std::move(audio.codecPrivate));
    rec->SetStartTrim(codec->StartTrim());
    rec->SetSeekPreRoll(codec->SeekPreRoll());
    rec->SetStartSample(start);
    rec->AddByteCount(static_cast<std::uint64_t>(packet->bytes));
    audioGranules[track]->codec = std::move(codec);
    if (HeaderPageGranuleIsSound(page)) UpdateAudioTime(track, page);
    IndexPage(serial, ClampedUnitsToTime(start, audio.sampleRate, 1));
    IndexPacket(serial, false);
}

std::optional<std::uint32_t> COgm::ContinuedTrack(const OggCodecStream& codec) const {
    // A chain: a stream begins once every stream before it has ended (a radio recording whose stream restarts
    // with new headers, files joined one after the other). Where it goes on with what the track played,
    // players play it as one stream; a link of another layout is a track of its own.
    if (codec.Codec() != OggCodec::Opus || !codec.Audio() || !EveryStreamEnded()) return std::nullopt;
    const OggAudioDescription audio = *codec.Audio();
    for (std::uint32_t track = audioSerials.size(); track-- > 0;) {
        const OgmAudioTrackInfo& rec = *info->GetAudioTrack(track);
        const OggCodecStream* last = audioGranules[track]->codec.get();
        if (last && last->Codec() == codec.Codec() && rec.GetFormatTag() == audio.formatTag &&
            rec.GetChannels() == static_cast<std::int16_t>(audio.channels) &&
            rec.GetSampleRate() == audio.sampleRate && SoundEndSample(track))
            return track;
    }
    return std::nullopt;
}

bool COgm::EveryStreamEnded() const {
    const auto ended = [this](std::int32_t serial) { return endedSerials.count(serial) != 0; };
    if (HasVideo() && !ended(videoSerial)) return false;
    if (!std::all_of(textSerials.begin(), textSerials.end(), ended)) return false;
    for (std::uint32_t track = 0; track < audioSerials.size(); ++track) {
        const OgmAudioTrackInfo& rec = *info->GetAudioTrack(track);
        if (!ended(rec.GetLinks().empty() ? audioSerials[track] : rec.GetLinks().back().serial)) return false;
    }
    return HasVideo() || !textSerials.empty() || !audioSerials.empty();
}

std::int64_t COgm::ChainEndSample(const OggCodecStream& codec) const {
    // opusdec and ffmpeg play a link of another layout where the link before ended.
    if (codec.Codec() != OggCodec::Opus || !codec.Audio() || !EveryStreamEnded()) return 0;
    std::int64_t end = 0;
    for (std::uint32_t track = 0; track < audioSerials.size(); ++track) {
        if (audioGranules[track]->codec && audioGranules[track]->codec->Codec() == OggCodec::Opus)
            end = std::max(end, SoundEndSample(track).value_or(0));
    }
    return end;
}

std::optional<std::int64_t> COgm::SoundEndSample(std::uint32_t track) const {
    // The last granule is taken as it stands, and a wild one on a damaged page would place what follows
    // beyond any time: it counts only where the track's checked time ended with it.
    const OgmAudioTrackInfo& rec = *info->GetAudioTrack(track);
    const std::optional<std::int64_t> end = rec.GetEndSample();
    if (!end ||
        ClampedUnitsToTime(*end, rec.GetSampleRate(), 1) != static_cast<std::int64_t>(rec.GetDuration()))
        return std::nullopt;
    return end;
}

void COgm::OnAudioLink(std::uint32_t track, OggStreamStatePtr state, std::unique_ptr<OggCodecStream> codec,
                       std::int32_t serial, ogg_packet* packet) {
    // What the link before left taken for now is settled before its granules give way to the new link's.
    FinishAudioGranules(track);
    OgmAudioTrackInfo* rec = info->GetAudioTrack(track);
    const std::int32_t indexSerial = audioSerials[track];
    OgmAudioLink link;
    link.serial = serial;
    link.firstPacket = static_cast<std::uint32_t>(packetIndex[indexSerial].size());
    link.start = *SoundEndSample(track);
    link.startTrim = codec->StartTrim();
    link.codecPrivate = codec->Audio()->codecPrivate;
    AudioGranules& granules = *audioGranules[track];
    granules.linkFirstPacket = link.firstPacket;
    rec->AddLink(std::move(link));
    rec->AddByteCount(static_cast<std::uint64_t>(packet->bytes));
    linkTracks[serial] = track;
    audioStreams[track] = std::move(state);
    granules.check = GranuleCheck{0};
    granules.before.reset();
    granules.stepPages.clear();
    granules.codec = std::move(codec);
    // The link's header pages stand where the link before ended.
    IndexPage(indexSerial, static_cast<std::int64_t>(rec->GetDuration()));
    IndexPacket(indexSerial, false);
}

void COgm::OnOgmVideoStream(OggStreamStatePtr state, std::unique_ptr<OggCodecStream> codec,
                            std::int32_t serial, ogg_packet* packet, ogg_page* page) {
    const OgmStreamHeader h = *OgmStreamHeader::Parse(PacketBytes(*packet));
    videoStream = std::move(state);
    videoCodec = std::move(codec);
    videoSerial = serial;
    hasVideo = true;
    info->SetBufferSize(h.bufferSize);
    info->SetFourCC(MakeFourCC(h.subtype[0], h.subtype[1], h.subtype[2], h.subtype[3]));
    info->SetWidth(h.width);
    info->SetHeight(h.height);
    info->SetBitCount(h.bitsPerSample);
    info->AddVideoBytes(static_cast<std::uint64_t>(packet->bytes));
    info->SetFrameRate(static_cast<float>(h.UnitsPerSecond()));
    if (!h.ExactUnitsPerSecond(&videoRateNumerator, &videoRateDenominator))
        videoRateNumerator = videoRateDenominator = 0;
    // An OGM video granule numbers the last frame completed on a page from 0: the headers stand before
    // frame 0.
    videoGranules.emplace(-1, true);
    if (HeaderPageGranuleIsSound(page)) UpdateVideoTime(page, true);
    IndexPage(serial, 0);
    IndexPacket(serial, false);
    // Unlike the other kinds, the rest of an OGM video header page is taken out with it.
    ogg_packet more;
    while (NextPacketOf(videoStream.get(), &more)) {
        const std::span<const std::uint8_t> bytes = PacketBytes(more);
        IndexPacket(serial,
                    !videoCodec->IsHeader(packetIndex[serial].size(), bytes) && videoCodec->IsKey(bytes));
        info->AddVideoBytes(static_cast<std::uint64_t>(more.bytes));
    }
    frameDuration = h.timeUnit;
}

void COgm::OnOgmTextStream(OggStreamStatePtr state, std::unique_ptr<OggCodecStream> codec,
                           std::int32_t serial, ogg_page* page) {
    const std::uint32_t track = AddTextTrack();
    textStreams[track] = std::move(state);
    textCodecs[track] = std::move(codec);
    textSerials[track] = serial;
    UpdateTextTime(track, page);
    IndexPage(serial, 0);
    IndexPacket(serial, false);
}

void COgm::OnTheoraStream(OggStreamStatePtr state, std::unique_ptr<OggCodecStream> codec, std::int32_t serial,
                          ogg_packet* packet, ogg_page* page) {
    const std::optional<TheoraIdentification> id = ParseTheoraIdentification(PacketBytes(*packet));
    videoStream = std::move(state);
    videoCodec = std::move(codec);
    videoSerial = serial;
    hasVideo = true;
    info->SetFourCC(MakeFourCC("THEO"));
    const auto width = static_cast<std::int32_t>(id->pictureWidth);
    const auto height = static_cast<std::int32_t>(id->pictureHeight);
    info->SetWidth(width);
    info->SetHeight(height);
    const std::uint32_t frn = id->RateNumerator(), frd = id->RateDenominator();
    info->SetFrameRate(static_cast<float>(static_cast<double>(frn) / static_cast<double>(frd)));

    const std::uint32_t parn = id->aspectNumerator, pard = id->aspectDenominator;
    std::int32_t a = width, b = height;
    if (parn > 0 && pard > 0) {
        // 32-bit products, wrapping as the picture header fields do.
        a = static_cast<std::int32_t>(parn * static_cast<std::uint32_t>(width));
        b = static_cast<std::int32_t>(pard * static_cast<std::uint32_t>(height));
    }
    // Products that wrap to 0 give no aspect: both stay 0 and the picture size stands in for it.
    if (const std::int64_t g = Gcd(a, b); g != 0) {
        info->SetAspectX(static_cast<std::int32_t>(a / g));
        info->SetAspectY(static_cast<std::int32_t>(b / g));
    }
    info->AddVideoBytes(static_cast<std::uint64_t>(packet->bytes));
    videoRateNumerator = frn;
    videoRateDenominator = frd;
    frameDuration = VideoFramesToTime(1);
    granuleShift = id->granuleShift;
    videoGranules.emplace(0);  // a Theora granule counts the frames completed
    const bool key = HeaderPageGranuleIsSound(page) && UpdateVideoTime(page, true);
    theoraHeaders[0].assign(packet->packet, packet->packet + packet->bytes);
    theoraIdentification = id;
    isTheora = true;
    IndexPage(serial, 0);
    IndexPacket(serial, key);
}

std::optional<COgm::PageStream> COgm::FindPageStream(std::int32_t serial) {
    if (HasVideo() && serial == videoSerial)
        return PageStream{OggStreamKind::Video, videoStream.get(), videoCodec.get(), 0, serial, 0};
    for (std::uint32_t i = 0; i < textSerials.size(); ++i)
        if (textSerials[i] == serial)
            return PageStream{OggStreamKind::Text, textStreams[i].get(), textCodecs[i].get(), i, serial, 0};
    std::optional<std::uint32_t> track;
    for (std::uint32_t i = 0; i < audioSerials.size() && !track; ++i)
        if (audioSerials[i] == serial) track = i;
    if (const auto link = linkTracks.find(serial); !track && link != linkTracks.end()) track = link->second;
    if (!track) return std::nullopt;
    // Only the track's last link still has pages to come: a link's serial is new, so the one before ended.
    const OgmAudioTrackInfo& rec = *info->GetAudioTrack(*track);
    if (serial != (rec.GetLinks().empty() ? audioSerials[*track] : rec.GetLinks().back().serial))
        return std::nullopt;
    AudioGranules& granules = *audioGranules[*track];
    return PageStream{OggStreamKind::Audio, audioStreams[*track].get(), granules.codec.get(), *track,
                      audioSerials[*track], granules.linkFirstPacket};
}

bool COgm::OnStreamPage(ogg_page* page) {
    const std::int32_t serial = ogg_page_serialno(page);
    const std::optional<PageStream> stream = FindPageStream(serial);
    if (!stream) {
        // A stream that was not recognised, or one whose beginning-of-stream page is not in the file (a
        // download cut short at its start): listed as skipped once, by what its first page holds, and
        // placed among the file's streams where that page lies.
        // A page of a chained link that has ended is not read either.
        if (!SerialInUse(serial)) {
            streamOrder.push_back(serial);
            SkipStream(serial, HeadlessStreamCodec(page), OgmSkipReason::NoFirstPage);
        }
        return true;
    }
    if (ogg_page_eos(page)) endedSerials.insert(serial);
    // Text pages are timed by their granule alone; video and audio pages once their packets show what the
    // page holds.
    std::int64_t pageTime = 0;
    if (stream->kind == OggStreamKind::Text) {
        UpdateTextTime(stream->track, page);
        pageTime = static_cast<std::int64_t>(info->GetTextDuration(stream->track));
    }
    if (PageIntoStream(stream->state, page) != 0) return false;

    ogg_packet packet;
    if (!NextPacketOf(stream->state, &packet)) {
        if (stream->kind == OggStreamKind::Video)
            TimeVideoPage(page, false, 0, 0, packetIndex[stream->indexSerial].size(), std::nullopt);
        if (stream->kind == OggStreamKind::Audio) TimeAudioPage(stream->track, page, 0, 0, 0, std::nullopt);
        return true;
    }
    const PagePackets held = TakePagePackets(*stream, stream->indexSerial, &packet);
    if (stream->kind == OggStreamKind::Video) pageTime = TimeVideoPackets(page, held);
    if (stream->kind == OggStreamKind::Audio) pageTime = TimeAudioPackets(stream->track, page, held);
    if (stream->kind == OggStreamKind::Text && videoBefore && !textPagesSince.empty())
        textPagesSince.back().entry = pageIndex[serial].size();
    pageIndex[stream->indexSerial].push_back(OgmPageIndexEntry{pageTime, pageStart, held.first});
    return true;
}

COgm::PagePackets COgm::TakePagePackets(const PageStream& stream, std::int32_t serial, ogg_packet* packet) {
    OggCodecStream& codec = *stream.codec;
    std::vector<OgmPacketIndexEntry>& packets = packetIndex[serial];
    PagePackets held;
    held.first = static_cast<std::uint32_t>(packets.size());
    const bool theoraVideo = stream.kind == OggStreamKind::Video && isTheora;
    const auto addCover = [&held](std::optional<std::int64_t> units) {
        if (!units || held.cover == GranuleCheck::kUnknownCover) {
            held.cover = GranuleCheck::kUnknownCover;
            return;
        }
        held.cover = SaturatingTimeAdd(held.cover, *units);
        held.largest = std::max(held.largest, *units);
    };
    do {
        const std::span<const std::uint8_t> bytesOf = PacketBytes(*packet);
        const std::size_t number = packets.size() - stream.firstPacket;
        held.endsHeader = codec.IsHeader(number, bytesOf);
        held.onlyHeaders = held.onlyHeaders && held.endsHeader;
        const auto bytes = static_cast<std::uint64_t>(packet->bytes);
        // The payload inside an OGM packet's framing (0 for other codecs): for uncompressed video the size of
        // a picture, for a block codec whole blocks.
        const std::size_t payload = held.endsHeader ? 0 : codec.FramedPayloadSize(bytesOf).value_or(0);
        if (stream.kind == OggStreamKind::Video) {
            info->AddVideoBytes(bytes);
            info->AddVideoPayloadSize(payload);
        } else if (stream.kind == OggStreamKind::Audio) {
            info->GetAudioTrack(stream.track)->AddByteCount(bytes);
            if (payload > 0) info->GetAudioTrack(stream.track)->AddPayloadSize(payload);
        }
        std::uint32_t slots = 1;
        if (held.endsHeader) {
            codec.TakeHeader(packet);
            if (theoraVideo && number < theoraHeaders.size())
                theoraHeaders[number].assign(bytesOf.begin(), bytesOf.end());
        } else if (stream.kind != OggStreamKind::Text) {
            const std::optional<std::int64_t> units = codec.PacketUnits(packet);
            held.lastUnits = units.value_or(0);
            if (!held.firstUnits) held.firstUnits = held.lastUnits;
            held.silent = held.silent && codec.IsSilent(bytesOf);
            if (!held.firstLong) held.firstLong = codec.LastPacketLongBlock();
            addCover(units);
            if (stream.kind == OggStreamKind::Video) {
                slots = static_cast<std::uint32_t>(units.value_or(1));
                pageVideoSlots += slots;
            }
        }
        if (held.endsHeader && !comments.contains(serial)) {
            if (std::optional<CommentHeader> found = codec.Comments(number, bytesOf))
                comments.emplace(serial, std::move(*found));
        }
        // A packet says itself whether it is a key frame; the granule position of a page only tells about
        // the last frame completed on it.
        const bool key = !held.endsHeader && codec.IsKey(bytesOf);
        packets.push_back(OgmPacketIndexEntry{key, slots});
    } while (NextPacketOf(stream.state, packet));
    return held;
}

std::int64_t COgm::TimeVideoPackets(ogg_page* page, const PagePackets& held) {
    if (!held.onlyHeaders)
        return TimeVideoPage(page, held.endsHeader, held.cover, held.largest, held.first,
                             pageIndex[videoSerial].size());
    const auto pageTime = static_cast<std::int64_t>(info->GetDuration());
    if (HeaderPageGranuleIsSound(page)) UpdateVideoTime(page, held.endsHeader);
    return pageTime;
}

std::int64_t COgm::TimeAudioPackets(std::uint32_t track, ogg_page* page, const PagePackets& held) {
    const OggCodecStream& codec = *audioGranules[track]->codec;
    const std::int32_t serial = audioSerials[track];
    auto pageTime = static_cast<std::int64_t>(info->GetAudioDuration(track));
    // Where the page's last packet ends past its granule: an OGM audio granule stands at its start.
    const std::int64_t end = codec.GranuleEnd(0, held.lastUnits).units;
    if (!held.onlyHeaders)
        pageTime = TimeAudioPage(track, page, held.cover, held.largest, end, pageIndex[serial].size());
    if (!held.onlyHeaders && codec.EndTrimmedAtLastGranule() && ogg_page_granulepos(page) >= 0)
        info->GetAudioTrack(track)->SetLastGranule(ogg_page_granulepos(page));
    if (!held.onlyHeaders && info->IsAudioVorbis(track))
        audioGranules[track]->pages.push_back(
            VorbisPageSamples{pageIndex[serial].size(), ogg_page_granulepos(page), held.cover, held.lastUnits,
                              held.firstUnits.value_or(0), held.silent && held.firstLong.value_or(false)});
    else if (HeaderPageGranuleIsSound(page))
        UpdateAudioTime(track, page);
    return pageTime;
}

bool COgm::UpdateVideoTime(ogg_page* page, bool endsHeader) {
    std::int64_t g = ogg_page_granulepos(page);
    if (g < 0) return false;
    bool key = false;
    const auto found = packetIndex.find(videoSerial);
    // Nothing is indexed yet on the beginning-of-stream page, which carries headers only.
    if (found != packetIndex.end() && !found->second.empty()) {
        const TheoraGranule split = SplitTheoraGranule(g, granuleShift);
        key = split.key;
        g = split.frames;
    }
    const int packets = ogg_page_packets(page);
    TimeVideoPosition(g, endsHeader, packets, packets, true);
    return key;
}

std::int64_t COgm::TimeVideoPage(ogg_page* page, bool endsHeader, std::int64_t cover, std::int64_t largest,
                                 std::size_t firstPacket, std::optional<std::size_t> entry) {
    std::int64_t g = ogg_page_granulepos(page);
    if (g >= 0) g = SplitTheoraGranule(g, granuleShift).frames;
    const int packets = ogg_page_packets(page);
    const GranuleCheck::Decision d = videoGranules->OnPage(g, cover, largest);
    UndoVideoPage(d, firstPacket);
    const auto pageTime = static_cast<std::int64_t>(info->GetDuration());
    // The frames from the last timed position up to the end of this page's packets.
    const std::int64_t covered =
        SaturatingTimeAdd(d.coverBefore, pageVideoSlots > 0 ? pageVideoSlots : packets);
    pageVideoSlots = 0;
    // A page taken for now, or held for the next granule, may be undone: keep what it is about to change,
    // and what the pages carrying on from it need to be timed again.
    if (d.use == GranuleCheck::Use::GranuleForNow || d.use == GranuleCheck::Use::Held)
        SaveVideoTime(endsHeader, packets);
    else if (d.use == GranuleCheck::Use::GranuleAfterStep)
        videoStepPages.push_back(StepPage{entry, cover, packets, endsHeader, 0});
    else if (!videoGranules->Waiting()) {
        videoBefore.reset();
        videoStepPages.clear();
        textPagesSince.clear();
    }
    if (d.use == GranuleCheck::Use::Granule || d.use == GranuleCheck::Use::GranuleForNow ||
        d.use == GranuleCheck::Use::GranuleAfterStep)
        TimeVideoPosition(d.position, endsHeader, packets, covered, true);
    else if (d.use == GranuleCheck::Use::Estimate)
        TimeVideoPosition(d.position, endsHeader, packets, 0, false);
    return pageTime;
}

void COgm::SaveVideoTime(bool endsHeader, int packets) {
    std::vector<OgmDurationAccumulator> textTimings;
    for (std::uint32_t i = 0; i < info->GetTextTrackCount(); ++i)
        textTimings.push_back(info->GetTextTrack(i)->GetTiming());
    videoStepPages.clear();
    videoBefore = VideoTimeState{info->GetTiming(),
                                 startOffset,
                                 lastFrameLength,
                                 videoStartSeen,
                                 endsHeader,
                                 packets,
                                 textAnchor,
                                 textOffset,
                                 std::move(textTimings),
                                 pageStart,
                                 static_cast<std::int64_t>(info->GetDuration())};
    textPagesSince.clear();
}

void COgm::TimeVideoPosition(std::int64_t g, bool endsHeader, int packets, std::int64_t covered,
                             bool measured) {
    const auto found = packetIndex.find(videoSerial);
    const bool dataPage = found != packetIndex.end() && !found->second.empty();
    // A Theora granule counts the frames from 1, so it is the end of the page's last frame. An OGM granule
    // numbers that frame from 0: the page ends one frame later, unless what it completes is a header (granule
    // 0, before any frame). A page on which no packet ends carries part of the next frame: one frame more.
    const bool ogmFrames = !isTheora && dataPage && !endsHeader;
    const std::int64_t extra = (ogmFrames ? 1 : 0) + (packets == 0 ? 1 : 0);
    std::int64_t frames = 0;
    const bool beyond = __builtin_add_overflow(g, extra, &frames);
    const std::int64_t time = beyond ? std::numeric_limits<std::int64_t>::max() : VideoFramesToTime(frames);
    lastFrameLength = ogmFrames && !beyond ? time - VideoFramesToTime(frames - 1) : 0;
    // The start comes from the first data page timed by its granule: the frames its packets and those of
    // the pages timed by estimate before it cover (their duration fields count the frames dropped among
    // them) lead back to the frame the stream starts at.
    if (measured && ogmFrames && !videoStartSeen && g > 0 && packets > 0) UpdateStartOffset(g, covered);
    const std::int64_t t = time > startOffset ? time - startOffset : 0;
    info->UpdateDuration(static_cast<std::uint64_t>(t), static_cast<std::uint64_t>(VideoFramesToTime(1)));
}

std::int64_t COgm::VideoFramesToTime(std::int64_t frames) const {
    return ClampedUnitsToTime(frames, videoRateNumerator, videoRateDenominator);
}

void COgm::UpdateStartOffset(std::int64_t granule, std::int64_t frames) {
    // The granule of an OGM video page is the number of the last frame completed on it, so the first data
    // page tells the frame the stream starts at. A stream that starts within about a frame of zero is
    // taken as starting at zero.
    videoStartSeen = true;
    // frames >= 1, so this cannot overflow even for the largest granule.
    const std::int64_t firstFrame = granule - (frames - 1);
    if (firstFrame <= 0) return;
    const std::int64_t start = VideoFramesToTime(firstFrame);
    if (start > SaturatingTimeAdd(frameDuration, kStartTolerance)) startOffset = start;
}

void COgm::UpdateAudioTime(std::uint32_t track, ogg_page* page) {
    const std::int64_t g = ogg_page_granulepos(page);
    if (g >= 0) TimeAudioPosition(track, g, ogg_page_packets(page));
}

std::int64_t COgm::TimeAudioPage(std::uint32_t track, ogg_page* page, std::int64_t cover,
                                 std::int64_t largest, std::int64_t end, std::optional<std::size_t> entry) {
    OgmAudioTrackInfo* rec = info->GetAudioTrack(track);
    AudioGranules& granules = *audioGranules[track];
    const int packets = ogg_page_packets(page);
    const std::int64_t g = ogg_page_granulepos(page);
    const GranuleCheck::Decision d =
        granules.check.OnPage(g >= 0 ? SaturatingTimeAdd(g, end) : g, cover, largest);
    UndoAudioPage(track, d);
    const auto pageTime = static_cast<std::int64_t>(rec->GetDuration());
    if (d.use == GranuleCheck::Use::GranuleForNow || d.use == GranuleCheck::Use::Held) {
        granules.before = AudioTimeState{rec->GetTiming(), packets, end, pageStart, pageTime};
        granules.stepPages.clear();
    } else if (d.use == GranuleCheck::Use::GranuleAfterStep) {
        granules.stepPages.push_back(StepPage{entry, cover, packets, false, end});
    } else if (!granules.check.Waiting()) {
        granules.stepPages.clear();
    }
    if (d.use == GranuleCheck::Use::Granule || d.use == GranuleCheck::Use::GranuleForNow ||
        d.use == GranuleCheck::Use::GranuleAfterStep || d.use == GranuleCheck::Use::Estimate)
        TimeAudioPosition(track, d.position - end, packets);
    return pageTime;
}

void COgm::TimeAudioPosition(std::uint32_t track, std::int64_t samples, int packets) {
    OgmAudioTrackInfo* rec = info->GetAudioTrack(track);
    if (!rec) return;
    const bool beyond = packets == 0 && __builtin_add_overflow(samples, 1, &samples);
    // The samples trimmed at the start (Opus's pre-skip) come before time 0.
    const std::int64_t time =
        beyond ? std::numeric_limits<std::int64_t>::max() : AudioSamplesToTime(track, samples);
    rec->UpdateDuration(static_cast<std::uint64_t>(time));
}

std::int64_t COgm::AudioSamplesToTime(std::uint32_t track, std::int64_t samples) const {
    const OgmAudioTrackInfo& rec = *info->GetAudioTrack(track);
    // The samples trimmed at the start of a link (Opus's pre-skip) come before time 0, or for a later link
    // of a chain before where the link before ended.
    const std::int64_t played = SaturatingTimeSub(samples, rec.GetLastLinkTrim());
    return ClampedUnitsToTime(SaturatingTimeAdd(rec.GetLastLinkStart(), std::max<std::int64_t>(played, 0)),
                              rec.GetSampleRate(), 1);
}

void COgm::UndoVideoPage(const GranuleCheck::Decision& d, std::size_t firstPacket) {
    if (!d.undoPrevious) return;
    const VideoTimeState& before = *videoBefore;
    damage.Add({OgmDamageReport::Kind::GranuleNotTaken, before.pageOffset,
                static_cast<std::uint32_t>(videoSerial), before.pageTime,
                static_cast<std::int64_t>(d.undonePages)});
    if (d.foreign) {
        // The page's packets are not this stream's: they hold no frame and are not delivered.
        std::vector<OgmPacketIndexEntry>& packets = packetIndex[videoSerial];
        const std::vector<OgmPageIndexEntry>& pages = pageIndex[videoSerial];
        for (std::size_t p = pages.empty() ? firstPacket : pages.back().firstPacket;
             p < firstPacket && p < packets.size(); ++p)
            packets[p].slots = 0;
    }
    info->SetTiming(before.timing);
    startOffset = before.startOffset;
    lastFrameLength = before.lastFrameLength;
    videoStartSeen = before.videoStartSeen;
    // The step's pages are timed by their packets, from the first to the last, each page index entry after
    // the first holding the time reached before its page.
    std::optional<std::int64_t> position = d.previousPosition;
    for (const StepPage& p : videoStepPages)
        if (position) position = SaturatingTimeSub(*position, p.cover);
    if (position) TimeVideoPosition(*position, before.endsHeader, before.packets, 0, false);
    for (const StepPage& p : videoStepPages) {
        if (p.entry) pageIndex[videoSerial][*p.entry].time = static_cast<std::int64_t>(info->GetDuration());
        if (!position) continue;
        position = SaturatingTimeAdd(*position, p.cover);
        TimeVideoPosition(*position, p.endsHeader, p.packets, 0, false);
    }
    videoStepPages.clear();
    // The text pages since were timed by the video as the undone pages had set it: time them again.
    textAnchor = before.textAnchor;
    textOffset = before.textOffset;
    for (std::uint32_t i = 0; i < before.textTimings.size(); ++i)
        info->GetTextTrack(i)->SetTiming(before.textTimings[i]);
    for (const TextPageTime& p : textPagesSince) {
        TimeTextGranule(p.track, p.granule, p.packets);
        if (p.entry)
            pageIndex[textSerials[p.track]][*p.entry].time =
                static_cast<std::int64_t>(info->GetTextDuration(p.track));
    }
    textPagesSince.clear();
}

void COgm::UndoAudioPage(std::uint32_t track, const GranuleCheck::Decision& d) {
    if (!d.undoPrevious) return;
    AudioGranules& granules = *audioGranules[track];
    damage.Add({OgmDamageReport::Kind::GranuleNotTaken, granules.before->pageOffset,
                static_cast<std::uint32_t>(audioSerials[track]), granules.before->pageTime,
                static_cast<std::int64_t>(d.undonePages)});
    OgmAudioTrackInfo* rec = info->GetAudioTrack(track);
    rec->SetTiming(granules.before->timing);
    std::optional<std::int64_t> position = d.previousPosition;
    for (const StepPage& p : granules.stepPages)
        if (position) position = SaturatingTimeSub(*position, p.cover);
    if (position) TimeAudioPosition(track, *position - granules.before->end, granules.before->packets);
    for (const StepPage& p : granules.stepPages) {
        if (p.entry)
            pageIndex[audioSerials[track]][*p.entry].time = static_cast<std::int64_t>(rec->GetDuration());
        if (!position) continue;
        position = SaturatingTimeAdd(*position, p.cover);
        TimeAudioPosition(track, *position - p.end, p.packets);
    }
    granules.stepPages.clear();
}

bool COgm::LiesBeyondFile(std::int64_t time, std::uint64_t timeBefore, bool video,
                          std::uint32_t track) const {
    // A last page lies beyond the file when it puts its stream further on than the end of the file's other
    // streams by more than a pause could last, or jumps as far ahead of the stream's time before it as the
    // duration accumulator counts a discontinuity (and would continue one step on instead).
    if (time >= 0 &&
        OgmDurationAccumulator::IsJump(timeBefore, static_cast<std::uint64_t>(time), kTimeUnitsPerSecond))
        return true;
    std::uint64_t end = 0;
    bool other = false;
    if (!video && HasVideo()) {
        end = info->GetDuration();
        other = true;
    }
    for (std::uint32_t i = 0; i < info->GetAudioTrackCount(); ++i) {
        if (!video && i == track) continue;
        end = std::max(end, info->GetAudioDuration(i));
        other = true;
    }
    const auto limit = SaturatingTimeAdd(
        static_cast<std::int64_t>(std::min<std::uint64_t>(end, INT64_MAX)),
        static_cast<std::int64_t>(OgmDurationAccumulator::kJumpSeconds) * kTimeUnitsPerSecond);
    return other && time > limit;
}

void COgm::FinishAudioGranules(std::uint32_t track) {
    UndoAudioPage(track, audioGranules[track]->check.Finish([&](std::int64_t samples) {
        return LiesBeyondFile(AudioSamplesToTime(track, samples),
                              audioGranules[track]->before->timing.lastTime, false, track);
    }));
}

void COgm::FinishGranuleChecks() {
    if (videoGranules)
        UndoVideoPage(videoGranules->Finish([&](std::int64_t frames) {
            return LiesBeyondFile(SaturatingTimeSub(VideoFramesToTime(frames), startOffset),
                                  videoBefore->timing.lastTime, true, 0);
        }),
                      packetIndex[videoSerial].size());
    for (std::uint32_t track = 0; track < audioGranules.size(); ++track) FinishAudioGranules(track);
    for (std::uint32_t track = 0; track < audioGranules.size(); ++track) {
        RetimeOverstampedVorbis(track, FindVorbisLeadIn(track));
    }
    // Only the scan checks granules; the Vorbis setups it kept for that can go.
    videoGranules.reset();
    videoBefore.reset();
    videoStepPages.clear();
    textPagesSince.clear();
    audioGranules.clear();
}

std::optional<COgm::VorbisLeadIn> COgm::FindVorbisLeadIn(std::uint32_t track) const {
    // ogmmerge delays a Vorbis stream (its --sync) by putting silence it encoded in front of it, on a page of
    // its own stamped with the delay, and by moving the stream's granules on by the delay. The stream behind
    // the lead-in begins where its first packet ends (a stream's first packet completes no samples of its
    // own), and the lead-in page's granule puts it there: exactly the delay in. But behind the lead-in that
    // packet is no longer first: it completes the lead-in's last block with samples of its own, so the
    // lead-in's packets end where the next page's first packet begins, that many samples before the page's
    // granule. Taken as the lead-in's end, as a decoder takes it, the whole stream lies one packet late and
    // its end page loses as much.
    // ogmmerge takes the first two packets of its silence for headers and leaves them out, so its lead-in
    // begins with a long block, which libvorbis never begins a stream with; a stream that libvorbis began
    // with digital silence starts with a short block, and a stream of an encoder of long blocks only starts
    // at 0, so the lead-in's samples must begin at or after the stream's start. The page after a lead-in must
    // lie where the lead-in puts it: ending where its packets end (the end page may stop short by its last
    // packet), or later on a stream that ogmmerge stamped with the granules of later source pages (see
    // RetimeOverstampedVorbis).
    const std::vector<VorbisPageSamples>& pages = audioGranules[track]->pages;
    if (pages.size() < 2) return std::nullopt;
    const VorbisPageSamples& lead = pages[0];
    const VorbisPageSamples& next = pages[1];
    if (!lead.leadIn || lead.granule < 0 || lead.cover < 0 || next.granule < 0 || next.cover < 0 ||
        next.firstPacket <= 0)
        return std::nullopt;
    const std::int64_t leadEnd = lead.granule - next.firstPacket;
    const std::int64_t advance = next.granule - leadEnd;
    if (leadEnd - lead.cover < 0 || advance < next.cover - (pages.size() == 2 ? next.lastPacket : 0))
        return std::nullopt;
    return VorbisLeadIn{leadEnd - lead.cover, leadEnd};
}

void COgm::RetimeOverstampedVorbis(std::uint32_t track, std::optional<VorbisLeadIn> leadIn) {
    // A Vorbis page's granule is where its last packet ends, so from one page to the next a stream advances
    // by exactly what the later page's packets add; only the end page may stop short, by at most its last
    // packet (the padding of the final block). ogmmerge instead stamps each page with the granule of the
    // source page its last packet came from, which lies at or beyond where the page ends: pages that share
    // a source page share its granule, and the page before the last of them advances by less than its
    // packets hold. Such a stream is placed by its packets: each page ends at the stream's start plus what
    // the packets up to its end add. The start is where ogmmerge's lead-in puts it when the granules allow
    // it (every granule at or beyond where its page ends, the end page stopping short by no more than its
    // last packet), else 0 where they allow it, else the latest they allow. A stream behind a lead-in whose
    // granules are all where their pages end is placed by them, from the lead-in's end on.
    const std::vector<VorbisPageSamples>& pages = audioGranules[track]->pages;
    if (pages.size() < 2 || track >= audioSerials.size()) return;
    struct Granules {
        bool overstamped = false;  // a page advances by less than its packets hold
        bool beyond = false;       // a page advances by more than its packets hold
        std::int64_t earliestStart = 0;
        std::int64_t latestStart = std::numeric_limits<std::int64_t>::max();
    };
    // What the granules say of the stream's start, the first page's taken as `firstGranule`; none for
    // unknown packets, a page without a position, or a stream whose granules go back (two recordings
    // joined, a damaged page): the granule checks of the scan have timed it.
    const auto check = [&pages](std::int64_t firstGranule) -> std::optional<Granules> {
        Granules g;
        std::int64_t reached = 0;  // what the packets up to the end of the page add
        std::int64_t before = 0;   // the granule of the page before
        for (std::size_t k = 0; k < pages.size(); ++k) {
            const VorbisPageSamples& p = pages[k];
            const std::int64_t granule = k == 0 ? firstGranule : p.granule;
            if (p.cover < 0 || granule < 0 || (k > 0 && granule < before)) return std::nullopt;
            if (__builtin_add_overflow(reached, p.cover, &reached)) return std::nullopt;
            const bool last = k + 1 == pages.size();
            if (k > 0) {
                const std::int64_t advance = granule - before;
                if (advance < p.cover - (last ? p.lastPacket : 0)) g.overstamped = true;
                if (advance > p.cover) g.beyond = true;
            }
            g.latestStart = std::min(
                g.latestStart, last ? SaturatingTimeAdd(granule - reached, p.lastPacket) : granule - reached);
            before = granule;
        }
        // The end page stops short of its packets by 0 to its last packet: the start lies at or after this.
        g.earliestStart = before - reached;
        return g;
    };
    std::optional<std::int64_t> start;
    if (leadIn) {
        const std::optional<Granules> g = check(leadIn->end);
        if (g && (g->overstamped ? leadIn->start >= g->earliestStart && leadIn->start <= g->latestStart
                                 : !g->beyond))
            start = leadIn->start;
    }
    if (!start) {
        const std::optional<Granules> g = check(pages.front().granule);
        if (!g || !g->overstamped) return;
        start = g->earliestStart <= g->latestStart
                    ? std::clamp<std::int64_t>(0, g->earliestStart, g->latestStart)
                    : g->latestStart;
    }
    std::vector<OgmPageIndexEntry>& entries = pageIndex[audioSerials[track]];
    const std::uint32_t rate = info->GetAudioSampleRate(track);
    std::int64_t before = *start;  // where the page's packets begin
    for (const VorbisPageSamples& p : pages) {
        if (p.entry < entries.size() && &p != &pages.front())
            entries[p.entry].time = ClampedUnitsToTime(std::max<std::int64_t>(before, 0), rate, 1);
        before = SaturatingTimeAdd(before, p.cover);
    }
}

void COgm::UpdateTextTime(std::uint32_t track, ogg_page* page) {
    const std::int64_t g = ogg_page_granulepos(page);
    const int packets = ogg_page_packets(page);
    if (videoBefore) textPagesSince.push_back(TextPageTime{track, g, packets, std::nullopt});
    TimeTextGranule(track, g, packets);
}

void COgm::TimeTextGranule(std::uint32_t track, std::int64_t g, int packets) {
    // A text page is timed by where the video stands when it comes. ogmmerge writes it once the OGM video's
    // frames have started past its time: the video stands at the start of the last frame timed, not its end.
    const std::uint64_t videoEnd = info->GetDuration();
    const std::uint64_t videoAt = videoEnd - std::min(videoEnd, static_cast<std::uint64_t>(lastFrameLength));
    const auto videoMs = static_cast<std::int64_t>(videoAt / info->GetTimeScale());
    if (g == 0) {
        textAnchor = videoMs;
        return;
    }
    if (g < 0) return;
    OgmTextTrackInfo* rec = info->GetTextTrack(track);
    if (!rec) return;
    if (textAnchor != 0) textOffset = videoMs - g;
    std::int64_t v = g;
    if (packets == 0 && v < std::numeric_limits<std::int64_t>::max()) ++v;
    // Text times never go below zero; a sum past the 64-bit range stays at its end.
    std::int64_t t;
    if (__builtin_add_overflow(textOffset, v, &t)) t = std::numeric_limits<std::int64_t>::max();
    if (t < 0) t = 0;
    // Text times are milliseconds, so the step of a restart is one video frame in milliseconds.
    const auto step = static_cast<std::uint64_t>(VideoFramesToTime(1) / kTimeUnitsPerMillisecond);
    rec->UpdateDuration(static_cast<std::uint64_t>(t), step);
}

bool COgm::HasAudio() const {
    return info->GetAudioTrackCount() != 0;
}
bool COgm::HasText() const {
    return info->GetTextTrackCount() != 0;
}
std::uint32_t COgm::GetAudioTrackCount() const {
    return info->GetAudioTrackCount();
}
std::uint32_t COgm::GetTextTrackCount() const {
    return info->GetTextTrackCount();
}

bool COgm::SelectAudioTrack(std::uint32_t index) {
    if (index >= info->GetAudioTrackCount()) return false;
    currentAudioTrack = index;
    return BuildWaveFormat();
}

bool COgm::SelectTextTrack(std::uint32_t index) {
    if (index >= info->GetTextTrackCount()) return false;
    currentTextTrack = index;
    return true;
}

namespace {

// The wave format block of the track `rec`, set up with `codecPrivate`; none when the builder gives none.
auto TrackWaveFormat(const OgmAudioTrackInfo& rec, const std::vector<std::uint8_t>& codecPrivate) {
    // The block size as the stream header gives it, else as the packets show it (the divisor of their
    // sizes, when it fits a 16-bit field).
    std::uint16_t blockAlign = rec.GetBlockAlign();
    if (!IsAdpcmBlock(rec.GetFormatTag(), rec.GetChannels(), blockAlign) &&
        rec.GetPayloadSizeDivisor() <= 0xFFFF)
        blockAlign = static_cast<std::uint16_t>(rec.GetPayloadSizeDivisor());
    return ::BuildWaveFormat(rec.GetFormatTag(), rec.GetChannels(), rec.GetSampleRate(),
                             rec.GetBitsPerSample(), blockAlign, codecPrivate);
}

}  // namespace

bool COgm::BuildWaveFormat() {
    const OgmAudioTrackInfo* rec = info->GetAudioTrack(currentAudioTrack);
    if (!rec) return false;
    auto block = TrackWaveFormat(*rec, rec->GetCodecPrivate());
    if (!block) return false;
    waveFormat = std::move(block->bytes);
    return block->ok;
}

std::vector<BYTE> COgm::LinkWaveFormat(std::size_t link) const {
    const OgmAudioTrackInfo* rec = info->GetAudioTrack(currentAudioTrack);
    if (!rec || link == 0 || link > rec->GetLinks().size()) return {};
    auto block = TrackWaveFormat(*rec, rec->GetLinks()[link - 1].codecPrivate);
    return block && block->ok ? std::move(block->bytes) : std::vector<BYTE>{};
}

SAFEARRAY* COgm::GetTheoraHeaders(std::uint32_t* total) const {
    const std::optional<std::vector<std::uint8_t>> block = BuildTheoraCodecPrivate(theoraHeaders);
    if (!block) return nullptr;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(block->size()));
    if (!array) return nullptr;
    void* data = nullptr;
    if (SafeArrayAccessData(array, &data) != S_OK) {
        SafeArrayDestroy(array);
        return nullptr;
    }
    std::memcpy(data, block->data(), block->size());
    SafeArrayUnaccessData(array);
    // The header bytes without their three 2-byte lengths.
    if (total) *total = static_cast<std::uint32_t>(block->size() - 6);
    return array;
}
