// The class table, class creation through the registry and dlopen, GUID strings, task memory and module
// locks.
#include "platform/com_runtime.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/registry.h"

namespace {

// ---- The in-process class table ----

struct ClassEntry {
    // Counted up from 1 and not handed out twice, so the cookie of a revoked class cannot name a
    // later one; 0 is what a failed registration leaves behind.
    DWORD cookie;
    CLSID clsid;
    ComPtr<IUnknown> factory;
    // A bit mask: a lookup matches when it shares at least one bit with the context asked for.
    DWORD context;
    bool singleUse;
};

struct ClassTable {
    std::mutex mutex;
    std::vector<ClassEntry> entries;  // in registration order; the earliest registration of a class wins
    DWORD nextCookie = 1;
};

ClassTable& Classes() {
    static auto* table = new ClassTable;  // never destroyed: modules may revoke from their own destructors
    return *table;
}

// The registered class object for `clsid` in `context`, as a new reference; a single-use entry is taken out
// of the lookup by this.
ComPtr<IUnknown> FindRegisteredClass(REFCLSID clsid, DWORD context) {
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    for (auto it = table.entries.begin(); it != table.entries.end(); ++it) {
        if (it->clsid != clsid || !(it->context & context)) continue;
        // Takes its own reference while the lock is held and before the erase below destroys the
        // entry; otherwise the factory could be released for the last time before the caller gets
        // it.
        ComPtr<IUnknown> found = it->factory;
        if (it->singleUse) table.entries.erase(it);
        return found;
    }
    return nullptr;
}

// ---- Libraries loaded for classes found in the registry ----

struct LoadedLibrary {
    // The cache's own dlopen reference, given up only by CoFreeUnusedLibraries.
    void* handle;
    // Points into the module's code, so it may be called only while some handle keeps the library
    // loaded.
    DllGetClassObjectFn getClassObject;
    DllCanUnloadNowFn canUnloadNow;  // null when the module does not export it: never unloaded
};

struct LibraryCache {
    std::recursive_mutex mutex;  // recursive: a module's constructors may create classes while it loads
    std::map<std::string, LoadedLibrary> byPath;
};

LibraryCache& Libraries() {
    // Never destroyed, like the class table, so process exit does not close the cached handles
    // from here.
    static auto* cache = new LibraryCache;
    return *cache;
}

// Looks the library up (loading it once per path) and takes an extra dlopen reference for the caller, so that
// CoFreeUnusedLibraries on another thread cannot unload it while its DllGetClassObject runs.
HRESULT AcquireLibrary(const std::string& path, void** extraHandle, DllGetClassObjectFn* getClassObject) {
    // The path text itself is the key, so two spellings of one file get two entries, each with its
    // own dlopen reference.
    LibraryCache& cache = Libraries();
    std::lock_guard lock(cache.mutex);
    auto it = cache.byPath.find(path);
    if (it == cache.byPath.end()) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // A file that is there but cannot be loaded (not a library, unresolved symbols) is an error in
            // the module; a missing one is not found.
            bool exists = path.find('/') != std::string::npos && access(path.c_str(), F_OK) == 0;
            return exists ? CO_E_ERRORINDLL : CO_E_DLLNOTFOUND;
        }
        auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
        if (!get) {
            dlclose(handle);
            return CO_E_ERRORINDLL;
        }
        auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
        // Only a library that exports DllGetClassObject is cached. A failed load leaves no entry
        // behind, so the next request for that path tries again.
        it = cache.byPath.emplace(path, LoadedLibrary{handle, get, canUnload}).first;
    }
    *extraHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only to a library that is already loaded. After a first request
    // the library therefore has two references, the cache's and the caller's, and the caller must
    // dlclose its own.
    if (!*extraHandle) return CO_E_ERRORINDLL;
    *getClassObject = it->second.getClassObject;
    return S_OK;
}

