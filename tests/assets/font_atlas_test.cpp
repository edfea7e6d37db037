// Baking the program's fonts into atlases.
#include "assets/font_atlas.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

// VN_PROGRAM_DIR and VN_TEST_TMP come from the build, so the tests find the real fonts and their
// scratch space from any working directory.
const std::string kBody = std::string(VN_PROGRAM_DIR) + "/assets/fonts/andika_bold.ttf";
const std::string kDisplay = std::string(VN_PROGRAM_DIR) + "/assets/fonts/im_fell.ttf";

// The directory is created if needed but never emptied, so files from an earlier run may still be
// there. Callers overwrite or remove what they use.
std::string scratch(const std::string& name) {
    const auto dir = std::filesystem::path(VN_TEST_TMP) / "assets_font_test";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

} // namespace

TEST(FontAtlas, BakesBothFontsWithSaneLayout) {
    for (const auto& [path, size, px] : {std::tuple{kBody, 1024u, 40.0f}, std::tuple{kBody, 2048u, 96.0f},
                                          std::tuple{kDisplay, 1024u, 64.0f}}) {
        assets::FontAtlas a;
        std::string err;
        ASSERT_TRUE(assets::bakeFont(path, px, size, a, &err)) << err;
        EXPECT_EQ(a.size, size);
        // One element for each pixel: 1024 x 1024 gives 1048576.
        EXPECT_EQ(a.bitmap.size(), size_t(size) * size);
        // 224 glyphs starting at code point 32 end at 32 + 224 - 1 = 255.
        EXPECT_EQ(a.glyphs.size(), 224u);
        EXPECT_EQ(a.firstCodepoint, 32);
        EXPECT_FLOAT_EQ(a.pixelHeight, px);
        EXPECT_GT(a.ascent, 0.0f);
        // Descent is measured downwards from the baseline as a negative number, which is why it is
        // subtracted below.
        EXPECT_LT(a.descent, 0.0f);
        // Ascent minus descent is the pixel height: the same scale as the bake.
        EXPECT_NEAR(a.ascent - a.descent, px, 0.01f);
        size_t covered = 0;
        // Boxes are half-open, so x1 and y1 may equal the atlas size, and an empty box has x0 ==
        // x1.
        for (const assets::BakedGlyph& g : a.glyphs) {
            EXPECT_LE(g.x0, g.x1);
            EXPECT_LE(g.y0, g.y1);
            EXPECT_LE(g.x1, size);
            EXPECT_LE(g.y1, size);
            EXPECT_GE(g.advance, 0.0f);
            covered += size_t(g.x1 - g.x0) * (g.y1 - g.y0);
        }
        EXPECT_GT(covered, 0u);
        const assets::BakedGlyph* A = a.glyph('A');
        ASSERT_NE(A, nullptr);
        EXPECT_GT(A->x1 - A->x0, 0);
        EXPECT_LT(A->yoff, 0.0f) << "a capital stands above the baseline";
        // A box alone doesn't prove that anything was drawn, so the pixels inside it are summed,
        // row y starting at y * size.
        unsigned coverage = 0;
        for (int y = A->y0; y < A->y1; ++y)
            for (int x = A->x0; x < A->x1; ++x)
                coverage += a.bitmap[size_t(y) * size + x];
        EXPECT_GT(coverage, 0u);
        const assets::BakedGlyph* space = a.glyph(' ');
        ASSERT_NE(space, nullptr);
        // The advance is what moves the pen, so a space needs one even without pixels.
        EXPECT_GT(space->advance, 0.0f);
        EXPECT_EQ(space->x1 - space->x0, 0) << "a space has no box";
    }
}

TEST(FontAtlas, GlyphLookupAndWidth) {
    assets::FontAtlas a;
    ASSERT_TRUE(assets::bakeFont(kBody, 40.0f, 1024, a));
    EXPECT_EQ(a.glyph(31), nullptr);
    EXPECT_EQ(a.glyph(255), &a.glyphs.back());
    EXPECT_EQ(a.glyph(256), nullptr);
    // The index is the code point minus 32, here 233 - 32 = 201.
    EXPECT_EQ(a.glyph(0xE9), &a.glyphs[0xE9 - 32]);
    // The width is the plain sum of the advances, with no kerning between the letters.
    EXPECT_FLOAT_EQ(a.textWidth("AB"), a.glyph('A')->advance + a.glyph('B')->advance);
    // The literal is split because a hex escape takes as many hex digits as follow, and B is one:
    // "\x1fB" would be read as a single character.
    EXPECT_FLOAT_EQ(a.textWidth("A\x1f" "B"), a.textWidth("AB")) << "no glyph adds nothing";
    EXPECT_FLOAT_EQ(a.textWidth(""), 0.0f);
    // The byte must be read as unsigned: where char is signed, 0xE9 would otherwise be negative
    // and find no glyph.
    EXPECT_FLOAT_EQ(a.textWidth("\xe9"), a.glyph(0xE9)->advance) << "bytes are code points";
}

// One atlas goes through these cases in order. The case that empties it comes after those that
// check it was left alone.
TEST(FontAtlas, Failures) {
    assets::FontAtlas kept;
    ASSERT_TRUE(assets::bakeFont(kBody, 40.0f, 1024, kept));
    const auto glyphs = kept.glyphs;
    std::string err;

    // A missing file leaves the atlas as it was.
    const std::string missing = scratch("missing.ttf");
    EXPECT_FALSE(assets::bakeFont(missing, 40.0f, 1024, kept, &err));
    EXPECT_EQ(err, "cannot open " + missing);
    EXPECT_EQ(kept.size, 1024u);
    EXPECT_EQ(kept.glyphs.size(), glyphs.size());

    // Not a font: a text file and an empty file.
    const std::string text = scratch("notes.ttf");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // bakeFont() reads it.
    std::ofstream(text) << "this is not a font, only some words\n";
    EXPECT_FALSE(assets::bakeFont(text, 40.0f, 1024, kept, &err));
    EXPECT_EQ(err, text + ": not a TrueType / OpenType font");
    const std::string empty = scratch("empty.ttf");
    std::ofstream(empty).close();
    EXPECT_FALSE(assets::bakeFont(empty, 40.0f, 1024, kept, &err));
    EXPECT_EQ(err, empty + ": not a TrueType / OpenType font");
    EXPECT_EQ(kept.glyphs.size(), glyphs.size());

    // A pipe in the font's place is refused unread: it would wait for a writer.
    const std::string pipe = scratch("pipe.ttf");
    // A pipe left by an earlier run would make mkfifo() fail, and removing a missing file is no
    // error.
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_FALSE(assets::bakeFont(pipe, 40.0f, 1024, kept, &err));
    EXPECT_EQ(err, pipe + " is not a file");
    EXPECT_EQ(kept.glyphs.size(), glyphs.size());

    // Too small an atlas: the message, and no stale glyphs left behind.
    EXPECT_FALSE(assets::bakeFont(kBody, 40.0f, 64, kept, &err));
    EXPECT_EQ(err, kBody + ": the glyphs don't fit in 64 x 64");
    EXPECT_TRUE(kept.glyphs.empty());
    EXPECT_TRUE(kept.bitmap.empty());
    // Lookup has to check the real number of glyphs: 'A' would be index 33 in a table that is now
    // empty.
    EXPECT_EQ(kept.glyph('A'), nullptr);
    EXPECT_FLOAT_EQ(kept.textWidth("AB"), 0.0f);

    // No error text asked for: still just false.
    EXPECT_FALSE(assets::bakeFont(missing, 40.0f, 1024, kept));
}
