// Reading audio: buffers of a requested length (in time or in sample frames) of the current audio track, or
// the next chunk as it comes. Stored bytes are read in chunks, decoded to 16-bit PCM by the audio decoder (or
// passed on as stored in compressed mode) and cut to the request; what a chunk gives beyond a request waits
// in the audio sample buffer and opens the next one.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "delivery/audio_trims.h"
#include "delivery/read_session.h"
#include "media_objects/class_ids.h"
#include "media_objects/create_media_object.h"
#include "media_objects/pcm_header.h"
#include "ogg_codecs/time_units.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_stream_reader.h"

namespace {

// Stored bytes asked of the reader per chunk.
constexpr std::uint32_t kChunkBytes = 16348;
// Stored bytes per chunk while a reposition's decoded samples are still dropped: what is decoded beyond the
// target goes to the carry, so the first read after a seek decodes little more than it delivers (16348
// bytes are seconds of audio at low rates).
constexpr std::uint32_t kDropChunkBytes = 2048;
// Chunks in a row without audio bytes after which a request is answered with what it has.
constexpr int kMaxEmptyChunks = 250;
// Slack kept when the audio sample buffer grows, so that it does not grow on every request.
constexpr std::size_t kCarrySlack = 4096;
// Room first set aside for a request's audio (1 MiB); a longer request grows as its audio arrives.
constexpr std::size_t kFirstGatherBytes = std::size_t{1} << 20;

ComPtr<IKrellMediaData> NewAudioData() {
    return CreateMediaObject<IKrellMediaData>(CLSID_KrellAudioData);
}

// Audio bytes behind the WAVEFORMATEX at the start of a chunk's buffer (0 when the header does not fit).
LONG ChunkPayload(IKrellMediaData* chunk) {
    BYTE* buffer = nullptr;
    LONG size = 0;
    if (FAILED(chunk->get_Buffer(&buffer)) || FAILED(chunk->get_BufferSize(&size)) || !buffer ||
        size < static_cast<LONG>(sizeof(WAVEFORMATEX)))
        return 0;
    WAVEFORMATEX header;
    std::memcpy(&header, buffer, sizeof(header));
    const LONG rest = size - static_cast<LONG>(sizeof(WAVEFORMATEX));
    return header.cbSize < rest ? rest - header.cbSize : 0;
}

// Bits per sample of the audio delivered: decoded audio is always 16-bit PCM (whatever the track stores: AC3
// tracks from ogmmerge give 2, 8-bit PCM gives 8); stored audio passed on keeps the track's own value.
WORD DeliveredBits(VARIANT_BOOL compressed, WORD trackBits) {
    constexpr WORD kDecodedBits = 16;
    return compressed == VARIANT_TRUE ? trackBits : kDecodedBits;
}

// Sample frames of a request of `ms` milliseconds; what falls short of a whole frame by less than 1e-10
// counts as that frame. Lengths beyond a LONG stay at its end.
LONG SamplesFor(DWORD sampleRate, double ms) {
    const double n = static_cast<double>(sampleRate) * ms / 1000.0 + 1e-10;
    if (!(n > 0.0)) return 0;
    if (n >= static_cast<double>(std::numeric_limits<LONG>::max())) return std::numeric_limits<LONG>::max();
    return static_cast<LONG>(n);
}

// The header in front of stored audio: the track's wave format, a PCM header without its extension bytes.
std::vector<BYTE> StoredChunkHeader(const std::vector<BYTE>& format) {
    std::vector<BYTE> header = format;
    WAVEFORMATEX stored{};
    if (header.size() < sizeof(stored)) return header;
    std::memcpy(&stored, header.data(), sizeof(stored));
    if (stored.wFormatTag == WAVE_FORMAT_PCM) {
        header.resize(sizeof(stored));
        const WORD noExtension = 0;
        std::memcpy(header.data() + offsetof(WAVEFORMATEX, cbSize), &noExtension, sizeof(noExtension));
    }
    return header;
}

// The bytes of a chunk behind its own header (18 bytes and the header's extension), up to its data size.
std::span<const BYTE> ChunkBytes(IKrellMediaData* chunk) {
    BYTE* buffer = nullptr;
    LONG dataSize = 0, bufferSize = 0;
    if (!QueryAs<IKrellAudioData>(chunk) || FAILED(chunk->get_Buffer(&buffer)) || !buffer ||
        FAILED(chunk->get_DataSize(&dataSize)) || FAILED(chunk->get_BufferSize(&bufferSize)))
        return {};
    const LONG end = std::min(dataSize, bufferSize);
    if (end < static_cast<LONG>(sizeof(WAVEFORMATEX))) return {};
    WAVEFORMATEX header;
    std::memcpy(&header, buffer, sizeof(header));
    const LONG start = static_cast<LONG>(sizeof(WAVEFORMATEX)) + header.cbSize;
    if (end <= start) return {};
    return {buffer + start, static_cast<std::size_t>(end - start)};
}

}  // namespace

