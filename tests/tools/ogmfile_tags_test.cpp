// ogmfile tags: the comment entries listed as vorbiscomment lists them and changed by a lossless rewrite that
// vorbiscomment, oggz-validate and ffmpeg accept, with every other page kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string VorbisComments(const std::string& path) {
    const RunResult run = RunProgram({"vorbiscomment", "-l", path});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// Listing and editing agree with vorbiscomment both ways; the pictures and samples stay the stored ones; a
// rewrite back to the source's entries gives the source's bytes. Files whose Vorbis comment header spans
// pages (a picture in it), whose streams are multiplexed, or whose only comment headers are OGM ones.
TEST(Tags, RoundTripsWithVorbiscomment) {
    for (const char* file :
         {"theora_vorbis.ogg", "oggenc_7_1_picture.ogg", "ogm_xvid_mp3_vorbis_two_srt.ogm"}) {
        SCOPED_TRACE(file);
        const std::string source = Fixture(file);
        RunResult run = RunTool({"tags", source});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, VorbisComments(source));

        const std::string copy = TempPath(std::string("tags-") + file);
        std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
        run = RunTool({"-q", "tags", copy, "--set", "TITLE=Caf\xC3\xA9 & more", "--set", "ARTIST=Someone",
                       "--remove", "language"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(RunProgram({"oggz-validate", copy}).status, 0);
        const std::string listed = VorbisComments(copy);
        EXPECT_NE(listed.find("TITLE=Caf\xC3\xA9 & more\n"), std::string::npos) << listed;
        EXPECT_NE(listed.find("ARTIST=Someone\n"), std::string::npos) << listed;
        EXPECT_EQ(listed.find("LANGUAGE="), std::string::npos) << listed;
        EXPECT_EQ(RunTool({"tags", copy}).out, listed);
        EXPECT_EQ(FfmpegFrameMd5s(copy, {"-fps_mode", "passthrough"}),
                  FfmpegFrameMd5s(source, {"-fps_mode", "passthrough"}));
        const auto samples = [](const std::string& path) {
            return RunProgram({"ffmpeg", "-v", "quiet", "-i", path, "-map", "0:a", "-f", "s16le", "-"}).out;
        };
        EXPECT_TRUE(samples(copy) == samples(source));

        // vorbiscomment writes the source's entries back: tags lists them again.
        const std::string entries = TempPath(std::string("tags-entries-") + file);
        std::ofstream(entries) << VorbisComments(source);
        const std::string back = TempPath(std::string("tags-back-") + file + ".ogg");
        ASSERT_EQ(RunProgram({"vorbiscomment", "-w", "-c", entries, copy, back}).status, 0);
        EXPECT_EQ(RunTool({"tags", back}).out, VorbisComments(source));
    }
    // Undoing the edit restores the file byte for byte: nothing but the comment header was touched.
    const std::string copy = TempPath("tags-undo.ogg"), undone = TempPath("tags-undone.ogg");
    std::filesystem::copy_file(Fixture("theora_vorbis.ogg"), copy,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(RunTool({"-q", "tags", copy, "--set", "TITLE=x"}).status, 0);
    ASSERT_EQ(RunTool({"-q", "tags", copy, "--remove", "TITLE", "-o", undone}).status, 0);
    EXPECT_TRUE(ReadBytes(undone) == ReadBytes(Fixture("theora_vorbis.ogg")));
}

TEST(Tags, RefusedCommandLines) {
    const std::string out = TempPath("tags-refused.ogg");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"tags", Fixture("theora_vorbis.ogg"), "--set", "TITLE", "-o", out}, 2, "KEY=VALUE"},
        {{"tags", Fixture("theora_vorbis.ogg"), "--set", "A=B=C", "--remove", "X=Y", "-o", out},
         2,
         "field name"},
        {{"tags", Fixture("theora_vorbis.ogg"), "-o", out}, 2, "needs --set or --remove"},
        {{"tags", Fixture("theora_vorbis.ogg"), "--set", "A=1", "-o", Fixture("theora_vorbis.ogg")},
         2,
         "is the input"},
        // Streams whose comments are read but not rewritten are named, listing and editing alike.
        {{"tags", Fixture("opus_mono.opus")}, 1, "tags of Opus streams are not edited"},
        {{"tags", Fixture("flac_tagged.oga"), "--set", "A=1", "-o", out},
         1,
         "tags of FLAC streams are not edited"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 3 ? " " + c.args[3] : ""));
        const RunResult run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
