// A small JSON writer for the tool's machine-readable output: objects, arrays, strings (escaped as JSON
// requires), whole and floating-point numbers, booleans, null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The key of the next value inside an object.
    JsonWriter& Key(const std::string& key);
    JsonWriter& String(const std::string& value);
    JsonWriter& Integer(std::int64_t value);
    // Non-finite values, which JSON cannot hold, are written as null.
    JsonWriter& Number(double value);
    JsonWriter& Boolean(bool value);
    JsonWriter& Null();

    const std::string& Text() const { return text_; }

  private:
    void BeforeValue();
    static void AppendEscaped(std::string& out, const std::string& value);
    std::string text_;
    std::vector<bool> first_;  // per open container: no element written yet
    bool afterKey_ = false;
};
