/*
 * Settles where a subcommand writes and refuses a clash with its inputs while the output is still
 * untouched. The constructor looks up the target once and compares every input with it;
 * WrittenBytes looks at the path again at the time of the call.
 */
#include "tools/ogmfile/output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tools/ogmfile/progress_report.h"
#include "tools/ogmfile/tool_error.h"

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path with "." and ".." and symbolic links of its existing part resolved, for comparing names.
std::string Normal(const std::string& path) {
    // With an error code the call does not throw; the fallback only tidies the text, so symbolic
    // links stay unresolved there.
    std::error_code error;
    std::filesystem::path normal = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::absolute(path).lexically_normal().string() : normal.string();
}

}  // namespace

OutputPath::OutputPath(const std::string& output, const std::vector<std::string>& inputs)
    : name_(output), path_(output), standardOutput_(output == "-") {
    struct stat target {};
    bool exists = false;
    if (standardOutput_) {
        if (ProgressReportOnStandardOutput())
            throw UsageError("the progress report already goes to standard output; give -progress a file");
        if (::isatty(STDOUT_FILENO))
            throw UsageError("standard output is a terminal; redirect it to a file or a pipe to write to -");
        name_ = "standard output";
        path_ = "/dev/stdout";
        exists = ::fstat(STDOUT_FILENO, &target) == 0;
    } else {
        exists = ::stat(output.c_str(), &target) == 0;
    }
    for (const std::string& input : inputs) {
        struct stat source {};
        // Device and inode catch hard links, links under other names and standard output
        // redirected onto an input. The name test remains for paths that cannot be looked up, and
        // is left out for standard output, whose name is only "-".
        const bool same = (exists && ::stat(input.c_str(), &source) == 0 && SameFile(source, target)) ||
                          (!standardOutput_ && Normal(input) == Normal(output));
        if (same)
            throw UsageError("the output " + name_ + " is the input " + input +
                             ", which would be overwritten while it is read; choose another output");
    }
}

std::int64_t OutputPath::WrittenBytes() const {
    struct stat written {};
    // A pipe or device given by path yields -1 too.
    if (standardOutput_ || ::stat(path_.c_str(), &written) != 0 || !S_ISREG(written.st_mode)) return -1;
    return written.st_size;
}
