// The two module files the tool registers: the ones it runs with, which the loader found by their sonames.
#pragma once

#include <string>
#include <vector>

struct ModuleFile {
    std::string name;    // what the user reads, e.g. "media library"
    std::string path;    // the file loaded; "" when none
    std::string soname;  // e.g. "libkrellogmfile3.so.1"
};

// The media library first, then the component (registration order; unregistration goes backwards).
std::vector<ModuleFile> FindModuleFiles();
