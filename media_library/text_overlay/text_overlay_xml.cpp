/*
 * Reads the SetText document with a small hand-written parser that moves a single position forward
 * through the UTF-16 input. Parse fixes the order of the elements and calls the helpers, which
 * each consume what they recognise and report success. A failed helper may leave the position
 * part-way, so Parse gives up at the first failure instead of trying an alternative.
 */
#include "media_library/text_overlay/text_overlay_xml.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Works on a view, so the caller's characters must outlive the parse; the settings own their text.
// One object serves one Parse, because the position is not rewound.
class SetTextParser {
  public:
    explicit SetTextParser(std::u16string_view xml) : s_(xml) {}

    std::optional<SetTextSettings> Parse() {
        SetTextSettings settings;
        SkipSpace();
        if (!Open(u"SetText")) return std::nullopt;
        SkipSpace();
        if (!Open(u"TextSettings")) return std::nullopt;
        SkipSpace();
        if (!Open(u"Text") || !Content(&settings.text) || !Close(u"Text")) return std::nullopt;
        SkipSpace();
        // Optional elements are tested with At, which consumes nothing, so absence is not a
        // failure. Time must precede Delay: in the other order the closing TextSettings tag is not
        // found and the parse fails.
        if (At(u"<Time>")) {
            int64_t v;
            if (!Open(u"Time") || !Number(&v) || !Close(u"Time")) return std::nullopt;
            settings.time = v;
            SkipSpace();
        }
        if (At(u"<Delay>")) {
            int64_t v;
            if (!Open(u"Delay") || !Number(&v) || !Close(u"Delay")) return std::nullopt;
            settings.delay = v;
            SkipSpace();
        }
        if (!Close(u"TextSettings")) return std::nullopt;
        SkipSpace();
        if (!Close(u"SetText")) return std::nullopt;
        SkipSpace();
        if (pos_ != s_.size()) return std::nullopt;
        return settings;
    }

  private:
    // Relies on pos_ never passing the end, since substr throws beyond it. Near the end substr
    // returns a shorter view, which simply compares unequal.
    bool At(std::u16string_view word) const { return s_.substr(pos_, word.size()) == word; }
    bool Take(std::u16string_view word) {
        if (!At(word)) return false;
        pos_ += word.size();
        return true;
    }
    // The tag must match exactly, so a space or an attribute inside the brackets is refused.
    bool Open(std::u16string_view name) { return Take(u"<") && Take(name) && Take(u">"); }
    bool Close(std::u16string_view name) { return Take(u"</") && Take(name) && Take(u">"); }
    void SkipSpace() {
        while (pos_ < s_.size() &&
               (s_[pos_] == u' ' || s_[pos_] == u'\t' || s_[pos_] == u'\r' || s_[pos_] == u'\n'))
            ++pos_;
    }

    // Character data up to the next '<'.
    bool Content(std::u32string* out) {
        while (pos_ < s_.size() && s_[pos_] != u'<') {
            char16_t c = s_[pos_];
            // The position still stands on the ampersand, where Reference expects it.
            if (c == u'&') {
                char32_t r;
                if (!Reference(&r)) return false;
                out->push_back(r);
                continue;
            }
            ++pos_;
            if (c >= 0xD800 && c <= 0xDBFF && pos_ < s_.size() && s_[pos_] >= 0xDC00 && s_[pos_] <= 0xDFFF) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. An unpaired high surrogate does not swallow the unit after it.
                out->push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s_[pos_] - 0xDC00));
                ++pos_;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                out->push_back(kReplacement);
            } else {
                out->push_back(c);
            }
        }
        // Running out of input before a '<' is a failure; empty content is accepted.
        return pos_ < s_.size();
    }

    bool Reference(char32_t* out) {
        const size_t end = s_.find(u';', pos_);
        // The limit keeps a stray ampersand from being paired with a semicolon far along in the
        // text.
        if (end == std::u16string_view::npos || end - pos_ > 12) return false;
        const std::u16string_view name = s_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        if (name == u"amp")
            *out = u'&';
        else if (name == u"lt")
            *out = u'<';
        else if (name == u"gt")
            *out = u'>';
        else if (name == u"quot")
            *out = u'"';
        else if (name == u"apos")
            *out = u'\'';
        else if (name.size() >= 2 && name[0] == u'#')
            return CharacterReference(name.substr(1), out);
        else
            return false;
        return true;
    }

    static bool CharacterReference(std::u16string_view digits, char32_t* out) {
        int base = 10;
        if (digits[0] == u'x') {
            base = 16;
            digits.remove_prefix(1);
        }
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t v = 0;
        for (char16_t d : digits) {
            int x;
            if (d >= u'0' && d <= u'9')
                x = d - u'0';
            else if (base == 16 && d >= u'a' && d <= u'f')
                x = d - u'a' + 10;
            else if (base == 16 && d >= u'A' && d <= u'F')
                x = d - u'A' + 10;
            else
                return false;
            v = v * base + x;
            // Checked after each digit, so v stays small enough that the next multiplication
            // cannot overflow 32 bits. For "x41" v goes 4, then 4 * 16 + 1 = 65.
            if (v > 0x10FFFF) return false;
        }
        // XML allows no character 0 and no surrogate code points.
        if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return false;
        *out = v;
        return true;
    }

    bool Number(int64_t* out) {
        SkipSpace();
        bool negative = Take(u"-");
        const size_t start = pos_;
        int64_t v = 0;
        while (pos_ < s_.size() && s_[pos_] >= u'0' && s_[pos_] <= u'9') {
            // Eighteen digits always fit in int64_t, so a nineteenth is refused before it is
            // added. Leading zeros count toward the limit.
            if (pos_ - start >= 18) return false;
            v = v * 10 + (s_[pos_] - u'0');
            ++pos_;
        }
        if (pos_ == start) return false;
        *out = negative ? -v : v;
        SkipSpace();
        return true;
    }

    std::u16string_view s_;
    size_t pos_ = 0;
};

}  // namespace

std::optional<SetTextSettings> ParseSetText(std::u16string_view xml) {
    return SetTextParser(xml).Parse();
}
