#pragma once
// An 8-bit RGB PNG writer that needs no compression library: the image data
// travels in stored (uncompressed) deflate blocks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace assets {

// Writes width x height RGB pixels (rows from the top, tightly packed).
// False when the size is 0 or too large, the buffer is too short, or the file
// cannot be written; an existing file is then left as it was.
bool writePng(const std::string& path, const uint8_t* rgb, size_t rgbBytes, uint32_t width,
              uint32_t height);

// Running CRC-32 (reflected 0xEDB88320): start from 0xFFFFFFFF, invert the result.
uint32_t crc32(const uint8_t* data, size_t length, uint32_t value);
uint32_t adler32(const uint8_t* data, size_t length);
void putU32be(std::vector<uint8_t>& out, uint32_t value);
void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data);
// A zlib stream (header 78 01) of stored blocks around the given bytes.
std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& data);
// The whole PNG file in memory.
std::vector<uint8_t> encodePng(const uint8_t* rgb, uint32_t width, uint32_t height);

} // namespace assets
