#pragma once
// Number conversions for the command line and the settings file.

#include <string>

// Like the standard conversions: leading blanks skipped, the longest number at
// the front taken, the rest ignored. A text with no number in front, a value
// out of range or one that is not finite ("nan", "inf") does not convert and
// leaves `out` alone.
bool toFloat(const std::string& text, float& out);
bool toInt(const std::string& text, int& out);
