#include "platform/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

std::string ModulePathOf(const void* addressInModule) {
    Dl_info info{};
    if (!dladdr(addressInModule, &info) || !info.dli_fname || !*info.dli_fname) return {};
    char resolved[PATH_MAX];
    // The name the loader was given may be relative or go through links; the registry wants the file itself.
    if (realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
}
