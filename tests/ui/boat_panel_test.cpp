// The boat panel, its post panels and the lookout map over the recording
// canvas (1600 x 900, scale 1; the post column starts at x 1220, y 120).

#include "tests/ui/hud_fixture.hpp"

namespace {

using ui::CanvasOp;

constexpr float kColumn = 1600 - 380;

// Starts with no post held and a song running. A test takes its posts with me(), changes the
// snapshot or view, draws with frame() and then reads what the canvas recorded.
struct Boat : hudtest::HudFixture {
    Boat() {
        me(0, 2);
        startSong();
        view.hostTime = 0.5;
    }
    // A text drawn in the post column (not in the hint line).
    bool inColumn(std::string_view text) const {
        // The hint line can carry the same words as a panel's prompt, so the position has to tell
        // them apart.
        for (const CanvasOp* op : canvas.texts())
            if (op->text == text && op->x >= kColumn) return true;
        return false;
    }
    // The fill of the bar whose background sits at (x, y).
    const CanvasOp* barFill(float x, float y) const {
        // A bar is recorded as a dark background with its fill right after it, so the next
        // operation is the answer. The loop stops one short of the end to keep i + 1 in range.
        // Null means no background lies at that point.
        for (std::size_t i = 0; i + 1 < canvas.ops.size(); ++i) {
            const CanvasOp& op = canvas.ops[i];
            if (op.kind == CanvasOp::Rect && std::abs(op.x - x) < 1e-3f && std::abs(op.y - y) < 1e-3f &&
                op.colour == glm::vec4(0, 0, 0, 0.55f))
                return &canvas.ops[i + 1];
        }
        return nullptr;
    }
};

TEST_F(Boat, VoiceMeterAndMicrophoneWarningForSingersOnly) {
    // The lower limit of the space above the lyrics: 900 - 153.45 - 6 - 38 = 702.55. The meter is
    // expected 22 higher, at 680.55.
    const float top = 900 - 3.1f * 49.5f - 6 - 38;
    view.voiceLevel = 0.5f;
    view.voiceActive = true;
    view.hasInput = false;
    frame();
    const CanvasOp* meter = nullptr;
    for (const CanvasOp& op : canvas.ops)
        if (op.kind == CanvasOp::Rect && op.x == 1600 - 190 && op.w == 160) meter = &op;
    ASSERT_NE(meter, nullptr);
    EXPECT_NEAR(meter->y, top - 22, 1e-3f);
    EXPECT_EQ((meter + 1)->colour, ui::colour::green);
    // The fill is inset by 2 on each side, so half a level is 0.5 x (160 - 4) = 78.
    EXPECT_FLOAT_EQ((meter + 1)->w, 78);
    const CanvasOp* noMic = canvas.findText("PAS DE MICRO\u00a0!");
    ASSERT_NE(noMic, nullptr);
    // The canvas measures a character as half the text size. Fourteen characters at 27 make 189,
    // so the warning starts at 1205 and ends 16 left of the meter.
    EXPECT_FLOAT_EQ(noMic->x, 1600 - 190 - 0.5f * 27 * 14 - 16);

    // The synthetic singer counts as an input.
    view.hasInput = true;
    // The level is still 0.5, so the fill keeps its width of 78 and only its colour turns grey.
    view.voiceActive = false;
    frame();
    EXPECT_FALSE(drew("PAS DE MICRO\u00a0!"));
    for (const CanvasOp& op : canvas.ops)
        if (op.kind == CanvasOp::Rect && op.x == 1600 - 188 && op.w == 78) {
            EXPECT_EQ(op.colour, glm::vec4(0.6f, 0.6f, 0.6f, 1));
        }

    // No slot: no part, no meter, no warning, every line at full part brightness.
    view.localSlot = -1;
    // Without an input a singer would get the warning, so its absence here comes from the missing
    // slot alone.
    view.hasInput = false;
    frame();
    EXPECT_FALSE(drew("PAS DE MICRO\u00a0!"));
    for (const CanvasOp& op : canvas.ops) EXPECT_FALSE(op.kind == CanvasOp::Rect && op.w == 160);
    const CanvasOp* next = canvas.findText("yo ho");
    ASSERT_NE(next, nullptr);
    EXPECT_FLOAT_EQ(next->colour.a, 0.55f);
}

TEST_F(Boat, WinchPanel) {
    me(game::WINCH, 2);
    snap.rope = 7.4f;
    // The second field runs 0, 1, 2 and round again, which the first three dots below show as red,
    // yellow and green.
    for (int i = 0; i < 16; ++i) taps.push_back({double(i), i % 3});
    frame();
    const CanvasOp* heading = canvas.findText("TREUIL");
    ASSERT_NE(heading, nullptr);
    EXPECT_FLOAT_EQ(heading->x, kColumn);
    EXPECT_FLOAT_EQ(heading->y, 120);
    const float barY = 120 + 1.3f * 27;
    EXPECT_TRUE(drew("7 / 15\u00a0m"));
    // The inside of the bar is 356 wide, so 7.4 of 15 m fills about 175.6 while the text shows
    // whole metres.
    EXPECT_FLOAT_EQ(barFill(kColumn, barY)->w, 356 * 7.4f / 15);
    EXPECT_EQ(barFill(kColumn, barY)->colour, ui::colour::blue);
    std::vector<const CanvasOp*> dots;
    for (const CanvasOp* c : canvas.ofKind(CanvasOp::Circle))
        if (c->radius == 7) dots.push_back(c);
    ASSERT_EQ(dots.size(), 16u);
    EXPECT_FLOAT_EQ(dots.back()->x, kColumn + 310);
    EXPECT_FLOAT_EQ(dots[0]->y, barY + 36 + 8);
    EXPECT_EQ(dots[0]->colour, ui::colour::red);
    EXPECT_EQ(dots[1]->colour, glm::vec4(1, 0.8f, 0.3f, 1));
    EXPECT_EQ(dots[2]->colour, ui::colour::green);
    const CanvasOp* prompt = canvas.findText(" DESCENDRE");
    ASSERT_NE(prompt, nullptr);
    EXPECT_FLOAT_EQ(prompt->y, barY + 36 + 22);

    struct Case {
        std::uint8_t state;
        const char* text;
    };
    for (const Case c : {Case{game::DIVER_ON_LINE, " HISSER EN RYTHME"}, Case{game::DIVER_UNCONSCIOUS, "HISSEZ EN RYTHME\u00a0!"}}) {
        snap.diverState = c.state;
        frame();
        EXPECT_TRUE(inColumn(c.text)) << c.text;
    }
    // With the diver on the bottom the panel offers neither lowering nor hauling.
    snap.diverState = game::DIVER_ON_BOTTOM;
    frame();
    EXPECT_FALSE(inColumn(" HISSER EN RYTHME"));
    EXPECT_FALSE(inColumn(" DESCENDRE"));

    // A wreck without depth and a rope length no integer holds.
    wreck.depth = 0;
    // Converting a float outside the range of int is undefined in C++, so the text must stop at
    // the largest int. The zero depth must likewise give an empty bar and not a division by zero.
    snap.rope = 1e30f;
    frame();
    EXPECT_FLOAT_EQ(barFill(kColumn, barY)->w, 0);
    EXPECT_TRUE(drew("2147483647 / 0\u00a0m"));
    // NaN passes no ordinary range comparison, so it needs its own case: it reads as 0.
    snap.rope = NAN;
    frame();
    EXPECT_TRUE(drew("0 / 0\u00a0m"));
}

TEST_F(Boat, HosePanelSlackAndSignal) {
    me(game::WINCH | game::HOSE, 2);
    struct Case {
        float slack;
        glm::vec4 colour;
        float fill;
    };
    // The winch block ends at 120 + 35.1 + 36 + 22 + 8 = 221.1. The hose heading takes 35.1 and
    // the line under it 29.9, which puts the bar at 286.1.
    const float hoseBar = 120 + 2 * 1.3f * 27 + 36 + 22 + 1.3f * 23 + 8;
    // From 1 to 4.8 inclusive is green, less is amber and more is red. The bar is full at 8 m, so
    // 4.8 fills 0.6 of 356 and 12 stays at 356, while the text below still gives the real 12,0.
    for (const Case c : {Case{4.8f, ui::colour::green, 356 * 0.6f}, Case{4.81f, ui::colour::red, 356 * 4.81f * 0.125f},
                         Case{1, ui::colour::green, 356 * 0.125f}, Case{0.99f, ui::colour::amber, 356 * 0.99f * 0.125f},
                         Case{8, ui::colour::red, 356}, Case{12, ui::colour::red, 356}}) {
        snap.hoseSlack = c.slack;
        frame();
        const CanvasOp* fill = barFill(kColumn, hoseBar);
        ASSERT_NE(fill, nullptr) << c.slack;
        EXPECT_EQ(fill->colour, c.colour) << c.slack;
        EXPECT_NEAR(fill->w, c.fill, 1e-3f) << c.slack;
    }
    EXPECT_TRUE(drew("MOU 12,0\u00a0m"));
    // Winch first, hose under it in the same column.
    EXPECT_LT(canvas.findText("TREUIL")->y, canvas.findText("TUYAU")->y);
    EXPECT_EQ(canvas.findText("TUYAU")->x, canvas.findText("TREUIL")->x);

    snap.hoseSnagged = 1;
    view.ropeSignalShown = 3;
    struct Signal {
        float age, alpha;
    };
    // The signal is opaque at age 1, half faded at 5.5 and gone at 6. An alpha of -1 marks the
    // case where no text may be drawn at all. The snag warning does not depend on that age.
    for (const Signal s : {Signal{1, 1}, Signal{5.5f, 0.5f}, Signal{6, -1}}) {
        view.ropeSignalShownAge = s.age;
        frame();
        EXPECT_TRUE(drew("ACCROCHÉ\u00a0! "));
        const CanvasOp* signal = canvas.findText("3\u00a0: REPRENDS");
        if (s.alpha < 0) {
            EXPECT_EQ(signal, nullptr);
        } else {
            ASSERT_NE(signal, nullptr);
            EXPECT_FLOAT_EQ(signal->colour.a, s.alpha);
            EXPECT_FLOAT_EQ(signal->size, 34);
        }
    }
}

TEST_F(Boat, CaptainAndBosunPanels) {
    me(game::CAPTAIN | game::BOSUN, 1);
    frame();
    EXPECT_TRUE(drew("CHANT"));
    EXPECT_TRUE(drew("Test Song"));
    EXPECT_FALSE(drewPart("REQUIN"));
    EXPECT_FALSE(drewPart("FUITE"));
    EXPECT_FALSE(drewPart("PANIER"));

    // The song title comes from the schedule, so emptying that takes it off the captain's panel.
    schedule.entries.clear();
    lobby.silence = 1;
    snap.sharkState = 2;
    frame();
    EXPECT_FALSE(drew("Test Song"));
    // The two trailing spaces belong to the panel's line. They let an exact match tell it from the
    // centred notice checked below.
    EXPECT_TRUE(drew("SILENCE  "));
    EXPECT_TRUE(drew("REQUIN\u00a0! "));
    EXPECT_TRUE(drew("SILENCE")) << "the centred silence notice";

    snap.leaks = {0, 2};
    snap.patchProgress = 0.5f;
    snap.basket = {0, 1, 2};
    // The basket is announced only once the line is nearly up: 0.6 is still too long, 0.4 is short
    // enough.
    snap.rope = 0.6f;
    frame();
    EXPECT_TRUE(drew("2 FUITES  "));
    EXPECT_FALSE(drewPart("PANIER (")) << "the line is still down";
    snap.rope = 0.4f;
    frame();
    EXPECT_TRUE(drew("PANIER (3)  "));
    EXPECT_EQ(canvas.findText("PANIER (3)  ")->colour, ui::colour::gold);
}

TEST_F(Boat, GhostSurprisesAndTheUnconsciousDiver) {
    snap.handActive = 1;
    snap.handAnswers = 2;
    snap.fiddlerActive = 1;
    frame();
    const CanvasOp* hand = canvas.findText("MAIN SPECTRALE 2/3  ");
    const CanvasOp* fiddler = canvas.findText("VIOLONEUX 0/3  ");
    ASSERT_TRUE(hand && fiddler);
    EXPECT_EQ(hand->colour, ui::colour::mint);
    // The two surprises stack in one column, a text line of 29.9 and a gap of 6 apart.
    EXPECT_FLOAT_EQ(fiddler->y - hand->y, 1.3f * 23 + 6);
    EXPECT_FALSE(drewPart("INCONSCIENT"));
    snap.diverState = game::DIVER_UNCONSCIOUS;
    snap.rescueProgress = 25;
    frame();
    const CanvasOp* alarm = canvas.findText("PLONGEUR INCONSCIENT\u00a0!");
    ASSERT_NE(alarm, nullptr);
    EXPECT_FLOAT_EQ(alarm->y, 0.36f * 900);
    // The bar is 400 wide and centred, hence x 600, with 396 inside its border. A progress of 25
    // out of 100 fills 99.
    EXPECT_FLOAT_EQ(barFill(600, 0.36f * 900 + 48)->w, 99);
}

// Sharks are possible and the diver is down from the start, so a test has to take something away
// to make either vanish from the map.
struct Map : Boat {
    Map() {
        me(game::LOOKOUT, 2);
        lobby.wreck.hazards = game::HAZARD_SHARKS;
        snap.diverState = game::DIVER_ON_BOTTOM;
    }
    // One wall at height 4, centred on x 0, so the span alone decides how large a wreck the map
    // has to frame.
    void walls(float span) {
        wreck.walls.clear();
        wreck.walls.push_back({{-span / 2, 4}, {span / 2, 4}, 1});
    }
    void item(std::uint8_t kind, game::Vec2 pos, std::uint8_t state = game::ITEM_FREE) {
        game::Item i;
        i.kind = kind, i.pos = pos, i.state = state;
        snap.items.push_back(i);
    }
    // Names come back in the fixed order of this list, whatever order they were drawn in. The
    // match is exact, so the warning with its exclamation mark does not count as the legend's
    // shark.
    std::vector<std::string> legend() const {
        std::vector<std::string> out;
        for (const char* name : {"PLONGEUR", "PANIER", "BOUÉE", "TRÉSOR", "MAUDIT", "CARTE", "REQUIN"})
            if (canvas.findText(name)) out.push_back(name);
        return out;
    }
};

TEST_F(Map, FramesTheWreckAndKeepsTheFrameForClicks) {
    walls(4);
    frame();
    EXPECT_FLOAT_EQ(map.halfSize, 14);
    EXPECT_FLOAT_EQ(map.x, kColumn);
    EXPECT_FLOAT_EQ(map.y, 120);
    EXPECT_FLOAT_EQ(map.width, 360);
    EXPECT_FLOAT_EQ(map.height, 360);
    EXPECT_FLOAT_EQ(map.centreX, 0);
    EXPECT_FLOAT_EQ(map.centreY, 4);
    // The centre of the frame lands in the middle of the square: 1220 + 180 and 120 + 180.
    EXPECT_EQ(ui::worldToMap(map, {0, 4}), glm::vec2(kColumn + 180, 300));

    // A huge wreck: 52 units shown, walls that fall outside left out whole.
    walls(200);
    wreck.walls.push_back({{-5, 0}, {5, 0}, 1});
    // One end lies inside the frame and the other outside. Such a wall is dropped and not clipped,
    // and so is the 200 wide one, which leaves a single wall line.
    wreck.walls.push_back({{-5, 0}, {40, 0}, 1});
    frame();
    EXPECT_FLOAT_EQ(map.halfSize, 26);
    std::size_t wallLines = 0;
    for (const CanvasOp* l : canvas.ofKind(CanvasOp::Line))
        if (l->colour == glm::vec4(0.1f, 0.12f, 0.12f, 0.55f)) ++wallLines;
    EXPECT_EQ(wallLines, 1u);
}

TEST_F(Map, WhatClearAndMurkyWaterShow) {
    walls(10);
    item(game::PURSE, {1, 4});
    item(game::CURSED_GOLD, {2, 4});
    item(game::MAP_PIECE, {3, 4});
    // Neither a carried chest nor one already brought up lies on the bottom, so these two must add
    // nothing to the loot count.
    item(game::CHEST, {4, 4}, game::ITEM_CARRIED);
    item(game::CHEST, {4, 4}, game::ITEM_BROUGHT_UP);
    snap.markers = {{0, 0}, {100, 100}};
    snap.sharkState = 1;
    snap.sharkPos = {-3, 4};
    frame();
    EXPECT_EQ(legend(), (std::vector<std::string>{"PLONGEUR", "PANIER", "BOUÉE", "TRÉSOR", "MAUDIT", "CARTE", "REQUIN"}));
    std::size_t loot = 0, buoys = 0;
    for (const CanvasOp& op : canvas.ops) {
        // Symbols are circles with few segments: four sides for loot, three for a buoy. The legend
        // repeats them at the same size, so its own entries are part of the expected counts.
        loot += op.kind == CanvasOp::Circle && op.segments == 4 && op.radius == 4.2f;
        buoys += op.kind == CanvasOp::Circle && op.segments == 3 && op.radius == 4.8f;
    }
    EXPECT_EQ(loot, 4u) << "purse and cursed gold, and the legend's two";
    EXPECT_EQ(buoys, 2u + 1) << "markers outside the square are drawn too, and the legend's";
    EXPECT_TRUE(drew("REQUIN\u00a0!"));

    // The snapshot is unchanged, so murky water alone hides the loot, the map piece and the walls.
    // The diver, basket, buoys and shark stay.
    lobby.wreck.hazards = game::HAZARD_SHARKS | game::HAZARD_MURKY;
    frame();
    EXPECT_EQ(legend(), (std::vector<std::string>{"PLONGEUR", "PANIER", "BOUÉE", "REQUIN"}));
    bool murky = false;
    for (const CanvasOp& op : canvas.ops) murky |= op.kind == CanvasOp::Rect && op.colour == glm::vec4(0.12f, 0.16f, 0.1f, 0.9f);
    EXPECT_TRUE(murky);
    for (const CanvasOp* l : canvas.ofKind(CanvasOp::Line))
        EXPECT_NE(l->colour, glm::vec4(0.1f, 0.12f, 0.12f, 0.55f)) << "no walls in murky water";

    // On deck: no diver, no line.
    snap.diverState = game::DIVER_ON_DECK;
    frame();
    EXPECT_EQ(legend(), (std::vector<std::string>{"PANIER", "BOUÉE", "REQUIN"}));
    for (const CanvasOp* l : canvas.ofKind(CanvasOp::Line)) EXPECT_NE(l->colour, glm::vec4(1, 0.95f, 0.7f, 0.45f));
}

TEST_F(Map, SharkDiverAndSwell) {
    walls(10);
    struct Case {
        float interest;
        std::uint8_t state;
        bool shown;
    };
    // The interest has to exceed 0.25, as the exact value shows nothing. A shark state other than
    // 0 shows it even without interest.
    for (const Case c : {Case{0.25f, 0, false}, Case{0.26f, 0, true}, Case{0, 3, true}}) {
        snap.sharkInterest = c.interest;
        snap.sharkState = c.state;
        frame();
        EXPECT_EQ(drew("REQUIN"), c.shown) << c.interest;
    }
    // The shark state is still 3 from the last case, so only the missing hazard can hide it.
    lobby.wreck.hazards = 0;
    frame();
    EXPECT_FALSE(drew("REQUIN")) << "no sharks in these waters";

    // The diver far away stays 6 inside the square.
    view.diverShown.pos = {1000, -1000};
    frame();
    const CanvasOp* diver = nullptr;
    for (const CanvasOp& op : canvas.ops)
        if (op.kind == CanvasOp::Circle && op.radius == 8 && op.segments == 16 && op.y < 480) diver = &op;
    ASSERT_NE(diver, nullptr);
    // The map draws smaller world y higher up, so this position is held at the top right corner,
    // at (1574, 126).
    EXPECT_FLOAT_EQ(diver->x, kColumn + 360 - 6);
    EXPECT_FLOAT_EQ(diver->y, 120 + 6);

    // State 1 draws three wave fronts and the warning, while state 3 draws neither.
    for (std::uint8_t surge : {1, 3}) {
        snap.surgeState = surge;
        frame();
        std::size_t fronts = 0;
        for (const CanvasOp* l : canvas.ofKind(CanvasOp::Line)) fronts += l->colour == glm::vec4(1, 1, 1, 0.7f);
        EXPECT_EQ(fronts, surge == 1 ? 3u : 0u);
        EXPECT_EQ(drew("HOULE\u00a0!  "), surge == 1);
    }
}

TEST_F(Map, ShrinksWithTheSpaceLeftAndGoes) {
    walls(10);
    const float top = 900 - 3.1f * 49.5f - 6 - 38;
    const float lh = 1.35f * 0.78f * 23;
    me(game::LOOKOUT | game::WINCH, 2);
    frame();
    const float y0 = 120 + 1.3f * 27 + 36 + 22 + 8;
    EXPECT_NEAR(map.y, y0, 1e-3f);
    // The map keeps 80 and two legend lines of 24.2 free below it: 702.55 - 221.1 - 80 - 48.4 is
    // about 353, just under the limit of 360.
    EXPECT_NEAR(map.width, std::min(top - y0 - 80 - 2 * lh, 360.0f), 1e-3f);
    // All five posts together use up the column. The stored frame must then have no width, or
    // clicks would still hit a map nobody sees.
    me(game::LOOKOUT | game::WINCH | game::HOSE | game::CAPTAIN | game::BOSUN, 2);
    snap.leaks = {1};
    frame();
    EXPECT_EQ(map.width, 0) << "no room: no map, no click target";
    EXPECT_FALSE(drew("PANIER"));
    EXPECT_FALSE(ui::mapContains(map, {kColumn + 10, 400}));
}

}  // namespace
