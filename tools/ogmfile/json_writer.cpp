/*
 * Builds JSON by appending to one string and places the commas and colons itself, so callers only
 * name keys and values. Keys, values and opening brackets first pass through BeforeValue, which
 * looks at a stack with one flag per open container and at the flag Key leaves behind. Callers
 * must close each container they open and follow each key with one value.
 */
#include "tools/ogmfile/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/bstr.h"

// Writes the comma due before the next item, if one is. A value after its key needs none, as the
// key has already taken the comma's place in the object. For keys a and b, a clears the object's
// flag, its value clears afterKey_, and b then finds the flag false and writes the comma. At the
// top level the stack is empty and nothing is written.
void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) text_ += ", ";
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    text_ += '{';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    // Needs an open container. The outer one's flag was cleared when this one began, so the next
    // sibling gets its comma.
    first_.pop_back();
    text_ += '}';
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    text_ += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    first_.pop_back();
    text_ += ']';
    return *this;
}

JsonWriter& JsonWriter::Key(const std::string& key) {
    BeforeValue();
    AppendEscaped(text_, key);
    text_ += ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(const std::string& value) {
    BeforeValue();
    AppendEscaped(text_, value);
    return *this;
}

JsonWriter& JsonWriter::Integer(std::int64_t value) {
    BeforeValue();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Number(double value) {
    BeforeValue();
    if (!std::isfinite(value)) {
        text_ += "null";
        return *this;
    }
    // The shortest form that reads back as the same double, in plain notation for ordinary magnitudes; whole
    // values keep a ".0" so that they read as floating-point numbers.
    char buffer[64];
    const bool plain = std::fabs(value) < 1e15;
    const auto result = plain
                            ? std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed)
                            : std::to_chars(buffer, buffer + sizeof(buffer), value);
    const std::string number(buffer, result.ptr);
    text_ += number;
    // The value 25.0 comes out of to_chars as 25 and gets the suffix; 1e+20 has an exponent and
    // stays as it is.
    if (number.find_first_of(".eE") == std::string::npos) text_ += ".0";
    return *this;
}

JsonWriter& JsonWriter::Boolean(bool value) {
    BeforeValue();
    text_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    text_ += "null";
    return *this;
}

void JsonWriter::AppendEscaped(std::string& out, const std::string& value) {
    out += '"';
    // JSON text is UTF-8: bytes of a file name that are not (a Latin-1 name) show as U+FFFD.
    for (unsigned char c : Utf8FromUtf16(Utf16FromUtf8(value))) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof(escape), "\\u%04x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}
