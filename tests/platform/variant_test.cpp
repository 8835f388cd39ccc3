/*
 * Checks how a VARIANT is converted, copied and cleared, and who owns what it holds. Small helpers
 * such as I4 and Str build a Variant through Make, and Show turns a result into text like "I4:42",
 * so type and value are compared together. The conversion tests run a large table first, then
 * references, conversion in place and interfaces. The last two follow ownership: copies get their
 * own string, array or interface reference, while a VT_BYREF value only points at something its
 * owner must free.
 */
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "platform/bstr.h"
#include "platform/safearray.h"
#include "tests/platform/test_objects.h"

namespace {

// "TYPE:value" of the kinds the coercion table produces.
std::string Show(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
            return "EMPTY";
        // to_string takes the byte as an integer, so it prints as a number and not as a character.
        case VT_I1:
            return "I1:" + std::to_string(v.cVal);
        case VT_I2:
            return "I2:" + std::to_string(v.iVal);
        case VT_I4:
            return "I4:" + std::to_string(v.lVal);
        case VT_INT:
            // VT_INT is read from the same member as VT_I4, so only the prefix tells the two
            // apart.
            return "INT:" + std::to_string(v.lVal);
        case VT_I8:
            return "I8:" + std::to_string(v.llVal);
        case VT_UI1:
            return "UI1:" + std::to_string(v.bVal);
        case VT_UI2:
            return "UI2:" + std::to_string(v.uiVal);
        case VT_UI4:
            return "UI4:" + std::to_string(v.ulVal);
        case VT_UINT:
            return "UINT:" + std::to_string(v.ulVal);
        case VT_UI8:
            return "UI8:" + std::to_string(v.ullVal);
        case VT_R4:
            // PrintToString leaves out needless digits. std::to_string would give 0.500000 where
            // the table expects 0.5.
            return "R4:" + testing::PrintToString(v.fltVal);
        case VT_R8:
            return "R8:" + testing::PrintToString(v.dblVal);
        case VT_BOOL:
            return "BOOL:" + std::to_string(v.boolVal);
        case VT_BSTR:
            return "BSTR:" + Utf8FromBstr(v.bstrVal);
        // Shows the bare type number, so an unexpected type appears in the failure message.
        default:
            return "vt " + std::to_string(v.vt);
    }
}

// Sets the type, then lets the function fill in the matching member. The Variant clears itself
// when it goes, so the function must store something it may own: a fresh string or array, or an
// interface with a reference added.
Variant Make(VARTYPE vt, std::function<void(VARIANT&)> set) {
    Variant v;
    v.Get()->vt = vt;
    set(*v.Get());
    return v;
}
Variant I4(LONG x) {
    return Make(VT_I4, [x](VARIANT& v) { v.lVal = x; });
}
Variant I2(SHORT x) {
    return Make(VT_I2, [x](VARIANT& v) { v.iVal = x; });
}
Variant I8(LONGLONG x) {
    return Make(VT_I8, [x](VARIANT& v) { v.llVal = x; });
}
Variant UI8(ULONGLONG x) {
    return Make(VT_UI8, [x](VARIANT& v) { v.ullVal = x; });
}
Variant Int(LONG x) {
    return Make(VT_INT, [x](VARIANT& v) { v.lVal = x; });
}
Variant R4(float x) {
    return Make(VT_R4, [x](VARIANT& v) { v.fltVal = x; });
}
Variant R8(double x) {
    return Make(VT_R8, [x](VARIANT& v) { v.dblVal = x; });
}
Variant Bool(bool x) {
    // VARIANT_TRUE is -1 and not 1, which is why true converts to -1 in the table below.
    return Make(VT_BOOL, [x](VARIANT& v) { v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; });
}
Variant Str(const std::string& s) {
    // The allocated string passes to the Variant, which frees it when it is cleared.
    return Make(VT_BSTR, [s](VARIANT& v) { v.bstrVal = BstrFromUtf8(s); });
}
Variant Empty() {
    return Variant();
}
Variant Null() {
    return Make(VT_NULL, [](VARIANT&) {});
}

