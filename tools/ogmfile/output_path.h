// The output of a writing subcommand: a path, or "-" for standard output. Refused before anything is
// written when it is one of the subcommand's inputs (the same file by device and inode, or the same path),
// which would be overwritten while it is read, or when "-" would put binary data on a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/ogmfile/progress_report.h"

class OutputPath {
  public:
    // Throws UsageError (exit status 2) for a refused output.
    OutputPath(const std::string& output, const std::vector<std::string>& inputs);

    // The name to hand to the component or to open: /dev/stdout for "-".
    const std::string& ComponentPath() const { return path_; }
    // The name to show in messages.
    const std::string& Name() const { return name_; }
    bool IsStandardOutput() const { return standardOutput_; }
    // The size of the written file once it has its name; -1 for standard output and before.
    std::int64_t WrittenBytes() const;
    // Where the subcommand's closing report goes: stderr when the data or the progress report goes to stdout.
    FILE* ReportStream() const {
        return standardOutput_ || ProgressReportOnStandardOutput() ? stderr : stdout;
    }

  private:
    std::string name_;
    std::string path_;
    bool standardOutput_ = false;
};
