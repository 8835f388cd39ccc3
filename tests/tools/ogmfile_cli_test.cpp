// ogmfile as a command: help texts, errors with the component's message, bad and truncated files that never
// crash the tool, and registration through the registry.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "tool_runner.h"

namespace {

// The Help test goes through these names twice: first against the list that the tool's own --help
// prints, then by asking each name for its own help.
const char* const kSubcommands[] = {"info",      "framemd5", "frames", "thumbs",   "audio",    "write",
                                    "transcode", "remux",    "tags",   "generate", "register", "unregister"};

TEST(Help, ToolAndEverySubcommand) {
    RunResult run = RunTool({"--help"});
    EXPECT_EQ(run.status, 0);
    // The two spaces before the name and the one after it tie the match to an entry of the list: "
    // write " is not found in a sentence that merely says "writes".
    for (const char* name : kSubcommands)
        EXPECT_NE(run.out.find(std::string("  ") + name + " "), std::string::npos) << name;
    for (const char* name : kSubcommands) {
        run = RunTool({name, "--help"});
        EXPECT_EQ(run.status, 0) << name;
        // rfind with start position 0 can match only at the very beginning, so this tests that the
        // help starts with the usage line; the same text further down would give npos.
        EXPECT_EQ(run.out.rfind(std::string("usage: ogmfile ") + name, 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--registry"), std::string::npos) << name;
    }
}

// Status 2 sets a mistyped command apart from a file that fails to open, which gives 1. Nothing
// here creates x.ogg, so a 2 also shows that the mistake was reported rather than the missing
// file. The frames case names a real fixture, which leaves the missing -o as its mistake.
TEST(CommandLine, MistakesExitWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {{"nonsense"},
                                                         {"info"},
                                                         {"info", "--json=3", "x.ogg"},
                                                         {"info", "--bogus", "x.ogg"},
                                                         {"framemd5", "x.ogg", "--frames", "many"},
                                                         {"frames", Fixture("theora_vorbis.ogg")},
                                                         {"thumbs", "x.ogg", "-o"},
                                                         {"write", "-o", "x.ogv"}};
    for (const auto& args : cases) {
        const RunResult run = RunTool(args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_FALSE(run.err.empty()) << args[0];
    }
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = TempPath(name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is returned and the tool opens it. A file of that name from before is
    // replaced.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A file that cannot be opened reads as an empty string, so the search after unregister succeeds
// whether the registry file is gone or only lacks the class.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first element of each command is the subcommand, which the failure messages print. The
// output names are fixed, so each run writes over the results of the one before; the tests judge
// only status and messages.
std::vector<std::vector<std::string>> ReadingCommands(const std::string& path) {
    return {{"info", path, "--json"},
            {"framemd5", path},
            {"framemd5", path, "--compressed", "--seek", "500"},
            {"frames", path, "-o", TempPath("bad-frames"), "--frames", "2"},
            {"thumbs", path, "-o", TempPath("bad-sheet.png"), "--count", "3"},
            {"audio", path, "-o", TempPath("bad.wav")},
            {"transcode", path, TempPath("bad-transcoded.ogv")},
            {"remux", path, TempPath("bad-remuxed.ogv")}};
}

// Files that are no Ogg file at all: every reading subcommand fails with the component's message.
TEST(BadFiles, NotAnOggFileGivesTheComponentsMessage) {
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // Three ways of being no Ogg file: wrong content, no content, and a path that is never
    // written.
    const std::string files[] = {WriteFile("noise.ogg", noise), WriteFile("empty.ogg", ""),
                                 TempPath("missing.ogg")};
    for (const std::string& path : files) {
        for (const auto& args : ReadingCommands(path)) {
            const RunResult run = RunTool(args);
            // Stops the test here, since the status checked next means nothing for a run that a
            // signal ended.
            ASSERT_TRUE(run.exited) << args[0] << " " << path << " crashed with signal " << run.signal;
            EXPECT_EQ(run.status, 1) << args[0] << " " << path;
            EXPECT_NE(run.err.find("File format error."), std::string::npos) << args[0] << ": " << run.err;
        }
    }
}

// Cut and damaged copies of real files: the tool reads what is sound or fails with a message, and never
// crashes.
TEST(BadFiles, TruncatedAndDamagedFilesNeverCrash) {
    for (const char* name : {"ogm_xvid_mp3_srt.ogm", "theora_vorbis.ogg", "ogm_raw_rgb24.ogm",
                             "vorbis_5_1.ogg", "ogm_xvid_mp3_vorbis_two_srt.ogm", "ogm_h264.ogm"}) {
        const std::string bytes = ReadFile(Fixture(name));
        std::string damaged = bytes;
        // The first 200 bytes stay intact, then one byte in 997 changes: in a 10,000-byte file
        // that is ten bytes, at 200, 1197 and so on up to 9173. XOR with a nonzero value alters
        // each byte it touches, whatever it held.
        for (std::size_t i = 200; i < damaged.size(); i += 997)
            damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        // Integer division rounds the cuts down: 1,001 bytes become 400 and 900. The prefixes keep
        // the three variants of a fixture apart.
        const std::string variants[] = {
            WriteFile(std::string("cut40-") + name, bytes.substr(0, bytes.size() * 2 / 5)),
            WriteFile(std::string("cut90-") + name, bytes.substr(0, bytes.size() * 9 / 10)),
            WriteFile(std::string("damaged-") + name, damaged)};
        for (const std::string& path : variants) {
            for (const auto& args : ReadingCommands(path)) {
                const RunResult run = RunTool(args);
                EXPECT_TRUE(run.exited)
                    << args[0] << " " << path << " crashed with signal " << run.signal << "\n"
                    << run.err;
                // Damage need not make a command fail, so both outcomes pass; only a failure
                // without a message does not.
                if (run.status != 0) {
                    EXPECT_FALSE(run.err.empty()) << args[0] << " " << path;
                }
            }
        }
    }
}

// register / unregister against a private registry, and the component created through it with --registry.
TEST(Registration, RegisterCreateThroughTheRegistryUnregister) {
    const std::map<std::string, std::string> env{{"KRELL_REGISTRY", TempPath("own-registry.reg")}};
    const std::string file = Fixture("theora_vorbis.ogg");
    // Run before anything is registered: its failure shows that --registry really depends on the
    // registry, so the success after register is due to register.
    RunResult run = RunTool({"--registry", "info", file}, env);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ogmfile register"), std::string::npos) << run.err;

    run = RunTool({"register"}, env);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("libkrellmedia.so"), std::string::npos);
    EXPECT_NE(run.out.find("libkrellogmfile3.so"), std::string::npos);
    EXPECT_NE(ReadFile(TempPath("own-registry.reg")).find("KrellOGMFile3.OGMFile3"), std::string::npos);
    // Here the option follows the subcommand, while the other runs put it in front; both places
    // must work.
    run = RunTool({"info", file, "--registry"}, env);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("THEO"), std::string::npos);

    run = RunTool({"unregister"}, env);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(TempPath("own-registry.reg")).find("KrellOGMFile3.OGMFile3"), std::string::npos);
    EXPECT_EQ(RunTool({"--registry", "info", file}, env).status, 1);
}

// The tool keeps the indexes of the files it opens in $XDG_CACHE_HOME/krell-ogmfile3 and gives the same
// output from them; OGMFILE_NO_INDEX_CACHE keeps it from reading or writing that folder.
TEST(OgmfileIndexCache, StoredUnderXdgCacheHomeUnlessTurnedOff) {
    // Works on a copy so that the write time can be changed without touching the fixture. The time
    // is set once, before the first run, so all three runs open the same file with the same time.
    const std::string file = TempPath("index-cache-input.ogm");
    std::filesystem::copy_file(Fixture("ogm_xvid_mp3_srt.ogm"), file,
                               std::filesystem::copy_options::overwrite_existing);
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(file, anHourAgo);
    // Counts the stored indexes. A folder that was never created counts as 0; without the check
    // the directory iterator would throw.
    const auto entries = [](const std::string& cache) {
        const std::string folder = cache + "/krell-ogmfile3";
        std::size_t n = 0;
        if (std::filesystem::is_directory(folder))
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
        return n;
    };

    // The run without a cache comes first and supplies the output that the cached runs are
    // compared with. Its own folder keeps its count apart from theirs.
    const std::string off = TempPath("cache-off");
    const RunResult scanned = RunTool({"framemd5", file, "--seek", "1000", "--frames", "3"},
                                      {{"XDG_CACHE_HOME", off}, {"OGMFILE_NO_INDEX_CACHE", "1"}});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    EXPECT_EQ(entries(off), 0u);

    const std::string on = TempPath("cache-on");
    // The first open leaves one entry; the second must print the same lines and still leave one,
    // not add another for the unchanged file.
    for (int open = 0; open < 2; ++open) {
        const RunResult run =
            RunTool({"framemd5", file, "--seek", "1000", "--frames", "3"}, {{"XDG_CACHE_HOME", on}});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, scanned.out) << "open " << open;
        EXPECT_EQ(entries(on), 1u);
    }
}

}  // namespace
