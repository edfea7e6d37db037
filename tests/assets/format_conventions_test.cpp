// Shared conventions of the binary asset formats: little-endian fields,
// tags, names, mip-chain sizes, the error convention and whole-file writes.
#include "assets/asset_io.hpp"
#include "assets/image.hpp"
#include "assets/material_file.hpp"
#include "assets/model_set.hpp"
#include "assets/skinned_mesh.hpp"
#include "assets/sky_map_file.hpp"
#include "assets/star_catalogue.hpp"
#include "assets/static_mesh.hpp"
#include "assets/texture_file.hpp"
#include "format_test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <limits>

#include <sys/resource.h>

using namespace assets;

// Pins the size arithmetic with small shapes worked out by hand, because a wrong sum here would
// shift every later offset in a mip chain.
TEST(AssetConventions, ChainSizes) {
    struct Mips { uint32_t w, h, count; };
    // The longer side sets the count: it is halved, rounding down, until it reaches 1. So 3 x 3
    // goes 3, 1 and has two levels, while 16384 x 1 still has 15.
    for (Mips m : {Mips{1, 1, 1}, {2, 1, 2}, {3, 3, 2}, {4096, 4096, 13}, {256, 64, 9}, {16384, 1, 15}})
        EXPECT_EQ(fullMipCount(m.w, m.h), m.count) << m.w << " x " << m.h;

    // Formats 1 and 4 take 8 bytes for each 4 x 4 block and format 5 takes 16.
    EXPECT_EQ(blockBytes(1), 8u);
    EXPECT_EQ(blockBytes(4), 8u);
    EXPECT_EQ(blockBytes(5), 16u);
    // Sides round up to whole blocks. One texel still costs a full block, and 5 x 4 in format 5 is
    // 2 x 1 blocks of 16 bytes, so 32.
    EXPECT_EQ(levelBytes(1, 1, 1), 8u);
    EXPECT_EQ(levelBytes(5, 5, 4), 32u);
    // Four blocks for 8 x 8, then one each for 4 x 4, 2 x 2 and 1 x 1: 7 x 8 = 56.
    EXPECT_EQ(blockChainBytes(1, 8, 8, 4), 56u);
    // One byte per texel, each side halved but never below 1: 4 x 2, 2 x 1 and 1 x 1 give 8 + 2 +
    // 1 = 11.
    EXPECT_EQ(byteChainBytes(4, 2, 3), 11u);
    EXPECT_EQ(byteChainBytes(4, 4, 3), 21u);
    // Products that overflow 32 bits stay exact.
    EXPECT_EQ(levelBytes(5, 0xFFFFFFFFu, 0xFFFFFFFFu), 16ull * 0x40000000ull * 0x40000000ull);
    // In 32 bits this product would wrap to 0.
    EXPECT_EQ(byteChainBytes(65536, 65536, 1), 1ull << 32);

    EXPECT_EQ(blockFormatToVk(1), VK_FORMAT_BC1_RGB_SRGB_BLOCK);
    EXPECT_EQ(blockFormatToVk(4), VK_FORMAT_BC4_UNORM_BLOCK);
    EXPECT_EQ(blockFormatToVk(5), VK_FORMAT_BC5_UNORM_BLOCK);
    // Pins the enum's numeric value as well as its name, so code or data holding the plain number
    // keeps its meaning.
    EXPECT_EQ(int(VK_FORMAT_BC1_RGB_SRGB_BLOCK), 132);
}

// Checks the writer against literal bytes first and then reads those same bytes back, so a mistake
// shared by writer and reader can't cancel out.
TEST(AssetConventions, FieldsAreLittleEndianAndNamesZeroPadded) {
    ByteWriter w;
    w.tag("ABCD");
    w.u32(0x04030201u);
    // 1.0f has the bit pattern 0x3F800000, which is stored low byte first as 0, 0, 0x80, 0x3F.
    w.f32(1.0f);
    w.name("hull", 6);
    w.name("abcdefgh", 4); // at most width - 1 bytes
    const std::vector<uint8_t> expected = {'A', 'B', 'C', 'D', 1, 2, 3, 4, 0, 0, 0x80, 0x3F,
                                           'h', 'u', 'l', 'l', 0, 0, 'a', 'b', 'c', 0};
    ASSERT_EQ(w.data(), expected);

    std::istringstream in = formattest::stream(expected);
    EXPECT_FALSE(readMagic(in, "ABCE"));
    // The tag check reads from the stream, so the position goes back to the start before the
    // second try.
    in.seekg(0);
    EXPECT_TRUE(readMagic(in, "ABCD"));
    uint32_t u = 0;
    float f = 0;
    std::string name;
    EXPECT_TRUE(readU32(in, u));
    EXPECT_EQ(u, 0x04030201u);
    EXPECT_TRUE(readF32(in, f));
    EXPECT_EQ(f, 1.0f);
    // A name is read with the width it was written with. A different width would leave the stream
    // in the middle of a field and spoil everything after it.
    EXPECT_TRUE(readName(in, 6, name));
    EXPECT_EQ(name, "hull");
    EXPECT_TRUE(readName(in, 4, name));
    EXPECT_EQ(name, "abc");
    // 4 + 4 + 4 + 6 + 4 = 22 bytes are used up, so one more field has to fail.
    EXPECT_TRUE(atEnd(in));
    EXPECT_FALSE(readU32(in, u));

    // A name field without a zero byte is taken whole.
    std::istringstream full(std::string("abcdefghijklmnop"));
    EXPECT_TRUE(readName(full, 16, name));
    EXPECT_EQ(name, "abcdefghijklmnop");
}

