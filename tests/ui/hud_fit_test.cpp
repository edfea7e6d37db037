// Every HUD screen in windows of every shape, measured with the game's own
// fonts: nothing leaves the window, the screens between dives keep their
// texts inside their panel, no text sits on another or half on a bar, the
// map or the lyric band; and the scale rule that makes it so.

#include "tests/ui/hud_states.hpp"

#include "assets/font_atlas.hpp"
#include "render/renderer.hpp"
#include "ui/guide_screen.hpp"
#include "ui/recording_canvas.hpp"
#include "ui/voyage_screens.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace {

using ui::CanvasOp;

// The renderer's glyph tables baked from the program's fonts, without a GPU:
// what the real text measuring reads.
std::unique_ptr<render::Renderer> fontTables() {
    auto r = std::make_unique<render::Renderer>();
    const std::string fonts = std::string(VN_PROGRAM_DIR) + "/assets/fonts/";
    struct Bake {
        std::string path;
        float px;
        std::uint32_t size;
        int table;
    };
    const Bake bakes[] = {{fonts + "andika_bold.ttf", 40, 1024, 0},
                          {fonts + "andika_bold.ttf", 96, 2048, 1},
                          {fonts + "im_fell.ttf", 64, 1024, 2}};
    for (const Bake& b : bakes) {
        assets::FontAtlas atlas;
        std::string error;
        // A failed bake is reported and the loop goes on: the ASSERT macros return without a
        // value, which a function returning a pointer can't do.
        EXPECT_TRUE(assets::bakeFont(b.path, b.px, b.size, atlas, &error)) << b.path << ": " << error;
        render::GlyphTable& t = r->glyphTables[b.table];
        t.pixelHeight = atlas.pixelHeight;
        t.ascent = atlas.ascent;
        t.glyphs.resize(atlas.glyphs.size());
        for (std::size_t i = 0; i < atlas.glyphs.size(); ++i) {
            const assets::BakedGlyph& g = atlas.glyphs[i];
            // Size, offsets and advance are copied, in baked pixels. The texture coordinates stay
            // unset, since these tables serve to measure and not to draw.
            t.glyphs[i].width = float(g.x1 - g.x0);
            t.glyphs[i].height = float(g.y1 - g.y0);
            t.glyphs[i].xoff = g.xoff;
            t.glyphs[i].yoff = g.yoff;
            t.glyphs[i].advance = g.advance;
        }
    }
    return r;
}

// Records like the test canvas, measures like the game.
class FontCanvas final : public ui::HudCanvas {
public:
    FontCanvas(const render::Renderer& fonts, glm::vec2 size) : fonts_(fonts), rec(size) {}
    glm::vec2 size() const override { return rec.size(); }
    void fillRect(float x, float y, float w, float h, const glm::vec4& c) override { rec.fillRect(x, y, w, h, c); }
    void fillCircle(glm::vec2 c, float r, const glm::vec4& colour, int n) override { rec.fillCircle(c, r, colour, n); }
    void drawLine(glm::vec2 a, glm::vec2 b, float w, const glm::vec4& c) override { rec.drawLine(a, b, w, c); }
    void drawText(float x, float y, std::string_view t, const glm::vec4& c, float size, int font) override {
        rec.drawText(x, y, t, c, size, font);
    }
    void drawTextOutlined(float x, float y, std::string_view t, const glm::vec4& c, float size, float outline,
                          int font) override {
        rec.drawTextOutlined(x, y, t, c, size, outline, font);
    }
    // The one call that isn't passed to rec. The HUD lays itself out by these widths, so the
    // positions that rec stores come from the real fonts. Later measuring must also go through
    // this canvas, or the boxes won't match the layout.
    float measureText(std::string_view t, float size, int font) const override {
        return fonts_.measureText(t, size, font);
    }
    std::size_t mark() const override { return rec.mark(); }
    void clipAtX(std::size_t mark, float x) override { rec.clipAtX(mark, x); }

    // Borrowed: the tables must outlive the canvas. Fit keeps them for the whole suite, while
    // canvases live for one frame.
    const render::Renderer& fonts_;
    ui::RecordingCanvas rec;
};