HRESULT GetClassObjectFromRegistry(REFCLSID clsid, REFIID riid, void** object) {
    std::optional<Registry> registry = Registry::ReadForLookup();
    if (!registry) return REGDB_E_READREGDB;
    std::optional<std::string> path =
        registry->GetDefault("CLSID\\" + GuidToString(clsid) + "\\InprocServer32");
    if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
    void* extra = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    HRESULT hr = AcquireLibrary(*path, &extra, &getClassObject);
    if (FAILED(hr)) return hr;
    // The cache lock is already free here, so a slow or nested class creation in the module does
    // not hold up other threads; the extra handle keeps the code mapped until the call returns.
    hr = getClassObject(clsid, riid, object);
    dlclose(extra);
    return hr;
}

// ---- GUID text ----

constexpr char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[pos].
bool ReadHex(const std::string& text, std::size_t pos, int digits, std::uint64_t* value) {
    *value = 0;
    // The caller must make sure that pos + digits lies within the text, as there is no bounds
    // check here. Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 1 * 16 +
    // 15 = 31.
    for (int i = 0; i < digits; ++i) {
        int v = HexValue(text[pos + i]);
        if (v < 0) return false;
        *value = (*value << 4) | static_cast<std::uint64_t>(v);
    }
    return true;
}

// The copy belongs to the caller, who frees it with CoTaskMemFree. Null means that the allocation
// failed, as an empty text still gets a block for its terminator.
OLECHAR* CopyToTaskMemory(const std::u16string& text) {
    auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!out) return nullptr;
    std::memcpy(out, text.data(), text.size() * sizeof(OLECHAR));
    out[text.size()] = 0;
    return out;
}

}  // namespace

