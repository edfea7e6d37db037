// FAT1, MAT1, SKM1 and FXSH: headers, sizes, every refusal, hostile counts
// and write-read round trips.
#include "assets/asset_io.hpp"
#include "assets/material_file.hpp"
#include "assets/sky_map_file.hpp"
#include "assets/texture_file.hpp"
#include "format_test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace assets;
using formattest::readError;

namespace {

// Checks four binary formats through hand-built files: a builder writes a header and a payload of
// a chosen size, the reader parses the bytes, and the returned text is compared with the expected
// one. A successful read gives an empty text. Records are marked with odd values first, because a
// refused read must put them back to their defaults. MAT1 and SKM1 also have writers, which must
// refuse what breaks the rules and leave the disk as it was. The formats differ on surplus bytes:
// FAT1 and FXSH ignore them, MAT1 and SKM1 refuse the file.
std::vector<uint8_t> fat1(uint32_t w, uint32_t h, uint32_t mips, uint64_t pixelBytes) {
    ByteWriter b;
    b.tag("FAT1");
    b.u32(w);
    b.u32(h);
    b.u32(mips);
    std::vector<uint8_t> pixels(pixelBytes, 7);
    b.records(pixels);
    return b.data();
}

// Sizes the blocks to agree with the header fields, so a test that passes a bad format, size or
// mip count isn't stopped by a byte count mismatch it didn't ask for.
MaterialMap fullMap(uint32_t format, uint32_t w, uint32_t h, uint32_t mips) {
    MaterialMap m;
    m.format = format;
    m.width = w;
    m.height = h;
    m.mipCount = mips;
    m.blocks.resize(blockChainBytes(format, w, h, mips));
    // The format number shifts the pattern, so maps of different formats hold different bytes and
    // a swap between them shows up.
    for (size_t i = 0; i < m.blocks.size(); ++i) m.blocks[i] = static_cast<uint8_t>(i * 31 + format);
    return m;
}

// A material that passes validation; tests change one thing at a time. The color map has its full
// chain, 16 x 8 down to 1 x 1 in 5 levels. The normal map stops after 2 of 4 levels and the
// roughness map after 1 of 3, which is allowed for those two.
Material goodMaterial() {
    Material m;
    m.tileSize = 1.5f;
    m.color = fullMap(1, 16, 8, fullMipCount(16, 8));
    m.normal = fullMap(5, 8, 8, 2);
    m.roughness = fullMap(4, 4, 4, 1);
    return m;
}

// A MAT1 file written field by field, without the writer's checks.
std::vector<uint8_t> rawMat1(const Material& m) {
    ByteWriter b;
    b.tag("MAT1");
    b.f32(m.tileSize);
    // The order is part of the format: each map is a 20-byte header followed directly by its
    // blocks, so a wrong byte count would shift whatever comes after it.
    for (const MaterialMap* map : {&m.color, &m.normal, &m.roughness}) {
        b.u32(map->format);
        b.u32(map->width);
        b.u32(map->height);
        b.u32(map->mipCount);
        b.u32(static_cast<uint32_t>(map->blocks.size()));
        b.records(map->blocks);
    }
    return b.data();
}

// A 16-byte header and one byte per texel, summed over the mip levels. The caller gives the total,
// so it can disagree with the header.
std::vector<uint8_t> skm1(uint32_t w, uint32_t h, uint32_t mips, uint64_t texels) {
    ByteWriter b;
    b.tag("SKM1");
    b.u32(w);
    b.u32(h);
    b.u32(mips);
    std::vector<uint8_t> t(texels, 3);
    b.records(t);
    return b.data();
}

// The last two header fields, a and c, are what the reader returns as firstGridCount and
// secondGridCount. One byte per texel, no mip levels.
std::vector<uint8_t> fxsh(uint32_t w, uint32_t h, uint32_t a, uint32_t c, uint64_t texels) {
    ByteWriter b;
    b.tag("FXSH");
    b.u32(w);
    b.u32(h);
    b.u32(a);
    b.u32(c);
    std::vector<uint8_t> t(texels, 5);
    b.records(t);
    return b.data();
}

} // namespace

