/*
 * Converts into a local first, so the caller's variable changes only on success; errno is cleared
 * beforehand because strtof and strtol never reset it.
 */
#include "app/convert.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

bool toFloat(const std::string& text, float& out) {
    char* end = nullptr;
    errno = 0;
    float v = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool toInt(const std::string& text, int& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // Where long has 64 bits, 3000000000 raises no ERANGE; the int limits refuse it.
    if (end == text.c_str() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}
