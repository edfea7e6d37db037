// The PNG writer: byte-exact vectors and a round trip through stb_image.
#include "assets/png.hpp"

#include <stb_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Checks the PNG writer from two sides: fixed byte vectors pin the chunk layout and the stored
// zlib blocks, and stb_image decodes larger files back to pixels. The tests write into a folder
// under VN_TEST_TMP that scratch creates, and slurp reads a file back whole. Nothing here empties
// that folder, so a test that expects a file to be absent has to delete it first.
std::string scratch(const std::string& name) {
    const auto dir = std::filesystem::path(VN_TEST_TMP) / "assets_png_test";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// A file that can't be opened comes back as an empty vector, the same as an empty file.
std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(Png, OneRedPixelIsByteExact) {
    const uint8_t red[3] = {255, 0, 0};
    const std::string path = scratch("red.png");
    ASSERT_TRUE(assets::writePng(path, red, 3, 1, 1));
    const auto f = slurp(path);
    // 8 signature + 25 IHDR + 27 IDAT + 12 IEND. Fatal on a mismatch, because the fixed offsets
    // below would run outside a shorter vector.
    ASSERT_EQ(f.size(), 72u);
    const std::vector<uint8_t> sig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 8), sig);
    // IHDR: length 13, 1 x 1, depth 8, truecolour.
    const std::vector<uint8_t> ihdr = {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 8, f.begin() + 29), ihdr);
    // IDAT with the 15-byte zlib stream.
    const std::vector<uint8_t> idat = {0, 0, 0, 15, 'I', 'D', 'A', 'T', 0x78, 0x01, 0x01, 0x04, 0x00,
                                       0xFB, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00};
    // The 15 bytes are 2 of zlib header, 5 of block header, the row's filter byte with three
    // colour bytes, and 4 of Adler-32. For 00 FF 00 00 the two sums are 0x0100 and 0x0301, stored
    // high sum first as 03 01 01 00.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 33, f.begin() + 56), idat);
    const std::vector<uint8_t> iend = {0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(std::vector<uint8_t>(f.end() - 12, f.end()), iend);
    // Each chunk's CRC covers its type and data.
    uint32_t crc = assets::crc32(f.data() + 12, 17, 0xFFFFFFFFu) ^ 0xFFFFFFFFu;
    // The 17 bytes from offset 12 are the type (4) and the data (13), without the length field.
    EXPECT_EQ((uint32_t(f[29]) << 24 | uint32_t(f[30]) << 16 | uint32_t(f[31]) << 8 | f[32]), crc);
}

TEST(Png, StoredBlockBoundaries) {
    // finals lists the expected last-block flags. A stored block holds at most 65535 bytes, so
    // 65536 splits into 65535 + 1 and 140000 into 65535 + 65535 + 8930. Empty data still needs one
    // final block of length 0.
    struct Case { size_t bytes; std::vector<uint8_t> finals; };
    for (const Case& c : {Case{0, {1}}, Case{65535, {1}}, Case{65536, {0, 1}}, Case{140000, {0, 0, 1}}}) {
        std::vector<uint8_t> data(c.bytes, 0xAB);
        const auto z = assets::zlibStored(data);
        ASSERT_GE(z.size(), 6u);
        EXPECT_EQ(z[0], 0x78);
        EXPECT_EQ(z[1], 0x01);
        size_t at = 2, total = 0;
        std::vector<uint8_t> finals;
        // The last 4 bytes are the checksum, so the walk stops before them. The size check above
        // keeps the subtraction from wrapping.
        while (at + 5 <= z.size() - 4) {
            finals.push_back(z[at]);
            const size_t len = z[at + 1] | z[at + 2] << 8;
            const size_t nlen = z[at + 3] | z[at + 4] << 8;
            EXPECT_EQ(len ^ 0xFFFF, nlen);
            at += 5 + len;
            total += len;
        }
        EXPECT_EQ(finals, c.finals) << c.bytes;
        EXPECT_EQ(total, c.bytes);
        EXPECT_EQ(at, z.size() - 4);
    }
    const auto empty = assets::zlibStored({});
    EXPECT_EQ(std::vector<uint8_t>(empty.end() - 4, empty.end()), (std::vector<uint8_t>{0, 0, 0, 1}));
    // 21845 x 1 gives exactly 65536 filtered bytes: two blocks in a real file.
    std::vector<uint8_t> px(21845 * 3, 7);
    ASSERT_TRUE(assets::writePng(scratch("wide.png"), px.data(), px.size(), 21845, 1));
    int w, h, n;
    stbi_uc* img = stbi_load(scratch("wide.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(w, 21845);
    EXPECT_EQ(img[3 * 21844], 7);
    stbi_image_free(img);
}

TEST(Png, RoundTripThroughStbImage) {
    const uint32_t W = 37, H = 23;
    std::vector<uint8_t> px(W * H * 3);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i * 31 + i / 7);
    const std::string path = scratch("pattern.png");
    ASSERT_TRUE(assets::writePng(path, px.data(), px.size(), W, H));
    int w, h, n;
    stbi_uc* img = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, int(W));
    EXPECT_EQ(h, int(H));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::vector<uint8_t>(img, img + px.size()), px);
    stbi_image_free(img);
}

TEST(Png, RefusalsLeaveNothingBehind) {
    const uint8_t px[12] = {};
    const std::string path = scratch("refused.png");
    // A file left by an earlier run would fail the exists check below.
    std::filesystem::remove(path);
    EXPECT_FALSE(assets::writePng(path, px, sizeof px, 0, 0)) << "PNG forbids an empty image";
    EXPECT_FALSE(assets::writePng(path, px, sizeof px, 0, 4));
    EXPECT_FALSE(assets::writePng(path, px, sizeof px, 4, 0));
    EXPECT_FALSE(assets::writePng(path, px, sizeof px, 2, 3)) << "buffer too short";
    EXPECT_FALSE(assets::writePng(path, nullptr, 0, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(assets::writePng(scratch("no/such/folder/x.png"), px, sizeof px, 2, 2));

    // A failed write keeps the file that was there.
    const std::string keep = scratch("keep.png");
    ASSERT_TRUE(assets::writePng(keep, px, sizeof px, 2, 2));
    const auto before = slurp(keep);
    // 4 x 4 needs 48 bytes and px has 12.
    EXPECT_FALSE(assets::writePng(keep, px, sizeof px, 4, 4));
    EXPECT_EQ(slurp(keep), before);
}
