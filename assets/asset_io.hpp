#pragma once
// What every binary asset format shares: little-endian packed fields, a
// four-byte tag, fixed-width zero-padded names, mip-chain sizes, the error
// convention of the readers and writers, and all-or-nothing file writing.
#include <vulkan/vulkan_core.h>

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace assets {

// Each gives whether the stream is still good after the read.
bool readU32(std::istream& in, uint32_t& value);
bool readF32(std::istream& in, float& value);
bool readVec3(std::istream& in, glm::vec3& value);
// True only when four bytes were read and they equal the tag.
bool readMagic(std::istream& in, std::string_view tag);
// A fixed-width name field: the bytes before the first zero (all of them when
// none is zero).
bool readName(std::istream& in, size_t width, std::string& name);

// Opens a file for reading in binary mode. A folder counts as a file that
// cannot be opened: the stream would open it and fail only at the first read.
bool openInput(const std::string& path, std::ifstream& in);

// Stores the message when an error text is given; always false, so a failure
// path ends with `return setError(error, "...")`.
bool setError(std::string* error, const std::string& message);

// Opens the file and hands the stream to a format's reader; the record is
// emptied first, and a file that cannot be opened gives "can't open".
template <typename T, typename Reader>
bool loadWith(const std::string& path, T& out, std::string* error, Reader read) {
    out = T{};
    std::ifstream in;
    if (!openInput(path, in)) return setError(error, "can't open");
    return read(in, out, error);
}

// Bytes between the read position and the end of the stream; 0 when the
// stream cannot tell (a reader then refuses anything it would have to hold).
uint64_t bytesLeft(std::istream& in);
// True when no byte follows the read position.
bool atEnd(std::istream& in);
// Reads exactly n bytes into out (resized to n); false when fewer remain.
// n is checked against what the stream holds before anything is allocated.
bool readBytes(std::istream& in, uint64_t n, std::vector<uint8_t>& out);
// Reads count plain records of `size` bytes each (the in-memory layout of T
// equals its file layout on our little-endian targets).
template <typename T>
bool readRecords(std::istream& in, uint64_t count, std::vector<T>& out) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (count > bytesLeft(in) / sizeof(T)) return false;
    out.resize(static_cast<size_t>(count));
    if (count == 0) return true;
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count * sizeof(T)));
    return static_cast<bool>(in);
}

// Largest side of a texture, sky map or material map.
constexpr uint32_t kMaxTextureSide = 16384;
// True when both sides are between 1 and maxSide.
bool sidesWithin(uint32_t width, uint32_t height, uint32_t maxSide);

// Block formats of the material maps: 1 BC1, 4 BC4, 5 BC5.
uint32_t blockBytes(uint32_t format);
uint64_t levelBytes(uint32_t format, uint32_t width, uint32_t height);
uint64_t blockChainBytes(uint32_t format, uint32_t width, uint32_t height, uint32_t levels);
uint32_t fullMipCount(uint32_t width, uint32_t height);
uint64_t byteChainBytes(uint32_t width, uint32_t height, uint32_t levels);
// BC1 -> SRGB BC1, BC4 -> BC4, anything else -> BC5.
VkFormat blockFormatToVk(uint32_t format);

// Builds a file's bytes in memory before anything touches the disk.
class ByteWriter {
public:
    void u32(uint32_t value);
    void f32(float value);
    void vec3(const glm::vec3& value);
    void tag(std::string_view tag);
    // At most width - 1 bytes of the text, zero-padded to width.
    void name(std::string_view text, size_t width);
    void bytes(const void* data, size_t size);
    template <typename T>
    void records(const std::vector<T>& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(v.data(), v.size() * sizeof(T));
    }
    const std::vector<uint8_t>& data() const { return data_; }

private:
    std::vector<uint8_t> data_;
};

enum class WriteResult { Ok, CantOpen, Failed };
// Replaces the file whole (platform::replaceFile), so a failed write never
// leaves a half-written asset behind.
WriteResult writeFileWhole(const std::string& path, const std::vector<uint8_t>& bytes);
// writeFileWhole for a format's saver: false with `cantOpen` when the output
// cannot be opened, with `failed` when the write itself failed.
bool saveWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error,
               const std::string& cantOpen = "can't write", const std::string& failed = "write failed");

} // namespace assets
