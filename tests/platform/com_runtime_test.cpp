/*
 * Checks how classes are found and created by CLSID or ProgID, through the in-process class table
 * and through modules named in the registry, along with GUID text, module paths and task memory.
 * The ComRuntime fixture points both registry variables at files in a temporary folder, so lookups
 * do not depend on the machine's own entries. Tests write entries with Register and create objects
 * with CreateValue, whose number shows who answered: a ProbeFactory gives the number it was built
 * with, the test module gives kModuleValue. The class table is shared by the whole process, so
 * tests revoke what they register.
 */
#include "platform/com_runtime.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/bstr.h"
#include "platform/module_path.h"
#include "platform/registry.h"
#include "tests/platform/scoped_env.h"
#include "tests/platform/test_objects.h"
#include "tests/support/temporary_folder.h"

namespace {

constexpr CLSID kTableClass{0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};

// A class factory made in the test itself, creating probes that answer `value`.
class ProbeFactory final : public ComObject<IClassFactory> {
  public:
    explicit ProbeFactory(int value) : value_(value) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        return CreateComObject<Probe>(riid, object, value_);
    }
    // Nothing needs to be kept loaded: this factory's code is in the test program itself.
    HRESULT LockServer(BOOL) override { return S_OK; }

  private:
    int value_;
};

// Resolves symbolic links so that paths can be compared as plain strings; a path that cannot be
// resolved comes back unchanged.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

// Each test gets an empty registry file of its own.
class ComRuntime : public testing::Test {
  protected:
    // Writes to the file named by registryPath_, not to whichever one KRELL_REGISTRY names at the
    // time. With a ProgID it stores both directions: the ProgID under the class key, and the CLSID
    // under a top-level key named after the ProgID.
    void Register(const CLSID& clsid, const std::string& library, const std::string& progId = "") {
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(Registry::Update(registryPath_,
                                   [&](Registry& r) {
                                       std::string key = "CLSID\\" + GuidToString(clsid);
                                       r.SetDefault(key + "\\InprocServer32", library);
                                       if (!progId.empty()) {
                                           r.SetDefault(key + "\\ProgID", progId);
                                           r.SetDefault(progId + "\\CLSID", GuidToString(clsid));
                                       }
                                       return true;
                                   }),
                  S_OK);
    }
    // Returns -1 when no object was made, with the reason in hr, so a factory's own value should
    // not be -1. The object is released on return and does not keep its module in use.
    int CreateValue(const CLSID& clsid, HRESULT* hr) {
        ComPtr<ITestValue> object;
        *hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, ITestValue::iid,
                               object.ReleaseAndGetVoidAddressOf());
        return object ? object->Value() : -1;
    }

    // The member order matters: the paths need dir_, and the environment overrides need the paths.
    // Destruction runs the other way, so the overrides end before the folder object does.
    TemporaryFolder dir_{"krell-platform"};
    std::string registryPath_ = dir_.File("registry.reg");
    ScopedEnv env_{"KRELL_REGISTRY", registryPath_.c_str()};
    std::string systemPath_ = dir_.File("system.reg");
    ScopedEnv systemEnv_{"KRELL_SYSTEM_REGISTRY", systemPath_.c_str()};
};

