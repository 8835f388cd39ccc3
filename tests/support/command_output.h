// Running the peer tools (ffmpeg, ffprobe, ogmmerge) through the shell.
#pragma once

#include <string>

// What `command` writes to its standard output; empty when it cannot be started.
std::string CommandOutput(const std::string& command);
