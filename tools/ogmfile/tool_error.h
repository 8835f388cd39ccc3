// Failures of a subcommand. The message is printed as it stands before the tool exits with a non-zero status.
#pragma once

#include <stdexcept>
#include <string>

class ToolError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A command line the tool cannot follow; printed with a pointer to --help, exit status 2.
class UsageError : public ToolError {
  public:
    using ToolError::ToolError;
};

// Throws ToolError("standard output: <the system's reason>") once writing to standard output has failed (a
// pipe whose reader has gone: "Broken pipe"); flushes what it holds first. Called right after a write that
// failed, it gives that write's reason.
void CheckStandardOutput();