HRESULT ReadSession::ReadAudio(double duration, IUnknown** audio) {
    *audio = nullptr;
    if (audioPresent) {
        const LONG samples = SamplesFor(audioSampleRate, duration);
        // Whatever the sample read answers, this call succeeds; its error information stays.
        if (samples > 0) ReadAudioSamples(samples, audio);
    }
    return S_OK;
}

HRESULT ReadSession::ReadAudioSamples(LONG samples, IUnknown** audio) {
    if (!audioPresent) return S_OK;
    if (!audioDecoder) return ReportError(kErrControlNotInstalled);
    if (samples < 0) return ReportError(kErrInvalidArgument);
    *audio = nullptr;
    if (Status != 1) return S_OK;

    if (samples == 0) {
        ComPtr<IKrellMediaData> chunk;
        const HRESULT hr = NextAudioChunk(&chunk);
        if (chunk && CompressedAudio != VARIANT_TRUE) {
            // Decoded chunks stop at the track's end as requests do.
            const std::size_t blockAlign =
                std::size_t{DeliveredBits(CompressedAudio, audioBitsPerSample) / 8u} *
                std::max<WORD>(audioChannels, 1);
            const std::size_t payload = ChunkBytes(chunk.Get()).size();
            const std::size_t frames = std::min(payload / blockAlign, SamplesLeftInTrack());
            if (frames == 0) return hr;
            LONG size = 0;
            chunk->get_DataSize(&size);
            const std::size_t cut = payload - frames * blockAlign;
            if (cut > 0) chunk->put_DataSize(size - static_cast<LONG>(cut));
            audioSamplePosition += static_cast<std::int64_t>(frames);
        }
        if (chunk) chunk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(audio));
        return hr;
    }

    if (CompressedAudio == VARIANT_TRUE) return ReadStoredAudio(samples, audio);

    const WAVEFORMATEXTENSIBLE header = BuildPcmHeader();
    const std::size_t headerBytes = sizeof(WAVEFORMATEX) + header.Format.cbSize;
    const std::uint64_t wantedBytes = std::uint64_t{DeliveredBits(CompressedAudio, audioBitsPerSample) / 8u} *
                                      audioChannels * static_cast<std::uint64_t>(samples);
    // The whole request goes into one buffer, whose size is a LONG.
    if (wantedBytes > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max()) - headerBytes)
        return ReportError(kErrInvalidArgument);
    const auto wanted = static_cast<std::size_t>(wantedBytes);

    // The audio is gathered first and the delivered buffer allocated once for what the track really gave: a
    // request far beyond the end of the track costs no more memory than the audio that is left.
    std::vector<BYTE> gathered;
    std::size_t remaining = wanted;
    try {
        gathered.reserve(std::min(wanted, kFirstGatherBytes));
        // What the last request left over comes first. A track of less than one byte per sample frame asks
        // for no bytes and takes none of it.
        const std::size_t fromCarry = std::min<std::size_t>(remaining, audioSamplesUsed);
        if (fromCarry > 0) {
            gathered.insert(gathered.end(), audioSamples.begin(), audioSamples.begin() + fromCarry);
            audioSamplesUsed -= static_cast<DWORD>(fromCarry);
            std::memmove(audioSamples.data(), audioSamples.data() + fromCarry, audioSamplesUsed);
            remaining -= fromCarry;
        }

        for (int emptyChunks = 0; remaining > 0 && emptyChunks < kMaxEmptyChunks;) {
            ComPtr<IKrellMediaData> chunk;
            // A failing chunk ends the request with what it has; its error information stays.
            if (FAILED(NextAudioChunk(&chunk)) || !chunk) break;
            BYTE* in = nullptr;
            LONG chunkData = 0, chunkBuffer = 0;
            std::size_t available = 0;
            if (chunk.As<IKrellAudioData>() && SUCCEEDED(chunk->get_Buffer(&in)) && in &&
                SUCCEEDED(chunk->get_DataSize(&chunkData)) &&
                SUCCEEDED(chunk->get_BufferSize(&chunkBuffer))) {
                // A chunk whose data ends inside its header has no audio bytes.
                const LONG end = std::min(chunkData, chunkBuffer);
                if (end > static_cast<LONG>(headerBytes))
                    available = static_cast<std::size_t>(end) - headerBytes;
            }
            if (available == 0) {
                ++emptyChunks;
                continue;
            }
            emptyChunks = 0;
            const BYTE* bytes = in + headerBytes;
            const std::size_t taken = std::min(available, remaining);
            gathered.insert(gathered.end(), bytes, bytes + taken);
            remaining -= taken;
            const std::size_t excess = available - taken;
            if (excess > 0) {
                if (excess > audioSamples.size()) audioSamples = std::vector<BYTE>(excess + kCarrySlack);
                std::memcpy(audioSamples.data(), bytes + taken, excess);
                audioSamplesUsed = static_cast<DWORD>(excess);
            }
        }
    } catch (const std::bad_alloc&) {
        return ReportError(kErrMemory);
    }

    if (audioBitsPerSample == 0) audioBitsPerSample = 16;
    if (audioChannels == 0) audioChannels = 2;
    const std::size_t blockAlign =
        std::size_t{DeliveredBits(CompressedAudio, audioBitsPerSample) / 8u} * audioChannels;
    const std::size_t delivered =
        blockAlign ? std::min<std::size_t>(static_cast<std::size_t>(samples) - remaining / blockAlign,
                                           SamplesLeftInTrack())
                   : 0;
    const double durationMs =
        audioSampleRate ? static_cast<double>(delivered) * 1000.0 / static_cast<double>(audioSampleRate)
                        : 0.0;
    if (durationMs == 0.0) return S_OK;

    // Whole sample frames of what was gathered; at most the request, so the size fits its LONG.
    const std::size_t deliveredBytes = std::min(blockAlign * delivered, gathered.size());
    const auto total = static_cast<LONG>(headerBytes + deliveredBytes);
    ComPtr<IKrellMediaData> data = NewAudioData();
    BYTE* out = nullptr;
    if (!data || FAILED(data->AllocateBuffer(total)) || FAILED(data->get_Buffer(&out)) || !out)
        return ReportError(kErrMemory);
    std::memcpy(out, &header, headerBytes);
    if (deliveredBytes > 0) std::memcpy(out + headerBytes, gathered.data(), deliveredBytes);
    data->put_DataSize(total);
    data->put_TimeStamp(audioCurrentTime);
    data->put_Duration(durationMs);
    audioCurrentTime += durationMs;
    audioSamplePosition += static_cast<std::int64_t>(delivered);
    return data->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(audio));
}

