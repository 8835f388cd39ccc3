// Finishing a file a component writes, the way a careful host does.
#pragma once

#include <string>

#include "component/ogm_file_interface.h"

// CloseFile, and once more when it fails with the file still open: a file system that has room again
// takes the rest of the file, and otherwise the component gives the file up, leaving whatever had its name
// as it was. Throws ToolError with the component's message when the file could not be finished.
void FinishWrittenFile(IOGMFile3* writer, const std::string& path);