// A rectangle in window pixels with x0 <= x1 and y0 <= y1; `what` names it in failure messages and
// is also compared with the text that expectFits lets out of the panel.
struct Box {
    float x0, y0, x1, y1;
    std::string what;
    // Both axes must share more than the slack. Spans 0..10 and 9.5..20 share 0.5, so with the
    // default of 1 they count as apart; touching edges do too.
    bool overlaps(const Box& o, float slack = 1.0f) const {
        return std::min(x1, o.x1) - std::max(x0, o.x0) > slack && std::min(y1, o.y1) - std::max(y0, o.y0) > slack;
    }
    // Each side may stick out by up to the slack, which absorbs rounding in the layout sums.
    bool inside(const Box& o, float slack = 0.5f) const {
        return x0 >= o.x0 - slack && y0 >= o.y0 - slack && x1 <= o.x1 + slack && y1 <= o.y1 + slack;
    }
};

std::string describe(const Box& b) {
    std::ostringstream out;
    out << "'" << b.what << "' (" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
    return out.str();
}

// Compares with a tolerance, as colours pass through float arithmetic.
bool colourIs(const glm::vec4& c, float r, float g, float b, float a) {
    return std::fabs(c.r - r) < 1e-4f && std::fabs(c.g - g) < 1e-4f && std::fabs(c.b - b) < 1e-4f &&
           std::fabs(c.a - a) < 1e-4f;
}

// What one frame drew, sorted into the kinds the rules speak of.
struct Drawn {
    std::vector<Box> texts;    // outlined texts and key caps: what a player reads
    std::vector<Box> bars;     // gauges and bars, their labels inside
    std::vector<Box> panels;   // the screens' dark panels
    std::vector<Box> all;      // every shape, for the window's edges
    Box strip{0, 0, 0, 0, ""};  // the lyric band, when drawn

    // Shapes are told apart by colour and height alone, so the numbers below must follow the HUD's
    // own colours. If a bar's colour changes there and not here, the bar drops out of `bars` and
    // the overlap checks pass without it. Ops are read through canvas.rec, but text is measured by
    // the canvas itself.
    Drawn(const FontCanvas& canvas) {
        for (const CanvasOp& op : canvas.rec.ops) {
            switch (op.kind) {
            case CanvasOp::Rect: {
                const Box b{op.x, op.y, op.x + op.w, op.y + op.h, "rect"};
                all.push_back(b);
                if (colourIs(op.colour, 0, 0, 0, 0.55f)) bars.push_back({b.x0, b.y0, b.x1, b.y1, "bar"});
                // One band is kept; a later rectangle in this colour replaces an earlier one.
                if (colourIs(op.colour, 0, 0, 0, 0.85f)) strip = {b.x0, b.y0, b.x1, b.y1, "lyric band"};
                // Alpha is left out of this comparison, and the height limit keeps small
                // rectangles of the same colour from counting as panels.
                if (std::fabs(op.colour.r - 0.04f) < 1e-4f && std::fabs(op.colour.g - 0.05f) < 1e-4f &&
                    std::fabs(op.colour.b - 0.07f) < 1e-4f && op.h > 100)
                    panels.push_back({b.x0, b.y0, b.x1, b.y1, "panel"});
                // A key cap: its dark inside.
                if (std::fabs(op.colour.r - 0.05f) < 1e-4f && std::fabs(op.colour.b - 0.06f) < 1e-4f && op.h < 80)
                    texts.push_back({b.x0, b.y0, b.x1, b.y1, "key cap"});
                break;
            }
            case CanvasOp::Circle:
                // A circle counts as its bounding square.
                all.push_back({op.x - op.radius, op.y - op.radius, op.x + op.radius, op.y + op.radius, "circle"});
                break;
            case CanvasOp::Line:
                // A line op holds its second end in w and h, not a size, and the ends come in
                // either order, hence min and max. The line's thickness isn't counted.
                all.push_back({std::min(op.x, op.w), std::min(op.y, op.h), std::max(op.x, op.w), std::max(op.y, op.h),
                               "line"});
                break;
            case CanvasOp::Text:
            case CanvasOp::TextOutlined: {
                // Text of spaces alone, or none, shows nothing and would give false overlaps.
                if (op.text.find_first_not_of(' ') == std::string::npos) break;
                const float w = canvas.measureText(op.text, op.size, op.font);
                // The letters' body: below the line's top, above its descenders.
                const Box b{op.x, op.y + 0.15f * op.size, op.x + w, op.y + 1.0f * op.size, op.text};
                all.push_back(b);
                // Plain text goes into `all` alone: it must stay in the window, but may lie on a
                // key cap's box without counting as a collision.
                if (op.kind == CanvasOp::TextOutlined) texts.push_back(b);
                break;
            }
            // A clip shrinks no box, so a clipped text counts with its full measured width.
            case CanvasOp::Clip: break;
            }
        }
    }
};

