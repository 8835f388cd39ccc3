// VARIANT lifetime and coercion.
#include "platform/variant.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "platform/bstr.h"
#include "platform/dispatch.h"
#include "platform/safearray.h"

// Sets, releases, copies and converts the contents of a VARIANT. Copying and converting both build
// the complete result in a local variant and hand it to Replace last, so a failed build leaves the
// destination untouched. A conversion has two stages: ReadValue reduces the source to one of the
// few kinds in Value, then Coerce picks the helper for the target type. Text that has to become a
// number goes through ParseNumber and back into the same helper. Ownership moves by plain struct
// assignment, so only one of the two variants may be cleared afterwards.
void VariantInit(VARIANT* v) {
    if (!v) return;
    std::memset(v, 0, sizeof(*v));
    v->vt = VT_EMPTY;
}

// Releases by tag: arrays are destroyed, strings freed, and interfaces lose one reference; other
// tags are simply reset. The reset at the end makes a second call harmless, since VT_EMPTY has
// nothing to release.
HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // Tested before the array bit because a by-reference array carries both bits, and its storage
    // belongs to someone else.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(v->parray);
            if (FAILED(hr)) return hr;  // a locked array stays where it is
        } else {
            switch (v->vt) {
                case VT_BSTR:
                    SysFreeString(v->bstrVal);
                    break;
                case VT_UNKNOWN:
                case VT_DISPATCH:
                    // An IDispatch pointer is released through punkVal as well: the two share the
                    // union slot and IDispatch starts with the IUnknown methods.
                    if (v->punkVal) v->punkVal->Release();
                    break;
                default:
                    break;
            }
        }
    }
    VariantInit(v);
    return S_OK;
}

namespace {

// Builds a copy of `source` in `made` (which starts empty); on failure `made` owns nothing.
HRESULT CopyValue(VARIANT* made, const VARIANT* source) {
    *made = *source;
    // The bitwise copy is already complete for a reference: both variants now point at the same
    // storage, which neither owns.
    if (source->vt & VT_BYREF) return S_OK;
    // Replaces the array pointer taken over by the struct assignment; otherwise two variants would
    // own one array.
    if (source->vt & VT_ARRAY) return SafeArrayCopy(source->parray, &made->parray);
    switch (source->vt) {
        case VT_BSTR:
            if (source->bstrVal) {
                // Copied by byte length, so embedded zero characters and an odd number of bytes
                // survive.
                made->bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                                      SysStringByteLen(source->bstrVal));
                if (!made->bstrVal) return E_OUTOFMEMORY;
            }
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            // The pointer was copied with the struct, so the new holder needs a reference of its
            // own.
            if (made->punkVal) made->punkVal->AddRef();
            break;
        default:
            break;
    }
    return S_OK;
}

// Moves a built value into `dest`, releasing what `dest` held before.
HRESULT Replace(VARIANT* dest, VARIANT* made) {
    // `dest` is cleared only now, when the new value is complete. If that fails, because `dest`
    // holds a locked array for instance, the new value has no owner left and is cleared here
    // instead.
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(made);
        return hr;
    }
    *dest = *made;
    // What `made` referred to now belongs to `dest`; the caller must let `made` go without
    // clearing it.
    return S_OK;
}

// The value of a source reduced to one of a few kinds, from which every target type is made.
struct Text {
    // A copy of the characters, so it stays valid when the source string is freed while replacing
    // `dest`.
    std::u16string value;
};
// An interface pointer borrowed from the source. It is good only while the source holds its
// reference, so ToInterface has to take a new one before Replace clears a `dest` that is also the
// source.
struct Interface {
    IUnknown* pointer;  // not owned
    // Lets ToInterface hand the pointer on without a QueryInterface when source and target are the
    // same kind.
    bool isDispatch;
};
// Both real types are held as double, which represents each float exactly.
struct Real {
    double value;
    bool single;  // came from VT_R4: formatted with single precision
};
// Kept apart from the integers because true has no single number: it becomes -1 in signed targets,
// the maximum in unsigned ones and -1.0 in reals.
struct Boolean {
    bool value;
};
// First alternative of Value, so a default-constructed Value is Empty.
struct Empty {};
using Value = std::variant<Empty, std::int64_t, std::uint64_t, Real, Boolean, Text, Interface>;

