// Theora streams with 0-byte packets (repeat frames, legal Theora) written in compressed mode and copied by
// the remux: every packet reaches the file, pages of nothing but empty packets included, each stream's
// last page carries the end-of-stream mark, and the file keeps its frame count and duration. A compressed
// audio unit with nothing after its header is refused and the file is still finished.
#include <ogg/ogg.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "tests/ogm_writer/written_file_pages.h"
#include "tests/support/temporary_folder.h"
#include "tools/ogmfile/component_host.h"
#include "tools/ogmfile/remux.h"
#include "writing_test_support.h"

namespace {

constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80040308);

const ComponentHost& Host() {
    static ComponentHost host(false);
    return host;
}

struct SourceFrame {
    std::vector<BYTE> bytes;
    bool key = false;
};

// The Theora header packets and frames of the fixture, as the file stores them.
void TheoraOfFixture(std::vector<std::vector<unsigned char>>* headers, std::vector<SourceFrame>* frames) {
    for (const WrittenStream& stream : ReadStreams(Fixture("theora_vorbis.ogg"))) {
        if (stream.codec != "theora") continue;
        for (std::size_t i = 0; i < stream.packets.size(); ++i) {
            const auto& bytes = stream.packets[i].bytes;
            if (i < 3) {
                headers->push_back(bytes);
            } else {
                // A data packet's first bit is 0; the next tells an inter frame.
                frames->push_back(
                    {std::vector<BYTE>(bytes.begin(), bytes.end()), !bytes.empty() && !(bytes[0] & 0x40)});
            }
        }
    }
}

// The frames with a repeat frame after every fifth and three at the end, so that the last pages hold only
// empty packets.
std::vector<SourceFrame> WithRepeats(const std::vector<SourceFrame>& frames) {
    std::vector<SourceFrame> out;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        out.push_back(frames[i]);
        if (i % 5 == 4) out.push_back({});
    }
    for (int i = 0; i < 3; ++i) out.push_back({});
    return out;
}

int GranuleShift(const std::vector<unsigned char>& identification) {
    return ((identification[40] << 8 | identification[41]) >> 5) & 31;
}

// Every stream's last page, and no other, carries the end-of-stream mark.
void ExpectEndOfStreamOnEveryStream(const std::string& path) {
    long trailing = -1;
    const auto pages = ogm_test::ReadPages(path, &trailing);
    EXPECT_EQ(trailing, 0);
    std::map<std::uint32_t, std::size_t> last;
    for (std::size_t i = 0; i < pages.size(); ++i) last[pages[i].serial] = i;
    for (std::size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i].eos, last[pages[i].serial] == i) << "page " << i;
}

void ExpectValid(const std::string& path) {
    const auto validate = ogm_test::RunCommand("oggz-validate '" + path + "'");
    EXPECT_EQ(validate.status, 0) << validate.output;
    EXPECT_EQ(validate.output, "");
}

