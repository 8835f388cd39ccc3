// The stream catalogue of an Ogg file: what the open-time scan found about the main video stream, the audio
// tracks and the text tracks. Embedded in the component object, filled by COgm::Parse, read through the
// getters. Times are in 100-ns units, except text-track times, which are in the text stream's granule units
// (milliseconds for OGM text).
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

#include "ogg_codecs/ogg_codec.h"
#include "ogg_codecs/time_units.h"
#include "ogg_reader/ogm_skip_reason.h"

// A stream of the file that has no place in the catalogue: a kind this system does not read (Opus,
// Skeleton, ...), a second video stream, or a stream whose headers cannot be used.
struct OgmSkippedStream {
    std::uint32_t serial;  // as stored in its pages
    OggCodec codec;        // what its first packet says it is; OggCodec::Unknown when nothing matches
    OgmSkipReason reason;
};

// Follows the end time of a stream page by page. When the times restart, or jump forward to more than five
// times the previous value and by more than a minute, the duration continues from the previous duration plus
// one step instead. Both tests are needed for a forward jump: near the start, pages a few frames apart differ
// by large ratios (frame 1, then frame 12) without anything being wrong, and late in a long stream a gap of
// a minute is no more than a pause.
struct OgmDurationAccumulator {
    static constexpr std::uint64_t kJumpSeconds = 60;

    std::uint64_t duration = 0;
    std::uint64_t durationBase = 0;
    std::uint64_t durationAnchor = 0;
    std::uint64_t lastTime = 0;

    // `step` is one frame or sample in the unit of `t`; `unitsPerSecond` is that unit (10^7 for 100-ns times,
    // 1000 for text granules in milliseconds).
    void Update(std::uint64_t t, std::uint64_t step, std::uint64_t unitsPerSecond);
    // Whether `t` after `lastTime` is a forward jump, as above.
    static bool IsJump(std::uint64_t lastTime, std::uint64_t t, std::uint64_t unitsPerSecond) {
        return lastTime != 0 && t / 5 > lastTime && t - lastTime > kJumpSeconds * unitsPerSecond;
    }
};

// A link of a chained audio track after its first: a stream that began once every stream before it had ended,
// with the codec, channel count and rate of the track, so that its samples play on where the link before
// ended. Its pages and packets are indexed under the track's first serial.
struct OgmAudioLink {
    std::int32_t serial = 0;
    std::uint32_t firstPacket = 0;  // the packet index entry of its first header packet
    std::int64_t start = 0;         // the track's sample frame at which its first played sample lies
    std::int64_t startTrim = 0;     // as the track's, for this link
    std::int64_t lastGranule = -1;  // as the track's, for this link
    std::vector<std::uint8_t> codecPrivate;

    bool operator==(const OgmAudioLink&) const = default;
};

class OgmAudioTrackInfo {
  public:
    std::int16_t GetChannels() const { return channels; }
    void SetChannels(std::int16_t v) { channels = v; }
    std::uint32_t GetBitrate() const { return bitrate; }
    void SetBitrate(std::uint32_t v) { bitrate = v; }
    std::uint32_t GetSampleRate() const { return sampleRate; }
    void SetSampleRate(std::uint32_t v) { sampleRate = v; }
    std::uint64_t GetDuration() const { return timing.duration; }
    std::uint64_t GetByteCount() const { return byteCount; }
    void SetByteCount(std::uint64_t v) { byteCount = v; }
    void AddByteCount(std::uint64_t v) { byteCount += v; }
    std::uint64_t GetDurationBase() const { return timing.durationBase; }
    std::uint64_t GetDurationAnchor() const { return timing.durationAnchor; }
    std::uint64_t GetLastTime() const { return timing.lastTime; }
    std::uint32_t GetFormatTag() const { return formatTag; }
    void SetFormatTag(std::uint32_t v) { formatTag = v; }
    std::int32_t GetBitsPerSample() const { return bitsPerSample; }
    void SetBitsPerSample(std::int32_t v) { bitsPerSample = v; }
    // Bytes per block as the stream header gives it; 0 when it gives none.
    std::uint16_t GetBlockAlign() const { return blockAlign; }
    void SetBlockAlign(std::uint16_t v) { blockAlign = v; }
    // The greatest common divisor of the track's data payload sizes (0 before the first): a packet of a
    // block codec holds whole blocks, so the block size divides it.
    std::uint64_t GetPayloadSizeDivisor() const { return payloadSizeDivisor; }
    void AddPayloadSize(std::uint64_t size) { payloadSizeDivisor = std::gcd(payloadSizeDivisor, size); }
    bool IsVorbis() const { return isVorbis; }
    void SetVorbis(bool v) { isVorbis = v; }
    // The bytes the decoder is set up with (Opus, FLAC, Speex: the stream's first header packet); empty for
    // the other codecs, whose wave format is built from the numbers above.
    const std::vector<std::uint8_t>& GetCodecPrivate() const { return codecPrivate; }
    void SetCodecPrivate(std::vector<std::uint8_t> v) { codecPrivate = std::move(v); }
    // What delivery trims, in samples of the track's granules: the samples decoded at the start that are
    // not played (Opus's pre-skip; the catalogue's times begin after them), the last granule of the track
    // (-1 when none; a decoder's last packet is cut there), and the samples a seek decodes before its
    // target so that the decoder has converged there (Opus: 80 ms).
    std::int64_t GetStartTrim() const { return startTrim; }
    void SetStartTrim(std::int64_t v) { startTrim = v; }
    // The last granule of the track's last link (of the track itself when it has only one).
    std::int64_t GetLastGranule() const { return links.empty() ? lastGranule : links.back().lastGranule; }
    void SetLastGranule(std::int64_t v) { (links.empty() ? lastGranule : links.back().lastGranule) = v; }
    // The last granule of the track's first link, whatever follows it.
    std::int64_t GetFirstLinkLastGranule() const { return lastGranule; }
    // The links after the first, in file order (empty for a stream that is not chained).
    const std::vector<OgmAudioLink>& GetLinks() const { return links; }
    void AddLink(OgmAudioLink link) { links.push_back(std::move(link)); }
    // Where the track's first sample lies, in its sample frames: 0, or for a track that begins with a later
    // link of a chain, one of another layout than the link before, where the chain had come to.
    std::int64_t GetStartSample() const { return startSample; }
    void SetStartSample(std::int64_t v) { startSample = v; }
    // Where the last link's samples begin in the track, and what is trimmed at its start.
    std::int64_t GetLastLinkStart() const { return links.empty() ? startSample : links.back().start; }
    std::int64_t GetLastLinkTrim() const { return links.empty() ? startTrim : links.back().startTrim; }
    // The track's length in sample frames, from its last link's last granule; none without one.
    std::optional<std::int64_t> GetEndSample() const {
        if (GetLastGranule() < 0) return std::nullopt;
        return SaturatingTimeAdd(GetLastLinkStart(),
                                 std::max<std::int64_t>(GetLastGranule() - GetLastLinkTrim(), 0));
    }
    std::int64_t GetSeekPreRoll() const { return seekPreRoll; }
    void SetSeekPreRoll(std::int64_t v) { seekPreRoll = v; }