// ---- Class creation ----

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie) {
    if (!factory || !cookie) return E_INVALIDARG;
    *cookie = 0;
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    if (table.nextCookie == 0) return E_OUTOFMEMORY;  // every cookie has been handed out once
    DWORD assigned = table.nextCookie++;
    // The entry holds its own reference to the factory, so the caller may release its one after
    // registering. Only a flags value equal to REGCLS_SINGLEUSE makes the entry single-use.
    table.entries.push_back(
        ClassEntry{assigned, clsid, ComPtr<IUnknown>(factory), context, flags == REGCLS_SINGLEUSE});
    *cookie = assigned;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    ComPtr<IUnknown> released;  // let go after the table's lock, in case its release revokes another class
    ClassTable& table = Classes();
    {
        std::lock_guard lock(table.mutex);
        auto it = std::find_if(table.entries.begin(), table.entries.end(),
                               [cookie](const ClassEntry& e) { return e.cookie == cookie; });
        // A single-use class that has already been handed out is no longer in the table, so
        // revoking its cookie ends here too.
        if (it == table.entries.end()) return E_INVALIDARG;
        // Moving the pointer out leaves the entry empty, so the erase releases nothing while the
        // lock is held.
        released = std::move(it->factory);
        table.entries.erase(it);
    }
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only in-process servers exist here.
    if (!(context & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
    // A registered class wins over the registry, and its answer is final: when it lacks the
    // interface, no library is tried. The query runs after the table's lock is released, so the
    // factory may call back into these functions.
    if (ComPtr<IUnknown> registered = FindRegisteredClass(clsid, context))
        return registered->QueryInterface(riid, object);
    // A context that passed the wider CLSCTX_INPROC test without this bit can reach a registered
    // class but does not load a library.
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    return GetClassObjectFromRegistry(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IClassFactory::iid, factory.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    // Guards against a class object that reports success but hands back no pointer.
    if (!factory) return E_UNEXPECTED;
    return factory->CreateInstance(outer, riid, object);
}

void CoFreeUnusedLibraries() {
    LibraryCache& cache = Libraries();
    std::lock_guard lock(cache.mutex);
    for (auto it = cache.byPath.begin(); it != cache.byPath.end();) {
        // The cache lock is held while the module answers, so no other thread can acquire the
        // library between the answer and the dlclose. If a caller still has its extra handle from
        // AcquireLibrary, the code stays mapped until that is closed as well.
        if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
            dlclose(it->second.handle);
            it = cache.byPath.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- ProgIDs ----

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    *clsid = GUID_NULL;
    std::optional<Registry> registry = Registry::ReadForLookup();
    if (!registry) return REGDB_E_READREGDB;
    std::string name = Utf8FromOleString(progId);
    if (name.empty()) return CO_E_CLASSSTRING;
    std::optional<std::string> text = registry->GetDefault(name + "\\CLSID");
    // GuidFromString writes its result only after a full parse, so on failure the caller still
    // sees GUID_NULL.
    if (!text || !GuidFromString(*text, clsid)) return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    std::optional<Registry> registry = Registry::ReadForLookup();
    if (!registry) return REGDB_E_READREGDB;
    std::optional<std::string> name = registry->GetDefault("CLSID\\" + GuidToString(clsid) + "\\ProgID");
    if (!name || name->empty()) return REGDB_E_CLASSNOTREG;
    *progId = CopyToTaskMemory(Utf16FromUtf8(*name));
    return *progId ? S_OK : E_OUTOFMEMORY;
}

// ---- GUID strings ----

std::string GuidToString(const GUID& guid) {
    std::string out = "{";
    auto put = [&out](std::uint64_t value, int digits) {
        // Goes from the highest digit down and keeps leading zeros: 0xC0 with 4 digits uses shifts
        // 12, 8, 4 and 0 and gives "00C0". The text is thus 38 characters for every GUID, the
        // length GuidFromString requires.
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            out.push_back(kHex[(value >> shift) & 0xF]);
    };
    put(guid.Data1, 8);
    out.push_back('-');
    put(guid.Data2, 4);
    out.push_back('-');
    put(guid.Data3, 4);
    out.push_back('-');
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    out.push_back('-');
    for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
    out.push_back('}');
    return out;
}

bool GuidFromString(const std::string& text, GUID* guid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (!guid || text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-')
        return false;
    std::uint64_t v;
    // Filled in locally, so a bad digit near the end leaves the caller's GUID untouched.
    GUID g;
    if (!ReadHex(text, 1, 8, &v)) return false;
    g.Data1 = static_cast<std::uint32_t>(v);
    if (!ReadHex(text, 10, 4, &v)) return false;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!ReadHex(text, 15, 4, &v)) return false;
    g.Data3 = static_cast<std::uint16_t>(v);
    // Where each byte's two digits start; the step from 22 to 25 skips the dash at 24.
    static constexpr std::size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kBytePositions[i], 2, &v)) return false;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    *guid = g;
    return true;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    if (!text) return E_INVALIDARG;
    std::string ascii = GuidToString(clsid);
    *text = CopyToTaskMemory(std::u16string(ascii.begin(), ascii.end()));
    return *text ? S_OK : E_OUTOFMEMORY;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity) {
    std::string ascii = GuidToString(guid);
    int needed = static_cast<int>(ascii.size()) + 1;
    // The count includes the terminator, so 39 characters are needed; a capacity of 38 returns 0
    // and writes nothing.
    if (!buffer || capacity < needed) return 0;
    for (std::size_t i = 0; i < ascii.size(); ++i) buffer[i] = static_cast<OLECHAR>(ascii[i]);
    buffer[ascii.size()] = 0;
    return needed;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!text || !clsid) return E_INVALIDARG;
    // A character outside ASCII turns into several bytes, none of them a hex digit, brace or dash,
    // so such text is refused by the parser.
    std::string ascii = Utf8FromOleString(text);
    if (!GuidFromString(ascii, clsid)) return CO_E_CLASSSTRING;
    return S_OK;
}

// ---- Task memory ----

void* CoTaskMemAlloc(std::size_t size) {
    // A request for 0 bytes still gets a block, so null can only mean that memory ran out.
    return std::malloc(size ? size : 1);
}

void* CoTaskMemRealloc(void* block, std::size_t size) {
    // Size 0 frees the block, so null is the normal result here. In the call below null means
    // failure, and the old block is then still valid and still the caller's. A null block acts as
    // a new allocation.
    if (size == 0 && block) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size ? size : 1);
}

void CoTaskMemFree(void* block) {
    std::free(block);
}

HRESULT OleRun(IUnknown* object) {
    return object ? S_OK : E_INVALIDARG;
}

// ---- Module locks ----

void ModuleLockCount::Lock() {
    ++count_;
}
void ModuleLockCount::Unlock() {
    // Nothing stops the count from falling below zero, so each call must pair with an earlier
    // Lock, as FunctionClassFactory pairs its constructor and destructor.
    --count_;
}
long ModuleLockCount::Count() const {
    return count_;
}
