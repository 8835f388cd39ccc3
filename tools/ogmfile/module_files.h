// Where the two modules the tool registers live: next to the tool, in the library folder of the tree the
// tool is installed in, or in the build tree it was built in.
#pragma once

#include <string>
#include <vector>

struct ModuleFile {
    std::string name;  // what the user reads, e.g. "media library"
    std::string path;  // the file found; "" when none
    std::vector<std::string> searched;
};

// The media library first, then the component (registration order; unregistration goes backwards).
std::vector<ModuleFile> FindModuleFiles();
