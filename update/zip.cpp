/*
 * Reads an archive's central directory and unpacks its entries below a folder. extractZip loads
 * the directory, lets checkArchive test the archive as a whole, then takes the entries in order,
 * testing each one and streaming its data through writeEntry into a new file. Sizes and checksums
 * come from the central directory; the local header only serves to find where the data begins.
 * Failures travel up as false plus an error text, and files completed before a failure stay in
 * dest. One input stream is shared by all steps, and readAt seeks before each read, so no step
 * depends on where another left the position.
 */
#include "update/zip.hpp"

#include "update/paths.hpp"
#include "update/steps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>

namespace update {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
// The end record can be followed by an archive comment whose length is a 16-bit field, so the
// record starts within the last 22 + 65535 = 65557 bytes.
constexpr size_t kMaxTail = kEndSize + 65535;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// DEFLATE cannot expand by more than about 1032 to 1: a larger claim is
// refused before a buffer of that size is allocated.
constexpr uint64_t kMaxDeflateRatio = 1040;

// Precomputes the eight shift steps for each byte value at compile time. The low bit goes first
// because this CRC is reflected; crc32 and writeEntry then need one lookup per byte.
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
    // tellg gives -1 on failure, which becomes size 0 below, and readDirectory refuses that as too
    // short.
    const std::streamoff n = in.tellg();
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

} // namespace

uint16_t readLe16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit. Building the value bytewise also makes it independent of the host's
// byte order and alignment.
uint32_t readLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t crc32(const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Starting and ending with all ones makes the checksum of empty input 0.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = kCrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool readAt(std::istream& in, uint64_t offset, void* buf, size_t len) {
    // An earlier short read leaves the stream in a failed state, and without the reset each later
    // seek and read would fail too.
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
    // The length test comes first: below 22 bytes the start value of the search loop would wrap
    // around.
    if (tailLen < kEndSize || !readAt(in, fileSize - tailLen, tail.data(), tailLen)) {
        error = "not a zip archive";
        return false;
    }
    size_t end = 0;
    bool found = false;
    // Searches backwards, so the signature nearest the end wins. The decrement inside the
    // condition lets index 0 be tested without wrapping: with a tail of exactly 22 bytes, i starts
    // at 1 and the body runs once with i = 0.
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
    // The sum is taken in 64 bits because two 32-bit values could wrap and pass. It also bounds
    // dirSize by the file's size before a buffer of that length is allocated.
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
        // p can lie beyond the buffer, since the extra field and comment of the previous record
        // are skipped without a bounds test. That is why p is compared first: the subtraction
        // would wrap otherwise.
        if (p > dir.size() || dir.size() - p < kCentralSize || readLe32(&dir[p]) != kCentralSignature) {
            error = "zip: damaged central directory";
            out.clear();
            return false;
        }
        const unsigned char* r = &dir[p];
        // Lengths of the three variable parts after the fixed 46 bytes: name, extra field and
        // comment. Only the name is read, so only the name must fit for this record.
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
        // Done before anyone looks at the name, so the path check, the trailing-slash test and the
        // duplicate test all see one kind of separator.
        for (char& ch : z.name) {
            if (ch == '\\') ch = '/';
        }
        out.push_back(std::move(z));
        p += kCentralSize + n + e + c;
    }
    return true;
}

} // namespace

// On each failure out is left empty, since it is cleared here and again when a damaged record is
// met midway.
bool readZipDirectory(const std::filesystem::path& archive, std::vector<ZipEntry>& out, std::string& error) {
    out.clear();
    std::ifstream in(archive, std::ios::binary);
    if (!in) {
        error = "can't open " + toUtf8(archive);
        return false;
    }
    return readDirectory(in, streamSize(in), out, error);
}