std::size_t ReadSession::SamplesLeftInTrack() const {
    constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
    if (!reader || CompressedAudio == VARIANT_TRUE || audioSampleRate == 0) return kUnbounded;
    const std::optional<std::int64_t> end =
        TrimsOfTrack(mediaInfo, reader->CurrentAudioTrack(), audioSampleRate).end;
    if (!end) return kUnbounded;
    if (*end <= audioSamplePosition) return 0;
    return static_cast<std::size_t>(*end - audioSamplePosition);
}

std::span<const BYTE> ReadSession::NextStoredAudio(std::span<BYTE> buffer) {
    if (!reader) return {};
    const std::uint32_t track = reader->CurrentAudioTrack();
    if (!DecodedInWholePackets(mediaInfo, track)) {
        const std::uint32_t ask =
            audioDropBefore && CompressedAudio != VARIANT_TRUE ? kDropChunkBytes : kChunkBytes;
        return buffer.first(
            reader->ReadAudioBytes(buffer.data(), std::min<std::uint32_t>(ask, buffer.size())));
    }
    // These decoders take one stored packet at a time, as the stream's reader hands them out (its headers
    // passed over). Empty packets carry nothing to decode.
    const std::vector<std::int32_t>& serials = reader->AudioSerials();
    OgmStreamReader* packets = track < serials.size() ? reader->FindReader(serials[track]) : nullptr;
    if (!packets) return {};
    for (;;) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        const std::uint32_t size = packets->ReadPacket(&data, &key, &got);
        if (!got) return {};
        // A chunk's size is a LONG: a packet beyond it is none these codecs write; it is passed over.
        if (size > 0 && data && size <= static_cast<std::uint32_t>(std::numeric_limits<LONG>::max() / 2)) {
            if (packets->LastPacketLink() != audioLink)
                EnterAudioLink(packets->LastPacketLink(), packets->LastPacketStartsLink());
            return {data, size};
        }
    }
}

