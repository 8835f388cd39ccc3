// Decoding through the video codec object, compared frame by frame with ffmpeg's decode of the same file.
#include <gtest/gtest.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "media_objects/color_space.h"
#include "platform/usable_cores.h"
#include "platform/win_media_types.h"
#include "tests/media_library/data_objects/media_test_support.h"
#include "tests/media_library/video_codec/video_codec_support.h"
#include "tests/support/cpu_set.h"
#include "tests/support/temporary_folder.h"

namespace {

struct DecodeCase {
    const char* name;
    const char* file;             // a fixture, or a file made by `ffmpegArguments`
    const char* ffmpegArguments;  // null for a fixture
    LONG codecId;
    const char* fourcc;
    bool exact;  // 4:2:0 sources decode bit-exactly; the others are compared by PSNR
};

constexpr const char* kSource = "-f lavfi -i testsrc=size=176x144:rate=25 -t 2 ";

const DecodeCase kDecodeCases[] = {
    {"TheoraFixture", "theora_vorbis.ogg", nullptr, kCodecTheora, "THEO", true},
    {"TheoraOddSize", "theora_odd.ogg",
     "-f lavfi -i testsrc=size=91x69:rate=25 -t 1 -pix_fmt yuv420p -c:v libtheora -q:v 6", kCodecTheora,
     "THEO", true},
    {"Theora444", "theora_444.ogg", nullptr, kCodecTheora, "THEO", false},
    {"XvidOgm", "ogm_xvid_mp3_srt.ogm", nullptr, kCodecMpeg4, "XVID", true},
    {"Mpeg4BFramesAvi", "mpeg4.avi", "-c:v mpeg4 -vtag XVID -bf 2 -g 12 -q:v 5", kCodecMpeg4, "XVID", true},
    {"H264Ogm", "ogm_h264.ogm", nullptr, kCodecH264, "H264", true},
    {"H264BFramesMp4", "h264.mp4",
     "-f lavfi -i testsrc=size=176x144:rate=30000/1001 -t 2 -c:v libx264 -pix_fmt yuv420p -bf 2 -g 24",
     kCodecH264, "H264", true},
    {"Mpeg1", "mpeg1.mpg", "-c:v mpeg1video -bf 2 -g 12 -f mpeg", kCodecMpeg1or2, "MPG1", true},
    {"Mpeg2", "mpeg2.m2v", "-c:v mpeg2video -bf 2 -g 12 -f mpeg2video", kCodecMpeg1or2, "MPG2", true},
    {"Mjpeg422", "ogm_mjpeg_422.ogm", nullptr, kCodecMjpeg, "MJPG", false},
    {"Mjpeg420", "ogm_mjpeg_420.ogm", nullptr, kCodecMjpeg, "MJPG", false},
};

class VideoDecodeTest : public ::testing::TestWithParam<DecodeCase> {
  protected:
    static void SetUpTestSuite() { scratch_ = std::make_unique<TemporaryFolder>("krell_video_decode"); }
    static void TearDownTestSuite() { scratch_.reset(); }

    static std::filesystem::path Input(const DecodeCase& c) {
        if (!c.ffmpegArguments) return Fixture(c.file);
        std::filesystem::path file = scratch_->File(c.file);
        if (!std::filesystem::exists(file)) {
            std::string arguments = c.ffmpegArguments;
            if (arguments.rfind("-f lavfi", 0) != 0) arguments = kSource + arguments;
            EXPECT_TRUE(RunFfmpeg(arguments + " '" + file.string() + "'"));
        }
        return file;
    }

    static std::unique_ptr<TemporaryFolder> scratch_;
};

std::unique_ptr<TemporaryFolder> VideoDecodeTest::scratch_;

// Every packet in, a GetOutput after each, then the end of the stream drains the rest: the pictures are those
// ffmpeg decodes, in the same order, each with the time of the packet it came from.
TEST_P(VideoDecodeTest, GivesFfmpegsPictures) {
    const DecodeCase& c = GetParam();
    std::filesystem::path file = Input(c);
    DemuxedVideo video = DemuxVideo(file);
    ASSERT_FALSE(video.packets.empty());
    ComPtr<IKrellVideoFormat> format =
        MakeDecoderFormat(c.codecId, MakeFourCC(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3]), video);
    ASSERT_TRUE(format);
    ComPtr<IKrellVideoCodec> codec = MakeRunningDecoder(format.Get());
    ASSERT_TRUE(codec);
    ULONG color = 0;
    EXPECT_EQ(codec->get_OutputColorSpace(&color), S_OK);
    EXPECT_EQ(color, kColorYuv420);