TEST(EmptyPackets, CompressedTheoraWithRepeatFramesAndARefusedHeaderOnlyAudioUnit) {
    std::vector<std::vector<unsigned char>> headers;
    std::vector<SourceFrame> source;
    TheoraOfFixture(&headers, &source);
    ASSERT_FALSE(source.empty());
    const std::vector<SourceFrame> frames = WithRepeats(source);

    // The writer's Theora stream is set up from the fixture's format, so its headers are the fixture's.
    ComPtr<IOGMFile3> reading = NewComponent();
    ASSERT_EQ(Open(reading.Get(), Fixture("theora_vorbis.ogg")), S_OK);
    ComPtr<IUnknown> videoFormat;
    ASSERT_EQ(reading->get_videoFormat(videoFormat.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IOGMFile3> writer = NewComponent();
    WriteRequest audio;
    audio.audio = true;
    PutFormats(writer.Get(), audio);
    ASSERT_EQ(writer->put_videoTracksCount(1), S_OK);
    ASSERT_EQ(writer->put_videoFormat(videoFormat.Get()), S_OK);
    TemporaryFolder dir;
    const std::string path = dir.File("repeats.ogg");
    ASSERT_EQ(Create(writer.Get(), path), S_OK) << TakeErrorDescription();
    ASSERT_EQ(writer->put_CompressedVideo(VARIANT_TRUE), S_OK);

    const double frameMs = 40.0;
    const std::int64_t samplesPerFrame = 44100 / 25;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        auto frame = MakeCompressedFrame(frames[i].bytes, frames[i].key, i * frameMs, frameMs);
        ASSERT_EQ(writer->WriteVideo(frame.Get()), S_OK) << "frame " << i;
        auto pcm = MakePcm(44100, 2, static_cast<std::int64_t>(i) * samplesPerFrame, samplesPerFrame);
        ASSERT_EQ(writer->WriteAudio(pcm.Get()), S_OK);
        if (i == frames.size() / 2) {
            // A compressed unit that is only its 18-byte header: refused, and the host is told.
            ASSERT_EQ(writer->put_CompressedAudio(VARIANT_TRUE), S_OK);
            auto empty = MakeCompressedAudio(std::vector<BYTE>(18, 0), {}, i * frameMs);
            EXPECT_EQ(writer->WriteAudio(empty.Get()), kInvalidArgument);
            EXPECT_EQ(TakeErrorDescription(), "Invalid argument.");
            ASSERT_EQ(writer->put_CompressedAudio(VARIANT_FALSE), S_OK);
        }
    }
    ASSERT_EQ(writer->CloseFile(), S_OK) << TakeErrorDescription();
    EXPECT_EQ(StatusOf(writer.Get()), 0);

    ExpectValid(path);
    ExpectEndOfStreamOnEveryStream(path);
    const auto streams = ReadStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    ASSERT_EQ(streams[0].codec, "theora");
    ASSERT_EQ(streams[0].packets.size(), 3 + frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(streams[0].packets[3 + i].bytes.size(), frames[i].bytes.size()) << "frame " << i;
    // The last page holds only the three repeat frames and still ends the stream at the last frame.
    const std::int64_t lastGranule = streams[0].packets.back().granule;
    const int shift = GranuleShift(streams[0].packets[0].bytes);
    EXPECT_EQ((lastGranule >> shift) + (lastGranule & ((1 << shift) - 1)),
              static_cast<std::int64_t>(frames.size()));
    const auto probed = ProbeStreams(path);
    ASSERT_EQ(probed.size(), 2u);
    EXPECT_NEAR(std::stod(probed[0].at("duration")), frames.size() * frameMs / 1000.0, 1e-3);
}

// A Theora file with repeat frames, made with libogg, and its remux: the copy holds every packet, empty ones
// included, ends the stream and has the source's frame count and duration.
TEST(EmptyPackets, RemuxKeepsRepeatFrames) {
    std::vector<std::vector<unsigned char>> headers;
    std::vector<SourceFrame> source;
    TheoraOfFixture(&headers, &source);
    ASSERT_EQ(headers.size(), 3u);
    const std::vector<SourceFrame> frames = WithRepeats(source);
    const int shift = GranuleShift(headers[0]);

    TemporaryFolder dir;
    const std::string input = dir.File("repeats.ogv"), copy = dir.File("copy.ogv");
    {
        ogg_stream_state stream;
        ogg_stream_init(&stream, 0x1234);
        std::FILE* out = std::fopen(input.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        auto writePages = [&](bool flush) {
            ogg_page page;
            while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
                std::fwrite(page.header, 1, static_cast<std::size_t>(page.header_len), out);
                std::fwrite(page.body, 1, static_cast<std::size_t>(page.body_len), out);
            }
        };
        std::int64_t number = 0, keyNumber = 0, sinceKey = 0;
        for (std::size_t i = 0; i < headers.size(); ++i) {
            ogg_packet packet{headers[i].data(), static_cast<long>(headers[i].size()), i == 0, 0, 0,
                              number++};
            ogg_stream_packetin(&stream, &packet);
            if (i == 0) writePages(true);
        }
        writePages(true);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].key) {
                keyNumber += sinceKey + 1;
                sinceKey = 0;
            } else {
                ++sinceKey;
            }
            std::vector<BYTE> bytes = frames[i].bytes;
            ogg_packet packet{bytes.empty() ? nullptr : bytes.data(),
                              static_cast<long>(bytes.size()),
                              0,
                              i + 1 == frames.size(),
                              keyNumber << shift | sinceKey,
                              number++};
            ogg_stream_packetin(&stream, &packet);
            writePages(false);
        }
        writePages(true);
        std::fclose(out);
        ogg_stream_clear(&stream);
    }
    ExpectValid(input);

    RemuxResult result;
    ASSERT_NO_THROW(result = Remux(Host(), input, copy));
    EXPECT_EQ(result.frames, static_cast<long>(frames.size()));
    ExpectValid(copy);
    ExpectEndOfStreamOnEveryStream(copy);
    const auto streams = ReadStreams(copy);
    ASSERT_EQ(streams.size(), 1u);
    ASSERT_EQ(streams[0].packets.size(), 3 + frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(streams[0].packets[3 + i].bytes,
                  std::vector<unsigned char>(frames[i].bytes.begin(), frames[i].bytes.end()))
            << "frame " << i;
    const auto sourceProbe = ProbeStreams(input), copyProbe = ProbeStreams(copy);
    ASSERT_EQ(copyProbe.size(), 1u);
    EXPECT_EQ(copyProbe[0].at("duration"), sourceProbe[0].at("duration"));
    EXPECT_EQ(copyProbe[0].at("nb_read_frames"), sourceProbe[0].at("nb_read_frames"));
}

}  // namespace
