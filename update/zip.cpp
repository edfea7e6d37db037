#include "update/zip.hpp"

#include "update/paths.hpp"

#include <zlib.h>
#include <sys/stat.h>

#include <array>
#include <fstream>

namespace update {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kMaxTail = kEndSize + 65535;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// DEFLATE cannot expand by more than about 1032 to 1: a larger claim is
// refused before a buffer of that size is allocated.
constexpr uint64_t kMaxDeflateRatio = 1040;

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

uint64_t streamSize(std::istream& in) {
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff n = in.tellg();
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

// Raw DEFLATE into exactly out.size() bytes; true only when the stream ends
// there. (zlib rather than stb_image's decoder, which needs bytes after the
// stream's end, as PNG's checksum gives it but a ZIP entry does not.)
bool inflateRaw(const std::string& in, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool ok = rc == Z_STREAM_END && z.total_out == out.size();
    inflateEnd(&z);
    return ok;
}

} // namespace

uint16_t readLe16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t readLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t crc32(const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = kCrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool readAt(std::istream& in, uint64_t offset, void* buf, size_t len) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) return false;
    in.read(static_cast<char*>(buf), static_cast<std::streamsize>(len));
    return static_cast<size_t>(in.gcount()) == len;
}

namespace {

// The central directory of an open archive of fileSize bytes.
bool readDirectory(std::istream& in, uint64_t fileSize, std::vector<ZipEntry>& out, std::string& error) {
    const size_t tailLen = static_cast<size_t>(fileSize < kMaxTail ? fileSize : kMaxTail);
    std::vector<unsigned char> tail(tailLen);
    if (tailLen < kEndSize || !readAt(in, fileSize - tailLen, tail.data(), tailLen)) {
        error = "not a zip archive";
        return false;
    }
    size_t end = 0;
    bool found = false;
    for (size_t i = tailLen - kEndSize + 1; i-- > 0;) {
        if (readLe32(&tail[i]) == kEndSignature) {
            end = i;
            found = true;
            break;
        }
    }
    if (!found) {
        error = "not a zip archive (no central directory)";
        return false;
    }
    const uint16_t count = readLe16(&tail[end + 10]);
    const uint32_t dirSize = readLe32(&tail[end + 12]);
    const uint32_t dirOffset = readLe32(&tail[end + 16]);
    if (count == 0xFFFF || dirOffset == 0xFFFFFFFFu || uint64_t(dirOffset) + dirSize > fileSize) {
        error = "unsupported zip (Zip64 or damaged)";
        return false;
    }
    std::vector<unsigned char> dir(dirSize);
    if (!readAt(in, dirOffset, dir.data(), dir.size())) {
        error = "zip: can't read the central directory";
        return false;
    }
    size_t p = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (p > dir.size() || dir.size() - p < kCentralSize || readLe32(&dir[p]) != kCentralSignature) {
            error = "zip: damaged central directory";
            out.clear();
            return false;
        }
        const unsigned char* r = &dir[p];
        const size_t n = readLe16(r + 28);
        const size_t e = readLe16(r + 30);
        const size_t c = readLe16(r + 32);
        if (dir.size() - p < kCentralSize + n) {
            error = "zip: damaged central directory";
            out.clear();
            return false;
        }
        ZipEntry z;
        z.madeBy = readLe16(r + 4);
        z.flags = readLe16(r + 8);
        z.method = readLe16(r + 10);
        z.crc32 = readLe32(r + 16);
        z.compressedSize = readLe32(r + 20);
        z.size = readLe32(r + 24);
        z.externalAttributes = readLe32(r + 38);
        z.localHeaderOffset = readLe32(r + 42);
        z.name.assign(reinterpret_cast<const char*>(r + kCentralSize), n);
        for (char& ch : z.name) {
            if (ch == '\\') ch = '/';
        }
        out.push_back(std::move(z));
        p += kCentralSize + n + e + c;
    }
    return true;
}

} // namespace

bool readZipDirectory(const std::filesystem::path& archive, std::vector<ZipEntry>& out, std::string& error) {
    out.clear();
    std::ifstream in(archive, std::ios::binary);
    if (!in) {
        error = "can't open " + toUtf8(archive);
        return false;
    }
    return readDirectory(in, streamSize(in), out, error);
}

bool extractZip(const std::filesystem::path& archive, const std::filesystem::path& dest, std::string& error) {
    std::ifstream in(archive, std::ios::binary);
    if (!in) {
        error = "can't open " + toUtf8(archive);
        return false;
    }
    const uint64_t fileSize = streamSize(in);
    std::vector<ZipEntry> entries;
    if (!readDirectory(in, fileSize, entries, error)) return false;
    std::error_code ec;
    std::filesystem::create_directories(dest, ec);

    for (const ZipEntry& z : entries) {
        if (!isSafeRelativePath(z.name)) {
            error = "zip: unsafe name " + z.name;
            return false;
        }
        const std::filesystem::path outPath = dest / u8path(z.name);
        if (z.name.back() == '/') {
            std::filesystem::create_directories(outPath, ec);
            continue;
        }
        if (z.flags & 1) {
            error = "zip: " + z.name + " is encrypted";
            return false;
        }
        if (z.method != 0 && z.method != 8) {
            error = "zip: " + z.name + " uses an unsupported compression (" + std::to_string(z.method) + ")";
            return false;
        }
        if (z.size > kMaxZipEntrySize || z.compressedSize > kMaxZipEntrySize) {
            error = "zip: " + z.name + " is too big";
            return false;
        }
        unsigned char local[kLocalSize];
        if (!readAt(in, z.localHeaderOffset, local, kLocalSize) || readLe32(local) != kLocalSignature) {
            error = "zip: damaged entry " + z.name;
            return false;
        }
        const uint64_t dataOffset = z.localHeaderOffset + kLocalSize + readLe16(local + 26) + readLe16(local + 28);
        std::string data;
        // Checked against the file first, so a false size allocates nothing.
        if (dataOffset > fileSize || fileSize - dataOffset < z.compressedSize) {
            error = "zip: " + z.name + " is cut short";
            return false;
        }
        data.resize(static_cast<size_t>(z.compressedSize));
        if (!readAt(in, dataOffset, data.data(), data.size())) {
            error = "zip: " + z.name + " is cut short";
            return false;
        }
        if (z.method == 8) {
            if (z.size > z.compressedSize * kMaxDeflateRatio + 64) {
                error = "zip: " + z.name + " won't decompress";
                return false;
            }
            std::string content(static_cast<size_t>(z.size), '\0');
            if (z.size != 0 && !inflateRaw(data, content)) {
                error = "zip: " + z.name + " won't decompress";
                return false;
            }
            data.swap(content);
        }
        if (data.size() != z.size || crc32(data.data(), data.size()) != z.crc32) {
            error = "zip: " + z.name + " is damaged (CRC)";
            return false;
        }
        std::filesystem::create_directories(outPath.parent_path(), ec);
        std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) {
            error = "can't write " + toUtf8(outPath) + " (disk full?)";
            return false;
        }
        const uint32_t mode = z.externalAttributes >> 16;
        if ((z.madeBy >> 8) == 3 && (mode & S_IFMT) == S_IFREG && (mode & 0111)) {
            std::filesystem::permissions(outPath, static_cast<std::filesystem::perms>(mode & 0111),
                                         std::filesystem::perm_options::add, ec);
        }
    }
    return true;
}

} // namespace update
