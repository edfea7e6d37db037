/*
 * Checks a small JSON reader, its quoting counterpart and a version comparison. The JSON tests
 * pass literal text to parseJsonObject and examine the resulting map from key to value, or the
 * exact error with its byte offset; quoting is proved by sending text through quoteJson and back
 * through the reader. The version tests compare pairs in both directions, then try the splitting
 * and number helpers one by one.
 */
#include "update/json.hpp"
#include "update/version.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using update::JsonObject;
using update::parseJsonObject;

namespace {

// An input and the full message expected for it. Offsets count bytes from 0.
struct JsonError {
    std::string text;
    std::string error;
};

TEST(UpdateJson, ErrorsTellWhatAndWhere) {
    // The opening text takes offsets 0 to 4, so the first bracket is at 5 and the 65th at 69, the
    // offset the error must name.
    const std::string x65 = "{\"a\":" + std::string(65, '[') + std::string(65, ']') + "}";
    // The offset is where reading got stuck, not where the value began. In {"a":tru} the word
    // starts at 5 and the mismatch is the brace at 8; in {"a":1,} the comma calls for another key,
    // so the brace at 7 is the error.
    const JsonError cases[] = {
        {"", "bad JSON: expected '{' at 0"},
        {"[1,2]", "bad JSON: expected '{' at 0"},
        {"{\"a\":1,}", "bad JSON: expected '\"' at 7"},
        {"{\"a\":1 x", "bad JSON: expected '}' at 7"},
        {"{\"a\" 1}", "bad JSON: expected ':' at 5"},
        {"{\"a\":[1 2]}", "bad JSON: expected ']' at 8"},
        {"{} x", "bad JSON: text after the object at 3"},
        {"{\"a\":tru}", "bad JSON: expected true at 8"},
        {"{\"a\":nul", "bad JSON: expected null at 8"},
        {"{\"a\":fals}", "bad JSON: expected false at 9"},
        {"{\"a\":-}", "bad JSON: bad number at 6"},
        {"{\"a\":1e}", "bad JSON: bad number at 7"},
        {"{\"a\":1.2.3}", "bad JSON: bad number at 10"},
        {"{\"a\":1-2}", "bad JSON: bad number at 8"},
        {"{\"a\":+1}", "bad JSON: unexpected character at 5"},
        {"{\"a\":", "bad JSON: unexpected character at 5"},
        {"{\"a\":\"x\ty\"}", "bad JSON: control character in a string at 7"},
        {"{\"a\":\"abc", "bad JSON: unterminated string at 9"},
        {"{\"a\":\"\\", "bad JSON: unterminated string at 7"},
        {"{\"a\":\"\\x\"}", "bad JSON: bad escape at 7"},
        {"{\"a\":\"\\u12", "bad JSON: short \\u escape at 8"},
        {"{\"a\":\"\\u12g4\"}", "bad JSON: bad \\u escape at 10"},
        {x65, "bad JSON: too deep at 69"},
    };
    for (const JsonError& c : cases) {
        JsonObject out;
        // A leftover entry shows that a failed parse empties the map, so callers can't mistake old
        // values for new ones.
        out["stale"] = {};
        std::string error;
        EXPECT_FALSE(parseJsonObject(c.text, out, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_TRUE(out.empty()) << c.text;
    }
    JsonObject out;
    EXPECT_FALSE(parseJsonObject("nope", out, nullptr)); // no error text wanted
}

// The kinds are 0 for null, 1 for true or false, 2 for a number, 3 for a string and 4 for an
// object or array.
TEST(UpdateJson, ValuesOfEveryKind) {
    JsonObject out;
    std::string error;
    // Starts with a UTF-8 byte order mark, which is skipped. The numbers 01 and 1. are not valid
    // in standard JSON, but this reader takes them.
    const std::string text = "\xEF\xBB\xBF {\"s\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\", \"n\": -0.5e2, \"t\":true, "
                             "\"f\":false, \"z\":null, \"o\":{\"inner\":[1,{\"x\":2}]}, \"a\":[], \"s\":\"again\", "
                             "\"lead\":01, \"dot\":1., \"big\":1e400} \n";
    ASSERT_TRUE(parseJsonObject(text, out, &error)) << error;
    // Eleven members are written, but "s" occurs twice, which leaves ten keys.
    EXPECT_EQ(out.size(), 10u);
    EXPECT_EQ(out["s"].kind, 3);
    EXPECT_EQ(out["s"].text, "again"); // a repeated key keeps its last value
    EXPECT_EQ(out["n"].kind, 2);
    EXPECT_EQ(out["n"].number, -50.0);
    EXPECT_EQ(out["t"].kind, 1);
    EXPECT_TRUE(out["t"].flag);
    EXPECT_EQ(out["f"].kind, 1);
    EXPECT_FALSE(out["f"].flag);
    EXPECT_EQ(out["z"].kind, 0);
    EXPECT_EQ(out["o"].kind, 4);
    EXPECT_TRUE(out["o"].text.empty());
    // Nested content is checked for syntax but not stored: the outer map gets neither the inner
    // key nor its text.
    EXPECT_EQ(out.count("inner"), 0u);
    EXPECT_EQ(out["a"].kind, 4);
    EXPECT_EQ(out["lead"].number, 1.0);
    EXPECT_EQ(out["dot"].number, 1.0);
    // 1e400 is beyond the range of a double and becomes infinity without an error, so code that
    // uses number has to expect that.
    EXPECT_TRUE(std::isinf(out["big"].number));
    EXPECT_GT(out["big"].number, 0);

    // Parsed again on its own, since the repeated key above replaced the value with the escapes.
    ASSERT_TRUE(parseJsonObject("{\"s\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"}", out, &error));
    EXPECT_EQ(out["s"].text, "a\"b\\c/d\b\f\n\r\t");
}

TEST(UpdateJson, EmptyObjectsTrailingNulAndDepth) {
    JsonObject out;
    std::string error;
    EXPECT_TRUE(parseJsonObject(" \t\r\n{ } \n", out, &error));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(parseJsonObject("\xEF\xBB\xBF{}", out, &error));
    // The explicit length of 17 keeps the zero byte and the text behind it; a plain literal would
    // stop at the zero. Text after a zero byte is ignored, whereas "{} x" is refused.
    EXPECT_TRUE(parseJsonObject(std::string("{\"a\":1} \0 garbage", 17), out, &error));
    EXPECT_EQ(out["a"].number, 1.0);
    // Exactly 64 levels, one fewer than the text refused in the error table.
    const std::string deep = "{\"a\":" + std::string(64, '[') + std::string(64, ']') + "}";
    EXPECT_TRUE(parseJsonObject(deep, out, &error)) << error;
    // Plain values count towards the depth too. The 64 nested objects fill levels 1 to 64, so the
    // number inside the last one is one too deep, while 64 empty arrays still pass.
    const std::string deepObjects = [] {
        std::string s = "{\"a\":";
        for (int i = 0; i < 64; ++i) s += "{\"k\":";
        s += "1";
        for (int i = 0; i < 64; ++i) s += "}";
        return s + "}";
    }();
    EXPECT_FALSE(parseJsonObject(deepObjects, out, &error)); // the 1 sits at depth 65
    EXPECT_EQ(error.rfind("bad JSON: too deep", 0), 0u) << error;
}

TEST(UpdateJson, UnicodeEscapes) {
    struct Case {
        std::string escaped;
        std::string bytes;
    };
    // A surrogate pair is joined: d83d and de00 give 10000 + f400 + 200 = 1f600 in hex, four bytes
    // in UTF-8. A high half followed by an escape that isn't a low half becomes U+FFFD, and the
    // second escape is still decoded.
    const Case cases[] = {
        {"\\u00e9", "\xC3\xA9"},
        {"\\u0041", "A"},
        {"\\u20AC", "\xE2\x82\xAC"},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\ud83d\\u0041", "\xEF\xBF\xBD" "A"},
        {"\\ud83dx", "\xED\xA0\xBDx"},  // a lone high surrogate is kept as it is
        {"\\ude00", "\xED\xB8\x80"},    // so is a lone low one
        {"caf\xC3\xA9", "caf\xC3\xA9"}, // raw UTF-8 passes
    };
    for (const Case& c : cases) {
        JsonObject out;
        std::string error;
        ASSERT_TRUE(parseJsonObject("{\"k\":\"" + c.escaped + "\"}", out, &error)) << c.escaped << error;
        EXPECT_EQ(out["k"].text, c.bytes) << c.escaped;
    }
}

TEST(UpdateJson, Quoting) {
    EXPECT_EQ(update::quoteJson(""), "\"\"");
    EXPECT_EQ(update::quoteJson(std::string("\x01", 1)), "\"\\u0001\"");
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once.
    EXPECT_EQ(update::quoteJson(std::string("\0\x1f", 2)), "\"\\u0000\\u001f\"");
    EXPECT_EQ(update::quoteJson("a\tb\nc\rd\"e\\f"), "\"a\\tb\\nc\\rd\\\"e\\\\f\"");
    // Only quotes, backslashes and bytes below 0x20 need escaping; 0x7F, the slash and UTF-8 bytes
    // pass unchanged.
    EXPECT_EQ(update::quoteJson("\xC3\xA9\x7F/"), "\"\xC3\xA9\x7F/\"");
    // Every byte survives a round trip through the reader.
    std::string all;
    // Runs from 1 to 255, so the zero byte is covered only by the check above. The result isn't
    // valid UTF-8, which shows that neither side validates the encoding.
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    JsonObject out;
    std::string error;
    ASSERT_TRUE(parseJsonObject("{\"k\":" + update::quoteJson(all) + "}", out, &error)) << error;
    EXPECT_EQ(out["k"].text, all);
}

// expected is the exact result for a against b: -1, 0 or 1.
struct VersionCase {
    const char* a;
    const char* b;
    int expected;
};

TEST(UpdateVersion, ComparesBothWays) {
    // Number parts compare by value, so 0.2.0 is below 0.10.0, and missing ones count as zero, so
    // 1.0 equals 1.0.0. A pre-release sorts before its release and anything after "+" is ignored.
    // The twenty-digit case exceeds 64 bits, so the parts can't be compared as machine integers.
    const VersionCase cases[] = {
        {"0.1.0", "0.1.0", 0},        {"1.0", "1.0.0", 0},           {"1.01", "1.1", 0},
        {"0.2.0", "0.10.0", -1},      {"0.1.1", "0.1.0", 1},         {"1.0.0-beta", "1.0.0", -1},
        {"1.0.0+abc", "1.0.0", 0},    {"1.0.0+x-y", "1.0.0", 0},     {"1.0.0-rc.2", "1.0.0-rc.10", -1},
        {"1.0.0-alpha", "1.0.0-beta", -1}, {"1.2", "1.2a", -1},      {"1.2a", "1.2b", -1},
        {"1.2.0", "1.2.a", -1},       {"ver1.2", "1.2", 1},          {"1..2", "1.0.2", -1},
        {"", "", 0},                  {"", "0", -1},                 {"1.0.0-rc1", "1.0.0-rc01", 0},
        {"99999999999999999999.0", "99999999999999999998.9", 1},    {"1.0\xC3\xA9", "1.0z", 1},
        {"1.0.0-rc", "1.0.0-rc", 0},
    };
    for (const VersionCase& c : cases) {
        EXPECT_EQ(update::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the sides must flip the sign, which catches a rule that is applied to one side
        // only.
        EXPECT_EQ(update::compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(UpdateVersion, Pieces) {
    std::string core, pre;
    // The build part is cut at "+" and only the first hyphen separates core from pre-release, so
    // the hyphen in "rc.1-x" stays.
    update::splitVersion("1.2.3-rc.1-x+build-7", core, pre);
    EXPECT_EQ(core, "1.2.3");
    EXPECT_EQ(pre, "rc.1-x");
    // splitDots returns at least one part, even for empty text, while splitRuns returns none.
    EXPECT_EQ(update::splitDots(""), std::vector<std::string>{""});
    EXPECT_EQ(update::splitDots("1..2."), (std::vector<std::string>{"1", "", "2", ""}));
    EXPECT_EQ(update::splitRuns("rc10b2"), (std::vector<std::string>{"rc", "10", "b", "2"}));
    EXPECT_TRUE(update::splitRuns("").empty());
    // Leading zeros don't count, so "000" shrinks to nothing and equals the empty text. "0010"
    // becomes "10", which is longer than "9" and therefore greater, although plain text order
    // would say otherwise.
    EXPECT_EQ(update::compareNumeric("000", ""), 0);
    EXPECT_EQ(update::compareNumeric("0010", "9"), 1);
    EXPECT_FALSE(update::isAllDigits(""));
    EXPECT_FALSE(update::isAllDigits("1a"));
    EXPECT_TRUE(update::isAllDigits("0123"));
}

} // namespace
