// ogmfile extract (tracks taken out as stored: MP3, AC3 and PCM audio, Vorbis through the writer, Opus, FLAC
// and Speex as Ogg files of their one stream, subtitles as SRT), languages and titles in info, and subtitles
// drawn on decoded video by frames and thumbs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "json_value.h"
#include "tool_runner.h"

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Md5Of(const std::string& bytes) {
    const std::string file = TempPath("md5-input");
    std::ofstream(file, std::ios::binary) << bytes;
    return RunProgram({"md5sum", file}).out.substr(0, 32);
}

struct Cue {
    long startMs = 0, endMs = 0;
    std::string text;
    bool operator==(const Cue&) const = default;
};

long SrtMilliseconds(const std::string& t) {  // hh:mm:ss,mmm
    return ((std::stol(t.substr(0, 2)) * 60 + std::stol(t.substr(3, 2))) * 60 + std::stol(t.substr(6, 2))) *
               1000 +
           std::stol(t.substr(9, 3));
}

// The cues of an SRT text, line ends of either kind.
std::vector<Cue> ParseSrt(const std::string& srt) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(srt);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<Cue> cues;
    for (std::size_t i = 0; i + 1 < lines.size();) {
        if (lines[i].empty()) {
            ++i;
            continue;
        }
        const std::string& times = lines[i + 1];  // after the number
        Cue cue{SrtMilliseconds(times.substr(0, 12)), SrtMilliseconds(times.substr(17, 12)), ""};
        for (i += 2; i < lines.size() && !lines[i].empty(); ++i)
            cue.text += (cue.text.empty() ? "" : "\n") + lines[i];
        cues.push_back(cue);
    }
    return cues;
}

std::string Latin1ToUtf8(const std::string& bytes) {
    std::string utf8;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// The stored streams equal the sources' byte for byte: the MP3 (its frames, as ogmmerge stored them from the
// file) and ffmpeg's stream copy of the AC3; standard output gives the same bytes as a file.
TEST(Extract, CompressedAudioIsTheSourceStream) {
    const struct {
        const char* file;
        const char* truth;
    } cases[] = {{"ogm_xvid_mp3_srt.ogm", "ogm_xvid_mp3_srt.ogm.audio0.mp3"},
                 {"ogm_xvid_mp3_vorbis_two_srt.ogm", "ogm_xvid_mp3_srt.ogm.audio0.mp3"},
                 {"ogm_xvid_ac3.ogm", "ogm_xvid_ac3.ogm.audio0.ac3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = TempPath(std::string(c.file) + ".stream");
        const RunResult run = RunTool({"extract", Fixture(c.file), "--track", "audio:0", "-o", out});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string truth = ReadBytes(Fixture(std::string("truth/") + c.truth));
        ASSERT_FALSE(truth.empty());
        EXPECT_TRUE(ReadBytes(out) == truth);
        const RunResult piped = RunTool({"-q", "extract", Fixture(c.file), "--track", "audio:0", "-o", "-"});
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_TRUE(piped.out == truth);
        EXPECT_EQ(piped.err, "");
    }
}

// PCM becomes a WAV file whose samples are the source tone's (made again the way the fixture was).
TEST(Extract, PcmBecomesWavOfTheSourceSamples) {
    const std::string wav = TempPath("pcm.wav");
    ASSERT_EQ(RunTool({"extract", Fixture("ogm_xvid_pcm.ogm"), "--track", "a:0", "-o", wav}).status, 0);
    const RunResult ours = RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", wav, "-f", "s16le", "-"});
    const RunResult source =
        RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-fflags", "+bitexact", "-f", "lavfi", "-i",
                    "sine=frequency=330:sample_rate=22050:duration=2", "-ac", "1", "-f", "s16le", "-"});
    ASSERT_EQ(ours.status, 0) << ours.err;
    ASSERT_EQ(source.out.size(), 88200u);
    EXPECT_TRUE(ours.out == source.out);
}

