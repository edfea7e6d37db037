#pragma once
// Version texts compared like semantic versions, accepting any text.

#include <cstdint>
#include <string>
#include <vector>

namespace update {

// -1 when a is older than b, 0 when equal, +1 when a is newer.
int32_t compareVersions(const std::string& a, const std::string& b);

// Drops build metadata (from the first '+') and splits at the first '-'.
void splitVersion(std::string v, std::string& core, std::string& prerelease);
// Splits at every '.', keeping empty components (at least one).
std::vector<std::string> splitDots(const std::string& core);
// Maximal runs of digits and of non-digits, in order.
std::vector<std::string> splitRuns(const std::string& s);
int compareRuns(const std::string& a, const std::string& b);
// Both digit strings: numeric comparison of any length.
int compareNumeric(std::string a, std::string b);
bool isAllDigits(const std::string& s);

} // namespace update
