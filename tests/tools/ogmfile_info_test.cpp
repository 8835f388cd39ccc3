// info: the JSON of version 2 against what ffprobe -show_streams -show_format -show_chapters and oggz-info
// (serial numbers) say of the same files, several FILEs in one run, and the text form.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json_value.h"
#include "tool_runner.h"

namespace {

using Value = std::variant<double, std::string, std::nullptr_t>;

struct StreamTruth {
    std::map<std::string, Value> fields;  // compared exactly
    double start = 0.0;
    std::optional<double> duration;  // none: not compared (see the subtitle rows)
    std::map<std::string, std::string> tags;
};

struct Chapter {
    double id, start, end;
    std::string title;
};

struct FileTruth {
    const char* file;
    double start, duration;  // ffprobe's format block
    double tolerance;        // one video frame, or the most samples one audio packet holds
    // ffprobe's OGM video ends where the last frame starts (its granule), the JSON's where it ends: one frame
    // apart, which the tolerance takes in, with room for the decimal rounding of both.
    std::vector<StreamTruth> streams;
    std::vector<Chapter> chapters;
};

StreamTruth Video(double index, double serial, const char* codec, const char* rate, double start,
                  double duration, std::map<std::string, std::string> tags = {}) {
    return {{{"index", index},
             {"serial", serial},
             {"codec_type", "video"},
             {"codec_name", codec},
             {"frame_rate", rate},
             {"width", 160.0},
             {"height", 120.0},
             {"display_aspect_ratio", "4:3"},
             {"sample_aspect_ratio", "1:1"}},
            start,
            duration,
            std::move(tags)};
}

StreamTruth Audio(double index, double serial, const char* codec, double rate, double channels, Value bits,
                  double start, double duration, std::map<std::string, std::string> tags = {}) {
    return {{{"index", index},
             {"serial", serial},
             {"codec_type", "audio"},
             {"codec_name", codec},
             {"sample_rate", rate},
             {"channels", channels},
             {"bits_per_sample", bits}},
            start,
            duration,
            std::move(tags)};
}

// Values as ffprobe 5.1 (streams and format) and oggz-info (serials) give them for the fixtures. ffprobe has
// 0 bits per sample for compressed audio, where the JSON has null; it numbers the streams as the JSON does.
// Text streams: ffprobe gives no duration of its own (it takes the file's end), so theirs is compared with
// the source SRT files (last cue ends at 1.960 s and 1.900 s) instead.
const std::vector<FileTruth>& Truths() {
    static const std::vector<FileTruth> truths = {
        {"ogm_xvid_mp3_vorbis_two_srt.ogm",
         0.0,
         2.037551,
         0.04,
         {Video(0, 0, "mpeg4", "25/1", 0.0, 1.96),
          Audio(1, 1, "mp3", 44100, 1, nullptr, 0.0, 2.037551, {{"LANGUAGE", "English"}}),
          Audio(2, 2, "vorbis", 44100, 1, nullptr, 0.0, 2.0, {{"LANGUAGE", "German"}}),
          {{{"index", 3.0}, {"serial", 3.0}, {"codec_type", "subtitle"}, {"codec_name", "text"}},
           0.0,
           1.96,
           {{"LANGUAGE", "English"}}},
          {{{"index", 4.0}, {"serial", 4.0}, {"codec_type", "subtitle"}, {"codec_name", "text"}},
           0.0,
           1.9,
           {{"LANGUAGE", "German"}}}},
         {}},
        {"ogm_xvid_pcm.ogm",
         0.0,
         1.999909,
         0.04,
         {Video(0, 0, "mpeg4", "25/1", 0.0, 1.96), Audio(1, 1, "pcm_s16le", 22050, 1, 16.0, 0.0, 1.999909)},
         {}},
        {"ogm_xvid_ac3.ogm",
         0.0,
         1.984,
         0.04,
         {Video(0, 0, "mpeg4", "25/1", 0.0, 1.96), Audio(1, 1, "ac3", 48000, 2, nullptr, 0.0, 1.984)},
         {}},
        // Cut with its granules kept: the streams start at 3 s and 2.82 s. ffprobe's Vorbis start is that of
        // the first packet, which decodes to nothing; the JSON's is that of the first sample, one packet
        // (1024 samples here) later, where ffprobe -show_frames puts the first decoded frame (2.845896 s).
        {"theora_vorbis_cut3s.ogg",
         2.822676,
         3.177324,
         2048.0 / 44100,
         {Video(0, 0, "theora", "25/1", 3.0, 3.0, {{"encoder", "Lavc libtheora"}}),
          Audio(1, 1, "vorbis", 44100, 1, nullptr, 2.822676, 3.177324, {{"encoder", "Lavc libvorbis"}})},
         {}},
        {"theora_vorbis_ntsc.ogg",
         0.0,
         2.002,
         1001.0 / 30000,
         {Video(0, 0, "theora", "30000/1001", 0.0, 2.002, {{"encoder", "Lavc libtheora"}}),
          Audio(1, 1, "vorbis", 48000, 2, nullptr, 0.0, 2.0, {{"encoder", "Lavc libvorbis"}})},
         {}},
        {"theora_vorbis_opus_skeleton.ogg",
         0.0,
         2.0,
         0.04,
         {{{{"index", 0.0}, {"serial", 1397441868.0}, {"codec_name", "skeleton"}, {"codec_type", nullptr}},
           0.0,
           std::nullopt,
           {}},
          Video(1, 0, "theora", "25/1", 0.0, 2.0, {{"encoder", "Lavc libtheora"}}),
          Audio(2, 1, "vorbis", 48000, 1, nullptr, 0.0, 2.0, {{"encoder", "Lavc libvorbis"}}),
          Audio(3, 2, "opus", 48000, 1, nullptr, 0.0, 2.0065, {{"encoder", "Lavc libopus"}})},
         {}},
        // Opus, FLAC and Speex files: ffprobe's Opus duration counts the pre-skip (0.3065 s), its Speex
        // stream starts a packet early (-0.04 s) and lasts 0.64 s; the JSON's start at the first sample
        // played and last to the last granule (0.3 s and 0.6 s, what opusdec and the input give). The
        // tolerances take both in.
        {"opus_5_1.opus",
         0.0,
         0.3065,
         312.0 / 48000,
         {Audio(0, 1006, "opus", 48000, 6, nullptr, 0.0, 0.3,
                {{"ENCODER", "opusenc from opus-tools 0.2"},
                 {"ENCODER_OPTIONS", "--serial 1006 --bitrate 96"}})},
         {}},
        // flac keeps the channel mask of its WAVE_FORMAT_EXTENSIBLE input as a tag.
        {"flac_24bit.oga",
         0.0,
         0.3,
         0.0,
         {Audio(0, 1024, "flac", 48000, 2, nullptr, 0.0, 0.3,
                {{"WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "0x0003"}})},
         {}},
        {"speex_wideband.spx", -0.04, 0.64, 0.04, {Audio(0, 1016, "speex", 16000, 1, nullptr, 0.0, 0.6)}, {}},
        {"vorbis_5_1.ogg",
         0.0,
         2.0,
         2048.0 / 44100,
         {Audio(0, 0, "vorbis", 44100, 6, nullptr, 0.0, 2.0, {{"encoder", "Lavc libvorbis"}})},
         {}},
        {"vorbis_chapters.ogg",
         0.0,
         2.0,
         2048.0 / 22050,
         {Audio(0, 0, "vorbis", 22050, 1, nullptr, 0.0, 2.0,
                {{"TITLE", "Chapter test"}, {"ARTIST", "First;Second"}, {"CHAPTER03", "not a time"}})},
         {{1, 0.0, 1.25, "Opening"}, {2, 1.25, 2.0, "Caf\xC3\xA9 scene"}}},
    };
    return truths;
}

void ExpectValue(const JsonValue& actual, const Value& expected, const std::string& key) {
    if (const double* number = std::get_if<double>(&expected)) {
        EXPECT_EQ(actual.kind, JsonValue::Kind::kNumber) << key;
        EXPECT_EQ(actual.number, *number) << key;
    } else if (const std::string* text = std::get_if<std::string>(&expected)) {
        EXPECT_EQ(actual.kind, JsonValue::Kind::kString) << key;
        EXPECT_EQ(actual.string, *text) << key;
    } else {
        EXPECT_EQ(actual.kind, JsonValue::Kind::kNull) << key;
    }
}

TEST(InfoJson, AgreesWithFfprobe) {
    for (const FileTruth& truth : Truths()) {
        SCOPED_TRACE(truth.file);
        const RunResult run = RunTool({"info", "--json", Fixture(truth.file)});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::optional<JsonValue> json = ParseJson(run.out);
        ASSERT_TRUE(json) << run.out;
        EXPECT_EQ((*json)["schema_version"].number, 2.0);
        const JsonValue& container = (*json)["container"];
        EXPECT_NEAR(container["start_time"].number, truth.start, truth.tolerance + 1e-9);
        EXPECT_NEAR(container["duration"].number, truth.duration, truth.tolerance + 1e-9);
        const JsonValue& streams = (*json)["streams"];
        ASSERT_EQ(streams.array.size(), truth.streams.size());
        EXPECT_EQ(container["nb_streams"].number, static_cast<double>(truth.streams.size()));
        for (std::size_t i = 0; i < truth.streams.size(); ++i) {
            SCOPED_TRACE("stream " + std::to_string(i));
            const JsonValue& stream = streams.array[i];
            const StreamTruth& expected = truth.streams[i];
            for (const auto& [key, value] : expected.fields) ExpectValue(stream[key], value, key);
            if (stream["skipped"].boolean) continue;
            EXPECT_NEAR(stream["start_time"].number, expected.start, truth.tolerance + 1e-9);
            if (expected.duration) {
                EXPECT_NEAR(stream["duration"].number, *expected.duration, truth.tolerance + 1e-9);
            }
            std::map<std::string, std::string> tags;
            for (const auto& [name, value] : stream["tags"].object) tags[name] = value.string;
            EXPECT_EQ(tags, expected.tags);
        }
        const JsonValue& chapters = (*json)["chapters"];
        ASSERT_EQ(chapters.array.size(), truth.chapters.size());
        for (std::size_t i = 0; i < truth.chapters.size(); ++i) {
            EXPECT_EQ(chapters.array[i]["id"].number, truth.chapters[i].id);
            EXPECT_NEAR(chapters.array[i]["start_time"].number, truth.chapters[i].start, 1e-6);
            EXPECT_NEAR(chapters.array[i]["end_time"].number, truth.chapters[i].end, 1e-6);
            EXPECT_EQ(chapters.array[i]["title"].string, truth.chapters[i].title);
        }
    }
}

// Every comment entry as stored, in order, the chapter entries and the repeated name included; the first
// LANGUAGE= and TITLE= give "language" and "title".
TEST(InfoJson, EveryCommentEntry) {
    const RunResult run = RunTool({"info", "--json", Fixture("vorbis_chapters.ogg")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::optional<JsonValue> json = ParseJson(run.out);
    ASSERT_TRUE(json) << run.out;
    const JsonValue& stream = (*json)["streams"].array.at(0);
    std::vector<std::string> comments;
    for (const JsonValue& entry : stream["comments"].array) comments.push_back(entry.string);
    EXPECT_EQ(comments, (std::vector<std::string>{"TITLE=Chapter test", "ARTIST=First", "ARTIST=Second",
                                                  "CHAPTER01=00:00:00.000", "CHAPTER01NAME=Opening",
                                                  "CHAPTER02=00:00:01.250", "CHAPTER02NAME=Caf\xC3\xA9 scene",
                                                  "CHAPTER03=not a time"}));
    EXPECT_EQ(stream["title"].string, "Chapter test");
    EXPECT_EQ(stream["language"].kind, JsonValue::Kind::kNull);
}

// Several FILEs: one JSON object per line in the order given; a file that cannot be read gives an error
// entry and its message on stderr, the others are still listed, and the status is 1. The text form lists
// every file too, and --json=1 gives the objects of version 1.
TEST(InfoJson, SeveralFilesOneLineEach) {
    const std::string missing = TempPath("missing.ogg");
    const std::vector<std::string> files = {Fixture("vorbis_only.ogg"), missing, Fixture("ogm_xvid_ac3.ogm")};
    const RunResult run = RunTool({"info", "--json", files[0], files[1], files[2]});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ogmfile info: " + missing + ": No such file or directory"), std::string::npos)
        << run.err;
    std::vector<JsonValue> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::optional<JsonValue> line = ParseJson(run.out.substr(start, end - start));
        ASSERT_TRUE(line) << run.out;
        lines.push_back(*line);
    }
    ASSERT_EQ(lines.size(), 3u) << run.out;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i]["file"].string, files[i]);
    EXPECT_EQ(lines[0]["streams"].array.size(), 1u);
    EXPECT_EQ(lines[1]["error"].string.rfind(missing + ": No such file or directory", 0), 0u);
    EXPECT_EQ(lines[1].object.count("streams"), 0u);
    EXPECT_EQ(lines[2]["streams"].array.size(), 2u);

    const RunResult text = RunTool({"info", files[0], files[1], files[2]});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("file: " + files[0] + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nfile: " + files[2] + "\n"), std::string::npos) << text.out;

    const RunResult version1 = RunTool({"info", "--json=1", files[0], files[2]});
    EXPECT_EQ(version1.status, 0) << version1.err;
    const std::size_t newline = version1.out.find('\n');
    const std::optional<JsonValue> first = ParseJson(version1.out.substr(0, newline));
    ASSERT_TRUE(first) << version1.out;
    EXPECT_EQ((*first)["audioTracks"].array.size(), 1u);
    EXPECT_EQ((*first).object.count("schema_version"), 0u);
}

// The text form: times as h:mm:ss.mmm, fractions for rates and aspects, stored bits only for PCM, chapters.
TEST(InfoText, ClockTimesAndChapters) {
    const struct {
        const char* file;
        std::vector<std::string> lines;
        const char* absent;
    } cases[] = {
        {"theora_vorbis_cut3s.ogg",
         {"video: THEO (theora), 160x120, 25/1 frames/s, aspect 4:3, ",
          " bit/s, start 0:00:03.000, duration 0:00:03.000\n",
          "audio 0: vorbis (format tag 0x674F), 1 channels, 44100 Hz, ",
          " bit/s, start 0:00:02.846, duration 0:00:03.154\n"},
         " bits,"},
        {"theora_vorbis_ntsc.ogg",
         {"30000/1001 frames/s", "container: ogg, 26052 bytes, start 0:00:00.000, duration 0:00:02.002, "},
         nullptr},
        {"ogm_xvid_pcm.ogm",
         {"audio 0: pcm_s16le (format tag 0x0001), 1 channels, 22050 Hz, 16 bits, "},
         nullptr},
        {"ogm_xvid_mp3_srt.ogm", {"audio 0: mp3 (format tag 0x0055), 1 channels, 44100 Hz, "}, " bits,"},
        {"ogm_raw_rgb24_topdown.ogm",
         {"video: uncompressed RGB (rawvideo), 80x60, 25/1 frames/s, aspect 4:3"},
         nullptr},
        {"opus_5_1.opus",
         {"audio 0: opus (format tag 0x704F), 6 channels, 48000 Hz, ",
          " bit/s, start 0:00:00.000, duration 0:00:00.300\n"},
         "skipped"},
        {"flac_24bit.oga", {"audio 0: flac (format tag 0xF1AC), 2 channels, 48000 Hz, "}, "skipped"},
        {"speex_narrowband.spx",
         {"audio 0: speex (format tag 0xA109), 1 channels, 8000 Hz, ", "duration 0:00:01.000\n"},
         "skipped"},
        {"vorbis_chapters.ogg",
         {"chapter 1: 0:00:00.000 Opening\nchapter 2: 0:00:01.250 Caf\xC3\xA9 scene\n",
          "title \"Chapter test\""},
         "CHAPTER03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const RunResult run = RunTool({"info", Fixture(c.file)});
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
        if (c.absent) {
            EXPECT_EQ(run.out.find(c.absent), std::string::npos) << run.out;
        }
    }
}

}  // namespace

namespace {

// A copy of the fixture with one byte of the page after `skip` pages flipped: that page fails its checksum,
// as ffmpeg also finds.
std::string DamagedCopy(const std::string& fixture, const std::string& name, std::size_t skip) {
    std::ifstream in(Fixture(fixture), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < skip; ++i) {
        std::size_t length = 27 + static_cast<unsigned char>(bytes[pos + 26]);
        for (std::size_t s = 0; s < static_cast<unsigned char>(bytes[pos + 26]); ++s)
            length += static_cast<unsigned char>(bytes[pos + 27 + s]);
        pos += length;
    }
    bytes[pos + 27 + static_cast<unsigned char>(bytes[pos + 26])] ^= 0x20;
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

}  // namespace

TEST(InfoDamage, AWarningOnStderrAndTheReportOnStdout) {
    const std::string damaged = DamagedCopy("ogm_xvid_mp3_srt.ogm", "info-damaged.ogm", 8);
    // The peer finds the page too (oggz-validate checks the framing only, not checksums).
    const auto ffmpegWarns = [](const std::string& path) {
        const RunResult peer = RunProgram({"ffmpeg", "-v", "warning", "-i", path, "-f", "null", "-"});
        return peer.err.find("CRC mismatch") != std::string::npos;
    };
    EXPECT_TRUE(ffmpegWarns(damaged));
    EXPECT_FALSE(ffmpegWarns(Fixture("ogm_xvid_mp3_srt.ogm")));
    const RunResult sound = RunTool({"info", Fixture("ogm_xvid_mp3_srt.ogm")});
    const RunResult run = RunTool({"info", damaged});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "ogmfile info: " + damaged + ": damage: 1 page failed its checksum\n");
    EXPECT_EQ(sound.err, "");
    EXPECT_NE(run.out.find("container: ogg"), std::string::npos);
    const RunResult json = RunTool({"info", "--json", damaged});
    const std::optional<JsonValue> entry = ParseJson(json.out);
    ASSERT_TRUE(entry);
    const JsonValue& damage = (*entry)["damage"];
    EXPECT_EQ(damage["summary"].string, "1 page failed its checksum");
    EXPECT_EQ(damage["totals"]["checksum"]["count"].number, 1.0);
    ASSERT_EQ(damage["entries"].array.size(), 1u);
    EXPECT_EQ(damage["entries"].array[0]["kind"].string, "checksum");
}

TEST(CheckCommand, OneLinePerFileAndStatusOneOnAnyDamageOrError) {
    const std::string sound = Fixture("ogm_xvid_mp3_srt.ogm");
    const std::string damaged = DamagedCopy("theora_vorbis.ogg", "check-damaged.ogg", 6);
    const std::string missing = TempPath("no-such-file.ogg");
    struct Case {
        std::vector<std::string> files;
        int status;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{sound, Fixture("theora_vorbis.ogg")}, 0, {sound + ": ok", Fixture("theora_vorbis.ogg") + ": ok"}},
        {{sound, damaged}, 1, {sound + ": ok", damaged + ": damage: 1 page failed its checksum"}},
        {{missing, sound}, 1, {"", sound + ": ok"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"check"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const RunResult run = RunTool(args);
        SCOPED_TRACE(run.out + run.err);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, c.status);
        std::vector<std::string> lines = Split(run.out, '\n');
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (c.lines[i].empty())
                EXPECT_EQ(lines[i].rfind(missing + ": ", 0), 0u);
            else
                EXPECT_EQ(lines[i], c.lines[i]);
        }
    }
}
