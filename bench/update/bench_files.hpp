#pragma once
// Scratch files and memory readings shared by the updater's benchmarks.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace benchfiles {

inline std::filesystem::path scratch(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("varnolet_bench_" + std::to_string(::getpid()) + "_" + name);
}

// Resident memory of this process in bytes (VmRSS), 0 when unknown.
inline uint64_t residentBytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// A block of bytes that do not compress or repeat within it.
inline std::string noise(size_t n, uint64_t seed) {
    std::string s(n, '\0');
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 56);
    }
    return s;
}

} // namespace benchfiles
