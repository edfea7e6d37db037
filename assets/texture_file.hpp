#pragma once
// FAT1, an RGBA8 texture with its mip chain, and FXSH, an 8-bit image with
// two grid counts. Read-only formats.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace assets {

struct Texture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipCount = 0;
    std::vector<uint8_t> pixels; // RGBA8, the levels one after another
};

struct GridImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t firstGridCount = 1;  // at least 1
    uint32_t secondGridCount = 1; // at least 1
    std::vector<uint8_t> texels;  // width x height, rows from the top
};

// Bytes of an RGBA8 chain: width x height x 4 summed over the levels.
uint64_t rgbaChainBytes(uint32_t width, uint32_t height, uint32_t levels);

bool loadFat1(const std::string& path, Texture& out, std::string* error = nullptr);
bool readFat1(std::istream& in, Texture& out, std::string* error = nullptr);

bool loadFxsh(const std::string& path, GridImage& out, std::string* error = nullptr);
bool readFxsh(std::istream& in, GridImage& out, std::string* error = nullptr);

} // namespace assets
