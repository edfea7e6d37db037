#pragma once
// ZIP archives (no Zip64, no encryption, stored or deflate): the central
// directory and a checked extraction below one folder.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace update {

struct ZipEntry {
    std::string name; // as stored, '\' replaced by '/'
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t localHeaderOffset = 0;
    uint16_t method = 0;       // 0 stored, 8 deflate
    uint16_t flags = 0;        // bit 0: encrypted
    uint16_t madeBy = 0;       // high byte 3: Unix, externalAttributes >> 16 is the mode
    uint32_t externalAttributes = 0;
};

inline constexpr uint64_t kMaxZipEntrySize = 2147483647;
// All files of one archive together: a release is far smaller, and a hostile
// archive can't fill the disk.
inline constexpr uint64_t kMaxZipTotalSize = uint64_t(4) << 30;

bool readZipDirectory(const std::filesystem::path& archive, std::vector<ZipEntry>& out, std::string& error);

// Writes every entry below dest in directory order, each checked (name,
// method, size, CRC-32) as it is written and flushed to the disk; stops at
// the first failure, and a file that failed is not left behind. The whole
// archive is checked first: no two entries share bytes, no name is there
// twice or is both a file and a folder, and the files add up to at most
// kMaxZipTotalSize. Only files and folders are written; execute bits
// recorded by a Unix archiver are kept. A set cancel flag stops it
// ("cancelled").
bool extractZip(const std::filesystem::path& archive, const std::filesystem::path& dest, std::string& error,
                const std::atomic<bool>* cancel = nullptr);

// fsync of a folder, so the names made or renamed in it are on the disk.
void syncFolder(const std::filesystem::path& folder);

// CRC-32 of ZIP (reflected, initial value and final XOR all ones).
uint32_t crc32(const void* data, size_t n);

// Seeks to offset and reads exactly len bytes.
bool readAt(std::istream& in, uint64_t offset, void* buf, size_t len);
uint16_t readLe16(const unsigned char* p);
uint32_t readLe32(const unsigned char* p);

} // namespace update
