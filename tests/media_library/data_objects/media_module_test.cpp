// The library as a module a host loads through the registry: registration writes the class, server and ProgID
// keys into a temporary registry, CoCreateInstance finds and loads the library from them, unregistration
// takes exactly those keys away again.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "media_objects/class_ids.h"
#include "media_objects/media_format.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/registry.h"
#include "tests/support/temporary_folder.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The name is used to build both the ProgID and the class description, so it has to match what
// registration writes, character for character.
struct ClassName {
    CLSID clsid;
    const char* name;
};
const ClassName kDataClasses[] = {
    {CLSID_KrellUncompressedVideoFrame, "UncompressedVideoFrame"},
    {CLSID_KrellCompressedVideoFrame, "CompressedVideoFrame"},
    {CLSID_KrellAudioData, "AudioData"},
    {CLSID_KrellCompressedAudioData, "CompressedAudioData"},
    {CLSID_KrellVideoFormat, "VideoFormat"},
    {CLSID_KrellTheoraVideoFormat, "TheoraVideoFormat"},
    {CLSID_KrellAudioFormat, "AudioFormat"},
    {CLSID_KrellOfferedAudioFormat, "OfferedAudioFormat"},
    {CLSID_KrellVideoTransformFilter, "VideoTransformFilter"},
};

class MediaModule : public ::testing::Test {
  protected:
    void SetUp() override {
        registry_ = folder_.File("registry.reg");
        setenv("KRELL_REGISTRY", registry_.c_str(), 1);
        module_ = dlopen(KRELL_MEDIA_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        registerServer_ = reinterpret_cast<DllRegisterServerFn>(dlsym(module_, "DllRegisterServer"));
        unregisterServer_ = reinterpret_cast<DllUnregisterServerFn>(dlsym(module_, "DllUnregisterServer"));
        getClassObject_ = reinterpret_cast<DllGetClassObjectFn>(dlsym(module_, "DllGetClassObject"));
        canUnloadNow_ = reinterpret_cast<DllCanUnloadNowFn>(dlsym(module_, "DllCanUnloadNow"));
        ASSERT_TRUE(registerServer_ && unregisterServer_ && getClassObject_ && canUnloadNow_);
    }
    void TearDown() override {
        if (module_) dlclose(module_);
    }

    // Reads the registry file afresh, so it has to be called again after a change. If reading
    // fails, the failure is recorded and an empty registry returned, which lets the test go on to
    // its other checks.
    Registry Load() {
        std::optional<Registry> registry = Registry::Read(registry_);
        EXPECT_TRUE(registry);
        return registry ? *registry : Registry();
    }

    TemporaryFolder folder_{"krell_media_module"};
    std::string registry_;
    void* module_ = nullptr;
    DllRegisterServerFn registerServer_ = nullptr;
    DllUnregisterServerFn unregisterServer_ = nullptr;
    DllGetClassObjectFn getClassObject_ = nullptr;
    DllCanUnloadNowFn canUnloadNow_ = nullptr;
};

TEST_F(MediaModule, RegistersCreatesAndUnregisters) {
    // Somebody else's class, which must outlive our unregistration.
    const std::string foreign = "CLSID\\{11111111-2222-3333-4444-555555555555}";
    ASSERT_EQ(Registry::Update(registry_,
                               [&](Registry& r) {
                                   r.CreateKey(foreign);
                                   r.SetDefault(foreign, "Another class");
                                   return true;
                               }),
              S_OK);

    ASSERT_EQ(registerServer_(), S_OK);
    // The build may supply a relative path or one through links; the registry is expected to hold
    // the resolved absolute path.
    const std::string modulePath = std::filesystem::canonical(KRELL_MEDIA_MODULE).string();
    Registry registered = Load();
    for (const ClassName& c : kDataClasses) {
        SCOPED_TRACE(c.name);
        // For AudioData the description is "KrellMedia AudioData" with a space, while the ProgID
        // is "KrellMedia.AudioData" with a dot.
        const std::string key = "CLSID\\" + GuidToString(c.clsid);
        const std::string progId = std::string("KrellMedia.") + c.name;
        EXPECT_EQ(registered.GetDefault(key), "KrellMedia " + std::string(c.name));
        EXPECT_EQ(registered.GetDefault(key + "\\InprocServer32"), modulePath);
        EXPECT_EQ(registered.GetValue(key + "\\InprocServer32", "ThreadingModel"), "Both");
        EXPECT_EQ(registered.GetDefault(key + "\\ProgID"), progId);
        // The link back from ProgID to class is what CLSIDFromProgID needs further down.
        EXPECT_EQ(registered.GetDefault(progId + "\\CLSID"), GuidToString(c.clsid));
    }

    // Created through the registry: found by ProgID, loaded from InprocServer32, entered by
    // DllGetClassObject.
    std::u16string progId = u"KrellMedia.TheoraVideoFormat";
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KrellTheoraVideoFormat);
    {
        // The inner scope releases the object before the module is asked again whether it can be
        // unloaded.
        ComPtr<IKrellVideoFormat> format;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IKrellVideoFormat::iid,
                                   format.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        LONG codec = 0;
        format->get_CodecId(&codec);
        EXPECT_EQ(codec, 306);
        // A living object keeps the module loaded.
        EXPECT_EQ(canUnloadNow_(), S_FALSE);
    }
    // S_OK also means that creating the object left no class factory behind, since a factory alone
    // would hold the module.
    EXPECT_EQ(canUnloadNow_(), S_OK);

