// ogmfile as users meet it: what an open failure says, file names that are not UTF-8, --version, --quiet,
// Ctrl-C through a terminal, and registration for every user seen by another user.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/temporary_folder.h"
#include "tool_runner.h"

#ifndef KRELL_VERSION
#error "KRELL_VERSION must give the project's version"
#endif

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs ogmfile as the user "nobody" when the tests run as root (so that file permissions apply), else as
// the user running the tests.
RunResult RunToolAsAnotherUser(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env) {
    std::vector<std::string> argv;
    if (geteuid() == 0) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.push_back(KRELL_OGMFILE);
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> environment = env;
    environment.emplace("LSAN_OPTIONS", "print_suppressions=0:suppressions=" KRELL_LSAN_SUPPRESSIONS);
    return RunProgram(argv, environment);
}

// Each case: the command line, the exit status, and what stderr and stdout must hold.
TEST(ToolCases, StatusAndMessages) {
    const std::string latin1 = TempPath("caf\xE9 cr\xE8me.ogg");
    std::filesystem::copy_file(Fixture("theora_vorbis.ogg"), latin1,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string latin1Noise = TempPath("bruit \xE0 l'\xE9t\xE9.ogg");
    WriteFile(latin1Noise, std::string(4096, 'x'));
    const std::string frames = TempPath("quiet-frames");
    const std::string fifo = TempPath("input.fifo");
    if (!std::filesystem::exists(fifo)) {
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    const struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // "" when stderr must be empty; a whole line must be all of it, else a part of it
        std::string out;  // "" when stdout must be empty, else a part of it
    } cases[] = {
        {{"info", TempPath("missing.ogg")},
         1,
         "ogmfile info: " + TempPath("missing.ogg") + ": No such file or directory (File format error.)\n",
         ""},
        {{"framemd5", TempPath("")},
         1,
         "ogmfile framemd5: " + TempPath("") + ": Is a directory (File format error.)\n",
         ""},
        // Inputs the component cannot read in blocks from everywhere: the reason comes first there too.
        {{"info", fifo}, 1, "ogmfile info: " + fifo + ": not a regular file (", ""},
        {{"info", "/dev/zero"}, 1, "ogmfile info: /dev/zero: not a regular file (", ""},
        {{"info", latin1}, 0, "", "video: THEO (theora), 160x120"},
        {{"info", latin1, "--json"},
         0,
         "",
         "\"file\": \"" + TempPath("caf\xEF\xBF\xBD cr\xEF\xBF\xBDme.ogg\"")},
        {{"framemd5", latin1, "--frames", "1"}, 0, "", "0,0.000,"},
        {{"info", latin1Noise}, 1, "ogmfile info: " + latin1Noise + ": File format error.\n", ""},
        {{"--version"}, 0, "", std::string("ogmfile ") + KRELL_VERSION + " (KrellOGMFile3)\n"},
        {{"info", "--version"}, 0, "", std::string("ogmfile ") + KRELL_VERSION},
        {{"-q", "frames", Fixture("theora_vorbis.ogg"), "-o", frames, "--frames", "2"}, 0, "", ""},
        {{"frames", Fixture("theora_vorbis.ogg"), "-o", frames, "--frames", "2", "--quiet"}, 0, "", ""},
        {{"frames", Fixture("theora_vorbis.ogg"), "-o", frames, "--frames", "2"}, 0, "", "2 frames written"},
        {{"-q", "info", TempPath("missing.ogg")}, 1, "No such file or directory", ""},
        {{"-q", "register"}, 0, "", ""},
        {{"-q", "unregister"}, 0, "", ""},
    };
    for (const Case& c : cases) {
        const RunResult run = RunTool(c.args);
        const std::string line = testing::PrintToString(c.args);
        ASSERT_TRUE(run.exited) << line << " crashed with signal " << run.signal;
        EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "") << line;
        } else if (c.err.back() == '\n') {
            EXPECT_EQ(run.err, c.err) << line;
        } else {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << line << "\n" << run.err;
        }
        if (c.out.empty()) {
            EXPECT_EQ(run.out, "") << line;
        } else {
            EXPECT_NE(run.out.find(c.out), std::string::npos) << line << "\n" << run.out;
        }
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(frames + "/frame_00001.png"));
}

// A file the user may not read: the tool says so before the component's message.
TEST(ToolCases, PermissionDenied) {
    const TemporaryFolder folder("krell-shared", TemporaryFolder::Access::Shared);
    const std::string path = folder.File("private.ogg");
    std::filesystem::copy_file(Fixture("theora_vorbis.ogg"), path);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const RunResult run = RunToolAsAnotherUser({"info", path}, {{"KRELL_REGISTRY", folder.File("user.reg")}});
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ogmfile info: " + path + ": Permission denied (File format error.)\n");
}

