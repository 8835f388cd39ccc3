// Decodes a stored audio byte stream with libavcodec. The bytes come as arbitrary slices: codecs with a
// libavcodec parser (MPEG audio, AC-3) are framed by it, block codecs (ADPCM, GSM, A-law, mu-law, PCM) are
// cut into whole blocks of nBlockAlign bytes, a block split between two slices being carried over. Opus and
// FLAC from Ogg, whose wave format extension holds the stream's first header packet, come one whole packet a
// slice.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "media_library/audio_codecs/pcm_converter.h"
#include "media_library/libav_handles.h"

class LibavAudioDecoder {
  public:
    // Null when libavcodec has no decoder for the format (or it cannot be opened). `extra` is the codec's
    // extension of the WAVEFORMATEX (its cbSize bytes).
    static std::unique_ptr<LibavAudioDecoder> Create(const WAVEFORMATEX& format, const BYTE* extra,
                                                     size_t extraSize);
    ~LibavAudioDecoder();
    LibavAudioDecoder(const LibavAudioDecoder&) = delete;
    LibavAudioDecoder& operator=(const LibavAudioDecoder&) = delete;

    // Decodes what the bytes complete; damaged frames are passed over. False when memory ran out.
    bool Feed(const BYTE* data, size_t size, PcmConverter& out);
    // Decodes what the parser and decoder still hold. The decoder takes no more bytes afterwards.
    void Flush(PcmConverter& out);
    // Drops what the parser, the block carry and the decoder hold (its overlap with the next frame
    // included); the opened codec stays, and the next bytes are taken as coming from another place.
    void Restart();

  private:
    enum class Framing { Parser, Blocks, Runs, Packets };
    LibavAudioDecoder() = default;
    bool OpenDecoder(AVCodecID id);
    void Decode(const uint8_t* data, int size, PcmConverter& out);

    Framing framing_ = Framing::Blocks;
    WAVEFORMATEX format_{};
    std::vector<BYTE> extra_;
    // MPEG audio: the decoder is chosen by the layer of the first frame the parser finds.
    bool mpegAudio_ = false;
    AvCodecContextPtr decoder_;
    AvCodecContextPtr parserContext_;
    AvParserPtr parser_;
    AVCodecID parserCodec_ = AV_CODEC_ID_NONE;
    AvFramePtr frame_;
    AvPacketPtr packet_;
    size_t blockSize_ = 0;
    // Block framing: bytes of a block not complete yet. Parser framing: the slice, padded as the parser
    // needs.
    std::vector<BYTE> pending_;
    bool flushed_ = false;
};
