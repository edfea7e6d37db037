/*
 * Orders two version texts: compareVersions splits each into a core and a prerelease, compares the
 * cores component by component, and lets the prereleases decide only when the cores tie. Digit
 * runs stay text throughout, so a number of any length compares without overflow. The functions
 * share no state.
 */
#include "update/version.hpp"

#include <algorithm>

namespace update {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Unsigned byte order, the shorter text first when one is a prefix.
int compareBytes(const std::string& a, const std::string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        // Without the cast a byte above 0x7F could be negative, where char is signed, and sort
        // before ASCII.
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace

bool isAllDigits(const std::string& s) {
    // Empty is not a number: the middle component of "1..2" goes to compareRuns, has no runs
    // there, and sorts before "0".
    if (s.empty()) return false;
    for (char c : s) {
        if (!isDigit(c)) return false;
    }
    return true;
}

void splitVersion(std::string v, std::string& core, std::string& prerelease) {
    // The '+' is cut first so that a dash inside build metadata starts no prerelease: "1.2+a-b"
    // gives the core "1.2" and nothing else.
    const size_t plus = v.find('+');
    if (plus != std::string::npos) v.resize(plus);
    const size_t dash = v.find('-');
    if (dash == std::string::npos) {
        core = v;
        prerelease.clear();
    } else {
        core = v.substr(0, dash);
        prerelease = v.substr(dash + 1);
    }
}

std::vector<std::string> splitDots(const std::string& core) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = core.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(core.substr(start));
            return parts;
        }
        parts.push_back(core.substr(start, dot - start));
        start = dot + 1;
    }
}

std::vector<std::string> splitRuns(const std::string& s) {
    std::vector<std::string> runs;
    size_t i = 0;
    while (i < s.size()) {
        const bool digits = isDigit(s[i]);
        size_t j = i;
        while (j < s.size() && isDigit(s[j]) == digits) ++j;
        runs.push_back(s.substr(i, j - i));
        i = j;
    }
    return runs;
}

int compareNumeric(std::string a, std::string b) {
    // A text of zeros only is erased whole, so "000" and "0" both become empty and compare equal.
    a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
    b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
    // With leading zeros gone, more digits means a larger number: "10" beats "9".
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return compareBytes(a, b);
}

int compareRuns(const std::string& a, const std::string& b) {
    const std::vector<std::string> ra = splitRuns(a);
    const std::vector<std::string> rb = splitRuns(b);
    const size_t n = ra.size() < rb.size() ? ra.size() : rb.size();
    for (size_t i = 0; i < n; ++i) {
        const bool da = isDigit(ra[i][0]);
        const bool db = isDigit(rb[i][0]);
        // A digit run sorts before a text run, so prerelease "1" is older than "alpha".
        if (da != db) return da ? -1 : 1;
        const int c = da ? compareNumeric(ra[i], rb[i]) : compareBytes(ra[i], rb[i]);
        if (c != 0) return c;
    }
    if (ra.size() == rb.size()) return 0;
    // All shared runs are equal here, and the text with runs left over is newer: "rc" comes before
    // "rc1".
    return ra.size() < rb.size() ? -1 : 1;
}

int32_t compareVersions(const std::string& a, const std::string& b) {
    std::string coreA, preA, coreB, preB;
    splitVersion(a, coreA, preA);
    splitVersion(b, coreB, preB);
    const std::vector<std::string> pa = splitDots(coreA);
    const std::vector<std::string> pb = splitDots(coreB);
    const size_t n = pa.size() > pb.size() ? pa.size() : pb.size();
    for (size_t i = 0; i < n; ++i) {
        // A missing component counts as 0, which makes "1.2" equal to "1.2.0".
        const std::string x = i < pa.size() ? pa[i] : "0";
        const std::string y = i < pb.size() ? pb[i] : "0";
        const int c = isAllDigits(x) && isAllDigits(y) ? compareNumeric(x, y) : compareRuns(x, y);
        if (c != 0) return c;
    }
    if (preA == preB) return 0;
    // With equal cores, a release is newer than its prereleases: "1.0" beats "1.0-rc1".
    if (preA.empty()) return 1;
    if (preB.empty()) return -1;
    return compareRuns(preA, preB);
}

} // namespace update
