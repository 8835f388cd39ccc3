/*
 * Writes and removes the registry keys through which COM finds the class, its application
 * identifier and its type library. Two tables list keys with %NAME% replacements: registering
 * walks them forwards, removal walks them backwards and follows each row's OnRemoval. The type
 * library and interface keys are built in code instead. Each public function makes its edits
 * inside one Registry::Update call, with the AppID rows first in and last out.
 */
#include "component/registration/registry_scripts.h"

#include <span>
#include <utility>
#include <vector>

#include "component/ogm_file_interface.h"
#include "platform/com_runtime.h"
#include "platform/registry.h"

const GUID kOGMFile3AppId = LIBID_KrellOGMFile3;

namespace {

// Read by RemoveScript alone; registering ignores it. Keep and WithParent both make it pass over
// the row, but a WithParent key still disappears through a RemoveWhole row above it.
enum class OnRemoval {
    Keep,         // never removed
    Remove,       // removed once its own subkeys are gone
    RemoveWhole,  // removed with everything below it
    WithParent,   // goes when its parent is removed whole
};

// One key of a registration script. Strings may hold %NAME% replacements.
struct ScriptKey {
    const char* path;
    const char* defaultValue;  // null: no default value
    const char* valueName;     // null: no named value
    // Must not be null when valueName is set, because Expand builds a string from it.
    const char* value;
    // Takes the subkeys along, so such a row has to stand before the rows of its children.
    bool removeFirst;  // an existing key is removed whole before it is written
    OnRemoval onRemoval;
};

// The AppID root is shared with other applications, hence Keep; only the two keys below it are
// this module's.
constexpr ScriptKey kAppIdScript[] = {
    {"AppID", nullptr, nullptr, nullptr, false, OnRemoval::Keep},
    {"AppID\\%APPID%", "KrellOGMFile3", nullptr, nullptr, false, OnRemoval::Remove},
    {"AppID\\KrellOGMFile3.DLL", nullptr, "AppID", "%APPID%", false, OnRemoval::Remove},
};

// The CLSID\%CLSID% row clears its whole tree before writing, so entries left by an earlier
// registration do not survive. A child row placed above it would be written and then lost.
constexpr ScriptKey kClassScript[] = {
    {"KrellOGMFile3.OGMFile3.1", "%FriendlyName%", nullptr, nullptr, false, OnRemoval::Remove},
    {"KrellOGMFile3.OGMFile3.1\\CLSID", "%CLSID%", nullptr, nullptr, false, OnRemoval::Remove},
    {"KrellOGMFile3.OGMFile3", "%FriendlyName%", nullptr, nullptr, false, OnRemoval::Remove},
    {"KrellOGMFile3.OGMFile3\\CLSID", "%CLSID%", nullptr, nullptr, false, OnRemoval::Remove},
    {"KrellOGMFile3.OGMFile3\\CurVer", "KrellOGMFile3.OGMFile3.1", nullptr, nullptr, false,
     OnRemoval::Remove},
    {"CLSID", nullptr, nullptr, nullptr, false, OnRemoval::Keep},
    {"CLSID\\%CLSID%", "%FriendlyName%", "AppID", "%APPID%", true, OnRemoval::RemoveWhole},
    {"CLSID\\%CLSID%\\ProgID", "KrellOGMFile3.OGMFile3.1", nullptr, nullptr, false, OnRemoval::WithParent},
    {"CLSID\\%CLSID%\\VersionIndependentProgID", "KrellOGMFile3.OGMFile3", nullptr, nullptr, false,
     OnRemoval::WithParent},
    {"CLSID\\%CLSID%\\Programmable", nullptr, nullptr, nullptr, true, OnRemoval::WithParent},
    {"CLSID\\%CLSID%\\%MODULETYPE%", "%MODULE%", "ThreadingModel", "apartment", false, OnRemoval::WithParent},
    {"CLSID\\%CLSID%\\TypeLib", "%MODULEGUID%", nullptr, nullptr, false, OnRemoval::WithParent},
};

// The interfaces the type library describes, registered so that hosts find their library.
constexpr std::pair<const IID*, const char*> kLibraryInterfaces[] = {
    {&IKrellVideoFileTemplate::iid, "IKrellVideoFileTemplate"},
    {&IOGMFile3::iid, "IOGMFile3"},
    {&DIID__IOGMFile3Events, "_IOGMFile3Events"},
};
// The automation marshaller, which every dual interface and dispinterface of a type library names.
constexpr GUID kAutomationProxyStub{
    0x00020424, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using Replacements = std::vector<std::pair<std::string, std::string>>;

// The closing percent sign is part of each name, so %MODULE% does not match inside %MODULETYPE% or
// %MODULEGUID%.
Replacements ModuleReplacements(const std::string& modulePath) {
    return {
        {"%MODULE%", modulePath},
        {"%MODULETYPE%", "InprocServer32"},
        {"%APPID%", GuidToString(kOGMFile3AppId)},
        {"%MODULEGUID%", GuidToString(LIBID_KrellOGMFile3)},
        {"%FriendlyName%", "COGMFile3 Object"},
        {"%CLSID%", GuidToString(CLSID_OGMFile3)},
    };
}

// Applies the replacements one after another to the whole text. For example,
// CLSID\%CLSID%\%MODULETYPE% first becomes CLSID\%CLSID%\InprocServer32, then the class identifier
// goes in.
std::string Expand(const char* text, const Replacements& replacements) {
    std::string out = text;
    for (const auto& [name, value] : replacements) {
        // The search goes on behind the inserted value, so a value that contains its own name
        // cannot loop forever.
        for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + value.size()))
            out.replace(at, name.size(), value);
    }
    return out;
}

