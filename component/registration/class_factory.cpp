/*
 * Hands COM clients new COGMFile3 objects, passing the outer unknown and the requested interface
 * straight through. LockServer moves the same count as the factory's own lifetime, so a TRUE call
 * has to be matched by a later FALSE.
 */
#include "component/registration/class_factory.h"

#include "component/ogm_file.h"
#include "platform/com_object.h"

namespace {

class OGMFile3ClassFactory final : public ComObject<IClassFactory> {
  public:
    OGMFile3ClassFactory() { OGMFile3ModuleLocks().Lock(); }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        return COGMFile3::CreateInstance(outer, riid, object);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            OGMFile3ModuleLocks().Lock();
        else
            OGMFile3ModuleLocks().Unlock();
        return S_OK;
    }

  private:
    ~OGMFile3ClassFactory() override { OGMFile3ModuleLocks().Unlock(); }
};

}  // namespace

ModuleLockCount& OGMFile3ModuleLocks() {
    // Built on the first call, so it exists for whichever caller comes first.
    static ModuleLockCount locks;
    return locks;
}

HRESULT CreateOGMFile3ClassFactory(REFIID riid, void** object) {
    return CreateComObject<OGMFile3ClassFactory>(riid, object);
}
