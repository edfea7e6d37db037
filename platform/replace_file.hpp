#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Replaces the file's whole content: writes a temporary file in the same
// folder, flushes it to disk and renames it over the old one, so a crash or a
// full disk leaves either the old file or the new one, never half of either.
// On failure returns false with a short message in `error` and, when asked,
// whether the temporary file could not even be made (the folder is not
// writable) or a later step failed.
enum class ReplaceFailure { CantCreate, Failed };
bool replaceFile(const std::filesystem::path& path, std::string_view bytes, std::string& error,
                 ReplaceFailure* failure = nullptr);

}  // namespace platform
