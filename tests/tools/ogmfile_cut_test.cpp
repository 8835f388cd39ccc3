// ogmfile cut: the part between two times copied without re-encoding; oggz-validate accepts it and ffmpeg
// decodes it to the source's pictures and samples over the range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_runner.h"

namespace {

std::string Samples(const std::string& path) {
    return RunProgram({"ffmpeg", "-v", "quiet", "-nostdin", "-i", path, "-map", "0:a", "-f", "s16le", "-"})
        .out;
}

// Times as seconds and as hh:mm:ss.mmm. The video starts at the key frame at or before --from (every 12th
// picture at 25 per second) and ends with the last picture that starts before --to; the audio holds the
// source's samples from the packet boundary at or before --from (at most one packet, 2048 samples, early) to
// --to exactly.
TEST(Cut, PicturesAndSamplesAreTheSourcesOverTheRange) {
    const struct {
        const char* file;
        const char* from;
        const char* to;
        int firstPicture, lastPicture;  // of the source, both kept
        long fromSample, toSample;      // at the audio's rate
        int channels;
    } cases[] = {{"theora_vorbis.ogg", "0.5", "00:00:01.500", 12, 37, 22050, 66150, 1},
                 {"theora_vorbis_ntsc.ogg", "00:00.3", "1.2", 0, 35, 14400, 57600, 2},
                 {"theora_ffmpeg_native_vorbis.ogg", "1", "1.96", 24, 48, 44100, 86436, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string source = Fixture(c.file), out = TempPath(std::string("cut-") + c.file);
        const RunResult run = RunTool({"-q", "cut", source, "--from", c.from, "--to", c.to, "-o", out});
        ASSERT_EQ(run.status, 0) << run.err;
        const RunResult valid = RunProgram({"oggz-validate", out});
        EXPECT_EQ(valid.status, 0) << valid.out << valid.err;

        const std::vector<std::string> options{"-fps_mode", "passthrough"};
        const std::vector<std::string> all = FfmpegFrameMd5s(source, options);
        ASSERT_GT(all.size(), static_cast<std::size_t>(c.lastPicture));
        EXPECT_EQ(FfmpegFrameMd5s(out, options),
                  std::vector<std::string>(all.begin() + c.firstPicture, all.begin() + c.lastPicture + 1));

        const std::string whole = Samples(source), part = Samples(out);
        const std::size_t frame = 2 * static_cast<std::size_t>(c.channels);
        ASSERT_EQ(part.size() % frame, 0u);
        const long count = static_cast<long>(part.size() / frame), start = c.toSample - count;
        EXPECT_LE(start, c.fromSample);
        EXPECT_GT(start, c.fromSample - 2048);
        ASSERT_GE(start, 0);
        EXPECT_TRUE(part == whole.substr(static_cast<std::size_t>(start) * frame, part.size()));
    }
}

TEST(Cut, RefusedFilesAndCommandLines) {
    const std::string out = TempPath("cut-refused.ogg");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"cut", Fixture("ogm_xvid_mp3_srt.ogm"), "--from", "0", "--to", "1", "-o", out},
         1,
         "Theora and Vorbis"},
        {{"cut", Fixture("theora_vorbis.ogg"), "--from", "1", "--to", "0.5", "-o", out},
         2,
         "--to after --from"},
        {{"cut", Fixture("theora_vorbis.ogg"), "--from", "1:75", "--to", "2", "-o", out}, 2, "hh:mm:ss"},
        {{"cut", Fixture("theora_vorbis.ogg"), "--from", "x", "--to", "2", "-o", out}, 2, "hh:mm:ss"},
        {{"cut", Fixture("theora_vorbis.ogg"), "--from", "5", "--to", "6", "-o", out}, 1, "nothing lies"},
        {{"cut", Fixture("theora_vorbis.ogg"), "--to", "1", "-o", out}, 2, "--from"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        const RunResult run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
