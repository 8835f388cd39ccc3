// Ctrl-C while a file opens: instead of killing the tool, SIGINT raises a flag that the progress sink turns
// into the event's Cancel word, so the component stops its scan and reports the cancellation itself. The tool
// then unwinds (releasing the component) and ends the way an interrupted program does.
#pragma once

#include <string>

#include "tools/ogmfile/tool_error.h"

// Catches SIGINT while it lives; the previous handling comes back afterwards.
class InterruptScope {
  public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    // True once SIGINT came while a scope was alive.
    static bool Interrupted();
};

// Thrown once the work was interrupted; main prints it and calls EndAsInterrupted.
class InterruptedError : public ToolError {
  public:
    using ToolError::ToolError;
};

// Ends the process by SIGINT with its default action, so that a shell running the tool in a loop or a
// script stops too (its status reads 130). A shell ignores a child that merely exits with 130 and goes on.
[[noreturn]] void EndAsInterrupted();
