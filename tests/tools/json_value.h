// A strict reader of JSON text for checking the tool's JSON output: the whole text must be one value.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct JsonValue {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
    bool boolean = false;
    double number = 0.0;
    bool integral = false;  // written without fraction or exponent
    std::string string;
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue> object;

    const JsonValue& operator[](const std::string& key) const;  // a null value when missing
};

// Nothing when the text is not exactly one JSON value (white space around it allowed).
std::optional<JsonValue> ParseJson(const std::string& text);
