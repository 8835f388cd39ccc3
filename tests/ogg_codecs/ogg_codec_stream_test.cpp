// The stream objects the codec rows make, asked about real streams: the first packets of each kind of
// stream in the fixtures (read with libogg), and what each row answers for them.
#include "ogg_codecs/ogg_codec_stream.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ogg_codecs/ogg_codec.h"
#include "ogg_codecs/ogm_stream_header.h"

namespace {

using Packet = std::vector<std::uint8_t>;

// The first `count` packets of every stream of a fixture, by serial.
std::map<int, std::vector<Packet>> FirstPackets(const std::string& name, std::size_t count) {
    std::map<int, std::vector<Packet>> packets;
    std::map<int, ogg_stream_state> streams;
    FILE* file = std::fopen((std::string(KRELL_FIXTURE_DIR) + "/" + name).c_str(), "rb");
    EXPECT_NE(file, nullptr) << name;
    if (!file) return packets;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    for (;;) {
        char* buffer = ogg_sync_buffer(&sync, 4096);
        const std::size_t n = std::fread(buffer, 1, 4096, file);
        if (n == 0) break;
        ogg_sync_wrote(&sync, static_cast<long>(n));
        ogg_page page;
        while (ogg_sync_pageout(&sync, &page) == 1) {
            const int serial = ogg_page_serialno(&page);
            if (!streams.count(serial)) ogg_stream_init(&streams[serial], serial);
            ogg_stream_pagein(&streams[serial], &page);
            ogg_packet packet;
            while (ogg_stream_packetout(&streams[serial], &packet) == 1)
                if (packets[serial].size() < count)
                    packets[serial].emplace_back(packet.packet, packet.packet + packet.bytes);
        }
    }
    for (auto& [serial, state] : streams) ogg_stream_clear(&state);
    ogg_sync_clear(&sync);
    std::fclose(file);
    return packets;
}

ogg_packet AsPacket(Packet& bytes, long number) {
    ogg_packet p{};
    p.packet = bytes.data();
    p.bytes = static_cast<long>(bytes.size());
    p.b_o_s = number == 0;
    p.packetno = number;
    return p;
}

struct RowCase {
    const char* file;
    OggCodec codec;
    OggStreamKind kind;
    std::size_t headers;  // 0: the packets tell
    std::uint64_t rateNumerator, rateDenominator;
    // Of the first two data packets: the units each covers (-1: does not tell) and whether the first is a
    // key.
    std::int64_t firstUnits, secondUnits;
    bool firstKey;
    std::int64_t startTrim, preRoll;
    bool endTrimmed;
};

const RowCase kRows[] = {
    {"theora_vorbis.ogg", OggCodec::Theora, OggStreamKind::Video, 3, 25, 1, 1, 1, true, 0, 0, false},
    {"theora_vorbis.ogg", OggCodec::Vorbis, OggStreamKind::Audio, 3, 44100, 1, 0, 576, true, 0, 0, true},
    {"ogm_xvid_mp3_srt.ogm", OggCodec::OgmVideo, OggStreamKind::Video, 2, 25, 1, 1, 1, true, 0, 0, false},
    {"ogm_xvid_mp3_srt.ogm", OggCodec::OgmAudio, OggStreamKind::Audio, 2, 44100, 1, 1152, 1152, true, 0, 0,
     false},
    {"ogm_xvid_mp3_srt.ogm", OggCodec::OgmText, OggStreamKind::Text, 2, 1000, 1, 200, 600, true, 0, 0, false},
    {"opus_stereo.opus", OggCodec::Opus, OggStreamKind::Audio, 2, 48000, 1, 960, 960, true, 312, 3840, true},
    {"flac_16bit.oga", OggCodec::Flac, OggStreamKind::Audio, 3, 44100, 1, 4096, 4096, true, 0, 0, true},
    {"speex_narrowband.spx", OggCodec::Speex, OggStreamKind::Audio, 2, 8000, 1, 160, 160, true, 0, 0, true},
    {"speex_wideband.spx", OggCodec::Speex, OggStreamKind::Audio, 2, 16000, 1, 640, 640, true, 0, 0, true},
};

TEST(OggCodecStream, EachRowAnswersForTheFixturesStreams) {
    for (const RowCase& c : kRows) {
        SCOPED_TRACE(std::string(c.file) + " " + std::string(OggCodecInfo(c.codec).name));
        std::map<int, std::vector<Packet>> streams = FirstPackets(c.file, 12);
        std::vector<Packet>* packets = nullptr;
        for (auto& [serial, p] : streams)
            if (!p.empty() && IdentifyOggCodec(p[0]).codec == c.codec) packets = &p;
        ASSERT_NE(packets, nullptr);
        ogg_packet first = AsPacket((*packets)[0], 0);
        std::unique_ptr<OggCodecStream> s = OpenOggCodecStream(&first);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Codec(), c.codec);
        EXPECT_EQ(s->Kind(), c.kind);
        EXPECT_EQ(s->HeaderPackets().value_or(0), c.headers);
        EXPECT_EQ(s->RateNumerator(), c.rateNumerator);
        EXPECT_EQ(s->RateDenominator(), c.rateDenominator);
        EXPECT_EQ(s->StartTrim(), c.startTrim);
        EXPECT_EQ(s->SeekPreRoll(), c.preRoll);
        EXPECT_EQ(s->EndTrimmedAtLastGranule(), c.endTrimmed);
        EXPECT_TRUE(s->IsHeader(0, (*packets)[0]));
        // The headers, then data packets: each row tells them apart by number or by content.
        std::vector<std::int64_t> units;
        std::size_t headers = 1;
        for (std::size_t i = 1; i < packets->size() && units.size() < 2; ++i) {
            ogg_packet p = AsPacket((*packets)[i], static_cast<long>(i));
            if (s->IsHeader(i, (*packets)[i])) {
                EXPECT_EQ(units.size(), 0u) << "a header after data, packet " << i;
                s->TakeHeader(&p);
                ++headers;
                continue;
            }
            if (units.empty()) {
                EXPECT_EQ(s->IsKey((*packets)[i]), c.firstKey);
                // Only OGM frames its packets: a type byte and a length field before the payload.
                const std::optional<std::size_t> payload = s->FramedPayloadSize((*packets)[i]);
                const bool ogm = c.codec == OggCodec::OgmVideo || c.codec == OggCodec::OgmAudio ||
                                 c.codec == OggCodec::OgmText;
                EXPECT_EQ(payload.has_value(), ogm);
                if (payload) EXPECT_LT(*payload, (*packets)[i].size());
            }
            units.push_back(s->PacketUnits(&p).value_or(-1));
        }
        if (c.headers) EXPECT_EQ(headers, c.headers);
        ASSERT_EQ(units.size(), 2u);
        EXPECT_EQ(units[0], c.firstUnits);
        EXPECT_EQ(units[1], c.secondUnits);
    }
}

