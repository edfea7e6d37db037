/*
 * Reads a file into memory in pieces, or reports its size, signalling failure by return value.
 */
#include "audio/clip_util.hpp"

#include <cstdio>
#include <sys/stat.h>

namespace audio {

// Appends without clearing `bytes`; after a failure the part already read stays there.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = true;
    try {
        std::uint8_t piece[65536];
        while (true) {
            const std::size_t n = std::fread(piece, 1, sizeof piece, f);
            bytes.insert(bytes.end(), piece, piece + n);
            // A short read means end or error, and ferror tells which.
            if (n < sizeof piece) {
                ok = !std::ferror(f);
                break;
            }
        }
    } catch (...) {
        // Swallowed so that fclose still runs.
        ok = false;
    }
    std::fclose(f);
    return ok;
}

long long fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

}  // namespace audio
