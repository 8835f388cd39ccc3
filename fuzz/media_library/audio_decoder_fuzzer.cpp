// Feeds the audio decoder object arbitrary stored audio behind arbitrary wave formats.
//
// The input is a RIFF WAVE file, so that files made by any wave writer serve as seeds: the "fmt " chunk is
// the WAVEFORMATEX that heads every chunk given to the decoder (taken as it stands; a 16-byte PCM format gets
// a zero cbSize), and the "data" chunk, up to the end of the input whatever size it declares, is the stored
// byte stream. The RIFF size field means nothing here; its bits choose how the stream is cut into chunks and
// what else the decoder is asked on the way (output format, restart, end of stream in the middle).
//
// Every answer is checked against the decoder's contract: S_OK with a buffer of whole 16-bit sample frames
// behind a complete WAVEFORMATEX, or S_FALSE with nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "fuzz/media_library/fuzz_environment.h"
#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "platform/com_ptr.h"
#include "platform/win_media_types.h"

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct WaveInput {
    std::uint32_t knobs = 0;
    std::vector<BYTE> header;  // WAVEFORMATEX and extension
    const std::uint8_t* stream = nullptr;
    std::size_t streamSize = 0;
};

bool ParseWave(const std::uint8_t* data, std::size_t size, WaveInput* in) {
    if (size < 12) return false;
    in->knobs = Le32(data + 4);
    std::size_t pos = 12;
    while (size - pos >= 8) {
        const std::uint8_t* id = data + pos;
        const std::uint32_t length = Le32(data + pos + 4);
        pos += 8;
        if (std::memcmp(id, "data", 4) == 0) {
            in->stream = data + pos;
            in->streamSize = size - pos;
            break;
        }
        // A chunk running past the input leaves no room for the data chunk.
        if (length > size - pos) return false;
        if (std::memcmp(id, "fmt ", 4) == 0) in->header.assign(data + pos, data + pos + length);
        pos += length;
        if (length & 1 && pos < size) ++pos;
    }
    if (in->header.empty() || !in->stream) return false;
    if (in->header.size() < sizeof(WAVEFORMATEX)) in->header.resize(sizeof(WAVEFORMATEX), 0);
    return true;
}

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "audio decoder broke its contract: %s\n", what);
    std::abort();
}

volatile BYTE sink;

// Checks one answer of Convert and reads every byte of the buffer.
void Check(HRESULT hr, IKrellMediaData* out) {
    if (hr == S_FALSE) {
        if (out) Broken("S_FALSE with an output");
        return;
    }
    if (hr != S_OK) {
        if (out) Broken("a failure with an output");
        return;
    }
    if (!out) Broken("S_OK without an output");
    BYTE* buffer = nullptr;
    LONG dataSize = 0, bufferSize = 0;
    if (FAILED(out->get_Buffer(&buffer)) || FAILED(out->get_DataSize(&dataSize)) ||
        FAILED(out->get_BufferSize(&bufferSize)) || !buffer)
        Broken("an output without a buffer");
    if (dataSize < static_cast<LONG>(sizeof(WAVEFORMATEX)) || dataSize > bufferSize)
        Broken("an output shorter than its header");
    WAVEFORMATEX format;
    std::memcpy(&format, buffer, sizeof(format));
    const LONG headerSize = static_cast<LONG>(sizeof(format)) + format.cbSize;
    if (headerSize > dataSize) Broken("a header longer than the output");
    if (format.wBitsPerSample != 16 || format.nChannels == 0 || format.nSamplesPerSec == 0 ||
        format.nBlockAlign != 2 * format.nChannels)
        Broken("a header that is not 16-bit PCM");
    if ((dataSize - headerSize) % format.nBlockAlign != 0) Broken("a partial sample frame");
    if (dataSize == headerSize) Broken("an output without samples");
    BYTE x = 0;
    for (LONG i = 0; i < dataSize; ++i) x ^= buffer[i];
    sink = x;
}

ComPtr<IKrellMediaData> MakeChunk(const std::vector<BYTE>& header, const std::uint8_t* bytes, std::size_t n) {
    ComPtr<IKrellMediaData> chunk = CreateFuzzObject<IKrellMediaData>(CLSID_KrellAudioData);
    const LONG size = static_cast<LONG>(header.size() + n);
    BYTE* buffer = nullptr;
    if (FAILED(chunk->AllocateBuffer(size)) || FAILED(chunk->get_Buffer(&buffer)) || !buffer) std::abort();
    std::memcpy(buffer, header.data(), header.size());
    if (n) std::memcpy(buffer + header.size(), bytes, n);
    return chunk;
}

void Convert(IKrellAudioDecoder* decoder, IKrellMediaData* chunk) {
    ComPtr<IKrellMediaData> out;
    const HRESULT hr = decoder->Convert(chunk, out.ReleaseAndGetAddressOf());
    Check(hr, out.Get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzEnvironment();
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WaveInput in;
    if (!ParseWave(data, size, &in)) return 0;

    // Knobs: bits 0-13 the chunk size less one; 14 every other chunk a seventh of it; 15 a restart and 16 an
    // end of stream half way; 17 an output format (rate from bits 18-20, channels from bits 21-23, 0 for
    // either follows the stream).
    const std::uint32_t k = in.knobs;
    const std::size_t slice = (k & 0x3FFF) + 1;
    const bool alternate = k & (1u << 14);
    const bool restart = k & (1u << 15);
    const bool endHalfWay = k & (1u << 16);
    ComPtr<IKrellAudioDecoder> decoder = CreateFuzzObject<IKrellAudioDecoder>(CLSID_KrellAudioDecoder);
    if (k & (1u << 17)) {
        static constexpr LONG kRates[8] = {0, 8000, 11025, 22050, 44100, 48000, 96000, 7};
        decoder->SetOutputFormat(kRates[(k >> 18) & 7], static_cast<LONG>((k >> 21) & 7), 16, 0);
    }

    std::size_t pos = 0;
    bool halfWayDone = false;
    for (std::size_t i = 0; pos < in.streamSize; ++i) {
        std::size_t n = alternate && (i & 1) ? slice / 7 + 1 : slice;
        if (n > in.streamSize - pos) n = in.streamSize - pos;
        ComPtr<IKrellMediaData> chunk = MakeChunk(in.header, in.stream + pos, n);
        pos += n;
        Convert(decoder.Get(), chunk.Get());
        if (!halfWayDone && pos >= in.streamSize / 2) {
            halfWayDone = true;
            if (endHalfWay) Convert(decoder.Get(), nullptr);
            if (restart) decoder->Restart(0);
        }
    }
    Convert(decoder.Get(), nullptr);
    // An empty chunk after the end starts a new stream and must be harmless.
    ComPtr<IKrellMediaData> empty = MakeChunk(in.header, nullptr, 0);
    Convert(decoder.Get(), empty.Get());
    return 0;
}
