// A module loaded by the class-creation tests through the registry: it serves one class whose objects answer
// kModuleValue, and counts its objects and server locks for DllCanUnloadNow.
#include "tests/platform/test_objects.h"

namespace {

ModuleLockCount module;

class ModuleObject final : public ComObject<ITestValue> {
  public:
    ModuleObject() { module.Lock(); }
    int Value() override { return kModuleValue; }

  private:
    ~ModuleObject() override { module.Unlock(); }
};

HRESULT CreateModuleObject(REFIID riid, void** object) {
    return CreateComObject<ModuleObject>(riid, object);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                            void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != kModuleClass) return CLASS_E_CLASSNOTAVAILABLE;
    return CreateComObject<FunctionClassFactory>(riid, object, &CreateModuleObject, module);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return module.Count() == 0 ? S_OK : S_FALSE;
}