TEST_F(ComRuntime, GuidTextIsTheRegistryForm) {
    constexpr GUID g{0x0002DF01, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    // Data1 is padded to eight digits, so 0x0002DF01 gives 0002DF01. The eight bytes of Data4 are
    // split after the second: C000, then 000000000046.
    EXPECT_EQ(GuidToString(g), "{0002DF01-0000-0000-C000-000000000046}");
    EXPECT_EQ(GuidToString(kTableClass), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");

    // StringFromCLSID allocates the text and the caller must free it with CoTaskMemFree, here
    // after CLSIDFromString has read it back.
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(kTableClass, &text), S_OK);
    EXPECT_EQ(Utf8FromOleString(text), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    CLSID back;
    ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, kTableClass);
    CoTaskMemFree(text);

    // 32 digits, four hyphens and two braces make 38 characters; the terminator is the 39th and is
    // included in the returned count.
    OLECHAR buffer[39];
    EXPECT_EQ(StringFromGUID2(g, buffer, 38), 0);  // no room for the terminator
    EXPECT_EQ(StringFromGUID2(g, buffer, 39), 39);
    EXPECT_EQ(Utf8FromOleString(buffer), "{0002DF01-0000-0000-C000-000000000046}");

    GUID parsed;
    // Parsing accepts lower-case digits, although the text produced above is upper case.
    ASSERT_TRUE(GuidFromString("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", &parsed));
    EXPECT_EQ(parsed, kTableClass);
    // In order: empty text, no braces, one digit short, a digit that is not hexadecimal, text
    // after the closing brace, a plus in place of a hyphen, and round brackets.
    const char* bad[] = {"",
                         "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
                         "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}",
                         "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG}",
                         "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}x",
                         "{0A1B2C3D+4E5F-6071-8293-A4B5C6D7E8F9}",
                         "(0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9)"};
    for (const char* text : bad) EXPECT_FALSE(GuidFromString(text, &parsed)) << text;
    EXPECT_EQ(CLSIDFromString(u"{nope}", &back), CO_E_CLASSSTRING);
}

TEST_F(ComRuntime, ClassTableCreatesUntilRevoked) {
    auto factory = MakeProbe<ProbeFactory>(7);
    DWORD cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(kTableClass, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    EXPECT_NE(cookie, 0u);
    HRESULT hr;
    EXPECT_EQ(CreateValue(kTableClass, &hr), 7);
    EXPECT_EQ(CreateValue(kTableClass, &hr), 7);  // multiple use

    // Only in-process servers exist.
    ComPtr<ITestValue> object;
    EXPECT_EQ(CoCreateInstance(kTableClass, nullptr, CLSCTX_LOCAL_SERVER, ITestValue::iid,
                               object.ReleaseAndGetVoidAddressOf()),
              REGDB_E_CLASSNOTREG);

    ComPtr<IClassFactory> got;
    ASSERT_EQ(CoGetClassObject(kTableClass, CLSCTX_INPROC, nullptr, IClassFactory::iid,
                               got.ReleaseAndGetVoidAddressOf()),
              S_OK);
    // The table hands out the registered factory itself, so the interface pointers are equal.
    EXPECT_EQ(got.Get(), static_cast<IClassFactory*>(factory.Get()));

    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    // A cookie is good for one revocation.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    // With the table entry gone the lookup turns to the registry, which holds nothing for this
    // class.
    EXPECT_EQ(CreateValue(kTableClass, &hr), -1);
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
}

TEST_F(ComRuntime, SingleUseEntriesServeOnce) {
    auto factory = MakeProbe<ProbeFactory>(3);
    DWORD cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(kTableClass, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE, &cookie),
        S_OK);
    HRESULT hr;
    EXPECT_EQ(CreateValue(kTableClass, &hr), 3);
    // The first creation used up the entry without any revocation, so the second finds no class.
    EXPECT_EQ(CreateValue(kTableClass, &hr), -1);
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    // The result is not checked: the test leaves open what revoking a used-up entry returns.
    CoRevokeClassObject(cookie);
}

TEST_F(ComRuntime, ClassTableIsSafeAcrossThreads) {
    std::vector<std::thread> threads;
    // The workers only count their failures; the main thread checks the total after joining them.
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 200; ++i) {
                CLSID clsid = kTableClass;
                // Gives every registration a CLSID of its own. With i below 200 the ranges cannot
                // meet: thread 3 uses 3000 to 3199. The threads therefore contend for the table,
                // never for one entry.
                clsid.Data1 = static_cast<std::uint32_t>(t * 1000 + i);
                auto factory = MakeProbe<ProbeFactory>(i);
                DWORD cookie;
                if (FAILED(CoRegisterClassObject(clsid, factory.Get(), CLSCTX_INPROC_SERVER,
                                                 REGCLS_MULTIPLEUSE, &cookie)))
                    ++failures;
                ComPtr<ITestValue> object;
                // The || stops at a failed creation, so the null object is not dereferenced.
                if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, ITestValue::iid,
                                            object.ReleaseAndGetVoidAddressOf())) ||
                    object->Value() != i)
                    ++failures;
                if (FAILED(CoRevokeClassObject(cookie))) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(ComRuntime, RegistryClassIsLoadedFromItsModuleAndUnloadedWhenUnused) {
    // Resolved because ModulePathOf's answer is compared with it as a string below.
    const std::string module = RealPath(KRELL_TEST_MODULE_PATH);
    Register(kModuleClass, module);
    HRESULT hr;
    {
        ComPtr<ITestValue> object;
        hr = CoCreateInstance(kModuleClass, nullptr, CLSCTX_ALL, ITestValue::iid,
                              object.ReleaseAndGetVoidAddressOf());
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(object->Value(), kModuleValue);
        // The object's code lives in the module that the registry names.
        EXPECT_EQ(ModulePathOf(*reinterpret_cast<void**>(object.Get())), module);

        CoFreeUnusedLibraries();  // an object is alive: the module stays
        // RTLD_NOLOAD gives a handle only if the module is already loaded. A handle obtained this
        // way still counts as a reference, so without the dlclose below the module would stay
        // loaded and the later check for its absence would fail.
        void* still = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(still, nullptr);
        if (still) dlclose(still);
    }
    // The end of the inner scope released the object, so nothing keeps the module in use now.
    CoFreeUnusedLibraries();
    void* gone = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(gone, nullptr);
    if (gone) dlclose(gone);

    EXPECT_EQ(CreateValue(kModuleClass, &hr), kModuleValue);  // loaded again on demand
}

