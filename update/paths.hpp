#pragma once
// Path and text helpers shared by the whole updater.

#include <filesystem>
#include <string>

namespace update {

// True when the text may be joined below a folder: relative, no drive or
// stream colon, no "." / ".." / empty components (a trailing '/' is fine),
// no control bytes.
bool isSafeRelativePath(const std::string& s);

// A safe name without any folder part.
bool isPlainFileName(const std::string& s);

// UTF-8 text to a path and back; toUtf8 always uses '/' separators.
std::filesystem::path u8path(const std::string& s);
std::string toUtf8(const std::filesystem::path& p);

// ASCII lower-casing, byte by byte.
std::string toLower(std::string s);

} // namespace update
