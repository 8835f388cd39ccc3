#include "tools/ogmfile/tool_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void CheckStandardOutput() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    const int error = errno;
    throw ToolError(std::string("standard output: ") +
                    (error != 0 ? std::strerror(error) : "cannot be written"));
}