TEST(Fat1, HeadersAndRefusals) {
    struct Case { std::vector<uint8_t> bytes; std::string error; };
    // Four bytes per pixel: 2 x 2 with 2 levels needs (4 + 1) * 4 = 20, so 19 is one short. Mip
    // counts run from 1 to 16; 17 levels of 1 x 1 are refused although their 68 bytes are all
    // there.
    const Case cases[] = {
        {{'F', 'A', 'T'}, "not a FAT1 file"},
        {{'F', 'A', 'T', '2', 0, 0, 0, 0}, "not a FAT1 file"},
        {{'F', 'A', 'T', '1', 1, 0, 0, 0, 1, 0}, "truncated header"},
        {fat1(0, 4, 1, 0), "bad size"},
        {fat1(16385, 4, 1, 0), "bad size"},
        {fat1(1, 1, 17, 68), "bad size"},
        {fat1(1, 1, 0, 0), "bad size"},
        {fat1(2, 2, 2, 19), "truncated pixels"},
        // Hostile: the largest legal header over a few bytes fails without a gigabyte allocation.
        {fat1(16384, 16384, 16, 8), "truncated pixels"},
        {fat1(1, 1, 16, 64), ""},     // levels past 1 x 1 stay 1 x 1
        {fat1(2, 2, 2, 20), ""},
    };
    for (const Case& c : cases) {
        Texture t;
        // A width no case contains, so the 0 below can come from the reset alone.
        t.width = 99;
        EXPECT_EQ(readError(readFat1, c.bytes, t), c.error) << c.error;
        if (!c.error.empty()) {
            EXPECT_EQ(t.width, 0u);
            EXPECT_TRUE(t.pixels.empty());
        }
    }
    Texture t;
    // The levels are 4 x 2, 2 x 1 and 1 x 1, 44 bytes together; the 5 bytes after them must not
    // end up in pixels.
    ASSERT_EQ(readError(readFat1, fat1(4, 2, 3, (8 + 2 + 1) * 4 + 5), t), ""); // trailing bytes ignored
    EXPECT_EQ(t.width, 4u);
    EXPECT_EQ(t.mipCount, 3u);
    EXPECT_EQ(t.pixels.size(), 44u);

    std::string error;
    EXPECT_FALSE(loadFat1(formattest::scratch("missing.fat1"), t, &error));
    EXPECT_EQ(error, "can't open");
    EXPECT_FALSE(loadFat1(formattest::scratch("missing.fat1"), t)); // no error text: still false
}

