// The 2D calls: vertex counts, order, colours, UTF-8 decoding and text layout
// over a glyph table made by hand.
#include "tests/support/hand_glyphs.hpp"
#include "render/renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using render::DrawList;
using render::Renderer;
using render::UiVertex;

namespace {

constexpr float kEps = 1e-4f;

render::GlyphTable handTable(float pixelHeight) { return handglyphs::table(pixelHeight); }

// GoogleTest builds a new fixture for each test, so the list starts empty and a change to a table
// in one test cannot reach another.
struct Draw2D : ::testing::Test {
    Renderer r;
    DrawList list;
    const glm::vec4 colour{0.25f, 0.5f, 0.75f, 0.8f};
    void SetUp() override {
        // Slots 0 and 1 are the small and large tables of font 0, and slot 2 belongs to font 1;
        // FontChoice pins this mapping.
        r.glyphTables[0] = handTable(40.0f);
        r.glyphTables[1] = handTable(96.0f);
        r.glyphTables[2] = handTable(64.0f);
        // Both coordinates are nonzero, so a shape left at texel (0, 0) fails the rectangle test.
        r.whiteTexel = {2.0f / 2048.0f, 3074.0f / 3076.0f};
    }
    // The code point a glyph quad was drawn with.
    static uint32_t glyphOf(const UiVertex& v) { return uint32_t(std::lround(v.u * 1000.0f)); }
};

void expectColour(const UiVertex& v, const glm::vec4& c) {
    EXPECT_FLOAT_EQ(v.r, c.r);
    EXPECT_FLOAT_EQ(v.g, c.g);
    EXPECT_FLOAT_EQ(v.b, c.b);
    EXPECT_FLOAT_EQ(v.a, c.a);
}

} // namespace

