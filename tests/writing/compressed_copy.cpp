/*
 * Copies compressed streams from one component to another without decoding them. CopyCompressed
 * sets up the writer from the reader's formats, then merges two pulled sequences, video frames and
 * Vorbis packets, by their end times. CompressedReader supplies both: frames come straight from
 * the component, while packets pass from stored chunks through libogg's sync layer into pages and
 * then a stream. Each packet's end position is summed from block sizes, and MakeVorbisUnit turns
 * that position into the time stamp of the unit written.
 */
#include "tests/writing/compressed_copy.h"

#include <algorithm>
#include <cstring>

#include "media_objects/class_ids.h"
#include "media_objects/media_format.h"
#include "platform/bstr.h"
#include "platform/com_runtime.h"
#include "platform/win_media_types.h"

// The component is borrowed, so it must outlive the reader, and it stays in compressed mode
// afterwards. The stream state can't be set up here because its serial number is known only from
// the first page.
CompressedReader::CompressedReader(IOGMFile3* component) : component_(component) {
    component_->put_CompressedVideo(VARIANT_TRUE);
    component_->put_CompressedAudio(VARIANT_TRUE);
    ogg_sync_init(&sync_);
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
}

CompressedReader::~CompressedReader() {
    // An audio track that gave no page never initialized this state, so it is cleared only when
    // started.
    if (streamStarted_) ogg_stream_clear(&stream_);
    ogg_sync_clear(&sync_);
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
}

// A failed read and a missing unit both count as the end of the track, so callers can't tell an
// error from a normal end.
std::optional<CopiedFrame> CompressedReader::NextFrame() {
    ComPtr<IUnknown> unit;
    if (FAILED(component_->ReadVideo(unit.ReleaseAndGetAddressOf())) || !unit) return std::nullopt;
    CopiedFrame frame;
    frame.frame = unit.As<IKrellMediaData>();
    auto compressed = unit.As<IKrellCompressedVideoFrame>();
    if (!frame.frame || !compressed) return std::nullopt;
    VARIANT_BOOL key = VARIANT_FALSE;
    compressed->get_IsKeyFrame(&key);
    frame.key = key != VARIANT_FALSE;
    frame.frame->get_TimeStamp(&frame.timeStamp);
    frame.frame->get_Duration(&frame.duration);
    return frame;
}

// Moves the payload of the next stored audio chunk (the bytes after its WAVEFORMATEX) into the sync layer.
// A request for no samples gives the chunks as the file has them.
bool CompressedReader::ReadChunk() {
    ComPtr<IUnknown> unit;
    if (FAILED(component_->ReadAudioSamples(0, unit.ReleaseAndGetAddressOf())) || !unit) return false;
    auto chunk = unit.As<IKrellMediaData>();
    BYTE* buffer = nullptr;
    LONG size = 0, valid = 0;
    if (!chunk || FAILED(chunk->get_Buffer(&buffer)) || FAILED(chunk->get_BufferSize(&size)) ||
        FAILED(chunk->get_DataSize(&valid)) || !buffer)
        return false;
    // The buffer may be larger than its valid data, or the reported data size larger than the
    // buffer; the smaller bound keeps the copy inside both.
    size = std::min(size, valid);
    if (size < static_cast<LONG>(sizeof(WAVEFORMATEX))) return false;
    // Bytes 16 and 17 are cbSize, little-endian, the count of extra bytes after the 18-byte
    // structure. With 22 extra bytes the payload starts at 40.
    const LONG header = static_cast<LONG>(sizeof(WAVEFORMATEX)) + (buffer[16] | buffer[17] << 8);
    if (header > size) return false;
    char* target = ogg_sync_buffer(&sync_, size - header);
    std::memcpy(target, buffer + header, static_cast<std::size_t>(size - header));
    // ogg_sync_buffer only lends the space; the bytes count as input once ogg_sync_wrote reports
    // them.
    ogg_sync_wrote(&sync_, size - header);
    return true;
}

