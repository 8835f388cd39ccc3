// Error codes and messages, and the error object a failing member leaves on its thread.
#include <gtest/gtest.h>

#include <thread>

#include "component/krell_atl_error.h"
#include "component/registration/registry_scripts.h"
#include "component_test_support.h"
#include "tests/support/registered_media_fakes.h"

namespace {

// hr is unsigned so that a literal such as 0x80040301 fits in a braced row without narrowing;
// MakeHResult turns it into an HRESULT for the comparison.
struct NumberCase {
    int number;
    std::uint32_t hr;
    const char* message;
};

// Every row of the internal table, and numbers on both sides of each gap.
constexpr NumberCase kNumberCases[] = {
    {1, 0x80040301, "Busy error."},
    {2, 0x80040302, "Memory error."},
    {3, 0x80040303, "File access error."},
    {4, 0x80040304, "File format error."},
    {5, 0x80040305, "Video format unsupported."},
    {6, 0x80040306, "Audio format unsupported."},
    {7, 0x80040307, "Invalid operation."},
    {8, 0x80040308, "Invalid argument."},
    {9, 0x80040309, "Control not installed."},
    {10, 0x8004030A, "Index out of range."},
    {11, 0x80040401, "QuickTime container not correct."},
    {12, 0x80040402, "QuickTime video description not correct."},
    {13, 0x80040403, "QuickTime audio description not correct."},
    {14, 0x80040404, "QuickTime audio codec not installed."},
    {15, 0x80040405, "QuickTime video codec is not installed."},
    {16, 0x80040501, "AVI container not correct."},
    {17, 0x80040502, "ACM audio codec is not installed."},
    {18, 0x80040503, "ACM video codec is not installed."},
    {19, 0x80040601, "DVD content protected data."},
    {20, 0x80040701, "Output Driver error."},
    {21, 0x80040702, "Input Driver error."},
    {22, 0x80040703, "Mixer Driver error."},
    {23, 0x80040704, "Aspi Driver error."},
    {24, 0x80040705, "The stream is closed or unavailable."},
    {32, 0x80040602, "DVD region mismatch"},
    {33, 0x80040902, "BluRay region mismatch"},
    {34, 0x80040901, "BluRay content protected data."},
    {50, 0x8004030C, "File Format Not Indetical"},
    {60, 0x8004030E, "File Open is cancelled"},
    {25, 0x80040300, "Unexpected error."},
    {31, 0x80040300, "Unexpected error."},
    {35, 0x80040300, "Unexpected error."},
    {49, 0x80040300, "Unexpected error."},
    {51, 0x80040300, "Unexpected error."},
    {59, 0x80040300, "Unexpected error."},
    {61, 0x80040300, "Unexpected error."},
    {1000, 0x80040300, "Unexpected error."},
    {-1, 0x80040300, "Unexpected error."},
};

// Reports each number through one CKrellATLError and checks the returned code, the text and the
// interface named in the error object. Number 7 gives 0x80040307 with "Invalid operation.", while
// 25, just after the row for 24, falls back to 0x80040300 with "Unexpected error."
TEST(ErrorNumbers, EveryNumberGivesItsCodeAndMessage) {
    TemporaryRegistry registry;
    CKrellATLError errors(CLSID_OGMFile3, IOGMFile3::iid);
    for (const NumberCase& row : kNumberCases) {
        SCOPED_TRACE(row.number);
        // Empties the thread's slot, so that the object taken below can only come from this
        // number.
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(errors.ReportErrorNumber(row.number), MakeHResult(row.hr));
        ComPtr<IErrorInfo> info = TakeErrorInfo();
        // Ends the test here when there is no object, since the GetGUID call below would go
        // through a null pointer.
        ASSERT_TRUE(info);
        EXPECT_EQ(ErrorDescription(info.Get()), row.message);
        GUID guid{};
        EXPECT_EQ(info->GetGUID(&guid), S_OK);
        EXPECT_EQ(guid, IOGMFile3::iid);
    }
}

TEST(ErrorNumbers, ZeroLeavesTheThreadsErrorObjectAlone) {
    TemporaryRegistry registry;
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.ReleaseAndGetAddressOf()), S_OK);
    BStr earlier("an earlier failure");
    create->SetDescription(earlier.Get());
    // ICreateErrorInfo is the writing side of an error object and IErrorInfo the reading side.
    // SetErrorInfo needs the second, so the same object is asked for it.
    ComPtr<IErrorInfo> existing = create.As<IErrorInfo>();
    ASSERT_EQ(SetErrorInfo(0, existing.Get()), S_OK);

    CKrellATLError errors(CLSID_OGMFile3, IOGMFile3::iid);
    // Zero stands for success, so it gives S_OK and must neither replace nor clear the object that
    // was set before.
    EXPECT_EQ(errors.ReportErrorNumber(0), S_OK);
    EXPECT_EQ(TakeErrorInfo(), existing);
}

