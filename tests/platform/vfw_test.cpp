/*
 * Exercises the Video for Windows calls against fake drivers that stand in for real codecs. The
 * fixture installs two drivers before each test and removes them afterwards. ICOpen reaches a
 * driver's Open, which hands out a session, and ICSendMessage and ICDecompress then end up in that
 * session. Sessions write what they receive into the log of the driver that made them, so a test
 * can look at the driver to see what came through the handle.
 */
#include "platform/vfw.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Call {
    UINT message;
    std::uintptr_t dw1, dw2;
};

// A decompressor that records what it is sent and fills each output byte with the input's first byte.
class FakeSession final : public VfwSession {
  public:
    // The log belongs to the FakeDriver, so a session may be used only while its driver is alive.
    explicit FakeSession(std::vector<Call>* log) : log_(log) {}
    LRESULT Message(UINT message, std::uintptr_t dw1, std::uintptr_t dw2) override {
        // Recorded before the answer is chosen, so refused messages appear in the log too.
        log_->push_back({message, dw1, dw2});
        return message == ICM_DECOMPRESS_QUERY ? ICERR_OK : ICERR_UNSUPPORTED;
    }
    LRESULT Decompress(DWORD flags, const BITMAPINFOHEADER* in, const void* data, const BITMAPINFOHEADER* out,
                       void* picture) override {
        // The two refusals give the tests distinct error codes to provoke: a flag for one, a zero
        // input size for the other.
        if (flags & ICDECOMPRESS_NOTKEYFRAME) return ICERR_BADFORMAT;
        if (in->biSizeImage == 0) return ICERR_BADSIZE;
        // Writes out->biSizeImage bytes, so the caller's picture must hold at least that many; of
        // the input only the first byte is read.
        std::memset(picture, *static_cast<const BYTE*>(data), out->biSizeImage);
        return ICERR_OK;
    }

  private:
    std::vector<Call>* log_;
};

class FakeDriver final : public VfwDriver {
  public:
    FakeDriver(DWORD handler, std::u16string name) : handler_(handler), name_(std::move(name)) {}
    DWORD Handler() const override { return handler_; }
    std::u16string Name() const override { return name_; }
    std::u16string Description() const override { return u"Fake " + name_; }
    std::unique_ptr<VfwSession> Open(DWORD fccType, UINT mode) override {
        if (fccType != ICTYPE_VIDEO || mode != ICMODE_DECOMPRESS) return nullptr;
        return std::make_unique<FakeSession>(&log);
    }
    std::vector<Call> log;

  private:
    DWORD handler_;
    std::u16string name_;
};

constexpr DWORD kFirst = MakeFourCC("FAK1");
constexpr DWORD kSecond = MakeFourCC("FAK2");

// The drivers are process-wide: each test installs its own and removes them again.
class Vfw : public testing::Test {
  protected:
    void SetUp() override {
        // The order matters: the enumeration test expects first directly before second at the end
        // of the list.
        ASSERT_TRUE(ICInstallDriver(first));
        ASSERT_TRUE(ICInstallDriver(second));
    }
    void TearDown() override {
        // The results are ignored because a test may already have removed a driver itself.
        ICRemoveDriver(kFirst);
        ICRemoveDriver(kSecond);
    }
    // Shared ownership lets a test read a driver's log, or drop its own reference and watch how
    // long the driver survives.
    std::shared_ptr<FakeDriver> first = std::make_shared<FakeDriver>(kFirst, u"first");
    std::shared_ptr<FakeDriver> second =
        std::make_shared<FakeDriver>(kSecond, u"a name far longer than fifteen characters");
};

TEST_F(Vfw, InfoEnumeratesInInstallationOrder) {
    // Both refused installations must leave the list alone; the checks on its last two entries
    // below would notice an extra one.
    EXPECT_FALSE(ICInstallDriver(std::make_shared<FakeDriver>(kFirst, u"again")));  // handler taken
    EXPECT_FALSE(ICInstallDriver(nullptr));

    std::vector<ICINFO> infos;
    ICINFO info;
    // The second argument serves as an index here, and the first one past the end stops the loop.
    for (DWORD i = 0; ICInfo(ICTYPE_VIDEO, i, &info); ++i) infos.push_back(info);
    ASSERT_GE(infos.size(), 2u);
    // Counted from the end, so drivers installed before the fixture's own do not disturb the
    // checks.
    const ICINFO& a = infos[infos.size() - 2];
    const ICINFO& b = infos.back();
    EXPECT_EQ(a.fccHandler, kFirst);
    EXPECT_EQ(b.fccHandler, kSecond);
    EXPECT_EQ(a.dwSize, sizeof(ICINFO));
    EXPECT_EQ(a.fccType, MakeFourCC("vidc"));
    EXPECT_EQ(std::u16string(a.szName), u"first");
    EXPECT_EQ(std::u16string(a.szDescription), u"Fake first");
    EXPECT_EQ(std::u16string(b.szName), u"a name far long");  // cut to fit with its terminator
    EXPECT_EQ(std::u16string(b.szDescription), u"Fake a name far longer than fifteen characters");

    EXPECT_TRUE(ICInfo(MakeFourCC("VIDC"), 0, &info));  // type codes ignore case
    EXPECT_FALSE(ICInfo(MakeFourCC("auds"), 0, &info));
    // The size is one past the last valid index: with two entries, 0 and 1 succeed and 2 fails.
    EXPECT_FALSE(ICInfo(ICTYPE_VIDEO, static_cast<DWORD>(infos.size()), &info));
    EXPECT_FALSE(ICInfo(ICTYPE_VIDEO, 0, nullptr));
}