// Each pass tries the cheapest source first: a packet already in the stream, then a page already
// in the sync layer, then a new chunk. A packet spread over several pages or chunks thus just
// takes more passes.
std::optional<CopiedPacket> CompressedReader::NextPacket() {
    for (;;) {
        ogg_packet op;
        if (streamStarted_ && ogg_stream_packetout(&stream_, &op) == 1) {
            if (headers_ < 3) {
                // The three header packets must go in before any audio packet, since the block
                // sizes used below come from the setup in info_.
                if (vorbis_synthesis_headerin(&info_, &comment_, &op) != 0) return std::nullopt;
                ++headers_;
                continue;
            }
            // A packet gives the samples from the middle of the block before it to the middle of its own;
            // the first packet gives none.
            const long block = vorbis_packet_blocksize(&info_, &op);
            // A negative size means this isn't an audio packet; it is dropped without touching the
            // running position.
            if (block < 0) continue;
            // After a block of 256, one of 2048 adds 64 + 512 = 576 samples.
            if (previousBlock_) granule_ += previousBlock_ / 4 + block / 4;
            previousBlock_ = block;
            return CopiedPacket{std::vector<BYTE>(op.packet, op.packet + op.bytes), granule_};
        }
        ogg_page page;
        if (ogg_sync_pageout(&sync_, &page) == 1) {
            if (!streamStarted_) {
                // The first page decides the serial number; libogg turns away pages with another
                // one.
                ogg_stream_init(&stream_, ogg_page_serialno(&page));
                streamStarted_ = true;
            }
            ogg_stream_pagein(&stream_, &page);
            continue;
        }
        if (audioEnded_ || !ReadChunk()) {
            // The end is remembered, so later calls don't ask the component for audio again.
            audioEnded_ = true;
            return std::nullopt;
        }
    }
}

// The rate must not be zero, as both times are divided by it. Any failure gives a null pointer,
// which CopyCompressed reports as E_OUTOFMEMORY.
ComPtr<IKrellMediaData> MakeVorbisUnit(const CopiedPacket& packet, long rate, long channels,
                                       std::int64_t previousGranule) {
    ComPtr<IKrellMediaData> unit;
    if (FAILED(CoCreateInstance(CLSID_KrellCompressedAudioData, nullptr, CLSCTX_INPROC_SERVER,
                                IKrellMediaData::iid, unit.ReleaseAndGetVoidAddressOf())))
        return nullptr;
    // Zeroing leaves cbSize at 0, which says that the packet starts right after the structure.
    WAVEFORMATEX header{};
    header.wFormatTag = WAVE_FORMAT_VORBIS;
    header.nChannels = static_cast<WORD>(channels);
    header.nSamplesPerSec = static_cast<DWORD>(rate);
    header.nBlockAlign = 1;
    header.wBitsPerSample = 16;
    BYTE* buffer = nullptr;
    if (FAILED(unit->AllocateBuffer(static_cast<LONG>(sizeof(header) + packet.bytes.size()))) ||
        FAILED(unit->get_Buffer(&buffer)))
        return nullptr;
    std::memcpy(buffer, &header, sizeof(header));
    if (!packet.bytes.empty()) std::memcpy(buffer + sizeof(header), packet.bytes.data(), packet.bytes.size());
    // A two-thousandth of a sample above the end: both a truncating and a rounding conversion of the time
    // stamp give the granule position back.
    unit->put_TimeStamp((static_cast<double>(packet.granule) * 1000.0 + 0.5) / static_cast<double>(rate));
    // The duration is the distance between two packet ends, without the small offset of the time
    // stamp: from 448 to 1024 at 44100 Hz is about 13.06 ms. The first packet's is 0.
    unit->put_Duration(static_cast<double>(packet.granule - previousGranule) * 1000.0 /
                       static_cast<double>(rate));
    return unit;
}