TEST(Mat1, ValidationTable) {
    // readerError: what the reader's own checks say first ("" when the same).
    struct Case { const char* what; void (*change)(Material&); std::string error; std::string readerError = ""; };
    // Each row breaks one rule of a good material or sits just inside a limit. 256 x 256 needs 9
    // levels to reach 1 x 1, so 8 are too few for color. 64 x 64 has just 7, so 10 are too many
    // for roughness. A NaN tile size must fail like one out of range, though every ordered
    // comparison with it is false.
    const Case cases[] = {
        {"good", [](Material&) {}, ""},
        {"tile 0", [](Material& m) { m.tileSize = 0.0f; }, "tile size must be > 0 m (and <= 1000)"},
        {"tile big", [](Material& m) { m.tileSize = 1000.5f; }, "tile size must be > 0 m (and <= 1000)"},
        {"tile nan", [](Material& m) { m.tileSize = std::nanf(""); }, "tile size must be > 0 m (and <= 1000)"},
        {"tile 1000", [](Material& m) { m.tileSize = 1000.0f; }, ""},
        {"normal BC1", [](Material& m) { m.normal = fullMap(1, 8, 8, 2); },
         "normal: wrong format (color BC1, normal BC5, roughness BC4)"},
        {"color short chain", [](Material& m) { m.color = fullMap(1, 256, 256, 8); },
         "color: needs its full mip chain (down to 1x1)"},
        {"color full chain", [](Material& m) { m.color = fullMap(1, 256, 256, 9); }, ""},
        {"roughness 10 levels", [](Material& m) { m.roughness = fullMap(4, 64, 64, 10); },
         "roughness: bad mip count"},
        {"roughness 0 levels", [](Material& m) { m.roughness = fullMap(4, 64, 64, 0); },
         "roughness: bad mip count", "bad map size"},
        {"normal bad size", [](Material& m) { m.normal = fullMap(5, 0, 8, 1); }, "normal: bad size", "bad map size"},
        {"roughness bytes", [](Material& m) { m.roughness.blocks.push_back(0); },
         "roughness: byte count doesn't match its size and mips", "bad map size"},
    };
    for (const Case& c : cases) {
        // Built anew for each row, so one change can't leak into the next.
        Material m = goodMaterial();
        c.change(m);
        std::string error;
        EXPECT_EQ(validateMaterial(m, &error), c.error.empty()) << c.what;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error) << c.what;
        }

        // The reader refuses the same file with the same text, and the
        // writer writes nothing for it.
        Material read;
        // The reader checks sizes and byte counts before it has a whole material to validate.
        // Where that check comes first, its text has no map name and the row gives it as
        // readerError.
        EXPECT_EQ(readError(readMat1, rawMat1(m), read), c.readerError.empty() ? c.error : c.readerError)
            << c.what;
        const std::string path = formattest::scratch(std::string("case_") + c.what + ".mat1");
        // The row's name is part of the path, so a file from an earlier run could stand in for one
        // the writer didn't make.
        std::filesystem::remove(path);
        EXPECT_EQ(saveMat1(path, m, &error), c.error.empty()) << c.what;
        EXPECT_EQ(std::filesystem::exists(path), c.error.empty()) << c.what;
    }
}

TEST(Mat1, ReaderOwnChecks) {
    // Roughness is the last map in the file, so the reader has already taken in a good color and
    // normal map when it meets the bad one.
    auto withRoughness = [](uint32_t format, uint32_t w, uint32_t h, uint32_t mips) {
        Material m = goodMaterial();
        m.roughness = fullMap(format, w, h, mips);
        return rawMat1(m);
    };
    std::vector<uint8_t> wrongCount = rawMat1(goodMaterial());
    // Offset 8 is the end of the tag and tile size. Format, width, height and mip count take 16
    // more bytes, and the count is little-endian, so this raises its lowest byte.
    wrongCount[8 + 16] += 1; // the color map's byte count
    std::vector<uint8_t> hugeCount = withRoughness(4, 16384, 16384, 15);
    // Drops the last byte of the roughness blocks. At half a byte per texel the top level alone is
    // 128 MiB, and the header is legal, so just the length check can refuse it.
    hugeCount.resize(hugeCount.size() - 1);

    struct Case { std::vector<uint8_t> bytes; std::string error; };
    // The short files stop inside a header: 6 of its 8 bytes, then 4 of the 20 of the first map's.
    // 16 levels are refused here as a map size, while the 10 levels in the validation table get as
    // far as the validator.
    const Case cases[] = {
        {{'M', 'A', 'T'}, "not a MAT1 file"},
        {{'M', 'A', 'T', '1', 0, 0}, "truncated header"},
        {{'M', 'A', 'T', '1', 0, 0, 0x80, 0x3F, 1, 0, 0, 0}, "truncated map header"},
        {withRoughness(2, 4, 4, 1), "unknown block format"},
        {withRoughness(4, 64, 64, 16), "bad map size"},
        {withRoughness(4, 16385, 4, 1), "bad map size"},
        {wrongCount, "bad map size"},
        // A map that claims a large legal chain in a file that ends early.
        {hugeCount, "truncated blocks"},
    };
    for (const Case& c : cases) {
        Material m;
        m.tileSize = 7.0f;
        EXPECT_EQ(readError(readMat1, c.bytes, m), c.error) << c.error;
        // 2.0 is the default tile size. Together with the empty color blocks it shows that maps
        // read before the failure are thrown away too.
        EXPECT_EQ(m.tileSize, 2.0f);
        EXPECT_EQ(m.color.format, 1u);
        EXPECT_TRUE(m.color.blocks.empty());
    }
    std::vector<uint8_t> extra = rawMat1(goodMaterial());
    extra.push_back(0);
    Material m;
    EXPECT_EQ(readError(readMat1, extra, m), "extra bytes after the maps");
}

