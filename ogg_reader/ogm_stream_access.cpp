// The members of COgm through which the component reads and positions the main video stream, the current
// audio track and the current text track. Each finds the stream's reader and asks it; without a stream of
// that kind, or without its reader, they report nothing (0, no packet, a failed seek). Also where a stream
// reader's packet lies on its page, which the packet times of delivery are built from.
#include <algorithm>

#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_stream_reader.h"

namespace {

// An Ogg serial number can be any 32-bit value, so HasVideo, not a special serial, decides whether
// there is a stream to look for.
OgmStreamReader* VideoReader(const COgm& ogm) {
    return ogm.HasVideo() ? ogm.FindReader(ogm.VideoSerial()) : nullptr;
}

OgmStreamReader* AudioReader(const COgm& ogm) {
    const auto& serials = ogm.AudioSerials();
    const std::uint32_t track = ogm.CurrentAudioTrack();
    // An index at or past the end gives null, which also covers an empty list: with two tracks,
    // track 2 finds nothing.
    return track < serials.size() ? ogm.FindReader(serials[track]) : nullptr;
}

OgmStreamReader* TextReader(const COgm& ogm) {
    const auto& serials = ogm.TextSerials();
    const std::uint32_t track = ogm.CurrentTextTrack();
    return track < serials.size() ? ogm.FindReader(serials[track]) : nullptr;
}

}  // namespace

const CommentHeader* COgm::Comments(std::int32_t serial) const {
    const auto found = comments.find(serial);
    return found == comments.end() ? nullptr : &found->second;
}

// The caller owns the new reader, but the reader keeps pointers to this object's two indexes and
// its checked pages, so it must not outlive them.
std::unique_ptr<OgmStreamReader> COgm::OpenStreamReader(std::int32_t serial) const {
    const auto packets = packetIndex.find(serial);
    const auto pages = pageIndex.find(serial);
    if (!file || packets == packetIndex.end() || pages == pageIndex.end()) return nullptr;
    auto reader = std::make_unique<OgmStreamReader>();
    reader->Open(file, serial, packets->second, pages->second, &checkedPages);
    // Open has by now taken a Theora stream's header packets; the duration set here counts for the
    // packets read after them.
    if (serial == videoSerial) reader->SetFrameDuration(frameDuration);
    AddLinksTo(*reader);
    return reader;
}

// Links must be listed in ascending order of first packet, because the reader finds a packet's
// link by binary search. With links at packets 100 and 250, packet 120 counts as number 20 of the
// first link when headers are told from data.
void COgm::AddLinksTo(OgmStreamReader& reader) const {
    for (std::uint32_t track = 0; track < audioSerials.size(); ++track)
        if (audioSerials[track] == reader.Serial())
            for (const OgmAudioLink& link : info->GetAudioTrack(track)->GetLinks())
                reader.AddLink(link.serial, link.firstPacket);
}

OgmStreamReader* COgm::FindReader(std::int32_t serial) const {
    for (const auto& reader : readers) {
        if (reader && reader->Serial() == serial) return reader.get();
    }
    return nullptr;
}

std::int64_t COgm::GetVideoStartTime() const {
    const OgmStreamReader* reader = VideoReader(*this);
    return reader ? reader->StartTime() : 0;
}

std::int64_t COgm::GetVideoEndTime() const {
    const OgmStreamReader* reader = VideoReader(*this);
    return reader ? reader->EndTime() : 0;
}

// The reader stops at a key packet, which may lie well before `time`; frames up to `time` still
// have to be read.
bool COgm::SeekVideo(std::int64_t time) {
    OgmStreamReader* reader = VideoReader(*this);
    return reader && reader->SeekToKeyframe(time);
}

// `got` tells the end of the stream from an empty packet, as both return 0. An empty packet may
// leave `data` and `keyFrame` unset.
std::uint32_t COgm::ReadVideoPacket(const BYTE** data, bool* keyFrame, bool* got) {
    *got = false;
    OgmStreamReader* reader = VideoReader(*this);
    return reader ? reader->ReadPacket(data, keyFrame, got) : 0;
}

std::int64_t COgm::GetAudioTime() const {
    const OgmStreamReader* reader = AudioReader(*this);
    return reader ? reader->EndTime() : 0;
}

bool COgm::SeekAudio(std::int64_t time) {
    OgmStreamReader* reader = AudioReader(*this);
    return reader && reader->Seek(time);
}

// Fewer than `count` bytes come back only when the stream gives no more packets.
std::uint32_t COgm::ReadAudioBytes(BYTE* destination, std::uint32_t count) {
    OgmStreamReader* reader = AudioReader(*this);
    return reader ? reader->ReadAudioBytes(destination, count) : 0;
}

std::int64_t COgm::GetTextStartTime() const {
    const OgmStreamReader* reader = TextReader(*this);
    return reader ? reader->StartTime() : 0;
}

bool COgm::SeekText(std::int64_t time) {
    OgmStreamReader* reader = TextReader(*this);
    return reader && reader->Seek(time);
}

std::uint32_t COgm::ReadTextPacket(const BYTE** data, bool* keyFrame, bool* got) {
    *got = false;
    OgmStreamReader* reader = TextReader(*this);
    return reader ? reader->ReadPacket(data, keyFrame, got) : 0;
}

// The page a packet is completed on is the last page entry whose first packet is not after it.
std::optional<OgmStreamReader::PacketPlace> OgmStreamReader::PlacePacket(
    bool next, std::optional<std::int64_t> streamEnd) const {
    if (!packets || !pages || (!next && packetCursor == 0)) return std::nullopt;
    PacketPlace place;
    // The cursor stands on the packet to be taken next: at 5, that is packet 5 and the one last
    // taken is 4.
    place.number = next ? packetCursor : packetCursor - 1;
    if (place.number >= packets->size()) return std::nullopt;
    place.slots = (*packets)[place.number].slots;
    if (!streamEnd) return place;
    const auto after =
        std::upper_bound(pages->begin(), pages->end(), place.number,
                         [](std::size_t p, const OgmPageIndexEntry& e) { return p < e.firstPacket; });
    if (after == pages->begin()) return place;
    // These values serve a packet on the last page entry, which has no later entry to give its
    // end.
    std::int64_t lastEnd = *streamEnd;
    std::size_t lastPacket = packets->size() - 1;
    if (after != pages->end()) {
        if (after->firstPacket == 0) return place;
        lastEnd = after->time;
        lastPacket = after->firstPacket - 1;
    }
    if (place.number > lastPacket) return place;
    // The sum includes the packet itself. With entries starting at packets 3 and 7, packet 4 adds
    // up the slots of 4, 5 and 6, and the page ends at the second entry's time.
    for (std::size_t p = place.number; p <= lastPacket; ++p) place.slotsToPageEnd += (*packets)[p].slots;
    place.pageEnd = lastEnd;
    return place;
}
