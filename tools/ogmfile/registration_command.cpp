// ogmfile register / unregister: loads the two modules and calls their DllRegisterServer or
// DllUnregisterServer, as regsvr does, so that hosts can create the component through the registry.
#include <dlfcn.h>

#include <cstdio>

#include "platform/class_factory.h"
#include "platform/registry.h"
#include "tools/ogmfile/module_files.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/tool_error.h"

namespace {

// Loads the module and calls the entry point `entry`; the module stays loaded until the tool ends, as the
// objects of a loaded module may still be in use.
void CallEntry(const ModuleFile& module, const char* entry) {
    if (module.path.empty()) {
        std::string searched;
        for (const std::string& place : module.searched) searched += "\n  " + place;
        throw ToolError("the " + module.name + " module was not found; looked for:" + searched);
    }
    void* handle = dlopen(module.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw ToolError(module.path + ": " + dlerror());
    auto function = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry));
    if (!function) throw ToolError(module.path + " has no " + entry);
    const HRESULT hr = function();
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(hr));
        throw ToolError(module.path + ": " + entry + " failed (" + code + ") on " + Registry::DefaultPath());
    }
}

int RunRegister(const ParsedArgs&, ToolContext&) {
    for (const ModuleFile& module : FindModuleFiles()) {
        CallEntry(module, "DllRegisterServer");
        std::printf("registered %s\n", module.path.c_str());
    }
    std::printf("registry: %s\n", Registry::DefaultPath().c_str());
    return 0;
}

int RunUnregister(const ParsedArgs&, ToolContext&) {
    const std::vector<ModuleFile> modules = FindModuleFiles();
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        CallEntry(*it, "DllUnregisterServer");
        std::printf("unregistered %s\n", it->path.c_str());
    }
    std::printf("registry: %s\n", Registry::DefaultPath().c_str());
    return 0;
}

const char kWhere[] =
    "The modules are looked for next to the tool, in ../lib beside it (an installed tree) and in the build\n"
    "tree. The registry is the file $KRELL_REGISTRY, else $XDG_DATA_HOME/krell/registry.reg, else\n"
    "~/.local/share/krell/registry.reg.";

}  // namespace

const Subcommand kRegisterCommand{
    {"register",
     {},
     "Register the media library and the component in the registry (like regsvr).",
     std::string(
         "Writes the classes, ProgIDs and module paths of both modules into the registry, so that hosts\n"
         "(and ogmfile --registry) create the component through it.\n") +
         kWhere,
     {}},
    RunRegister};

const Subcommand kUnregisterCommand{
    {"unregister",
     {},
     "Remove the component's and the media library's entries from the registry.",
     kWhere,
     {}},
    RunUnregister};
