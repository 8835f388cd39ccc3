// ogmfile's writing subcommands: files made from generated inputs, converted from an OGM, and copied packet
// for packet, checked with oggz-validate and read back by ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/scratch_folders.h"
#include "tool_runner.h"

namespace {

void ExpectValidOgg(const std::string& path) {
    const RunResult run = RunProgram({"oggz-validate", path});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

std::map<std::string, std::string> StreamOf(const std::string& path, const std::string& type) {
    for (const auto& stream : ProbeStreams(path))
        if (stream.at("codec_type") == type) return stream;
    return {};
}

double Number(const std::map<std::string, std::string>& stream, const std::string& key) {
    auto it = stream.find(key);
    return it == stream.end() ? -1.0 : std::atof(it->second.c_str());
}

// generate -> write: a Theora/Vorbis file that ffprobe reads with every picture and the whole tone, and that
// the component reads back picture for picture as ffmpeg decodes it.
TEST(Write, GeneratedInputsGiveAValidTheoraVorbisFile) {
    const std::string y4m = TempPath("in.y4m"), wav = TempPath("in.wav"), out = TempPath("written.ogv");
    RunResult run = RunTool({"generate", "--video", y4m, "--audio", wav, "--seconds", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTool({"write", "-o", out, "--video", y4m, "--audio", wav, "--video-quality", "40"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectValidOgg(out);

    const auto video = StreamOf(out, "video"), audio = StreamOf(out, "audio");
    EXPECT_EQ(video.at("codec_name"), "theora");
    EXPECT_EQ(video.at("width"), "320");
    EXPECT_EQ(video.at("height"), "240");
    EXPECT_EQ(video.at("nb_read_frames"), "50");
    EXPECT_NEAR(Number(video, "duration"), 2.0, 0.04);
    EXPECT_EQ(audio.at("codec_name"), "vorbis");
    EXPECT_EQ(audio.at("channels"), "2");
    EXPECT_EQ(audio.at("sample_rate"), "44100");
    EXPECT_NEAR(Number(audio, "duration"), 2.0, 0.03);

    run = RunTool({"framemd5", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = FrameLines(run.out);
    const auto expected = FfmpegFrameMd5s(out, {"-fps_mode", "passthrough", "-pix_fmt", "yuv420p"});
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i][6], expected[i]) << "frame " << i;
}

TEST(Write, VideoOnlyAndAudioOnly) {
    const std::string y4m = TempPath("only.y4m"), wav = TempPath("only.wav");
    ASSERT_EQ(RunTool({"generate", "--video", y4m, "--audio", wav, "--seconds", "1"}).status, 0);
    const std::string videoOut = TempPath("video-only.ogv"), audioOut = TempPath("audio-only.oga");
    RunResult run = RunTool({"write", "-o", videoOut, "--video", y4m});
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTool({"write", "-o", audioOut, "--audio", wav, "--audio-quality", "8"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectValidOgg(videoOut);
    ExpectValidOgg(audioOut);
    EXPECT_EQ(ProbeStreams(videoOut).size(), 1u);
    EXPECT_EQ(StreamOf(videoOut, "video").at("nb_read_frames"), "25");
    EXPECT_EQ(ProbeStreams(audioOut).size(), 1u);
    EXPECT_EQ(StreamOf(audioOut, "audio").at("codec_name"), "vorbis");
}

std::string Ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult run = RunProgram(argv);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// The MD5 of the sound ffmpeg decodes from `path`.
std::string DecodedSoundMd5(const std::string& path) {
    return Ffmpeg({"-i", path, "-map", "0:a:0", "-f", "md5", "-"});
}

// Sound of any PCM depth or float, with a LIST chunk before its samples, given through a pipe: the Vorbis
// stream is the one written from ffmpeg's own 16-bit conversion of the same file.
TEST(Write, WavOfAnyDepthThroughAPipeIsEncodedFromFfmpegsSixteenBitConversion) {
    for (const char* codec : {"pcm_u8", "pcm_s24le", "pcm_s32le", "pcm_f32le"}) {
        SCOPED_TRACE(codec);
        const std::string wav = TempPath(std::string(codec) + ".wav");
        const std::string converted = TempPath(std::string(codec) + "-16.wav");
        Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=0.6,volume=2", "-ac", "2", "-c:a", codec, "-metadata",
                "title=a LIST chunk", wav});
        Ffmpeg({"-i", wav, "-c:a", "pcm_s16le", converted});
        std::ifstream in(wav, std::ios::binary);
        std::string header(256, '\0');
        in.read(header.data(), 256);
        ASSERT_LT(header.find("LIST"), header.find("data"))
            << "the input has its LIST chunk before the samples";

        const std::string piped = TempPath(std::string(codec) + "-piped.oga");
        const std::string direct = TempPath(std::string(codec) + "-direct.oga");
        RunResult run = RunToolScript("cat '" + wav + "' | \"$OGMFILE\" write --audio - -o '" + piped + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        run = RunTool({"write", "--audio", converted, "-o", direct});
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectValidOgg(piped);
        EXPECT_EQ(DecodedSoundMd5(piped), DecodedSoundMd5(direct));
        EXPECT_NEAR(Number(StreamOf(piped, "audio"), "duration"), 0.6, 0.01);
    }
}

// Pictures in other colour spaces and depths, given through a pipe: converted to 8-bit 4:2:0 as ffmpeg
// converts them, with a note when that loses something.
TEST(Write, Y4mOfOtherColourSpacesIsConvertedAsFfmpegConvertsIt) {
    const struct {
        const char* pixelFormat;
        const char* note;  // nullptr: nothing lost
    } cases[] = {
        {"yuv422p", "loses chroma resolution\n"},
        {"yuv444p", "loses chroma resolution\n"},
        {"yuv420p10le", "loses bit depth\n"},
        {"yuv420p", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixelFormat);
        const std::string y4m = TempPath(std::string(c.pixelFormat) + ".y4m");
        const std::string converted = TempPath(std::string(c.pixelFormat) + "-420.y4m");
        Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=96x64:r=25:d=0.4", "-pix_fmt", c.pixelFormat, "-strict", "-1",
                "-f", "yuv4mpegpipe", y4m});
        Ffmpeg({"-i", y4m, "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", converted});

        const std::string piped = TempPath(std::string(c.pixelFormat) + "-piped.ogv");
        const std::string direct = TempPath(std::string(c.pixelFormat) + "-direct.ogv");
        RunResult run = RunToolScript("cat '" + y4m + "' | \"$OGMFILE\" write --video - -o '" + piped + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.note) {
            EXPECT_NE(run.err.find(std::string("standard input: pictures in ") + c.pixelFormat),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err.find("note:"), std::string::npos) << run.err;
        }
        run = RunTool({"write", "--video", converted, "-o", direct});
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectValidOgg(piped);
        const auto pictures = FfmpegFrameMd5s(piped, {});
        EXPECT_EQ(pictures.size(), 10u);
        EXPECT_EQ(pictures, FfmpegFrameMd5s(direct, {}));
    }
}

// Inputs cut short, not media at all or without the stream asked for: the name and libav's reason, never a
// crash and no output file.
TEST(Write, DamagedInputsGiveTheirNameAndTheReason) {
    const std::string y4m = TempPath("cut.y4m"), wav = TempPath("cut.wav"), garbage = TempPath("garbage.wav");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=0.2", "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe",
            y4m});
    std::filesystem::resize_file(y4m, std::filesystem::file_size(y4m) - 1000);
    Ffmpeg({"-f", "lavfi", "-i", "sine=d=0.1", "-c:a", "pcm_s16le", wav});
    std::filesystem::resize_file(wav, 30);
    std::ofstream(garbage) << "not a sound file at all\n";
    const std::string out = TempPath("damaged.ogv");
    const struct {
        std::string script, message;
    } cases[] = {
        {"\"$OGMFILE\" write --video '" + y4m + "' -o '" + out + "'",
         y4m + ": End of file (inside picture 5)"},
        {"\"$OGMFILE\" write --video - -o '" + out + "' < '" + y4m + "'",
         "standard input: End of file (inside picture 5)"},
        {"\"$OGMFILE\" write --audio '" + wav + "' -o '" + out + "'",
         wav + ": Invalid data found when processing input"},
        {"\"$OGMFILE\" write --audio '" + garbage + "' -o '" + out + "'",
         garbage + ": Invalid data found when processing input"},
        {"\"$OGMFILE\" write --audio '" + y4m + "' -o '" + out + "'", y4m + ": Stream not found"},
        {"\"$OGMFILE\" write --audio /nonexistent.wav -o '" + out + "'",
         "/nonexistent.wav: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const RunResult run = RunToolScript(c.script);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    const RunResult both = RunTool({"write", "--video", "-", "--audio", "-", "-o", out});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("only one of --video and --audio can be -"), std::string::npos) << both.err;
}

// The blocks of a -progress report: key=value maps, each closed by its progress= line.
std::vector<std::map<std::string, std::string>> ProgressBlocks(const std::string& text) {
    std::vector<std::map<std::string, std::string>> blocks(1);
    for (const std::string& line : Split(text, '\n')) {
        const std::size_t eq = line.find('=');
        EXPECT_NE(eq, std::string::npos) << "not a key=value line: " << line;
        if (eq == std::string::npos) continue;
        blocks.back()[line.substr(0, eq)] = line.substr(eq + 1);
        if (line.rfind("progress=", 0) == 0) blocks.emplace_back();
    }
    EXPECT_TRUE(blocks.back().empty()) << "the report ends inside a block";
    blocks.pop_back();
    return blocks;
}

// -progress - gives ffmpeg's blocks on stdout (the summary moves to stderr), the last one progress=end with
// the whole job; -progress FILE does the same for the other jobs; - cannot take both the report and the file.
TEST(Write, ProgressReportAsFfmpegWritesIt) {
    const std::string y4m = TempPath("progress.y4m"), wav = TempPath("progress.wav");
    ASSERT_EQ(RunTool({"generate", "--video", y4m, "--audio", wav, "--seconds", "2"}).status, 0);
    const std::string out = TempPath("progress.ogv");
    const RunResult run = RunTool({"-progress", "-", "write", "--video", y4m, "--audio", wav, "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("written"), std::string::npos) << run.err;
    const auto blocks = ProgressBlocks(run.out);
    ASSERT_FALSE(blocks.empty()) << run.out;
    long previousUs = -1;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        for (const char* key : {"frame", "fps", "bitrate", "total_size", "out_time_us", "out_time_ms",
                                "out_time", "speed", "progress"})
            EXPECT_EQ(blocks[i].count(key), 1u) << key << " in block " << i;
        EXPECT_EQ(blocks[i].at("progress"), i + 1 == blocks.size() ? "end" : "continue");
        const long us = std::atol(blocks[i].at("out_time_us").c_str());
        EXPECT_GE(us, previousUs);
        previousUs = us;
    }
    const auto& last = blocks.back();
    EXPECT_EQ(last.at("frame"), "50");
    EXPECT_EQ(last.at("out_time_us"), "2000000");
    EXPECT_EQ(last.at("out_time"), "00:00:02.000000");
    EXPECT_EQ(last.at("total_size"), std::to_string(std::filesystem::file_size(out)));

    const std::string ogg = Fixture("theora_vorbis.ogg"), report = TempPath("progress.txt");
    for (const std::vector<std::string>& job : std::vector<std::vector<std::string>>{
             {"remux", ogg, TempPath("progress-remuxed.ogv")},
             {"audio", ogg, "-o", TempPath("progress.wav")},
             {"framemd5", ogg},
         }) {
        SCOPED_TRACE(job[0]);
        std::vector<std::string> args{"--progress", report};
        args.insert(args.end(), job.begin(), job.end());
        const RunResult other = RunTool(args);
        ASSERT_EQ(other.status, 0) << other.err;
        std::ifstream in(report);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto otherBlocks = ProgressBlocks(text);
        ASSERT_FALSE(otherBlocks.empty()) << text;
        EXPECT_EQ(otherBlocks.back().at("progress"), "end");
        EXPECT_GT(std::atol(otherBlocks.back().at("out_time_us").c_str()), 1000000) << text;
    }

    const RunResult both = RunToolScript("\"$OGMFILE\" -progress - write --video '" + y4m + "' -o - | cat");
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("the progress report already goes to standard output"), std::string::npos)
        << both.err;
}

// transcode of an XviD/MP3 OGM: a valid file that ffprobe reports with the same number of frames and a
// duration within one frame.
TEST(Transcode, XvidMp3OgmToTheoraVorbis) {
    const std::string in = Fixture("ogm_xvid_mp3_srt.ogm"), out = TempPath("transcoded.ogv");
    const RunResult run = RunTool({"transcode", in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectValidOgg(out);
    const auto source = StreamOf(in, "video"), video = StreamOf(out, "video");
    EXPECT_EQ(video.at("codec_name"), "theora");
    EXPECT_EQ(video.at("nb_read_frames"), source.at("nb_read_frames"));
    // ffprobe gives an OGM video stream's duration as the start of its last frame and a Theora stream's as
    // the end of its last frame, so the two differ by up to exactly one frame (40 ms here; the epsilon
    // absorbs the rounding of ffprobe's decimal output).
    constexpr double kOneFrame = 0.040 + 1e-9;
    EXPECT_NEAR(Number(ProbeFormat(out), "duration"), Number(ProbeFormat(in), "duration"), kOneFrame);
    EXPECT_NEAR(Number(video, "duration"), Number(source, "duration"), kOneFrame);
    const auto audio = StreamOf(out, "audio");
    EXPECT_EQ(audio.at("codec_name"), "vorbis");
    EXPECT_EQ(audio.at("sample_rate"), "44100");
    EXPECT_EQ(audio.at("channels"), "1");
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The start (ms) of every picture of a framemd5 listing (ffmpeg's, or a truth file), from its time base.
std::vector<double> PictureStarts(const std::string& framemd5) {
    double numerator = 1.0, denominator = 1000.0;
    std::vector<double> starts;
    for (const std::string& line : Split(framemd5, '\n')) {
        if (line.rfind("#tb 0: ", 0) == 0) std::sscanf(line.c_str() + 7, "%lf/%lf", &numerator, &denominator);
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = Split(line, ',');
        if (fields.size() < 3) continue;
        starts.push_back(std::atof(fields[2].c_str()) * 1000.0 * numerator / denominator);
    }
    return starts;
}

std::vector<double> FfmpegPictureStarts(const std::string& path) {
    return PictureStarts(RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0",
                                     "-fps_mode", "passthrough", "-f", "framemd5", "-"})
                             .out);
}

// A picture that covers several frame periods of the source (an OGM length field where frames were dropped)
// is written once and repeated by empty packets for the rest, so the Theora stream has the source's pictures
// at the source's times and its whole duration; remux copies the repeats with the pictures.
TEST(Transcode, PicturesKeepEveryFramePeriodTheyCoverAndRemuxKeepsThem) {
    const struct {
        const char* file;
        // ffmpeg stamps B-frame pictures from AVI one reorder delay late: that truth is taken relative to its
        // first picture, which is shown at 0.
        bool relative;
    } cases[] = {{"ogm_xvid_dropped.ogm", false}, {"ogm_xvid_bframes_mp3.ogm", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<double> truth =
            PictureStarts(ReadText(Fixture(std::string("truth/") + c.file + ".framemd5")));
        ASSERT_GT(truth.size(), 2u);
        const double shift = c.relative ? truth[0] : 0.0;
        for (double& start : truth) start -= shift;
        const double durationMs = truth.back() + 40.0;  // 25 frames per second

        const std::string out = TempPath(std::string("slots-") + c.file + ".ogv");
        RunResult run = RunTool({"-q", "transcode", Fixture(c.file), out});
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectValidOgg(out);
        EXPECT_EQ(FfmpegPictureStarts(out), truth);
        EXPECT_NEAR(Number(StreamOf(out, "video"), "duration"), durationMs / 1000.0, 1e-6);
        // The component reads the pictures back at the same times, the last one ending at the duration.
        run = RunTool({"framemd5", out});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto lines = FrameLines(run.out);
        ASSERT_EQ(lines.size(), truth.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_NEAR(std::atof(lines[i][1].c_str()), truth[i], 0.5) << "picture " << i;
        EXPECT_NEAR(std::atof(lines.back()[1].c_str()) + std::atof(lines.back()[2].c_str()), durationMs, 0.5);

        const std::string copy = TempPath(std::string("slots-copy-") + c.file + ".ogv");
        run = RunTool({"-q", "remux", out, copy});
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectValidOgg(copy);
        EXPECT_EQ(FfmpegPictureStarts(copy), truth);
        EXPECT_EQ(FfmpegFrameMd5s(copy, {}), FfmpegFrameMd5s(out, {}));
        EXPECT_NEAR(Number(StreamOf(copy, "video"), "duration"), durationMs / 1000.0, 1e-6);
    }
}

// remux copies the packets: the new file decodes to exactly the source's pictures.
TEST(Remux, TheoraVorbisPacketsAreCopied) {
    const std::string in = Fixture("theora_vorbis.ogg"), out = TempPath("remuxed.ogv");
    const RunResult run = RunTool({"remux", in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectValidOgg(out);
    const std::vector<std::string> options{"-fps_mode", "passthrough", "-pix_fmt", "yuv420p"};
    EXPECT_EQ(FfmpegFrameMd5s(out, options), FfmpegFrameMd5s(in, options));
    const auto audio = StreamOf(out, "audio");
    EXPECT_EQ(audio.at("codec_name"), "vorbis");
    EXPECT_NEAR(Number(audio, "duration"), Number(StreamOf(in, "audio"), "duration"), 0.03);
}

// The copy's Vorbis ends where the source's does: its last page carries the source's last granule, so that
// the samples the encoder padded the last block with stay cut off and ffmpeg decodes the copy to the source's
// samples, every one and no more (a Theora file and a Vorbis file merged by oggz-merge).
TEST(Remux, VorbisEndsWhereTheSourceEnds) {
    const std::string in = Fixture("theora_vorbis_oggz_merge.ogg"), out = TempPath("remuxed-merge.ogv");
    const RunResult run = RunTool({"remux", in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    auto decode = [](const std::string& path) {
        return RunProgram(
                   {"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:a", "-f", "s16le", "-"})
            .out;
    };
    const std::string source = decode(in), copy = decode(out);
    ASSERT_EQ(source.size(), 384000u);  // 2 s of 48 kHz stereo
    EXPECT_EQ(copy.size(), source.size());
    EXPECT_TRUE(copy == source);
}

TEST(Remux, RefusesWhatItCannotCopy) {
    const struct {
        const char* file;
        const char* message;
    } cases[] = {{"theora_444.ogg", "only 4:2:0"}, {"ogm_xvid_mp3_srt.ogm", "not Theora"}};
    for (const auto& c : cases) {
        const std::string out = TempPath(std::string("refused-") + c.file);
        const RunResult run = RunTool({"remux", Fixture(c.file), out});
        EXPECT_EQ(run.status, 1) << c.file;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("transcode"), std::string::npos) << run.err;
        EXPECT_FALSE(std::ifstream(out).good()) << c.file;
    }
}

std::string Md5(const std::string& path) {
    const RunResult run = RunProgram({"md5sum", path});
    return run.out.substr(0, run.out.find(' '));
}

// An output that is one of the inputs would be overwritten while it is read: refused with exit status 2
// before anything is written, whether it is the same path, another spelling of it, a symbolic or a hard
// link.
TEST(WritingOutput, AnOutputThatIsAnInputIsRefusedAndLeftUnchanged) {
    const std::string folder = TempPath("same");
    std::filesystem::create_directories(folder);
    const std::string source = folder + "/source.ogg", wav = folder + "/tone.wav";
    std::filesystem::copy_file(Fixture("theora_vorbis.ogg"), source);
    ASSERT_EQ(RunTool({"generate", "--audio", wav, "--seconds", "1"}).status, 0);
    std::filesystem::create_symlink(source, folder + "/symbolic.ogg");
    std::filesystem::create_hard_link(source, folder + "/hard.ogg");
    const std::string sourceSum = Md5(source), wavSum = Md5(wav);
    const std::vector<std::vector<std::string>> cases = {
        {"transcode", source, source},
        {"remux", source, source},
        {"remux", source, folder + "/../same/./source.ogg"},
        {"transcode", source, folder + "/symbolic.ogg"},
        {"remux", source, folder + "/hard.ogg"},
        {"audio", source, "-o", source},
        {"write", "--audio", wav, "-o", wav},
    };
    for (const auto& args : cases) {
        const RunResult run = RunTool(args);
        EXPECT_EQ(run.status, 2) << args[0] << " " << args.back() << ": " << run.err;
        EXPECT_NE(run.err.find("is the input"), std::string::npos) << run.err;
    }
    EXPECT_EQ(Md5(source), sourceSum);
    EXPECT_EQ(Md5(wav), wavSum);
    EXPECT_EQ(FolderEntries(folder),
              (std::vector<std::string>{"hard.ogg", "source.ogg", "symbolic.ogg", "tone.wav"}));
}

// "-o -" (or OUT "-") writes to standard output: piped into ffprobe, the file reads without an error and
// with every frame written; the tool's report goes to stderr. frames, which writes a folder of pictures,
// refuses it.
TEST(WritingOutput, DashWritesToStandardOutput) {
    const std::string y4m = TempPath("dash.y4m"), wav = TempPath("dash.wav");
    ASSERT_EQ(RunTool({"generate", "--video", y4m, "--audio", wav, "--seconds", "1"}).status, 0);
    const std::string probeErr = TempPath("probe.err");
    const std::string probe = " | ffprobe -v error -count_frames -show_streams - 2>" + probeErr;
    struct {
        std::string command;
        const char* type;
        const char* frames;  // nb_read_frames of the stream of that type
    } cases[] = {
        {"\"$OGMFILE\" write -o - --video " + y4m + " --audio " + wav, "video", "25"},
        {"\"$OGMFILE\" remux " + Fixture("theora_vorbis.ogg") + " -", "video", nullptr},
        {"\"$OGMFILE\" transcode " + Fixture("ogm_xvid_mp3_srt.ogm") + " -", "video", nullptr},
        {"\"$OGMFILE\" audio " + Fixture("theora_vorbis.ogg") + " -o -", "audio", nullptr},
    };
    for (const auto& c : cases) {
        const RunResult run = RunToolScript(c.command + probe);
        ASSERT_EQ(run.status, 0) << c.command << ": " << run.err;
        EXPECT_EQ(ReadText(probeErr), "") << c.command;
        EXPECT_NE(run.err.find("standard output"), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("codec_type=" + std::string(c.type)), std::string::npos) << run.out;
        if (c.frames) {
            EXPECT_NE(run.out.find(std::string("nb_read_frames=") + c.frames), std::string::npos) << run.out;
        }
    }
    // The copy through a pipe is the copy made into a file.
    const std::string piped = TempPath("piped.ogv"), direct = TempPath("direct.ogv");
    ASSERT_EQ(
        RunToolScript("\"$OGMFILE\" remux " + Fixture("theora_vorbis.ogg") + " - | cat > " + piped).status,
        0);
    ASSERT_EQ(RunTool({"remux", Fixture("theora_vorbis.ogg"), direct}).status, 0);
    ExpectValidOgg(piped);
    const std::vector<std::string> options{"-fps_mode", "passthrough", "-pix_fmt", "yuv420p"};
    EXPECT_EQ(FfmpegFrameMd5s(piped, options), FfmpegFrameMd5s(direct, options));

    const RunResult frames = RunTool({"frames", Fixture("theora_vorbis.ogg"), "-o", "-"});
    EXPECT_EQ(frames.status, 2);
    EXPECT_NE(frames.err.find("cannot take them"), std::string::npos) << frames.err;
}

TEST(WritingOutput, FifoWithAReaderIsWritten) {
    const std::string fifo = TempPath("out.fifo"), received = TempPath("received.ogv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const RunResult run = RunToolScript("cat " + fifo + " > " + received + " & \"$OGMFILE\" remux " +
                                        Fixture("theora_vorbis.ogg") + " " + fifo + " && wait");
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectValidOgg(received);
    EXPECT_EQ(StreamOf(received, "video").at("nb_read_frames"),
              StreamOf(Fixture("theora_vorbis.ogg"), "video").at("nb_read_frames"));
}

}  // namespace
