#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Replaces the file's whole content: writes a temporary file in the same
// folder, flushes it to disk and renames it over the old one, so a crash or a
// full disk leaves either the old file or the new one, never half of either.
// On failure returns false with a short message in `error`.
bool replaceFile(const std::filesystem::path& path, std::string_view bytes, std::string& error);

}  // namespace platform