namespace {

// Data moves in pieces of this size, which bounds the memory for an entry to one input and one
// output buffer whatever its size.
constexpr size_t kChunk = 65536;

// The data's place in the archive, found through the local header.
bool dataOffsetOf(std::istream& in, const ZipEntry& z, uint64_t& offset) {
    unsigned char local[kLocalSize];
    if (!readAt(in, z.localHeaderOffset, local, kLocalSize) || readLe32(local) != kLocalSignature) return false;
    // The local header carries its own name and extra lengths, and the extra field may differ from
    // the one in the central directory, so these two decide. A header at 100 with a 5-byte name
    // and no extra field puts the data at 100 + 30 + 5 = 135.
    offset = z.localHeaderOffset + kLocalSize + readLe16(local + 26) + readLe16(local + 28);
    return true;
}

bool isFolderEntry(const ZipEntry& z) {
    if (!z.name.empty() && z.name.back() == '/') return true;
    // The mode bits mean something only when the high byte of madeBy says Unix; for other
    // archivers the trailing slash alone marks a folder.
    return (z.madeBy >> 8) == 3 && ((z.externalAttributes >> 16) & S_IFMT) == S_IFDIR;
}

// Links, devices and pipes recorded by a Unix archiver.
bool isSpecialEntry(const ZipEntry& z) {
    if ((z.madeBy >> 8) != 3) return false;
    const uint32_t type = (z.externalAttributes >> 16) & S_IFMT;
    // Type 0 means the archiver recorded permissions without a file type; such an entry is treated
    // as an ordinary file.
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

// Gives "lib/" and "lib" the same key, so that a folder and a file of that name collide in
// checkArchive.
std::string withoutSlash(const std::string& name) {
    return !name.empty() && name.back() == '/' ? name.substr(0, name.size() - 1) : name;
}

// What can only be seen with the whole directory at hand, before anything
// is written: shared bytes, repeated names, a file where a folder goes, and
// the total size. Entries failing their own checks are left to those.
bool checkArchive(std::istream& in, uint64_t fileSize, const std::vector<ZipEntry>& entries, std::string& error) {
    struct Range {
        uint64_t from, to;
        const std::string* name;
    };
    std::vector<Range> ranges;
    std::map<std::string, bool> names; // name -> is a folder
    std::set<std::string> files, folders;
    uint64_t total = 0;
    for (const ZipEntry& z : entries) {
        if (!isSafeRelativePath(z.name)) continue;
        const std::string key = withoutSlash(z.name);
        // emplace keeps the first entry on a collision, so seen tells what kind that one was and
        // picks the message.
        const auto [seen, fresh] = names.emplace(key, isFolderEntry(z));
        if (!fresh) {
            error = "zip: " + key + (seen->second == isFolderEntry(z) ? " is in the archive twice"
                                                                       : " is both a file and a folder");
            return false;
        }
        // Each parent path counts as a folder even without an entry of its own: "a/b/c.txt" adds
        // "a" and "a/b".
        for (size_t at = key.find('/'); at != std::string::npos; at = key.find('/', at + 1))
            folders.insert(key.substr(0, at));
        if (isFolderEntry(z)) {
            folders.insert(key);
            continue;
        }
        files.insert(key);
        // Cannot overflow: each size comes from a 32-bit field and there are fewer than 65535
        // entries.
        total += z.size;
        uint64_t data = 0;
        // A range covers the local header as well as the data. Entries whose data cannot be
        // located or runs past the file are left out; extractZip reports them when it gets there.
        if (dataOffsetOf(in, z, data) && data <= fileSize && fileSize - data >= z.compressedSize)
            ranges.push_back({z.localHeaderOffset, data + z.compressedSize, &z.name});
    }
    // Waits until all entries are collected, because the file "a" may be listed before "a/b" makes
    // it a folder.
    for (const std::string& f : files) {
        if (folders.count(f)) {
            error = "zip: " + f + " is both a file and a folder";
            return false;
        }
    }
    if (total > kMaxZipTotalSize) {
        error = "zip: the files would take " + std::to_string(total) + " bytes, more than the " +
                std::to_string(kMaxZipTotalSize) + " allowed";
        return false;
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
    // Sorted by start, comparing neighbours is enough: when each range begins at or after the end
    // of the one before, no two can overlap. Ranges that merely touch are accepted.
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].from < ranges[i - 1].to) {
            error = "zip: " + *ranges[i].name + " shares its bytes with " + *ranges[i - 1].name;
            return false;
        }
    }
    return true;
}

