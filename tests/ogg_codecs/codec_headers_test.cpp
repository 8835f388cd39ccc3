/*
 * Builds the first packets of Ogg streams byte by byte and checks how they are recognised and how
 * their fields are read. Small writers place integers in big- or little-endian order, the Theora
 * and OGM builders use them to lay out a valid header, and the tests then damage a copy or vary an
 * argument to reach the rejections. The Vorbis packet comes from the real libvorbis encoder
 * instead. Recognition is tested apart from parsing, because a packet can be recognised by its
 * opening bytes and still be too short to parse.
 */
#include <gtest/gtest.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <cstring>
#include <string>
#include <vector>

#include "ogg_codecs/ogg_codec.h"
#include "ogg_codecs/ogm_stream_header.h"
#include "ogg_codecs/theora_header.h"
#include "ogg_codecs/vorbis_identification.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Taking a std::string lets a caller give an explicit length and so keep embedded zero bytes; a
// bare literal converts only up to its first zero.
Bytes FromString(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Fills from the last byte back, so the low byte of v lands at at + n - 1 and bits above n bytes
// are dropped: 45 in two bytes gives 00 2D. The caller must have sized b already, since nothing
// here grows it.
void PutBe(Bytes& b, std::size_t at, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
}
void PutLe(Bytes& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
}

struct TheoraFields {
    std::uint32_t frn = 25, frd = 1, parn = 1, pard = 1;
    // The key-frame shift straddles these two bytes: the low 2 bits of byte 40 are its high bits
    // and the top 3 bits of byte 41 its low bits. 0x0C ends in 00 and 0xC0 starts with 110, giving
    // 00110 = 6. The next two bits of byte 41 are the pixel format, here 0.
    std::uint8_t byte40 = 0x0C, byte41 = 0xC0;
};
Bytes TheoraId(const TheoraFields& f = {}) {
    Bytes b(42, 0);
    b[0] = 0x80;
    std::memcpy(b.data() + 1, "theora", 6);
    b[7] = 3;
    b[8] = 2;
    b[9] = 1;
    PutBe(b, 10, 45, 2);        // 720 / 16
    PutBe(b, 12, 36, 2);        // 576 / 16
    PutBe(b, 14, 0xF002D0, 3);  // 720 with bits above the low 20 set
    PutBe(b, 17, 576, 3);
    b[20] = 0;
    b[21] = 0;
    PutBe(b, 22, f.frn, 4);
    PutBe(b, 26, f.frd, 4);
    PutBe(b, 30, f.parn, 3);
    PutBe(b, 33, f.pard, 3);
    b[40] = f.byte40;
    b[41] = f.byte41;
    return b;
}

// A size of 56 gives a record one byte too short that still has room for every write, as the last
// one ends at byte 52. The type has 8 bytes before the subtype overwrites what follows.
Bytes OgmHeader(const char* type, const char* subtype, std::int64_t timeUnit, std::int64_t samplesPerUnit,
                std::size_t size = 57) {
    Bytes b(size, 0);
    b[0] = 1;
    std::memcpy(b.data() + 1, type, std::strlen(type));
    // Copies exactly four bytes whatever they hold, so a subtype must supply four; the text case
    // passes four explicit zeros for this reason.
    std::memcpy(b.data() + 9, subtype, 4);
    PutLe(b, 17, static_cast<std::uint64_t>(timeUnit), 8);
    PutLe(b, 25, static_cast<std::uint64_t>(samplesPerUnit), 8);
    PutLe(b, 37, 65536, 4);
    PutLe(b, 41, 0xFFF0, 2);  // bits per sample, negative as a signed field
    // These four bytes are read in two ways: whole as the video width, 0x00030002, and by their
    // low 16 bits as the audio channel count, 2.
    PutLe(b, 45, 0x00030002, 4);
    PutLe(b, 49, 480, 4);
    return b;
}

Bytes VorbisIdentificationPacket(int channels, long rate) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    EXPECT_EQ(vorbis_encode_init_vbr(&vi, channels, rate, 0.3f), 0);
    vorbis_dsp_state dsp;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_analysis_init(&dsp, &vi);
    ogg_packet id, comment, setup;
    vorbis_analysis_headerout(&dsp, &vc, &id, &comment, &setup);
    // The packet's bytes belong to the encoder state, so they must be copied before
    // vorbis_dsp_clear releases them.
    Bytes out(id.packet, id.packet + id.bytes);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

TEST(OggCodecIdentification, EachKindIsRecognisedByItsFirstPacket) {
    Bytes vorbis = FromString(std::string("\x01vorbis", 7));
    Bytes ogmOther = OgmHeader("index", "XXXX", 1, 1);
    Bytes ogmShort = OgmHeader("video", "XVID", 400000, 1, 56);
    Bytes ogmWrongType = OgmHeader("video", "XVID", 400000, 1);
    ogmWrongType[0] = 3;  // a comment packet
    // Seven bytes hold just the 0x80 and the magic, which is enough to be recognised though not to
    // be parsed.
    Bytes theoraShort = TheoraId();
    theoraShort.resize(7);
    const struct {
        const char* what;
        Bytes packet;
        OggCodec codec;
        const char* name;
    } cases[] = {
        {"theora", TheoraId(), OggCodec::Theora, "Theora"},
        {"theora magic only", theoraShort, OggCodec::Theora, "Theora"},
        {"vorbis", vorbis, OggCodec::Vorbis, "Vorbis"},
        {"ogm video", OgmHeader("video", "XVID", 400000, 1), OggCodec::OgmVideo, "OGM video"},
        {"ogm audio", OgmHeader("audio", "0055", 10000000, 44100), OggCodec::OgmAudio, "OGM audio"},
        {"ogm text", OgmHeader("text", "\0\0\0\0", 10000, 1), OggCodec::OgmText, "OGM text"},
        {"ogm other type", ogmOther, OggCodec::OgmOther, "OGM stream"},
        {"ogm header one byte short", ogmShort, OggCodec::Unknown, "unknown"},
        {"ogm record in a comment packet", ogmWrongType, OggCodec::Unknown, "unknown"},
        {"skeleton head", FromString(std::string("fishead\0\3\0", 10)), OggCodec::Skeleton, "Skeleton"},
        {"skeleton bone", FromString(std::string("fisbone\0", 8)), OggCodec::Skeleton, "Skeleton"},
        {"opus", FromString("OpusHead\x01\x02"), OggCodec::Opus, "Opus"},
        {"flac",
         FromString("\x7F"
                    "FLAC\x01\x00"),
         OggCodec::Flac, "FLAC"},
        {"speex", FromString("Speex   1.2"), OggCodec::Speex, "Speex"},
        {"kate", FromString(std::string("\x80kate\0\0\0", 8)), OggCodec::Kate, "Kate"},
        {"daala",
         FromString("\x80"
                    "daala"),
         OggCodec::Daala, "Daala"},
        {"other 0x80 stream",
         FromString("\x80"
                    "dirac"),
         OggCodec::Unknown, "unknown"},
        {"empty", Bytes{}, OggCodec::Unknown, "unknown"},
    };
    for (const auto& c : cases) {
        const OggCodecRow& row = IdentifyOggCodec(c.packet);
        EXPECT_EQ(row.codec, c.codec) << c.what;
        EXPECT_EQ(row.name, c.name) << c.what;
    }
    // Being recognised and being readable are separate: Skeleton has a row of its own but is not
    // readable.
    EXPECT_TRUE(OggCodecInfo(OggCodec::Theora).readable);
    EXPECT_TRUE(OggCodecInfo(OggCodec::Opus).readable);
    EXPECT_FALSE(OggCodecInfo(OggCodec::Skeleton).readable);
}

TEST(TheoraIdentificationHeader, FieldsAreRead) {
    const auto id = ParseTheoraIdentification(TheoraId({30000, 1001, 4, 3, 0x0C, 0xC0}));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->codedWidth, 720u);
    EXPECT_EQ(id->codedHeight, 576u);
    EXPECT_EQ(id->pictureWidth, 720u);  // the low 20 bits
    EXPECT_EQ(id->pictureHeight, 576u);
    EXPECT_EQ(id->frameRateNumerator, 30000u);
    EXPECT_EQ(id->frameRateDenominator, 1001u);
    EXPECT_EQ(id->aspectNumerator, 4u);
    EXPECT_EQ(id->aspectDenominator, 3u);
    EXPECT_EQ(id->granuleShift, 6);
    EXPECT_EQ(id->pixelFormat, 0);
    EXPECT_TRUE(id->HasFrameRate());
}

