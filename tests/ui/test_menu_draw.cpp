// Menu drawing through a recording painter: layout, colours and the hit
// rectangles the input reads.

#include "tests/ui/menu_fixture.hpp"
#include "tests/ui/recording_painter.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vntest::pageOf;
using vntest::RecordingPainter;

bool near(const ui::Rgb& a, const ui::Rgb& b) {
    return std::abs(a.r - b.r) < 1e-5f && std::abs(a.g - b.g) < 1e-5f && std::abs(a.b - b.b) < 1e-5f;
}

// The title page as the program shows it, with a status line.
// Checked by hand: six rows of 40 (the window leaves 82), a header of 116
// with the status line, one section band of 148, the panel centred.
const char* const kTitleGolden[] = {
    "panel 420.0 135.0 440.0 450.0 (0.010 0.012 0.012)",
    "panel 420.0 135.0 440.0 3.0 (0.600 0.330 0.060)",
    "text 'VARNOLET' 450.0 159.0 42.0 (0.900 0.900 0.850)",
    "text 'V0.1.0' 788.0 163.0 14.0 (0.400 0.400 0.380)",
    "text 'PAS DE MICRO' 450.0 217.0 14.0 (1.000 0.450 0.350)",
    "text 'MULTIPLAYER' 440.0 303.5 10.0 (0.700 0.475 0.240)",
    "panel 430.0 290.0 420.0 148.0 (0.030 0.033 0.033)",
    "panel 430.0 290.0 2.0 148.0 (0.450 0.248 0.045)",
    "text '>' 432.0 251.0 14.0 (1.000 0.550 0.100)",
    "text 'PLAY SOLO' 450.0 251.0 14.0 (1.000 0.550 0.100)",
    "text 'DISPLAY NAME' 462.0 327.0 14.0 (0.630 0.630 0.595)",
    "text 'PLAY' 620.0 327.0 14.0 (0.630 0.630 0.595) verbatim",
    "text 'HOST GAME' 462.0 367.0 14.0 (0.900 0.900 0.850)",
    "text 'JOIN GAME' 462.0 407.0 14.0 (0.900 0.900 0.850)",
    "text 'SETTINGS' 450.0 459.0 14.0 (0.900 0.900 0.850)",
    "text 'QUIT' 450.0 499.0 14.0 (0.900 0.900 0.850)",
};

TEST(MenuDraw, TitlePageGoldenCallList) {
    ui::GameMenus menus;
    vntest::fixedClock(menus);
    menus.settings.name = "PLAY";
    menus.setup("VARNOLET", "V0.1.0", {});
    menus.statusLine = [] { return ui::StatusLine{"PAS DE MICRO", {1.0f, 0.45f, 0.35f}}; };
    menus.showMain();
    RecordingPainter painter;
    menus.draw(painter, 1280, 720, 1);
    const std::vector<std::string> golden(std::begin(kTitleGolden), std::end(kTitleGolden));
    EXPECT_EQ(painter.calls, golden);
    // The typed name is drawn as typed; everything else goes through translation.
    const RecordingPainter::TextCall* name = painter.findText("PLAY");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->verbatim);
    EXPECT_EQ(menus.hitRects.size(), 6u);
}

// The join page with the longest address the field takes and a status
// line naming it: every text ends inside the panel; the field shows the
// address's end, where the typing goes on.
TEST(MenuDraw, TheJoinPagesLongAddressAndStatusStayInsideThePanel) {
    ui::GameMenus menus;
    vntest::fixedClock(menus);
    ui::GameMenuHooks hooks;
    hooks.join = [](const std::string&) {};
    menus.setup("VARNOLET", "V0.1.0", std::move(hooks));
    const std::string address = "my-very-long-host-name.harbour.example.org:27155/and-some-more-x";
    ASSERT_EQ(address.size(), 64u);
    menus.settings.join = address;
    menus.statusLine = [&] { return ui::StatusLine{"CONNECTING TO " + address, {1, 1, 1}}; };
    menus.push(ui::pages::Join, ui::items::CodeOrAddress);
    for (float scale : {1.0f, 1.5f}) {
        RecordingPainter painter;
        menus.draw(painter, 1280 * scale, 720 * scale, scale);
        const ui::Rect panel = painter.fills.at(0).rect;
        for (const RecordingPainter::TextCall& t : painter.texts) {
            EXPECT_GE(t.x, panel.x) << t.text;
            EXPECT_LE(t.x + painter.textWidth(t.text, t.size), panel.x + panel.w - 30 * scale + 0.01f) << t.text;
        }
        const RecordingPainter::TextCall* status = nullptr;
        const RecordingPainter::TextCall* value = nullptr;
        for (const RecordingPainter::TextCall& t : painter.texts) {
            if (t.text.rfind("CONNEXION À ", 0) == 0) status = &t;
            if (t.verbatim && t.text.find("some-more") != std::string::npos) value = &t;
        }
        ASSERT_NE(status, nullptr) << "the status in French";
        EXPECT_TRUE(status->verbatim);
        EXPECT_LT(status->size, 14 * scale) << "a little smaller";
        EXPECT_GE(status->size, 0.8f * 14 * scale);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text.substr(0, 3), "...");
        const std::string end = address.substr(address.size() - 10);
        EXPECT_NE(value->text.find(end), std::string::npos) << value->text;
    }
}

