// Write faults of every command that writes a file, as a user meets them: a file system that fills, a
// read-only folder, a symbolic link whose file's file system fills, a missing folder, a device that refuses
// every byte, a pipe whose reader leaves early, and SIGINT, SIGTERM, SIGHUP and kill -9 in the middle of the
// work. Each leaves the inputs and an existing target as they were and no temporary file (except after
// kill -9, which nothing can clean up after), says the system's reason, and ends as documented: status 1, or
// by the signal.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/support/scratch_folders.h"
#include "tool_runner.h"

namespace {

const std::string kOld = "the file that was there before";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Inputs long enough that every output is far larger than the small file system below (30 s of noise, two
// minutes of MP3 for extract, whose copy is quick), with their bytes as they were made.
struct Inputs {
    std::string wav, ogg, ogm, video;
    std::map<std::string, std::string> bytes;
};

const Inputs& LongInputs() {
    static const Inputs inputs = [] {
        Inputs made;
        std::filesystem::create_directories(TempPath("inputs"));
        made.wav = TempPath("inputs/noise.wav");
        made.ogg = TempPath("inputs/noise.ogg");
        made.ogm = TempPath("inputs/noise.ogm");
        made.video = TempPath("inputs/frames.ogv");
        const std::string mp3 = TempPath("inputs/noise.mp3"), y4m = TempPath("inputs/frames.y4m");
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "anoisesrc=d=30:r=44100", "-ac", "2", "-c:a", "pcm_s16le", made.wav},
              {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=30:r=44100", "-c:a",
               "libmp3lame", "-b:a", "128k", mp3},
              {"ogmmerge", "-q", "-o", made.ogm, mp3},
              {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "60",
               "-pix_fmt", "yuv420p", y4m}}) {
            const RunResult run = RunProgram(command);
            EXPECT_EQ(run.status, 0) << command[0] << ": " << run.err;
        }
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-q", "write", "-o", made.ogg, "--audio", made.wav},
              {"-q", "write", "-o", made.video, "--video", y4m}}) {
            const RunResult written = RunTool(args);
            EXPECT_EQ(written.status, 0) << written.err;
        }
        for (const std::string* path : {&made.wav, &made.ogg, &made.ogm, &made.video})
            made.bytes[*path] = ReadText(*path);
        return made;
    }();
    return inputs;
}

void ExpectInputsIntact() {
    for (const auto& [path, bytes] : LongInputs().bytes) EXPECT_TRUE(ReadText(path) == bytes) << path;
}

struct Command {
    const char* name;
    bool componentWrites;  // the component's writer, whose message follows the system's reason
    std::function<std::vector<std::string>(const std::string& out)> args;
};

// Every command that writes a file: the component's writer (write, transcode, remux) and the tool's own
// (audio as WAV, extract of an MP3 track).
std::vector<Command> WritingCommands() {
    const Inputs& in = LongInputs();
    return {
        {"write", true,
         [&in](const std::string& out) {
             return std::vector<std::string>{"write", "-o", out, "--audio", in.wav};
         }},
        {"transcode", true,
         [&in](const std::string& out) {
             return std::vector<std::string>{"transcode", in.ogg, out};
         }},
        {"remux", true,
         [&in](const std::string& out) {
             return std::vector<std::string>{"remux", in.ogg, out};
         }},
        {"audio", false,
         [&in](const std::string& out) {
             return std::vector<std::string>{"audio", in.ogg, "-o", out};
         }},
        {"extract", false,
         [&in](const std::string& out) {
             return std::vector<std::string>{"extract", in.ogm, "--track", "audio:0", "-o", out};
         }},
    };
}

std::vector<std::string> Entries(const std::string& folder) {
    return FolderEntries(folder);
}

}  // namespace

