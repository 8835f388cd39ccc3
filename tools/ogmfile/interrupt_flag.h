// SIGINT (Ctrl-C), SIGTERM and SIGHUP: instead of killing the tool where it stands, the signal raises a flag.
// While a file opens, the progress sink turns it into the event's Cancel word, so the component stops its
// scan; the writing loops stop at the next unit. The tool then unwinds, which gives up every file it was
// writing (nothing half-written keeps a name, no temporary file stays), and ends by the same signal, the way
// an interrupted program does.
#pragma once

#include <string>

#include "tools/ogmfile/tool_error.h"

// Catches the three signals for the rest of the run, except those the tool was started with ignored (nohup,
// a background job of a script), which stay ignored.
void CatchInterruptions();

// The signal that came, or 0.
int InterruptSignal();

// Thrown once the work was interrupted; main prints it and calls EndAsInterrupted.
class InterruptedError : public ToolError {
  public:
    using ToolError::ToolError;
};

// Throws InterruptedError ("what: interrupted") once a signal came.
void ThrowIfInterrupted(const std::string& what);

// Ends the process by the signal that came (SIGINT when none did) with its default action, so that a shell
// running the tool in a loop or a script stops too (its status reads 128 + the signal's number). A shell
// ignores a child that merely exits with 130 and goes on.
[[noreturn]] void EndAsInterrupted();