TEST(ErrorNumbers, ZeroResultIsReportedAsException) {
    TemporaryRegistry registry;
    CKrellATLError errors(CLSID_OGMFile3, IOGMFile3::iid);
    // A message reported together with S_OK would look like success to the caller, so the result
    // is changed to DISP_E_EXCEPTION and the text is still left on the thread.
    EXPECT_EQ(errors.ReportError(u"Unexpected error.", S_OK), DISP_E_EXCEPTION);
    EXPECT_EQ(ErrorDescription(TakeErrorInfo().Get()), "Unexpected error.");
}

// Makes no component itself, because the first test has to register the module before it creates
// one, while the others need the class to be unregistered.
class FailingMemberTest : public ::testing::Test {
  protected:
    TemporaryRegistry registry;
    FakeMediaRegistration fakes;
};

TEST_F(FailingMemberTest, ErrorObjectNamesInterfaceRegisteredProgIdAndMessage) {
    // This registration is what gives the error object its source. Without it the source is empty,
    // as UnregisteredClassGivesNoSource shows.
    ASSERT_EQ(RegisterOGMFile3Module("/opt/krell/libkrellogmfile3.so"), S_OK);
    ComPtr<IOGMFile3> c = NewComponent();
    EXPECT_EQ(c.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IOGMFile3::iid), S_OK);

    SetErrorInfo(0, nullptr);
    EXPECT_EQ(c->Seek(100.0), MakeHResult(0x80040307));
    ComPtr<IErrorInfo> info = TakeErrorInfo();
    ASSERT_TRUE(info);
    GUID guid{};
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, IOGMFile3::iid);
    EXPECT_EQ(ErrorSource(info.Get()), "KrellOGMFile3.OGMFile3.1");
    EXPECT_EQ(ErrorDescription(info.Get()), "Invalid operation.");
    EXPECT_FALSE(TakeErrorInfo()) << "GetErrorInfo hands the object over";
}

TEST_F(FailingMemberTest, UnregisteredClassGivesNoSource) {
    ComPtr<IOGMFile3> c = NewComponent();
    EXPECT_EQ(c->SkipVideo(-1.0), MakeHResult(0x80040307));
    ComPtr<IErrorInfo> info = TakeErrorInfo();
    ASSERT_TRUE(info);
    // Reads the source directly and not through ErrorSource, so that the S_OK and the length are
    // both checked: a missing registration gives an empty source, not a failing GetSource.
    BStr source;
    EXPECT_EQ(info->GetSource(source.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(source.Length(), 0u);
    EXPECT_EQ(ErrorDescription(info.Get()), "Invalid operation.");
}

TEST_F(FailingMemberTest, ErrorObjectBelongsToTheFailingThread) {
    ComPtr<IOGMFile3> c = NewComponent();
    // Clears this thread's slot first, so that the last check cannot find an object left from
    // earlier work.
    SetErrorInfo(0, nullptr);
    std::thread other([&] {
        EXPECT_EQ(c->Seek(1.0), MakeHResult(0x80040307));
        // The object has to be taken on the thread where Seek failed, because each thread has its
        // own slot.
        EXPECT_TRUE(TakeErrorInfo());
    });
    // The join makes sure that the failure has happened before this thread's slot is checked and
    // found empty.
    other.join();
    EXPECT_FALSE(TakeErrorInfo());
}

}  // namespace