TEST(Variant, ChangeTypeTable) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Variant source;
        VARTYPE vt;
        HRESULT hr;
        std::string expected;  // when hr succeeds
    };
    // Reals and numeric text round to the nearest integer, and halves go to the even one: 2.5
    // gives 2, 3.5 gives 4 and "1.5" gives 2. Text that is no number is a type mismatch, while a
    // number that does not fit is an overflow. True keeps its bits, so it becomes 255 in a byte,
    // although the integer -1 is refused for an unsigned type. The largest UI8 text must be read
    // as an integer, since a double has only 53 bits of precision and would round it up to 2 to
    // the power of 64.
    const Case cases[] = {
        {"fits a byte", I4(255), VT_UI1, S_OK, "UI1:255"},
        {"too big for a byte", I4(300), VT_UI1, DISP_E_OVERFLOW, ""},
        {"negative to unsigned", I4(-1), VT_UI4, DISP_E_OVERFLOW, ""},
        {"negative to signed byte", I2(-128), VT_I1, S_OK, "I1:-128"},
        {"below signed byte", I2(-129), VT_I1, DISP_E_OVERFLOW, ""},
        {"widening", I2(-5), VT_I8, S_OK, "I8:-5"},
        {"UI8 max to I8", UI8(std::numeric_limits<ULONGLONG>::max()), VT_I8, DISP_E_OVERFLOW, ""},
        {"I8 min to I4", I8(std::numeric_limits<LONGLONG>::min()), VT_I4, DISP_E_OVERFLOW, ""},
        {"INT to UINT", Int(7), VT_UINT, S_OK, "UINT:7"},
        {"UI8 max to UI4", UI8(1ull << 32), VT_UI4, DISP_E_OVERFLOW, ""},
        {"half rounds to even (down)", R8(2.5), VT_I4, S_OK, "I4:2"},
        {"half rounds to even (up)", R8(3.5), VT_I4, S_OK, "I4:4"},
        {"negative half", R8(-2.5), VT_I2, S_OK, "I2:-2"},
        {"real too big", R8(1e10), VT_I4, DISP_E_OVERFLOW, ""},
        {"real at I8 limit", R8(9223372036854775808.0), VT_I8, DISP_E_OVERFLOW, ""},
        {"NaN", R8(kNaN), VT_I4, DISP_E_OVERFLOW, ""},
        {"double to float range", R8(1e300), VT_R4, DISP_E_OVERFLOW, ""},
        {"float widens", R4(0.5f), VT_R8, S_OK, "R8:0.5"},
        {"double text", R8(0.1), VT_BSTR, S_OK, "BSTR:0.1"},
        {"large double text", R8(1e20), VT_BSTR, S_OK, "BSTR:1E+20"},
        {"third", R8(1.0 / 3), VT_BSTR, S_OK, "BSTR:0.333333333333333"},
        {"float text", R4(0.1f), VT_BSTR, S_OK, "BSTR:0.1"},
        {"integer text", I4(-42), VT_BSTR, S_OK, "BSTR:-42"},
        {"UI8 text", UI8(std::numeric_limits<ULONGLONG>::max()), VT_BSTR, S_OK, "BSTR:18446744073709551615"},
        {"text with blanks", Str(" 42 "), VT_I4, S_OK, "I4:42"},
        {"signed text", Str("-7"), VT_I2, S_OK, "I2:-7"},
        {"plus sign", Str("+7"), VT_UI1, S_OK, "UI1:7"},
        {"fraction text rounds", Str("1.5"), VT_I4, S_OK, "I4:2"},
        {"exponent text", Str("2.5e2"), VT_I4, S_OK, "I4:250"},
        {"not a number", Str("abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"trailing junk", Str("12abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"empty text", Str(""), VT_R8, DISP_E_TYPEMISMATCH, ""},
        {"text too big for I4", Str("99999999999"), VT_I4, DISP_E_OVERFLOW, ""},
        {"UI8 max text", Str("18446744073709551615"), VT_UI8, S_OK, "UI8:18446744073709551615"},
        {"I8 min text", Str("-9223372036854775808"), VT_I8, S_OK, "I8:-9223372036854775808"},
        {"text beyond double", Str("1e400"), VT_R8, DISP_E_OVERFLOW, ""},
        {"real text", Str("2.25"), VT_R8, S_OK, "R8:2.25"},
        {"true to I4", Bool(true), VT_I4, S_OK, "I4:-1"},
        {"true to byte", Bool(true), VT_UI1, S_OK, "UI1:255"},
        {"false to UI8", Bool(false), VT_UI8, S_OK, "UI8:0"},
        {"true to text", Bool(true), VT_BSTR, S_OK, "BSTR:-1"},
        {"true to real", Bool(true), VT_R8, S_OK, "R8:-1"},
        {"zero to bool", I4(0), VT_BOOL, S_OK, "BOOL:0"},
        {"nonzero to bool", R8(0.25), VT_BOOL, S_OK, "BOOL:-1"},
        {"True text", Str("True"), VT_BOOL, S_OK, "BOOL:-1"},
        {"false text", Str("false"), VT_BOOL, S_OK, "BOOL:0"},
        {"numeric text to bool", Str("0"), VT_BOOL, S_OK, "BOOL:0"},
        {"bad bool text", Str("yes"), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
        {"empty to number", Empty(), VT_I4, S_OK, "I4:0"},
        {"empty to text", Empty(), VT_BSTR, S_OK, "BSTR:"},
        {"null", Null(), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {"number to interface", I4(1), VT_UNKNOWN, DISP_E_TYPEMISMATCH, ""},
        {"text to dispatch", Str("x"), VT_DISPATCH, DISP_E_TYPEMISMATCH, ""},
        {"to an unknown type", I4(1), VT_HRESULT, DISP_E_TYPEMISMATCH, ""},
    };
    for (const Case& c : cases) {
        // A new, empty target for each case, so that an untouched target can be recognized by
        // VT_EMPTY after a failure.
        Variant out;
        HRESULT hr = VariantChangeType(out.Get(), c.source.Get(), 0, c.vt);
        EXPECT_EQ(hr, c.hr) << c.what;
        // The values are compared only if the call succeeded and was meant to. Success where
        // failure was expected ends up in the other branch and is reported there as well.
        if (SUCCEEDED(hr) && SUCCEEDED(c.hr)) {
            EXPECT_EQ(Show(*out.Get()), c.expected) << c.what;
        } else {
            EXPECT_EQ(out.Get()->vt, VT_EMPTY) << c.what;  // a failed coercion leaves the target alone
        }
    }
}

TEST(Variant, ChangeTypeReadsThroughReferences) {
    LONG number = 9;
    Variant byRef = Make(VT_I4 | VT_BYREF, [&number](VARIANT& v) { v.plVal = &number; });
    // One target serves all the conversions of this test, so each success also has to replace the
    // value left by the one before.
    Variant out;
    ASSERT_EQ(VariantChangeType(out.Get(), byRef.Get(), 0, VT_R8), S_OK);
    EXPECT_EQ(Show(*out.Get()), "R8:9");

    Variant inner = Str("12");
    // Two steps are needed here: from the reference to the inner variant, then from its string
    // "12" to the number.
    Variant byVariant = Make(VT_VARIANT | VT_BYREF, [&inner](VARIANT& v) { v.pvarVal = inner.Get(); });
    ASSERT_EQ(VariantChangeType(out.Get(), byVariant.Get(), 0, VT_I4), S_OK);
    EXPECT_EQ(Show(*out.Get()), "I4:12");

    BSTR text = BstrFromUtf8("7.5");
    Variant byString = Make(VT_BSTR | VT_BYREF, [&text](VARIANT& v) { v.pbstrVal = &text; });
    ASSERT_EQ(VariantChangeType(out.Get(), byString.Get(), 0, VT_R4), S_OK);
    EXPECT_EQ(Show(*out.Get()), "R4:7.5");
    // byString only points at text, so the test frees the string itself, after the last conversion
    // that reads it.
    SysFreeString(text);

    // A reference to nowhere must come back as an error instead of being read.
    Variant dangling = Make(VT_I4 | VT_BYREF, [](VARIANT& v) { v.plVal = nullptr; });
    EXPECT_TRUE(FAILED(VariantChangeType(out.Get(), dangling.Get(), 0, VT_I4)));
}

TEST(Variant, ChangeTypeInPlaceReplacesTheValue) {
    Variant v = Str("5");
    // Source and target are the same variant, so the number has to be worked out before the old
    // string is freed.
    ASSERT_EQ(VariantChangeType(v.Get(), v.Get(), 0, VT_I4), S_OK);  // the string is freed (checked by ASan)
    EXPECT_EQ(Show(*v.Get()), "I4:5");
    ASSERT_EQ(VariantChangeType(v.Get(), v.Get(), 0, VT_BSTR), S_OK);
    EXPECT_EQ(Show(*v.Get()), "BSTR:5");
}

TEST(Variant, ChangeTypeBetweenInterfaces) {
    auto dispatch = MakeProbe<DispatchProbe>();
    // Taken before any variant holds the object, so the later counts show just the references the
    // variants add.
    ULONG base = dispatch->Count();
    Variant unknown = Make(VT_UNKNOWN, [&](VARIANT& v) {
        // The object inherits IUnknown through both ITestValue and IDispatch, so a direct
        // conversion to IUnknown would be ambiguous and one path has to be named.
        v.punkVal = static_cast<ITestValue*>(dispatch.Get());
        v.punkVal->AddRef();
    });
    {
        Variant out;
        ASSERT_EQ(VariantChangeType(out.Get(), unknown.Get(), 0, VT_DISPATCH), S_OK);
        EXPECT_EQ(out.Get()->vt, VT_DISPATCH);
        EXPECT_EQ(out.Get()->pdispVal, static_cast<IDispatch*>(dispatch.Get()));
        // One reference is held by unknown and one by out, because a converted interface is a
        // reference of its own.
        EXPECT_EQ(dispatch->Count(), base + 2);
        Variant back;
        ASSERT_EQ(VariantChangeType(back.Get(), out.Get(), 0, VT_UNKNOWN), S_OK);
        // Asking for IUnknown through IDispatch must lead back to the very same pointer, since COM
        // identifies an object by its IUnknown address.
        EXPECT_EQ(back.Get()->punkVal, static_cast<IUnknown*>(static_cast<ITestValue*>(dispatch.Get())));
        EXPECT_EQ(dispatch->Count(), base + 3);
    }
    // out and back have released theirs at the end of the block, and only unknown still holds one.
    EXPECT_EQ(dispatch->Count(), base + 1);

    auto plain = MakeProbe<Probe>();
    Variant plainUnknown = Make(VT_UNKNOWN, [&](VARIANT& v) {
        v.punkVal = plain.Get();
        v.punkVal->AddRef();
    });
    Variant out;
    EXPECT_EQ(VariantChangeType(out.Get(), plainUnknown.Get(), 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    // The references of plain and plainUnknown: the failed conversion has left none behind.
    EXPECT_EQ(plain->Count(), 2u);

    // A null interface is a valid value. It converts to a null IDispatch without any object being
    // asked.
    Variant nothing = Make(VT_UNKNOWN, [](VARIANT& v) { v.punkVal = nullptr; });
    ASSERT_EQ(VariantChangeType(out.Get(), nothing.Get(), 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(out.Get()->pdispVal, nullptr);
}

TEST(Variant, CopyIsDeepAndClearReleases) {
    // Strings: a new allocation with every byte, embedded zeros included.
    const OLECHAR chars[] = {u'a', 0, u'b'};
    // The length is passed along because the zero in the middle would end the text after the a.
    Variant s = Make(VT_BSTR, [&chars](VARIANT& v) { v.bstrVal = SysAllocStringLen(chars, 3); });
    Variant copy;
    ASSERT_EQ(VariantCopy(copy.Get(), s.Get()), S_OK);
    EXPECT_NE(copy.Get()->bstrVal, s.Get()->bstrVal);
    EXPECT_EQ(SysStringLen(copy.Get()->bstrVal), 3u);
    EXPECT_EQ(std::memcmp(copy.Get()->bstrVal, chars, sizeof chars), 0);
    // The source is cleared before the copy is shown, so a copy that shared its memory would be
    // caught.
    VariantClear(s.Get());
    EXPECT_EQ(s.Get()->vt, VT_EMPTY);
    // Eight characters: five for "BSTR:" and three for a, zero and b. Without the count the
    // expected string would stop at the zero.
    EXPECT_EQ(Show(*copy.Get()), std::string("BSTR:a\0b", 8));

    // Interfaces: one more reference per copy, one fewer per clear.
    auto probe = MakeProbe<Probe>();
    Variant unknown = Make(VT_UNKNOWN, [&](VARIANT& v) {
        v.punkVal = probe.Get();
        v.punkVal->AddRef();
    });
    EXPECT_EQ(probe->Count(), 2u);
    {
        Variant a = unknown;  // the copy constructor copies
        Variant b;
        b = a;
        // The four holders are probe, unknown, a and b.
        EXPECT_EQ(probe->Count(), 4u);
        b = s;  // replacing b's interface releases it
        EXPECT_EQ(probe->Count(), 3u);
    }
    EXPECT_EQ(probe->Count(), 2u);
    VariantClear(unknown.Get());
    EXPECT_EQ(probe->Count(), 1u);

    // Arrays: a copy of the bytes.
    Variant array = Make(VT_ARRAY | VT_UI1, [](VARIANT& v) {
        v.parray = SafeArrayCreateVector(VT_UI1, 0, 2);
        std::memcpy(v.parray->pvData, "hi", 2);
    });
    Variant arrayCopy;
    ASSERT_EQ(VariantCopy(arrayCopy.Get(), array.Get()), S_OK);
    // Different arrays with equal bytes, so clearing one variant cannot take the data from the
    // other.
    EXPECT_NE(arrayCopy.Get()->parray, array.Get()->parray);
    EXPECT_EQ(std::memcmp(arrayCopy.Get()->parray->pvData, "hi", 2), 0);

    // A locked array cannot be cleared away.
    SafeArrayLock(array.Get()->parray);
    EXPECT_EQ(VariantClear(array.Get()), DISP_E_ARRAYISLOCKED);
    // The type stays as it was, so the variant still owns the array and can free it later.
    // Becoming empty here would lose the only pointer to it.
    EXPECT_EQ(array.Get()->vt, VT_ARRAY | VT_UI1);
    // Must happen before array goes out of scope, because the clearing in its destructor would
    // meet the same lock and the memory would leak.
    SafeArrayUnlock(array.Get()->parray);
}

TEST(Variant, ReferencesAreNotOwned) {
    BSTR text = BstrFromUtf8("kept");
    auto probe = MakeProbe<Probe>();
    // A variable of its own, because ppunkVal needs the address of a pointer.
    IUnknown* unknown = probe.Get();
    {
        Variant s = Make(VT_BSTR | VT_BYREF, [&text](VARIANT& v) { v.pbstrVal = &text; });
        Variant u = Make(VT_UNKNOWN | VT_BYREF, [&unknown](VARIANT& v) { v.ppunkVal = &unknown; });
        Variant copy;
        ASSERT_EQ(VariantCopy(copy.Get(), s.Get()), S_OK);
        EXPECT_EQ(copy.Get()->pbstrVal, &text);
        // Overwrites a copy that referred to the string. Only the address is replaced, and the
        // string stays.
        ASSERT_EQ(VariantCopy(copy.Get(), u.Get()), S_OK);
        EXPECT_EQ(copy.Get()->ppunkVal, &unknown);
        // Only probe itself counts: neither u nor its copy has added a reference.
        EXPECT_EQ(probe->Count(), 1u);
    }
    EXPECT_EQ(Utf8FromBstr(text), "kept");  // still alive after every clear
    EXPECT_EQ(probe->Count(), 1u);
    // The variants have gone without freeing the string, so this is its one and only release.
    SysFreeString(text);
}

}  // namespace