TEST(TheoraIdentificationHeader, MalformedHeadersAndZeroRates) {
    Bytes shortHeader = TheoraId();
    // One byte below the full 42-byte header.
    shortHeader.resize(41);
    EXPECT_FALSE(ParseTheoraIdentification(shortHeader));
    Bytes wrongMagic = TheoraId();
    wrongMagic[6] = 'b';
    EXPECT_FALSE(ParseTheoraIdentification(wrongMagic));
    Bytes comment = TheoraId();
    comment[0] = 0x81;
    EXPECT_FALSE(ParseTheoraIdentification(comment));
    EXPECT_FALSE(ParseTheoraIdentification({}));

    // A zero in either half keeps the header valid but voids the whole rate, so 25/0 also falls
    // back to 15/1 and does not keep its 25.
    for (const auto& [frn, frd] : {std::pair{0u, 1u}, std::pair{25u, 0u}, std::pair{0u, 0u}}) {
        const auto id = ParseTheoraIdentification(TheoraId({frn, frd}));
        ASSERT_TRUE(id);
        EXPECT_FALSE(id->HasFrameRate());
        EXPECT_EQ(id->RateNumerator(), 15u);
        EXPECT_EQ(id->RateDenominator(), 1u);
    }
}

TEST(TheoraPackets, KeyFlagAndGranuleSplit) {
    // The top bit marks a header packet and the next bit an inter frame, so a key frame needs both
    // clear. An empty packet has no byte to test and is not a key.
    const Bytes intra{0x00}, inter{0x40}, header{0x80};
    EXPECT_TRUE(TheoraPacketIsKey(intra));
    EXPECT_FALSE(TheoraPacketIsKey(inter));
    EXPECT_FALSE(TheoraPacketIsKey(header));
    EXPECT_FALSE(TheoraPacketIsKey({}));

    // The frame count is the granule's upper part plus its low shift bits, and a key has those low
    // bits zero. 0xC43 at shift 6 is 49 and 3, giving 52; 0xC40 is 49 and 0, a key. With shift 0
    // there are no low bits, so the granule is the count itself. A granule of -1 gives 0 frames
    // and no key.
    const struct {
        std::int64_t granule;
        int shift;
        std::int64_t frames;
        bool key;
    } cases[] = {
        {0xC43, 6, 52, false},
        {0xC40, 6, 49, true},
        {0, 6, 0, true},
        {-1, 6, 0, false},
        {INT64_MAX, 31, (INT64_MAX >> 31) + ((std::int64_t{1} << 31) - 1), false},
        {INT64_MAX, 0, INT64_MAX, true},
    };
    for (const auto& c : cases) {
        const TheoraGranule split = SplitTheoraGranule(c.granule, c.shift);
        EXPECT_EQ(split.frames, c.frames) << c.granule;
        EXPECT_EQ(split.key, c.key) << c.granule;
    }
}