    ASSERT_EQ(unregisterServer_(), S_OK);
    Registry unregistered = Load();
    // The shared parent key must stay, because the foreign class still lives under it.
    EXPECT_TRUE(unregistered.KeyExists("CLSID"));
    EXPECT_EQ(unregistered.GetDefault(foreign), "Another class");
    // Nothing of the library's classes is left, codec classes included.
    EXPECT_EQ(unregistered.SubKeys("CLSID"),
              std::vector<std::string>{"{11111111-2222-3333-4444-555555555555}"});
    // rfind with start position 0 returns 0 exactly when the key begins with the prefix, so this
    // finds any ProgID left at the top level.
    for (const std::string& key : unregistered.SubKeys("")) EXPECT_NE(key.rfind("KrellMedia.", 0), 0u) << key;

    ComPtr<IUnknown> object;
    // The fixture still has the module loaded at this point, but creation goes by the registry and
    // must fail without the keys.
    EXPECT_EQ(CoCreateInstance(CLSID_KrellVideoFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               object.ReleaseAndGetVoidAddressOf()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(MediaModule, HandsOutClassObjectsOnlyForItsClasses) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject_(CLSID_KrellAudioData, IClassFactory::iid, factory.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ComPtr<IUnknown> outer;
    ComPtr<IUnknown> audio;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, audio.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_TRUE(audio);
    // The audio object serves merely as a non-null outer object; the classes do not support
    // aggregation.
    EXPECT_EQ(factory->CreateInstance(audio.Get(), IID_IUnknown, outer.ReleaseAndGetVoidAddressOf()),
              CLASS_E_NOAGGREGATION);
    // Releasing the object leaves the factory as the one thing holding the module, so the next
    // check tests the factory by itself.
    audio = nullptr;
    // A factory alone keeps the module, and so does a server lock after the factory is gone.
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    factory->LockServer(TRUE);
    factory = nullptr;
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    // The lock was taken through a factory that no longer exists. A new one can undo it because
    // the count belongs to the module and not to the factory object.
    ASSERT_EQ(getClassObject_(CLSID_KrellAudioData, IClassFactory::iid, factory.ReleaseAndGetVoidAddressOf()),
              S_OK);
    factory->LockServer(FALSE);
    factory = nullptr;
    // Both holds have to be gone, the lock and the second factory, before the module reports that
    // it can be unloaded.
    EXPECT_EQ(canUnloadNow_(), S_OK);

    // The non-null start value shows that a refused request clears the result pointer.
    void* object = reinterpret_cast<void*>(1);
    const CLSID unknown{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    EXPECT_EQ(getClassObject_(unknown, IClassFactory::iid, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
}

}  // namespace

// libavutil's log goes to the host's stderr: loading the library silences it when the host left it as
// libavutil starts it, and keeps a level the host chose. Each case runs in a process of its own, since the
// module initialises once per process.
TEST(MediaModuleLoading, SilencesTheLibavLogUnlessTheHostChoseALevel) {
    struct Case {
        const char* name;
        int hostLevel;  // -1: left as libavutil starts it
        int expected;
    };
    for (const Case& c :
         {Case{"left alone", -1, AV_LOG_QUIET}, Case{"chosen by the host", AV_LOG_WARNING, AV_LOG_WARNING}}) {
        SCOPED_TRACE(c.name);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.hostLevel >= 0) av_log_set_level(c.hostLevel);
            const int before = av_log_get_level();
            void* module = dlopen(KRELL_MEDIA_MODULE, RTLD_NOW | RTLD_LOCAL);
            // 0: as expected; 1: not loaded; 2: the level is otherwise; 3: the level was not the default.
            _exit(!module                                    ? 1
                  : c.hostLevel < 0 && before != AV_LOG_INFO ? 3
                  : av_log_get_level() != c.expected         ? 2
                                                             : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
