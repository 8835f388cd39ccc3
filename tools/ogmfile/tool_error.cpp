#include "tools/ogmfile/tool_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void CheckStandardOutput() {
    // A write that failed already has left its reason in errno, if nothing came since: the caller looks
    // right after writing.
    const int earlier = std::ferror(stdout) ? errno : 0;
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    const int error = errno != 0 ? errno : earlier;
    throw ToolError(std::string("standard output: ") +
                    (error != 0 ? std::strerror(error) : "cannot be written"));
}
