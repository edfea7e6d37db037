#pragma once
// A minimal JSON reader for one top-level object, and JSON string quoting.

#include <cstdint>
#include <map>
#include <string>

namespace update {

struct JsonValue {
    int kind = 0;        // 0 null, 1 boolean, 2 number, 3 string, 4 array or object
    std::string text;    // decoded UTF-8 of a string value
    double number = 0;
    bool flag = false;
};

using JsonObject = std::map<std::string, JsonValue>;

// Reads exactly one object. Nested arrays and objects are checked and kept
// only as kind 4. On failure out is empty and *error (when given) reads
// "bad JSON: <reason> at <offset>".
bool parseJsonObject(const std::string& text, JsonObject& out, std::string* error);

// The JSON string literal of a byte string (UTF-8 passes unchanged).
std::string quoteJson(const std::string& s);

// Appends a code point as UTF-8.
void appendUtf8(std::string& out, uint32_t cp);

} // namespace update
