/*
 * Moves packed little-endian fields between streams and memory, and bounds how much a file can
 * make its reader allocate. The scalar readers build on readU32 and stop at the first failed read;
 * ByteWriter appends the matching layouts to a vector. Bulk reads compare their count with
 * bytesLeft before resizing. The chain functions size mip levels by halving each side down to 1.
 * Finished bytes go through writeFileWhole, whose result saveWhole turns into a message and false.
 */
#include "assets/asset_io.hpp"

#include "platform/replace_file.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace assets {

namespace {

uint32_t fromLittle(const unsigned char b[4]) {
    // Each byte is widened before its shift: an unsigned char promotes to int, and a byte of 128
    // or more shifted by 24 would not fit one. Bytes 01 02 00 00 give 1 + 2 * 256 = 513.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

} // namespace

bool readU32(std::istream& in, uint32_t& value) {
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
    value = fromLittle(b);
    return true;
}

bool readF32(std::istream& in, float& value) {
    uint32_t bits = 0;
    if (!readU32(in, bits)) return false;
    // Copies the bit pattern rather than converting the number; reading the integer through a
    // float pointer would break the aliasing rules.
    std::memcpy(&value, &bits, 4);
    return true;
}

bool readVec3(std::istream& in, glm::vec3& value) {
    return readF32(in, value.x) && readF32(in, value.y) && readF32(in, value.z);
}

bool readMagic(std::istream& in, std::string_view tag) {
    char b[4];
    if (!in.read(b, 4)) return false;
    return tag.size() == 4 && std::memcmp(b, tag.data(), 4) == 0;
}

bool readName(std::istream& in, size_t width, std::string& name) {
    std::string field(width, '\0');
    if (!in.read(field.data(), static_cast<std::streamsize>(width))) return false;
    // The string's own terminator sits just past the field, so strlen stops at width even when the
    // field holds no zero. The stream has moved past the whole field either way.
    name.assign(field.c_str(), std::min(width, std::strlen(field.c_str())));
    return true;
}

bool openInput(const std::string& path, std::ifstream& in) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;
    in.open(path, std::ios::binary);
    return in.is_open();
}

bool setError(std::string* error, const std::string& message) {
    if (error && error != &message) *error = message;
    return false;
}

uint64_t bytesLeft(std::istream& in) {
    if (!in) return 0;
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1)) return 0;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    // Returns to the caller's position before judging the result, so a successful query does not
    // disturb the next read.
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || end < here || !in) {
        // A stream in a failed state ignores seekg, so the state is cleared before going back.
        in.clear();
        in.seekg(here);
        return 0;
    }
    return static_cast<uint64_t>(end - here);
}

bool atEnd(std::istream& in) {
    // A stream that has already failed also peeks as end of file, so check the reads before
    // relying on this.
    return in.peek() == std::char_traits<char>::eof();
}

bool readBytes(std::istream& in, uint64_t n, std::vector<uint8_t>& out) {
    return readRecords(in, n, out);
}

bool sidesWithin(uint32_t width, uint32_t height, uint32_t maxSide) {
    return width >= 1 && width <= maxSide && height >= 1 && height <= maxSide;
}

uint32_t blockBytes(uint32_t format) { return format == 5 ? 16 : 8; }

uint64_t levelBytes(uint32_t format, uint32_t width, uint32_t height) {
    // Sides round up to whole 4x4 blocks, in 64 bits so that adding 3 cannot wrap. A 10 x 6 BC1
    // level is 3 x 2 blocks of 8 bytes, 48 in all.
    return uint64_t(blockBytes(format)) * ((uint64_t(width) + 3) / 4) * ((uint64_t(height) + 3) / 4);
}

uint64_t blockChainBytes(uint32_t format, uint32_t width, uint32_t height, uint32_t levels) {
    uint64_t sum = 0;
    // Levels past 1x1 still add one block each, so the caller must bound the count. BC1 at 8 x 8
    // with 3 levels gives 32 + 8 + 8 = 48.
    for (uint32_t i = 0; i < levels; ++i) {
        sum += levelBytes(format, width, height);
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    return sum;
}

uint32_t fullMipCount(uint32_t width, uint32_t height) {
    uint32_t count = 1;
    // Runs until the longer side reaches 1: 8 x 2 goes through 4 x 1 and 2 x 1 to 1 x 1, which
    // counts 4 levels.
    while (width > 1 || height > 1) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++count;
    }
    return count;
}

uint64_t byteChainBytes(uint32_t width, uint32_t height, uint32_t levels) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < levels; ++i) {
        sum += uint64_t(width) * height;
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    return sum;
}

VkFormat blockFormatToVk(uint32_t format) {
    if (format == 1) return VK_FORMAT_BC1_RGB_SRGB_BLOCK;
    if (format == 4) return VK_FORMAT_BC4_UNORM_BLOCK;
    return VK_FORMAT_BC5_UNORM_BLOCK;
}

void ByteWriter::u32(uint32_t value) {
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16),
                                static_cast<unsigned char>(value >> 24)};
    bytes(b, 4);
}

void ByteWriter::f32(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    u32(bits);
}

void ByteWriter::vec3(const glm::vec3& value) {
    f32(value.x);
    f32(value.y);
    f32(value.z);
}

void ByteWriter::tag(std::string_view tag) { bytes(tag.data(), std::min<size_t>(tag.size(), 4)); }

void ByteWriter::name(std::string_view text, size_t width) {
    if (width == 0) return;
    // One byte is kept for a zero, so 30 characters in a 24-byte field store 23. Width 0 has
    // returned already, as width - 1 would wrap.
    const size_t n = std::min(text.size(), width - 1);
    bytes(text.data(), n);
    data_.insert(data_.end(), width - n, 0);
}

void ByteWriter::bytes(const void* data, size_t size) {
    // An empty vector may hand over a null pointer, which is never touched here. Otherwise data
    // must not point into this writer, since the insert can reallocate it.
    if (size == 0) return;
    const auto* p = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), p, p + size);
}

WriteResult writeFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    // A folder in the way is an output file that cannot be opened.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return WriteResult::CantOpen;
    std::string message;
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    platform::ReplaceFailure failure{};
    if (platform::replaceFile(path, data, message, &failure)) return WriteResult::Ok;
    // Only a temporary file that could not be made means the output can't be opened.
    return failure == platform::ReplaceFailure::CantCreate ? WriteResult::CantOpen : WriteResult::Failed;
}

bool saveWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error,
               const std::string& cantOpen, const std::string& failed) {
    switch (writeFileWhole(path, bytes)) {
    case WriteResult::Ok: return true;
    case WriteResult::CantOpen: return setError(error, cantOpen);
    case WriteResult::Failed: break;
    }
    return setError(error, failed);
}

} // namespace assets