    std::vector<DecodedPicture> pictures;
    FeedPackets(codec.Get(), video.packets, 0, video.packets.size(), &pictures);
    Drain(codec.Get(), &pictures);

    const std::size_t frameBytes =
        static_cast<std::size_t>(video.width) * video.height +
        2 * static_cast<std::size_t>((video.width + 1) / 2) * ((video.height + 1) / 2);
    for (const DecodedPicture& picture : pictures) {
        EXPECT_EQ(picture.color, kColorYuv420);
        EXPECT_EQ(picture.width, video.width);
        EXPECT_EQ(picture.height, video.height);
        ASSERT_EQ(picture.bytes.size(), frameBytes);
    }
    if (c.exact) {
        EXPECT_EQ(Md5s(pictures), FfmpegFrameMd5(file));
    } else {
        std::vector<std::vector<std::uint8_t>> reference = FfmpegRawFrames(file, "yuv420p", frameBytes);
        ASSERT_EQ(pictures.size(), reference.size());
        for (std::size_t i = 0; i < pictures.size(); ++i)
            EXPECT_GT(Psnr(pictures[i].bytes.data(), reference[i].data(), frameBytes), 45.0) << "frame " << i;
    }

    // Times pass through exactly, whatever order the decoder puts the pictures in.
    std::vector<double> given, returned;
    for (const DemuxedPacket& packet : video.packets) given.push_back(packet.timeMs);
    for (const DecodedPicture& picture : pictures) {
        EXPECT_TRUE(picture.timeStampValid);
        returned.push_back(picture.timeStamp);
    }
    // Where every packet has its presentation time, the pictures come out in time order.
    if (std::all_of(video.packets.begin(), video.packets.end(),
                    [](const DemuxedPacket& p) { return p.hasPts; })) {
        EXPECT_TRUE(std::is_sorted(returned.begin(), returned.end()));
    }
    std::sort(given.begin(), given.end());
    std::sort(returned.begin(), returned.end());
    EXPECT_EQ(returned, given);
}

INSTANTIATE_TEST_SUITE_P(Sources, VideoDecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) {
                             return std::string(info.param.name);
                         });

// The I420 pictures libtheora itself decodes from `video` (its headers as the 16-bit length layout), cropped
// to the picture region, one MD5 per frame.
std::vector<std::string> LibtheoraFrameMd5(const DemuxedVideo& video) {
    std::vector<std::string> md5s;
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    const std::vector<std::uint8_t>& block = video.extradata;
    ogg_int64_t packetNumber = 0;
    for (std::size_t pos = 0; block.size() - pos >= 2;) {
        std::size_t length = (block[pos] << 8) | block[pos + 1];
        pos += 2;
        if (length > block.size() - pos) break;
        ogg_packet header{};
        header.packet = const_cast<unsigned char*>(block.data() + pos);
        header.bytes = static_cast<long>(length);
        header.b_o_s = packetNumber == 0;
        header.packetno = packetNumber++;
        EXPECT_GE(th_decode_headerin(&info, &comment, &setup, &header), 0);
        pos += length;
    }
    th_dec_ctx* decoder = th_decode_alloc(&info, setup);
    th_setup_free(setup);
    EXPECT_NE(decoder, nullptr);
    for (std::size_t i = 0; decoder && i < video.packets.size(); ++i) {
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char*>(video.packets[i].data.data());
        packet.bytes = static_cast<long>(video.packets[i].data.size());
        packet.packetno = packetNumber++;
        packet.granulepos = -1;
        int result = th_decode_packetin(decoder, &packet, nullptr);
        EXPECT_TRUE(result == 0 || result == TH_DUPFRAME) << "packet " << i;
        th_ycbcr_buffer planes;
        th_decode_ycbcr_out(decoder, planes);
        std::vector<std::uint8_t> picture;
        for (int plane = 0; plane < 3; ++plane) {
            const unsigned shift = plane == 0 ? 0 : 1;
            const unsigned x0 = info.pic_x >> shift, x1 = (info.pic_x + info.pic_width + shift) >> shift;
            const unsigned y0 = info.pic_y >> shift, y1 = (info.pic_y + info.pic_height + shift) >> shift;
            for (unsigned row = y0; row < y1; ++row) {
                const unsigned char* line =
                    planes[plane].data + static_cast<std::ptrdiff_t>(row) * planes[plane].stride;
                picture.insert(picture.end(), line + x0, line + x1);
            }
        }
        md5s.push_back(Md5Hex(picture.data(), picture.size()));
    }
    if (decoder) th_decode_free(decoder);
    th_comment_clear(&comment);
    th_info_clear(&info);
    return md5s;
}