TEST(Mat1, WriteReadRoundTrip) {
    const Material m = goodMaterial();
    const std::string path = formattest::scratch("round.mat1");
    std::string error;
    ASSERT_TRUE(saveMat1(path, m, &error)) << error;
    const std::vector<uint8_t> bytes = formattest::readBytes(path);
    // 8 bytes of tag and tile size, a 20-byte header for each of the three maps, then the blocks
    // with no padding between them.
    EXPECT_EQ(bytes.size(), 8 + 3 * 20 + m.color.blocks.size() + m.normal.blocks.size() +
                                m.roughness.blocks.size());
    Material back;
    ASSERT_TRUE(loadMat1(path, back, &error)) << error;
    EXPECT_EQ(back.tileSize, 1.5f);
    // Blocks are compared as well as headers, so maps stored in the wrong order or with shifted
    // bytes fail here.
    for (auto [a, b] : {std::pair{&m.color, &back.color}, {&m.normal, &back.normal}, {&m.roughness, &back.roughness}}) {
        EXPECT_EQ(a->format, b->format);
        EXPECT_EQ(a->width, b->width);
        EXPECT_EQ(a->height, b->height);
        EXPECT_EQ(a->mipCount, b->mipCount);
        EXPECT_EQ(a->blocks, b->blocks);
    }
    // A refused save leaves the earlier file as it was.
    Material bad = m;
    bad.tileSize = -1.0f;
    EXPECT_FALSE(saveMat1(path, bad, &error));
    EXPECT_EQ(formattest::readBytes(path), bytes);
    // m is valid, so this is the failure to open the file and not a refusal by the validator.
    EXPECT_FALSE(saveMat1(formattest::scratch("no_dir/x.mat1"), m, &error));
    EXPECT_EQ(error, "can't write");
}