TEST(OgmStreamHeaderRecord, FieldsAreRead) {
    const auto video = OgmStreamHeader::Parse(OgmHeader("video", "XVID", 400000, 1));
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->IsType("video"));
    EXPECT_EQ(std::string(video->subtype, 4), "XVID");
    EXPECT_EQ(video->timeUnit, 400000);
    // The time unit counts 100 ns steps: 10000000 / 400000 = 25.
    EXPECT_DOUBLE_EQ(video->UnitsPerSecond(), 25.0);
    EXPECT_EQ(video->bufferSize, 65536);
    EXPECT_EQ(video->bitsPerSample, -16);
    EXPECT_EQ(video->width, 0x00030002);
    EXPECT_EQ(video->channels, 2);
    EXPECT_EQ(video->height, 480);

    // An audio subtype is four hexadecimal digits in text, in either case; one that is not
    // hexadecimal, such as XVID, gives tag 0.
    const struct {
        const char* subtype;
        unsigned int tag;
    } tags[] = {{"0055", 0x55}, {"2000", 0x2000}, {"00ff", 0xFF}, {"XVID", 0}};
    for (const auto& t : tags)
        EXPECT_EQ(OgmStreamHeader::Parse(OgmHeader("audio", t.subtype, 10000000, 44100))->FormatTag(), t.tag)
            << t.subtype;
}

