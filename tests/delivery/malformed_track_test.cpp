// Audio tracks whose headers describe nothing that can be delivered: the component answers that there is
// nothing, and the sanitizer build checks that no memory function is handed the empty carry-over buffer.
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

}  // namespace