// An Ogg file large enough that its open-time scan is still running when Ctrl-C arrives.
const std::string& LongFile() {
    static const std::string path = [] {
        const std::string file = TempPath("long-noise.oga");
        const RunResult made =
            RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=300:r=48000", "-c:a",
                        "flac", "-compression_level", "0", "-f", "ogg", file});
        EXPECT_EQ(made.status, 0) << made.err;
        return file;
    }();
    return path;
}

struct TerminalRun {
    std::string output;  // what the program wrote to its terminal
    int status = 0;      // as waitpid gives it
};

// Runs argv on a new pseudo-terminal as the foreground program, types Ctrl-C once `trigger` has appeared on
// the terminal (never for an empty trigger), and collects everything until the program ends.
TerminalRun RunOnTerminalAndInterrupt(const std::vector<std::string>& argv, const std::string& trigger) {
    TerminalRun run;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        setenv("KRELL_REGISTRY", TempPath("registry.reg").c_str(), 1);
        setenv("KRELL_SYSTEM_REGISTRY", TempPath("system-registry.reg").c_str(), 1);
        setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" KRELL_LSAN_SUPPRESSIONS, 1);
        // Every open scans its file: an open taken from the index cache that an earlier run wrote ends before
        // any interrupt can reach it, and the user's own cache folder stays untouched.
        setenv("OGMFILE_NO_INDEX_CACHE", "1", 1);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    EXPECT_GT(pid, 0);
    if (pid <= 0) return run;
    bool typed = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the program closed the terminal
        run.output.append(buffer, static_cast<std::size_t>(n));
        if (!typed && !trigger.empty() && run.output.find(trigger) != std::string::npos) {
            const char interrupt = '\x03';
            EXPECT_EQ(write(master, &interrupt, 1), 1);
            typed = true;
        }
    }
    close(master);
    pid_t waited = -1;
    do {
        waited = waitpid(pid, &run.status, 0);
    } while (waited < 0 && errno == EINTR);
    EXPECT_EQ(waited, pid) << "waitpid: " << std::strerror(errno);
    EXPECT_TRUE(typed || trigger.empty()) << "never saw \"" << trigger << "\" in:\n" << run.output;
    return run;
}

// "exit status 0", "signal 2": how a run ended, for failure messages.
std::string HowItEnded(int status) {
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

TerminalRun RunOnTerminal(const std::vector<std::string>& argv) {
    return RunOnTerminalAndInterrupt(argv, "");
}

// Ctrl-C while a file opens cancels the open, says so, and ends the tool by SIGINT: the shell's status is
// 130 and a shell loop over files stops instead of going on with the next.
TEST(ToolCases, CtrlCCancelsTheOpenAndStopsTheShell) {
    const std::string file = LongFile();
    // The open takes some tens of milliseconds: an interrupt typed once the bar shows can still come after
    // the tool has finished. Such a run (the whole report, status 0) says nothing about the interrupt and is
    // run again; any other way of ending is judged.
    TerminalRun tool;
    for (int attempt = 0; attempt < 5; ++attempt) {
        tool = RunOnTerminalAndInterrupt({KRELL_OGMFILE, "info", file}, "opening ");
        if (!(WIFEXITED(tool.status) && WEXITSTATUS(tool.status) == 0)) break;
    }
    ASSERT_TRUE(WIFSIGNALED(tool.status)) << HowItEnded(tool.status) << "\n" << tool.output;
    EXPECT_EQ(WTERMSIG(tool.status), SIGINT);
    EXPECT_NE(tool.output.find("ogmfile info: " + file + ": interrupted"), std::string::npos) << tool.output;

    const std::string loop = std::string("for f in '") + file + "' '" + file +
                             "'; do '" KRELL_OGMFILE
                             "' info \"$f\"; echo \"status $?\"; done; echo 'loop went on'";
    // The same race: a first open that finished before the interrupt shows as "status 0" and is run again.
    TerminalRun shell;
    for (int attempt = 0; attempt < 5; ++attempt) {
        shell = RunOnTerminalAndInterrupt({"bash", "-c", loop}, "opening ");
        if (shell.output.find("status 0") == std::string::npos) break;
    }
    EXPECT_EQ(shell.output.find("loop went on"), std::string::npos) << shell.output;
    EXPECT_EQ(shell.output.find("status 0"), std::string::npos) << shell.output;
    ASSERT_TRUE(WIFSIGNALED(shell.status)) << shell.output;
    EXPECT_EQ(WTERMSIG(shell.status), SIGINT);
}

// Every long job draws its bar on a terminal, and nothing of it reaches a pipe or a --quiet run.
TEST(ToolCases, ProgressBarOnlyOnATerminal) {
    const std::string ogm = Fixture("ogm_xvid_mp3_srt.ogm"), ogg = Fixture("theora_vorbis.ogg");
    const std::string y4m = TempPath("bar.y4m"), wav = TempPath("bar.wav");
    ASSERT_EQ(RunTool({"generate", "--video", y4m, "--audio", wav, "--seconds", "1"}).status, 0);
    const struct {
        std::vector<std::string> args;
        std::string label;
    } jobs[] = {
        {{"write", "--video", y4m, "--audio", wav, "-o", TempPath("bar.ogv")}, "writing "},
        {{"transcode", ogm, TempPath("bar-transcoded.ogv")}, "transcoding "},
        {{"remux", ogg, TempPath("bar-remuxed.ogv")}, "remuxing "},
        {{"extract", ogm, "--track", "a:0", "-o", TempPath("bar.mp3")}, "extracting "},
        {{"audio", ogg, "-o", TempPath("bar-decoded.wav")}, "decoding "},
        {{"frames", ogg, "--frames", "3", "-o", TempPath("bar-frames")}, "frames of "},
        {{"thumbs", ogg, "--count", "2", "-o", TempPath("bar-thumbs.png")}, "thumbnails of "},
        {{"framemd5", ogg}, "framemd5 of "},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.label);
        std::string args;
        for (const std::string& arg : job.args) args += " '" + arg + "'";
        // framemd5 draws no bar between its lines on the terminal they go to.
        if (job.args[0] == "framemd5") args += " > /dev/null";
        const TerminalRun terminal = RunOnTerminal({"bash", "-c", "'" KRELL_OGMFILE "'" + args});
        ASSERT_TRUE(WIFEXITED(terminal.status) && WEXITSTATUS(terminal.status) == 0) << terminal.output;
        EXPECT_NE(terminal.output.find("\r" + job.label), std::string::npos) << terminal.output;
        EXPECT_NE(terminal.output.find("%"), std::string::npos) << terminal.output;

        const TerminalRun quiet = RunOnTerminal({"bash", "-c", "'" KRELL_OGMFILE "' -q" + args});
        EXPECT_EQ(quiet.output.find(job.label), std::string::npos) << quiet.output;

        const RunResult piped = RunToolScript("\"$OGMFILE\"" + args);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
        EXPECT_EQ(piped.err.find(job.label), std::string::npos) << piped.err;
    }
}