struct Size {
    float w, h;
};
constexpr Size kSizes[] = {{600, 1000}, {640, 360},  {640, 480},   {800, 600},   {1024, 768},  {1280, 720},
                           {1280, 1024}, {1366, 768}, {1920, 1080}, {2560, 1080}, {3840, 2160}};

struct Fit : ::testing::Test {
    // The fonts are baked once for the suite, not for each test. release() hands the tables to the
    // static pointer, and TearDownTestSuite deletes them.
    static void SetUpTestSuite() { fonts = fontTables().release(); }
    static void TearDownTestSuite() {
        delete fonts;
        fonts = nullptr;
    }
    static render::Renderer* fonts;

    std::vector<song::Song> songs = hudstates::songs();
    // Built from songs, so it must stay declared after it.
    hudstates::Stage stage{songs};
};
render::Renderer* Fit::fonts = nullptr;

TEST(HudScale, FitsA1600By900ScreenIntoTheWindowNeverBelowSixTenths) {
    struct Case {
        float w, h, scale;
    };
    const Case cases[] = {
        // 16:9 and wider: the height alone, as always.
        {1600, 900, 1.0f}, {1280, 720, 0.8f}, {1920, 1080, 1.2f}, {2560, 1080, 1.2f}, {3840, 1080, 1.2f},
        {640, 360, 0.6f}, {320, 180, 0.6f}, {1000, 360, 0.6f},
        // Narrower: the width decides.
        {1280, 1024, 0.8f}, {1600, 1200, 1.0f}, {1024, 768, 0.64f}, {800, 600, 0.6f}, {600, 1000, 0.6f},
    };
    // The expected scale is the smaller of width / 1600 and height / 900, but at least 0.6. For
    // 1024x768 that is 0.64 against 0.85, so 0.64; for 640x360 both give 0.4, raised to 0.6.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ui::hudScaleFor({c.w, c.h}), c.scale) << c.w << "x" << c.h;
}

// Nothing leaves the window; no text on another, nor half on a bar, the
// map or the lyric band; with a panel, every text but `free` inside it.
void expectFits(const Drawn& d, glm::vec2 size, const std::string& where, bool panel, const ui::LookoutMap& map,
                const std::string& free = {}) {
    const Box window{0, 0, size.x, size.y, "window"};
    for (const Box& b : d.all) EXPECT_TRUE(b.inside(window)) << where << ": " << describe(b) << " leaves the window";
    if (panel) {
        // A fatal failure leaves expectFits here, so the overlap checks below are skipped for this
        // screen, but the caller goes on to the next one.
        ASSERT_FALSE(d.panels.empty()) << where;
        const Box& p = d.panels.front();
        EXPECT_TRUE(p.inside(window)) << where << ": the panel leaves the window";
        // An empty `free` lets nothing out: blank texts were dropped by Drawn, so no box has an
        // empty name.
        for (const Box& t : d.texts)
            EXPECT_TRUE(t.inside(p) || t.what == free) << where << ": " << describe(t) << " leaves " << describe(p);
    }
    // Starting j after i takes each pair once and keeps a text from being compared with itself.
    for (std::size_t i = 0; i < d.texts.size(); ++i)
        for (std::size_t j = i + 1; j < d.texts.size(); ++j)
            EXPECT_FALSE(d.texts[i].overlaps(d.texts[j]))
                << where << ": " << describe(d.texts[i]) << " on " << describe(d.texts[j]);
    std::vector<Box> solid = d.bars;
    // A width of 0 means that the frame drew no map.
    if (map.width > 0) solid.push_back({map.x, map.y, map.x + map.width, map.y + map.height, "map"});
    // The band's default box has no width, so a frame without lyrics adds nothing.
    if (d.strip.x1 > d.strip.x0) solid.push_back(d.strip);
    // A text may be clear of a solid box or wholly inside it, as a gauge's label is; only
    // straddling its edge fails. The `free` text has no exemption here.
    for (const Box& t : d.texts)
        for (const Box& b : solid)
            EXPECT_TRUE(!t.overlaps(b) || t.inside(b)) << where << ": " << describe(t) << " half on " << describe(b);
}