    // `t` in 100-ns units; steps by one sample of the track.
    void UpdateDuration(std::uint64_t t);
    // The accumulator as a whole, for the scan to put back what a page it found wrong set.
    const OgmDurationAccumulator& GetTiming() const { return timing; }
    void SetTiming(const OgmDurationAccumulator& v) { timing = v; }

  private:
    std::int16_t channels = 0;
    std::uint16_t blockAlign = 0;
    std::uint64_t payloadSizeDivisor = 0;
    std::uint32_t bitrate = 0;
    std::uint32_t sampleRate = 0;
    std::uint64_t byteCount = 0;
    OgmDurationAccumulator timing;
    std::uint32_t formatTag = 0;
    std::int32_t bitsPerSample = 0;
    bool isVorbis = false;
    std::vector<std::uint8_t> codecPrivate;
    std::int64_t startTrim = 0;
    std::int64_t lastGranule = -1;
    std::int64_t seekPreRoll = 0;
    std::int64_t startSample = 0;
    std::vector<OgmAudioLink> links;
};

class OgmTextTrackInfo {
  public:
    std::uint64_t GetDuration() const { return timing.duration; }
    std::uint64_t GetDurationBase() const { return timing.durationBase; }
    std::uint64_t GetDurationAnchor() const { return timing.durationAnchor; }
    std::uint64_t GetLastTime() const { return timing.lastTime; }

    // `t` and `step` (one frame of the main video) in milliseconds.
    void UpdateDuration(std::uint64_t t, std::uint64_t step) { timing.Update(t, step, 1000); }
    const OgmDurationAccumulator& GetTiming() const { return timing; }
    void SetTiming(const OgmDurationAccumulator& v) { timing = v; }

  private:
    OgmDurationAccumulator timing;
};

class OgmMediaInfo {
  public:
    static constexpr std::uint64_t kTimeScale = kTimeUnitsPerMillisecond;

    // Back to the state of a new object: no tracks, every field zero, timeScale 10000.
    void Reset() { *this = OgmMediaInfo(); }

    std::uint64_t GetTimeScale() const { return timeScale; }

