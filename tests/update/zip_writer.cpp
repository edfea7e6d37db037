/*
 * Builds ZIP archives in memory for the updater's tests and moves bytes to and from disk. For each
 * entry, build appends a local header and content to one string and a central record to another,
 * then joins the two and closes with the end record. Overrides change only the numbers written
 * into the fields, never the layout, so one value can be wrong while everything else stays
 * consistent.
 */
#include "zip_writer.hpp"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ziptest {

namespace {

// Keeps only the low 16 bits, so a name or comment longer than 65535 bytes would get a wrapped
// length.
void le16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void le32(std::string& out, uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

} // namespace

std::string deflateRaw(const std::string& data) {
    z_stream z{};
    // Negative window bits ask zlib for a raw deflate stream without its own header and checksum,
    // which is the form ZIP entries hold.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // With room for the worst case, a single deflate call with Z_FINISH can complete the stream;
    // any result other than Z_STREAM_END is therefore an error.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // Comes before the throw, so that zlib's state is released on failure too.
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

std::string build(const std::vector<Entry>& entries, const Options& options) {
    std::string out, dir;
    for (const Entry& e : entries) {
        // Raw bytes win over the method. Any method other than 8 stores the data unchanged,
        // whatever number the header then claims.
        const std::string stored = e.raw ? *e.raw : e.method == 8 ? deflateRaw(e.data) : e.data;
        // The CRC covers the uncompressed data even when raw bytes replace its encoding, so a
        // broken stream still carries the right checksum for its data.
        const uint32_t crc = e.crc ? *e.crc
                                   : static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                                   static_cast<uInt>(e.data.size())));
        const uint32_t csize = e.compressedSize ? *e.compressedSize : static_cast<uint32_t>(stored.size());
        const uint32_t usize = e.size ? *e.size : static_cast<uint32_t>(e.data.size());
        // Taken before the local header is appended; the central record below points back to it.
        const uint32_t offset = static_cast<uint32_t>(out.size());

        le32(out, e.badLocalSignature ? 0x04034b51 : 0x04034b50);
        le16(out, 20);
        le16(out, e.flags);
        le16(out, e.method);
        le16(out, 0);
        // The DOS date 1 January 1980: year 0, month 1 shifted left by 5, plus day 1, gives 33. A
        // zero date would have no valid month or day.
        le16(out, 0x21);
        le32(out, crc);
        le32(out, csize);
        le32(out, usize);
        le16(out, static_cast<uint32_t>(e.name.size()));
        le16(out, 4); // a small extra field, skipped by readers
        out += e.name;
        // A two-byte id and a zero length, with no payload. The size is given because the literal
        // contains NULs.
        out += std::string("\xfe\xca\0\0", 4);
        out += stored;

        le32(dir, 0x02014b50);
        le16(dir, e.madeBy);
        le16(dir, 20);
        le16(dir, e.flags);
        le16(dir, e.method);
        le16(dir, 0);
        le16(dir, 0x21);
        le32(dir, crc);
        le32(dir, csize);
        le32(dir, usize);
        le16(dir, static_cast<uint32_t>(e.name.size()));
        le16(dir, 0);
        le16(dir, 3); // an entry comment
        le16(dir, 0);
        le16(dir, 0);
        // Unix archivers keep the mode in the upper half of the external attributes: 0100644 is
        // 0x81A4 and becomes 0x81A40000.
        le32(dir, e.mode << 16);
        le32(dir, offset);
        dir += e.name;
        dir += "c!c";
    }
    const uint32_t dirOffset = static_cast<uint32_t>(out.size());
    out += dir;
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    const uint16_t count = options.count ? *options.count : static_cast<uint16_t>(entries.size());
    le16(out, count);
    le16(out, count);
    le32(out, options.dirSize ? *options.dirSize : static_cast<uint32_t>(dir.size()));
    le32(out, options.dirOffset ? *options.dirOffset : dirOffset);
    le16(out, static_cast<uint32_t>(options.comment.size()));
    out += options.comment;
    out += options.padding;
    return out;
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("can't write " + p.string());
}

// A file that can't be opened reads as an empty string, so a test that expects an empty file has
// to check separately that it exists.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace ziptest