void RunScript(Registry& registry, std::span<const ScriptKey> script, const Replacements& replacements) {
    for (const ScriptKey& key : script) {
        std::string path = Expand(key.path, replacements);
        // Has to come before CreateKey, or the key just made would be deleted again.
        if (key.removeFirst) registry.DeleteTree(path);
        registry.CreateKey(path);
        if (key.defaultValue) registry.SetDefault(path, Expand(key.defaultValue, replacements));
        // The value's name is written as it stands; only its content is expanded.
        if (key.valueName) registry.SetValue(path, key.valueName, Expand(key.value, replacements));
    }
}

// Children come after their parents in a script, so going backwards removes them first.
void RemoveScript(Registry& registry, std::span<const ScriptKey> script, const Replacements& replacements) {
    for (auto it = script.rbegin(); it != script.rend(); ++it) {
        std::string path = Expand(it->path, replacements);
        switch (it->onRemoval) {
            case OnRemoval::Remove:
                registry.DeleteKey(path);
                break;
            case OnRemoval::RemoveWhole:
                registry.DeleteTree(path);
                break;
            case OnRemoval::Keep:
            case OnRemoval::WithParent:
                break;
        }
    }
}

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    // "/usr/lib/x.so" gives "/usr/lib". "/x.so" has its slash at 0 and keeps that one character,
    // giving "/" rather than an empty string, and "x.so" gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string LibraryKey() {
    return "TypeLib\\" + GuidToString(LIBID_KrellOGMFile3);
}

// COM looks a type library up by identifier, version, language and platform; the path 1.0\0\linux
// below holds the last three, with 0 for the neutral language.
void RegisterTypeLibrary(Registry& registry, const std::string& modulePath) {
    const std::string version = LibraryKey() + "\\1.0";
    registry.CreateKey(version);
    registry.SetDefault(version, "KrellOGMFile3 1.0 Type Library");
    registry.CreateKey(version + "\\FLAGS");
    registry.SetDefault(version + "\\FLAGS", "0");
    registry.CreateKey(version + "\\0\\linux");
    registry.SetDefault(version + "\\0\\linux", modulePath);
    registry.CreateKey(version + "\\HELPDIR");
    registry.SetDefault(version + "\\HELPDIR", DirectoryOf(modulePath));
    for (const auto& [iid, name] : kLibraryInterfaces) {
        const std::string key = "Interface\\" + GuidToString(*iid);
        // Clears what an earlier registration put under this interface, so that afterwards the key
        // holds just the entries written below.
        registry.DeleteTree(key);
        registry.CreateKey(key);
        registry.SetDefault(key, name);
        registry.CreateKey(key + "\\ProxyStubClsid32");
        registry.SetDefault(key + "\\ProxyStubClsid32", GuidToString(kAutomationProxyStub));
        registry.CreateKey(key + "\\TypeLib");
        registry.SetDefault(key + "\\TypeLib", GuidToString(LIBID_KrellOGMFile3));
        registry.SetValue(key + "\\TypeLib", "Version", "1.0");
    }
}

void UnregisterTypeLibrary(Registry& registry) {
    // FLAGS, HELPDIR and the platform key all lie under the version, so the whole tree goes.
    registry.DeleteTree(LibraryKey() + "\\1.0");
    // Other versions of the library may be registered beside this one; the identifier's key goes with the
    // last.
    registry.DeleteKey(LibraryKey());
    // The interface keys have subkeys of their own, so they too are removed as trees.
    for (const auto& entry : kLibraryInterfaces)
        registry.DeleteTree("Interface\\" + GuidToString(*entry.first));
}

}  // namespace

HRESULT RegisterOGMFile3Module(const std::string& modulePath) {
    // The path becomes the InprocServer32 and type library entries; without one, it stops before
    // the registry is touched.
    if (modulePath.empty()) return E_UNEXPECTED;
    const Replacements replacements = ModuleReplacements(modulePath);
    return Registry::Update(Registry::DefaultPath(), [&](Registry& registry) {
        RunScript(registry, kAppIdScript, replacements);
        RunScript(registry, kClassScript, replacements);
        RegisterTypeLibrary(registry, modulePath);
        return true;
    });
}

HRESULT UnregisterOGMFile3Module() {
    // The empty path does no harm: removal expands only key paths, and %MODULE% appears only in a
    // default value.
    const Replacements replacements = ModuleReplacements("");
    return Registry::Update(Registry::DefaultPath(), [&](Registry& registry) {
        RemoveScript(registry, kClassScript, replacements);
        UnregisterTypeLibrary(registry);
        RemoveScript(registry, kAppIdScript, replacements);
        return true;
    });
}