HRESULT ReadSession::NextAudioChunk(ComPtr<IKrellMediaData>* chunk) {
    *chunk = nullptr;
    BYTE bytes[kChunkBytes];
    for (;;) {
        const std::span<const BYTE> stored = NextStoredAudio(bytes);
        const auto count = static_cast<std::uint32_t>(stored.size());
        ComPtr<IKrellMediaData> piece;
        if (count == 0) {
            // The end of the track: the decoder gives what it still holds, once.
            if (CompressedAudio == VARIANT_TRUE || audioDecoderDrained) return S_OK;
            audioDecoderDrained = true;
            try {
                audioDecoder->Convert(nullptr, piece.ReleaseAndGetAddressOf());
            } catch (...) {
                return ReportError(kErrMemory);
            }
            if (piece && ChunkPayload(piece.Get()) > 0 && PlaceDecodedChunk(piece.Get()))
                *chunk = std::move(piece);
            return S_OK;
        }
        audioDecoderDrained = false;

        // The track's wave format heads the chunk (a chained link's own, set up with the link's headers).
        const std::vector<BYTE> header =
            StoredChunkHeader(audioLinkFormat.empty() ? reader->WaveFormat() : audioLinkFormat);
        ComPtr<IKrellMediaData> input = NewAudioData();
        BYTE* buffer = nullptr;
        if (!input || FAILED(input->AllocateBuffer(static_cast<LONG>(header.size() + count))) ||
            FAILED(input->get_Buffer(&buffer)) || !buffer)
            return ReportError(kErrMemory);
        // A track without a wave format block gives chunks without a header.
        if (!header.empty()) std::memcpy(buffer, header.data(), header.size());
        std::memcpy(buffer + header.size(), stored.data(), count);

        if (CompressedAudio == VARIANT_TRUE) {
            piece = std::move(input);
        } else {
            try {
                audioDecoder->Convert(input.Get(), piece.ReleaseAndGetAddressOf());
            } catch (...) {
                return ReportError(kErrMemory);
            }
        }
        if (!piece || ChunkPayload(piece.Get()) == 0) continue;
        if (CompressedAudio != VARIANT_TRUE && !PlaceDecodedChunk(piece.Get())) continue;
        *chunk = std::move(piece);
        return S_OK;
    }
}

void ReadSession::EnterAudioLink(std::size_t link, bool atLinkStart) {
    audioLink = link;
    audioLinkFormat = reader->LinkWaveFormat(link);
    const OgmAudioTrackInfo* record = mediaInfo.GetAudioTrack(reader->CurrentAudioTrack());
    const std::vector<OgmAudioLink> none;
    const std::vector<OgmAudioLink>& links = record ? record->GetLinks() : none;
    audioLinkEnd.reset();
    if (link < links.size()) audioLinkEnd = links[link].start;
    if (!record || link > links.size() || !atLinkStart || CompressedAudio == VARIANT_TRUE) return;
    // The first link of a track that starts with the file is placed as reading from the start places it.
    if (link == 0 && record->GetStartSample() == 0) return;
    // A link is a stream of its own: the decoder starts afresh on it and first gives the samples the link
    // trims at its start, which lie before where the link before ended (or, for a track that begins a
    // later link of a chain, before where that link begins).
    const std::int64_t start = link == 0 ? record->GetStartSample() : links[link - 1].start;
    const std::int64_t leadIn = link == 0 ? LeadInOf(record->GetStartTrim(), record->GetCodecPrivate())
                                          : LeadInOf(links[link - 1].startTrim, links[link - 1].codecPrivate);
    if (audioDecoder) audioDecoder->Restart(20);
    decodedSamplePosition = start - leadIn;
    audioDropBefore = std::max(audioDropBefore.value_or(start), start);
    audioFromStreamStart = false;
    // Reading that stands before the start of a track that begins later goes on from there, timed there.
    if (link == 0 && audioSamplePosition < start && audioSamplesUsed == 0 && audioSampleRate > 0) {
        audioSamplePosition = start;
        audioCurrentTime = static_cast<double>(start) * 1000.0 / audioSampleRate;
    }
}

