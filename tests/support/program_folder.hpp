#pragma once
// A program folder of its own for a test run of the real game: a copy of the
// executable beside the build's shaders and assets (the real songs), so its
// settings, logs and screenshots stay apart from every other run's.
// VN_PROGRAM_UNDER_TEST names another build's program folder (a benchmark's
// "before" figures).

#include <cstdlib>
#include <filesystem>

namespace vntest {

inline std::filesystem::path installProgram(const std::filesystem::path& dir) {
    const char* other = std::getenv("VN_PROGRAM_UNDER_TEST");
    const std::filesystem::path built(other && *other ? other : VN_PROGRAM_DIR);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(built / "varnolet", dir / "varnolet");
    std::filesystem::create_directory_symlink(built / "shaders", dir / "shaders");
    std::filesystem::create_directory_symlink(built / "assets", dir / "assets");
    return dir / "varnolet";
}

}  // namespace vntest
