// Running the built ogmfile (and the peers ffmpeg, ffprobe, oggz-validate) from tests: command lines in, exit
// status and output out; fixtures and a temporary folder per test program.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#ifndef KRELL_OGMFILE
#error "KRELL_OGMFILE must name the built tool"
#endif
#ifndef KRELL_FIXTURE_DIR
#error "KRELL_FIXTURE_DIR must name tests/fixtures"
#endif

struct RunResult {
    bool exited = false;  // false: ended by a signal (a crash)
    int status = -1;      // exit status when exited
    int signal = 0;
    std::string out, err;
};

// Runs `argv` (argv[0] looked up in PATH) with `env` added to the environment; stdin is /dev/null.
RunResult RunProgram(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env = {});
// The same, calling `whileRunning` with the program's process id before waiting for it to end.
RunResult RunProgramWhile(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          const std::function<void(pid_t)>& whileRunning);
// ogmfile with these arguments.
RunResult RunTool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
RunResult RunToolWhile(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning,
                       const std::map<std::string, std::string>& env = {});

// `script` run by bash with pipefail, the built tool's path in $OGMFILE and the environment of RunTool.
RunResult RunToolScript(const std::string& script);

std::string Fixture(const std::string& name);
// A folder of this test program, removed at its end.
std::string TempPath(const std::string& name);

// The non-comment lines of ogmfile framemd5, split at commas.
std::vector<std::vector<std::string>> FrameLines(const std::string& output);
// The MD5 column of `ffmpeg -f framemd5` of the first video stream with `options` before the output.
std::vector<std::string> FfmpegFrameMd5s(const std::string& path, const std::vector<std::string>& options);
// key=value pairs of ffprobe -show_streams -count_frames, one map per stream, and of -show_format.
std::vector<std::map<std::string, std::string>> ProbeStreams(const std::string& path);
std::map<std::string, std::string> ProbeFormat(const std::string& path);
std::vector<std::string> Split(const std::string& text, char separator);
