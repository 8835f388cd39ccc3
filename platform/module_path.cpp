#include "platform/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

std::string ModulePathOf(const void* addressInModule) {
    Dl_info info{};
    if (!dladdr(addressInModule, &info) || !info.dli_fname || !*info.dli_fname) return {};
    const std::string loaded = info.dli_fname;
    // The name the loader was given may be relative or go through linked folders: the folder is made
    // canonical. The file name itself is kept, so that a library loaded by its soname
    // (libkrellogmfile3.so.1) is registered by it and the entry survives an update of the library.
    const std::size_t slash = loaded.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : loaded.substr(0, slash);
    const std::string file = slash == std::string::npos ? loaded : loaded.substr(slash + 1);
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved)) return loaded;
    const std::string canonicalFolder = resolved;
    return canonicalFolder == "/" ? "/" + file : canonicalFolder + "/" + file;
}
