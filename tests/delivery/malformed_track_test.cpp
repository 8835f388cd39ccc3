// Audio tracks whose headers describe what cannot be delivered as described: the component answers that
// there is nothing, or reads in pieces it can hold. The sanitizer build checks that no memory function is
// handed the empty carry-over buffer.
#include <gtest/gtest.h>

#include "tests/delivery/delivery_test_support.h"
#include "tests/ogg_reader/synthetic_ogg.h"

namespace {

// Four bits per sample of one channel make sample frames of no whole byte: a request of any length asks for
// no bytes, delivers nothing and is answered with S_OK and no buffer.
TEST(MalformedAudioTrack, SubByteSampleFramesDeliverNothing) {
    SyntheticOgg o;
    o.Page(1, OgmHeader("audio", "0001", 10000000, 8000, 4, 1, 0), 0);
    o.Page(1, OgmComment(), 0);
    for (int i = 1; i <= 4; ++i) o.Page(1, OgmData(true, 400), 400 * i, i == 4);
    ComPtr<IOGMFile3> c = OpenComponent(o.Write("pcm_4_bits.ogm"));
    ASSERT_TRUE(c);
    for (LONG samples : {100, 5000}) {
        IUnknown* audio = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(c->ReadAudioSamples(samples, &audio), S_OK) << samples;
        EXPECT_EQ(audio, nullptr) << samples;
    }
    IUnknown* audio = nullptr;
    EXPECT_EQ(c->ReadAudio(50.0, &audio), S_OK);
    EXPECT_EQ(audio, nullptr);
}

// A header claiming 255 channels at 768 kHz (the most the reader takes) makes one second of audio 390 MB. A
// skip reads and discards it in pieces of a few megabytes (it once asked for one buffer of the whole second,
// which no buffer can hold, and did not move), so the audio position ends where reading the track in small
// requests ends.
TEST(MalformedAudioTrack, SkipOfAVastRateReadsInPieces) {
    SyntheticOgg o;
    constexpr int kChannels = 255, kFramesPerPage = 10, kPages = 4;
    o.Page(1, OgmHeader("audio", "0001", 10000000, 768000, 16, kChannels, 0), 0);
    o.Page(1, OgmComment(), 0);
    for (int i = 1; i <= kPages; ++i)
        o.Page(1, OgmData(true, 2 * kChannels * kFramesPerPage), kFramesPerPage * i, i == kPages);
    const std::string path = o.Write("pcm_vast_rate.ogm");
    auto open = [&] {
        ComPtr<IOGMFile3> c = NewLinkedComponent();
        EXPECT_EQ(c->put_CompressedAudio(VARIANT_TRUE), S_OK);
        EXPECT_EQ(c->OpenFile(BStr(path).Get()), S_OK);
        return c;
    };
    // Where reading the whole track in small requests ends.
    ComPtr<IOGMFile3> reading = open();
    for (int i = 0; i < 100; ++i) {
        IUnknown* audio = nullptr;
        ASSERT_EQ(reading->ReadAudioSamples(7, &audio), S_OK);
        if (!audio) break;
        audio->Release();
    }
    double end = 0.0;
    ASSERT_EQ(reading->get_audioCurrentTime(&end), S_OK);
    ASSERT_GT(end, 0.0);

    ComPtr<IOGMFile3> skipping = open();
    ASSERT_EQ(skipping->SkipAudio(1000.0), S_OK);
    double position = 0.0;
    ASSERT_EQ(skipping->get_audioCurrentTime(&position), S_OK);
    EXPECT_NEAR(position, end, 1e-9);
}

}  // namespace
