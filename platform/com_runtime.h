// Class creation and the rest of the COM runtime the component, its media objects and hosts use.
//
// CoCreateInstance looks a class up first in the in-process class table (CoRegisterClassObject, used when a
// host links a module directly), then in the registry: CLSID\{...}\InprocServer32 names a shared library that
// is loaded with dlopen and asked for its class object through DllGetClassObject. A class found nowhere gives
// REGDB_E_CLASSNOTREG. Loaded libraries stay loaded until CoFreeUnusedLibraries finds them unloadable.
//
// Lookups read the user's registry and the system's as they are at each lookup, the user's value first
// (Registry::ReadForLookup). A registry file that cannot be read or parsed gives REGDB_E_READREGDB; a library
// that is not there gives CO_E_DLLNOTFOUND, one that is there but cannot be loaded or exports no
// DllGetClassObject gives CO_E_ERRORINDLL. A context without an in-process bit finds nothing
// (REGDB_E_CLASSNOTREG): only in-process servers exist here.
#pragma once

#include <atomic>
#include <string>

#include "platform/class_factory.h"

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_INPROC = 0x3,
    CLSCTX_ALL = 0x17,
};
enum REGCLS : DWORD { REGCLS_SINGLEUSE = 0, REGCLS_MULTIPLEUSE = 1 };

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid, void** object);
// Puts a class object into the in-process table (it is AddRef'ed); `cookie` identifies the entry. The entry
// serves requests whose context shares a bit with `context`; the earliest registration of a class wins; a
// REGCLS_SINGLEUSE entry serves one request and then leaves the table (revoking it afterwards gives
// E_INVALIDARG). The table is safe to use from any thread.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie);
// E_INVALIDARG for a cookie that is not (or no longer) in the table.
HRESULT CoRevokeClassObject(DWORD cookie);
// Unloads the libraries loaded for CoCreateInstance whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// ProgID <-> CLSID through the registry (ProgID\CLSID and CLSID\{...}\ProgID). The string from
// ProgIDFromCLSID and StringFromCLSID is allocated with CoTaskMemAlloc. An unknown ProgID gives
// CO_E_CLASSSTRING, a class without a ProgID REGDB_E_CLASSNOTREG.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
// Registry form: braces, upper-case hexadecimal, e.g. {0002DF01-0000-0000-C000-000000000046}.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
// Characters written with the terminator (39), or 0 when `capacity` is smaller.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity);
// CO_E_CLASSSTRING for text that is not a GUID in registry form.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
std::string GuidToString(const GUID& guid);                // registry form, UTF-8
bool GuidFromString(const std::string& text, GUID* guid);  // accepts the registry form, any case

// A zero size still gives a block; CoTaskMemRealloc to zero frees the block and gives null.
void* CoTaskMemAlloc(std::size_t size);
void* CoTaskMemRealloc(void* block, std::size_t size);
void CoTaskMemFree(void* block);

// Puts an object into its running state; in-process objects are always running, so this only checks the
// pointer (E_INVALIDARG for null).
HRESULT OleRun(IUnknown* object);

// Reference counting for module lifetime: each module keeps its own count (objects alive plus LockServer
// locks) and answers DllCanUnloadNow from it.
class ModuleLockCount {
  public:
    void Lock();
    void Unlock();
    long Count() const;

  private:
    std::atomic<long> count_{0};
};
