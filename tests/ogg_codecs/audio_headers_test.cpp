// The Opus, FLAC and Speex header parsers on the real headers of the fixtures and on damaged copies of them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ogg_codecs/flac_header.h"
#include "ogg_codecs/opus_header.h"
#include "ogg_codecs/speex_header.h"
#include "tests/support/ogg_file_packets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A missing index is recorded with EXPECT, since ASSERT cannot be used in a function that returns
// a value. The caller then gets a stream without packets.
OggStreamPackets Stream(const std::string& fixture, std::size_t index = 0) {
    const std::vector<OggStreamPackets> streams =
        ReadOggStreams(std::string(KRELL_FIXTURE_DIR) + "/" + fixture);
    EXPECT_GT(streams.size(), index) << fixture;
    return streams.size() > index ? streams[index] : OggStreamPackets{};
}

// The stream of `fixture` whose first packet `is` recognises.
OggStreamPackets StreamOf(const std::string& fixture, bool (*is)(std::span<const std::uint8_t>)) {
    // The loop keeps the temporary vector alive until it ends, and the match is returned as a
    // copy. Streams without packets are skipped before the recogniser reads the first one.
    for (const OggStreamPackets& s : ReadOggStreams(std::string(KRELL_FIXTURE_DIR) + "/" + fixture))
        if (!s.packets.empty() && is(s.packets[0])) return s;
    ADD_FAILURE() << fixture;
    return {};
}

TEST(OpusHeader, FixturesParse) {
    struct Case {
        const char* fixture;
        int channels, family, streams, coupled;
        Bytes mapping;
        std::uint32_t inputRate;
    };
    // Family 0 headers carry no mapping table, so {0} and {0, 1} are what the parser must fill in
    // itself. In the 5.1 row the two coupled streams decode to channels 0 to 3 and the single ones
    // to 4 and 5. Front left, centre, front right, rear left, rear right and LFE therefore map to
    // 0, 4, 1, 2, 3, 5.
    const Case cases[] = {
        {"opus_mono.opus", 1, 0, 1, 0, {0}, 48000},
        {"opus_stereo.opus", 2, 0, 1, 1, {0, 1}, 48000},
        // opusenc codes 5.1 as two coupled pairs (front, rear) and two single streams, in Vorbis order.
        {"opus_5_1.opus", 6, 1, 4, 2, {0, 4, 1, 2, 3, 5}, 48000},
        {"theora_opus.ogg", 1, 0, 1, 0, {0}, 48000},
    };
    for (const Case& c : cases) {
        // The stream is found by its first packet rather than by position, because the Theora file
        // also holds a video stream.
        const OggStreamPackets s = StreamOf(c.fixture, IsOpusHead);
        // The head, the tags and at least one audio packet are needed, since the code below
        // indexes the first two directly.
        ASSERT_GE(s.packets.size(), 3u) << c.fixture;
        const std::optional<OpusHead> head = ParseOpusHead(s.packets[0]);
        ASSERT_TRUE(head) << c.fixture;
        EXPECT_EQ(head->version, 1) << c.fixture;
        EXPECT_EQ(head->channels, c.channels) << c.fixture;
        EXPECT_EQ(head->mappingFamily, c.family) << c.fixture;
        EXPECT_EQ(head->streamCount, c.streams) << c.fixture;
        EXPECT_EQ(head->coupledCount, c.coupled) << c.fixture;
        EXPECT_EQ(head->mapping, c.mapping) << c.fixture;
        EXPECT_EQ(head->inputRate, c.inputRate) << c.fixture;
        EXPECT_EQ(head->outputGain, 0) << c.fixture;
        EXPECT_GT(head->preSkip, 0u) << c.fixture;
        const std::optional<CommentHeader> tags = ParseOpusTags(s.packets[1]);
        ASSERT_TRUE(tags) << c.fixture;
        EXPECT_FALSE(tags->vendor.empty()) << c.fixture;
        // The audio packets' samples add up to the last granule plus what the start and end trim.
        std::int64_t samples = 0;
        for (std::size_t i = 2; i < s.packets.size(); ++i) {
            const int n = OpusPacketSamples(s.packets[i]);
            EXPECT_GT(n, 0) << c.fixture << " packet " << i;
            samples += n;
        }
        // The granule counts 48 kHz samples, whatever the input rate. End trimming can put the
        // last granule below the sum of the packets, but by less than one packet: 5760 samples are
        // 120 ms, the longest packet Opus allows.
        EXPECT_GE(samples, s.lastGranule) << c.fixture;
        EXPECT_LT(samples - s.lastGranule, 5760) << c.fixture;
    }
    // ffmpeg's Theora+Opus: 312 samples of pre-skip, as opusinfo reports.
    EXPECT_EQ(ParseOpusHead(StreamOf("theora_opus.ogg", IsOpusHead).packets[0])->preSkip, 312u);
    // The second link of the chain keeps the 44.1 kHz of its input as the input rate.
    const OggStreamPackets link2 = Stream("opus_chained.opus", 1);
    // Stream only records a failure for a missing link, so the test has to stop here before it
    // reads the first packet.
    ASSERT_FALSE(link2.packets.empty());
    const std::optional<OpusHead> head2 = ParseOpusHead(link2.packets[0]);
    ASSERT_TRUE(head2);
    EXPECT_EQ(head2->inputRate, 44100u);
    EXPECT_EQ(head2->channels, 2);
}