// libavcodec's Theora decoder, which the codec object uses, gives libtheora's own pictures bit for bit.
TEST(TheoraDecode, MatchesLibtheora) {
    for (const char* name : {"theora_vorbis.ogg", "theora_vorbis_ntsc.ogg"}) {
        DemuxedVideo video = DemuxVideo(Fixture(name));
        ASSERT_FALSE(video.packets.empty()) << name;
        ComPtr<IKrellVideoFormat> format = MakeDecoderFormat(kCodecTheora, MakeFourCC("THEO"), video);
        ComPtr<IKrellVideoCodec> codec = MakeRunningDecoder(format.Get());
        ASSERT_TRUE(codec);
        std::vector<DecodedPicture> pictures;
        FeedPackets(codec.Get(), video.packets, 0, video.packets.size(), &pictures);
        Drain(codec.Get(), &pictures);
        EXPECT_EQ(pictures.size(), video.packets.size()) << name;
        EXPECT_EQ(Md5s(pictures), LibtheoraFrameMd5(video)) << name;
    }
}

class TheoraDecodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        video_ = DemuxVideo(Fixture("theora_vorbis.ogg"));
        ASSERT_GT(video_.packets.size(), 30u);
        reference_ = FfmpegFrameMd5(Fixture("theora_vorbis.ogg"));
        ASSERT_EQ(reference_.size(), video_.packets.size());
        format_ = MakeDecoderFormat(kCodecTheora, MakeFourCC("THEO"), video_);
        ASSERT_TRUE(format_);
    }

    DemuxedVideo video_;
    std::vector<std::string> reference_;
    ComPtr<IKrellVideoFormat> format_;
};

// The decoder's frame threads are counted from the CPUs the process may use: each thread beyond the first
// holds one picture back, so on n CPUs the pictures of k packets come out k - (n - 1) at a time, every one
// of them right. (Counted from the machine's cores, a thread limited to one CPU held back seven.)
TEST_F(TheoraDecodeTest, FrameThreadsFollowTheCpuSet) {
    const std::vector<int> allowed = AllowedCpus();
    ASSERT_FALSE(allowed.empty());
    constexpr std::size_t kPackets = 6;
    for (std::size_t count = 1; count <= std::min<std::size_t>(allowed.size(), 3); ++count) {
        std::vector<DecodedPicture> pictures;
        ASSERT_TRUE(RunOnCpus(std::span(allowed).first(count), [&] {
            ComPtr<IKrellVideoCodec> codec = MakeRunningDecoder(format_.Get());
            if (codec) FeedPackets(codec.Get(), video_.packets, 0, kPackets, &pictures);
        }));
        ASSERT_EQ(pictures.size(), kPackets - (count - 1)) << count << " CPUs";
        const std::vector<std::string> md5 = Md5s(pictures);
        EXPECT_TRUE(std::equal(md5.begin(), md5.end(), reference_.begin())) << count << " CPUs";
    }
}

// A packet marked as a discontinuity throws away what the decoder holds: after a jump to a key frame the
// pictures are exactly those from that key frame on, with nothing left over from before the jump.
TEST_F(TheoraDecodeTest, DiscontinuityFlushesTheDecoder) {
    ComPtr<IKrellVideoCodec> codec = MakeRunningDecoder(format_.Get());
    ASSERT_TRUE(codec);
    // A Theora data packet is a key frame when bit 6 of its first byte is clear.
    std::size_t jump = 0;
    for (std::size_t i = 20; i < video_.packets.size() && !jump; ++i)
        if (!video_.packets[i].data.empty() && !(video_.packets[i].data[0] & 0x40)) jump = i;
    ASSERT_GT(jump, 0u);

    std::vector<DecodedPicture> before;
    FeedPackets(codec.Get(), video_.packets, 0, 10, &before);
    ASSERT_LE(before.size(), 10u);
    std::vector<std::string> md5Before = Md5s(before);
    EXPECT_TRUE(std::equal(md5Before.begin(), md5Before.end(), reference_.begin()));

    std::vector<DecodedPicture> after;
    ComPtr<IKrellMediaData> first = MakeCompressedFrame(video_.packets[jump], true);
    ASSERT_EQ(codec->PutInput(0, first.Get()), S_OK);
    TakeOutputs(codec.Get(), &after);
    FeedPackets(codec.Get(), video_.packets, jump + 1, video_.packets.size(), &after);
    Drain(codec.Get(), &after);
    EXPECT_EQ(Md5s(after), std::vector<std::string>(reference_.begin() + static_cast<std::ptrdiff_t>(jump),
                                                    reference_.end()));
}

