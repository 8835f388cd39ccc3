/*
 * Turns queued packets into the bytes of an Ogg file and builds the codec header and data packets
 * that go into them. Packets wait in one libogg state per serial until Flush appends their
 * finished pages to `bytes`, so the order of Flush calls, not of Packet calls, sets how streams
 * interleave. Each page's offset is recorded as it is appended, which lets SetGranule patch it in
 * place later. Write saves whatever `bytes` holds at that moment; packets not yet flushed are left
 * out.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/ogg_reader/synthetic_ogg.h"
#include "tests/support/temporary_folder.h"

SyntheticOgg::~SyntheticOgg() {
    for (auto& [serial, state] : streams) ogg_stream_clear(&state);
}

void SyntheticOgg::Packet(int serial, const Bytes& data, std::int64_t granule, bool eos) {
    // The state must be initialised once only: a second init would lose the packets already queued
    // and restart the page numbering.
    auto [it, added] = streams.try_emplace(serial);
    if (added) ogg_stream_init(&it->second, serial);
    ogg_packet p{};
    // libogg's field is not const, but ogg_stream_packetin copies the data, so the caller's buffer
    // may go away afterwards.
    p.packet = const_cast<unsigned char*>(data.data());
    p.bytes = static_cast<long>(data.size());
    p.b_o_s = added ? 1 : 0;
    p.e_o_s = eos ? 1 : 0;
    p.granulepos = granule;
    p.packetno = it->second.packetno;
    ogg_stream_packetin(&it->second, &p);
}

void SyntheticOgg::Flush(int serial, int fillBytes) {
    // Throws std::out_of_range for a serial that never had a packet.
    ogg_stream_state& s = streams.at(serial);
    ogg_page page;
    while (ogg_stream_flush_fill(&s, &page, fillBytes)) {
        // Taken before the insert, so it is the page's first byte, counting any garbage in front
        // of it. The page points into libogg's own buffers and must be copied before the next
        // flush call.
        pageOffsets.push_back(static_cast<std::int64_t>(bytes.size()));
        bytes.insert(bytes.end(), page.header, page.header + page.header_len);
        bytes.insert(bytes.end(), page.body, page.body + page.body_len);
    }
}

void SyntheticOgg::SetGranule(std::size_t index, std::int64_t granule) {
    ogg_page page{};
    page.header = bytes.data() + pageOffsets.at(index);
    page.header_len = 27 + page.header[26];
    page.body = page.header + page.header_len;
    // The body length is the sum of the segment table: a lone 300-byte packet has segments 255 and
    // 45, giving a 29-byte header and a 300-byte body.
    for (int i = 0; i < page.header[26]; ++i) page.body_len += page.header[27 + i];
    for (int i = 0; i < 8; ++i) page.header[6 + i] = static_cast<unsigned char>(granule >> (8 * i));
    // Must come last, since the checksum covers the granule bytes just changed.
    ogg_page_checksum_set(&page);
}

// The folder lives as long as the test program and is removed with everything in it when the program ends.
std::string TempDir() {
    static const TemporaryFolder folder("ogg_reader_test");
    return folder.Path();
}

std::string SyntheticOgg::Write(const std::string& name) const {
    const std::string path = TempDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Records a test failure but does not stop; the path is returned either way.
    EXPECT_NE(f, nullptr);
    if (f) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

namespace {
void PutLe(Bytes& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutBe(Bytes& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}
}  // namespace

Bytes OgmHeader(const char* type, const char* subtype, std::int64_t timeUnit, std::int64_t samplesPerUnit,
                std::int16_t bits, std::int32_t widthOrChannels, std::int32_t height,
                std::int32_t bufferSize) {
    // One packet type byte and a 56-byte structure, hence the offsets written as 1 + field. `type`
    // may have at most 8 characters, or it runs into the subtype.
    Bytes b(57, 0);
    b[0] = 0x01;
    std::memcpy(&b[1], type, std::strlen(type));
    std::memcpy(&b[9], subtype, std::min<std::size_t>(4, std::strlen(subtype)));
    PutLe(b, 1 + 12, 56, 4);
    PutLe(b, 1 + 16, static_cast<std::uint64_t>(timeUnit), 8);
    PutLe(b, 1 + 24, static_cast<std::uint64_t>(samplesPerUnit), 8);
    PutLe(b, 1 + 32, 0x10000, 4);
    PutLe(b, 1 + 36, static_cast<std::uint32_t>(bufferSize), 4);
    PutLe(b, 1 + 40, static_cast<std::uint16_t>(bits), 2);
    PutLe(b, 1 + 44, static_cast<std::uint32_t>(widthOrChannels), 4);
    PutLe(b, 1 + 48, static_cast<std::uint32_t>(height), 4);
    return b;
}

Bytes OgmData(bool key, std::size_t payload, int lengthBytes, std::uint8_t fill) {
    Bytes b(1 + lengthBytes + payload, fill);
    // The low two bits of the length size go to bits 6 and 7, its third bit to bit 1: a key packet
    // with one length byte starts with 0x48.
    b[0] = static_cast<std::uint8_t>((key ? 0x08 : 0) | ((lengthBytes & 3) << 6) | ((lengthBytes & 4) >> 1));
    // The length field holds the little-endian value 1 whatever the payload size.
    for (int i = 0; i < lengthBytes; ++i) b[1 + i] = static_cast<std::uint8_t>(i == 0 ? 1 : 0);
    return b;
}

Bytes OgmComment() {
    Bytes b{0x03};
    const char* vendor = "synthetic";
    b.insert(b.end(), {'v', 'o', 'r', 'b', 'i', 's'});
    b.push_back(static_cast<std::uint8_t>(std::strlen(vendor)));
    b.insert(b.end(), {0, 0, 0});
    b.insert(b.end(), vendor, vendor + std::strlen(vendor));
    b.insert(b.end(), {0, 0, 0, 0, 1});
    return b;
}

Bytes TheoraIdHeader(const TheoraId& id) {
    Bytes b(42, 0);
    b[0] = 0x80;
    std::memcpy(&b[1], "theora", 6);
    b[7] = 3;
    b[8] = 2;
    b[9] = 1;
    // Frame size in 16-pixel macroblocks, rounded up: a height of 250 gives 16, while the picture
    // size below stays 250.
    PutBe(b, 10, (id.width + 15) / 16, 2);
    PutBe(b, 12, (id.height + 15) / 16, 2);
    PutBe(b, 14, id.width, 3);
    PutBe(b, 17, id.height, 3);
    PutBe(b, 22, id.frn, 4);
    PutBe(b, 26, id.frd, 4);
    PutBe(b, 30, id.parn, 3);
    PutBe(b, 33, id.pard, 3);
    b[40] = id.byte40;
    // The shift straddles both bytes, low two bits of byte 40 then top three of byte 41: 0x0C and
    // 0xC0 give 00110, which is 6.
    b[41] = id.byte41;
    return b;
}

Bytes TheoraHeader(std::uint8_t type, std::size_t size) {
    // `size` must be at least 7 to hold the type and the signature.
    Bytes b(size, 0x33);
    b[0] = type;
    std::memcpy(&b[1], "theora", 6);
    return b;
}

Bytes VorbisIdHeader(int channels, std::uint32_t rate) {
    Bytes b(30, 0);
    b[0] = 0x01;
    std::memcpy(&b[1], "vorbis", 6);
    b[11] = static_cast<std::uint8_t>(channels);
    PutLe(b, 12, rate, 4);
    PutLe(b, 20, 128000, 4);
    b[28] = 0xB8;  // block sizes 256 and 2048
    b[29] = 0x01;  // framing bit
    return b;
}

Bytes SkeletonHead() {
    Bytes b(64, 0);
    // Eight bytes take in the string's terminating zero, which is part of the signature.
    std::memcpy(&b[0], "fishead", 8);
    b[8] = 3;
    return b;
}
