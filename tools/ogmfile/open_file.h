// Opening a file for reading the way the tool's subcommands share: a new component, the progress event
// advised (bar on a terminal; Ctrl-C, SIGTERM or SIGHUP cancels), OpenFile, and the component's message on
// failure.
#pragma once

#include <string>

#include "tools/ogmfile/component_host.h"

struct OpenOptions {
    bool compressedVideo = false;  // ReadVideo gives the stored packets
    bool compressedAudio = false;  // ReadAudio gives the stored bytes
    bool subtitles = false;        // decoded pictures get the first text track drawn on them too
    // A file whose video nothing decodes opens for its other streams and stored video packets
    // (OpenUndecodableVideo of the extension) instead of failing.
    bool undecodableVideo = false;
};

// Set to anything but the empty string, the component neither reads nor writes its index cache (the
// catalogue and indexes of scanned files kept in the user's cache folder), so every open reads the file
// through.
inline constexpr const char* kNoIndexCacheVariable = "OGMFILE_NO_INDEX_CACHE";

// Throws ToolError("<path>: <message>") when the file cannot be opened, the file system's reason first when
// there is one ("<path>: Permission denied (<message>)"), and InterruptedError after one of those signals.
ComPtr<IOGMFile3> OpenForReading(const ComponentHost& host, const std::string& path,
                                 OpenOptions options = {});

// Why the file at `path` cannot be read as the system says it ("No such file or directory", "Is a
// directory", "Permission denied"); "" when it can be opened for reading.
std::string WhyUnreadable(const std::string& path);
