#include "platform/bstr.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::uint32_t Prefix(BSTR s) {
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const char*>(s) - 4, 4);
    return bytes;
}

TEST(Bstr, LengthPrefixTerminatorAndEmbeddedZeros) {
    const OLECHAR text[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(text, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    EXPECT_EQ(Prefix(s), 6u);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], u'b');
    EXPECT_EQ(s[3], 0);  // the terminator after the characters
    EXPECT_EQ(Utf8FromBstr(s), std::string("a\0b", 3));
    SysFreeString(s);

    BSTR z = SysAllocString(u"hello");
    EXPECT_EQ(SysStringLen(z), 5u);
    EXPECT_EQ(std::u16string(z), u"hello");
    SysFreeString(z);

    BSTR blank = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(SysStringLen(blank), 4u);
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(blank[i], 0);
    SysFreeString(blank);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(Utf8FromBstr(nullptr), "");
    SysFreeString(nullptr);
}

TEST(Bstr, ByteLengthStringsKeepOddLengths) {
    BSTR s = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringByteLen(s), 3u);
    EXPECT_EQ(SysStringLen(s), 1u);
    const char* bytes = reinterpret_cast<const char*>(s);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[4], 0);  // a whole zero character follows even an odd byte count
    SysFreeString(s);
}

TEST(Bstr, ReallocFromItsOwnCharacters) {
    BSTR s = SysAllocString(u"abcdef");
    ASSERT_TRUE(SysReAllocStringLen(&s, s + 2, 3));
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(std::u16string(s), u"cde");
    SysFreeString(s);
    EXPECT_FALSE(SysReAllocStringLen(nullptr, u"x", 1));
}

TEST(Bstr, OwnerMovesAndFrees) {
    BStr a("grüße");
    EXPECT_EQ(a.Length(), 5u);
    BStr b = std::move(a);
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(b.Utf8(), "grüße");
    BSTR raw = b.Detach();
    BStr c = BStr::Attach(raw);
    EXPECT_EQ(c.Get(), raw);
}

TEST(Utf, RoundTripsThroughUtf16) {
    const std::string cases[] = {"",
                                 "plain",
                                 "caf\xC3\xA9",
                                 "\xE2\x82\xAC 5",
                                 "\xF0\x9D\x84\x9E clef",
                                 std::string("nul\0inside", 10),
                                 "\xEF\xBF\xBF"};
    for (const std::string& text : cases) {
        EXPECT_EQ(Utf8FromUtf16(Utf16FromUtf8(text)), text);
        BStr b(text);
        EXPECT_EQ(b.Utf8(), text);
    }
    EXPECT_EQ(Utf16FromUtf8("\xF0\x9D\x84\x9E"), std::u16string(u"\xD834\xDD1E"));
    EXPECT_EQ(Utf8FromOleString(u"ab"), "ab");
    EXPECT_EQ(Utf8FromOleString(nullptr), "");
}

TEST(Utf, InvalidInputBecomesReplacementCharacters) {
    const std::u16string r(1, u'\xFFFD');
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"\xFF", r},              // never a lead byte
        {"a\xC3", u"a" + r},      // cut short at the end
        {"\xC3(", r + u"("},      // broken by an ASCII byte, which is kept
        {"\xC0\xAF", r + r},      // overlong lead, then a stray continuation
        {"\xE0\x80\x80", r},      // overlong three-byte form
        {"\xED\xA0\x80", r},      // an encoded surrogate
        {"\xF4\x90\x80\x80", r},  // above U+10FFFF
        {"\x80x", r + u"x"},      // a continuation with no lead
    };
    for (const Case& c : cases) EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << testing::PrintToString(c.utf8);

    EXPECT_EQ(Utf8FromUtf16(u"\xD800x"), "\xEF\xBF\xBDx");          // high surrogate alone
    EXPECT_EQ(Utf8FromUtf16(u"x\xDC00"), "x\xEF\xBF\xBD");          // low surrogate alone
    EXPECT_EQ(Utf8FromUtf16(u"\xDBFF\xDFFF"), "\xF4\x8F\xBF\xBF");  // the last code point
}

// File names carry every byte string: the invalid UTF-8 cases above, a Latin-1 name, bytes that spell an
// escape in UTF-8 themselves, and random bytes all come back unchanged through a BSTR.
TEST(FileName, EveryByteStringRoundTripsThroughABstr) {
    std::vector<std::string> names = {"plain.ogm",
                                      "caf\xC3\xA9.ogm",
                                      "caf\xE9.ogm",
                                      "\xFF",
                                      "a\xC3",
                                      "\xC3(",
                                      "\xC0\xAF",
                                      "\xE0\x80\x80",
                                      "\xED\xB2\x80",
                                      "\xF4\x90\x80\x80",
                                      "\xF0\x9D\x84\x9E",
                                      "\x80x\xED\xA0\x80\xED\xB0\x80"};
    std::mt19937 random(16);
    for (int n = 0; n < 200; ++n) {
        std::string bytes(1 + random() % 24, '\0');
        for (char& c : bytes) c = static_cast<char>(1 + random() % 255);
        names.push_back(bytes);
    }
    for (const std::string& name : names) {
        BStr carried = BStr::FromFileName(name);
        EXPECT_EQ(FileNameFromBstr(carried.Get()), name) << testing::PrintToString(name);
        EXPECT_EQ(FileNameFromOleString(carried.Get()), name) << testing::PrintToString(name);
    }
    // Valid UTF-8 is text as before; each foreign byte is one escape, shown as U+FFFD to people.
    EXPECT_EQ(Utf16FromFileName("caf\xC3\xA9"), std::u16string(u"caf\u00E9"));
    EXPECT_EQ(Utf16FromFileName("caf\xE9"), std::u16string(u"caf\xDCE9"));
    EXPECT_EQ(Utf8FromUtf16(Utf16FromFileName("caf\xE9")), "caf\xEF\xBF\xBD");
    // Surrogates no byte could have made stay unreadable rather than naming some other file.
    EXPECT_EQ(FileNameFromUtf16(u"a\xD800"
                                u"b\xDC10"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

}  // namespace
