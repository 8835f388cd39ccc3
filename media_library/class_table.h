// The classes of the media-object library. Each class's source file enters itself with KRELL_MEDIA_CLASS, so
// the module (DllGetClassObject, registration, in-process registration) serves every class linked into it.
#pragma once

#include <vector>

#include "platform/com_object.h"

struct MediaClass {
    CLSID clsid;
    const char* name;  // short class name; the ProgID is "KrellMedia.<name>"
    HRESULT (*create)(REFIID riid, void** object);
};

// Every class entered so far, in no particular order.
const std::vector<MediaClass>& MediaClasses();
// The module's lock count (objects alive and server locks); objects lock it for their lifetime.
ModuleLockCount& MediaModuleLocks();

// Creates an object of one of the library's own classes directly from the table, without the class table of
// the process or the registry (codecs create their frames and formats this way). REGDB_E_CLASSNOTREG when the
// class is not in the library.
HRESULT CreateMediaObject(REFCLSID clsid, REFIID riid, void** object);

// Holds one module lock for as long as it lives; a member of every object of the library.
class MediaModuleLock {
  public:
    MediaModuleLock() { MediaModuleLocks().Lock(); }
    ~MediaModuleLock() { MediaModuleLocks().Unlock(); }
    MediaModuleLock(const MediaModuleLock&) = delete;
    MediaModuleLock& operator=(const MediaModuleLock&) = delete;
};

namespace media_class_detail {
struct Registrar {
    Registrar(const CLSID& clsid, const char* name, HRESULT (*create)(REFIID, void**));
};
}  // namespace media_class_detail

#define KRELL_MEDIA_CLASS_CONCAT2(a, b) a##b
#define KRELL_MEDIA_CLASS_CONCAT(a, b) KRELL_MEDIA_CLASS_CONCAT2(a, b)
#define KRELL_MEDIA_CLASS(clsid, name, create)                                                           \
    static const media_class_detail::Registrar KRELL_MEDIA_CLASS_CONCAT(kMediaClassRegistrar, __LINE__)( \
        clsid, name, create)
