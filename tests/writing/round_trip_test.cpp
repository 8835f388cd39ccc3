// Compressed mode both ways: the frames and Vorbis packets read from a Theora/Vorbis fixture are written
// through the component as they are, and the file holds the same packets with the key frames and times they
// were given.
#include "tests/ogm_writer/written_file_pages.h"
#include "tests/writing/compressed_copy.h"
#include "writing_test_support.h"

namespace {

struct TrackContent {
    std::vector<CopiedFrame> frames;
    std::vector<std::vector<BYTE>> frameBytes;
    std::vector<CopiedPacket> packets;
};

TrackContent ReadThroughComponent(const std::string& path) {
    TrackContent content;
    ComPtr<IOGMFile3> component = NewComponent();
    EXPECT_EQ(Open(component.Get(), path), S_OK) << TakeErrorDescription();
    CompressedReader reader(component.Get());
    while (auto frame = reader.NextFrame()) {
        BYTE* buffer = nullptr;
        LONG size = 0;
        frame->frame->get_Buffer(&buffer);
        frame->frame->get_BufferSize(&size);
        content.frameBytes.emplace_back(buffer, buffer + size);
        content.frames.push_back(std::move(*frame));
    }
    while (auto packet = reader.NextPacket()) content.packets.push_back(std::move(*packet));
    return content;
}

struct RoundTripCase {
    const char* fixture;
    LONG vorbisSetting;  // the quality the fixture's audio was encoded with, so the headers fit its packets
};
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.fixture;
}

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {
  protected:
    void SetUp() override {
        source_ = Fixture(GetParam().fixture);
        copy_ = dir_.Path("copy.ogg");
        original_ = ReadThroughComponent(source_);
        ASSERT_FALSE(original_.frames.empty());
        ASSERT_FALSE(original_.packets.empty());
        ComPtr<IOGMFile3> reading = NewComponent();
        ASSERT_EQ(Open(reading.Get(), source_), S_OK);
        ComPtr<IOGMFile3> writer = NewComponent();
        ClearErrorInfo();
        CopyResult result;
        ASSERT_EQ(CopyCompressed(reading.Get(), writer.Get(), copy_, GetParam().vorbisSetting, &result), S_OK)
            << TakeErrorDescription();
        EXPECT_EQ(TakeErrorDescription(), "<none>");  // no unit was lost on the way
        ASSERT_EQ(result.frames, static_cast<std::int64_t>(original_.frames.size()));
        ASSERT_EQ(result.packets, static_cast<std::int64_t>(original_.packets.size()));
    }

    ogm_test::TempDir dir_;
    std::string source_, copy_;
    TrackContent original_;
};

TEST_P(RoundTripTest, FileHoldsThePacketsKeyFramesAndTimesGiven) {
    const auto streams = ReadStreams(copy_);
    ASSERT_EQ(streams.size(), 2u);
    const WrittenStream& video = streams[0];
    const WrittenStream& audio = streams[1];
    ASSERT_EQ(video.codec, "theora");
    ASSERT_EQ(audio.codec, "vorbis");

    // Theora: every frame as it was read, and each page's granule position counts the key frames the host
    // marked (key-frame number above the shift, frames since it below).
    ASSERT_EQ(video.packets.size(), original_.frames.size() + 3);
    const std::vector<unsigned char>& id = video.packets[0].bytes;
    ASSERT_GE(id.size(), 42u);
    const int shift = ((id[40] << 8 | id[41]) >> 5) & 31;
    std::int64_t keyNumber = 0, sinceKey = 0;
    int pagesChecked = 0;
    for (std::size_t i = 0; i < original_.frames.size(); ++i) {
        if (original_.frames[i].key) {
            keyNumber += sinceKey + 1;
            sinceKey = 0;
        } else {
            ++sinceKey;
        }
        const WrittenPacket& written = video.packets[i + 3];
        EXPECT_EQ(written.bytes,
                  std::vector<unsigned char>(original_.frameBytes[i].begin(), original_.frameBytes[i].end()))
            << "frame " << i;
        if (written.granule != -1) {
            EXPECT_EQ(written.granule, keyNumber << shift | sinceKey) << "frame " << i;
            ++pagesChecked;
        }
    }
    EXPECT_GT(pagesChecked, 0);

    // Vorbis: every packet, and each page's granule position is that of its last packet.
    ASSERT_EQ(audio.packets.size(), original_.packets.size() + 3);
    for (std::size_t i = 0; i < original_.packets.size(); ++i) {
        const WrittenPacket& written = audio.packets[i + 3];
        EXPECT_EQ(written.bytes, original_.packets[i].bytes) << "packet " << i;
        if (written.granule != -1) {
            EXPECT_EQ(written.granule, original_.packets[i].granule) << "packet " << i;
        }
    }

    // The encoders' headers fit the copied packets: the copy is a sound file that decodes cleanly.
    ogm_test::CommandResult validate = ogm_test::RunCommand("oggz-validate '" + copy_ + "'");
    EXPECT_EQ(validate.status, 0) << validate.output;
    ogm_test::CommandResult decode =
        ogm_test::RunCommand("ffmpeg -nostdin -v error -i '" + copy_ + "' -f null -");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.output, "");
    const auto probed = ProbeStreams(copy_);
    ASSERT_EQ(probed.size(), 2u);
    EXPECT_EQ(probed[0].at("nb_read_frames"), std::to_string(original_.frames.size()));
}

// Reading the copy back through the component gives the packets, key flags and times that were written.
TEST_P(RoundTripTest, ReadBackGivesTheSameFramesAndPackets) {
    const TrackContent back = ReadThroughComponent(copy_);
    ASSERT_EQ(back.frames.size(), original_.frames.size());
    for (std::size_t i = 0; i < back.frames.size(); ++i) {
        EXPECT_EQ(back.frameBytes[i], original_.frameBytes[i]) << "frame " << i;
        EXPECT_EQ(back.frames[i].key, original_.frames[i].key) << "frame " << i;
        EXPECT_NEAR(back.frames[i].timeStamp, original_.frames[i].timeStamp, 1.0) << "frame " << i;
    }
    ASSERT_EQ(back.packets.size(), original_.packets.size());
    for (std::size_t i = 0; i < back.packets.size(); ++i) {
        EXPECT_EQ(back.packets[i].bytes, original_.packets[i].bytes) << "packet " << i;
        EXPECT_EQ(back.packets[i].granule, original_.packets[i].granule) << "packet " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTripTest,
                         ::testing::Values(RoundTripCase{"theora_vorbis.ogg", 0},
                                           RoundTripCase{"theora_vorbis_ntsc.ogg", 0}),
                         [](const auto& info) {
                             std::string name = info.param.fixture;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
