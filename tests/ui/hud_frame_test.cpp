// The HUD frame: scale, toasts, the clock notice, the empty screen, the
// time text, key labels and the glyph clip of the karaoke wipe.

#include "tests/ui/hud_fixture.hpp"

#include "render/renderer.hpp"

namespace {

using hudtest::HudFixture;
using ui::CanvasOp;

// Adds nothing to the fixture but the suite's name; each test starts from a newly built state.
struct Frame : HudFixture {};

TEST_F(Frame, ScaleFollowsTheHeightOfAWideWindowAndTheWidthOfANarrowOne) {
    struct Case {
        float width, height, scale;
    };
    // 1280x539 sits just under the floor: 539 / 900 is 0.599, raised to 0.6. At 1280x1080 the
    // width gives 0.8 and the height 1.2, so the width decides.
    for (const Case c : {Case{1280, 720, 0.8f}, Case{1920, 1080, 1.2f}, Case{1280, 539, 0.6f}, Case{1280, 300, 0.6f},
                         Case{1600, 900, 1.0f}, Case{1280, 1080, 0.8f}, Case{600, 1000, 0.6f}}) {
        canvas.setSize({c.width, c.height});
        // drawHud sets hud.scale from the canvas size, replacing the 1.0 of the fixture.
        frame();
        EXPECT_FLOAT_EQ(hud.scale, c.scale) << c.width << "x" << c.height;
    }
}

TEST_F(Frame, ToastsStackFadeAndSitOnABacking) {
    lobby.phase = 7;  // no phase screen under the toasts
    // The age goes into the text (5, 65, 70, 10) so that findText can tell the four apart.
    for (float age : {0.5f, 6.5f, 7.0f, 1.0f}) toasts.push_back({age, "NOTICE " + std::to_string(int(age * 10))});
    frame();
    const float g = 27.0f;
    // Half faded at 6.5 s and clear at 7 s. The clear toast is still drawn and keeps its row, so
    // the fourth stays at 153 + 3 * 40.5 = 274.5.
    const float alphas[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        const CanvasOp* t = canvas.findText(toasts[std::size_t(i)].text);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_FLOAT_EQ(t->y, 0.17f * 900 + float(i) * 1.5f * g) << i;
        EXPECT_FLOAT_EQ(t->colour.a, alphas[i]) << i;
        EXPECT_FLOAT_EQ(t->x, (1600 - hud.textWidth(t->text, g)) / 2);
    }
    const auto rects = canvas.ofKind(CanvasOp::Rect);
    // One backing for each toast, the clear one included.
    ASSERT_EQ(rects.size(), 4u);
    // The backing fades with its text: 0.25 where the text has 0.5.
    EXPECT_FLOAT_EQ(rects[1]->colour.a, 0.25f);
    // 36.45 high against a row step of 40.5, so neighbouring backings don't touch.
    EXPECT_FLOAT_EQ(rects[0]->h, 1.35f * g);
    EXPECT_FLOAT_EQ(rects[0]->y, 0.17f * 900 - 4);
}

TEST_F(Frame, ToastsKeepClearOfTheHeadings) {
    const float g = 27.0f;
    toasts.push_back({1.0f, "ANNE À BORD"});
    toasts.push_back({1.0f, "MARY À BORD"});
    // Between dives the panels' headings fill the top: up from the foot.
    for (std::uint8_t phase : {game::LOBBY, game::BRIEFING, game::TALLY, game::ENDING}) {
        lobby.phase = phase;
        frame();
        const CanvasOp* first = canvas.findText("ANNE À BORD");
        const CanvasOp* second = canvas.findText("MARY À BORD");
        ASSERT_TRUE(first && second) << int(phase);
        EXPECT_FLOAT_EQ(second->y - first->y, 1.5f * g);
        // The backing starts 4 above the text and is 36.45 high; ending at 898 it puts the newest
        // text at 865.55 and the older one at 825.05.
        EXPECT_FLOAT_EQ(second->y - 4 + 1.35f * g, 900 - 2) << "the newest just above the window's foot";
    }
    // In a dive under the gauges: at 0.17 H, or lower in a low window.
    lobby.phase = game::DIVE;
    frame();
    EXPECT_FLOAT_EQ(canvas.findText("ANNE À BORD")->y, 0.17f * 900);
    canvas.setSize({640, 360});
    frame();
    // The lower of two places wins: 0.17 * 360 is 61.2, but 120 at scale 0.6 is 72. At 900 high,
    // 153 already lies below 120.
    EXPECT_FLOAT_EQ(canvas.findText("ANNE À BORD")->y, 120 * 0.6f) << "under the tide line";
    view.localDiver = true;
    snap.diverState = game::DIVER_ON_BOTTOM;
    frame();
    EXPECT_FLOAT_EQ(canvas.findText("ANNE À BORD")->y, 168 * 0.6f) << "and the diver's compass";
}

TEST_F(Frame, ClockNoticeOnlyOnAnUnsyncedClient) {
    for (std::uint8_t phase : {game::LOBBY, game::DIVE, game::TALLY}) {
        lobby.phase = phase;
        view.isHost = true;
        view.clockSynced = true;
        frame();
        EXPECT_FALSE(drew("SYNCHRO...")) << int(phase);
        view.isHost = false;
        view.clockSynced = false;
        frame();
        // Points into canvas.ops, so it holds until the next frame() clears them; the address
        // comparison below relies on that.
        const CanvasOp* t = canvas.findText("SYNCHRO...");
        ASSERT_NE(t, nullptr) << int(phase);
        EXPECT_FLOAT_EQ(t->y, 110);
        EXPECT_EQ(t->colour, ui::colour::grey);
        // Drawn last, over the phase screen and the toasts.
        EXPECT_EQ(t, &canvas.ops.back());
    }
}

TEST_F(Frame, WithoutAGameOnlyDotsWhileNoMenuIsOpen) {
    // drawHud must cope with these being null together.
    view.lobby = nullptr;
    view.snapshot = nullptr;
    view.wreck = nullptr;
    view.schedule = nullptr;
    frame();
    ASSERT_EQ(canvas.texts().size(), 1u);
    EXPECT_EQ(canvas.texts()[0]->text, "...");
    EXPECT_FLOAT_EQ(canvas.texts()[0]->y, 450);
    view.menuOpen = true;
    frame();
    EXPECT_TRUE(canvas.ops.empty());
    // The guide screens draw themselves.
    view.menuOpen = false;
    // In this mode drawHud leaves the canvas empty, even with no menu open.
    view.mode = 3;
    frame();
    EXPECT_TRUE(canvas.ops.empty());
}

TEST_F(Frame, DangerBandsAndTheMapFrameCleared) {
    lobby.phase = 7;  // no phase screen over the bands
    // Stands for a map left from an earlier frame. drawHud must reset it, or mapContains would
    // still accept points where no map is drawn.
    map.width = map.height = 100;
    view.dangerFlash = 0.5f;
    frame();
    EXPECT_EQ(map.width, 0);
    EXPECT_FALSE(ui::mapContains(map, {0, 0}));
    const auto rects = canvas.ofKind(CanvasOp::Rect);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_FLOAT_EQ(rects[0]->y, 0);
    // Two bands, each along one edge: the lower starts 18 above the foot, at 882.
    EXPECT_FLOAT_EQ(rects[1]->y, 900 - 18);
    EXPECT_FLOAT_EQ(rects[1]->w, 1600);
    EXPECT_FLOAT_EQ(rects[1]->colour.a, 0.175f);
}

TEST(FormatMinSec, WholeSecondsOfAnyNumber) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Fractions are cut, not rounded, and negative numbers and NaN give 0:00. Huge values stop at
    // the largest 32-bit int: 35791394 * 60 + 7 = 2147483647.
    const Case cases[] = {
        {0, "0:00"},       {59.9, "0:59"},         {61, "1:01"},       {3600, "60:00"},
        {-3, "0:00"},      {599.99, "9:59"},       {1e300, "35791394:07"}, {NAN, "0:00"},
        {-INFINITY, "0:00"}, {INFINITY, "35791394:07"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::formatMinSec(c.seconds), c.text) << c.seconds;
    std::string s = "MARÉE ";
    // Appends to what the string already holds; 75 s is 1 min 15 s.
    ui::appendMinSec(s, 75);
    EXPECT_EQ(s, "MARÉE 1:15");
}

TEST(KeyLabel, NamesOfTheKeys) {
    const ui::KeyNameFn layout = [](int key) -> const char* {
        if (key == 81) return "a";  // a French layout's Q key
        if (key == 87) return "";
        if (key == 50) return "é";
        return nullptr;
    };
    struct Case {
        int key;
        const char* label;
    };
    const Case cases[] = {
        {32, "[ESPACE]"}, {48, "[0]"},   {55, "[7]"},    {65, "[A]"},      {81, "[A]"}, {87, "[W]"},
        {256, "[ÉCHAP]"}, {257, "[ENTRÉE]"}, {258, "[TAB]"}, {290, "[F1]"}, {295, "[F6]"},
        {301, "[F12]"},   {340, "[MAJ]"}, {265, "[]"},   {-1, "[]"},       {91, "[]"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::keyLabel(c.key, layout), c.label) << c.key;
    // The accented letter takes two bytes in UTF-8, so capitals can't be made byte by byte with
    // ASCII rules.
    const ui::KeyNameFn accented = [](int) -> const char* { return "é"; };
    EXPECT_EQ(ui::keyLabel(69, accented), "[É]");
    EXPECT_EQ(ui::keyLabel(69, nullptr), "[E]");
}

// The clip on a real list over a hand-made glyph table: every glyph 10 wide
// with an advance of 11, u0 at code point / 1000.
struct Clip : ::testing::Test {
    render::Renderer r;
    render::DrawList list;
    void SetUp() override {
        render::GlyphTable t;
        t.pixelHeight = 40;
        t.ascent = 30;
        // Code points 32 to 255, glyph i standing for i + 32. Glyph 0 is the space, which has an
        // advance but no size.
        t.glyphs.resize(224);
        for (uint32_t i = 0; i < 224; ++i) {
            render::Glyph& g = t.glyphs[i];
            g.u0 = float(i + 32) / 1000.0f;
            g.u1 = g.u0 + 0.001f;
            g.v0 = 0.5f;
            g.v1 = 0.6f;
            g.width = i == 0 ? 0.0f : 10.0f;
            g.height = i == 0 ? 0.0f : 12.0f;
            g.advance = 11;
        }
        // The same table in each slot, so the result doesn't depend on which font or bake the text
        // uses.
        r.glyphTables[0] = r.glyphTables[1] = r.glyphTables[2] = t;
        r.fillRect(list, 0, 0, 5, 5, {1, 1, 1, 1});  // before the mark: never touched
    }
};

TEST_F(Clip, CutsGlyphsAtTheLine) {
    const std::size_t start = list.size();
    r.drawText(list, 100, 0, "ABC", {1, 1, 1, 1}, 40);
    // Clipping changes the list in place, so this copy restores it between cases.
    const render::DrawList whole = list;
    // Three glyphs of six vertices each.
    ASSERT_EQ(list.size(), start + 18);

    ui::clipDrawListAtX(list, start, 2000);
    EXPECT_EQ(list.vertices.size(), whole.vertices.size());
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].x, whole[i].x);