TEST_F(ComRuntime, InProcessTableWinsOverRegistry) {
    Register(kModuleClass, RealPath(KRELL_TEST_MODULE_PATH));
    auto factory = MakeProbe<ProbeFactory>(7);
    DWORD cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(kModuleClass, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    HRESULT hr;
    EXPECT_EQ(CreateValue(kModuleClass, &hr), 7);
    CoRevokeClassObject(cookie);
    // The registry entry was there all along; revoking the table entry merely uncovers it.
    EXPECT_EQ(CreateValue(kModuleClass, &hr), kModuleValue);
}

TEST_F(ComRuntime, LoadProblemsAreReported) {
    HRESULT hr;
    EXPECT_EQ(CreateValue(kTableClass, &hr), -1);
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);  // in no table and no registry

    // Each Register call overwrites the library named for the class, so each step meets only its
    // own problem.
    Register(kTableClass, dir_.File("missing.so"));
    CreateValue(kTableClass, &hr);
    EXPECT_EQ(hr, CO_E_DLLNOTFOUND);

    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the loader opens it.
    std::ofstream(dir_.File("garbage.so")) << "not a shared object";
    Register(kTableClass, dir_.File("garbage.so"));
    CreateValue(kTableClass, &hr);
    // A file that exists but cannot be loaded is told apart from one that is missing.
    EXPECT_EQ(hr, CO_E_ERRORINDLL);

    // A real library that is no COM server: the platform library itself.
    Register(kTableClass, ModulePathOf(reinterpret_cast<const void*>(&CoCreateInstance)));
    CreateValue(kTableClass, &hr);
    EXPECT_EQ(hr, CO_E_ERRORINDLL);

    // The module is there but does not serve this class.
    Register(kTableClass, RealPath(KRELL_TEST_MODULE_PATH));
    CreateValue(kTableClass, &hr);
    EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE);

    // A file that is not a registry at all.
    std::ofstream(registryPath_) << "garbage\n";
    CreateValue(kTableClass, &hr);
    EXPECT_EQ(hr, REGDB_E_READREGDB);
}

TEST_F(ComRuntime, ProgIdsGoThroughTheRegistry) {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Krell.Module.1", &clsid), CO_E_CLASSSTRING);
    LPOLESTR progId = nullptr;
    // The two directions report a missing entry differently: an unknown ProgID is a bad class
    // string, an unknown CLSID an unregistered class.
    EXPECT_EQ(ProgIDFromCLSID(kModuleClass, &progId), REGDB_E_CLASSNOTREG);

    Register(kModuleClass, RealPath(KRELL_TEST_MODULE_PATH), "Krell.Module.1");
    ASSERT_EQ(CLSIDFromProgID(u"krell.module.1", &clsid), S_OK);  // key names ignore case
    EXPECT_EQ(clsid, kModuleClass);
    ASSERT_EQ(ProgIDFromCLSID(kModuleClass, &progId), S_OK);
    EXPECT_EQ(Utf8FromOleString(progId), "Krell.Module.1");
    CoTaskMemFree(progId);

    // The registry is read at every lookup: a different file gives different answers.
    TemporaryFolder other{"krell-platform"};
    // Hides the fixture's user registry until the test ends. The system file is still consulted,
    // but this test never writes to it.
    ScopedEnv elsewhere("KRELL_REGISTRY", other.File("registry.reg").c_str());
    EXPECT_EQ(CLSIDFromProgID(u"Krell.Module.1", &clsid), CO_E_CLASSSTRING);
}