// A Vorbis track becomes an Ogg Vorbis file that oggdec decodes to the source's samples, all of them and no
// more: the OGM's German track (from the Ogg file ogmmerge took it from), tracks of Ogg files whose
// lengths are no multiple of a block, and a track from ffmpeg's native encoder, whose setup header no
// libvorbis setting gives.
TEST(Extract, VorbisDecodesToTheSourceSamples) {
    const struct {
        const char* file;
        const char* track;
    } cases[] = {{"ogm_xvid_mp3_vorbis_two_srt.ogm", "audio:1"},
                 {"vorbis_mono_odd.ogg", "audio:0"},
                 {"vorbis_5_1.ogg", "audio:0"},
                 {"theora_ffmpeg_native_vorbis.ogg", "audio:0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = TempPath(std::string(c.file) + ".vorbis.ogg");
        const RunResult run = RunTool({"extract", Fixture(c.file), "--track", c.track, "-o", out});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(RunProgram({"oggz-validate", out}).status, 0);
        const RunResult decoded =
            RunProgram({"oggdec", "-Q", "-R", "-b", "16", "-e", "0", "-s", "1", "-o", "-", out});
        const std::string truth = ReadBytes(Fixture(std::string("truth/") + c.file + ".oggdec"));
        const std::size_t md5 = truth.find("md5=");
        ASSERT_NE(md5, std::string::npos);
        EXPECT_NE(truth.find("bytes=" + std::to_string(decoded.out.size()) + " "), std::string::npos)
            << truth;
        EXPECT_EQ(Md5Of(decoded.out), truth.substr(md5 + 4, 32));
    }
}

std::string OggdecMd5(const std::string& path) {
    return Md5Of(RunProgram({"oggdec", "-Q", "-R", "-b", "16", "-e", "0", "-s", "1", "-o", "-", path}).out);
}

std::string TruthMd5(const std::string& name) {
    const std::string truth = ReadBytes(Fixture("truth/" + name));
    const std::size_t md5 = truth.find("md5=");
    return md5 == std::string::npos ? "" : truth.substr(md5 + 4, 32);
}

// A Vorbis track that does not start with the file is extracted as it plays: oggdec and ffmpeg decode the
// copy to the samples the component delivers for the track (ogmfile audio), as many, and ffmpeg places the
// first where the component does. Behind ogmmerge's --sync, the track holds the silent lead-in ogmmerge
// encoded (3648 samples from 17.28 ms, where the source's granules put its end) in front of oggdec's
// samples of the source, which begin at 100 ms; its last page carries the encoder's padding, which the
// copy's last granule cuts off. An ffmpeg cut keeps its granules: the copy begins 2.85 s in, as the cut does.
TEST(Extract, VorbisThatStartsLaterPlaysWhereTheTrackDoes) {
    const struct {
        const char* file;
        const char* track;
        const char* truth;      // oggdec's samples after the lead-in
        std::size_t leadIn;     // the samples in front of them
        long long firstSample;  // where the track starts, in samples
    } cases[] = {
        {"ogm_xvid_sync_mp3_ac3_vorbis.ogm", "audio:2", "ogm_xvid_sync_mp3_ac3_vorbis.ogm.audio2.oggdec",
         3648, 4410 - 3648},
        {"ogm_vorbis_sync_big_pages.ogm", "audio:0", "ogm_vorbis_sync_big_pages.ogm.oggdec", 3648,
         4410 - 3648},
        {"theora_vorbis_cut3s.ogg", "audio:0", "theora_vorbis_cut3s.ogg.oggdec", 0, 125504},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = TempPath(std::string("later_") + c.file + ".ogg");
        const RunResult run = RunTool({"extract", Fixture(c.file), "--track", c.track, "-o", out});
        ASSERT_EQ(run.status, 0) << run.err;
        const RunResult validate = RunProgram({"oggz-validate", out});
        EXPECT_EQ(validate.status, 0) << validate.out << validate.err;

        const std::string truth = ReadBytes(Fixture(std::string("truth/") + c.truth));
        const std::size_t samplesAt = truth.find("samples="), md5At = truth.find("md5=");
        ASSERT_NE(samplesAt, std::string::npos);
        ASSERT_NE(md5At, std::string::npos);
        const std::size_t samples = c.leadIn + std::stoul(truth.substr(samplesAt + 8));
        const std::string track = std::string(c.track).substr(6);
        const RunResult delivered =
            RunTool({"-q", "audio", Fixture(c.file), "--track", track, "--raw", "-o", "-"});
        ASSERT_EQ(delivered.status, 0) << delivered.err;
        ASSERT_EQ(delivered.out.size(), samples * 2);  // mono 16-bit

        const RunResult decoded =
            RunProgram({"oggdec", "-Q", "-R", "-b", "16", "-e", "0", "-s", "1", "-o", "-", out});
        ASSERT_EQ(decoded.out.size(), samples * 2);
        EXPECT_TRUE(decoded.out == delivered.out);
        EXPECT_EQ(Md5Of(decoded.out.substr(c.leadIn * 2)), truth.substr(md5At + 4, 32));

        // libavcodec's own Vorbis decoder rounds a few samples the other way: compare counts and times.
        const RunResult ffmpeg =
            RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", out, "-map", "0:a", "-f", "s16le", "-"});
        ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.err;
        EXPECT_EQ(ffmpeg.out.size(), samples * 2);
        const RunResult frames = RunProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_frames",
                                             "-show_entries", "frame=pts", "-of", "csv=p=0", out});
        ASSERT_EQ(frames.status, 0) << frames.err;
        EXPECT_EQ(std::stoll(frames.out), c.firstSample) << frames.out.substr(0, 40);
    }
    // Remuxed with its video, which the writer numbers from its first frame on, the cut's audio begins at 0
    // as before, and still ends where the track does.
    const std::string remuxed = TempPath("later_remux_theora_vorbis_cut3s.ogg");
    const RunResult run = RunTool({"-q", "remux", Fixture("theora_vorbis_cut3s.ogg"), remuxed});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(OggdecMd5(remuxed), TruthMd5("theora_vorbis_cut3s.ogg.oggdec"));
    const RunResult frames = RunProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_frames",
                                         "-show_entries", "frame=pts", "-of", "csv=p=0", remuxed});
    EXPECT_EQ(frames.out.substr(0, frames.out.find('\n')), "0");
}

