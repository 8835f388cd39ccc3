// A Theora file whose comment header is longer than the 16-bit entries of the codec-private block can carry
// decodes exactly like the same file with its short comment: the decoder is given the identification and
// setup headers whole and an empty comment in place of the long one.
#include <ogg/ogg.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "delivery_test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A comment header with a vendor string of `vendorLength` bytes and no comments.
Bytes LongComment(std::size_t vendorLength) {
    Bytes b = {0x81, 't', 'h', 'e', 'o', 'r', 'a'};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(vendorLength >> (8 * i)));
    b.insert(b.end(), vendorLength, 'x');
    b.insert(b.end(), 4, 0);
    return b;
}

void Append(Bytes& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// `source` with the comment packet of its Theora stream replaced by `comment`. The Theora stream is paged
// anew where its original pages stood, each new page carrying the packets completed on the original one and
// its granule position; the pages of the other streams are copied as they are.
Bytes ReplaceTheoraComment(const Bytes& source, const Bytes& comment) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(source.size()));
    std::memcpy(buffer, source.data(), source.size());
    ogg_sync_wrote(&sync, static_cast<long>(source.size()));
    ogg_stream_state in, out;
    bool found = false;
    long theoraSerial = -1;
    Bytes result;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (ogg_page_bos(&page) && !found && page.body_len >= 7 && page.body[0] == 0x80 &&
            std::memcmp(page.body + 1, "theora", 6) == 0) {
            found = true;
            theoraSerial = ogg_page_serialno(&page);
            ogg_stream_init(&in, static_cast<int>(theoraSerial));
            ogg_stream_init(&out, static_cast<int>(theoraSerial));
        }
        if (!found || ogg_page_serialno(&page) != theoraSerial) {
            Append(result, page);
            continue;
        }
        ogg_stream_pagein(&in, &page);
        ogg_packet packet;
        std::vector<ogg_packet> packets;
        std::vector<Bytes> storage;
        while (ogg_stream_packetout(&in, &packet) == 1) {
            storage.emplace_back(packet.packet, packet.packet + packet.bytes);
            if (packet.bytes >= 1 && packet.packet[0] == 0x81) storage.back() = comment;
            packets.push_back(packet);
        }
        for (std::size_t i = 0; i < packets.size(); ++i) {
            ogg_packet p = packets[i];
            p.packet = storage[i].data();
            p.bytes = static_cast<long>(storage[i].size());
            p.granulepos = i + 1 == packets.size() ? ogg_page_granulepos(&page) : -1;
            ogg_stream_packetin(&out, &p);
        }
        ogg_page made;
        while (ogg_stream_flush(&out, &made)) Append(result, made);
    }
    if (found) {
        ogg_stream_clear(&in);
        ogg_stream_clear(&out);
    }
    ogg_sync_clear(&sync);
    return result;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const std::string path = WorkDir() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<std::string> PictureMd5s(const std::string& path) {
    ComPtr<IOGMFile3> c = OpenComponent(path);
    std::vector<std::string> md5s;
    if (!c) return md5s;
    for (const FrameInfo& frame : ReadAllVideo(c.Get())) md5s.push_back(frame.md5);
    return md5s;
}

TEST(LongTheoraComment, DecodesLikeTheSameFileWithAShortComment) {
    const Bytes original = ReadFile(Fixture("theora_vorbis.ogg"));
    ASSERT_FALSE(original.empty());
    // The short one is paged the same way, so the two files differ in the comment only.
    const std::string shortFile =
        WriteFile("short_comment.ogg", ReplaceTheoraComment(original, LongComment(16)));
    const std::string longFile =
        WriteFile("long_comment.ogg", ReplaceTheoraComment(original, LongComment(70000)));
    ASSERT_GT(ReadFile(longFile).size(), original.size() + 65536);

    const std::vector<std::string> expected = PictureMd5s(shortFile);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(PictureMd5s(longFile), expected);
    // The short file decodes as the fixture does: the rewriting kept the pictures.
    EXPECT_EQ(PictureMd5s(Fixture("theora_vorbis.ogg")), expected);
}

}  // namespace