TEST(MenuDraw, NothingWithoutAPageAndAnEmptyStatusKeepsItsPlace) {
    ui::GameMenus menus;
    vntest::fixedClock(menus);
    RecordingPainter painter;
    menus.hitRects.push_back({});
    menus.draw(painter, 800, 600, 1);
    EXPECT_TRUE(painter.calls.empty());
    EXPECT_TRUE(menus.hitRects.empty());
    menus.push(42, -1);  // not registered
    menus.draw(painter, 800, 600, 1);
    EXPECT_TRUE(painter.calls.empty());

    menus.setPage(1, pageOf([](ui::Page& p) { p.button(1, "A", nullptr); }, "TITLE"));
    menus.open(1, -1);
    menus.draw(painter, 800, 600, 1);
    const float plainY = painter.findText("A")->y;
    painter.clear();
    menus.statusLine = [] { return ui::StatusLine{"", {1, 0, 0}}; };
    menus.draw(painter, 800, 600, 1);
    EXPECT_EQ(painter.texts.size(), 3u) << "title, marker and row; no status text";
    EXPECT_FLOAT_EQ(painter.findText("A")->y - plainY, 32.0f - 16.0f) << "header 116 instead of 84, panel recentred";
}

TEST(MenuDraw, RowHeightsFollowTheWindowBetweenLimits) {
    ui::GameMenus menus;
    vntest::fixedClock(menus);
    int rows = 3;
    menus.setPage(1, pageOf([&](ui::Page& p) {
        for (int i = 0; i < rows; ++i) p.button(i, "R" + std::to_string(i), nullptr);
    }));
    menus.open(1, -1);
    for (float scale : {1.0f, 2.0f}) {
        RecordingPainter painter;
        rows = 3;
        menus.draw(painter, 1920, 2000, scale);
        EXPECT_FLOAT_EQ(painter.findText("R1")->y - painter.findText("R0")->y, 40 * scale);
        painter.clear();
        rows = 40;
        menus.draw(painter, 1920, 400, scale);
        EXPECT_FLOAT_EQ(painter.findText("R1")->y - painter.findText("R0")->y, 24 * scale);
        const ui::Rect panel = painter.fills[0].rect;
        EXPECT_FLOAT_EQ(panel.y, 8 * scale) << "at least the margin from the top";
        EXPECT_GT(panel.y + panel.h, 400.0f) << "and past the bottom edge";
    }
}