TEST(AssetConventions, ReadBytesChecksTheStreamBeforeAllocating) {
    std::istringstream in(std::string(10, 'x'));
    std::vector<uint8_t> out;
    EXPECT_EQ(bytesLeft(in), 10u);
    EXPECT_FALSE(readBytes(in, 11, out));
    // A length this large could never be allocated, so the call can only return false if it
    // compares with the remaining bytes first.
    EXPECT_FALSE(readBytes(in, std::numeric_limits<uint64_t>::max(), out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(readBytes(in, 4, out));
    EXPECT_EQ(out.size(), 4u);
    // 10 - 4 = 6: the two refused reads consumed nothing.
    EXPECT_EQ(bytesLeft(in), 6u);
}

// The result is false with or without a place for the text, which lets a reader fail by returning
// this call directly.
TEST(AssetConventions, SetErrorStoresOnlyWhenAsked) {
    std::string error;
    EXPECT_FALSE(setError(&error, "bad size"));
    EXPECT_EQ(error, "bad size");
    EXPECT_FALSE(setError(nullptr, "bad size"));
    // Source and destination are the same string here, so clearing the destination before copying
    // would lose the text.
    EXPECT_FALSE(setError(&error, error)); // its own text: unchanged
    EXPECT_EQ(error, "bad size");
}

TEST(AssetConventions, WholeFileWriteReplacesOrLeavesTheOldFile) {
    namespace fs = std::filesystem;
    const fs::path base = formattest::scratch("whole_test");
    // Starts from an empty folder, since the entry counts below are exact.
    fs::remove_all(base);
    fs::create_directories(base / "sub");
    const std::string path = (base / "whole.bin").string();
    formattest::writeBytes(path, {1, 2, 3});
    // The new content is shorter than the old, so a stale third byte would show up in the
    // comparison.
    EXPECT_EQ(writeFileWhole(path, {9, 8}), WriteResult::Ok);
    EXPECT_EQ(formattest::readBytes(path), (std::vector<uint8_t>{9, 8}));
    // A folder in the way cannot be opened as the output; nothing is left behind.
    EXPECT_EQ(writeFileWhole((base / "sub").string(), {1}), WriteResult::CantOpen);
    EXPECT_TRUE(fs::is_directory(base / "sub"));
    // Two entries are expected, whole.bin and sub. A forgotten temporary file would make three.
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(base)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);
    // A missing parent folder is reported, not created.
    EXPECT_EQ(writeFileWhole((base / "no_such_dir" / "x.bin").string(), {1}), WriteResult::CantOpen);

    // A write cut short (a file-size limit stands in for a full disk) is a
    // failed write, not an output that can't be opened, and keeps the old file.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Both results are kept in variables and checked after the limit is restored, so that a
    // failing check can still write its report.
    const WriteResult cut = writeFileWhole(path, std::vector<uint8_t>(1000, 7));
    StarField field;
    // Enough stars for the encoded file to pass the 64-byte limit.
    field.stars.resize(10);
    std::string error;
    const bool saved = saveStr1(path, field, &error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(cut, WriteResult::Failed);
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, "write failed");
    // The content from the first successful write survives both failed ones.
    EXPECT_EQ(formattest::readBytes(path), (std::vector<uint8_t>{9, 8}));
    entries = 0;
    for (const auto& e : fs::directory_iterator(base)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2u) << "the temporary file is removed";
}

TEST(AssetConventions, AFolderIsAFileThatCannotBeOpened) {
    namespace fs = std::filesystem;
    const std::string dir = formattest::scratch("a_folder.bin");
    fs::remove_all(dir);
    fs::create_directories(dir);
    using Call = std::function<bool(std::string*)>;
    // Wrapping each call in one signature lets loaders and savers of different record types share
    // a single loop.
    struct Case { const char* what; Call call; std::string error; };
    Texture texture;
    Material material;
    SkyMap sky;
    GridImage grid;
    StaticMesh mesh;
    ModelSet set;
    SkinnedMesh skinned;
    StarField field;
    Image image;
    SkyMap validSky;
    // A 1 x 1 map with one level needs exactly one texel. The record has to be valid, or the save
    // could fail on its content before it reaches the path.
    validSky.width = validSky.height = validSky.mipCount = 1;
    validSky.texels = {0};
    // The expected texts differ on purpose: the image loader and the SMC writer include the path,
    // the others give only the reason.
    const Case cases[] = {
        {"fat1", [&](std::string* e) { return loadFat1(dir, texture, e); }, "can't open"},
        {"mat1", [&](std::string* e) { return loadMat1(dir, material, e); }, "can't open"},
        {"skm1", [&](std::string* e) { return loadSkm1(dir, sky, e); }, "can't open"},
        {"fxsh", [&](std::string* e) { return loadFxsh(dir, grid, e); }, "can't open"},
        {"smc", [&](std::string* e) { return loadSmc(dir, mesh, e); }, "can't open"},
        {"fms", [&](std::string* e) { return loadFms(dir, set, e); }, "can't open"},
        {"zmb1", [&](std::string* e) { return loadZmb1(dir, skinned, e); }, "can't open"},
        {"str1", [&](std::string* e) { return loadStr1(dir, field, e); }, "can't open"},
        {"image", [&](std::string* e) { return loadImage(dir, image, e); }, "cannot open " + dir},
        {"save skm1", [&](std::string* e) { return saveSkm1(dir, validSky, e); }, "can't write"},
        {"save str1", [&](std::string* e) { return saveStr1(dir, StarField{}, e); }, "can't write"},
        {"save smc", [&](std::string* e) { return saveSmc(dir, StaticMesh{}, e); }, "can't write " + dir},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so a call that sets no text can't pass on the previous
        // one's.
        std::string error;
        EXPECT_FALSE(c.call(&error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    // The failed saves must not have replaced the folder with a file.
    EXPECT_TRUE(fs::is_directory(dir));
}
