/*
 * Scans a French text byte by byte and returns a message for the first spacing fault found, or an
 * empty string. The UTF-8 check runs first, because the later tests match "»", "«" and the
 * no-break space as two-byte sequences.
 */
#include "typography.hpp"

#include <cctype>

namespace texttest {

namespace {

bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 0xC2 >> 5 is 6, so two bytes. A stray continuation byte
        // gives 0 and fails.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += n;
    }
    return true;
}

const std::string kNb = "\u00a0";

bool nbBefore(const std::string& s, size_t i) { return i >= 2 && s.compare(i - 2, 2, kNb) == 0; }

}  // namespace

std::string typographyFault(const std::string& s) {
    if (!validUtf8(s)) return "not UTF-8";
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':' || c == '!' || c == ';' || c == '%') {
            if (!nbBefore(s, i)) return std::string("no no-break space before '") + c + "'";
        }
        if (s.compare(i, 2, "»") == 0 && !nbBefore(s, i)) return "no no-break space before '»'";
        if (s.compare(i, 2, "«") == 0 && s.compare(i + 2, 2, kNb) != 0) return "no no-break space after '«'";
        // A unit after a number: "12 m", "40 ms".
        if (std::isdigit(static_cast<unsigned char>(c)) && s.compare(i + 1, 2, " m") == 0) {
            // In "12 m" the match starts at the 2 and j lands on the end, a fault; in "3 mines" j
            // lands on a letter, so it passes.
            size_t j = i + 3;
            if (j < s.size() && s[j] == 's') ++j;
            if (j == s.size() || !std::isalpha(static_cast<unsigned char>(s[j])))
                return "plain space before a unit";
        }
    }
    return {};
}

}  // namespace texttest
