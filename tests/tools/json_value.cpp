/*
 * Parses JSON text by recursive descent into a tree of JsonValue. ParseJson starts one Parser,
 * whose Value looks at the next character and passes control to the reader for that kind; arrays
 * and objects call Value again for their contents. The readers share one position in the text, and
 * a false from any of them travels up and ends the parse.
 */
#include "json_value.h"

#include <cctype>
#include <cstdlib>

namespace {

// Keeps a reference to the text, which must therefore outlive the parser.
class Parser {
  public:
    explicit Parser(const std::string& text) : text_(text) {}

    // Expects a freshly made JsonValue: null leaves it untouched, and strings, arrays and objects
    // add to what is there.
    bool Value(JsonValue* out) {
        Skip();
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        if (c == '{') return Object(out);
        if (c == '[') return Array(out);
        if (c == '"') {
            out->kind = JsonValue::Kind::kString;
            return String(&out->string);
        }
        if (Word("null")) return true;
        if (Word("true") || Word("false")) {
            out->kind = JsonValue::Kind::kBool;
            // Word has already moved past the literal, so its last two letters decide: "true" ends
            // in "ue", "false" in "se".
            out->boolean = text_[pos_ - 1] == 'e' && text_[pos_ - 2] == 'u';
            return true;
        }
        return Number(out);
    }
    bool AtEnd() {
        Skip();
        return pos_ == text_.size();
    }

  private:
    void Skip() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    bool Word(const char* word) {
        const std::string w = word;
        if (text_.compare(pos_, w.size(), w) != 0) return false;
        pos_ += w.size();
        return true;
    }
    // Gathers the characters a number may contain and leaves the grammar to strtod, which must
    // consume them all. "-1.5e3" gives -1500 with integral false; "1-2" is gathered whole, but
    // strtod stops at the second '-', so it fails.
    bool Number(JsonValue* out) {
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        bool digits = false, integral = true;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (std::isdigit(static_cast<unsigned char>(c)))
                digits = true;
            else if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')
                integral = false;
            else
                break;
            ++pos_;
        }
        // Also the way out for characters that start no value, such as a stray ']' or a lone '-'.
        if (!digits) return false;
        const std::string number = text_.substr(start, pos_ - start);
        char* end = nullptr;
        out->number = std::strtod(number.c_str(), &end);
        if (*end != '\0') return false;
        out->kind = JsonValue::Kind::kNumber;
        out->integral = integral;
        return true;
    }
    // Called with the position on the opening quote and leaves it just after the closing one; text
    // that ends earlier fails.
    bool String(std::string* out) {
        ++pos_;  // the quote
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (pos_ >= text_.size()) return false;
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out->push_back(e);
                    break;
                case 'b':
                    out->push_back('\b');
                    break;
                case 'f':
                    out->push_back('\f');
                    break;
                case 'n':
                    out->push_back('\n');
                    break;
                case 'r':
                    out->push_back('\r');
                    break;
                case 't':
                    out->push_back('\t');
                    break;
                case 'u': {
                    if (text_.size() - pos_ < 4) return false;
                    const long code = std::strtol(text_.substr(pos_, 4).c_str(), nullptr, 16);
                    pos_ += 4;
                    if (code >= 0x80) return false;  // the tool escapes control characters only
                    out->push_back(static_cast<char>(code));
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }
    bool Array(JsonValue* out) {
        out->kind = JsonValue::Kind::kArray;
        ++pos_;
        Skip();
        // The empty array is handled before the loop because the loop demands a value first; that
        // also makes "[1,]" fail, as no value starts at ']'.
        if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, true;
        for (;;) {
            JsonValue item;
            if (!Value(&item)) return false;
            out->array.push_back(std::move(item));
            Skip();
            if (pos_ >= text_.size()) return false;
            if (text_[pos_] == ']') return ++pos_, true;
            if (text_[pos_++] != ',') return false;
        }
    }
    bool Object(JsonValue* out) {
        out->kind = JsonValue::Kind::kObject;
        ++pos_;
        Skip();
        if (pos_ < text_.size() && text_[pos_] == '}') return ++pos_, true;
        for (;;) {
            Skip();
            std::string key;
            // String skips its first character unseen, so the quote must be checked before the
            // call.
            if (pos_ >= text_.size() || text_[pos_] != '"' || !String(&key)) return false;
            Skip();
            if (pos_ >= text_.size() || text_[pos_++] != ':') return false;
            JsonValue value;
            // A repeated key fails the parse instead of silently keeping one of the two values.
            if (!Value(&value) || out->object.count(key)) return false;
            out->object.emplace(key, std::move(value));
            Skip();
            if (pos_ >= text_.size()) return false;
            if (text_[pos_] == '}') return ++pos_, true;
            if (text_[pos_++] != ',') return false;
        }
    }

    const std::string& text_;
    std::size_t pos_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
    // Static, so the returned reference stays valid, and lookups can be chained through absent
    // keys: each further step finds an empty object and gives null again.
    static const JsonValue missing;
    auto it = object.find(key);
    return it == object.end() ? missing : it->second;
}

std::optional<JsonValue> ParseJson(const std::string& text) {
    Parser parser(text);
    JsonValue value;
    // AtEnd rejects leftovers: "1 2" reads 1, skips the space and stops at the 2, so nothing is
    // returned.
    if (!parser.Value(&value) || !parser.AtEnd()) return std::nullopt;
    return value;
}
