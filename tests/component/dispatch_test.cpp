// Late binding: a host that knows only member names calls the component through IDispatch.
#include <gtest/gtest.h>

#include <vector>

#include "component/dispatch_description.h"
#include "component_test_support.h"
#include "platform/bstr.h"
#include "tests/support/registered_media_fakes.h"

namespace {

// What four property gets answer for a null pointer instead of E_POINTER. The cast is needed
// because the literal is above the range of a signed 32-bit HRESULT.
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80040308);

// Gives each test one fresh component with no file open, and the same object seen through
// IDispatch. Tests mostly act through dispatch and use component to check the effect through the
// vtable.
class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        component = NewComponent();
        // A fatal failure in SetUp keeps the test body from running, so the tests use component
        // and dispatch without checking them again.
        ASSERT_TRUE(component);
        dispatch = component.As<IDispatch>();
        ASSERT_TRUE(dispatch);
    }

    // Looks up one member name. A failed lookup is recorded but does not stop the test, so the
    // Invoke that follows then runs with whatever identifier was left in id. The const_cast is
    // there because LPOLESTR is not const, while the names are literals that must only be read.
    DISPID IdOf(const char16_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        return id;
    }

    // Positional arguments are given in call order here and reversed into DISPPARAMS.
    HRESULT Call(const char16_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                 EXCEPINFO* exception = nullptr, UINT* argError = nullptr) {
        // For SetAdditionalParam(name, 1) this puts the 1 in rgvarg[0] and the name in rgvarg[1].
        // The copy is shallow: strings and interface pointers still belong to the test, and
        // nothing here clears them.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        // A property put passes its value as an argument named DISPID_PROPERTYPUT. params only
        // points at put, so put has to live until Invoke returns. Without any argument there is
        // nothing to name, and the call goes out with both counts at zero, which
        // WrongCallsAreRefused uses.
        if ((flags & DISPATCH_PROPERTYPUT) && !reversed.empty()) {
            params.rgdispidNamedArgs = &put;
            params.cNamedArgs = 1;
        }
        return dispatch->Invoke(IdOf(name), IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, exception,
                                argError);
    }

    static VARIANT Long(LONG v) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_I4;
        x.lVal = v;
        return x;
    }
    static VARIANT Double(double v) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_R8;
        x.dblVal = v;
        return x;
    }
    // Borrows the pointer without AddRef. The caller must keep the object alive during the call
    // and must not pass this VARIANT to VariantClear, which would release a reference that was
    // never taken.
    static VARIANT Unknown(IUnknown* v) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_UNKNOWN;
        x.punkVal = v;
        return x;
    }
    // Borrows the string as well: the BStr it came from has to outlive the call and stays the one
    // that frees it.
    static VARIANT Text(BSTR v) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_BSTR;
        x.bstrVal = v;
        return x;
    }

    // Members are destroyed from the last to the first, so dispatch and component are released
    // while the fake media registration and the registry path are still in place. Keep these two
    // at the top.
    TemporaryRegistry registry;
    FakeMediaRegistration fakes;
    ComPtr<IOGMFile3> component;
    ComPtr<IDispatch> dispatch;
};

// One row of kNames: the spelling a host asks for and the identifier that must come back.
struct NamedMember {
    const char16_t* name;
    DISPID id;
};

// The names a host may use, with the identifiers it must get.
constexpr NamedMember kNames[] = {
    {u"Status", 300001},
    {u"OpenFile", 300002},
    {u"CreateVideoFile", 300003},
    {u"CloseFile", 300004},
    {u"SetAdditionalParam", 300005},
    {u"GetAdditionalParam", 300006},
    {u"ReadVideo", 300007},
    {u"ReadAudio", 300008},
    {u"ReadAudioSamples", 300009},
    {u"ReadData", 300010},
    {u"WriteVideo", 300011},
    {u"WriteAudio", 300012},
    {u"WriteData", 300013},
    {u"SeekEnabled", 300014},
    {u"SeekMode", 300015},
    {u"Seek", 300016},
    {u"SkipVideo", 300017},
    {u"SkipAudio", 300018},
    {u"SkipData", 300019},
    {u"CompressedVideo", 300020},
    {u"CompressedAudio", 300021},
    {u"CompressedData", 300022},
    {u"videoFormat", 300023},
    {u"audioFormat", 300024},
    {u"dataFormat", 300025},
    {u"videoCurrentTime", 300026},
    {u"audioCurrentTime", 300027},
    {u"dataCurrentTime", 300028},
    {u"videoDuration", 300029},
    {u"audioDuration", 300030},
    {u"dataDuration", 300031},
    {u"videoTracksCount", 300032},
    {u"audioTracksCount", 300033},
    {u"dataTracksCount", 300034},
    {u"videoTrackNumber", 300035},
    {u"audioTrackNumber", 300036},
    {u"dataTrackNumber", 300037},
    {u"availableVideoFormatsCount", 300038},
    {u"availableVideoFormat", 300039},
    {u"availableAudioFormatsCount", 300040},
    {u"availableAudioFormat", 300041},
    {u"availableDataFormatsCount", 300042},
    {u"availableDataFormat", 300043},
    {u"VideoFrameTrasformFilter", 300044},
    {u"ExtraData", 300050},
    {u"ExtraDataEnabled", 300051},
};

