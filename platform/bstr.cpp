// BSTR allocation and the UTF-8 / UTF-16 conversions used at the component's edges.
#include "platform/bstr.h"

#include <cstdlib>
#include <limits>

namespace {

// The 32-bit byte length sits immediately before the characters; two zero bytes follow them.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
constexpr std::size_t kTerminator = sizeof(OLECHAR);

BSTR AllocateBytes(const void* data, UINT bytes) {
    // One spare byte keeps the terminator a whole character even for an odd byte length.
    std::size_t total = kPrefix + static_cast<std::size_t>(bytes) + kTerminator + 1;
    auto* block = static_cast<unsigned char*>(std::malloc(total));
    if (!block) return nullptr;
    std::uint32_t prefix = bytes;
    std::memcpy(block, &prefix, kPrefix);
    if (data)
        std::memcpy(block + kPrefix, data, bytes);
    else
        std::memset(block + kPrefix, 0, bytes);
    std::memset(block + kPrefix + bytes, 0, kTerminator + 1);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

unsigned char* BlockOf(BSTR text) {
    return reinterpret_cast<unsigned char*>(text) - kPrefix;
}

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    std::size_t length = std::char_traits<char16_t>::length(text);
    if (length > std::numeric_limits<UINT>::max() / sizeof(OLECHAR)) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > std::numeric_limits<UINT>::max() / sizeof(OLECHAR)) return nullptr;
    return AllocateBytes(text, static_cast<UINT>(length * sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* data, UINT bytes) {
    return AllocateBytes(data, bytes);
}

BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
    if (!target) return FALSE;
    // A fresh block first: `text` may point into the string being replaced.
    BSTR fresh = SysAllocStringLen(text, length);
    if (!fresh) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

void SysFreeString(BSTR text) {
    if (text) std::free(BlockOf(text));
}

UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    std::uint32_t bytes;
    std::memcpy(&bytes, BlockOf(text), kPrefix);
    return bytes;
}

UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

namespace {

// How bytes that are not valid UTF-8 (and lone surrogates on the way back) are carried.
enum class Invalid {
    Replace,  // U+FFFD for each broken sequence: text for people
    Escape,   // one lone surrogate U+DC80..U+DCFF per byte: file names that must come back byte for byte
};

std::u16string DecodeUtf8(std::string_view utf8, Invalid invalid) {
    std::u16string out;
    out.reserve(utf8.size());
    auto broken = [&](std::size_t at, std::size_t count) {
        if (invalid == Invalid::Replace) {
            out.push_back(kReplacement);
            return;
        }
        for (std::size_t k = 0; k < count; ++k)
            out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(utf8[at + k])));
    };
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t extra;
        char32_t cp;
        char32_t minimum;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            broken(i, 1);
            ++i;
            continue;
        }
        // A truncated or broken sequence counts as broken for the bytes read so far; the byte that broke it
        // is examined again as the start of the next character.
        std::size_t used = 1;
        while (used <= extra && i + used < n) {
            auto c = static_cast<unsigned char>(utf8[i + used]);
            if ((c & 0xC0) != 0x80) break;
            cp = (cp << 6) | (c & 0x3F);
            ++used;
        }
        if (used != extra + 1 || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            broken(i, used);
        } else {
            AppendUtf16(out, cp);
        }
        i += used;
    }
    return out;
}

std::string EncodeUtf8(std::u16string_view text, Invalid invalid) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (invalid == Invalid::Escape && unit >= 0xDC80 && unit <= 0xDCFF) {
            out.push_back(static_cast<char>(unit - 0xDC00));  // a byte carried by the escape
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);  // an unpaired surrogate
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

BSTR AllocateUtf16(const std::u16string& wide) {
    if (wide.size() > std::numeric_limits<UINT>::max() / sizeof(OLECHAR)) return nullptr;
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

}  // namespace

std::u16string Utf16FromUtf8(std::string_view utf8) {
    return DecodeUtf8(utf8, Invalid::Replace);
}

std::string Utf8FromUtf16(std::u16string_view text) {
    return EncodeUtf8(text, Invalid::Replace);
}

std::u16string Utf16FromUtf8OrLatin1(std::string_view bytes) {
    // Escaped decoding marks each byte outside valid UTF-8 with a lone low surrogate U+DC80..U+DCFF, which
    // valid UTF-8 never gives (its surrogates come in pairs).
    std::u16string decoded = DecodeUtf8(bytes, Invalid::Escape);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const char16_t unit = decoded[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            ++i;  // the pair's low half
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            std::u16string latin1;
            latin1.reserve(bytes.size());
            for (const char byte : bytes) latin1.push_back(static_cast<unsigned char>(byte));
            return latin1;
        }
    }
    return decoded;
}

std::u16string Utf16FromFileName(std::string_view bytes) {
    return DecodeUtf8(bytes, Invalid::Escape);
}

std::string FileNameFromUtf16(std::u16string_view name) {
    return EncodeUtf8(name, Invalid::Escape);
}

BSTR BstrFromFileName(std::string_view bytes) {
    return AllocateUtf16(Utf16FromFileName(bytes));
}

std::string FileNameFromBstr(BSTR name) {
    if (!name) return {};
    return FileNameFromUtf16(std::u16string_view(name, SysStringLen(name)));
}

std::string FileNameFromOleString(LPCOLESTR name) {
    if (!name) return {};
    return FileNameFromUtf16(std::u16string_view(name));
}

BSTR BstrFromUtf8(std::string_view utf8) {
    return AllocateUtf16(Utf16FromUtf8(utf8));
}

std::string Utf8FromBstr(BSTR text) {
    if (!text) return {};
    return Utf8FromUtf16(std::u16string_view(text, SysStringLen(text)));
}

std::string Utf8FromOleString(LPCOLESTR text) {
    if (!text) return {};
    return Utf8FromUtf16(std::u16string_view(text));
}
