/*
 * Both print functions test one process-wide quiet flag before any formatting; otherwise
 * PrintSummary picks its stream at each call, stderr while a progress report holds standard
 * output, whereas PrintSummaryTo writes wherever its caller says.
 */
#include "tools/ogmfile/summary_line.h"

#include <cstdarg>
#include <cstdio>

#include "tools/ogmfile/progress_report.h"

namespace {
bool quietMode = false;
}

void SetQuiet(bool quiet) {
    quietMode = quiet;
}

bool Quiet() {
    return quietMode;
}

void PrintSummary(const char* format, ...) {
    if (quietMode) return;
    va_list args;
    va_start(args, format);
    // A progress report on stdout keeps stdout for itself.
    std::vfprintf(ProgressReportOnStandardOutput() ? stderr : stdout, format, args);
    va_end(args);
}

void PrintSummaryTo(FILE* stream, const char* format, ...) {
    if (quietMode) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stream, format, args);
    va_end(args);
}
