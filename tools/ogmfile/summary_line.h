// The line a subcommand prints about the work it has done ("12 frames written to ..."), as opposed to the
// result it was asked for (info, framemd5). --quiet silences these lines and the progress bar.
#pragma once

void SetQuiet(bool quiet);
bool Quiet();

#include <cstdio>

// printf to stdout unless quiet.
[[gnu::format(printf, 1, 2)]] void PrintSummary(const char* format, ...);
// The same to `stream` (stderr when the subcommand's data goes to stdout).
[[gnu::format(printf, 2, 3)]] void PrintSummaryTo(FILE* stream, const char* format, ...);