bool ReadSession::PlaceDecodedChunk(IKrellMediaData* chunk) {
    BYTE* buffer = nullptr;
    LONG dataSize = 0;
    const std::span<const BYTE> audio = ChunkBytes(chunk);
    if (audio.empty() || FAILED(chunk->get_Buffer(&buffer)) || !buffer ||
        FAILED(chunk->get_DataSize(&dataSize)))
        return true;
    WAVEFORMATEX header;
    std::memcpy(&header, buffer, sizeof(header));
    if (header.nBlockAlign == 0) return true;
    auto payload = static_cast<LONG>(audio.size());
    std::int64_t frames = payload / header.nBlockAlign;

    if (audioPositionPending) {
        // The first chunk after opening or a reposition: the decoder may know where its samples lie (Vorbis
        // granule positions); otherwise they follow on from where the reader was placed. Read from the
        // stream's first packet, the decoder first gives the samples before the track's first (Opus's
        // pre-skip, Speex's delay), which go.
        audioPositionPending = false;
        if (audioFromStreamStart && reader && audioSampleRate > 0) {
            const std::int64_t leadIn =
                TrimsOfTrack(mediaInfo, reader->CurrentAudioTrack(), audioSampleRate).leadIn;
            decodedSamplePosition -= leadIn;
            if (leadIn > 0 && !audioDropBefore) audioDropBefore = audioSamplePosition;
        }
        LONGLONG told = 0;
        if (ComPtr<IKrellAudioDecoderPosition> position =
                QueryAs<IKrellAudioDecoderPosition>(audioDecoder.Get());
            position && position->get_OutputPosition(&told) == S_OK)
            decodedSamplePosition = told;
        // Audio that begins after where reading stands (a stream that starts late) is delivered from where
        // it begins, and timed there.
        const std::int64_t wanted = audioDropBefore.value_or(audioSamplePosition);
        if (decodedSamplePosition > wanted && audioSamplesUsed == 0 && audioSampleRate > 0) {
            audioSamplePosition = decodedSamplePosition;
            audioCurrentTime = static_cast<double>(decodedSamplePosition) * 1000.0 / audioSampleRate;
            audioDropBefore.reset();
        }
    }
    // The last packet of a chained link runs past the link's last granule: what lies beyond goes.
    if (audioLinkEnd && frames > *audioLinkEnd - std::min(decodedSamplePosition, *audioLinkEnd)) {
        const std::int64_t kept = std::clamp<std::int64_t>(*audioLinkEnd - decodedSamplePosition, 0, frames);
        payload = static_cast<LONG>(kept * header.nBlockAlign);
        chunk->put_DataSize(static_cast<LONG>(audio.data() - buffer) + payload);
        frames = kept;
        if (kept == 0) return false;
    }
    std::int64_t cut = 0;
    if (audioDropBefore) {
        cut = std::clamp<std::int64_t>(*audioDropBefore - decodedSamplePosition, 0, frames);
        if (decodedSamplePosition + frames >= *audioDropBefore) audioDropBefore.reset();
    }
    decodedSamplePosition += frames;
    if (cut == 0) return true;
    if (cut == frames) return false;
    // The samples before the place asked for go; the rest moves to the front of the chunk's audio.
    const auto offset = static_cast<LONG>(audio.data() - buffer);
    const auto cutBytes = static_cast<LONG>(cut * header.nBlockAlign);
    std::memmove(buffer + offset, buffer + offset + cutBytes, static_cast<std::size_t>(payload - cutBytes));
    chunk->put_DataSize(offset + payload - cutBytes);
    return true;
}

