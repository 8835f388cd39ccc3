// Running the peer tools (ffmpeg, ffprobe, ogmmerge) through the shell.
#pragma once

#include <string>
#include <vector>

// What `command` writes to its standard output; empty when it cannot be started.
std::string CommandOutput(const std::string& command);

// The lines of what `command` writes to its standard output, without their line ends.
std::vector<std::string> CommandOutputLines(const std::string& command);
