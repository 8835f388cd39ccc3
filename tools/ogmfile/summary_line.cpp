/*
 * Keeps one process-wide quiet flag, which both print functions test on each call, so SetQuiet
 * affects only the summary lines printed after it.
 */
#include "tools/ogmfile/summary_line.h"

#include <cstdarg>
#include <cstdio>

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
    std::vprintf(format, args);
    va_end(args);
}

void PrintSummaryTo(FILE* stream, const char* format, ...) {
    if (quietMode) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stream, format, args);
    va_end(args);
}