TEST(OgmStreamHeaderRecord, ExactUnitsPerSecond) {
    // The rate is 10000000 * samplesPerUnit / timeUnit in lowest terms: 30000000 / 20000000
    // becomes 3/2. The product for 2^62 samples does not fit in 64 bits, so it is refused.
    const struct {
        std::int64_t timeUnit, samplesPerUnit;
        bool has;
        std::uint64_t numerator, denominator;
    } cases[] = {
        {400000, 1, true, 25, 1},                 // 25 frames per second
        {333667, 1, true, 10000000, 333667},      // 29.97 as ogmmerge writes it
        {417083, 1, true, 10000000, 417083},      // 23.976
        {10000000, 44100, true, 44100, 1},        // audio: samples per second
        {20000000, 3, true, 3, 2},                // 1.5 per second
        {0, 1, false, 0, 0},                      // no time unit
        {400000, 0, false, 0, 0},                 // no samples
        {-400000, 1, false, 0, 0},                // negative
        {1, std::int64_t{1} << 62, false, 0, 0},  // beyond 64 bits
    };
    for (const auto& c : cases) {
        const auto h = OgmStreamHeader::Parse(OgmHeader("video", "XVID", c.timeUnit, c.samplesPerUnit));
        ASSERT_TRUE(h);
        std::uint64_t numerator = 0, denominator = 0;
        EXPECT_EQ(h->ExactUnitsPerSecond(&numerator, &denominator), c.has) << c.timeUnit;
        // Without a rate the outputs are not checked; the zeros in those rows are fillers.
        if (!c.has) continue;
        EXPECT_EQ(numerator, c.numerator) << c.timeUnit;
        EXPECT_EQ(denominator, c.denominator) << c.timeUnit;
    }
}

TEST(OgmStreamHeaderRecord, MalformedRecords) {
    EXPECT_FALSE(OgmStreamHeader::Parse(OgmHeader("video", "XVID", 400000, 1, 56)));
    Bytes data = OgmHeader("video", "XVID", 400000, 1);
    data[0] = 0x08;  // a data packet
    EXPECT_FALSE(OgmStreamHeader::Parse(data));
    EXPECT_FALSE(OgmStreamHeader::Parse({}));
    // A zero time unit does not make the record malformed; the rate as a double comes out as 0
    // instead of a division by zero.
    const auto zero = OgmStreamHeader::Parse(OgmHeader("audio", "0001", 0, 44100));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->UnitsPerSecond(), 0.0);
}

TEST(VorbisIdentificationHeader, ChannelsAndRateThroughLibvorbis) {
    Bytes packet = VorbisIdentificationPacket(2, 44100);
    ogg_packet p{};
    // p points into packet's storage, so the later edit of packet[7] is seen through p without
    // rebuilding it. Resizing packet could leave this pointer dangling.
    p.packet = packet.data();
    p.bytes = static_cast<long>(packet.size());
    // libvorbis takes an identification header only from a packet marked as the beginning of its
    // stream.
    p.b_o_s = 1;
    const auto id = ParseVorbisIdentification(&p);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->channels, 2);
    EXPECT_EQ(id->sampleRate, 44100);

    packet[7] = 1;  // a version libvorbis does not know
    EXPECT_FALSE(ParseVorbisIdentification(&p));
    // Cutting the length to 7 leaves only the type byte and the magic, so the altered version byte
    // is now outside the packet and the missing fields cause the refusal.
    p.bytes = 7;
    EXPECT_FALSE(ParseVorbisIdentification(&p));
}

}  // namespace