// A class registered for every user is found; the user's own entry for it comes first, and once that is
// gone the system's is found again.
TEST_F(ComRuntime, LookupsReadTheUsersRegistryThenTheSystems) {
    const std::string module = RealPath(KRELL_TEST_MODULE_PATH);
    {
        ScopedEnv writeSystem("KRELL_REGISTRY", systemPath_.c_str());
        Register(kModuleClass, module, "Krell.Module.1");
    }
    // Register follows registryPath_, so swapping the two paths around the call sends the entry to
    // the system file, while the environment variables go on naming the same files as before.
    std::swap(registryPath_, systemPath_);
    Register(kModuleClass, module, "Krell.Module.1");
    std::swap(registryPath_, systemPath_);
    HRESULT hr;
    EXPECT_GT(CreateValue(kModuleClass, &hr), 0);
    EXPECT_EQ(hr, S_OK);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Krell.Module.1", &clsid), S_OK);

    // The user's entry now names a missing file while the system's is still good. The error below
    // shows that the first entry found decides, with no second try at the system's.
    Register(kModuleClass, dir_.File("missing.so"));
    EXPECT_EQ(CreateValue(kModuleClass, &hr), -1);
    EXPECT_EQ(hr, CO_E_DLLNOTFOUND);

    // Removes the class keys from the user's file only, so the module can now come from nowhere
    // but the system file.
    ASSERT_EQ(Registry::Update(registryPath_, [](Registry& r) { return r.DeleteTree("CLSID"); }), S_OK);
    EXPECT_GT(CreateValue(kModuleClass, &hr), 0);
    EXPECT_EQ(hr, S_OK);

    // A system registry that cannot be read is reported, not taken for an empty one.
    std::ofstream(systemPath_) << "not a registry\n";
    EXPECT_EQ(CreateValue(kModuleClass, &hr), -1);
    EXPECT_EQ(hr, REGDB_E_READREGDB);
    std::string problem;
    EXPECT_FALSE(Registry::ReadForLookup(&problem));
    // Two files are read for a lookup, so the message has to say which one is at fault.
    EXPECT_EQ(problem, systemPath_ + ": not in the registry file format");
}

TEST(ModulePath, NamesTheFileHoldingAnAddress) {
    std::string platform = ModulePathOf(reinterpret_cast<const void*>(&CoCreateInstance));
    // The name the loader found it by, its soname, not the versioned file the link points to: registry
    // entries written with it survive an update of the library.
    EXPECT_TRUE(platform.ends_with("/libkrell_platform.so.1")) << platform;
    EXPECT_EQ(platform[0], '/');
    // RealPath is compiled into this test, so its address belongs to the running program, which
    // /proc/self/exe links to.
    std::string self = ModulePathOf(reinterpret_cast<const void*>(&RealPath));
    EXPECT_EQ(self, RealPath("/proc/self/exe"));
    // A stack address lies in no loaded file, and the answer is an empty path.
    int onStack = 0;
    EXPECT_EQ(ModulePathOf(&onStack), "");
}

TEST(TaskMemory, ReallocKeepsTheContents) {
    auto* block = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(block, nullptr);
    // Four bytes: the three letters and the terminator that EXPECT_STREQ relies on later.
    std::memcpy(block, "abc", 4);
    // Growing may move the block, so the old pointer is replaced by the returned one.
    block = static_cast<char*>(CoTaskMemRealloc(block, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abc");
    // Null is not a failure here: size 0 releases the block, and it must not be freed again.
    EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);  // frees
    CoTaskMemFree(nullptr);
}

}  // namespace