TEST(OpusHeader, PacketSamples) {
    struct Case {
        Bytes packet;
        int samples;
    };
    // The first byte holds the configuration in its top five bits and the frame count code in its
    // lowest two. (3 << 3) | 1 is configuration 3, 2880 samples a frame, with two equal frames:
    // 5760. Code 3 takes the count from the next byte, so seven frames of 960 make 6720, above the
    // limit of 5760, and the result is 0. An empty packet gives 0 as well.
    const Case cases[] = {
        {{}, 0},
        {{0x00 << 3}, 480},          // SILK NB 10 ms, one frame
        {{3 << 3}, 2880},            // SILK NB 60 ms
        {{(3 << 3) | 1}, 5760},      // two 60 ms frames: 120 ms
        {{(15 << 3) | 2}, 1920},     // hybrid 20 ms, two frames of other sizes
        {{16 << 3}, 120},            // CELT 2.5 ms
        {{(31 << 3) | 3, 6}, 5760},  // CELT 20 ms, six frames (code 3)
        {{(31 << 3) | 3, 7}, 0},     // seven 20 ms frames run past 120 ms
        {{(31 << 3) | 3}, 0},        // code 3 without its frame count byte
    };
    for (const Case& c : cases) EXPECT_EQ(OpusPacketSamples(c.packet), c.samples) << int(c.packet.size());
}