    // Main video stream.
    std::uint64_t GetVideoBytes() const { return videoBytes; }
    void SetVideoBytes(std::uint64_t v) { videoBytes = v; }
    void AddVideoBytes(std::uint64_t v) { videoBytes += v; }
    // The largest data payload of the main video: for uncompressed video, the size of one picture.
    std::uint64_t GetLargestVideoPayload() const { return largestVideoPayload; }
    void AddVideoPayloadSize(std::uint64_t size) {
        largestVideoPayload = std::max(largestVideoPayload, size);
    }
    std::uint64_t GetDuration() const { return timing.duration; }
    std::uint64_t GetDurationBase() const { return timing.durationBase; }
    std::uint64_t GetDurationAnchor() const { return timing.durationAnchor; }
    std::uint64_t GetLastTime() const { return timing.lastTime; }
    // `t` and `step` (one frame) in 100-ns units.
    void UpdateDuration(std::uint64_t t, std::uint64_t step) { timing.Update(t, step, kTimeUnitsPerSecond); }
    const OgmDurationAccumulator& GetTiming() const { return timing; }
    void SetTiming(const OgmDurationAccumulator& v) { timing = v; }
    std::int32_t GetBitCount() const { return bitCount; }
    void SetBitCount(std::int32_t v) { bitCount = v; }
    std::int32_t GetWidth() const { return width; }
    void SetWidth(std::int32_t v) { width = v; }
    std::int32_t GetHeight() const { return height; }
    void SetHeight(std::int32_t v) { height = v; }
    std::int32_t GetAspectX() const { return aspectX; }
    void SetAspectX(std::int32_t v) { aspectX = v; }
    std::int32_t GetAspectY() const { return aspectY; }
    void SetAspectY(std::int32_t v) { aspectY = v; }
    float GetFrameRate() const { return frameRate; }
    void SetFrameRate(float v) { frameRate = v; }
    std::uint32_t GetVideoBitrate() const { return videoBitrate; }
    void SetVideoBitrate(std::uint32_t v) { videoBitrate = v; }
    std::uint32_t GetFourCC() const { return fourcc; }
    void SetFourCC(std::uint32_t v) { fourcc = v; }
    std::int64_t GetBufferSize() const { return bufferSize; }
    void SetBufferSize(std::int64_t v) { bufferSize = v; }

    // Track tables. A track index not below the count reads as null or zero; setters ignore it.
    std::uint32_t GetAudioTrackCount() const { return static_cast<std::uint32_t>(audioTracks.size()); }
    std::uint32_t GetTextTrackCount() const { return static_cast<std::uint32_t>(textTracks.size()); }
    // Append an all-zero record and return its index.
    std::uint32_t AddAudioTrack();
    std::uint32_t AddTextTrack();
    const OgmAudioTrackInfo* GetAudioTrack(std::uint32_t i) const {
        return i < audioTracks.size() ? &audioTracks[i] : nullptr;
    }
    OgmAudioTrackInfo* GetAudioTrack(std::uint32_t i) {
        return i < audioTracks.size() ? &audioTracks[i] : nullptr;
    }
    const OgmTextTrackInfo* GetTextTrack(std::uint32_t i) const {
        return i < textTracks.size() ? &textTracks[i] : nullptr;
    }
    OgmTextTrackInfo* GetTextTrack(std::uint32_t i) {
        return i < textTracks.size() ? &textTracks[i] : nullptr;
    }

    std::int16_t GetAudioChannels(std::uint32_t i) const { return Audio(i, &OgmAudioTrackInfo::GetChannels); }
    std::uint32_t GetAudioBitrate(std::uint32_t i) const { return Audio(i, &OgmAudioTrackInfo::GetBitrate); }
    std::uint32_t GetAudioSampleRate(std::uint32_t i) const {
        return Audio(i, &OgmAudioTrackInfo::GetSampleRate);
    }
    std::uint64_t GetAudioDuration(std::uint32_t i) const {
        return Audio(i, &OgmAudioTrackInfo::GetDuration);
    }
    std::uint64_t GetAudioByteCount(std::uint32_t i) const {
        return Audio(i, &OgmAudioTrackInfo::GetByteCount);
    }
    std::uint32_t GetAudioFormatTag(std::uint32_t i) const {
        return Audio(i, &OgmAudioTrackInfo::GetFormatTag);
    }
    std::int32_t GetAudioBitsPerSample(std::uint32_t i) const {
        return Audio(i, &OgmAudioTrackInfo::GetBitsPerSample);
    }
    bool IsAudioVorbis(std::uint32_t i) const { return Audio(i, &OgmAudioTrackInfo::IsVorbis); }
    std::uint64_t GetTextDuration(std::uint32_t i) const {
        const OgmTextTrackInfo* t = GetTextTrack(i);
        return t ? t->GetDuration() : 0;
    }

    // The streams the scan passed over, in the order of their beginning-of-stream pages.
    const std::vector<OgmSkippedStream>& GetSkippedStreams() const { return skippedStreams; }
    void AddSkippedStream(const OgmSkippedStream& stream) { skippedStreams.push_back(stream); }

  private:
    std::uint64_t largestVideoPayload = 0;
    template <typename R>
    R Audio(std::uint32_t i, R (OgmAudioTrackInfo::*get)() const) const {
        const OgmAudioTrackInfo* a = GetAudioTrack(i);
        return a ? (a->*get)() : R{};
    }

    std::uint64_t timeScale = kTimeScale;
    std::uint64_t videoBytes = 0;
    OgmDurationAccumulator timing;  // duration of the main video stream
    std::int32_t bitCount = 0;      // OGM only
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t aspectX = 0;  // Theora only
    std::int32_t aspectY = 0;
    float frameRate = 0.0f;
    std::uint32_t videoBitrate = 0;
    std::uint32_t fourcc = 0;
    std::int64_t bufferSize = 0;
    std::vector<OgmAudioTrackInfo> audioTracks;
    std::vector<OgmTextTrackInfo> textTracks;
    std::vector<OgmSkippedStream> skippedStreams;
};
