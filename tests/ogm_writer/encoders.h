// Real Theora and Vorbis streams for the writer tests, made with libtheora and libvorbisenc: the
// codec-private blocks in the writer's layouts and the compressed units with their key flags and time stamps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ogm_test {

struct EncodedUnit {
    std::vector<unsigned char> bytes;
    double timeStamp = 0.0;  // ms
    bool key = false;
    std::int64_t granule = 0;  // as the encoder gave it
};

struct EncodedStream {
    std::vector<unsigned char> codecPrivate;
    std::vector<EncodedUnit> units;
};

// `frames` pictures of a moving pattern, `width` x `height`, at fpsNum/fpsDen, a key frame every
// `keyInterval` frames. Codec-private data: (16-bit big-endian length, packet) entries. Unit time stamps:
// frame start times.
EncodedStream EncodeTheora(int frames, int width, int height, int fpsNum, int fpsDen, int keyInterval);

// `samples` samples per channel of tones at `rate`. Codec-private data: byte 2, two Xiph-laced sizes, three
// packets. Unit time stamps: the end of each packet's audio (its granule position) in ms.
EncodedStream EncodeVorbis(long samples, int channels, int rate);

// Xiph lacing of one size: 255 for every full 255, then the rest (so 255 is 255, 0).
void AppendXiphSize(std::vector<unsigned char>& out, std::size_t size);

}  // namespace ogm_test
