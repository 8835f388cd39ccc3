// The table of the library's classes. Entries are added by the static registrars of each class's source file
// while the library is loaded, so the table lives behind a function-local static that exists before the first
// registrar runs, whatever order the linker gave the files.
#include "media_library/class_table.h"

namespace {

std::vector<MediaClass>& ClassTable() {
    static std::vector<MediaClass> table;
    return table;
}

}  // namespace

const std::vector<MediaClass>& MediaClasses() {
    return ClassTable();
}

ModuleLockCount& MediaModuleLocks() {
    static ModuleLockCount locks;
    return locks;
}

HRESULT CreateMediaObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    for (const MediaClass& entry : MediaClasses())
        if (entry.clsid == clsid) return entry.create(riid, object);
    return REGDB_E_CLASSNOTREG;
}

namespace media_class_detail {

Registrar::Registrar(const CLSID& clsid, const char* name, HRESULT (*create)(REFIID, void**)) {
    ClassTable().push_back(MediaClass{clsid, name, create});
}

}  // namespace media_class_detail
