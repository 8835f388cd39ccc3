// BSTR: UTF-16 strings with a 32-bit byte-length prefix, allocated and freed by the Sys* family.
// A BSTR may hold embedded zeros; it is always followed by one zero character. A null BSTR is the empty
// string.
#pragma once

#include <string>
#include <string_view>

#include "platform/com_types.h"

BSTR SysAllocString(LPCOLESTR text);
// Allocates `length` characters, copied from `text` when it is non-null (else left zeroed).
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Allocates `bytes` bytes of string storage copied from `data` when non-null; the length prefix holds
// `bytes`.
BSTR SysAllocStringByteLen(const char* data, UINT bytes);
// Replaces *target with a new string of `length` characters; false when out of memory (target unchanged).
BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// Conversions used at the edges (file names, messages). Invalid UTF-8 bytes become U+FFFD.
BSTR BstrFromUtf8(std::string_view utf8);
std::u16string Utf16FromUtf8(std::string_view utf8);
std::string Utf8FromUtf16(std::u16string_view text);
// The whole BSTR, embedded zeros included; a null BSTR gives "".
std::string Utf8FromBstr(BSTR text);
// A zero-terminated wide string (null gives "").
std::string Utf8FromOleString(LPCOLESTR text);

// Stored text of unknown encoding: bytes that are valid UTF-8 as UTF-8 (ASCII included), anything else as
// Latin-1, one character per byte.
std::u16string Utf16FromUtf8OrLatin1(std::string_view bytes);

// File names: the bytes of a path and the UTF-16 name that carries them. Valid UTF-8 converts as text; each
// byte that is not part of valid UTF-8 (a Latin-1 name, say) becomes a lone surrogate U+DC80..U+DCFF and
// turns back into that byte, so every byte string the file system can name comes back unchanged from a
// BSTR. Other lone surrogates in a name become U+FFFD.
std::u16string Utf16FromFileName(std::string_view bytes);
BSTR BstrFromFileName(std::string_view bytes);
std::string FileNameFromUtf16(std::u16string_view name);
std::string FileNameFromBstr(BSTR name);
std::string FileNameFromOleString(LPCOLESTR name);

// Owns one BSTR.
class BStr {
  public:
    BStr() = default;
    explicit BStr(std::string_view utf8) : s_(BstrFromUtf8(utf8)) {}
    explicit BStr(std::u16string_view text)
        : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    BStr(const BStr&) = delete;
    BStr& operator=(const BStr&) = delete;
    BStr(BStr&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    BStr& operator=(BStr&& o) noexcept {
        if (this != &o) {
            SysFreeString(s_);
            s_ = o.s_;
            o.s_ = nullptr;
        }
        return *this;
    }
    ~BStr() { SysFreeString(s_); }

    // A file name given as the bytes of a path (see Utf16FromFileName).
    static BStr FromFileName(std::string_view bytes) { return Attach(BstrFromFileName(bytes)); }
    static BStr Attach(BSTR s) {
        BStr b;
        b.s_ = s;
        return b;
    }
    BSTR Detach() {
        BSTR s = s_;
        s_ = nullptr;
        return s;
    }
    BSTR Get() const { return s_; }
    BSTR* ReleaseAndGetAddressOf() {
        SysFreeString(s_);
        s_ = nullptr;
        return &s_;
    }
    UINT Length() const { return SysStringLen(s_); }
    std::string Utf8() const { return Utf8FromBstr(s_); }

  private:
    BSTR s_ = nullptr;
};
