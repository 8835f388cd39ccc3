/*
 * Checks the error objects made by CreateErrorInfo and the slot behind SetErrorInfo and
 * GetErrorInfo, which each thread has to itself. MakeError writes an object through
 * ICreateErrorInfo and returns its IErrorInfo side, and Description reads the text back. The first
 * test looks at one object's fields. The second passes objects through the slot, where a
 * successful read also empties it.
 */
#include "platform/error_info.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/bstr.h"
#include "platform/com_ptr.h"

namespace {

constexpr GUID kSomeInterface{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

ComPtr<IErrorInfo> MakeError(const char16_t* description) {
    ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(create.ReleaseAndGetAddressOf()), S_OK);
    create->SetGUID(kSomeInterface);
    create->SetSource(const_cast<LPOLESTR>(u"Krell.Test.1"));
    create->SetDescription(const_cast<LPOLESTR>(description));
    // The local reference in create goes away on return, so the returned interface alone keeps the
    // object alive.
    return create.As<IErrorInfo>();
}

std::string Description(IErrorInfo* info) {
    BStr text;
    EXPECT_EQ(info->GetDescription(text.ReleaseAndGetAddressOf()), S_OK);
    return text.Utf8();
}

TEST(ErrorInfo, OneObjectAnswersBothInterfacesAndKeepsItsFields) {
    ComPtr<IErrorInfo> info = MakeError(u"File format error.");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info.As<ICreateErrorInfo>());
    GUID guid;
    ASSERT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, kSomeInterface);
    BStr source, helpFile;
    ASSERT_EQ(info->GetSource(source.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(source.Utf8(), "Krell.Test.1");
    EXPECT_EQ(Description(info.Get()), "File format error.");
    ASSERT_EQ(info->GetHelpFile(helpFile.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(helpFile.Get(), nullptr);  // never set
    // Starts at 7 rather than the expected 0, so the check below proves that the call wrote it.
    DWORD context = 7;
    ASSERT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 0u);
}

TEST(ErrorInfo, TheSlotIsTakenOnceAndBelongsToItsThread) {
    ComPtr<IErrorInfo> mine = MakeError(u"main thread");
    ASSERT_EQ(SetErrorInfo(0, mine.Get()), S_OK);
    EXPECT_EQ(SetErrorInfo(1, mine.Get()), E_INVALIDARG);

    // Both start at values the thread must overwrite: an empty slot has to give S_FALSE and also
    // set the pointer to null.
    HRESULT seenThere = E_FAIL;
    IErrorInfo* foundThere = reinterpret_cast<IErrorInfo*>(1);
    std::string theirs;
    std::thread other([&] {
        seenThere = GetErrorInfo(0, &foundThere);
        ComPtr<IErrorInfo> own = MakeError(u"other thread");
        SetErrorInfo(0, own.Get());
        ComPtr<IErrorInfo> back;
        GetErrorInfo(0, back.ReleaseAndGetAddressOf());
        if (back) theirs = Description(back.Get());
        SetErrorInfo(0, own.Get());  // left in the slot: released when the thread ends
    });
    // The thread writes these locals by reference, so they may be read only after the join.
    other.join();
    EXPECT_EQ(seenThere, S_FALSE);
    EXPECT_EQ(foundThere, nullptr);
    EXPECT_EQ(theirs, "other thread");

    // The other thread has set and emptied its own slot by now, yet the object set here is still
    // waiting.
    ComPtr<IErrorInfo> taken;
    ASSERT_EQ(GetErrorInfo(0, taken.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(taken, mine);
    EXPECT_EQ(Description(taken.Get()), "main thread");
    ComPtr<IErrorInfo> again;
    EXPECT_EQ(GetErrorInfo(0, again.ReleaseAndGetAddressOf()), S_FALSE);  // handing it out cleared the slot
    EXPECT_FALSE(again);

    SetErrorInfo(0, mine.Get());
    SetErrorInfo(0, nullptr);  // clears
    EXPECT_EQ(GetErrorInfo(0, again.ReleaseAndGetAddressOf()), S_FALSE);
}

}  // namespace