// The stored value may sit in the union or behind a reference, with no alignment promised for the latter.
template <class T>
T Read(const void* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Reads the value of `source`, following one level of VT_BYREF (and a by-reference VARIANT).
HRESULT ReadValue(const VARIANT* source, Value* out) {
    VARTYPE vt = source->vt;
    // All union members start at the same address, so this one pointer serves whichever type the
    // tag names.
    const void* p = &source->llVal;
    if (vt & VT_BYREF) {
        vt &= ~VT_BYREF;
        p = source->byref;
        if (!p) return E_INVALIDARG;
        // A by-reference VARIANT is read by a second call, which may follow one more reference,
        // such as VT_BYREF | VT_I4 inside it. Refusing an inner VT_BYREF | VT_VARIANT bounds the
        // recursion and stops a variant that refers to itself.
        if (vt == VT_VARIANT) {
            const auto* inner = static_cast<const VARIANT*>(p);
            if (inner->vt == (VT_BYREF | VT_VARIANT)) return DISP_E_TYPEMISMATCH;
            return ReadValue(inner, out);
        }
    }
    switch (vt) {
        case VT_EMPTY:
            *out = Empty{};
            break;
        case VT_I1:
            *out = std::int64_t{Read<signed char>(p)};
            break;
        case VT_I2:
            *out = std::int64_t{Read<SHORT>(p)};
            break;
        case VT_I4:
        case VT_INT:
            *out = std::int64_t{Read<LONG>(p)};
            break;
        case VT_I8:
            *out = std::int64_t{Read<LONGLONG>(p)};
            break;
        case VT_UI1:
            *out = std::uint64_t{Read<BYTE>(p)};
            break;
        case VT_UI2:
            *out = std::uint64_t{Read<USHORT>(p)};
            break;
        case VT_UI4:
        case VT_UINT:
            *out = std::uint64_t{Read<ULONG>(p)};
            break;
        case VT_UI8:
            *out = std::uint64_t{Read<ULONGLONG>(p)};
            break;
        case VT_R4:
            *out = Real{Read<float>(p), true};
            break;
        case VT_R8:
            *out = Real{Read<double>(p), false};
            break;
        // Anything but VARIANT_FALSE counts as true, so a stored 1 is written later as
        // VARIANT_TRUE.
        case VT_BOOL:
            *out = Boolean{Read<VARIANT_BOOL>(p) != VARIANT_FALSE};
            break;
        case VT_BSTR: {
            // The length comes from the BSTR itself, not from a terminator, so embedded zeros are
            // kept; a null BSTR has length 0.
            BSTR s = Read<BSTR>(p);
            *out = Text{std::u16string(s ? s : u"", SysStringLen(s))};
            break;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH:
            *out = Interface{Read<IUnknown*>(p), vt == VT_DISPATCH};
            break;
        // Also reached by arrays, whose tag still carries VT_ARRAY, and by VT_NULL and VT_ERROR:
        // none of these converts to another type.
        default:
            return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

// Numeric text: optional surrounding blanks, a sign, digits with an optional fraction and exponent.
// Integers within 64 bits are kept exact; everything else is read as a double.
bool ParseNumber(const std::u16string& text, Value* out) {
    std::string ascii;
    for (char16_t c : text) {
        // Narrowing to char would otherwise turn some other character into a digit: U+0131 would
        // become '1'.
        if (c > 0x7F) return false;
        ascii.push_back(static_cast<char>(c));
    }
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t begin = 0, end = ascii.size();
    while (begin < end && isBlank(ascii[begin])) ++begin;
    while (end > begin && isBlank(ascii[end - 1])) --end;
    std::string_view s(ascii.data() + begin, end - begin);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Blank text is not a number, unlike VT_EMPTY, which reads as 0. A second sign is refused here
    // because from_chars accepts a minus itself and would read "+-5" as -5.
    if (s.empty() || s[0] == '+' || s[0] == '-') return false;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    std::uint64_t magnitude;
    auto [ip, iec] = std::from_chars(first, last, magnitude);
    // Exact only if the whole text was consumed. "12" ends here, while "1.5" stops at the point
    // and 18446744073709551616 is out of range, so both go on to the double.
    if (iec == std::errc{} && ip == last) {
        if (!negative) {
            *out = magnitude;
            return true;
        }
        // The limit is 2^63, one more than the largest positive value, so that
        // -9223372036854775808 stays exact. Subtracting from 0 in unsigned arithmetic avoids
        // negating a value that has no positive signed counterpart.
        if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
            *out = static_cast<std::int64_t>(0 - magnitude);
            return true;
        }
    }
    double d;
    auto [dp, dec] = std::from_chars(first, last, d, std::chars_format::general);
    // Anything left over, as in "12abc" or "1 2", makes the text no number at all.
    if (dp != last) return false;
    if (dec == std::errc::result_out_of_range) {
        d = std::numeric_limits<double>::infinity();  // reported as an overflow by the target
    } else if (dec != std::errc{} || std::isnan(d) || std::isinf(d)) {
        // Reached by "inf" and "nan" too, which from_chars accepts but which are not numbers here.
        return false;
    }
    *out = Real{negative ? -d : d, false};
    return true;
}

// Folds only A to Z, which is enough for the two words it is compared with. Blanks are not
// skipped, so " true" does not match.
bool EqualsIgnoringCase(const std::u16string& a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
        if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
        if (x != y) return false;
    }
    return true;
}

// An integer of type T; values outside its range overflow.
template <class T>
HRESULT ToInteger(const Value& value, T* out) {
    // Reals are rounded before the range test. For BYTE, 255.4 becomes 255 and fits, while 255.5
    // becomes 256 and overflows. NaN fails both comparisons and therefore overflows as well.
    constexpr auto lo = std::numeric_limits<T>::min();
    // For the 64-bit types this limit has no exact double. LONGLONG's 2^63 - 1 converts to 2^63
    // and adding 1.0 leaves it there, so the strict comparison with reals still has the right
    // bound.
    constexpr auto hi = std::numeric_limits<T>::max();
    if (std::holds_alternative<Empty>(value)) {
        *out = 0;
    } else if (auto* i = std::get_if<std::int64_t>(&value)) {
        // std::cmp_less compares the mathematical values. With the built-in operator a -1 tested
        // against an unsigned 64-bit limit would turn into a huge positive number.
        if (std::cmp_less(*i, lo) || std::cmp_greater(*i, hi)) return DISP_E_OVERFLOW;
        *out = static_cast<T>(*i);
    } else if (auto* u = std::get_if<std::uint64_t>(&value)) {
        if (std::cmp_greater(*u, hi)) return DISP_E_OVERFLOW;
        *out = static_cast<T>(*u);
    } else if (auto* r = std::get_if<Real>(&value)) {
        // Halves round to even, as Automation rounds.
        double d = std::nearbyint(r->value);
        // Both limits are exact in double: lo is 0 or a negative power of two, hi + 1 a power of two.
        if (!(d >= static_cast<double>(lo) && d < static_cast<double>(hi) + 1.0)) return DISP_E_OVERFLOW;
        *out = static_cast<T>(d);
    } else if (auto* b = std::get_if<Boolean>(&value)) {
        // True is all bits set: -1 for signed types, the maximum for unsigned ones.
        *out = b->value ? static_cast<T>(-1) : T(0);
    } else if (auto* t = std::get_if<Text>(&value)) {
        // ParseNumber yields only integers or a Real, never Text, so the recursion ends after one
        // step.
        Value parsed;
        if (!ParseNumber(t->value, &parsed)) return DISP_E_TYPEMISMATCH;
        return ToInteger(parsed, out);
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

HRESULT ToReal(const Value& value, double* out) {
    if (std::holds_alternative<Empty>(value)) {
        *out = 0;
    } else if (auto* i = std::get_if<std::int64_t>(&value)) {
        *out = static_cast<double>(*i);
    } else if (auto* u = std::get_if<std::uint64_t>(&value)) {
        *out = static_cast<double>(*u);
    } else if (auto* r = std::get_if<Real>(&value)) {
        *out = r->value;
    } else if (auto* b = std::get_if<Boolean>(&value)) {
        *out = b->value ? -1.0 : 0.0;
    } else if (auto* t = std::get_if<Text>(&value)) {
        Value parsed;
        if (!ParseNumber(t->value, &parsed)) return DISP_E_TYPEMISMATCH;
        return ToReal(parsed, out);
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    // Catches an infinity from a real source as well as one that ParseNumber set for text such as
    // "1e400".
    if (std::isinf(*out)) return DISP_E_OVERFLOW;
    return S_OK;
}

HRESULT ToBoolean(const Value& value, bool* out) {
    if (auto* b = std::get_if<Boolean>(&value)) {
        *out = b->value;
        return S_OK;
    }
    // The two words are tried before the number, so both "False" and "0" give false.
    if (auto* t = std::get_if<Text>(&value)) {
        if (EqualsIgnoringCase(t->value, u"true")) {
            *out = true;
            return S_OK;
        }
        if (EqualsIgnoringCase(t->value, u"false")) {
            *out = false;
            return S_OK;
        }
        Value parsed;
        if (!ParseNumber(t->value, &parsed)) return DISP_E_TYPEMISMATCH;
        return ToBoolean(parsed, out);
    }
    if (std::holds_alternative<Interface>(value)) return DISP_E_TYPEMISMATCH;
    double d;
    // Empty and the numeric kinds share the rule that nonzero is true: 0.25 gives true, though as
    // an integer it would round to 0.
    HRESULT hr = ToReal(value, &d);
    if (FAILED(hr)) return hr;
    *out = d != 0.0;
    return S_OK;
}

HRESULT ToText(const Value& value, std::u16string* out) {
    std::string ascii;
    if (std::holds_alternative<Empty>(value)) {
        ascii.clear();
    } else if (auto* i = std::get_if<std::int64_t>(&value)) {
        ascii = std::to_string(*i);
    } else if (auto* u = std::get_if<std::uint64_t>(&value)) {
        ascii = std::to_string(*u);
    } else if (auto* r = std::get_if<Real>(&value)) {
        // The significant digits of the type (7 for single, 15 for double), exponent form for large and small
        // magnitudes, upper-case E as Automation prints it.
        char buffer[64];
        // The float overload keeps widening noise out: 0.1 held in a VT_R4 prints as 0.1, while 15
        // digits of the widened value would give 0.100000001490116. A VT_R8 of 1e20 prints as
        // 1E+20.
        auto result = r->single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(r->value),
                                                std::chars_format::general, 7)
                                : std::to_chars(buffer, buffer + sizeof buffer, r->value,
                                                std::chars_format::general, 15);
        ascii.assign(buffer, result.ptr);
        for (char& c : ascii)
            if (c == 'e') c = 'E';
    } else if (auto* b = std::get_if<Boolean>(&value)) {
        // Written as a number, not as a word; read back by ToBoolean, "-1" is true again.
        ascii = b->value ? "-1" : "0";
    } else if (auto* t = std::get_if<Text>(&value)) {
        *out = t->value;
        return S_OK;
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    out->assign(ascii.begin(), ascii.end());
    return S_OK;
}

HRESULT ToInterface(const Value& value, bool wantDispatch, IUnknown** out) {
    auto* source = std::get_if<Interface>(&value);
    if (!source) return DISP_E_TYPEMISMATCH;
    *out = nullptr;
    // A null interface converts to a null interface of either kind.
    if (!source->pointer) return S_OK;
    if (source->isDispatch == wantDispatch) {
        source->pointer->AddRef();
        *out = source->pointer;
        return S_OK;
    }
    void* found = nullptr;
    // A successful QueryInterface already carries the new reference, so none is added here. A
    // refusal is reported as a type mismatch whatever code the object returned.
    HRESULT hr = source->pointer->QueryInterface(wantDispatch ? IID_IDispatch : IID_IUnknown, &found);
    if (FAILED(hr) || !found) return DISP_E_TYPEMISMATCH;
    *out = static_cast<IUnknown*>(found);
    return S_OK;
}

// Writes the value into the member that matches `vt`; ToInteger takes its range from that member's
// type. `made` must come in initialised, because the narrower members leave the other bytes of the
// union as they are.
HRESULT Coerce(const Value& value, VARTYPE vt, VARIANT* made) {
    made->vt = vt;
    switch (vt) {
        // Every readable source converts to VT_EMPTY; its value is dropped.
        case VT_EMPTY:
            return S_OK;
        case VT_I1:
            return ToInteger(value, &made->cVal);
        case VT_I2:
            return ToInteger(value, &made->iVal);
        case VT_I4:
        case VT_INT:
            return ToInteger(value, &made->lVal);
        case VT_I8:
            return ToInteger(value, &made->llVal);
        case VT_UI1:
            return ToInteger(value, &made->bVal);
        case VT_UI2:
            return ToInteger(value, &made->uiVal);
        case VT_UI4:
        case VT_UINT:
            return ToInteger(value, &made->ulVal);
        case VT_UI8:
            return ToInteger(value, &made->ullVal);
        case VT_R4: {
            double d;
            HRESULT hr = ToReal(value, &d);
            if (FAILED(hr)) return hr;
            // Tested before the cast, since converting a double outside the range of float is
            // undefined. 1e39 ends here.
            if (std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
            made->fltVal = static_cast<float>(d);
            return S_OK;
        }
        case VT_R8:
            return ToReal(value, &made->dblVal);
        case VT_BOOL: {
            bool b;
            HRESULT hr = ToBoolean(value, &b);
            if (FAILED(hr)) return hr;
            made->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
        case VT_BSTR: {
            std::u16string text;
            HRESULT hr = ToText(value, &text);
            if (FAILED(hr)) return hr;
            made->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            return made->bstrVal ? S_OK : E_OUTOFMEMORY;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return ToInterface(value, vt == VT_DISPATCH, &made->punkVal);
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
    if (!dest || !source) return E_INVALIDARG;
    if (dest == source) return S_OK;
    VARIANT made;
    VariantInit(&made);
    HRESULT hr = CopyValue(&made, source);
    // Reset rather than cleared: `made` still has the tag copied from the source, so VariantClear
    // might release something the source owns.
    if (FAILED(hr)) {
        VariantInit(&made);  // CopyValue leaves nothing owned on failure
        return hr;
    }
    return Replace(dest, &made);
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT, VARTYPE vt) {
    if (!dest || !source) return E_INVALIDARG;
    // Same type: a plain copy (arrays included).
    if (source->vt == vt) {
        if (dest == source) return S_OK;
        return VariantCopy(dest, source);
    }
    Value value;
    HRESULT hr = ReadValue(source, &value);
    if (FAILED(hr)) return hr;
    VARIANT made;
    VariantInit(&made);
    hr = Coerce(value, vt, &made);
    if (FAILED(hr)) {
        VariantInit(&made);  // Coerce owns nothing when it fails
        return hr;
    }
    // `source` may be `dest`: the value was read (and referenced) before dest is cleared.
    return Replace(dest, &made);
}
