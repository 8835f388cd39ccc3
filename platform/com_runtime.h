// Class creation and the rest of the COM runtime the component, its media objects and hosts use.
//
// CoCreateInstance looks a class up first in the in-process class table (CoRegisterClassObject, used when a
// host links a module directly), then in the registry: CLSID\{...}\InprocServer32 names a shared library that
// is loaded with dlopen and asked for its class object through DllGetClassObject. A class found nowhere gives
// REGDB_E_CLASSNOTREG. Loaded libraries stay loaded until CoFreeUnusedLibraries finds them unloadable.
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
// Puts a class object into the in-process table (it is AddRef'ed); `cookie` identifies the entry.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);
// Unloads the libraries loaded for CoCreateInstance whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// ProgID <-> CLSID through the registry (ProgID\CLSID and CLSID\{...}\ProgID). The string from ProgIDFromCLSID
// and StringFromCLSID is allocated with CoTaskMemAlloc.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
// Registry form: braces, upper-case hexadecimal, e.g. {0002DF01-0000-0000-C000-000000000046}.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
std::string GuidToString(const GUID& guid);                  // registry form, UTF-8
bool GuidFromString(const std::string& text, GUID* guid);    // accepts the registry form, any case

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