// Opus, FLAC and Speex tracks become Ogg files of their one stream that oggz-validate accepts and that the
// reference decoders decode to the truths made from the source (the same samples, as many) and ffmpeg to
// what it decodes from the source.
TEST(Extract, OpusFlacAndSpeexDecodeToTheSourceSamples) {
    const struct {
        const char* file;
        const char* truth;
        const char* decode;  // the reference decoder, $1 the input, writing what the truth summarises
        const char* track = "audio:0";
    } cases[] = {
        {"opus_mono.opus", "opusdec",
         "opusdec --quiet --no-dither --force-wav --rate 48000 \"$1\" - | ffmpeg -v error -i - -f s16le -"},
        {"opus_5_1.opus", "opusdec",
         "opusdec --quiet --no-dither --force-wav --rate 48000 \"$1\" - | ffmpeg -v error -i - -f s16le -"},
        {"theora_opus.ogg", "opusdec",
         "opusdec --quiet --no-dither --force-wav --rate 48000 \"$1\" - | ffmpeg -v error -i - -f s16le -"},
        {"flac_16bit.oga", "flac", "flac --silent -d -c \"$1\" | ffmpeg -v error -i - -f s16le -"},
        {"flac_24bit.oga", "flac",
         "flac --silent -d -c \"$1\" | ffmpeg -v error -i - -c:a pcm_s24le -f s24le -"},
        {"speex_wideband.spx", "speexdec", "speexdec --quiet --no-enh \"$1\" - 2>/dev/null"},
        // The second link of a chain is a track of its own: it becomes a file of that link alone.
        {"opus_chained.opus", "link2.opusdec",
         "opusdec --quiet --no-dither --force-wav --rate 48000 \"$1\" - | ffmpeg -v error -i - -f s16le -",
         "audio:1"},
        // Links of one layout are one track: it becomes the chain it is stored as, each link's stream with
        // its own headers and last granule.
        {"opus_chained_same_layout.opus", "opusdec",
         "opusdec --quiet --no-dither --force-wav --rate 48000 \"$1\" - | ffmpeg -v error -i - -f s16le -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.track);
        const std::string out = TempPath(std::string("extracted_") + c.track + "_" + c.file);
        const RunResult run = RunTool({"extract", Fixture(c.file), "--track", c.track, "-o", out});
        ASSERT_EQ(run.status, 0) << run.err;
        const RunResult validate = RunProgram({"oggz-validate", out});
        EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
        const RunResult decoded = RunProgram({"bash", "-o", "pipefail", "-c", c.decode, "decode", out});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        const std::string truth = ReadBytes(Fixture(std::string("truth/") + c.file + "." + c.truth));
        const std::size_t md5 = truth.find("md5=");
        ASSERT_NE(md5, std::string::npos);
        EXPECT_NE(truth.find("bytes=" + std::to_string(decoded.out.size()) + " "), std::string::npos)
            << truth;
        EXPECT_EQ(Md5Of(decoded.out), truth.substr(md5 + 4, 32));
        auto ffmpeg = [](const std::string& file) {
            return RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-map", "0:a", "-c:a",
                               "pcm_s32le", "-f", "s32le", "-"});
        };
        if (std::string(c.track) != "audio:0") continue;  // ffmpeg plays a chain at its first link's layout
        const RunResult ours = ffmpeg(out), source = ffmpeg(Fixture(c.file));
        ASSERT_EQ(ours.status, 0) << ours.err;
        EXPECT_FALSE(source.out.empty());
        EXPECT_TRUE(ours.out == source.out);
    }
}