TEST_F(Draw2D, RectangleQuadOrderAndWhiteTexel) {
    r.fillRect(list, 10, 20, 30, 40, colour);
    ASSERT_EQ(list.size(), 6u);
    // The corners come from position plus size: 10 + 30 = 40 and 20 + 40 = 60. The two triangles
    // share the diagonal from (10, 20) to (40, 60).
    const float want[6][2] = {{10, 20}, {40, 20}, {40, 60}, {10, 20}, {40, 60}, {10, 60}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(list[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(list[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(list[i].u, r.whiteTexel.x);
        EXPECT_FLOAT_EQ(list[i].v, r.whiteTexel.y);
        expectColour(list[i], colour);
    }
    // Negative sizes are kept as given.
    r.fillRect(list, 10, 10, -5, -5, colour);
    // The second call appends, so its vertices are 6 to 11. Index 8 is its third vertex, the
    // corner at position plus size: 10 - 5 = 5.
    ASSERT_EQ(list.size(), 12u);
    EXPECT_FLOAT_EQ(list[8].x, 5.0f);
    EXPECT_FLOAT_EQ(list[8].y, 5.0f);
}

TEST_F(Draw2D, CircleFan) {
    // Three segments make three separate triangles of centre, rim point and next rim point, hence
    // nine vertices.
    r.fillCircle(list, {100, 50}, 10, colour, 3);
    ASSERT_EQ(list.size(), 9u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(list[size_t(i) * 3].x, 100.0f);
        EXPECT_FLOAT_EQ(list[size_t(i) * 3].y, 50.0f);
        // For i = 1, a0 is a third of a turn, so the rim point is about (95, 58.66).
        const float a0 = float(i) * 6.2831855f / 3.0f, a1 = float(i + 1) * 6.2831855f / 3.0f;
        EXPECT_NEAR(list[size_t(i) * 3 + 1].x, 100 + 10 * std::cos(a0), kEps);
        EXPECT_NEAR(list[size_t(i) * 3 + 1].y, 50 + 10 * std::sin(a0), kEps);
        EXPECT_NEAR(list[size_t(i) * 3 + 2].x, 100 + 10 * std::cos(a1), kEps);
        EXPECT_NEAR(list[size_t(i) * 3 + 2].y, 50 + 10 * std::sin(a1), kEps);
    }
    // The fan closes where it started.
    EXPECT_NEAR(list[8].x, list[1].x, 1e-3f);
    EXPECT_NEAR(list[8].y, list[1].y, 1e-3f);
    // A segment count of zero or below must add no vertices.
    for (int bad : {0, -4}) {
        DrawList none;
        r.fillCircle(none, {0, 0}, 5, colour, bad);
        EXPECT_TRUE(none.empty()) << bad;
    }
}

TEST_F(Draw2D, LineWithSquareEnds) {
    r.drawLine(list, {0, 0}, {10, 0}, 2, colour);
    ASSERT_EQ(list.size(), 6u);
    // A thickness of 2 puts the long sides 1 above and 1 below the line. The ends stay at x = 0
    // and x = 10, so the thickness does not lengthen it.
    const float want[6][2] = {{0, 1}, {10, 1}, {10, -1}, {0, 1}, {10, -1}, {0, -1}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(list[i].x, want[i][0], kEps) << i;
        EXPECT_NEAR(list[i].y, want[i][1], kEps) << i;
        expectColour(list[i], colour);
    }
    DrawList none;
    // The ends differ by about 0.00005, so the cut-off has to catch nearly equal points as well as
    // identical ones.
    r.drawLine(none, {10, 10}, {10, 10.00005f}, 3, colour);
    EXPECT_TRUE(none.empty());
}

TEST(Utf8, DecodingTable) {
    struct Case {
        std::string text;
        std::vector<uint32_t> codepoints;
    };
    // A sequence cut short keeps the bits gathered: E2 gives 2, 80 adds six zero bits, and 2 * 64
    // = 128. U+2019 is turned into an apostrophe here, before any glyph lookup. That literal is
    // split because the e and a of "eau" would otherwise be read as further hex digits of the
    // escape.
    const Case cases[] = {
        {"ab", {'a', 'b'}},
        {"\xC3\xA9", {0xE9}},
        {"\xC3\x28", {'?', '('}},           // bad continuation: read again
        {"\x80x", {'?', 'x'}},              // stray continuation byte
        {"\xE2\x80", {128}},                // cut short: the bits so far
        {"l\xE2\x80\x99" "eau", {'l', '\'', 'e', 'a', 'u'}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xC0\xAF", {0x2F}},               // overlong forms pass through
        {"\xED\xA0\x80", {0xD800}},         // and so do surrogates
        {"\xFF", {0x07}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> got;
        size_t pos = 0;
        // The decoder moves pos itself, so every call has to consume at least one byte or this
        // loop would not end. After a bad continuation pos stays on that byte, which is how '('
        // follows '?'.
        while (pos < c.text.size())
            got.push_back(render::nextCodepoint(c.text, pos));
        EXPECT_EQ(got, c.codepoints) << c.text;
    }
}

TEST_F(Draw2D, FontChoice) {
    EXPECT_EQ(&r.fontFor(0, 12), &r.glyphTables[0]);
    // 44 is the largest size tested that still uses the 40 px table; 44.5 already takes the 96 px
    // one.
    EXPECT_EQ(&r.fontFor(0, 44), &r.glyphTables[0]);
    EXPECT_EQ(&r.fontFor(0, 44.5f), &r.glyphTables[1]);
    EXPECT_EQ(&r.fontFor(1, 12), &r.glyphTables[2]);
    EXPECT_EQ(&r.fontFor(1, 200), &r.glyphTables[2]);
    // An unknown font index falls back to font 0, where size 50 selects the larger table.
    EXPECT_EQ(&r.fontFor(7, 50), &r.glyphTables[1]);
}

TEST_F(Draw2D, TextLayout) {
    // At 20 px from the 40 px table everything is halved; y is the top of the line.
    r.drawText(list, 100, 50, "a\nb", colour, 20);
    // Two glyphs of six vertices; the line break adds none.
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(glyphOf(list[0]), uint32_t('a'));
    EXPECT_EQ(glyphOf(list[6]), uint32_t('b'));
    // The table's ascent of 30 is halved, which puts the baseline at 65. The quad of 'a' then runs
    // from y = 60 to y = 66.
    const float baseline = 50 + 0.5f * 30;
    EXPECT_FLOAT_EQ(list[0].x, 100 + 0.5f * 1);
    EXPECT_FLOAT_EQ(list[0].y, baseline + 0.5f * -10);
    EXPECT_FLOAT_EQ(list[2].x, 100 + 0.5f + 5);  // bottom-right
    EXPECT_FLOAT_EQ(list[2].y, baseline - 5 + 6);
    // The left edge has u = code point / 1000 and the right edge is 0.001 more, so glyphOf gives
    // the right answer just for left-hand vertices such as 0 and 6.
    EXPECT_FLOAT_EQ(list[2].u, list[0].u + 0.001f);
    EXPECT_FLOAT_EQ(list[2].v, 0.6f);
    EXPECT_FLOAT_EQ(list[6].x, 100 + 5.5f + 0.5f); // the line break did not move the pen
    expectColour(list[7], colour);

    // A space moves the pen without a quad; a code point above 255 does neither.
    DrawList l2;
    r.drawText(l2, 0, 0, "a \xE2\x82\xAC" "b", colour, 40);
    ASSERT_EQ(l2.size(), 12u);
    // At size 40 the scale is 1: 'a' and the space advance 11 each, the euro sign nothing, and the
    // glyph's x offset adds 1.
    EXPECT_FLOAT_EQ(l2[6].x, 22 + 1);
    EXPECT_FLOAT_EQ(r.measureText("a \xE2\x82\xAC" "b", 40), 33.0f);
    // A tab adds no width, leaving the two advances of 11.
    EXPECT_FLOAT_EQ(r.measureText("a\tb", 40), 22.0f);

    // U+2019 draws the apostrophe.
    DrawList l3;
    r.drawText(l3, 0, 0, "l\xE2\x80\x99" "eau", colour, 40);
    ASSERT_EQ(l3.size(), 30u);
    EXPECT_EQ(glyphOf(l3[6]), uint32_t('\''));
}

TEST_F(Draw2D, MeasureAgreesWithThePen) {
    const std::string text = "Hissez \xC3\xA9 haut!";
    // The sizes cover both tables of font 0: 12 and 44 scale the 40 px one by 0.3 and 1.1, and 60
    // scales the 96 px one by 0.625.
    for (float size : {12.0f, 44.0f, 60.0f}) {
        DrawList l;
        // The added bar is a probe: its quad shows where the pen stood after the text, trailing
        // blanks included.
        r.drawText(l, 0, 0, text + "|", colour, size);
        // The quad of the last glyph starts one scaled x offset past the pen.
        const render::GlyphTable& t = r.fontFor(0, size);
        const float scale = size / t.pixelHeight;
        EXPECT_NEAR(l[l.size() - 6].x - scale * 1.0f, r.measureText(text, size), 1e-3f) << size;
    }
}

TEST_F(Draw2D, EmptyTablesDrawNothingAndMeasureByBytes) {
    r.glyphTables[2] = render::GlyphTable{};
    r.drawText(list, 0, 0, "abc", colour, 20, render::kFontDisplay);
    EXPECT_TRUE(list.empty());
    // Without glyphs the width is half the size per byte: 3 * 0.5 * 20 = 30.
    EXPECT_FLOAT_EQ(r.measureText("abc", 20, render::kFontDisplay), 30.0f);
    // The body font is unaffected.
    r.drawText(list, 0, 0, "abc", colour, 20);
    EXPECT_EQ(list.size(), 18u);

    Renderer fresh; // before set-up every table is empty and shapes use texel (0, 0)
    DrawList l;
    fresh.drawText(l, 0, 0, "abc", colour, 20);
    EXPECT_TRUE(l.empty());
    fresh.fillRect(l, 0, 0, 1, 1, colour);
    EXPECT_FLOAT_EQ(l[0].u, 0.0f);
    EXPECT_FLOAT_EQ(l[0].v, 0.0f);
}

TEST_F(Draw2D, OutlinedTextIsNineCopies) {
    r.drawTextOutlined(list, 10, 10, "ab", colour, 20, 2.0f);
    ASSERT_EQ(list.size(), 9u * 12u);
    // The order of the offsets is part of the check. Diagonals use 0.71, so a width of 2 moves
    // them by 1.42; an exact 1.4142 would miss by more than kEps.
    const float dx[8] = {1, -1, 0, 0, 0.71f, -0.71f, 0.71f, -0.71f};
    const float dy[8] = {0, 0, 1, -1, 0.71f, 0.71f, -0.71f, -0.71f};
    // The ninth copy is the unshifted text. It comes last so that it is drawn over the outline.
    const UiVertex& plain = list[8 * 12];
    for (int k = 0; k < 8; ++k) {
        const UiVertex& v = list[size_t(k) * 12];
        EXPECT_NEAR(v.x - plain.x, 2.0f * dx[k], kEps) << k;
        EXPECT_NEAR(v.y - plain.y, 2.0f * dy[k], kEps) << k;
        // The outline is black but takes the text's alpha, so both fade together.
        expectColour(v, {0, 0, 0, colour.a});
    }
    expectColour(plain, colour);
}

TEST(UiVertexOnTheGpu, NormalSlotCarriesUvAndAlpha) {
    const render::Vertex v = render::uiToVertex({10, 20, 0.5f, 0.25f, 1, 0, 0, 0.5f});
    EXPECT_EQ(v.position, glm::vec3(10, 20, 0));
    EXPECT_EQ(v.normal, glm::vec3(0.5f, 0.25f, 0.5f));
    EXPECT_EQ(v.color, glm::vec3(1, 0, 0));
}

TEST(Screenshot, PixelConversionAndFormats) {
    const uint8_t px[8] = {10, 20, 30, 0xFF, 1, 2, 3, 4};
    std::vector<uint8_t> rgb;
    for (VkFormat f : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB}) {
        // The same vector is passed each time, so the call must replace its contents and not
        // append.
        render::swapchainToRgb(px, 2, 1, f, rgb);
        // BGRA input swaps the first and third byte of a pixel and drops the fourth. The SRGB
        // format gives the same bytes, so no gamma conversion takes place.
        EXPECT_EQ(rgb, (std::vector<uint8_t>{30, 20, 10, 3, 2, 1}));
    }
    render::swapchainToRgb(px, 1, 2, VK_FORMAT_R8G8B8A8_UNORM, rgb);
    EXPECT_EQ(rgb, (std::vector<uint8_t>{10, 20, 30, 1, 2, 3}));
    EXPECT_TRUE(render::screenshotFormat(VK_FORMAT_B8G8R8A8_SRGB));
    EXPECT_TRUE(render::screenshotFormat(VK_FORMAT_R8G8B8A8_UNORM));
    EXPECT_FALSE(render::screenshotFormat(VK_FORMAT_A2B10G10R10_UNORM_PACK32));
    EXPECT_FALSE(render::screenshotFormat(VK_FORMAT_R16G16B16A16_SFLOAT));
    EXPECT_FALSE(render::screenshotFormat(VK_FORMAT_UNDEFINED));
}