HRESULT CopyCompressed(IOGMFile3* reading, IOGMFile3* writer, const std::string& path, LONG vorbisSetting,
                       CopyResult* result) {
    *result = {};
    LONG videoTracks = 0, audioTracks = 0;
    reading->get_videoTracksCount(&videoTracks);
    reading->get_audioTracksCount(&audioTracks);
    HRESULT hr = writer->put_videoTracksCount(videoTracks);
    // At most one audio track is written, however many the source has, because CompressedReader
    // follows a single logical stream.
    if (SUCCEEDED(hr)) hr = writer->put_audioTracksCount(audioTracks > 0 ? 1 : 0);
    if (FAILED(hr)) return hr;

    long rate = 0, channels = 0;
    if (videoTracks > 0) {
        ComPtr<IUnknown> video;
        if (FAILED(hr = reading->get_videoFormat(video.ReleaseAndGetAddressOf()))) return hr;
        if (FAILED(hr = writer->put_videoFormat(video.Get()))) return hr;
    }
    if (audioTracks > 0) {
        ComPtr<IUnknown> audio;
        if (FAILED(hr = reading->get_audioFormat(audio.ReleaseAndGetAddressOf()))) return hr;
        auto format = audio.As<IKrellAudioFormat>();
        auto setting = audio.As<IKrellAudioFormatEx>();
        if (!format || !setting) return E_NOINTERFACE;
        LONG r = 0, c = 0;
        format->get_SampleRate(&r);
        format->get_Channels(&c);
        rate = r;
        channels = c;
        // The setting goes into the format object before the writer receives it, since the
        // encoder's headers are made when the file is created.
        if (FAILED(hr = setting->put_Setting(vorbisSetting))) return hr;
        if (FAILED(hr = writer->put_audioFormat(audio.Get()))) return hr;
    }

    // The streams and their headers come from the writer's encoders; the units then go in as they are.
    {
        BSTR name = BstrFromUtf8(path);
        hr = writer->CreateVideoFile(name);
        // Freed before the result is checked, so a failed creation doesn't leak the string.
        SysFreeString(name);
    }
    if (FAILED(hr)) return hr;
    writer->put_CompressedVideo(VARIANT_TRUE);
    writer->put_CompressedAudio(VARIANT_TRUE);

    // Built only after the formats have been read, because its constructor switches the reading
    // component to compressed mode.
    CompressedReader reader(reading);
    std::optional<CopiedFrame> frame = videoTracks > 0 ? reader.NextFrame() : std::nullopt;
    std::optional<CopiedPacket> packet = audioTracks > 0 ? reader.NextPacket() : std::nullopt;
    std::int64_t previousGranule = 0;
    while (frame || packet) {
        // On a tie the frame goes first: a frame ending at 40 ms precedes a packet ending at
        // sample 1764 of 44100 Hz. When one track runs out the other is drained, and without audio
        // EndTime is never called with a rate of 0.
        const bool takeFrame =
            frame && (!packet || frame->timeStamp + frame->duration <= packet->EndTime(rate));
        if (takeFrame) {
            LONG size = 0;
            frame->frame->get_BufferSize(&size);
            // Counted before the write, so after a failure the byte total includes the refused
            // unit while the frame count doesn't.
            result->bytes += static_cast<std::uint64_t>(size);
            if (FAILED(hr = writer->WriteVideo(frame->frame.Get()))) return hr;
            ++result->frames;
            frame = reader.NextFrame();
        } else {
            ComPtr<IKrellMediaData> unit = MakeVorbisUnit(*packet, rate, channels, previousGranule);
            if (!unit) return E_OUTOFMEMORY;
            result->bytes += packet->bytes.size();
            if (FAILED(hr = writer->WriteAudio(unit.Get()))) return hr;
            ++result->packets;
            previousGranule = packet->granule;
            packet = reader.NextPacket();
        }
    }
    // Closing can fail too, and its result is then the result of the whole copy.
    return writer->CloseFile();
}