// The SRT holds the source SRT's cues: times to the millisecond, the text in UTF-8 (the source's Latin-1 é
// included).
TEST(Extract, TextTrackIsTheSourceSrt) {
    const struct {
        const char* file;
        const char* track;
        const char* truth;
    } cases[] = {{"ogm_xvid_mp3_srt.ogm", "text:0", "ogm_xvid_mp3_srt.ogm.text0.srt"},
                 {"ogm_xvid_mp3_vorbis_two_srt.ogm", "text:0", "ogm_xvid_mp3_srt.ogm.text0.srt"},
                 {"ogm_xvid_mp3_vorbis_two_srt.ogm", "text:1", "ogm_xvid_mp3_vorbis_two_srt.ogm.text1.srt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.track);
        const RunResult run = RunTool({"-q", "extract", Fixture(c.file), "--track", c.track, "-o", "-"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<Cue> source =
            ParseSrt(Latin1ToUtf8(ReadBytes(Fixture(std::string("truth/") + c.truth))));
        ASSERT_GE(source.size(), 2u);
        EXPECT_EQ(ParseSrt(run.out), source) << run.out;
    }
    const RunResult run =
        RunTool({"-q", "extract", Fixture("ogm_xvid_mp3_srt.ogm"), "--track", "text:0", "-o", "-"});
    EXPECT_NE(run.out.find("caf\xC3\xA9"), std::string::npos);
}

TEST(Extract, RefusedTracksAndCommandLines) {
    const std::string out = TempPath("refused.out");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"extract", Fixture("ogm_xvid_ac3.ogm"), "--track", "audio:1", "-o", out},
         1,
         "there is no audio track 1"},
        {{"extract", Fixture("ogm_xvid_ac3.ogm"), "--track", "text:0", "-o", out},
         1,
         "there is no text track 0"},
        {{"extract", Fixture("ogm_xvid_ac3.ogm"), "--track", "subtitle:0", "-o", out},
         2,
         "KIND video, audio or text"},
        {{"extract", Fixture("vorbis_only.ogg"), "--track", "video:0", "-o", out},
         1,
         "there is no video track 0"},
        {{"extract", Fixture("ogm_xvid_ac3.ogm"), "--all", "--track", "audio:0", "-o", out}, 2, "not both"},
        {{"extract", Fixture("ogm_xvid_ac3.ogm"), "--all", "-o", "-"}, 2, "into a folder"},
        {{"extract", Fixture("ogm_xvid_ac3.ogm"), "--track", "audio:x", "-o", out}, 2, "N a track number"},
        {{"extract", Fixture("ogm_xvid_ac3.ogm"), "-o", out}, 2, "--track"},
        {{"extract", Fixture("ogm_xvid_ac3.ogm"), "--track", "audio:0", "-o", Fixture("ogm_xvid_ac3.ogm")},
         2,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[3]);
        const RunResult run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

std::vector<std::string> Decoded(const std::vector<std::string>& input) {
    std::vector<std::string> argv{"ffmpeg", "-v", "quiet", "-nostdin"};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(), {"-f", "s16le", "-"});
    return {RunProgram(argv).out};
}

// --all puts every track in its natural container, named by index, kind and language. The AVI decodes to
// the source's pictures; MP3 and AC3 are the stored streams (ffmpeg decodes them to the samples it decodes
// from the OGM, or they are the source MP3); Vorbis decodes to the source Ogg file's samples (oggdec); the
// subtitles are the source SRT files.
TEST(ExtractAll, EveryTrackInItsNaturalContainer) {
    const std::string sync = Fixture("ogm_xvid_sync_mp3_ac3_vorbis.ogm"),
                      two = Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm");
    const struct {
        std::string source;
        std::vector<std::string> names;
    } cases[] = {
        {sync, {"00_video.avi", "01_audio_English.mp3", "02_audio_French.ac3", "03_audio_German.ogg"}},
        {two,
         {"00_video.avi", "01_audio_English.mp3", "02_audio_German.ogg", "03_text_English.srt",
          "04_text_German.srt"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string folder = TempPath("all-" + c.source.substr(c.source.find_last_of('/') + 1));
        const RunResult run = RunTool({"-q", "extract", c.source, "--all", "-o", folder});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        const std::vector<std::string> pictures = FfmpegFrameMd5s(c.source, {});
        ASSERT_EQ(pictures.size(), 50u);
        EXPECT_EQ(FfmpegFrameMd5s(folder + "/00_video.avi", {}), pictures);
    }
    const std::string syncFolder = TempPath("all-ogm_xvid_sync_mp3_ac3_vorbis.ogm");
    EXPECT_EQ(Decoded({"-i", syncFolder + "/01_audio_English.mp3"}), Decoded({"-i", sync, "-map", "0:a:0"}));
    EXPECT_EQ(Decoded({"-i", syncFolder + "/02_audio_French.ac3"}), Decoded({"-i", sync, "-map", "0:a:1"}));
    const std::string twoFolder = TempPath("all-ogm_xvid_mp3_vorbis_two_srt.ogm");
    EXPECT_TRUE(ReadBytes(twoFolder + "/01_audio_English.mp3") ==
                ReadBytes(Fixture("truth/ogm_xvid_mp3_srt.ogm.audio0.mp3")));
    EXPECT_EQ(OggdecMd5(twoFolder + "/02_audio_German.ogg"),
              TruthMd5("ogm_xvid_mp3_vorbis_two_srt.ogm.oggdec"));
    EXPECT_EQ(ParseSrt(ReadBytes(twoFolder + "/03_text_English.srt")),
              ParseSrt(Latin1ToUtf8(ReadBytes(Fixture("truth/ogm_xvid_mp3_srt.ogm.text0.srt")))));
    EXPECT_EQ(ParseSrt(ReadBytes(twoFolder + "/04_text_German.srt")),
              ParseSrt(ReadBytes(Fixture("truth/ogm_xvid_mp3_vorbis_two_srt.ogm.text1.srt"))));
}

// Video alone: OGM video into AVI (also under a FOURCC nothing decodes, with its packets as stored), Theora
// into an Ogg Theora file that decodes to the source's pictures.
TEST(Extract, VideoInItsNaturalContainer) {
    const std::string ogv = TempPath("theora.ogv");
    RunResult run = RunTool({"-q", "extract", Fixture("theora_vorbis.ogg"), "--track", "video:0", "-o", ogv});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(RunProgram({"oggz-validate", ogv}).status, 0);
    const std::vector<std::string> options{"-fps_mode", "passthrough"};
    EXPECT_EQ(FfmpegFrameMd5s(ogv, options), FfmpegFrameMd5s(Fixture("theora_vorbis.ogg"), options));
    EXPECT_EQ(ProbeStreams(ogv).size(), 1u);

    const std::string avi = TempPath("unknown.avi");
    run = RunTool({"-q", "extract", Fixture("ogm_unknown_fourcc_mp3_srt.ogm"), "--track", "v:0", "-o", avi});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto streams = ProbeStreams(avi);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_tag_string"), "QQQQ");
    const RunResult packets =
        RunProgram({"ffmpeg", "-v", "error", "-i", avi, "-c", "copy", "-f", "framemd5", "-"});
    std::vector<std::string> ours, truth;
    auto md5s = [](const std::string& text, std::vector<std::string>* out) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#') out->push_back(line.substr(line.find_last_of(' ') + 1));
    };
    md5s(packets.out, &ours);
    md5s(ReadBytes(Fixture("truth/ogm_unknown_fourcc_mp3_srt.ogm.packets.framemd5")), &truth);
    ASSERT_EQ(truth.size(), 25u);
    EXPECT_EQ(ours, truth);
}

// A valid OGM whose FOURCC nothing decodes: info lists it, extract takes its audio and subtitles out, and
// framemd5 --compressed gives its stored packets, those of the AVI ogmmerge took them from; decoding it is
// still refused with the component's message.
TEST(UndecodableVideo, InfoExtractAndStoredPackets) {
    const std::string path = Fixture("ogm_unknown_fourcc_mp3_srt.ogm");
    RunResult run = RunTool({"info", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("video: QQQQ (unknown), 160x120"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("audio 0: mp3 (format tag 0x0055)"), std::string::npos) << run.out;

    run = RunTool({"-q", "extract", path, "--track", "audio:0", "-o", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out == ReadBytes(Fixture("truth/ogm_xvid_mp3_srt.ogm.audio0.mp3")));
    run = RunTool({"-q", "extract", path, "--track", "text:0", "-o", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ParseSrt(run.out),
              ParseSrt(Latin1ToUtf8(ReadBytes(Fixture("truth/ogm_xvid_mp3_srt.ogm.text0.srt")))));

    run = RunTool({"framemd5", path, "--compressed"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> truth;
    std::istringstream lines(ReadBytes(Fixture("truth/ogm_unknown_fourcc_mp3_srt.ogm.packets.framemd5")));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') truth.push_back(line.substr(line.find_last_of(' ') + 1));
    ASSERT_EQ(truth.size(), 25u);
    const auto frames = FrameLines(run.out);
    ASSERT_EQ(frames.size(), truth.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i][6], truth[i]) << "packet " << i;

    run = RunTool({"framemd5", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Video format unsupported."), std::string::npos) << run.err;
}

// info: each track's language from its comment header, null where there is none; the other fields stay. The
// version 1 JSON keeps its layout for the scripts written against it.
TEST(Info, LanguagesAndTitlesPerTrack) {
    const RunResult run = RunTool({"info", "--json=1", Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::optional<JsonValue> json = ParseJson(run.out);
    ASSERT_TRUE(json) << run.out;
    EXPECT_EQ((*json)["video"]["language"].kind, JsonValue::Kind::kNull);
    EXPECT_EQ((*json)["video"]["title"].kind, JsonValue::Kind::kNull);
    EXPECT_EQ((*json)["video"].object.count("title"), 1u);
    const JsonValue& audio = (*json)["audioTracks"];
    ASSERT_EQ(audio.array.size(), 2u);
    EXPECT_EQ(audio.array[0]["language"].string, "English");
    EXPECT_EQ(audio.array[1]["language"].string, "German");
    EXPECT_EQ(audio.array[1]["title"].kind, JsonValue::Kind::kNull);
    EXPECT_EQ((*json)["textTracks"].number, 2.0);
    const JsonValue& text = (*json)["textTrackList"];
    ASSERT_EQ(text.array.size(), 2u);
    EXPECT_EQ(text.array[0]["language"].string, "English");
    EXPECT_EQ(text.array[1]["language"].string, "German");

    const RunResult plain = RunTool({"info", Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm")});
    EXPECT_NE(plain.out.find("audio 1: vorbis (format tag 0x674F), 1 channels, 44100 Hz"), std::string::npos);
    EXPECT_NE(plain.out.find(", language German\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("text 1: text, start 0:00:00.000, duration 0:00:01.900, language German\n"),
              std::string::npos)
        << plain.out;
}

// The RGB bytes of a PNG file, as ffmpeg decodes them.
std::string PngRgb(const std::string& path) {
    return RunProgram(
               {"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
        .out;
}

// On decoded XviD, --subtitles draws the text inside a cue, at the bottom of the picture, and nothing outside
// the cues; without it the pictures stay as decoded.
TEST(Frames, SubtitlesOnDecodedVideoShowInsideACueOnly) {
    const std::string plain = TempPath("frames-plain"), titled = TempPath("frames-subtitled");
    ASSERT_EQ(
        RunTool({"-q", "frames", Fixture("ogm_xvid_mp3_srt.ogm"), "-o", plain, "--frames", "26"}).status, 0);
    const RunResult run = RunTool(
        {"-q", "frames", Fixture("ogm_xvid_mp3_srt.ogm"), "-o", titled, "--frames", "26", "--subtitles"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 25 frames/s: frames 12-18 lie inside "First line" (200-800 ms), frames 0-4 before it and 22-24 between
    // it and the next cue (1000 ms).
    const struct {
        int frame;
        bool inside;
    } cases[] = {{0, false}, {2, false}, {4, false},  {12, true},
                 {15, true}, {18, true}, {22, false}, {24, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        char name[32];
        std::snprintf(name, sizeof(name), "/frame_%05d.png", c.frame);
        const std::string a = PngRgb(plain + name), b = PngRgb(titled + name);
        ASSERT_EQ(a.size(), 160u * 120 * 3);
        ASSERT_EQ(b.size(), a.size());
        std::size_t top = 0, bottom = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) ++(i / (160 * 3) < 80 ? top : bottom);
        EXPECT_EQ(top, 0u);
        if (c.inside)
            EXPECT_GT(bottom, 300u);
        else
            EXPECT_EQ(bottom, 0u);
    }
}

// thumbs --subtitles: the tile of a time inside a cue shows the subtitle, the one of a time between cues
// does not (the time labels are the same in both sheets).
TEST(Thumbs, SubtitlesShowOnTheTilesInsideACue) {
    const std::string plain = TempPath("sheet-plain.png"), titled = TempPath("sheet-subtitled.png");
    // Four tiles: 0, 500, 1000 and 1500 ms.
    ASSERT_EQ(RunTool({"-q", "thumbs", Fixture("ogm_xvid_mp3_srt.ogm"), "-o", plain, "--count", "4"}).status,
              0);
    ASSERT_EQ(RunTool({"-q", "thumbs", Fixture("ogm_xvid_mp3_srt.ogm"), "-o", titled, "--count", "4",
                       "--subtitles"})
                  .status,
              0);
    const std::string a = PngRgb(plain), b = PngRgb(titled);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    // The first tile (0 ms, before the first cue) is the same in both: the sheet's top-left 320x240 tile.
    const std::size_t width = a.size() / 3 / (8 + 2 * 248);  // two rows of 240-pixel tiles and gaps
    std::size_t firstTile = 0;
    for (std::size_t y = 8; y < 8 + 240; ++y)
        for (std::size_t x = 8; x < 8 + 320; ++x)
            for (int k = 0; k < 3; ++k) firstTile += a[(y * width + x) * 3 + k] != b[(y * width + x) * 3 + k];
    EXPECT_EQ(firstTile, 0u);
}

}  // namespace