// write may take only part of the buffer or be interrupted by a signal, so it repeats until
// nothing is left. A result of 0 counts as failure, as retrying it could loop forever.
bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// One entry's data from the archive straight into its file, never whole in
// memory. Sets error and returns false; the caller removes the file.
bool writeEntry(std::istream& in, const ZipEntry& z, uint64_t dataOffset, int fd, const std::string& where,
                const std::atomic<bool>* cancel, std::string& error) {
    std::vector<char> input(kChunk), output(z.method == 8 ? kChunk : 0);
    uint32_t crc = 0xFFFFFFFFu;
    const auto addCrc = [&crc](const char* p, size_t n) {
        for (size_t i = 0; i < n; ++i) crc = kCrcTable[(crc ^ static_cast<unsigned char>(p[i])) & 0xFF] ^ (crc >> 8);
    };
    const std::string diskFull = "can't write " + where + " (disk full?)";
    uint64_t produced = 0;

    z_stream zs{};
    bool zOpen = false;
    if (z.method == 8) {
        // Negative window bits select raw deflate, the form ZIP stores, without the zlib header
        // and trailer.
        if (inflateInit2(&zs, -15) != Z_OK) {
            error = "zip: " + z.name + " won't decompress";
            return false;
        }
        zOpen = true;
    }
    // Releases the inflate state on each way out of the function. It reads the flag through a
    // pointer, so it does nothing for a stored entry or after a failed inflateInit2.
    struct ZEnd {
        z_stream* z;
        bool* open;
        ~ZEnd() {
            if (*open) inflateEnd(z);
        }
    } zEnd{&zs, &zOpen};

    // A stored entry has no end marker, so it counts as ended from the start; a deflated one must
    // report Z_STREAM_END.
    bool ended = z.method != 8;
    for (uint64_t done = 0; done < z.compressedSize && !(z.method == 8 && ended);) {
        // Tested once per chunk, so a cancel takes effect within 64 KiB of input even inside a
        // large file.
        if (cancel && cancel->load()) {
            error = "cancelled";
            return false;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, z.compressedSize - done));
        if (!readAt(in, dataOffset + done, input.data(), n)) {
            error = "zip: " + z.name + " is cut short";
            return false;
        }
        done += n;
        if (z.method == 0) {
            addCrc(input.data(), n);
            produced += n;
            if (!writeAll(fd, input.data(), n)) {
                error = diskFull;
                return false;
            }
            continue;
        }
        zs.next_in = reinterpret_cast<Bytef*>(input.data());
        zs.avail_in = static_cast<uInt>(n);
        // Until this chunk is used up and nothing more is pending.
        while (!ended && (zs.avail_in > 0 || zs.avail_out == 0)) {
            zs.next_out = reinterpret_cast<Bytef*>(output.data());
            zs.avail_out = static_cast<uInt>(output.size());
            const int rc = inflate(&zs, Z_NO_FLUSH);
            const size_t got = output.size() - zs.avail_out;
            // Happens when the previous call filled the output buffer exactly and had nothing more
            // to give. That is no damage, while the same code with input left is treated as an
            // error below.
            if (rc == Z_BUF_ERROR && got == 0 && zs.avail_in == 0) break; // wants the next chunk
            // The size is tested before the write, so the file never grows beyond what the
            // directory declared.
            if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || (rc == Z_BUF_ERROR && got == 0) ||
                produced + got > z.size) {
                error = "zip: " + z.name + " won't decompress";
                return false;
            }
            produced += got;
            addCrc(output.data(), got);
            if (!writeAll(fd, output.data(), got)) {
                error = diskFull;
                return false;
            }
            ended = rc == Z_STREAM_END;
        }
    }
    // A stream that stops short, or runs on past the stored size.
    if (z.method == 8 && z.size != 0 && (!ended || produced != z.size)) {
        error = "zip: " + z.name + " won't decompress";
        return false;
    }
    // For a stored entry produced equals compressedSize, so this also catches an archive where its
    // two sizes disagree.
    if (produced != z.size || (crc ^ 0xFFFFFFFFu) != z.crc32) {
        error = "zip: " + z.name + " is damaged (CRC)";
        return false;
    }
    // On the disk before the installer renames it into place.
    if (::fsync(fd) != 0) {
        error = diskFull;
        return false;
    }
    return true;
}

