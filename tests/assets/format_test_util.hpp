#pragma once
// Small helpers of the asset format tests: hand-built files and scratch paths.
#include "assets/asset_io.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace formattest {

inline std::string scratch(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(VN_TEST_TMP) / "asset_formats";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::istringstream stream(const std::vector<uint8_t>& bytes) {
    return std::istringstream(std::string(bytes.begin(), bytes.end()), std::ios::binary);
}

// Calls a stream reader on bytes and gives its error text ("" on success).
template <typename Record, typename Reader>
std::string readError(Reader reader, const std::vector<uint8_t>& bytes, Record& out) {
    std::istringstream in = stream(bytes);
    std::string error;
    return reader(in, out, &error) ? std::string() : error;
}

} // namespace formattest
