/*
 * Turns the text of one JSON object into a flat map, and turns byte strings into JSON literals.
 * parseJsonObject walks the outermost members itself and leaves their values to a JsonReader, a
 * recursive reader whose methods share one offset and move it forward. Nested arrays and objects
 * go through the same code, but only to check their syntax. A syntax error is thrown by fail()
 * from whatever depth and caught once, in parseJsonObject, which turns it into a false return.
 */
#include "update/json.hpp"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

namespace update {

namespace {

// Bounds the recursion of parseValue, so deeply nested text gives an error instead of using up the
// stack. Top-level values are read at depth 1, so a value inside 63 nested arrays is at depth 64
// and passes, and one level more fails.
constexpr int kMaxDepth = 64;

// strtod takes its decimal point from the process locale, and where that is a comma "1.5" would
// stop at the dot. This fixed "C" locale is made on first use and kept until the process ends.
locale_t classicLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Only gathers candidate bytes and doesn't look at their order: "1-2" passes here and is refused
// after the conversion. Leaving out other letters keeps hexadecimal, "inf" and "nan" away from
// strtod_l.
bool isNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

} // namespace

// Reader state: the text (not copied) and the offset of the next byte.
class JsonReader {
public:
    // The string must outlive the reader, which holds a reference to it.
    explicit JsonReader(const std::string& t) : text(t) {}

    const std::string& text;
    size_t pos = 0;

    // The offset counts bytes from the start of the text, a byte order mark included. For a bad
    // escape it points at the byte after the backslash.
    [[noreturn]] void fail(const std::string& message) const {
        throw std::runtime_error(message + " at " + std::to_string(pos));
    }

    void skipSpace() {
        while (pos < text.size() && isSpace(text[pos])) ++pos;
    }

    // Gives the next significant byte without consuming it. The end of the text reads as '\0',
    // which no caller accepts as a token, so truncated input ends in the normal error paths.
    char peek() {
        skipSpace();
        return pos < text.size() ? text[pos] : '\0';
    }

    void expect(char c) {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++pos;
    }

    // Doesn't look at what follows the word: in "truex" the x is refused by the caller, which
    // wants a comma or a closing bracket there.
    void expectWord(const char* word) {
        for (const char* w = word; *w; ++w) {
            if (pos >= text.size() || text[pos] != *w) fail(std::string("expected ") + word);
            ++pos;
        }
    }

    uint32_t hex4() {
        // pos is at most text.size() here, so the subtraction can't wrap, and the four reads below
        // stay inside the text.
        if (text.size() - pos < 4) fail("short \\u escape");
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[pos];
            uint32_t d;
            if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
            else fail("bad \\u escape");
            // Each digit moves the earlier ones up by four bits: "00e9" gives 0, 0, 14 and then 14
            // * 16 + 9 = 233.
            v = v * 16 + d;
            ++pos;
        }
        return v;
    }

