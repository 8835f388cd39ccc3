// ogmfile's reading subcommands on the real fixtures, checked against ffmpeg and ffprobe: frame checksums
// (decoded and compressed, from the start and after a seek), the JSON description, PNG frames, the contact
// sheet and decoded audio.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "json_value.h"
#include "tool_runner.h"

namespace {

struct Md5Case {
    const char* file;
    const char* pixelFormat;  // ffmpeg's name of the layout the tool hashes
};

class FrameMd5Test : public ::testing::TestWithParam<Md5Case> {};

// Every frame the component delivers, in order, hashes as ffmpeg's decode of the same frame does, and there
// are as many frames as ffmpeg decodes.
TEST_P(FrameMd5Test, MatchesFfmpegFrameForFrame) {
    const std::string path = Fixture(GetParam().file);
    const RunResult run = RunTool({"framemd5", path});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = FrameLines(run.out);
    const auto expected =
        FfmpegFrameMd5s(path, {"-fps_mode", "passthrough", "-pix_fmt", GetParam().pixelFormat});
    ASSERT_FALSE(expected.empty());
    for (std::size_t i = 0; i < lines.size() && i < expected.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 7u);
        EXPECT_EQ(lines[i][6], expected[i]) << "frame " << i << " at " << lines[i][1] << " ms";
    }
    EXPECT_EQ(lines.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FrameMd5Test,
    ::testing::Values(Md5Case{"ogm_xvid_mp3_srt.ogm", "yuv420p"},
                      Md5Case{"ogm_xvid_lowercase_fourcc.ogm", "bgr24"}, Md5Case{"ogm_h264.ogm", "yuv420p"},
                      Md5Case{"ogm_mjpeg_422.ogm", "yuv420p"}, Md5Case{"ogm_raw_iyuv.ogm", "yuv420p"},
                      Md5Case{"theora_vorbis.ogg", "yuv420p"}, Md5Case{"theora_vorbis_ntsc.ogg", "yuv420p"},
                      Md5Case{"theora_444.ogg", "yuv420p"}),
    [](const ::testing::TestParamInfo<Md5Case>& info) {
        std::string name = info.param.file;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(FrameMd5, LineFormat) {
    const RunResult run = RunTool({"framemd5", Fixture("theora_vorbis.ogg"), "--frames", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = FrameLines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][0], "0");
    EXPECT_EQ(lines[0][1], "0.000");
    EXPECT_EQ(lines[0][2], "40.000");
    EXPECT_EQ(lines[0][3], "1");  // the first frame after opening is a discontinuity
    EXPECT_EQ(lines[1][3], "0");
    EXPECT_EQ(lines[0][4], "160x120");
    EXPECT_EQ(lines[0][5], "0x2");
}

// Compressed mode hashes the stored packets, as ffmpeg's stream copy gives them.
TEST(FrameMd5, CompressedPacketsMatchFfmpegStreamCopy) {
    for (const char* file : {"theora_vorbis.ogg", "ogm_xvid_mp3_srt.ogm"}) {
        const std::string path = Fixture(file);
        const RunResult run = RunTool({"framemd5", path, "--compressed"});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto lines = FrameLines(run.out);
        const auto expected = FfmpegFrameMd5s(path, {"-c", "copy"});
        for (std::size_t i = 0; i < lines.size() && i < expected.size(); ++i)
            EXPECT_EQ(lines[i][6], expected[i]) << file << " packet " << i;
        EXPECT_EQ(lines.size(), expected.size()) << file;
    }
}

// After --seek the first frame is the one at that time, as ffmpeg decodes it from the start.
TEST(FrameMd5, SeekLandsOnTheFrameAtThatTime) {
    for (const char* file : {"theora_vorbis.ogg", "ogm_xvid_mp3_srt.ogm"}) {
        const std::string path = Fixture(file);
        const RunResult run = RunTool({"framemd5", path, "--seek", "1000", "--frames", "3"});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto lines = FrameLines(run.out);
        const auto expected = FfmpegFrameMd5s(path, {"-fps_mode", "passthrough", "-pix_fmt", "yuv420p"});
        ASSERT_EQ(lines.size(), 3u) << file;
        ASSERT_GE(expected.size(), 28u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(std::atof(lines[i][1].c_str()), 1000.0 + 40.0 * i) << file;
            EXPECT_EQ(lines[i][6], expected[25 + i]) << file << " frame " << 25 + i;
        }
        EXPECT_EQ(lines[0][3], "1") << file;
    }
}

double FrameRateOf(const std::string& fraction) {
    const auto parts = Split(fraction, '/');
    return parts.size() == 2 ? std::atof(parts[0].c_str()) / std::atof(parts[1].c_str()) : 0.0;
}

class InfoTest : public ::testing::TestWithParam<const char*> {};

// info --json=1, the layout of earlier versions, is one JSON object of that shape and agrees with ffprobe on
// sizes, rates, channels, track counts and durations (within a frame).
TEST_P(InfoTest, JsonVersion1AgreesWithFfprobe) {
    const std::string path = Fixture(GetParam());
    const RunResult run = RunTool({"info", path, "--json=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::optional<JsonValue> json = ParseJson(run.out);
    ASSERT_TRUE(json) << run.out;
    EXPECT_EQ((*json)["file"].string, path);
    std::vector<std::map<std::string, std::string>> video, audio, text;
    for (const auto& stream : ProbeStreams(path)) {
        const std::string& type = stream.at("codec_type");
        (type == "video" ? video : type == "audio" ? audio : text).push_back(stream);
    }
    const JsonValue& v = (*json)["video"];
    if (video.empty()) {
        EXPECT_EQ(v.kind, JsonValue::Kind::kNull);
    } else {
        ASSERT_EQ(v.kind, JsonValue::Kind::kObject);
        for (const char* key : {"width", "height", "aspectX", "aspectY", "bitRate"})
            EXPECT_TRUE(v[key].kind == JsonValue::Kind::kNumber && v[key].integral) << key;
        EXPECT_EQ(v["fourcc"].kind, JsonValue::Kind::kString);
        EXPECT_EQ(v["width"].number, std::atof(video[0].at("width").c_str()));
        EXPECT_EQ(v["height"].number, std::atof(video[0].at("height").c_str()));
        // The average rate: ffprobe's r_frame_rate is a guess from the time base for some OGM streams.
        double rate = FrameRateOf(video[0].at("avg_frame_rate"));
        if (!(rate > 0)) rate = FrameRateOf(video[0].at("r_frame_rate"));
        EXPECT_NEAR(v["frameRate"].number, rate, 1e-3);
        EXPECT_NEAR(v["durationMs"].number, 1000.0 * std::atof(video[0].at("duration").c_str()),
                    1000.0 / rate);
    }
    const JsonValue& tracks = (*json)["audioTracks"];
    ASSERT_EQ(tracks.kind, JsonValue::Kind::kArray);
    ASSERT_EQ(tracks.array.size(), audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const JsonValue& a = tracks.array[i];
        EXPECT_EQ(a["index"].number, static_cast<double>(i));
        EXPECT_EQ(a["channels"].number, std::atof(audio[i].at("channels").c_str()));
        EXPECT_EQ(a["sampleRate"].number, std::atof(audio[i].at("sample_rate").c_str()));
        EXPECT_TRUE(a["formatTag"].integral && a["bitsPerSample"].integral && a["bitRate"].integral);
        EXPECT_NEAR(a["durationMs"].number, 1000.0 * std::atof(audio[i].at("duration").c_str()), 50.0);
    }
    EXPECT_EQ((*json)["textTracks"].number, static_cast<double>(text.size()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, InfoTest,
                         ::testing::Values("ogm_xvid_mp3_srt.ogm", "ogm_xvid_mp3_vorbis_two_srt.ogm",
                                           "ogm_xvid_ac3.ogm", "ogm_xvid_pcm.ogm", "ogm_h264.ogm",
                                           "theora_vorbis.ogg", "theora_vorbis_ntsc.ogg", "vorbis_5_1.ogg",
                                           "vorbis_only.ogg"));

// The FOURCC as stored and the codec libavformat's tables give it, in every case the tag can take.
TEST(Info, FourCCsAndCodecNames) {
    const struct {
        const char* file;
        std::optional<std::string> fourcc;  // none: JSON null (Theora has no FOURCC)
        const char* codec;
    } cases[] = {
        {"ogm_raw_rgb24.ogm", "", "rawvideo"},      {"ogm_xvid_lowercase_fourcc.ogm", "xvid", "mpeg4"},
        {"ogm_h264.ogm", "H264", "h264"},           {"ogm_mjpeg_422.ogm", "MJPG", "mjpeg"},
        {"theora_444.ogg", std::nullopt, "theora"}, {"ogm_raw_iyuv.ogm", "IYUV", "rawvideo"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const RunResult run = RunTool({"info", "--json", Fixture(c.file)});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto json = ParseJson(run.out);
        ASSERT_TRUE(json) << run.out;
        const JsonValue& video = (*json)["streams"].array.at(0);
        if (c.fourcc)
            EXPECT_EQ(video["fourcc"].string, *c.fourcc);
        else
            EXPECT_EQ(video["fourcc"].kind, JsonValue::Kind::kNull);
        EXPECT_EQ(video["codec_name"].string, c.codec);
    }
}

// Streams that are not read are listed in file order with their serial numbers and codec names, in JSON and
// in the text.
TEST(Info, SkippedStreams) {
    struct Skipped {
        double index, serial;
        std::string codec;
    };
    const struct {
        const char* file;
        std::vector<Skipped> skipped;
        const char* textLine;
        int audio;
    } cases[] = {
        {"theora_vorbis_opus_skeleton.ogg",
         {{0, 0x534B454C, "skeleton"}},
         "skipped stream: serial 0x534B454C, Skeleton (a kind of stream that is not read)\n",
         2},
        {"vorbis_only.ogg", {}, nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const RunResult run = RunTool({"info", "--json", Fixture(c.file)});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto json = ParseJson(run.out);
        ASSERT_TRUE(json) << run.out;
        std::vector<const JsonValue*> skipped;
        int audio = 0;
        for (const JsonValue& stream : (*json)["streams"].array) {
            if (stream["skipped"].boolean) skipped.push_back(&stream);
            if (stream["codec_type"].string == "audio") ++audio;
        }
        ASSERT_EQ(skipped.size(), c.skipped.size());
        for (std::size_t i = 0; i < c.skipped.size(); ++i) {
            EXPECT_EQ((*skipped[i])["index"].number, c.skipped[i].index) << i;
            EXPECT_EQ((*skipped[i])["serial"].number, c.skipped[i].serial) << i;
            EXPECT_EQ((*skipped[i])["codec_name"].string, c.skipped[i].codec) << i;
            EXPECT_EQ((*skipped[i])["codec_type"].kind, JsonValue::Kind::kNull) << i;
            EXPECT_EQ((*skipped[i])["track"].kind, JsonValue::Kind::kNull) << i;
            EXPECT_EQ((*skipped[i])["skip_reason"].string, "a kind of stream that is not read") << i;
        }
        EXPECT_EQ(audio, c.audio);  // the audio streams open beside them

        const RunResult text = RunTool({"info", Fixture(c.file)});
        ASSERT_EQ(text.status, 0) << text.err;
        if (c.textLine)
            EXPECT_NE(text.out.find(c.textLine), std::string::npos) << text.out;
        else
            EXPECT_EQ(text.out.find("skipped"), std::string::npos) << text.out;
    }
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// The picture of a PNG file as ffmpeg decodes it.
Picture ReadPng(const std::string& path) {
    Picture picture;
    const RunResult probe = RunProgram(
        {"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", path});
    const auto size = Split(probe.out.substr(0, probe.out.find('\n')), ',');
    if (size.size() != 2) return picture;
    const RunResult decode = RunProgram(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    picture.width = std::atoi(size[0].c_str());
    picture.height = std::atoi(size[1].c_str());
    picture.rgb.assign(decode.out.begin(), decode.out.end());
    if (picture.rgb.size() != std::size_t(picture.width) * picture.height * 3) return {};
    return picture;
}

// The PNG of a frame shows what ffmpeg shows in RGB with the same conversion (libswscale), the right way up,
// for 4:2:0 pictures and for the bottom-up pictures of the Video-for-Windows decoder.
TEST(Frames, PngFramesShowTheDecodedPictures) {
    // The Video-for-Windows decoder converts to BGR itself, with libswscale's default flags, and the tool
    // then has nothing left to convert.
    const struct {
        const char* file;
        const char* flags;
    } cases[] = {{"ogm_xvid_mp3_srt.ogm", "bicubic+accurate_rnd+full_chroma_int"},
                 {"ogm_xvid_lowercase_fourcc.ogm", "bicubic"}};
    for (const auto& [file, flags] : cases) {
        const std::string folder = TempPath(std::string("frames-") + file);
        const RunResult run = RunTool({"frames", Fixture(file), "-o", folder, "--frames", "3"});
        ASSERT_EQ(run.status, 0) << run.err;
        for (const char* name : {"frame_00000.png", "frame_00001.png", "frame_00002.png"})
            EXPECT_EQ(ReadPng(folder + "/" + name).width, 160) << name;
        EXPECT_FALSE(std::ifstream(folder + "/frame_00003.png").good());

        const Picture ours = ReadPng(folder + "/frame_00000.png");
        const RunResult peer =
            RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", Fixture(file), "-frames:v", "1",
                        "-sws_flags", flags, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        ASSERT_EQ(peer.out.size(), ours.rgb.size());
        double difference = 0.0;
        for (std::size_t i = 0; i < ours.rgb.size(); ++i)
            difference += std::abs(int(ours.rgb[i]) - int(static_cast<unsigned char>(peer.out[i])));
        EXPECT_LT(difference / ours.rgb.size(), 1.0) << file;
    }
}

// The sheet holds the frames in a grid of tiles of the asked width and the video's aspect ratio; every tile
// shows a picture, not the background.
TEST(Thumbs, ContactSheetLayout) {
    const std::string sheet = TempPath("sheet.png");
    const RunResult run =
        RunTool({"thumbs", Fixture("ogm_xvid_mp3_srt.ogm"), "-o", sheet, "--count", "6", "--width", "200"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture picture = ReadPng(sheet);
    // Three columns, two rows of 200x150 tiles with 8-pixel gaps.
    ASSERT_EQ(picture.width, 8 + 3 * 208);
    ASSERT_EQ(picture.height, 8 + 2 * 158);
    for (int tile = 0; tile < 6; ++tile) {
        const int x0 = 8 + (tile % 3) * 208, y0 = 8 + (tile / 3) * 158;
        double sum = 0, squares = 0;
        int n = 0;
        for (int y = y0; y < y0 + 150; y += 3)
            for (int x = x0; x < x0 + 200; x += 3) {
                const double value = picture.rgb[(std::size_t(y) * picture.width + x) * 3 + 1];
                sum += value;
                squares += value * value;
                ++n;
            }
        const double mean = sum / n;
        EXPECT_GT(std::sqrt(squares / n - mean * mean), 20.0) << "tile " << tile;
    }
}

std::string ReadBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Decoded audio is what ffmpeg decodes, up to the rounding of two Vorbis decoders.
TEST(Audio, RawSamplesMatchFfmpeg) {
    const std::string raw = TempPath("vorbis.s16");
    const RunResult run = RunTool({"audio", Fixture("vorbis_only.ogg"), "--raw", "-o", raw});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string ours = ReadBinary(raw);
    const RunResult peer = RunProgram(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", Fixture("vorbis_only.ogg"), "-f", "s16le", "-"});
    ASSERT_FALSE(peer.out.empty());
    EXPECT_NEAR(double(ours.size()), double(peer.out.size()), 0.01 * peer.out.size());
    const std::size_t samples = std::min(ours.size(), peer.out.size()) / 2;
    int worst = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const int a =
            static_cast<std::int16_t>(static_cast<unsigned char>(ours[2 * i]) | ours[2 * i + 1] << 8);
        const int b =
            static_cast<std::int16_t>(static_cast<unsigned char>(peer.out[2 * i]) | peer.out[2 * i + 1] << 8);
        worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, 2);
}

// Six channels come as WAVE_FORMAT_EXTENSIBLE, which ffprobe reads as 5.1; --seek and --duration cut.
TEST(Audio, WavOfSixChannelsAndACutPiece) {
    const std::string wav = TempPath("surround.wav");
    RunResult run =
        RunTool({"audio", Fixture("vorbis_5_1.ogg"), "-o", wav, "--seek", "500", "--duration", "1000"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto streams = ProbeStreams(wav);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("channels"), "6");
    EXPECT_EQ(streams[0].at("sample_rate"), "44100");
    EXPECT_NEAR(std::atof(streams[0].at("duration").c_str()), 1.0, 0.001);

    // The second audio track of a file with two.
    run = RunTool({"audio", Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm"), "--track", "1", "-o", wav});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ProbeStreams(wav).at(0).at("sample_rate"), "44100");
    run = RunTool({"audio", Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm"), "--track", "2", "-o", wav});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no audio track 2"), std::string::npos) << run.err;
}

}  // namespace