// File system faults: each command fails with status 1 and the system's reason, and leaves the folders as
// they were (the existing target, the link and the file it points to unchanged, nothing beside them).
TEST(WriteFaults, FileSystemFaultsKeepTheTargetAndSayWhy) {
    struct Fault {
        std::string name;
        std::string target;                // the output named on the command line
        std::vector<std::string> folders;  // checked to hold only what they held before
        std::string reason;
    };
    std::vector<Fault> faults = {
        {"missing folder", TempPath("no/such/folder/out"), {}, "No such file or directory"},
        {"device that refuses every byte", "/dev/full", {}, "No space left on device"},
    };
    ScopedTmpfs small(TempPath("small"), "size=256k");
    ScopedTmpfs readOnly(TempPath("ro"), "size=256k");
    std::filesystem::create_directories(TempPath("links"));
    if (small.Mounted()) {
        faults.push_back({"file system that fills",
                          TempPath("small/out"),
                          {TempPath("small")},
                          "No space left on device"});
        std::filesystem::create_symlink(TempPath("small/out"), TempPath("links/out"));
        faults.push_back({"symbolic link to a file on a file system that fills",
                          TempPath("links/out"),
                          {TempPath("links"), TempPath("small")},
                          "No space left on device"});
    }
    if (readOnly.Mounted()) {
        WriteText(TempPath("ro/out"), kOld);
        ASSERT_TRUE(readOnly.RemountReadOnly());
        faults.push_back({"read-only folder", TempPath("ro/out"), {TempPath("ro")}, "Read-only file system"});
    }
    if (small.Mounted()) WriteText(TempPath("small/out"), kOld);
    for (const Fault& fault : faults) {
        std::map<std::string, std::vector<std::string>> before;
        for (const std::string& folder : fault.folders) before[folder] = Entries(folder);
        for (const Command& command : WritingCommands()) {
            SCOPED_TRACE(fault.name + ", " + command.name);
            const RunResult run = RunTool(command.args(fault.target));
            ASSERT_TRUE(run.exited) << run.err;
            EXPECT_EQ(run.status, 1) << run.err;
            const std::string message =
                command.componentWrites ? fault.reason + " (File access error.)" : fault.reason;
            EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
            for (const std::string& folder : fault.folders) EXPECT_EQ(Entries(folder), before[folder]);
            if (fault.target != "/dev/full" && !fault.folders.empty()) {
                EXPECT_TRUE(ReadText(fault.target) == kOld) << "the target changed";
            }
        }
    }
    EXPECT_TRUE(std::filesystem::is_symlink(TempPath("links/out")) || !small.Mounted());
    EXPECT_FALSE(std::filesystem::exists(TempPath("no")));
    ExpectInputsIntact();
    if (!small.Mounted() || !readOnly.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: the full, read-only and linked cases were not tried";
}

// A reader of standard output that leaves early: the tool says "Broken pipe" and ends with status 1 instead
// of dying silently by SIGPIPE; framemd5 (1500 lines, more than a pipe holds) too.
TEST(WriteFaults, PipeClosedEarlySaysBrokenPipe) {
    std::vector<std::pair<std::string, std::vector<std::string>>> lines;
    for (const Command& command : WritingCommands()) lines.emplace_back(command.name, command.args("-"));
    lines.emplace_back("framemd5", std::vector<std::string>{"framemd5", LongInputs().video});
    for (const auto& [name, args] : lines) {
        SCOPED_TRACE(name);
        std::string line = "\"$OGMFILE\"";
        for (const std::string& arg : args) line += " '" + arg + "'";
        const RunResult run = RunToolScript(line + " | head -c 1000 > /dev/null");
        ASSERT_TRUE(run.exited) << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("Broken pipe"), std::string::npos) << run.err;
    }
    ExpectInputsIntact();
}

// Runs the command on `target` and, as soon as its temporary file appears in `folder`, stops it, gives it
// `signal` and lets it go on. `signalled` tells whether a temporary file appeared.
RunResult RunAndSignal(const Command& command, const std::string& folder, const std::string& target,
                       int signal, bool* signalled) {
    *signalled = false;
    // Watched before the tool starts, so that the temporary file cannot appear unseen.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) {
        ADD_FAILURE() << "inotify: " << std::strerror(errno);
        return {};
    }
    const RunResult run = RunToolWhile(command.args(target), [&](pid_t pid) {
        alignas(inotify_event) char events[4096];
        pollfd ready{watch, POLLIN, 0};
        while (!*signalled && poll(&ready, 1, 30000) > 0) {
            const ssize_t n = read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                const std::string name = event->len ? event->name : "";
                if (!*signalled && name.size() > 5 && name.substr(name.size() - 5) == ".part") {
                    kill(pid, SIGSTOP);
                    kill(pid, signal);
                    kill(pid, SIGCONT);
                    *signalled = true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    });
    close(watch);
    return run;
}

// A signal in the middle of the work: the tool is stopped as soon as its temporary file appears, given the
// signal and let go on. SIGINT, SIGTERM and SIGHUP remove the temporary file and end the tool by that signal;
// kill -9 leaves the temporary file. The existing target is unchanged either way. On a busy machine the test
// may be slower to stop the tool than a short command is to finish: such a run, where the signal came after
// the work (the output complete under its name), is tried again.
TEST(WriteFaults, SignalsMidWriteLeaveTheTargetAndEndByTheSignal) {
    constexpr int kAttempts = 5;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        for (const Command& command : WritingCommands()) {
            SCOPED_TRACE(std::string(command.name) + ", " + strsignal(signal));
            const std::string folder =
                TempPath(std::string("signal-") + command.name + "-" + std::to_string(signal));
            const std::string target = folder + "/out";
            RunResult run;
            bool landed = false;
            for (int attempt = 0; attempt < kAttempts && !landed; ++attempt) {
                std::filesystem::remove_all(folder);
                std::filesystem::create_directories(folder);
                WriteText(target, kOld);
                bool signalled = false;
                run = RunAndSignal(command, folder, target, signal, &signalled);
                ASSERT_TRUE(signalled) << "no temporary file appeared: " << run.err;
                // A changed target means the output was complete and in place before the signal came, whether
                // the tool had yet ended or not.
                landed = ReadText(target) == kOld;
            }
            // The existing target is unchanged in the run judged.
            ASSERT_TRUE(landed) << "the signal came after the work in every attempt";
            EXPECT_FALSE(run.exited) << run.status << ": " << run.err;
            EXPECT_EQ(run.signal, signal) << run.err;
            const std::vector<std::string> left = Entries(folder);
            if (signal == SIGKILL) {
                ASSERT_EQ(left.size(), 2u);
                EXPECT_EQ(left[0].rfind(".out.", 0), 0u) << left[0];
                EXPECT_EQ(left[1], "out");
            } else {
                EXPECT_EQ(left, std::vector<std::string>{"out"});
                EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
            }
        }
    }
    ExpectInputsIntact();
}
