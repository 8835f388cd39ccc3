// The wave format header of delivered PCM: WAVE_FORMAT_PCM up to two channels, WAVE_FORMAT_EXTENSIBLE with
// the usual speaker mask above. Decoders, the component and the hosts that write WAV files give the same one.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win_media_types.h"

// The highest sample rate of any real audio stream (they run from 8 kHz to 768 kHz): the readers take no
// track above it and the decoders convert to and from no rate above it.
inline constexpr int kPcmMaxSampleRate = 768000;

// Speaker mask (WAVE order) of the usual layout for 3 to 8 channels; 0 for counts without one.
inline DWORD DefaultChannelMask(int channels) {
    switch (channels) {
        case 3:
            return 0xB;
        case 4:
            return 0x33;
        case 5:
            return 0x37;
        case 6:
            return 0x3F;  // 5.1
        case 7:
            return 0x637;
        case 8:
            return 0x63F;  // 7.1
        default:
            return 0;
    }
}

// The header of interleaved integer PCM. The extensible part is filled only above two channels and left zero
// otherwise.
inline WAVEFORMATEXTENSIBLE PcmWaveFormat(DWORD sampleRate, WORD channels, WORD bitsPerSample) {
    WAVEFORMATEXTENSIBLE header{};
    const bool extensible = channels > 2;
    WAVEFORMATEX& format = header.Format;
    format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = sampleRate;
    format.nBlockAlign = static_cast<WORD>((bitsPerSample * channels) / 8);
    format.nAvgBytesPerSec = static_cast<DWORD>(format.nBlockAlign) * sampleRate;
    format.wBitsPerSample = bitsPerSample;
    format.cbSize = extensible ? sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX) : 0;
    if (extensible) {
        header.wValidBitsPerSample = bitsPerSample;
        header.dwChannelMask = DefaultChannelMask(channels);
        header.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    }
    return header;
}

// The bytes of that header as stored: 18 for WAVE_FORMAT_PCM, 40 for WAVE_FORMAT_EXTENSIBLE.
inline std::vector<BYTE> PcmWaveFormatBytes(DWORD sampleRate, WORD channels, WORD bitsPerSample) {
    const WAVEFORMATEXTENSIBLE header = PcmWaveFormat(sampleRate, channels, bitsPerSample);
    const std::size_t size = sizeof(WAVEFORMATEX) + header.Format.cbSize;
    std::vector<BYTE> bytes(size);
    std::memcpy(bytes.data(), &header, size);
    return bytes;
}
