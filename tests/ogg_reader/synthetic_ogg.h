// Builds small Ogg files in memory with libogg, for the cases real tools do not produce.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class SyntheticOgg {
  public:
    SyntheticOgg() = default;
    SyntheticOgg(const SyntheticOgg&) = delete;
    SyntheticOgg& operator=(const SyntheticOgg&) = delete;
    ~SyntheticOgg();

    // Queues a packet on stream `serial` (created on first use). The first packet of a stream is its
    // beginning-of-stream packet.
    void Packet(int serial, const Bytes& data, std::int64_t granule, bool eos = false);
    // Writes every queued packet of `serial` out as pages (at most 255 segments each), each page closed once
    // it holds more than `fillBytes` bytes (libogg's 4096 by default).
    void Flush(int serial, int fillBytes = 4096);
    // Rewrites the granule position of page number `page` (in writing order) and its checksum.
    void SetGranule(std::size_t page, std::int64_t granule);
    // Shorthand: one packet on a page of its own.
    void Page(int serial, const Bytes& data, std::int64_t granule, bool eos = false) {
        Packet(serial, data, granule, eos);
        Flush(serial);
    }
    void Garbage(std::size_t n, std::uint8_t value = 0x5A) { bytes.insert(bytes.end(), n, value); }

    // Writes the file into the test's temporary folder and returns its path.
    std::string Write(const std::string& name) const;

    Bytes bytes;
    std::vector<std::int64_t> pageOffsets;  // offset of every page written

  private:
    std::map<int, ogg_stream_state> streams;
};

// Header packets.
Bytes OgmHeader(const char* type, const char* subtype, std::int64_t timeUnit, std::int64_t samplesPerUnit,
                std::int16_t bits, std::int32_t widthOrChannels, std::int32_t height,
                std::int32_t bufferSize = 0);
// An OGM data packet: type 0, the key flag, a length field of `lengthBytes` (0-3) and `payload` bytes.
Bytes OgmData(bool key, std::size_t payload, int lengthBytes = 1, std::uint8_t fill = 0x11);
Bytes OgmComment();
struct TheoraId {
    std::uint32_t width = 320, height = 240;
    std::uint32_t frn = 25, frd = 1;
    std::uint32_t parn = 1, pard = 1;
    std::uint8_t byte40 = 0x0C, byte41 = 0xC0;  // granule shift 6
};
Bytes TheoraIdHeader(const TheoraId& id);
Bytes TheoraHeader(std::uint8_t type, std::size_t size);  // 0x81 comment, 0x82 setup, filled
Bytes VorbisIdHeader(int channels, std::uint32_t rate);
Bytes SkeletonHead();

// The temporary folder of the running test program.
std::string TempDir();