TEST(Skm1, HeadersRefusalsAndRoundTrip) {
    struct Case { std::vector<uint8_t> bytes; std::string error; };
    std::vector<uint8_t> extra = skm1(4, 4, 3, 21);
    extra.push_back(1);
    // 4 x 4 has 16 + 4 + 1 = 21 texels in 3 levels. A fourth level is refused even when its byte
    // is there, unlike in FAT1, where levels may go on at 1 x 1.
    const Case cases[] = {
        {{'S', 'K'}, "not an SKM1 file"},
        {{'S', 'K', 'M', '1', 4, 0, 0, 0}, "truncated header"},
        {skm1(0, 4, 1, 0), "bad size"},
        {skm1(4, 16385, 1, 0), "bad size"},
        {skm1(4, 4, 0, 0), "bad mip count"},
        {skm1(4, 4, 4, 22), "bad mip count"},
        {skm1(4, 4, 3, 20), "truncated pixels"},
        {skm1(16384, 16384, 15, 100), "truncated pixels"},
        {extra, "extra bytes after the pixels"},
        {skm1(4, 4, 3, 21), ""},
    };
    for (const Case& c : cases) {
        SkyMap m;
        m.width = 5;
        EXPECT_EQ(readError(readSkm1, c.bytes, m), c.error) << c.error;
        if (c.error.empty()) {
            EXPECT_EQ(m.texels.size(), 21u);
            EXPECT_TRUE(m.consistent());
        } else {
            EXPECT_EQ(m.width, 0u);
            EXPECT_TRUE(m.texels.empty());
        }
    }

    SkyMap map;
    map.width = 8;
    map.height = 2;
    // 8 x 2, 4 x 1, 2 x 1 and 1 x 1: 4 levels and 16 + 4 + 2 + 1 = 23 texels.
    map.mipCount = fullMipCount(8, 2);
    map.texels.resize(byteChainBytes(8, 2, map.mipCount));
    for (size_t i = 0; i < map.texels.size(); ++i) map.texels[i] = static_cast<uint8_t>(i);
    const std::string path = formattest::scratch("round.skm1");
    std::string error;
    ASSERT_TRUE(saveSkm1(path, map, &error)) << error;
    EXPECT_EQ(formattest::readBytes(path).size(), 16 + map.texels.size());
    SkyMap back;
    ASSERT_TRUE(loadSkm1(path, back, &error)) << error;
    EXPECT_EQ(back.width, 8u);
    EXPECT_EQ(back.height, 2u);
    EXPECT_EQ(back.mipCount, 4u);
    EXPECT_EQ(back.texels, map.texels);

    struct Bad { void (*change)(SkyMap&); std::string error; };
    // The checks have an order: size, mip count, then bytes. Five levels no longer fit the 23
    // texels either, yet the mip count is what must be reported.
    const Bad bad[] = {
        {[](SkyMap& m) { m.width = 0; }, "bad size"},
        {[](SkyMap& m) { m.mipCount = 5; }, "bad mip count"},
        {[](SkyMap& m) { m.texels.pop_back(); }, "byte count doesn't match its size and mips"},
    };
    for (const Bad& b : bad) {
        SkyMap m = map;
        b.change(m);
        const std::string p = formattest::scratch("bad.skm1");
        // The three rows share this path, and an earlier run may have used it.
        std::filesystem::remove(p);
        EXPECT_FALSE(saveSkm1(p, m, &error));
        EXPECT_EQ(error, b.error);
        EXPECT_FALSE(std::filesystem::exists(p));
    }
}

TEST(Fxsh, HeadersAndGridCounts) {
    struct Case { std::vector<uint8_t> bytes; std::string error; };
    // The header is 20 bytes, so the second case is 4 short. 8193 is refused as a size, while 8192
    // x 8192 passes that check and fails because 5 bytes are not 67108864.
    const Case cases[] = {
        {{'F', 'X', 'S'}, "not an FXSH file"},
        {{'F', 'X', 'S', 'H', 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "truncated header"},
        {fxsh(0, 2, 1, 1, 0), "bad size"},
        {fxsh(8193, 2, 1, 1, 0), "bad size"},
        {fxsh(3, 2, 1, 1, 5), "truncated pixels"},
        {fxsh(8192, 8192, 1, 1, 5), "truncated pixels"},
    };
    for (const Case& c : cases) {
        GridImage g;
        g.width = 3;
        // Grid counts fall back to 1 and not to 0, so the mark has to be some other number.
        g.firstGridCount = 9;
        EXPECT_EQ(readError(readFxsh, c.bytes, g), c.error) << c.error;
        EXPECT_EQ(g.width, 0u);
        EXPECT_EQ(g.firstGridCount, 1u);
        EXPECT_TRUE(g.texels.empty());
    }
    GridImage g;
    // A stored grid count of 0 is read as 1; the 5 beside it is kept. 3 x 2 takes 6 of the 7
    // texels.
    ASSERT_EQ(readError(readFxsh, fxsh(3, 2, 0, 5, 7), g), ""); // trailing byte ignored
    EXPECT_EQ(g.firstGridCount, 1u);
    EXPECT_EQ(g.secondGridCount, 5u);
    EXPECT_EQ(g.texels, std::vector<uint8_t>(6, 5));
    const std::string path = formattest::scratch("grid.fxsh");
    formattest::writeBytes(path, fxsh(2, 2, 3, 1, 4));
    std::string error;
    ASSERT_TRUE(loadFxsh(path, g, &error)) << error;
    EXPECT_EQ(g.firstGridCount, 3u);
    EXPECT_EQ(g.secondGridCount, 1u);
}
