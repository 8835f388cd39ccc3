// The module as a host meets it: registered into a private registry, created by ProgID through the registry
// (this program does not link the module), then unregistered.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "component/ogm_file_interface.h"
#include "media_objects/class_ids.h"
#include "platform/bstr.h"
#include "platform/class_factory.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/error_info.h"
#include "platform/registry.h"
#include "tests/support/temporary_folder.h"

namespace {

// The modules' entry points, reached through their own files.
class Module {
  public:
    // RTLD_NOW resolves every symbol at load, so a missing one shows here and not at a later call.
    // A failed load only records a test failure: the null handle then makes Entry give null and
    // Call give E_FAIL.
    explicit Module(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(handle_, nullptr) << dlerror();
    }
    ~Module() {
        if (handle_) dlclose(handle_);
    }
    // Null stands for a module that did not load as well as for a symbol it does not export. The
    // cast is unchecked, so F must match the exported function's signature.
    template <class F>
    F Entry(const char* name) const {
        return handle_ ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
    }
    HRESULT Register() const { return Call<DllRegisterServerFn>("DllRegisterServer"); }
    HRESULT Unregister() const { return Call<DllUnregisterServerFn>("DllUnregisterServer"); }
    HRESULT CanUnloadNow() const { return Call<DllCanUnloadNowFn>("DllCanUnloadNow"); }

  private:
    // Serves only entry points that take no arguments and return an HRESULT; DllGetClassObject
    // goes through Entry instead.
    template <class F>
    HRESULT Call(const char* name) const {
        F f = Entry<F>(name);
        EXPECT_NE(f, nullptr) << name;
        return f ? f() : E_FAIL;
    }
    void* handle_;
};

class RegistrationTest : public ::testing::Test {
  protected:
    // The environment belongs to the process, so the modules loaded later in the test body see the
    // same private file. The last argument replaces a value that is already set.
    void SetUp() override { setenv("KRELL_REGISTRY", folder.File("registry.reg").c_str(), 1); }
    void TearDown() override { unsetenv("KRELL_REGISTRY"); }
    // Each call reads the file again and returns a snapshot, so a registration made afterwards
    // shows only in a new call. A failed read is recorded and yields a default Registry, which
    // lets the checks that follow run.
    static Registry Current() {
        std::optional<Registry> r = Registry::Read(Registry::DefaultPath());
        EXPECT_TRUE(r);
        return r ? *r : Registry();
    }

