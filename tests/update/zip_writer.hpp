#pragma once
// A test-only ZIP writer whose every field can be made wrong on purpose, and
// small file helpers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ziptest {

struct Entry {
    std::string name;
    std::string data;           // uncompressed content
    uint16_t method = 8;        // 0 stored, 8 deflate
    uint16_t flags = 0;
    uint16_t madeBy = 0x0314;   // Unix
    uint32_t mode = 0100644;    // Unix mode in the external attributes
    std::optional<std::string> raw;       // stored bytes instead of data's encoding
    std::optional<uint32_t> crc;          // instead of the real CRC-32
    std::optional<uint32_t> size;         // instead of data.size()
    std::optional<uint32_t> compressedSize;
    bool badLocalSignature = false;
};

struct Options {
    std::string comment;
    std::optional<uint16_t> count;      // entries in the end record
    std::optional<uint32_t> dirOffset;  // central directory offset
    std::optional<uint32_t> dirSize;
    std::string padding;                // bytes after the end record (beyond its comment)
};

std::string deflateRaw(const std::string& data);
std::string build(const std::vector<Entry>& entries, const Options& options = {});

void writeFile(const std::filesystem::path& p, const std::string& bytes);
std::string readFile(const std::filesystem::path& p);

} // namespace ziptest
