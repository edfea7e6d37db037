// STR1 star catalogues and the generic image reader.
#include "assets/asset_io.hpp"
#include "assets/image.hpp"
#include "assets/png.hpp"
#include "assets/star_catalogue.hpp"
#include "format_test_util.hpp"
#include "assets/star.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace assets;
using formattest::readError;

namespace {

// Feeds hand-built STR1 files and PNGs to the star catalogue and image readers and compares the
// exact error texts. The two sides differ in what a failure does to the caller's record: a failed
// STR1 read resets it to its defaults, while a failed image load leaves it untouched. For that
// reason the tests fill the record with recognisable values before they call a reader. The byte
// builders here skip the writers' checks, so they can produce files that the writers refuse.
std::vector<uint8_t> str1(uint32_t count, float radius, const std::vector<assets::Star>& stars) {
    ByteWriter b;
    b.tag("STR1");
    b.u32(count);
    b.f32(radius);
    for (const assets::Star& s : stars) {
        b.f32(s.rightAscension);
        b.f32(s.declination);
        b.f32(s.magnitude);
        b.f32(s.tint);
    }
    return b.data();
}

// A grey-scale PNG (colour type 0), which the renderer's writer does not make.
std::vector<uint8_t> greyPng(uint32_t w, uint32_t h) {
    // The chunk helpers and the stored zlib stream come from the PNG writer; just the header and
    // the rows are built here.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    putU32be(ihdr, w);
    putU32be(ihdr, h);
    // Depth 8, colour type 0, then compression, filter and interlace methods, all 0.
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    putChunk(png, "IHDR", ihdr);
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < h; ++y) {
        // Filter type 0 opens the row: its bytes are stored as they are.
        raw.push_back(0);
        for (uint32_t x = 0; x < w; ++x) raw.push_back(static_cast<uint8_t>(x * 40 + y));
    }
    putChunk(png, "IDAT", zlibStored(raw));
    putChunk(png, "IEND", {});
    return png;
}

const float kNan = std::nanf("");
const float kInf = INFINITY;

} // namespace

TEST(Str1, HeadersAndStars) {
    // The declination is slightly above pi/2 (1.570796), so the reader's limit has to leave room
    // for float rounding; 1.571 in the table is already too much.
    const assets::Star good{1.0f, 1.5708f, 3.5f, 0.2f};
    std::vector<uint8_t> extra = str1(1, 800.0f, {good});
    extra.push_back(0);
    struct Case { std::vector<uint8_t> bytes; std::string error; };
    // The count limit is tested from both sides. 10000001 fails on the count itself; 10000000
    // passes that check and must fail on length, since it promises 160000000 bytes of stars and
    // the file holds 16.
    const Case cases[] = {
        {{'S', 'T', 'R'}, "not an STR1 file"},
        {{'S', 'T', 'R', '1', 0, 0, 0, 0, 0, 0}, "truncated header"},
        {str1(10000001, 1.0f, {}), "bad star count"},
        {str1(10000000, 1.0f, {good}), "truncated stars"}, // the largest count in a tiny file
        {str1(2, 1.0f, {good}), "truncated stars"},
        {extra, "extra bytes after the stars"},
        {str1(1, 1.0f, {{1.0f, 1.571f, 0.0f, 0.0f}}), "bad star"},
        {str1(1, 1.0f, {{1.0f, -1.571f, 0.0f, 0.0f}}), "bad star"},
        {str1(1, 1.0f, {{1.0f, 0.0f, kNan, 0.0f}}), "bad star"},
        {str1(1, 1.0f, {{kInf, 0.0f, 0.0f, 0.0f}}), "bad star"},
        {str1(2, 1.0f, {good, {0.0f, 0.0f, 0.0f, -kInf}}), "bad star"},
        {str1(2, kNan, {good, good}), ""}, // the radius may hold anything
    };
    for (const Case& c : cases) {
        assets::StarField f;
        f.radius = 1.0f;
        // With a star already in the record, the empty check below shows that old stars are
        // dropped. The case whose second star is bad shows the same for a first star that was
        // fine.
        f.stars.push_back(good);
        EXPECT_EQ(readError(readStr1, c.bytes, f), c.error) << c.error;
        if (!c.error.empty()) {
            EXPECT_EQ(f.radius, 2000.0f);
            EXPECT_TRUE(f.stars.empty());
        }
    }
    assets::StarField f;
    // No stars is a valid catalogue, and its radius is still read.
    ASSERT_EQ(readError(readStr1, str1(0, 500.0f, {}), f), "");
    EXPECT_EQ(f.radius, 500.0f);
    EXPECT_TRUE(f.stars.empty());
    std::string error;
    EXPECT_FALSE(loadStr1(formattest::scratch("missing.str1"), f, &error));
    EXPECT_EQ(error, "can't open");
}

