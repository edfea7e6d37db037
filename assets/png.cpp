/*
 * Encodes tightly packed 8-bit RGB rows as a PNG without compressing them. writePng checks the
 * arguments, encodePng lays out the chunks, and zlibStored wraps the filtered rows in stored
 * deflate blocks, so the file ends up slightly larger than the pixels. Two checksums are involved:
 * putChunk adds a CRC to each chunk, and the zlib stream ends with an Adler-32. encodePng checks
 * nothing itself and relies on rgb holding width x height x 3 bytes.
 */
#include "assets/png.hpp"

#include "assets/asset_io.hpp"

#include <algorithm>
#include <array>

namespace assets {

namespace {

const std::array<uint32_t, 256>& crcTable() {
    // Built on first use; initialising a function-local static is thread-safe. Entry n is n after
    // eight shift steps: 128 shifts down to 1 in seven, and the eighth yields 0xEDB88320.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// PNG allows up to 2^31 - 1 per side; the whole file must also fit in memory.
constexpr uint64_t kMaxSide = 0x7FFFFFFFu;
constexpr uint64_t kMaxBytes = uint64_t(1) << 32;

} // namespace

// Neither inverts the start value nor the result, so a running value can be carried across
// buffers. putChunk does both inversions.
uint32_t crc32(const uint8_t* data, size_t length, uint32_t value) {
    const auto& t = crcTable();
    for (size_t i = 0; i < length; ++i)
        value = (value >> 8) ^ t[(value ^ data[i]) & 0xFF];
    return value;
}

uint32_t adler32(const uint8_t* data, size_t length) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < length; ++i) {
        // Reducing at every byte keeps both sums below 65521, so they pack into 32 bits. The
        // single byte 97 gives a = b = 98, and empty input gives 1.
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b * 65536 + a;
}

void putU32be(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    putU32be(out, static_cast<uint32_t>(data.size()));
    // Kept as an offset because the inserts may move the buffer. The CRC covers type and data but
    // not the length.
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uint32_t crc = crc32(out.data() + typeAt, 4 + data.size(), 0xFFFFFFFFu) ^ 0xFFFFFFFFu;
    putU32be(out, crc);
}

std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> z;
    z.reserve(data.size() + data.size() / 65535 * 5 + 16);
    z.push_back(0x78);
    z.push_back(0x01);
    size_t at = 0;
    // The body runs at least once, so empty input still gets its final block. 70000 bytes become
    // blocks of 65535 and 4465, with only the second flagged as last.
    do {
        const size_t len = std::min<size_t>(65535, data.size() - at);
        const bool last = at + len == data.size();
        z.push_back(last ? 1 : 0);
        z.push_back(uint8_t(len));
        z.push_back(uint8_t(len >> 8));
        // A stored block repeats its length as a ones' complement, low byte first like the length
        // itself; decoders reject a mismatch.
        z.push_back(uint8_t(~len));
        z.push_back(uint8_t(~len >> 8));
        z.insert(z.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + len));
        at += len;
    } while (at < data.size());
    putU32be(z, adler32(data.data(), data.size()));
    return z;
}

std::vector<uint8_t> encodePng(const uint8_t* rgb, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    putU32be(ihdr, width);
    putU32be(ihdr, height);
    // Bit depth 8, color type 2 (RGB), then the standard compression and filter methods and no
    // interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    putChunk(out, "IHDR", ihdr);

    const size_t row = size_t(width) * 3;
    std::vector<uint8_t> filtered;
    filtered.reserve((row + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        filtered.push_back(0); // filter None
        filtered.insert(filtered.end(), rgb + y * row, rgb + (y + 1) * row);
    }
    putChunk(out, "IDAT", zlibStored(filtered));
    putChunk(out, "IEND", {});
    return out;
}

bool writePng(const std::string& path, const uint8_t* rgb, size_t rgbBytes, uint32_t width,
              uint32_t height) {
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || !rgb)
        return false;
    // The side limits above keep this product below 3 * 2^62, so it cannot wrap in 64 bits.
    const uint64_t need = uint64_t(width) * height * 3;
    if (need > kMaxBytes || rgbBytes < need)
        return false;
    // Written beside the target and renamed, so a failed write leaves no half file.
    return writeFileWhole(path, encodePng(rgb, width, height)) == WriteResult::Ok;
}

} // namespace assets