HRESULT ReadSession::ReadStoredAudio(LONG samples, IUnknown** audio) {
    // Stored audio is passed on as it is, behind the track's own wave format. A request for sample frames
    // takes the bytes that last that long at the track's measured byte rate (the stream's bytes over its
    // duration), the only rate every stored format has; the delivered bytes are timed by the same rate.
    const std::vector<BYTE> header = StoredChunkHeader(reader ? reader->WaveFormat() : std::vector<BYTE>{});
    if (header.size() < sizeof(WAVEFORMATEX) || audioSampleRate == 0) return S_OK;
    WAVEFORMATEX stored;
    std::memcpy(&stored, header.data(), sizeof(stored));
    // PCM has an exact byte rate of its own; the measured rate counts the pages' and headers' bytes too.
    std::uint64_t bitRate =
        stored.wFormatTag == WAVE_FORMAT_PCM ? std::uint64_t{stored.nAvgBytesPerSec} * 8 : 0;
    if (bitRate == 0 && reader) bitRate = mediaInfo.GetAudioBitrate(reader->CurrentAudioTrack());
    if (bitRate == 0) bitRate = std::uint64_t{stored.nAvgBytesPerSec} * 8;
    if (bitRate == 0) return S_OK;  // no rate to measure a request by: nothing can be cut to a length
    const std::uint64_t wantedBytes = std::max<std::uint64_t>(
        1, (static_cast<std::uint64_t>(samples) * bitRate / 8 + audioSampleRate / 2) / audioSampleRate);
    // The delivered buffer's size is a LONG; a request past what it can hold takes what it can.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
        wantedBytes, static_cast<std::uint64_t>(std::numeric_limits<LONG>::max()) - header.size()));

    // The bytes are gathered first and the delivered buffer allocated once for what the track really gave, so
    // that a request far beyond the end of the track costs no more memory than the audio that is left.
    std::vector<BYTE> gathered;
    std::size_t remaining = wanted;
    try {
        gathered.reserve(std::min(wanted, kFirstGatherBytes));
        // What the last request left over comes first, then chunks as they come.
        const std::size_t carried = std::min<std::size_t>(wanted, audioSamplesUsed);
        if (carried > 0) {
            gathered.insert(gathered.end(), audioSamples.begin(), audioSamples.begin() + carried);
            audioSamplesUsed -= static_cast<DWORD>(carried);
            std::memmove(audioSamples.data(), audioSamples.data() + carried, audioSamplesUsed);
            remaining -= carried;
        }
        while (remaining > 0) {
            ComPtr<IKrellMediaData> chunk;
            if (FAILED(NextAudioChunk(&chunk)) || !chunk) break;
            const std::span<const BYTE> bytes = ChunkBytes(chunk.Get());
            const std::size_t taken = std::min(bytes.size(), remaining);
            if (taken == 0) continue;  // a chunk without bytes (NextAudioChunk passes none on)
            gathered.insert(gathered.end(), bytes.begin(), bytes.begin() + taken);
            remaining -= taken;
            if (const std::size_t excess = bytes.size() - taken; excess > 0) {
                if (excess > audioSamples.size()) audioSamples = std::vector<BYTE>(excess + kCarrySlack);
                std::memcpy(audioSamples.data(), bytes.data() + taken, excess);
                audioSamplesUsed = static_cast<DWORD>(excess);
            }
        }
    } catch (const std::bad_alloc&) {
        return ReportError(kErrMemory);
    }

    const auto total = static_cast<LONG>(header.size() + gathered.size());
    ComPtr<IKrellMediaData> data = NewAudioData();
    BYTE* out = nullptr;
    if (!data || FAILED(data->AllocateBuffer(total)) || FAILED(data->get_Buffer(&out)) || !out)
        return ReportError(kErrMemory);
    std::memcpy(out, header.data(), header.size());
    if (!gathered.empty()) std::memcpy(out + header.size(), gathered.data(), gathered.size());

    const std::size_t delivered = wanted - remaining;
    const double durationMs = static_cast<double>(delivered) * 8000.0 / static_cast<double>(bitRate);
    data->put_DataSize(static_cast<LONG>(header.size() + delivered));
    data->put_TimeStamp(audioCurrentTime);
    data->put_Duration(durationMs);
    audioCurrentTime += durationMs;
    if (delivered == 0) return S_OK;
    return data->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(audio));
}

WAVEFORMATEXTENSIBLE ReadSession::BuildPcmHeader() const {
    return PcmWaveFormat(audioSampleRate, audioChannels, DeliveredBits(CompressedAudio, audioBitsPerSample));
}