    // Consumes both quotes and returns the decoded bytes. White space is skipped before the
    // opening quote only; inside the string it is content.
    std::string parseString() {
        expect('"');
        std::string out;
        while (true) {
            if (pos >= text.size()) fail("unterminated string");
            // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and be taken for a
            // control character below.
            const unsigned char c = static_cast<unsigned char>(text[pos]);
            if (c == '"') {
                ++pos;
                return out;
            }
            if (c < 0x20) fail("control character in a string");
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                ++pos;
                continue;
            }
            ++pos;
            if (pos >= text.size()) fail("unterminated string");
            const char e = text[pos];
            switch (e) {
            case '"': case '\\': case '/': out.push_back(e); ++pos; break;
            case 'b': out.push_back('\b'); ++pos; break;
            case 'f': out.push_back('\f'); ++pos; break;
            case 'n': out.push_back('\n'); ++pos; break;
            case 'r': out.push_back('\r'); ++pos; break;
            case 't': out.push_back('\t'); ++pos; break;
            case 'u': {
                ++pos;
                uint32_t cp = hex4();
                // Characters above U+FFFF are written as two escapes, a high and a low surrogate,
                // so a high one looks ahead for its partner.
                if (cp >= 0xD800 && cp <= 0xDBFF && text.size() - pos >= 2 && text[pos] == '\\' &&
                    text[pos + 1] == 'u') {
                    pos += 2;
                    const uint32_t lo = hex4();
                    if (lo >= 0xDC00 && lo <= 0xDFFF) {
                        // Each half carries ten bits. D83D and DE00 give 0x10000 + 0x3D * 0x400 +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + (cp - 0xD800) * 0x400 + (lo - 0xDC00);
                    } else {
                        // The second escape is no partner, so the first becomes the replacement
                        // character and the second is kept: D83D followed by 0041 gives U+FFFD and
                        // "A".
                        appendUtf8(out, 0xFFFD);
                        cp = lo;
                    }
                }
                appendUtf8(out, cp);
                break;
            }
            default: fail("bad escape");
            }
        }
    }

    // Reads one value and leaves pos just behind it. Results of the recursive calls are dropped,
    // so an array or object reports nothing but its kind.
    JsonValue parseValue(int depth) {
        if (depth > kMaxDepth) fail("too deep");
        JsonValue v;
        const char c = peek();
        if (c == '"') {
            v.kind = 3;
            v.text = parseString();
        } else if (c == '{') {
            ++pos;
            v.kind = 4;
            if (peek() == '}') {
                ++pos;
            } else {
                while (true) {
                    parseString();
                    expect(':');
                    parseValue(depth + 1);
                    if (peek() != ',') break;
                    // After a comma the loop demands another key, so a trailing comma as in
                    // {"a":1,} is an error.
                    ++pos;
                }
                expect('}');
            }
        } else if (c == '[') {
            ++pos;
            v.kind = 4;
            if (peek() == ']') {
                ++pos;
            } else {
                parseValue(depth + 1);
                while (peek() == ',') {
                    ++pos;
                    parseValue(depth + 1);
                }
                expect(']');
            }
        } else if (c == 't') {
            expectWord("true");
            v.kind = 1;
            v.flag = true;
        } else if (c == 'f') {
            expectWord("false");
            v.kind = 1;
        } else if (c == 'n') {
            expectWord("null");
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const size_t start = pos;
            while (pos < text.size() && isNumberByte(text[pos])) ++pos;
            // strtod_l needs a terminated string; the copy also keeps it from reading on into the
            // text that follows.
            const std::string run = text.substr(start, pos - start);
            char* end = nullptr;
            v.number = strtod_l(run.c_str(), &end, classicLocale());
            // The whole run must be used up: "1.5" passes, "1-2" stops after the 1, and "-" alone
            // converts nothing. "1e999" passes as infinity, so users of a number must check its
            // range.
            if (end != run.c_str() + run.size()) fail("bad number");
            v.kind = 2;
        } else {
            fail("unexpected character");
        }
        return v;
    }
};

bool parseJsonObject(const std::string& text, JsonObject& out, std::string* error) {
    out.clear();
    JsonReader r(text);
    try {
        // A UTF-8 byte order mark is not JSON white space, so without this skip the expect below
        // would fail on it.
        if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
            static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
            r.pos = 3;
        }
        r.expect('{');
        if (r.peek() != '}') {
            while (true) {
                std::string key = r.parseString();
                r.expect(':');
                // A repeated key overwrites the earlier value, so the last one counts.
                out[std::move(key)] = r.parseValue(1);
                r.skipSpace();
                if (r.pos >= text.size() || text[r.pos] != ',') break;
                ++r.pos;
            }
            if (r.peek() != '}') r.fail("expected '}'");
        }
        ++r.pos;
        r.skipSpace();
        // White space may follow the object, and a NUL byte there counts as the end of the text.
        if (r.pos < text.size() && text[r.pos] != '\0') r.fail("text after the object");
        return true;
    } catch (const std::exception& e) {
        // Members read before the error are dropped, so a caller never sees half an object.
        out.clear();
        if (error) *error = std::string("bad JSON: ") + e.what();
        return false;
    }
}

std::string quoteJson(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    // The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up reach the plain copy and
    // aren't escaped as values below 0x20.
    for (unsigned char c : s) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
    return out;
}

// The first byte tells the length, and each following byte carries six bits: U+00E9 gives 0xC0 | 3
// and 0x80 | 0x29, the bytes C3 A9. parseString passes at most 0x10FFFF, the highest value of a
// surrogate pair, so four bytes are enough.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0xFFFF) {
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

} // namespace update
