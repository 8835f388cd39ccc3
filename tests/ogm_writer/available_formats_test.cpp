/*
 * Checks which formats an OGMOutputStream offers per group and what the returned format objects
 * look like. A test that expects an object first calls Register, which puts factories for a fake
 * video and a fake audio class into the in-process COM class table; GetAvailableFormat then yields
 * objects made by those factories. TearDown revokes the registrations through the cookies the
 * fixture kept, so one test's classes don't reach the next.
 */
#include "ogm_writer/available_formats.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "media_objects/class_ids.h"
#include "media_objects/codec_ids.h"
#include "ogm_writer/ogm_output_stream.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/win_media_types.h"
#include "tests/ogm_writer/written_file_pages.h"
#include "tests/support/fake_media_objects.h"
#include "tests/support/temporary_folder.h"

namespace {

using fake_media::FakeAudioFormat;
using fake_media::FakeVideoFormat;

// Read by CreateAudioFormat at the moment an object is made, because a plain function pointer
// can't carry state. Changing it affects later objects only, not formats already handed out.
bool audioHasSetting = true;

HRESULT CreateVideoFormat(REFIID riid, void** object) {
    return CreateComObject<FakeVideoFormat>(riid, object, 0.0);
}
HRESULT CreateAudioFormat(REFIID riid, void** object) {
    return CreateComObject<FakeAudioFormat>(riid, object, 0, audioHasSetting);
}

// The offered formats come from classes of the media-object library; here from stand-ins in the in-process
// class table, with a registry of our own so that unregistered classes are looked up nowhere else.
class AvailableFormatsTest : public testing::Test {
  protected:
    void SetUp() override {
        setenv("KRELL_REGISTRY", dir.File("registry.reg").c_str(), 1);
        audioHasSetting = true;
    }
    void TearDown() override {
        for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
        unsetenv("KRELL_REGISTRY");
    }
    // Kept out of SetUp so that a test can also run with no class registered. A failing ASSERT in
    // here returns from Register only, not from the test that called it.
    void Register() {
        for (auto [clsid, create] : {std::pair{CLSID_KrellTheoraVideoFormat, &CreateVideoFormat},
                                     std::pair{CLSID_KrellOfferedAudioFormat, &CreateAudioFormat}}) {
            auto* factory = new FunctionClassFactory(create, module);
            // Keeps the factory alive across the registration call; afterwards the class table's
            // own reference does so until the cookie is revoked.
            ComPtr<IUnknown> hold(static_cast<IClassFactory*>(factory));
            DWORD cookie = 0;
            ASSERT_EQ(
                CoRegisterClassObject(clsid, hold.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                S_OK);
            cookies.push_back(cookie);
        }
    }
    TemporaryFolder dir;
    ModuleLockCount module;
    std::vector<DWORD> cookies;
    OGMOutputStream out;
};

// Register is not called: the counts hold even when the classes behind them can't be created.
TEST_F(AvailableFormatsTest, CountsPerGroup) {
    EXPECT_EQ(out.GetFormatCount(OGMOutputStream::kVideoGroup), 1);
    EXPECT_EQ(out.GetFormatCount(OGMOutputStream::kAudioGroup), 1);
    EXPECT_EQ(out.GetFormatCount(OGMOutputStream::kDataGroup), 0);
    EXPECT_EQ(out.GetFormatCount(3), 0);
    EXPECT_EQ(out.GetFormatCount(-1), 0);
    EXPECT_EQ(AvailableMediaFormats().GetFormatCount(), 0);
}

TEST_F(AvailableFormatsTest, OfferedTheoraFormatIsNewEachTime) {
    Register();
    auto first = out.GetAvailableFormat(OGMOutputStream::kVideoGroup, 0);
    auto second = out.GetAvailableFormat(OGMOutputStream::kVideoGroup, 0);
    ASSERT_TRUE(first && second);
    // Both objects are still held here, so different addresses can't come from reused memory.
    EXPECT_NE(first.Get(), second.Get());
    auto video = first.As<IKrellVideoFormat>();
    ASSERT_TRUE(video);
    LONG codec = 0;
    DWORD fourcc = 0;
    video->get_CodecId(&codec);
    video->get_FourCC(&fourcc);
    EXPECT_EQ(codec, kCodecTheora);
    EXPECT_EQ(fourcc, MakeFourCC("THEO"));
    EXPECT_FALSE(out.GetAvailableFormat(OGMOutputStream::kVideoGroup, 1));
    EXPECT_FALSE(out.GetAvailableFormat(OGMOutputStream::kVideoGroup, -1));
    EXPECT_FALSE(out.GetAvailableFormat(OGMOutputStream::kDataGroup, 0));
    EXPECT_FALSE(out.GetAvailableFormat(7, 0));
}

TEST_F(AvailableFormatsTest, OfferedAudioFormatGetsSettingThreeWhenItHasOne) {
    Register();
    auto audio = out.GetAvailableFormat(OGMOutputStream::kAudioGroup, 0).As<IKrellAudioFormatEx>();
    ASSERT_TRUE(audio);
    LONG setting = 0;
    audio->get_Setting(&setting);
    EXPECT_EQ(setting, 3);

    // From here the fake is built without IKrellAudioFormatEx; the format must still be offered,
    // just with no setting to apply.
    audioHasSetting = false;
    auto plain = out.GetAvailableFormat(OGMOutputStream::kAudioGroup, 0);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain.As<IKrellAudioFormat>());
    EXPECT_FALSE(plain.As<IKrellAudioFormatEx>());
    EXPECT_FALSE(out.GetAvailableFormat(OGMOutputStream::kAudioGroup, 1));
}

// An unregistered class gives an empty pointer, although the count for both groups is still 1.
TEST_F(AvailableFormatsTest, MissingClassesGiveNoFormat) {
    EXPECT_FALSE(out.GetAvailableFormat(OGMOutputStream::kVideoGroup, 0));
    EXPECT_FALSE(out.GetAvailableFormat(OGMOutputStream::kAudioGroup, 0));
}

}  // namespace
