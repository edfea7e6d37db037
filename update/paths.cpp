/*
 * Decides from the text alone, without looking at the disk, whether a name may be used below a
 * folder, and converts between text and paths.
 */
#include "update/paths.hpp"

#include <algorithm>

namespace update {

bool isSafeRelativePath(const std::string& s) {
    if (s.empty() || s[0] == '/' || s[0] == '\\') return false;
    for (unsigned char c : s) {
        if (c == ':' || c < 0x20 || c == 0x7F) return false;
    }
    size_t start = 0;
    // Components are cut at either slash, so "a\..\b" is refused like "a/../b". "a//b" fails on
    // its empty middle part, while the empty last part of "a/" is accepted.
    while (true) {
        const size_t end = s.find_first_of("/\\", start);
        const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const bool last = end == std::string::npos;
        if (part == "." || part == "..") return false;
        if (!last && part.empty()) return false;
        if (last) return true;
        start = end + 1;
    }
}

bool isPlainFileName(const std::string& s) {
    // The first test has already refused empty names, "." and "..".
    return isSafeRelativePath(s) && s.find_first_of("/\\") == std::string::npos;
}

std::filesystem::path u8path(const std::string& s) {
    // Linux paths are bytes; the program treats them as UTF-8 throughout.
    return std::filesystem::path(s);
}

std::string toUtf8(const std::filesystem::path& p) {
    std::string s = p.string();
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string toLower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

} // namespace update