TEST(OpusHeader, DamagedHeadersAreRefused) {
    const Bytes surround = StreamOf("opus_5_1.opus", IsOpusHead).packets[0];
    const Bytes mono = StreamOf("opus_mono.opus", IsOpusHead).packets[0];
    // Both untouched headers have to parse first, or the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(ParseOpusHead(surround) && ParseOpusHead(mono));
    struct Case {
        const char* what;
        // The cases only refer to the two headers above, so those must outlive the table and stay
        // unchanged.
        const Bytes& base;
        std::function<void(Bytes&)> damage;
    };
    // Byte 8 is the version, 9 the channel count, 16 and 17 the gain, 18 the mapping family, 19
    // the streams, 20 the coupled streams, and the table starts at 21. Version 16 is 0x10, whose
    // upper four bits make it major 1. The nine-channel case appends three entries so that the
    // table is long enough and only the count is wrong. Four streams with two coupled decode to
    // six channels, 0 to 5, so entry 6 is the first one out of range.
    const Case cases[] = {
        {"not OpusHead", mono, [](Bytes& b) { b[4] = 'X'; }},
        {"cut in the fixed fields", mono, [](Bytes& b) { b.resize(18); }},
        {"major version 1", mono, [](Bytes& b) { b[8] = 16; }},
        {"no channels", mono, [](Bytes& b) { b[9] = 0; }},
        {"family 0 with 3 channels", mono, [](Bytes& b) { b[9] = 3; }},
        {"family 2", surround, [](Bytes& b) { b[18] = 2; }},
        {"family 255", surround, [](Bytes& b) { b[18] = 255; }},
        {"family 1 with 9 channels", surround,
         [](Bytes& b) { b[9] = 9, b.push_back(0), b.push_back(0), b.push_back(0); }},
        {"table cut short", surround, [](Bytes& b) { b.pop_back(); }},
        {"no stream and coupled counts", surround, [](Bytes& b) { b.resize(20); }},
        {"no streams", surround, [](Bytes& b) { b[19] = 0, b[20] = 0; }},
        {"more coupled than streams", surround, [](Bytes& b) { b[20] = 5; }},
        {"a channel of a stream that does not exist", surround, [](Bytes& b) { b[21 + 3] = 6; }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so one change cannot hide or cause the refusal of
        // another.
        Bytes damaged = c.base;
        c.damage(damaged);
        EXPECT_FALSE(ParseOpusHead(damaged)) << c.what;
    }
    // Still readable: a minor version above 1, a silent channel (255), a non-zero gain, bytes after the
    // table.
    Bytes kept = surround;
    // 15 is the highest version whose upper four bits, the major version, are still 0.
    kept[8] = 15;
    kept[21 + 2] = 255;
    // The gain is a little-endian signed number in 1/256 dB, so the bytes 00 05 read as 0x0500, or
    // 1280, which is 5 dB.
    kept[16] = 0x00, kept[17] = 0x05;
    kept.push_back(0xAB);
    const std::optional<OpusHead> head = ParseOpusHead(kept);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->mapping[2], 255);
    EXPECT_EQ(head->outputGain, 5 * 256);
    // A valid OpusHead packet must not pass as tags.
    EXPECT_FALSE(ParseOpusTags(mono));
}

TEST(FlacHeader, FixturesParse) {
    struct Case {
        const char* fixture;
        std::uint32_t rate;
        int channels, bits;
        std::uint64_t samples;
    };
    const Case cases[] = {
        {"flac_16bit.oga", 44100, 2, 16, 17640},
        {"flac_24bit.oga", 48000, 2, 24, 14400},
    };
    for (const Case& c : cases) {
        const OggStreamPackets s = Stream(c.fixture);
        // One mapping packet, at least one metadata packet and one audio packet.
        ASSERT_GE(s.packets.size(), 3u) << c.fixture;
        const std::optional<FlacStreamInfo> info = ParseFlacMappingPacket(s.packets[0]);
        ASSERT_TRUE(info) << c.fixture;
        EXPECT_EQ(info->mappingMajor, 1);
        EXPECT_EQ(info->mappingMinor, 0);
        EXPECT_EQ(info->sampleRate, c.rate) << c.fixture;
        EXPECT_EQ(info->channels, c.channels) << c.fixture;
        EXPECT_EQ(info->bitsPerSample, c.bits) << c.fixture;
        EXPECT_EQ(info->totalSamples, c.samples) << c.fixture;
        EXPECT_EQ(info->minBlockSize, 4096u) << c.fixture;
        EXPECT_EQ(info->maxBlockSize, 4096u) << c.fixture;
        // Ogg FLAC has no pre-skip, so the last granule equals the total in STREAMINFO exactly,
        // unlike in the Opus test.
        EXPECT_EQ(static_cast<std::uint64_t>(s.lastGranule), c.samples) << c.fixture;
        // The header packets the first one announces are metadata blocks, the comments first, the last one
        // flagged; the packets after them are audio frames.
        ASSERT_GE(info->headerPackets, 1) << c.fixture;
        const auto headers = static_cast<std::size_t>(info->headerPackets);
        // Packet 0 is the mapping packet and packets 1 to headers are metadata, so this leaves at
        // least one audio packet. With one header packet the stream needs three packets. Without
        // the check the audio loop below could pass by running zero times.
        ASSERT_GT(s.packets.size(), headers + 1) << c.fixture;
        for (std::size_t i = 1; i <= headers; ++i) {
            const std::optional<FlacMetadataBlock> block = ParseFlacMetadataPacket(s.packets[i]);
            ASSERT_TRUE(block) << c.fixture << " packet " << i;
            EXPECT_EQ(block->last, i == headers) << c.fixture << " packet " << i;
            if (i == 1) {
                const std::optional<CommentHeader> comments = ParseFlacComments(*block);
                ASSERT_TRUE(comments) << c.fixture;
                EXPECT_NE(comments->vendor.find("libFLAC"), std::string::npos) << comments->vendor;
            }
            // The two recognisers have to exclude each other: metadata is refused as audio here,
            // and audio is refused as metadata in the next loop.
            EXPECT_FALSE(IsFlacAudioPacket(s.packets[i]));
        }
        for (std::size_t i = headers + 1; i < s.packets.size(); ++i) {
            EXPECT_TRUE(IsFlacAudioPacket(s.packets[i])) << c.fixture << " packet " << i;
            EXPECT_FALSE(ParseFlacMetadataPacket(s.packets[i])) << c.fixture << " packet " << i;
        }
    }
}