// Makes a folder below dest, flushing each new one into its parent.
void makeFolders(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return;
    // Parents come first: for "d/a/b" with only d present, a is created and flushed into d, then b
    // into a.
    makeFolders(folder.parent_path());
    std::filesystem::create_directory(folder, ec);
    syncFolder(folder.parent_path());
}

} // namespace

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Flushing is best effort: a folder that can't be opened is skipped and the caller isn't told.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool extractZip(const std::filesystem::path& archive, const std::filesystem::path& dest, std::string& error,
                const std::atomic<bool>* cancel) {
    std::ifstream in(archive, std::ios::binary);
    if (!in) {
        error = "can't open " + toUtf8(archive);
        return false;
    }
    const uint64_t fileSize = streamSize(in);
    std::vector<ZipEntry> entries;
    if (!readDirectory(in, fileSize, entries, error)) return false;
    // Runs before makeFolders, so an archive refused as a whole doesn't even create dest.
    if (!checkArchive(in, fileSize, entries, error)) return false;
    std::error_code ec;
    makeFolders(dest);

    for (const ZipEntry& z : entries) {
        if (cancel && cancel->load()) {
            error = "cancelled";
            return false;
        }
        // Must precede building outPath, since the name decides where below dest the file lands.
        if (!isSafeRelativePath(z.name)) {
            error = "zip: unsafe name " + z.name;
            return false;
        }
        const std::filesystem::path outPath = dest / u8path(z.name);
        // A link entry holds its target as data and would otherwise be written out as an ordinary
        // file with that text.
        if (isSpecialEntry(z)) {
            error = "zip: " + z.name + " is a link or a special file; only files and folders are installed";
            return false;
        }
        if (isFolderEntry(z)) {
            makeFolders(outPath);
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
        // This limit also keeps the product in the ratio test small: 2147483647 * 1040 fits easily
        // in 64 bits.
        if (z.size > kMaxZipEntrySize || z.compressedSize > kMaxZipEntrySize) {
            error = "zip: " + z.name + " is too big";
            return false;
        }
        uint64_t dataOffset = 0;
        if (!dataOffsetOf(in, z, dataOffset)) {
            error = "zip: damaged entry " + z.name;
            return false;
        }
        // The first comparison guards the second, whose subtraction would wrap for an offset
        // beyond the end.
        if (dataOffset > fileSize || fileSize - dataOffset < z.compressedSize) {
            error = "zip: " + z.name + " is cut short";
            return false;
        }
        // For 10 compressed bytes the most accepted is 10 * 1040 + 64 = 10464; the constant gives
        // very short streams some room.
        if (z.method == 8 && z.size > z.compressedSize * kMaxDeflateRatio + 64) {
            error = "zip: " + z.name + " won't decompress";
            return false;
        }
        makeFolders(outPath.parent_path());
        const std::string where = toUtf8(outPath);
        // O_NOFOLLOW makes the open fail when outPath itself is a symbolic link, so data isn't
        // written through it to another place. An existing regular file is emptied and reused.
        const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = "can't write " + where + " (disk full?)";
            return false;
        }
        bool ok = writeEntry(in, z, dataOffset, fd, where, cancel, error);
        // close can report a write error that was delayed until now. It runs in either case, but
        // replaces the error text only if writeEntry had succeeded.
        if (::close(fd) != 0 && ok) {
            error = "can't write " + where + " (disk full?)";
            ok = false;
        }
        if (!ok) {
            // The removal's own result goes to ec, so error keeps the original reason.
            std::filesystem::remove(outPath, ec);
            return false;
        }
        // Only execute bits are taken over: a recorded 0755 adds 0111 to the mode the file was
        // created with. Other recorded bits, such as set-user-ID, are dropped.
        const uint32_t mode = z.externalAttributes >> 16;
        if ((z.madeBy >> 8) == 3 && (mode & S_IFMT) == S_IFREG && (mode & 0111)) {
            std::filesystem::permissions(outPath, static_cast<std::filesystem::perms>(mode & 0111),
                                         std::filesystem::perm_options::add, ec);
        }
        reachedStep("extract " + z.name);
    }
    syncFolder(dest);
    return true;
}

} // namespace update