TEST_F(Vfw, SessionsCarryMessagesAndDecompression) {
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, MakeFourCC("NONE"), ICMODE_DECOMPRESS), nullptr);
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, kFirst, ICMODE_COMPRESS), nullptr);  // the driver refuses the mode
    HIC hic = ICOpen(ICTYPE_VIDEO, kFirst, ICMODE_DECOMPRESS);
    ASSERT_NE(hic, nullptr);

    BITMAPINFOHEADER in{}, out{};
    EXPECT_EQ(ICSendMessage(hic, ICM_DECOMPRESS_QUERY, reinterpret_cast<std::uintptr_t>(&in), 0), ICERR_OK);
    EXPECT_EQ(ICSendMessage(hic, ICM_DECOMPRESS_BEGIN, reinterpret_cast<std::uintptr_t>(&in),
                            reinterpret_cast<std::uintptr_t>(&out)),
              ICERR_UNSUPPORTED);
    // The unsupported BEGIN counts as well, which puts it at index 1 after the query.
    ASSERT_EQ(first->log.size(), 2u);
    EXPECT_EQ(first->log[1].message, ICM_DECOMPRESS_BEGIN);
    EXPECT_EQ(first->log[1].dw2, reinterpret_cast<std::uintptr_t>(&out));

    BYTE data[4] = {0x5A, 1, 2, 3};
    BYTE picture[6] = {};
    in.biSizeImage = sizeof data;
    out.biSizeImage = sizeof picture;
    EXPECT_EQ(ICDecompress(hic, 0, &in, data, &out, picture), static_cast<DWORD>(ICERR_OK));
    // The last of the six bytes shows that the whole output size was filled with data[0].
    EXPECT_EQ(picture[5], 0x5A);
    // The session's own failures come back as they are.
    EXPECT_EQ(ICDecompress(hic, ICDECOMPRESS_NOTKEYFRAME, &in, data, &out, picture),
              static_cast<DWORD>(ICERR_BADFORMAT));
    in.biSizeImage = 0;
    EXPECT_EQ(ICDecompress(hic, 0, &in, data, &out, picture), static_cast<DWORD>(ICERR_BADSIZE));
    // The fake never returns ICERR_BADPARAM, so this answer shows the null header is caught before
    // the session would dereference it.
    EXPECT_EQ(ICDecompress(hic, 0, nullptr, data, &out, picture), static_cast<DWORD>(ICERR_BADPARAM));

    EXPECT_EQ(ICClose(hic), ICERR_OK);
    EXPECT_EQ(ICClose(hic), ICERR_BADHANDLE);
    EXPECT_EQ(ICSendMessage(nullptr, ICM_DECOMPRESS_QUERY, 0, 0), ICERR_BADHANDLE);
    EXPECT_EQ(ICDecompress(nullptr, 0, &in, data, &out, picture), static_cast<DWORD>(ICERR_BADHANDLE));
    EXPECT_EQ(ICClose(nullptr), ICERR_BADHANDLE);
}

TEST_F(Vfw, RemovedDriversLiveOnWhileTheirSessionsAreOpen) {
    HIC hic = ICOpen(ICTYPE_VIDEO, kSecond, ICMODE_DECOMPRESS);
    ASSERT_NE(hic, nullptr);
    std::weak_ptr<FakeDriver> watch = second;
    // Without this the fixture's own reference would keep the driver alive and the final expired()
    // check could not succeed.
    second.reset();
    EXPECT_TRUE(ICRemoveDriver(kSecond));
    EXPECT_FALSE(ICRemoveDriver(kSecond));
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, kSecond, ICMODE_DECOMPRESS), nullptr);
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(ICSendMessage(hic, ICM_DECOMPRESS_QUERY, 0, 0), ICERR_OK);  // its log lives in the driver
    EXPECT_EQ(ICClose(hic), ICERR_OK);
    // Closing the session gave up the last reference to the driver.
    EXPECT_TRUE(watch.expired());
}

}  // namespace