TEST(FlacHeader, DamagedHeadersAreRefused) {
    const Bytes first = Stream("flac_16bit.oga").packets[0];
    ASSERT_TRUE(ParseFlacMappingPacket(first));
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // The mapping version is at byte 5, "fLaC" at 9, the block header at 13 to 16 and STREAMINFO
    // from 17. Byte 13 keeps its top bit, the last-block flag, so that only the type changes. The
    // maximum block size becomes 0x0FFF, 4095, one below the minimum of 4096. The sample rate
    // fills bytes 27, 28 and the upper half of 29. Bits per sample are stored minus one across
    // bytes 29 and 30, so a stored 2 means 3 bits.
    const Case cases[] = {
        {"not 0x7F FLAC", [](Bytes& b) { b[0] = 0x7E; }},
        {"mapping version 2", [](Bytes& b) { b[5] = 2; }},
        {"no fLaC", [](Bytes& b) { b[9] = 'F'; }},
        {"first block not STREAMINFO", [](Bytes& b) { b[13] = (b[13] & 0x80) | 4; }},
        {"STREAMINFO length below 34", [](Bytes& b) { b[16] = 33; }},
        {"STREAMINFO cut short", [](Bytes& b) { b.pop_back(); }},
        {"only the magic", [](Bytes& b) { b.resize(5); }},
        {"minimum block size 15", [](Bytes& b) { b[17] = 0, b[18] = 15; }},
        {"maximum block size below the minimum", [](Bytes& b) { b[19] = 0x0F, b[20] = 0xFF; }},
        {"sample rate 0", [](Bytes& b) { b[27] = 0, b[28] = 0, b[29] &= 0x0F; }},
        {"3 bits per sample", [](Bytes& b) { b[29] &= 0xFE, b[30] = (b[30] & 0x0F) | 0x20; }},
    };
    for (const Case& c : cases) {
        Bytes damaged = first;
        c.damage(damaged);
        EXPECT_FALSE(ParseFlacMappingPacket(damaged)) << c.what;
    }
    // A block whose length runs past the packet, and a packet too short for a block header.
    Bytes block = Stream("flac_16bit.oga").packets[1];
    ASSERT_TRUE(ParseFlacMetadataPacket(block));
    // The block header still announces the full length, which is now one byte more than the packet
    // holds.
    block.resize(block.size() - 1);
    EXPECT_FALSE(ParseFlacMetadataPacket(block));
    // 0x84 is the last-block flag with type 4, the comment type, but a block header takes four
    // bytes and only three are given.
    EXPECT_FALSE(ParseFlacMetadataPacket(Bytes{0x84, 0, 0}));
    // A block of the picture type must not be read as comments.
    EXPECT_FALSE(ParseFlacComments(FlacMetadataBlock{kFlacPictureType, true, {}}));
}

