/*
 * Runs a shell command through popen and collects its standard output, whole or split into lines;
 * the command's exit status is dropped.
 */
#include "tests/support/command_output.h"

#include <cstdio>
#include <memory>

namespace {

struct PipeCloser {
    void operator()(std::FILE* f) const { pclose(f); }
};

}  // namespace

std::string CommandOutput(const std::string& command) {
    std::unique_ptr<std::FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe) return {};
    std::string out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

std::vector<std::string> CommandOutputLines(const std::string& command) {
    const std::string out = CommandOutput(command);
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Empty lines are kept, and a last line without a line end still counts: "a\n\nb" gives "a",
    // "" and "b".
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}
