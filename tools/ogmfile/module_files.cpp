#include "tools/ogmfile/module_files.h"

#include <dlfcn.h>
#include <link.h>

#include "platform/module_path.h"

#ifndef KRELL_MEDIA_MODULE_SONAME
#error "the build names the modules' sonames"
#endif

namespace {

// The tool is linked with both modules: the loader has found them already, by their sonames, wherever the
// tree is installed (or in the build tree). Their file is the one registered.
ModuleFile Loaded(const std::string& name, const char* soname) {
    ModuleFile module{name, "", soname};
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return module;
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) {
        // Any address of the library names its file the way the module itself will when it registers.
        module.path = ModulePathOf(reinterpret_cast<const void*>(map->l_ld));
    }
    dlclose(handle);
    return module;
}

}  // namespace

std::vector<ModuleFile> FindModuleFiles() {
    return {Loaded("media library", KRELL_MEDIA_MODULE_SONAME),
            Loaded("component", KRELL_OGMFILE3_MODULE_SONAME)};
}
