/*
 * Starts child processes for tests and turns their results and printed text into values a test can
 * compare. Every run ends up in RunProgramWhile, which builds the environment, spawns the child,
 * waits for it and reads back what it wrote. The tool runners add the tool's path and test
 * settings before that, and the ffmpeg and ffprobe helpers parse the captured output after it.
 * Runs share one folder, so files such as the registry and the cache persist from one run to the
 * next within a test program.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temporary_folder.h"

extern char** environ;

namespace {

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's folder, removed with everything in it when the program ends.
const std::string& Folder() {
    static const TemporaryFolder folder("krell-tool-tests");
    return folder.Path();
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    return RunProgramWhile(argv, env, nullptr);
}

RunResult RunProgramWhile(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          const std::function<void(pid_t)>& whileRunning) {
    static int counter = 0;
    // A fresh number per run keeps captures apart, even when whileRunning starts another program:
    // run1.out, then run2.out.
    const std::string base = Folder() + "/run" + std::to_string(++counter);
    const std::string outPath = base + ".out", errPath = base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output goes to files rather than pipes, so a child that prints a lot cannot block on a full
    // pipe while this process is in whileRunning or waitpid.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // An inherited variable that env also names is dropped, so the child sees one value for
        // it: with PATH in env, the entry "PATH=/bin" is skipped.
        if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [key, value] : env) environment.push_back(key + "=" + value);
    // The tool's index cache goes to the tests' own folder unless a test names one.
    if (!env.count("XDG_CACHE_HOME")) {
        std::erase_if(environment, [](const std::string& e) { return e.starts_with("XDG_CACHE_HOME="); });
        environment.push_back("XDG_CACHE_HOME=" + Folder() + "/cache");
    }
    // These arrays point into the strings of argv and environment, so neither may change between
    // here and the spawn. Both end with a null pointer, as exec requires.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    RunResult result;
    pid_t pid = 0;
    // The signals the tool answers start at their default action whatever the test runner was started with
    // (a background job of a shell ignores SIGINT, nohup SIGHUP): the tool keeps an ignored signal ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag the signal set given above has no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself. The result then keeps exited false, status -1
    // and signal 0; the zero signal tells this from a crash.
    if (spawned != 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    // The child has not been reaped yet, so its pid stays reserved even if it has already ended.
    // The callback must leave the reaping to the waitpid below.
    if (whileRunning) whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exited = WIFEXITED(status);
    // Exit code 3 gives exited true, status 3, signal 0; death by SIGTERM gives exited false,
    // status -1, signal 15.
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

RunResult RunTool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    return RunToolWhile(args, nullptr, env);
}

RunResult RunToolWhile(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning,
                       const std::map<std::string, std::string>& env) {
    std::vector<std::string> argv{KRELL_OGMFILE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> environment = env;
    // Registries of the test's own, never the user's or the machine's.
    environment.emplace("KRELL_REGISTRY", Folder() + "/registry.reg");
    environment.emplace("KRELL_SYSTEM_REGISTRY", Folder() + "/system-registry.reg");
    // Sanitizer builds: a leak inside libvorbisenc itself is not the tool's (see the file).
    environment.emplace("LSAN_OPTIONS", "print_suppressions=0:suppressions=" KRELL_LSAN_SUPPRESSIONS);
    return RunProgramWhile(argv, environment, whileRunning);
}

RunResult RunToolScript(const std::string& script) {
    return RunProgram({"bash", "-c", "set -o pipefail; " + script},
                      {{"OGMFILE", KRELL_OGMFILE},
                       {"KRELL_REGISTRY", Folder() + "/registry.reg"},
                       {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" KRELL_LSAN_SUPPRESSIONS}});
}

std::string Fixture(const std::string& name) {
    return std::string(KRELL_FIXTURE_DIR) + "/" + name;
}

std::string TempPath(const std::string& name) {
    // Only builds the path and creates nothing. The run captures, registry and cache live in the
    // same folder, so a test should avoid their names.
    return Folder() + "/" + name;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    // Empty fields in the middle are kept, but a trailing separator adds none: "a,,b" gives three
    // parts, "a," gives one and an empty text gives none.
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

std::vector<std::vector<std::string>> FrameLines(const std::string& output) {
    std::vector<std::vector<std::string>> lines;
    for (const std::string& line : Split(output, '\n'))
        if (!line.empty() && line[0] != '#') lines.push_back(Split(line, ','));
    // Fields keep the spaces after commas: "0, 5" becomes "0" and " 5".
    return lines;
}

std::vector<std::string> FfmpegFrameMd5s(const std::string& path, const std::vector<std::string>& options) {
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-f", "framemd5", "-"});
    const RunResult run = RunProgram(argv);
    std::vector<std::string> md5s;
    for (const std::string& line : Split(run.out, '\n')) {
        if (line.empty() || line[0] == '#') continue;
        // The hash follows the last space. In a line without spaces find_last_of gives npos, and
        // npos + 1 wraps to 0, which takes the whole line.
        md5s.push_back(line.substr(line.find_last_of(' ') + 1));
    }
    return md5s;
}

std::vector<std::map<std::string, std::string>> ProbeStreams(const std::string& path) {
    const RunResult run = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_streams", path});
    std::vector<std::map<std::string, std::string>> streams;
    for (const std::string& line : Split(run.out, '\n')) {
        if (line == "[STREAM]") streams.emplace_back();
        const auto eq = line.find('=');
        // Splits at the first '=', so a value may contain more of them: "TAG:title=a=b" gives the
        // value "a=b". Pairs before the first [STREAM] are ignored.
        if (eq != std::string::npos && !streams.empty())
            streams.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return streams;
}

std::map<std::string, std::string> ProbeFormat(const std::string& path) {
    const RunResult run = RunProgram({"ffprobe", "-v", "error", "-show_format", path});
    std::map<std::string, std::string> format;
    for (const std::string& line : Split(run.out, '\n')) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) format[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return format;
}