TEST(MenuDraw, InlineRunsSectionsAndColours) {
    ui::GameMenus menus;
    vntest::fixedClock(menus);
    float value = 0.5f;
    bool lit = true;
    menus.setPage(1, pageOf([&](ui::Page& p) {
        p.inlineButton(1, "I1", nullptr);
        ui::Item& second = p.inlineButton(2, "I2", nullptr);
        second.secondaryText = "X";
        second.onSecondary = [] {};
        p.inlineButton(3, "I3", nullptr);
        p.section("S0");
        p.section("S1");
        p.currentSection = 0;
        p.button(4, "A", nullptr);
        p.currentSection = 1;
        p.button(5, "B", nullptr);
        p.currentSection = 0;
        ui::Item& back = p.button(6, "BACK", nullptr);
        back.back = true;
        back.highlighted = [&] { return lit; };
        p.endSection();
        ui::Item& flat = p.slider(7, "FLAT", &value, 1, 1, 0.1f, 1, nullptr);
        flat.sliderWidth = 100;
        ui::Item& sec = p.button(8, "SEC", [] {});
        sec.secondaryText = "DEL";
        sec.onSecondary = [] {};
    }));
    menus.open(1, 4);
    RecordingPainter painter;
    menus.draw(painter, 1280, 900, 1);

    // One line, 170 apart, 150 wide targets, no second button on an inline row.
    const auto* i1 = painter.findText("I1");
    const auto* i3 = painter.findText("I3");
    EXPECT_FLOAT_EQ(i3->y, i1->y);
    EXPECT_FLOAT_EQ(i3->x - i1->x, 340);
    EXPECT_EQ(painter.findText("X"), nullptr);
    EXPECT_FLOAT_EQ(menus.hitRects[1].w, 150);

    // Three section bands, two titled S0; each band has its accent edge.
    int bands = 0, s0 = 0;
    for (const auto& f : painter.fills)
        if (f.panel && near(f.colour, menus.style.sectionBand)) ++bands;
    for (const auto& t : painter.texts)
        if (t.text == "S0") ++s0;
    EXPECT_EQ(bands, 3);
    EXPECT_EQ(s0, 2);
    EXPECT_FLOAT_EQ(painter.findText("A")->x - i1->x, 12) << "rows in a section are indented";

    // Colours: focused row in accent with a marker; the back row dim even when highlighted.
    EXPECT_TRUE(near(painter.findText("A")->colour, menus.style.accent));
    EXPECT_TRUE(near(painter.findText(">")->colour, menus.style.accent));
    EXPECT_FLOAT_EQ(painter.findText(">")->x, painter.findText("A")->x - 18);
    EXPECT_TRUE(near(painter.findText("BACK")->colour, menus.style.dim * 1.6f));

    // A slider with an empty range draws an empty fill, and its value text.
    bool emptyFill = false;
    for (const auto& f : painter.fills)
        if (!f.panel && f.rect.w == 0) emptyFill = true;
    EXPECT_TRUE(emptyFill);
    EXPECT_NE(painter.findText("0.5"), nullptr);

    // A second button sits at the right end, with its own target.
    const auto* del = painter.findText("DEL");
    ASSERT_NE(del, nullptr);
    const float panelRight = painter.fills[0].rect.x + painter.fills[0].rect.w;
    EXPECT_FLOAT_EQ(del->x, panelRight - 30 - 0.5f * 14 * 3);
    int secondaries = 0;
    for (const ui::HitRect& r : menus.hitRects) secondaries += r.secondary;
    EXPECT_EQ(secondaries, 1);
}

TEST(MenuDraw, SwatchNamesAndTitlesThatDoNotFit) {
    ui::GameMenus menus;
    vntest::fixedClock(menus);
    int chosen = 0;
    std::string corner;
    const std::string longTitle = "A VERY LONG TITLE INDEED, LONGER STILL";
    ui::PageDef def = pageOf([&](ui::Page& p) {
        p.swatches(1, "COLOUR", {{1, 1, 1}, {0, 0, 0.2f}, {1, 0, 0}, {0, 1, 0}}, &chosen, nullptr, {"W", "K"});
    }, longTitle);
    def.showCorner = [] { return true; };
    menus.setPage(1, def);
    menus.open(1, -1);
    RecordingPainter painter;
    menus.draw(painter, 1280, 720, 1);
    EXPECT_TRUE(near(painter.findText("W")->colour, ui::Rgb(0.05f)));
    EXPECT_TRUE(near(painter.findText("K")->colour, ui::Rgb(0.95f)));
    EXPECT_EQ(painter.texts.size(), 5u) << "title, marker, label, two names";
    EXPECT_EQ(menus.hitRects.size(), 5u) << "four swatches and the label";
    EXPECT_EQ(menus.hitRects[2].swatch, 2);

    // A window narrower than the panel: the title shrinks into the room
    // beside the insets and the corner text, never cut.
    for (const char* text : {"", "V0.1.0"}) {
        def.cornerText = text;
        menus.setPage(1, def);
        painter.clear();
        menus.draw(painter, 300, 720, 1);
        const auto* title = painter.findText(longTitle);
        ASSERT_NE(title, nullptr);
        const float room = 440 - 60 - (def.cornerText.empty() ? 0 : 0.5f * 14 * 6 + 16);
        EXPECT_LT(title->size, 42.0f);
        EXPECT_NEAR(painter.textWidth(title->text, title->size), room, 1e-3);
    }

    // No room at all (a corner text as wide as the panel, or a scale of 0): no title.
    def.cornerText = std::string(60, 'C');
    menus.setPage(1, def);
    painter.clear();
    menus.draw(painter, 1280, 720, 1);
    EXPECT_EQ(painter.findText(longTitle), nullptr);
    painter.clear();
    menus.draw(painter, 1280, 720, 0.0f);
    for (const auto& t : painter.texts) EXPECT_GT(t.size, -1.0f);
    EXPECT_EQ(painter.findText(longTitle), nullptr);
}

}  // namespace
