#pragma once
// A program folder of its own for a test run of the real game: a copy of the
// executable beside the build's shaders and assets (the real songs), so its
// settings, logs and screenshots stay apart from every other run's.
// VN_PROGRAM_UNDER_TEST names another build's program folder (a benchmark's
// "before" figures).

#include <cstdlib>
#include <filesystem>

namespace vntest {

// The program's own file in a test's folder: a hard link where the file
// system allows one, since each copy of the program costs tens of megabytes
// and the runs together filled a CI disk. It finds its folder through its own
// path, so a symbolic link would not do, and nothing writes into it in place.
inline void placeExecutable(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::create_hard_link(from, to, ec);
    if (ec) std::filesystem::copy_file(from, to);
}

inline std::filesystem::path installProgram(const std::filesystem::path& dir) {
    const char* other = std::getenv("VN_PROGRAM_UNDER_TEST");
    const std::filesystem::path built(other && *other ? other : VN_PROGRAM_DIR);
    std::filesystem::create_directories(dir);
    placeExecutable(built / "varnolet", dir / "varnolet");
    std::filesystem::create_directory_symlink(built / "shaders", dir / "shaders");
    std::filesystem::create_directory_symlink(built / "assets", dir / "assets");
    return dir / "varnolet";
}

}  // namespace vntest
