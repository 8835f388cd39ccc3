// ogmfile register / unregister: loads the two modules and calls their DllRegisterServer or
// DllUnregisterServer, as regsvr does, so that hosts can create the component through the registry: the
// user's own, or with --system the one for every user of the machine.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "platform/class_factory.h"
#include "platform/registry.h"
#include "tools/ogmfile/module_files.h"
#include "tools/ogmfile/subcommand.h"
#include "tools/ogmfile/subcommand_list.h"
#include "tools/ogmfile/summary_line.h"
#include "tools/ogmfile/tool_error.h"

namespace {

// The registry the modules write: chosen before they are called, for this process only.
std::string TargetRegistry(const ParsedArgs& args) {
    Registry::WriteSystemRegistry(args.Has("system"));
    return Registry::DefaultPath();
}

// Loads the module and calls the entry point `entry`; the module stays loaded until the tool ends, as the
// objects of a loaded module may still be in use.
void CallEntry(const ModuleFile& module, const char* entry, const std::string& registry) {
    if (module.path.empty())
        throw ToolError("the " + module.name + " module " + module.soname + " is not loaded");
    void* handle = dlopen(module.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw ToolError(module.path + ": " + dlerror());
    auto function = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry));
    if (!function) throw ToolError(module.path + " has no " + entry);
    const HRESULT hr = function();
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(hr));
        std::string problem;
        if (!Registry::Read(registry, &problem))
            problem = ": " + problem;
        else if (hr == REGDB_E_WRITEREGDB)
            problem = Registry::WritesSystemRegistry() && geteuid() != 0
                          ? ": cannot write it (registering for every user needs root)"
                          : ": cannot write it";
        throw ToolError(module.path + ": " + entry + " failed (" + code + ") on " + registry + problem);
    }
}

int RunRegister(const ParsedArgs& args, ToolContext&) {
    const std::string registry = TargetRegistry(args);
    for (const ModuleFile& module : FindModuleFiles()) {
        CallEntry(module, "DllRegisterServer", registry);
        PrintSummary("registered %s\n", module.path.c_str());
    }
    PrintSummary("registry: %s\n", registry.c_str());
    return 0;
}

int RunUnregister(const ParsedArgs& args, ToolContext&) {
    const std::string registry = TargetRegistry(args);
    const std::vector<ModuleFile> modules = FindModuleFiles();
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        CallEntry(*it, "DllUnregisterServer", registry);
        PrintSummary("unregistered %s\n", it->path.c_str());
    }
    PrintSummary("registry: %s\n", registry.c_str());
    return 0;
}

const char kWhere[] =
    "The modules entered are the ones the tool runs with. The user's registry is the file $KRELL_REGISTRY,\n"
    "else $XDG_DATA_HOME/krell/registry.reg, else ~/.local/share/krell/registry.reg; the one for every user\n"
    "(--system) is $KRELL_SYSTEM_REGISTRY, else /etc/krell/registry.reg. Hosts look in the user's first,\n"
    "then in the system's.";

const OptionSpec kSystemOption{"system", 0, "", "the registry for every user of the machine (needs root)"};

}  // namespace

const Subcommand kRegisterCommand{
    {ListedSubcommand("register").name,
     {},
     ListedSubcommand("register").summary,
     std::string(
         "Writes the classes, ProgIDs and module paths of both modules into the registry, so that hosts\n"
         "(and ogmfile --registry) create the component through it.\n") +
         kWhere,
     {kSystemOption}},
    RunRegister};

const Subcommand kUnregisterCommand{
    {ListedSubcommand("unregister").name,
     {},
     ListedSubcommand("unregister").summary,
     std::string("Removes the keys registration wrote and nothing else, from the same registry.\n") + kWhere,
     {kSystemOption}},
    RunUnregister};
