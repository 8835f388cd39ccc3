// The entry points of the library as a loadable module: class objects for every class of the table, the
// unload check, and registration of every class below HKEY_CLASSES_ROOT:
//
//     CLSID\{clsid}                  @="KrellMedia <name>"
//     CLSID\{clsid}\InprocServer32   @="<full path of this library>"  "ThreadingModel"="Both"
//     CLSID\{clsid}\ProgID           @="KrellMedia.<name>"
//     KrellMedia.<name>              @="KrellMedia <name>"
//     KrellMedia.<name>\CLSID        @="{clsid}"
#include <new>
#include <string>

#include "media_library/class_table.h"
#include "media_library/video_codec/vfw_avcodec.h"
#include "platform/com_ptr.h"
#include "platform/module_path.h"
#include "platform/registry.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct ClassKeys {
    std::string clsidKey;
    std::string progId;
    std::string description;
};

ClassKeys KeysOf(const MediaClass& entry) {
    return ClassKeys{"CLSID\\" + GuidToString(entry.clsid), std::string("KrellMedia.") + entry.name,
                     std::string("KrellMedia ") + entry.name};
}

// Deletes `key` unless something else was put below it.
void DeleteIfEmpty(Registry& registry, const std::string& key) {
    if (registry.KeyExists(key) && registry.SubKeys(key).empty()) registry.DeleteKey(key);
}

// Runs when the module is loaded, where a Windows module initialises in DllMain: the library brings its own
// Video-for-Windows decompressor, so streams whose FOURCC the video codec object does not take can still be
// decoded by a host that goes through the installed decompressors.
//
// The codecs report through libavutil's log, which goes to the host's stderr unless the host set it up: a
// library must not write there. A host that left the log as libavutil starts it gets it silenced; one that
// had chosen a level keeps it, and one that wants the codecs' messages sets its level after loading.
__attribute__((constructor)) void InitialiseModule() {
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_QUIET);
    InstallAvcodecDecompressor();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                            void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    for (const MediaClass& entry : MediaClasses()) {
        if (!(entry.clsid == clsid)) continue;
        ComPtr<IUnknown> factory(new (std::nothrow) FunctionClassFactory(entry.create, MediaModuleLocks()));
        if (!factory) return E_OUTOFMEMORY;
        return factory->QueryInterface(riid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return MediaModuleLocks().Count() == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    const std::string modulePath = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (modulePath.empty()) return E_UNEXPECTED;
    return Registry::Update(Registry::DefaultPath(), [&modulePath](Registry& registry) {
        for (const MediaClass& entry : MediaClasses()) {
            const ClassKeys keys = KeysOf(entry);
            registry.CreateKey(keys.clsidKey);
            registry.SetDefault(keys.clsidKey, keys.description);
            registry.CreateKey(keys.clsidKey + "\\InprocServer32");
            registry.SetDefault(keys.clsidKey + "\\InprocServer32", modulePath);
            registry.SetValue(keys.clsidKey + "\\InprocServer32", "ThreadingModel", "Both");
            registry.CreateKey(keys.clsidKey + "\\ProgID");
            registry.SetDefault(keys.clsidKey + "\\ProgID", keys.progId);
            registry.CreateKey(keys.progId);
            registry.SetDefault(keys.progId, keys.description);
            registry.CreateKey(keys.progId + "\\CLSID");
            registry.SetDefault(keys.progId + "\\CLSID", GuidToString(entry.clsid));
        }
        return true;
    });
}

// Removes the keys registration made and nothing else: the CLSID root, and keys other software put below the
// class or ProgID keys, stay.
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return Registry::Update(Registry::DefaultPath(), [](Registry& registry) {
        for (const MediaClass& entry : MediaClasses()) {
            const ClassKeys keys = KeysOf(entry);
            DeleteIfEmpty(registry, keys.clsidKey + "\\InprocServer32");
            DeleteIfEmpty(registry, keys.clsidKey + "\\ProgID");
            DeleteIfEmpty(registry, keys.clsidKey);
            DeleteIfEmpty(registry, keys.progId + "\\CLSID");
            DeleteIfEmpty(registry, keys.progId);
        }
        return true;
    });
}