    // The line lies left of the text, which starts at 100, so the glyphs all go and the rectangle
    // before the mark stays.
    ui::clipDrawListAtX(list, start, 50);
    EXPECT_EQ(list.size(), start);

    // "B" spans 111..121: cut at 116 keeps its left half.
    list = whole;
    ui::clipDrawListAtX(list, start, 116);
    // "A" ends at 110 and stays whole, "B" is cut, and "C" starts at 122 and goes: two groups of
    // six remain.
    ASSERT_EQ(list.size(), start + 12);
    float maxX = 0;
    for (std::size_t i = start + 6; i < list.size(); ++i) {
        maxX = std::max(maxX, list[i].x);
        if (list[i].x == 116.0f) {
            // 116 is halfway across "B", so the texture coordinate is halfway through its 0.001
            // span; without that the letter would be squeezed instead of cut.
            EXPECT_NEAR(list[i].u, 0.066f + 0.0005f, 1e-6f);
        }
    }
    EXPECT_FLOAT_EQ(maxX, 116.0f);
    EXPECT_FLOAT_EQ(list[start + 6].u, 0.066f);  // its left edge keeps its coordinate
    EXPECT_EQ(list[0].x, 0.0f);

    // Vertices after the last whole group go.
    list = whole;
    // Two stray vertices make 20 after the mark, which isn't a multiple of six; the clip cuts back
    // to 18 though the line itself touches nothing.
    list.push(list[start]);
    list.push(list[start]);
    ui::clipDrawListAtX(list, start, 2000);
    EXPECT_EQ(list.size(), whole.size());
    // A mark at or past the end changes nothing.
    ui::clipDrawListAtX(list, list.size() + 10, 0);
    EXPECT_EQ(list.size(), whole.size());
}

TEST_F(Clip, TheRendererCanvasClipsItsOwnList) {
    ui::RendererCanvas canvas(r, list);
    canvas.setSize({640, 480});
    EXPECT_EQ(canvas.size(), glm::vec2(640, 480));
    const std::size_t mark = canvas.mark();
    canvas.drawText(0, 0, "AB", {1, 1, 1, 1}, 40);
    // "A" spans 0..10 and is cut in half, "B" starts at 11 and goes, so one group of six follows
    // the mark.
    canvas.clipAtX(mark, 5);
    EXPECT_EQ(list.size(), mark + 6);
}

}  // namespace
