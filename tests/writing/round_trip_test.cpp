// Compressed mode both ways, through the tool's remux: the frames and Vorbis packets read from a
// Theora/Vorbis fixture are written through the component as they are, and the file holds the same packets
// with the key frames and times they were given.
#include <algorithm>

#include "tests/ogm_writer/written_file_pages.h"
#include "tests/support/temporary_folder.h"
#include "tools/ogmfile/component_host.h"
#include "tools/ogmfile/remux.h"
#include "tools/ogmfile/vorbis_packet_reader.h"
#include "writing_test_support.h"

namespace {

// The tool's host, on the modules the test environment registered.
const ComponentHost& Host() {
    static ComponentHost host(false);
    return host;
}

struct CopiedFrame {
    bool key = false;
    double timeStamp = 0.0;
    std::vector<BYTE> bytes;
};

struct TrackContent {
    std::vector<CopiedFrame> frames;
    std::vector<VorbisPacket> packets;
};

TrackContent ReadThroughComponent(const std::string& path) {
    TrackContent content;
    ComPtr<IOGMFile3> component = NewComponent();
    component->put_CompressedVideo(VARIANT_TRUE);
    component->put_CompressedAudio(VARIANT_TRUE);
    EXPECT_EQ(Open(component.Get(), path), S_OK) << TakeErrorDescription();
    for (;;) {
        ComPtr<IUnknown> unit;
        if (FAILED(component->ReadVideo(unit.ReleaseAndGetAddressOf())) || !unit) break;
        auto frame = unit.As<IKrellCompressedVideoFrame>();
        auto data = unit.As<IKrellMediaData>();
        if (!frame || !data) break;  // the blank picture that pads a track
        CopiedFrame copied;
        VARIANT_BOOL key = VARIANT_FALSE;
        frame->get_IsKeyFrame(&key);
        copied.key = key != VARIANT_FALSE;
        data->get_TimeStamp(&copied.timeStamp);
        BYTE* buffer = nullptr;
        LONG size = 0;
        data->get_Buffer(&buffer);
        data->get_BufferSize(&size);
        if (size > 0) copied.bytes.assign(buffer, buffer + size);
        content.frames.push_back(std::move(copied));
    }
    LONG audioTracks = 0;
    component->get_audioTracksCount(&audioTracks);
    if (audioTracks > 0) {
        VorbisPacketReader reader(component.Get(), path);
        while (auto packet = reader.Next()) content.packets.push_back(std::move(*packet));
    }
    return content;
}

class RoundTripTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        source_ = Fixture(GetParam());
        copy_ = dir_.File("copy.ogg");
        original_ = ReadThroughComponent(source_);
        ASSERT_FALSE(original_.frames.empty());
        ASSERT_FALSE(original_.packets.empty());
        ClearErrorInfo();
        RemuxResult result;
        ASSERT_NO_THROW(result = Remux(Host(), source_, copy_));
        EXPECT_EQ(TakeErrorDescription(), "<none>");  // no unit was lost on the way
        ASSERT_EQ(result.frames, static_cast<long>(original_.frames.size()));
        ASSERT_EQ(result.audioPackets, static_cast<long>(original_.packets.size()));
    }

    TemporaryFolder dir_;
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
        EXPECT_EQ(written.bytes, original_.frames[i].bytes) << "frame " << i;
        if (written.granule != -1) {
            EXPECT_EQ(written.granule, keyNumber << shift | sinceKey) << "frame " << i;
            ++pagesChecked;
        }
    }
    EXPECT_GT(pagesChecked, 0);

    // Vorbis: every packet, and each page's granule position is that of its last packet, up to the source's
    // last granule, where the source's samples end: the padding of the last block stays cut off.
    std::int64_t sourceEnd = -1;
    for (const WrittenStream& stream : ReadStreams(source_))
        if (stream.codec == "vorbis")
            for (const WrittenPacket& packet : stream.packets)
                if (packet.granule != -1) sourceEnd = packet.granule;
    ASSERT_GT(sourceEnd, 0);
    ASSERT_EQ(audio.packets.size(), original_.packets.size() + 3);
    for (std::size_t i = 0; i < original_.packets.size(); ++i) {
        const WrittenPacket& written = audio.packets[i + 3];
        EXPECT_EQ(written.bytes, original_.packets[i].bytes) << "packet " << i;
        if (written.granule != -1) {
            EXPECT_EQ(written.granule, std::min(original_.packets[i].endGranule, sourceEnd))
                << "packet " << i;
        }
    }
    EXPECT_EQ(audio.packets.back().granule, sourceEnd);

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
        EXPECT_EQ(back.frames[i].bytes, original_.frames[i].bytes) << "frame " << i;
        EXPECT_EQ(back.frames[i].key, original_.frames[i].key) << "frame " << i;
        EXPECT_NEAR(back.frames[i].timeStamp, original_.frames[i].timeStamp, 1.0) << "frame " << i;
    }
    ASSERT_EQ(back.packets.size(), original_.packets.size());
    for (std::size_t i = 0; i < back.packets.size(); ++i) {
        EXPECT_EQ(back.packets[i].bytes, original_.packets[i].bytes) << "packet " << i;
        EXPECT_EQ(back.packets[i].endGranule, original_.packets[i].endGranule) << "packet " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTripTest,
                         ::testing::Values("theora_vorbis.ogg", "theora_vorbis_ntsc.ogg"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