TEST_F(Fit, TheCalibrationPagesAndTheGuideFitEveryWindow) {
    song::Schedule schedule(&songs);
    // The song began 3 s before the clock's reading, the same start that guideStart gives below,
    // so the guide is drawn in mid-song.
    schedule.reset(0, hudstates::kClock - 3.0);
    const std::deque<voice::LineScore> history{{0, 0.8f, 0.02f, true}, {1, 0.3f, 0.2f, true}};
    const std::vector<double> samples{0.12, 0.131, 0.118};
    const std::string noMic = stage.voiceLabel;
    for (const Size size : kSizes) {
        const std::string at = std::to_string(int(size.w)) + "x" + std::to_string(int(size.h)) + " ";
        for (int page : {0, 1, 3}) {
            // A fresh canvas for each page, since recorded ops pile up until cleared and the last
            // page's would be measured with this one's.
            FontCanvas canvas(*fonts, {size.w, size.h});
            ui::Hud hud(canvas);
            hud.keyName = [](int key) { return ui::keyLabel(key, nullptr); };
            // Set by hand because the calibration and guide screens are drawn directly; drawHud
            // works out the scale itself.
            hud.scale = ui::hudScaleFor({size.w, size.h});
            ui::CalibrationView v;
            v.page = page;
            v.voiceLabel = noMic;
            ui::drawCalibration(hud, v);
            expectFits(Drawn(canvas), {size.w, size.h}, at + "calibration page " + std::to_string(page), true, {});
        }
        for (bool tuneEar : {false, true}) {
            FontCanvas canvas(*fonts, {size.w, size.h});
            ui::Hud hud(canvas);
            hud.keyName = [](int key) { return ui::keyLabel(key, nullptr); };
            hud.scale = ui::hudScaleFor({size.w, size.h});
            ui::GuideView v;
            v.tuneEar = tuneEar;
            v.schedule = &schedule;
            v.songs = &songs;
            v.guideSong = 0;
            v.guideStart = hudstates::kClock - 3.0;
            v.now = hudstates::kClock;
            v.history = &history;
            v.latencySamples = &samples;
            v.voiceLabel = noMic;
            ui::drawGuide(hud, v);
            // The guide is held to the window and the overlap rules, not to a panel.
            expectFits(Drawn(canvas), {size.w, size.h}, at + (tuneEar ? "ear tuning" : "practice"), false, {});
        }
    }
}

TEST_F(Fit, EveryScreenFitsEveryWindow) {
    for (const Size size : kSizes) {
        for (const hudstates::Screen screen : hudstates::kScreens) {
            stage.set(screen);
            // A crew member comes aboard: the notice keeps clear of the rest.
            const std::string toast = text::boardedNotice("BARTHOLOMÉE ROB");
            // At an age of 1 s a toast is still fully opaque.
            stage.toasts.push_back({1.0f, toast});
            FontCanvas canvas(*fonts, {size.w, size.h});
            ui::Hud hud(canvas);
            hud.keyName = [](int key) { return ui::keyLabel(key, nullptr); };
            ui::drawHud(hud, stage.view());
            const std::string where =
                std::to_string(int(size.w)) + "x" + std::to_string(int(size.h)) + " " + hudstates::screenName(screen);
            // The two dive screens lay their gauges over the scene and have no panel to stay in.
            const bool between = screen != hudstates::Diver && screen != hudstates::Boat;
            // The arguments are read after drawHud, so stage.map describes this frame. The toast
            // is passed as `free`, since it may lie outside the panel, but it must still keep off
            // other texts, bars and the map.
            expectFits(Drawn(canvas), {size.w, size.h}, where, between, stage.map, toast);
        }
    }
}

}  // namespace