// register --system writes the registry for every user; another user (nobody, when the tests run as
// root) creates the component through it; the user's own registration comes and goes without touching it;
// unregister --system leaves the file exactly as it was.
TEST(ToolCases, RegistrationForEveryUser) {
    const TemporaryFolder folder("krell-shared", TemporaryFolder::Access::Shared);
    const std::string system = folder.File("system.reg");
    const std::string before =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_CLASSES_ROOT\\AppID]\n\n"
        "[HKEY_CLASSES_ROOT\\CLSID]\n\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{0F0F0F0F-1111-2222-3333-444455556666}]\n@=\"Someone Else's Class\"\n\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{0F0F0F0F-1111-2222-3333-444455556666}\\InprocServer32]\n"
        "@=\"/usr/lib/someone-else.so\"\n\n"
        "[HKEY_CLASSES_ROOT\\Interface]\n\n"
        "[HKEY_CLASSES_ROOT\\TypeLib]\n\n";
    WriteFile(system, before);
    const std::string userRegistry = TempPath("registration-user.reg");
    const std::map<std::string, std::string> env{{"KRELL_SYSTEM_REGISTRY", system},
                                                 {"KRELL_REGISTRY", userRegistry}};
    const std::string file = Fixture("theora_vorbis.ogg");

    RunResult run = RunTool({"register", "--system"}, env);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("registry: " + system), std::string::npos) << run.out;
    EXPECT_NE(ReadFile(system).find("KrellOGMFile3.OGMFile3"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(userRegistry));

    const std::map<std::string, std::string> otherUser{{"KRELL_SYSTEM_REGISTRY", system},
                                                       {"KRELL_REGISTRY", folder.File("nobody-has-none.reg")},
                                                       {"HOME", folder.File("nobody-home")}};
    run = RunToolAsAnotherUser({"--registry", "info", file}, otherUser);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("THEO"), std::string::npos);
    if (geteuid() == 0) {  // a user may read the registry for every user, not write it
        run = RunToolAsAnotherUser({"unregister", "--system"}, otherUser);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("on " + system + ": cannot write it (registering for every user needs root)"),
                  std::string::npos)
            << run.err;
    }

    // The user's own registration lies over the system's and goes again without taking it along.
    ASSERT_EQ(RunTool({"register"}, env).status, 0);
    ASSERT_EQ(RunTool({"unregister"}, env).status, 0);
    EXPECT_EQ(ReadFile(userRegistry).find("KrellOGMFile3"), std::string::npos);
    run = RunTool({"--registry", "info", file}, env);
    EXPECT_EQ(run.status, 0) << run.err;

    run = RunTool({"unregister", "--system"}, env);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(system), before);
    run = RunToolAsAnotherUser({"--registry", "info", file}, otherUser);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ogmfile register"), std::string::npos) << run.err;
}

}  // namespace