// Granule positions both ways: a Theora granule splits at its header's key-frame shift and composes back;
// an OGM granule names the last frame from 0 or, for audio, the start of the last packet; the other codecs
// count to the end of the packet. Times begin after the units trimmed at the start.
TEST(OggCodecStream, GranulesAndTimes) {
    std::map<int, std::vector<Packet>> theoraFile = FirstPackets("theora_vorbis.ogg", 1);
    std::map<int, std::vector<Packet>> opusFile = FirstPackets("opus_stereo.opus", 1);
    std::map<int, std::vector<Packet>> ogmFile = FirstPackets("ogm_xvid_mp3_srt.ogm", 1);
    std::map<OggCodec, std::unique_ptr<OggCodecStream>> s;
    for (auto* file : {&theoraFile, &opusFile, &ogmFile})
        for (auto& [serial, p] : *file) {
            ogg_packet first = AsPacket(p[0], 0);
            if (std::unique_ptr<OggCodecStream> stream = OpenOggCodecStream(&first))
                s[stream->Codec()] = std::move(stream);
        }
    ASSERT_TRUE(s[OggCodec::Theora] && s[OggCodec::Opus] && s[OggCodec::OgmVideo] && s[OggCodec::OgmAudio]);
    const OggCodecStream& theora = *s[OggCodec::Theora];
    const std::int64_t g = theora.ComposeGranule(48, 2);
    EXPECT_EQ(theora.GranuleEnd(g, 0).units, 50);  // the key frame's number plus the frames since it
    EXPECT_FALSE(theora.GranuleEnd(g, 0).key);
    EXPECT_TRUE(theora.GranuleEnd(theora.ComposeGranule(48, 0), 0).key);
    EXPECT_EQ(theora.UnitsToTime(25), 10000000);

    const OggCodecStream& opus = *s[OggCodec::Opus];
    EXPECT_EQ(opus.GranuleEnd(1272, 960).units, 1272);
    EXPECT_EQ(opus.ComposeGranule(1272, 960), 2232);
    EXPECT_EQ(opus.UnitsToTime(312 + 48000), 10000000);
    EXPECT_EQ(opus.UnitsToTime(0), -65000);  // the pre-skip lies before time 0

    EXPECT_EQ(s[OggCodec::OgmVideo]->GranuleEnd(9, 1).units, 10);
    EXPECT_EQ(s[OggCodec::OgmAudio]->GranuleEnd(1152, 1152).units, 2304);
}

// Headers a row does not take: a stream object is made only for a header a decoder can use.
TEST(OggCodecStream, UnusableHeadersMakeNoStream) {
    std::map<int, std::vector<Packet>> opus = FirstPackets("opus_stereo.opus", 1);
    std::map<int, std::vector<Packet>> flac = FirstPackets("flac_16bit.oga", 1);
    std::map<int, std::vector<Packet>> speex = FirstPackets("speex_narrowband.spx", 1);
    Packet opusHead = opus.begin()->second[0];
    Packet flacHead = flac.begin()->second[0];
    Packet speexHead = speex.begin()->second[0];
    struct Case {
        const char* what;
        Packet packet;
    };
    std::vector<Case> cases;
    Packet p = opusHead;
    p[9] = 3;  // three channels in mapping family 0
    cases.push_back({"opus family 0 with 3 channels", p});
    p = opusHead;
    p.resize(10);
    cases.push_back({"opus head cut short", p});
    p = flacHead;
    p[27] = p[28] = 0;  // STREAMINFO's rate: its top 16 bits
    p[29] &= 0x0F;
    cases.push_back({"flac without a rate", p});
    p = speexHead;
    p[40] = 9;  // the mode: 0 to 2
    cases.push_back({"speex of an unknown mode", p});
    p = speexHead;
    p[48] = 3;  // channels
    cases.push_back({"speex with 3 channels", p});
    for (Case& c : cases) {
        ogg_packet first = AsPacket(c.packet, 0);
        EXPECT_EQ(OpenOggCodecStream(&first), nullptr) << c.what;
    }
    // And the unchanged headers make one.
    for (Packet* good : {&opusHead, &flacHead, &speexHead}) {
        ogg_packet first = AsPacket(*good, 0);
        EXPECT_NE(OpenOggCodecStream(&first), nullptr);
    }
}

}  // namespace