TEST(SpeexHeader, FixturesParse) {
    struct Case {
        const char* fixture;
        int mode;
        std::int32_t rate, frameSize;
        int framesPerPacket;
    };
    // Both frame sizes last 20 ms: 160 samples at 8000 Hz and 320 at 16000 Hz. The wideband file
    // packs two frames into a packet, so one packet holds 640 samples, or 40 ms.
    const Case cases[] = {
        {"speex_narrowband.spx", 0, 8000, 160, 1},
        {"speex_wideband.spx", 1, 16000, 320, 2},
    };
    for (const Case& c : cases) {
        const OggStreamPackets s = Stream(c.fixture);
        ASSERT_GE(s.packets.size(), 3u) << c.fixture;
        const std::optional<SpeexHeader> h = ParseSpeexHeader(s.packets[0]);
        ASSERT_TRUE(h) << c.fixture;
        EXPECT_EQ(h->mode, c.mode) << c.fixture;
        EXPECT_EQ(h->rate, c.rate) << c.fixture;
        EXPECT_EQ(h->channels, 1) << c.fixture;
        EXPECT_EQ(h->frameSize, c.frameSize) << c.fixture;
        // The size stored in the header and the one derived from the mode have to agree.
        EXPECT_EQ(h->ModeFrameSize(), c.frameSize) << c.fixture;
        EXPECT_EQ(h->framesPerPacket, c.framesPerPacket) << c.fixture;
        EXPECT_EQ(h->extraHeaders, 0u) << c.fixture;
        // This parser returns a plain value rather than an optional, so the vendor text is what
        // shows that the packet was read.
        const CommentHeader comments = ParseSpeexComments(s.packets[1]);
        EXPECT_NE(comments.vendor.find("Speex"), std::string::npos) << comments.vendor;
    }
}

TEST(SpeexHeader, DamagedHeadersAreRefused) {
    const Bytes header = Stream("speex_wideband.spx").packets[0];
    ASSERT_TRUE(ParseSpeexHeader(header));
    // Writes a 32-bit value in the little-endian order of the Speex header. 256 becomes 00 01 00
    // 00 and -1 becomes four 0xFF bytes. The buffer must reach at least four bytes past the
    // offset.
    auto put = [](Bytes& b, std::size_t at, std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // The rate is at byte 36, the mode at 40, the channel count at 48 and the frames per packet at
    // 64. The whole header takes 80 bytes, so 79 is one short. Modes run from 0 to 2, which puts 3
    // and -1 just outside on either side. The lambdas that call put hold it by reference, so the
    // table must not outlive it.
    const Case cases[] = {
        {"not Speex", [](Bytes& b) { b[0] = 's'; }},
        {"79 bytes", [](Bytes& b) { b.resize(79); }},
        {"mode 3", [&](Bytes& b) { put(b, 40, 3); }},
        {"mode -1", [&](Bytes& b) { put(b, 40, -1); }},
        {"no channels", [&](Bytes& b) { put(b, 48, 0); }},
        {"3 channels", [&](Bytes& b) { put(b, 48, 3); }},
        {"rate 0", [&](Bytes& b) { put(b, 36, 0); }},
        {"negative rate", [&](Bytes& b) { put(b, 36, -16000); }},
        {"256 frames per packet", [&](Bytes& b) { put(b, 64, 256); }},
        {"negative frames per packet", [&](Bytes& b) { put(b, 64, -1); }},
    };
    for (const Case& c : cases) {
        Bytes damaged = header;
        c.damage(damaged);
        EXPECT_FALSE(ParseSpeexHeader(damaged)) << c.what;
    }
    // 0 frames per packet reads as 1, as speexdec reads it.
    Bytes zero = header;
    // Zero is the one value outside the usual range that is accepted here, while the table above
    // has -1 and 256 refused in the same field.
    put(zero, 64, 0);
    ASSERT_TRUE(ParseSpeexHeader(zero));
    EXPECT_EQ(ParseSpeexHeader(zero)->framesPerPacket, 1);
}

}  // namespace
