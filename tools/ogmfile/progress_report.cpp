/*
 * Keeps one process-wide output stream and prints job positions to it as text. OpenProgressReport
 * has to succeed first: until then the stream is null and WriteProgressBlock returns at once. Each
 * block is flushed as a whole, so a front end reading a pipe sees it without waiting for the
 * buffer to fill.
 */
#include "tools/ogmfile/progress_report.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/ogmfile/tool_error.h"

namespace {

FILE* report = nullptr;
bool onStandardOutput = false;

}  // namespace

void OpenProgressReport(const std::string& target) {
    if (target == "-") {
        report = stdout;
        onStandardOutput = true;
        return;
    }
    report = std::fopen(target.c_str(), "w");
    if (!report) throw ToolError(target + ": " + std::strerror(errno));
}

bool ProgressReportOpen() {
    return report != nullptr;
}

bool ProgressReportOnStandardOutput() {
    return onStandardOutput;
}

void WriteProgressBlock(const JobPosition& position, double elapsedSeconds, bool end) {
    if (!report) return;
    // Rounded once to whole microseconds, so that all the out_time lines agree: 83.3334 ms gives
    // 83333.
    const auto us = static_cast<std::int64_t>(std::llround(position.timeMs * 1000.0));
    const double seconds = position.timeMs / 1000.0;
    std::fprintf(report, "frame=%ld\n", position.frames);
    std::fprintf(report, "fps=%.2f\n", elapsedSeconds > 0 ? position.frames / elapsedSeconds : 0.0);
    // A size of 0 counts as known. 250000 bytes over 2 s of media give 1000.0kbits/s.
    if (position.outputBytes >= 0 && seconds > 0)
        std::fprintf(report, "bitrate=%6.1fkbits/s\n", position.outputBytes * 8.0 / seconds / 1000.0);
    else
        std::fprintf(report, "bitrate=N/A\n");
    if (position.outputBytes >= 0)
        std::fprintf(report, "total_size=%" PRId64 "\n", position.outputBytes);
    else
        std::fprintf(report, "total_size=N/A\n");
    // ffmpeg gives out_time_ms in microseconds as well, and so do front ends that read it.
    std::fprintf(report, "out_time_us=%" PRId64 "\nout_time_ms=%" PRId64 "\n", us, us);
    // The sign is printed apart, as / and % on a negative value would put a minus in several
    // fields. 3723500000 gives 01:02:03.500000.
    const std::int64_t whole = us < 0 ? -us : us;
    std::fprintf(report, "out_time=%s%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%06" PRId64 "\n",
                 us < 0 ? "-" : "", whole / 3600000000, whole / 60000000 % 60, whole / 1000000 % 60,
                 whole % 1000000);
    std::fprintf(report, "dup_frames=0\ndrop_frames=0\n");
    if (elapsedSeconds > 0)
        std::fprintf(report, "speed=%4.3gx\n", seconds / elapsedSeconds);
    else
        std::fprintf(report, "speed=N/A\n");
    std::fprintf(report, "progress=%s\n", end ? "end" : "continue");
    std::fflush(report);
}