TEST(Str1, WriteReadRoundTripAndRefusedWrites) {
    assets::StarField field;
    field.radius = 1500.0f;
    field.stars = {{0.1f, 0.2f, 1.0f, 0.5f}, {6.2f, -1.5f, 4.5f, -0.3f}, {3.0f, 0.0f, 6.0f, 0.0f}};
    const std::string path = formattest::scratch("round.str1");
    std::string error;
    ASSERT_TRUE(saveStr1(path, field, &error)) << error;
    // 12 bytes of header (tag, count, radius) and 3 x 16 bytes of stars.
    EXPECT_EQ(formattest::readBytes(path).size(), 60u);
    assets::StarField back;
    ASSERT_TRUE(loadStr1(path, back, &error)) << error;
    EXPECT_EQ(back.radius, 1500.0f);
    ASSERT_EQ(back.stars.size(), 3u);
    EXPECT_EQ(back.stars[1].declination, -1.5f);
    EXPECT_EQ(back.stars[2].magnitude, 6.0f);

    // A star the reader would refuse is not written.
    assets::StarField bad = field;
    bad.stars[1].declination = 2.0f;
    const std::vector<uint8_t> before = formattest::readBytes(path);
    EXPECT_FALSE(saveStr1(path, bad, &error));
    EXPECT_EQ(error, "bad star");
    EXPECT_EQ(formattest::readBytes(path), before);
    // The field is valid here, so the failure can come from the missing folder alone.
    EXPECT_FALSE(saveStr1(formattest::scratch("no_dir/x.str1"), field, &error));
    EXPECT_EQ(error, "can't write");
}

TEST(ImageReader, DecodesToRgba) {
    const std::string grey = formattest::scratch("grey.png");
    formattest::writeBytes(grey, greyPng(3, 2));
    Image image;
    std::string error;
    ASSERT_TRUE(loadImage(grey, image, &error)) << error;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    ASSERT_EQ(image.pixels.size(), 24u);
    // Byte 20 of 24. Grey 2 * 40 + 1 is repeated into red, green and blue, and alpha is filled
    // with 255.
    const uint8_t* p = &image.pixels[(1 * 3 + 2) * 4]; // x 2, y 1: 81
    EXPECT_EQ(p[0], 81);
    EXPECT_EQ(p[1], 81);
    EXPECT_EQ(p[2], 81);
    EXPECT_EQ(p[3], 255);

    const std::string rgb = formattest::scratch("rgb.png");
    const uint8_t pixels[6] = {10, 20, 30, 40, 50, 60};
    ASSERT_TRUE(writePng(rgb, pixels, 6, 2, 1));
    // The same record is loaded again: the 24 bytes of the grey image must be replaced, not added
    // to.
    ASSERT_TRUE(loadImage(rgb, image, &error)) << error;
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
}

TEST(ImageReader, FailuresLeaveTheRecord) {
    Image image;
    // Width 9 with a single pixel is no real image; it marks the record so that the last two
    // checks can tell whether any of the six failures wrote to it.
    image.width = 9;
    image.pixels = {1, 2, 3, 4};
    std::string error;

    const std::string missing = formattest::scratch("missing.png");
    EXPECT_FALSE(loadImage(missing, image, &error));
    EXPECT_EQ(error, "cannot open " + missing);

    const std::string text = formattest::scratch("text.png");
    formattest::writeBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    EXPECT_FALSE(loadImage(text, image, &error));
    // rfind from position 0 can match at the start alone, so this is a prefix test. The decoder's
    // own words are left open; the next check asks just that some follow.
    EXPECT_EQ(error.rfind(text + ": ", 0), 0u) << error;
    EXPECT_GT(error.size(), text.size() + 2);

    // A header that claims a huge image is refused before decoding.
    const std::string huge = formattest::scratch("huge.png");
    // One pixel over the limit of 16384 a side.
    formattest::writeBytes(huge, greyPng(16385, 1));
    EXPECT_FALSE(loadImage(huge, image, &error));
    EXPECT_EQ(error, huge + ": image too large (16385 x 1, at most 16384 a side and 67108864 pixels)");
    std::vector<uint8_t> claim = greyPng(1, 1);
    // Width 8192 and height 8193: each side allowed, too many pixels.
    claim[18] = 0x20;
    // Offsets 16 to 19 hold the width and 20 to 23 the height, big-endian: 0x2000 is 8192 and
    // 0x2001 is 8193. Their product, 67117056, is 8192 over the pixel limit. The header's CRC is
    // not recomputed, and the size error must be the one reported.
    claim[19] = 0x00;
    claim[22] = 0x20;
    claim[23] = 0x01;
    EXPECT_FALSE(decodeImage(claim.data(), claim.size(), image, &error));
    EXPECT_EQ(error.find("image too large (8192 x 8193"), 0u) << error;
    EXPECT_FALSE(decodeImage(nullptr, 0, image, &error));
    // A chunk that claims 2.6 GB in a file of a few bytes: refused before
    // the decoder sizes a buffer by it.
    std::vector<uint8_t> damaged = greyPng(1, 1);
    const size_t idat = 8 + 25; // the chunk after the signature and IHDR
    ASSERT_EQ(std::string(damaged.begin() + idat + 4, damaged.begin() + idat + 8), "IDAT");
    // The length field opens the chunk, high byte first. Its low bytes keep the real length of 13,
    // so the claim becomes 0x9E4F000D.
    damaged[idat] = 0x9e;
    damaged[idat + 1] = 0x4f;
    EXPECT_FALSE(decodeImage(damaged.data(), damaged.size(), image, &error));
    EXPECT_EQ(error, "corrupt PNG (a chunk runs past the end of the file)");

    EXPECT_EQ(image.width, 9);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
}
