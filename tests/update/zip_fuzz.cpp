// A downloaded archive is untrusted until extracted: any bytes must give an
// error or files strictly below the destination.
#include "update/paths.hpp"
#include "update/zip.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Kept alive past static destruction for the clean-up at exit.
const fs::path& scratch() {
    static const fs::path* dir = [] {
        auto* d = new fs::path(fs::temp_directory_path() / ("varnolet_zip_fuzz_" + std::to_string(::getpid())));
        fs::create_directories(*d);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch(), ec);
        });
        return d;
    }();
    return *dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path archive = scratch() / "in.zip";
    const fs::path box = scratch() / "box";
    const fs::path dest = box / "out";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<update::ZipEntry> entries;
    std::string error;
    if (!update::readZipDirectory(archive, entries, error) && !entries.empty()) std::abort();
    error.clear();
    if (!update::extractZip(archive, dest, error) && error.empty()) std::abort();
    // Nothing may appear beside the destination folder.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(box, ec)) {
        if (e.path() != dest) std::abort();
    }
    fs::remove_all(box, ec);
    return 0;
}