    // As a member, the folder is made before SetUp names a file in it and outlives TearDown.
    TemporaryFolder folder{"krell-registration"};
};

const std::string kClassKey = "CLSID\\" + GuidToString(CLSID_OGMFile3);
// The AppID and the type library share one GUID, so these two keys differ only in their branch.
const std::string kAppIdKey = "AppID\\" + GuidToString(LIBID_KrellOGMFile3);
const std::string kLibraryKey = "TypeLib\\" + GuidToString(LIBID_KrellOGMFile3);

TEST_F(RegistrationTest, RegisterCreateByProgIdUnregister) {
    // Declared first, so its handle is closed after the component's. Its classes are registered
    // for the whole test, which lets the end of it show that the component's Unregister leaves
    // them alone.
    Module media(KRELL_MEDIA_MODULE);
    Module component(KRELL_OGMFILE3_MODULE);
    ASSERT_EQ(media.Register(), S_OK);
    // What an earlier registration left below the class key does not survive a new one.
    ASSERT_EQ(Registry::Update(Registry::DefaultPath(),
                               [](Registry& r) {
                                   r.CreateKey(kClassKey + "\\Stale");
                                   return true;
                               }),
              S_OK);
    ASSERT_EQ(component.Register(), S_OK);

    // The registered path is compared as text, so links and relative parts of the build's path
    // have to be resolved first.
    const std::string modulePath = std::filesystem::canonical(KRELL_OGMFILE3_MODULE).string();
    {
        Registry r = Current();
        EXPECT_EQ(r.GetDefault(kClassKey), "COGMFile3 Object");
        EXPECT_EQ(r.GetValue(kClassKey, "AppID"), GuidToString(LIBID_KrellOGMFile3));
        EXPECT_EQ(r.GetDefault(kClassKey + "\\ProgID"), "KrellOGMFile3.OGMFile3.1");
        EXPECT_EQ(r.GetDefault(kClassKey + "\\VersionIndependentProgID"), "KrellOGMFile3.OGMFile3");
        EXPECT_TRUE(r.KeyExists(kClassKey + "\\Programmable"));
        EXPECT_FALSE(r.KeyExists(kClassKey + "\\Stale"));
        EXPECT_EQ(r.GetDefault(kClassKey + "\\InprocServer32"), modulePath);
        EXPECT_EQ(r.GetValue(kClassKey + "\\InprocServer32", "ThreadingModel"), "apartment");
        EXPECT_EQ(r.GetDefault(kClassKey + "\\TypeLib"), GuidToString(LIBID_KrellOGMFile3));
        EXPECT_EQ(r.GetDefault("KrellOGMFile3.OGMFile3.1"), "COGMFile3 Object");
        EXPECT_EQ(r.GetDefault("KrellOGMFile3.OGMFile3.1\\CLSID"), GuidToString(CLSID_OGMFile3));
        EXPECT_EQ(r.GetDefault("KrellOGMFile3.OGMFile3\\CLSID"), GuidToString(CLSID_OGMFile3));
        EXPECT_EQ(r.GetDefault("KrellOGMFile3.OGMFile3\\CurVer"), "KrellOGMFile3.OGMFile3.1");
        EXPECT_EQ(r.GetDefault(kAppIdKey), "KrellOGMFile3");
        EXPECT_EQ(r.GetValue("AppID\\KrellOGMFile3.DLL", "AppID"), GuidToString(LIBID_KrellOGMFile3));
        EXPECT_EQ(r.GetDefault(kLibraryKey + "\\1.0"), "KrellOGMFile3 1.0 Type Library");
        EXPECT_EQ(r.GetDefault(kLibraryKey + "\\1.0\\0\\linux"), modulePath);
        EXPECT_EQ(r.GetDefault("Interface\\" + GuidToString(IOGMFile3::iid) + "\\TypeLib"),
                  GuidToString(LIBID_KrellOGMFile3));
    }

    for (const char16_t* progId : {u"KrellOGMFile3.OGMFile3", u"KrellOGMFile3.OGMFile3.1"}) {
        SCOPED_TRACE(Utf8FromOleString(progId));
        // Zeroed anew on each pass, so the second ProgID cannot pass with the result of the first.
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_OGMFile3);
        // Released at the end of each pass; the S_OK expected from CanUnloadNow after the loop
        // depends on it.
        ComPtr<IOGMFile3> file;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IOGMFile3::iid,
                                   file.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        // Starts at a value other than the expected 0, so the check shows that get_Status wrote
        // it.
        LONG status = -1;
        EXPECT_EQ(file->get_Status(&status), S_OK);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(component.CanUnloadNow(), S_FALSE) << "a live object holds the module";

        // The error object names the class by the versioned ProgID the registry holds.
        EXPECT_EQ(file->Seek(1.0), MakeHResult(0x80040307));
        // Read directly after the failing Seek, before another call can replace the error object.
        ComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK);
        BStr source;
        info->GetSource(source.ReleaseAndGetAddressOf());
        EXPECT_EQ(source.Utf8(), "KrellOGMFile3.OGMFile3.1");
    }
    EXPECT_EQ(component.CanUnloadNow(), S_OK) << "no object and no lock remain";

    // A class the module does not serve.
    auto getClassObject = component.Entry<DllGetClassObjectFn>("DllGetClassObject");
    ASSERT_NE(getClassObject, nullptr);
    void* factory = nullptr;
    // An interface's id is passed where a class id belongs, which gives a well-formed GUID that
    // names no class.
    EXPECT_EQ(getClassObject(IOGMFile3::iid, IClassFactory::iid, &factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    ASSERT_EQ(getClassObject(CLSID_OGMFile3, IClassFactory::iid, &factory), S_OK);
    EXPECT_EQ(component.CanUnloadNow(), S_FALSE) << "a class factory holds the module";
    // The factory is held by a raw pointer, so it has to be released by hand before the module can
    // report S_OK again.
    static_cast<IClassFactory*>(factory)->Release();
    EXPECT_EQ(component.CanUnloadNow(), S_OK);

    ASSERT_EQ(component.Unregister(), S_OK);
    {
        Registry r = Current();
        EXPECT_FALSE(r.KeyExists(kClassKey));
        EXPECT_FALSE(r.KeyExists("KrellOGMFile3.OGMFile3"));
        EXPECT_FALSE(r.KeyExists("KrellOGMFile3.OGMFile3.1"));
        EXPECT_FALSE(r.KeyExists(kAppIdKey));
        EXPECT_FALSE(r.KeyExists("AppID\\KrellOGMFile3.DLL"));
        EXPECT_FALSE(r.KeyExists(kLibraryKey));
        EXPECT_FALSE(r.KeyExists("Interface\\" + GuidToString(IOGMFile3::iid)));
        // The parent keys are shared with other classes, so unregistering may remove only the
        // component's own entries below them.
        EXPECT_TRUE(r.KeyExists("CLSID"));
        EXPECT_TRUE(r.KeyExists("AppID"));
        EXPECT_TRUE(r.KeyExists("CLSID\\" + GuidToString(CLSID_KrellVideoCodec)))
            << "the media library's classes are not touched";
    }
    CLSID clsid{};
    EXPECT_NE(CLSIDFromProgID(u"KrellOGMFile3.OGMFile3", &clsid), S_OK);
    ComPtr<IOGMFile3> gone;
    // The module is still loaded through `component` here, so the failure shows that creation
    // depends on the registry entry and not on the library being in memory.
    EXPECT_EQ(CoCreateInstance(CLSID_OGMFile3, nullptr, CLSCTX_INPROC_SERVER, IOGMFile3::iid,
                               gone.ReleaseAndGetVoidAddressOf()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(media.Unregister(), S_OK);
}

}  // namespace