// Pictures earlier than the discard time come out without a buffer but with their size and times, the rest as
// always; the last two discarded can be had again with exactly the pixels a plain decode gives them.
TEST_F(TheoraDecodeTest, DiscardsThePicturesBeforeTheDiscardTime) {
    ComPtr<IKrellVideoCodec> codec = MakeRunningDecoder(format_.Get());
    ASSERT_TRUE(codec);
    ComPtr<IKrellVideoCodecDiscard> discard = codec.As<IKrellVideoCodecDiscard>();
    ASSERT_TRUE(discard);
    double before = 0.0;
    ASSERT_EQ(discard->get_DiscardBefore(&before), S_OK);
    EXPECT_EQ(before, -std::numeric_limits<double>::infinity());

    const std::size_t cut = 12;
    ASSERT_EQ(discard->put_DiscardBefore(video_.packets[cut].timeMs), S_OK);
    std::vector<ComPtr<IKrellMediaData>> outputs;
    auto take = [&] {
        for (;;) {
            ComPtr<IKrellMediaData> output;
            if (codec->GetOutput(output.ReleaseAndGetAddressOf()) != S_OK) return;
            outputs.push_back(output);
        }
    };
    for (const DemuxedPacket& packet : video_.packets) {
        ComPtr<IKrellMediaData> frame = MakeCompressedFrame(packet);
        ASSERT_EQ(codec->PutInput(0, frame.Get()), S_OK);
        take();
    }
    ASSERT_EQ(codec->PutInput(1, nullptr), S_OK);
    take();
    ASSERT_EQ(outputs.size(), reference_.size());

    auto bytesOf = [](IKrellMediaData* frame) {
        BYTE* buffer = nullptr;
        LONG size = 0;
        frame->get_Buffer(&buffer);
        frame->get_BufferSize(&size);
        return std::pair{buffer, size};
    };
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        ComPtr<IKrellUncompressedVideoFrame> picture = outputs[i].As<IKrellUncompressedVideoFrame>();
        ASSERT_TRUE(picture);
        LONG width = 0;
        double time = 0.0;
        picture->get_Width(&width);
        picture->get_TimeStamp(&time);
        EXPECT_EQ(width, video_.width) << i;
        EXPECT_EQ(time, video_.packets[i].timeMs) << i;
        const auto [buffer, size] = bytesOf(outputs[i].Get());
        if (i < cut) {
            EXPECT_EQ(size, 0) << i;
        } else {
            ASSERT_GT(size, 0) << i;
            EXPECT_EQ(Md5Hex(buffer, static_cast<std::size_t>(size)), reference_[i]) << i;
        }
    }

    for (std::size_t i : {cut - 1, cut - 2}) {
        ComPtr<IKrellMediaData> again;
        ASSERT_EQ(discard->GetDiscardedPicture(outputs[i].Get(), again.ReleaseAndGetAddressOf()), S_OK) << i;
        const auto [buffer, size] = bytesOf(again.Get());
        ASSERT_GT(size, 0) << i;
        EXPECT_EQ(Md5Hex(buffer, static_cast<std::size_t>(size)), reference_[i]) << i;
        double time = 0.0;
        again->get_TimeStamp(&time);
        EXPECT_EQ(time, video_.packets[i].timeMs) << i;
    }
    ComPtr<IKrellMediaData> none;
    EXPECT_EQ(discard->GetDiscardedPicture(outputs[cut - 3].Get(), none.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_FALSE(none);
    // A frame with its pixels was never discarded.
    EXPECT_EQ(discard->GetDiscardedPicture(outputs[cut].Get(), none.ReleaseAndGetAddressOf()), S_FALSE);

    // NaN turns discarding off; so does a discontinuity's flush forget what was kept.
    ASSERT_EQ(discard->put_DiscardBefore(std::numeric_limits<double>::quiet_NaN()), S_OK);
    ASSERT_EQ(discard->get_DiscardBefore(&before), S_OK);
    EXPECT_EQ(before, -std::numeric_limits<double>::infinity());
    ComPtr<IKrellMediaData> restart = MakeCompressedFrame(video_.packets[0], true);
    ASSERT_EQ(codec->PutInput(0, restart.Get()), S_OK);
    EXPECT_EQ(discard->GetDiscardedPicture(outputs[cut - 1].Get(), none.ReleaseAndGetAddressOf()), S_FALSE);
}

// A skip to the discard time ends with the packet after that time, or with the packet at that time where
// the caller says so (EndSkip): once it is in, every picture up to it comes out at once, without the further
// packets frame threads would wait for. The packets that come next give the pictures a plain decode gives,
// as if nothing had been drained; after the end of the stream instead, packets begin a new stream.
TEST_F(TheoraDecodeTest, SkipEndGivesItsPicturesAtOnceAndDecodingGoesOn) {
    const std::size_t target = 12;
    for (const bool endedByCaller : {false, true})
        for (const bool endsFirst : {false, true}) {
            SCOPED_TRACE(endsFirst ? "the end of the stream, then from the start" : "reading on");
            SCOPED_TRACE(endedByCaller ? "EndSkip at the target's packet" : "the packet after the target");
            ComPtr<IKrellVideoCodec> codec = MakeRunningDecoder(format_.Get());
            ASSERT_TRUE(codec);
            ComPtr<IKrellVideoCodecDiscard> discard = codec.As<IKrellVideoCodecDiscard>();
            ASSERT_EQ(discard->put_DiscardBefore(video_.packets[target].timeMs), S_OK);
            const std::size_t last = endedByCaller ? target : target + 1;
            std::vector<DecodedPicture> pictures;
            for (std::size_t i = 0; i <= last; ++i) {
                ComPtr<IKrellMediaData> frame = MakeCompressedFrame(video_.packets[i]);
                ASSERT_EQ(codec->PutInput(0, frame.Get()), S_OK);
                // Single-threaded, nothing is held back and there is nothing to drain.
                if (endedByCaller && i == last)
                    EXPECT_EQ(discard->EndSkip(), UsableCores() > 1 ? S_OK : S_FALSE);
                TakeOutputs(codec.Get(), &pictures);
            }
            ASSERT_EQ(pictures.size(), last + 1);
            ASSERT_EQ(discard->put_DiscardBefore(-std::numeric_limits<double>::infinity()), S_OK);

            std::size_t next = last + 1;
            if (endsFirst) {
                Drain(codec.Get(), &pictures);
                EXPECT_EQ(pictures.size(), last + 1);
                pictures.clear();
                next = 0;
            }
            FeedPackets(codec.Get(), video_.packets, next, video_.packets.size(), &pictures);
            Drain(codec.Get(), &pictures);
            const std::size_t first = endsFirst ? 0 : target;
            std::vector<std::string> md5s = Md5s(pictures);
            ASSERT_EQ(md5s.size(), reference_.size());
            EXPECT_EQ(std::vector<std::string>(md5s.begin() + static_cast<std::ptrdiff_t>(first), md5s.end()),
                      std::vector<std::string>(reference_.begin() + static_cast<std::ptrdiff_t>(first),
                                               reference_.end()));
        }
}

// A caller that reads on after a skip (a host playing from a seek) keeps the frame threads' delay at its next
// skip, since reading on from a drained decoder decodes the packets since the key frame again; once it skips
// on without reading on (scrubbing), skips end with all their pictures again.
TEST_F(TheoraDecodeTest, SkipEndsKeepTheDelayWhileTheCallerReadsOnAfterThem) {
    std::size_t key = 0;  // a key frame a few packets in (bit 6 of its first byte clear)
    for (std::size_t i = 20; i < video_.packets.size() && !key; ++i)
        if (!video_.packets[i].data.empty() && !(video_.packets[i].data[0] & 0x40)) key = i;
    ASSERT_GT(key, 0u);
    ASSERT_LT(key + 5, video_.packets.size());
    ComPtr<IKrellVideoCodec> codec = MakeRunningDecoder(format_.Get());
    ASSERT_TRUE(codec);
    ComPtr<IKrellVideoCodecDiscard> discard = codec.As<IKrellVideoCodecDiscard>();
    // Skips from `first` (a jump there) to the packet before `end`, whose packet ends the skip; the pictures
    // out by then, the last of them compared with the plain decode.
    auto skip = [&](std::size_t first, std::size_t end) {
        discard->put_DiscardBefore(video_.packets[end - 1].timeMs);
        std::vector<DecodedPicture> pictures;
        for (std::size_t i = first; i <= end; ++i) {
            ComPtr<IKrellMediaData> frame = MakeCompressedFrame(video_.packets[i], i == first);
            EXPECT_EQ(codec->PutInput(0, frame.Get()), S_OK);
            TakeOutputs(codec.Get(), &pictures);
        }
        discard->put_DiscardBefore(-std::numeric_limits<double>::infinity());
        if (pictures.size() == end - first + 1) {
            EXPECT_EQ(Md5s(pictures).back(), reference_[end]);
        }
        return pictures.size();
    };
    EXPECT_EQ(skip(0, 6), 7u);
    std::vector<DecodedPicture> readOn;
    FeedPackets(codec.Get(), video_.packets, 7, 20, &readOn);
    // The pictures the delay holds back at the end of this skip come out with the next packets.
    const std::size_t heldBack = UsableCores() > 1 ? 1 : 0;
    EXPECT_LE(skip(key, key + 4), 5u - heldBack);
    EXPECT_EQ(skip(key, key + 4), 5u);
}

// The decoder starts afresh after EndDecoding / BeginDecoding, and also when packets follow a drained end of
// stream without a restart.
TEST_F(TheoraDecodeTest, RestartsCleanly) {
    ComPtr<IKrellVideoCodec> codec = MakeRunningDecoder(format_.Get());
    ASSERT_TRUE(codec);
    LONG state = -1;
    EXPECT_EQ(codec->get_State(&state), S_OK);
    EXPECT_EQ(state, kCodecRunning);

    std::vector<DecodedPicture> pictures;
    FeedPackets(codec.Get(), video_.packets, 0, 15, &pictures);
    EXPECT_EQ(codec->EndDecoding(), S_OK);
    EXPECT_EQ(codec->get_State(&state), S_OK);
    EXPECT_EQ(state, kCodecStopped);
    ComPtr<IKrellMediaData> frame = MakeCompressedFrame(video_.packets[0]);
    EXPECT_TRUE(FAILED(codec->PutInput(0, frame.Get())));

    ASSERT_EQ(codec->BeginDecoding(), S_OK);
    for (int pass = 0; pass < 2; ++pass) {
        pictures.clear();
        FeedPackets(codec.Get(), video_.packets, 0, video_.packets.size(), &pictures);
        Drain(codec.Get(), &pictures);
        EXPECT_EQ(Md5s(pictures), reference_) << "pass " << pass;
    }
}

// Formats the codec cannot decode are refused where the component expects it: an identifier without a
// decoder at put_InputFormat, a Theora format without its headers (or no codec at all) at BeginDecoding.
TEST(VideoCodecFormats, RefusesWhatItCannotDecode) {
    ComPtr<IKrellVideoCodec> codec = CreateMedia<IKrellVideoCodec>(CLSID_KrellVideoCodec);
    ASSERT_TRUE(codec);
    EXPECT_TRUE(FAILED(codec->BeginDecoding()));

    DemuxedVideo none;
    none.width = 160;
    none.height = 120;
    none.frameRate = 25.0;
    ComPtr<IKrellVideoFormat> unknown = MakeDecoderFormat(9999, MakeFourCC("ZZZZ"), none);
    EXPECT_TRUE(FAILED(codec->put_InputFormat(unknown.Get())));
    EXPECT_TRUE(FAILED(codec->put_InputFormat(nullptr)));

    ComPtr<IKrellVideoFormat> uncompressed = MakeDecoderFormat(kCodecNone, 0, none);
    EXPECT_EQ(codec->put_InputFormat(uncompressed.Get()), S_OK);
    EXPECT_TRUE(FAILED(codec->BeginDecoding()));

    ComPtr<IKrellVideoFormat> theora = MakeDecoderFormat(kCodecTheora, MakeFourCC("THEO"), none);
    EXPECT_EQ(codec->put_InputFormat(theora.Get()), S_OK);
    EXPECT_TRUE(FAILED(codec->BeginDecoding()));
    LONG state = -1;
    codec->get_State(&state);
    EXPECT_EQ(state, kCodecStopped);
}

TEST(VideoCodecFormats, HandsOutOneTransformFilter) {
    ComPtr<IKrellVideoCodec> codec = CreateMedia<IKrellVideoCodec>(CLSID_KrellVideoCodec);
    ASSERT_TRUE(codec);
    ComPtr<IUnknown> first, second;
    ASSERT_EQ(codec->get_TransformFilter(first.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(codec->get_TransformFilter(second.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_TRUE(first.As<IKrellVideoTransformFilter>());
}

}  // namespace