TEST_F(DispatchTest, EveryNameHasItsIdentifier) {
    for (const NamedMember& m : kNames) {
        SCOPED_TRACE(Utf8FromOleString(m.name));
        EXPECT_EQ(IdOf(m.name), m.id);
    }
    EXPECT_EQ(IdOf(u"openfile"), 300002) << "names are matched without regard to case";

    // The member's name really is spelled "Trasform", so the ordinary spelling must not be found.
    // The identifier must also be overwritten with DISPID_UNKNOWN, not left at 0, which would look
    // like a valid value.
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"VideoFrameTransformFilter")};
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);

    // The first name is the member and the others are its parameters. A parameter's identifier is
    // its zero-based position in the declaration, not in this request: pAudio is asked for first
    // and gets 1, nsamples gets 0.
    LPOLESTR withParams[] = {const_cast<LPOLESTR>(u"ReadAudioSamples"), const_cast<LPOLESTR>(u"pAudio"),
                             const_cast<LPOLESTR>(u"nsamples")};
    DISPID ids[3] = {};
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, withParams, 3, LOCALE_USER_DEFAULT, ids), S_OK);
    EXPECT_EQ(ids[0], 300009);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 0);

    // The interface argument is reserved and has to be IID_NULL. Anything else is refused, even
    // though the name itself is known.
    EXPECT_EQ(dispatch->GetIDsOfNames(IOGMFile3::iid, withParams, 1, LOCALE_USER_DEFAULT, ids),
              DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, TypeInformationDescribesTheInterface) {
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> type;
    // With a count of 1 the only valid index is 0, so 1 is the first index past the end.
    EXPECT_EQ(dispatch->GetTypeInfo(1, LOCALE_USER_DEFAULT, type.ReleaseAndGetAddressOf()), DISP_E_BADINDEX);
    ASSERT_EQ(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, type.ReleaseAndGetAddressOf()), S_OK);
    GUID guid{};
    EXPECT_EQ(type->GetGuid(&guid), S_OK);
    EXPECT_EQ(guid, IOGMFile3::iid);
    BStr name;
    BStr doc;
    // DISPID_UNKNOWN asks for the documentation of the interface itself; a member's identifier, as
    // in the call with 300044, asks for that member's. Out-pointers the caller has no use for may
    // be null.
    EXPECT_EQ(
        type->GetDocumentation(DISPID_UNKNOWN, name.ReleaseAndGetAddressOf(), doc.ReleaseAndGetAddressOf()),
        S_OK);
    EXPECT_EQ(name.Utf8(), "IOGMFile3");
    EXPECT_EQ(doc.Utf8(), "IOGMFile3 Interface");
    EXPECT_EQ(type->GetDocumentation(300044, name.ReleaseAndGetAddressOf(), nullptr), S_OK);
    EXPECT_EQ(name.Utf8(), "VideoFrameTrasformFilter");

    // The table follows the interface's vtable: 61 members, each property's get before its put.
    std::span<const MemberDescription> members = OGMFile3Members();
    ASSERT_EQ(members.size(), 61u);
    // Status to SeekEnabled, 300001 to 300014, fill entries 0 to 13 with one entry each.
    // SeekMode's get is then entry 14 and its put entry 15. The last entry, 60, is the put of
    // ExtraDataEnabled. A member inserted or moved in the table shifts these positions.
    EXPECT_EQ(members[15].kind, MemberKind::PropertyPut);
    EXPECT_EQ(members[15].id, 300015);
    EXPECT_EQ(members[60].kind, MemberKind::PropertyPut);
    EXPECT_EQ(members[60].id, 300051);

    ComPtr<ITypeInfo> events(OGMFile3EventsTypeInfo());
    // Cancel is the third parameter of the event, so its position is 2. The 1 for ProcessVideoFile
    // is the member number that the sinks in the event tests receive.
    LPOLESTR eventNames[] = {const_cast<LPOLESTR>(u"ProcessVideoFile"), const_cast<LPOLESTR>(u"Cancel")};
    DISPID ids[2] = {};
    EXPECT_EQ(events->GetIDsOfNames(eventNames, 2, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
}

TEST_F(DispatchTest, PropertyGetsReturnTheirValues) {
    // The expected values are those of a component without an open file: a duration of 0.0, a
    // status of 0, and seeking enabled.
    Variant result;
    ASSERT_EQ(Call(u"videoDuration", DISPATCH_PROPERTYGET, {}, result.Get()), S_OK);
    EXPECT_EQ(result.Get()->vt, VT_R8);
    EXPECT_EQ(result.Get()->dblVal, 0.0);
    // Hosts that do not tell a property from a method set both flags.
    ASSERT_EQ(Call(u"SeekEnabled", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, result.Get()), S_OK);
    EXPECT_EQ(result.Get()->vt, VT_BOOL);
    EXPECT_EQ(result.Get()->boolVal, VARIANT_TRUE);
    ASSERT_EQ(Call(u"Status", DISPATCH_PROPERTYGET, {}, result.Get()), S_OK);
    EXPECT_EQ(result.Get()->vt, VT_I4);
    EXPECT_EQ(result.Get()->lVal, 0);
    ASSERT_EQ(Call(u"VideoFrameTrasformFilter", DISPATCH_PROPERTYGET, {}, result.Get()), S_OK);
    EXPECT_EQ(result.Get()->vt, VT_UNKNOWN);
    EXPECT_NE(result.Get()->punkVal, nullptr);
    // The result holds a reference to the filter. VariantClear releases it and sets the type back
    // to VT_EMPTY.
    VariantClear(result.Get());
    EXPECT_EQ(Call(u"Status", DISPATCH_PROPERTYGET, {}, nullptr), S_OK) << "the result may be ignored";
}

TEST_F(DispatchTest, PropertyPutsConvertTheirValue) {
    Variant result;
    EXPECT_EQ(Call(u"SeekMode", DISPATCH_PROPERTYPUT, {Long(2)}, nullptr), S_OK);
    LONG mode = 0;
    component->get_SeekMode(&mode);
    EXPECT_EQ(mode, 2);

    BStr one("1");
    EXPECT_EQ(Call(u"SeekMode", DISPATCH_PROPERTYPUT, {Text(one.Get())}, nullptr), S_OK);
    component->get_SeekMode(&mode);
    // The mode was 2 before this put, so reading 1 shows that the text "1" was converted to a
    // number and stored.
    EXPECT_EQ(mode, 1);

    EXPECT_EQ(Call(u"audioTracksCount", DISPATCH_PROPERTYPUT, {Double(1.0)}, nullptr), S_OK);
    ASSERT_EQ(Call(u"audioTracksCount", DISPATCH_PROPERTYGET, {}, result.Get()), S_OK);
    EXPECT_EQ(result.Get()->lVal, 1);

    // The value may also come without the DISPID_PROPERTYPUT name.
    VARIANT value = Long(7);
    // One argument and no named ones: the counts are 1 and 0, where Call would send 1 and 1 for a
    // put.
    DISPPARAMS positional{&value, nullptr, 1, 0};
    EXPECT_EQ(dispatch->Invoke(IdOf(u"videoTracksCount"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                               &positional, nullptr, nullptr, nullptr),
              S_OK);
    LONG count = 0;
    component->get_videoTracksCount(&count);
    // The put of 7 answers S_OK, yet the count reads back as 1. The check shows that an unnamed
    // value is accepted, not that the number is kept as given.
    EXPECT_EQ(count, 1);
}

TEST_F(DispatchTest, MethodsTakeArgumentsAndGiveOutValues) {
    Variant result;
    // A marker that is not null, so that the null found afterwards must have been written by the
    // call. It is not a real object and must not be dereferenced or released.
    IUnknown* video = reinterpret_cast<IUnknown*>(0x1);
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_UNKNOWN;
    byRef.ppunkVal = &video;
    EXPECT_EQ(Call(u"ReadVideo", DISPATCH_METHOD, {byRef}, nullptr), S_OK);
    EXPECT_EQ(video, nullptr) << "an out value passed by reference is written through";

    // Only the input argument is given and no variable for the out value, so Invoke hands that
    // value back in result. With no file open there is no audio to return, hence VT_UNKNOWN with a
    // null pointer.
    ASSERT_EQ(Call(u"ReadAudio", DISPATCH_METHOD, {Double(40.0)}, result.Get()), S_OK);
    EXPECT_EQ(result.Get()->vt, VT_UNKNOWN) << "without it, the out value is the result";
    EXPECT_EQ(result.Get()->punkVal, nullptr);

    BStr name("Anything");
    // Nothing has been stored under this name on the new component. The call still succeeds and
    // must leave the caller's variant as it was, here VT_I4 with 7, instead of clearing it.
    VARIANT kept = Long(7);
    VARIANT keptRef;
    VariantInit(&keptRef);
    keptRef.vt = VT_BYREF | VT_VARIANT;
    keptRef.pvarVal = &kept;
    EXPECT_EQ(Call(u"GetAdditionalParam", DISPATCH_METHOD, {Text(name.Get()), keptRef}, nullptr), S_OK);
    EXPECT_EQ(kept.vt, VT_I4);
    EXPECT_EQ(kept.lVal, 7);

    // Named arguments by position, in any order.
    VARIANT args[2] = {Long(5), Text(name.Get())};
    // named[i] tells which parameter args[i] is for: the 5 goes to parameter 1, the value, and the
    // text to parameter 0, the name. Both counts in params are 2 because every argument is named.
    DISPID named[2] = {1, 0};
    DISPPARAMS params{args, named, 2, 2};
    EXPECT_EQ(dispatch->Invoke(IdOf(u"SetAdditionalParam"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                               &params, nullptr, nullptr, nullptr),
              S_OK);

    // CloseFile has no out value, so the result must come back as VT_EMPTY and not still show the
    // VT_UNKNOWN that ReadAudio left in it.
    EXPECT_EQ(Call(u"CloseFile", DISPATCH_METHOD, {}, result.Get()), S_OK);
    EXPECT_EQ(result.Get()->vt, VT_EMPTY);
}

TEST_F(DispatchTest, FailingMemberBecomesException) {
    TemporaryRegistry emptyRegistry;
    EXCEPINFO exception{};
    // Seek fails because no file is open. Since the caller passed an EXCEPINFO, Invoke answers
    // DISP_E_EXCEPTION and the member's own code is found in scode.
    EXPECT_EQ(Call(u"Seek", DISPATCH_METHOD, {Double(5.0)}, nullptr, &exception), DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, MakeHResult(0x80040307));
    EXPECT_EQ(Utf8FromBstr(exception.bstrDescription), "Invalid operation.");
    // The strings in an EXCEPINFO belong to the caller, so they are freed here once the
    // description has been checked. SysFreeString accepts null, so a string that was not filled in
    // needs no test.
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    EXPECT_FALSE(TakeErrorInfo()) << "the error object went into the exception";

    // Without exception information the member's own result comes back, and the error object stays.
    EXPECT_EQ(Call(u"Seek", DISPATCH_METHOD, {Double(5.0)}, nullptr), MakeHResult(0x80040307));
    // The temporary ComPtr lives until the end of this full expression, so the raw pointer stays
    // valid while ErrorDescription reads it.
    EXPECT_EQ(ErrorDescription(TakeErrorInfo().Get()), "Invalid operation.");
}

TEST_F(DispatchTest, WrongCallsAreRefused) {
    Variant result;
    // 99 is not the index of an argument in these calls, so a 0 or 1 found later must have been
    // written by Invoke. It is set again before the second check for the same reason.
    UINT argError = 99;
    EXPECT_EQ(Call(u"Status", DISPATCH_PROPERTYGET, {Long(1)}, result.Get()), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(u"Seek", DISPATCH_METHOD, {}, result.Get()), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(u"Seek", DISPATCH_METHOD, {Double(1), Double(2)}, result.Get()), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(u"SeekMode", DISPATCH_PROPERTYPUT, {}, nullptr), DISP_E_BADPARAMCOUNT);

    BStr notANumber("soon");
    EXPECT_EQ(Call(u"Seek", DISPATCH_METHOD, {Text(notANumber.Get())}, result.Get(), nullptr, &argError),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 0u);
    argError = 99;
    EXPECT_EQ(Call(u"SetAdditionalParam", DISPATCH_METHOD, {Unknown(component.Get()), Long(1)}, nullptr,
                   nullptr, &argError),
              DISP_E_TYPEMISMATCH)
        << "ParamName must be a string";
    // The index counts in rgvarg, where the last argument comes first. Long(1) is rgvarg[0] and
    // the component pointer given for ParamName is rgvarg[1], so the answer is 1 although
    // ParamName is parameter 0.
    EXPECT_EQ(argError, 1u);
    EXPECT_EQ(Call(u"ReadVideo", DISPATCH_METHOD, {Long(3)}, nullptr), DISP_E_TYPEMISMATCH)
        << "an out value must be passed by reference";

    // Properties without a put, members by the wrong kind, and identifiers that do not exist.
    EXPECT_EQ(Call(u"Status", DISPATCH_PROPERTYPUT, {Long(1)}, nullptr), DISP_E_MEMBERNOTFOUND);
    // Seek gets the one argument it takes, so the refusal is about the kind of call and not about
    // the count.
    EXPECT_EQ(Call(u"Seek", DISPATCH_PROPERTYGET, {Double(1)}, result.Get()), DISP_E_MEMBERNOTFOUND);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // 300045 lies in the gap between VideoFrameTrasformFilter, 300044, and ExtraData, 300050.
    // Giving this number to a new member would break the check.
    EXPECT_EQ(dispatch->Invoke(300045, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                               &none, result.Get(), nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(dispatch->Invoke(300001, IOGMFile3::iid, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                               result.Get(), nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);

    VARIANT value = Long(2);
    // The only name a put's value may carry is DISPID_PROPERTYPUT. Position 0 would name the first
    // parameter of a method, but here it is refused.
    DISPID wrongName = 0;
    DISPPARAMS namedWrong{&value, &wrongName, 1, 1};
    EXPECT_EQ(dispatch->Invoke(IdOf(u"SeekMode"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                               &namedWrong, nullptr, nullptr, &argError),
              DISP_E_PARAMNOTFOUND);
}

}  // namespace

// Direct vtable calls with a null out-pointer, one for every member of the table that has one: each answers
// E_POINTER (four gets "Invalid argument.") and writes nothing (several once wrote through the
// null pointer).
TEST_F(DispatchTest, EveryNullOutPointerGivesEPointer) {
    // Counts the members really called, so that the loop cannot pass by skipping them all. The
    // total is made up of 30 property gets, 4 reads and GetAdditionalParam; a new member with an
    // out-parameter changes it.
    std::size_t checked = 0;
    for (const MemberDescription& member : OGMFile3Members()) {
        bool hasOut = false;
        // Both arrays are indexed by parameter position and out stays all null. A member with more
        // than three parameters would need larger arrays.
        VARIANT in[3] = {};
        void* out[3] = {};
        for (UINT i = 0; i < member.paramCount; ++i) {
            in[i].vt = member.params[i].vt;  // zero values: index 0, a null name
            hasOut = hasOut || member.params[i].direction == ParamDirection::Out;
        }
        // Without an out-parameter there is no null pointer to refuse, and the call would carry
        // out the member with zero values.
        if (!hasOut) continue;
        const std::u16string_view name = member.name;
        SCOPED_TRACE(Utf8FromUtf16(name));
        // The format gets and the transform filter's get have always refused a null pointer as an invalid
        // argument, with error information; hosts test for that answer.
        const bool refusedAsArgument = member.kind == MemberKind::PropertyGet &&
                                       (name == u"videoFormat" || name == u"audioFormat" ||
                                        name == u"dataFormat" || name == u"VideoFrameTrasformFilter");
        // Goes through the table's own call and not through Invoke, because Invoke accepts a call
        // that leaves the out value away and returns it as the result.
        EXPECT_EQ(member.call(component.Get(), in, out), refusedAsArgument ? kInvalidArgument : E_POINTER);
        ++checked;
    }
    // The 35 members with an out-parameter: every property get, the reads and GetAdditionalParam.
    EXPECT_EQ(checked, 35u);
}
