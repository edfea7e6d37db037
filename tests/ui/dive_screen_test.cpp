// The dive screen and the diver's panel over the recording canvas (1600 x
// 900, scale 1): gauges, tide, depth, departure, popups, hint lines, and
// what only the diver sees.

#include "tests/ui/hud_fixture.hpp"

#include <cmath>

namespace {

using ui::CanvasOp;

// The local player works the winch in slot 2, so these tests see the screen as someone on the boat
// does. The diver's own view has its fixture further down.
struct Dive : hudtest::HudFixture {
    Dive() { me(game::WINCH, 2); }
    // The AIR bar's fill.
    const CanvasOp* airFill() const {
        // The bar is known by its top and width. Its fill is the operation recorded right after
        // the background, so the search stops one before the end.
        for (std::size_t i = 0; i + 1 < canvas.ops.size(); ++i)
            if (canvas.ops[i].kind == CanvasOp::Rect && canvas.ops[i].y == 14 && canvas.ops[i].w == 460)
                return &canvas.ops[i + 1];
        return nullptr;
    }
};

TEST_F(Dive, AirColourAndTrend) {
    struct Case {
        float air;
        glm::vec4 colour;
    };
    // Above 50 is blue, above 25 up to 50 is amber, and 25 or less is red, so both limits belong
    // to the worse colour. The inside is 456 wide: 50.5 fills about 230.3.
    for (const Case c : {Case{100, {0.35f, 0.75f, 1, 1}}, Case{50.5f, {0.35f, 0.75f, 1, 1}}, Case{50, ui::colour::amber},
                         Case{25.5f, ui::colour::amber}, Case{25, ui::colour::red}, Case{0, ui::colour::red}}) {
        snap.air = c.air;
        frame();
        const CanvasOp* fill = airFill();
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->colour, c.colour) << c.air;
        EXPECT_FLOAT_EQ(fill->w, 456 * c.air / 100) << c.air;
    }
    const CanvasOp* air = canvas.findText("AIR");
    ASSERT_NE(air, nullptr);
    // The bar is 460 wide and centred, so it starts at (1600 - 460) / 2 = 570, with the label 8
    // inside.
    EXPECT_FLOAT_EQ(air->x, 570 + 8);
    // Equal supply and use: the green arrow up (its shaft ends above).
    snap.airSupply = snap.airUse = 2;
    frame();
    const auto arrows = canvas.ofKind(CanvasOp::Line);
    ASSERT_GE(arrows.size(), 3u);
    EXPECT_EQ(arrows[0]->colour, ui::colour::green);
    EXPECT_FLOAT_EQ(arrows[0]->x, 570 + 460 + 22);
    // A line keeps its end point in w and h, not its extent. Around the middle at 31 the up arrow
    // ends at 21 and the down arrow at 41.
    EXPECT_FLOAT_EQ(arrows[0]->h, 31 - 10);
    snap.airSupply = 1.9f;
    frame();
    EXPECT_EQ(canvas.ofKind(CanvasOp::Line)[0]->colour, ui::colour::red);
    EXPECT_FLOAT_EQ(canvas.ofKind(CanvasOp::Line)[0]->h, 31 + 10);
}

TEST_F(Dive, PumpTideDepthAndTheSongNotice) {
    lobby.deadline = 100;
    // 150 seconds past the deadline: the clock has to stop at 0:00 and not show a negative time.
    view.hostTime = 250;  // passed, without the tide flag
    // Above the surface the depth reads 0, not -1.
    snap.diverHeight = 1;
    frame();
    EXPECT_TRUE(drew("MARÉE 0:00"));
    EXPECT_TRUE(drew("0\u00a0m"));
    EXPECT_TRUE(drew("POMPE"));
    EXPECT_TRUE(drew("LE CHANT COMMENCE À\u00a03\u00a0M"));
    EXPECT_TRUE(drew("CALME"));
    EXPECT_EQ(canvas.findText("CALME")->colour, ui::colour::grey);
    EXPECT_TRUE(drew("BUTIN 0   CARTE 0/3   MALÉDICTIONS 0"));

    // 100 - 10 leaves 90 seconds, shown as 1:30.
    view.hostTime = 10;
    snap.diverHeight = -12.4f;
    lobby.silence = 1;
    snap.handActive = 1;
    lobby.wreck.hazards = game::HAZARD_SHARKS;
    lobby.score = 40, lobby.mapPieces = 1, lobby.curse = 2;
    startSong();
    frame();
    EXPECT_TRUE(drew("MARÉE 1:30"));
    const CanvasOp* depth = canvas.findText("12\u00a0m");
    ASSERT_NE(depth, nullptr);
    // Right aligned with the end of the bar: four characters of 11.5 make 46, so the text starts
    // at 1030 - 46 = 984.
    EXPECT_FLOAT_EQ(depth->x, 570 + 460 - 0.5f * 23 * 4);
    EXPECT_TRUE(drew("POMPE   SILENCE"));
    EXPECT_FALSE(drewPart("LE CHANT COMMENCE"));
    EXPECT_EQ(canvas.findText("REQUINS")->colour, ui::colour::red);
    EXPECT_TRUE(drew("BUTIN 40   CARTE 1/3   MALÉDICTIONS 2"));
    bool mint = false;
    for (const CanvasOp& op : canvas.ops) mint |= op.kind == CanvasOp::Rect && op.y == 54 && op.colour == ui::colour::mint;
    EXPECT_TRUE(mint) << "the pump bar of the spectral hand";

    // The clock would still show 1:30, so this proves that the flag outranks the countdown.
    snap.timeUp = 1;
    frame();
    EXPECT_EQ(canvas.findText("MARÉE\u00a0!")->colour, ui::colour::red);
}

TEST_F(Dive, DepartureForTheCaptainAndTheOthers) {
    // Slot 0 is made captain, so the cases with slot 2 and with no slot stand for everyone who can
    // only wait.
    lobby.players[0].posts = game::CAPTAIN;
    struct Case {
        int slot;
        std::uint8_t state, entered;
        bool prompt, waiting;
    };
    // The prompt needs the captain, the diver on deck and the entered flag together. Taking away
    // either of the last two gives the captain neither text, while the others read that the
    // decision is the captain's.
    const Case cases[] = {
        {0, game::DIVER_ON_DECK, 1, true, false},   {0, game::DIVER_ON_DECK, 0, false, false},
        {0, game::DIVER_ON_LINE, 1, false, false},  {-1, game::DIVER_ON_DECK, 1, false, true},
        {2, game::DIVER_ON_DECK, 1, false, true},
    };
    for (const Case& c : cases) {
        view.localSlot = c.slot;
        snap.diverState = c.state;
        snap.entered = c.entered;
        frame();
        // The check for the text comes first, so a null result is not read. The size tells the
        // large prompt from small text.
        EXPECT_EQ(drew(" LEVER L'ANCRE") && canvas.findText(" LEVER L'ANCRE")->size == 34, c.prompt) << c.slot;
        EXPECT_EQ(drew("À BORD\u00a0: LE CAPITAINE DÉCIDE DU DÉPART"), c.waiting) << c.slot;
    }
}

TEST_F(Dive, PopupsRiseAndFade) {
    frame();
    // Popups are outlined text of size 34, so without any of them nothing of that kind may be on
    // screen.
    for (const CanvasOp& op : canvas.ops)
        if (op.kind == CanvasOp::TextOutlined) {
            EXPECT_NE(op.size, 34) << op.text;
        }
    // The first number is the popup's age. It rises 30 per unit, so 1.5 gives 45 and 2.0 gives 60,
    // and the second popup starts 40 higher to stay clear of the first. Fading has not begun at
    // 1.5 and is half done at 2.0.
    popups.push_back({1.5f, "BIEN", {0.2f, 1, 0.2f, 1}});
    popups.push_back({2.0f, "RATÉ", {1, 0.2f, 0.2f, 1}});
    frame();
    const CanvasOp* a = canvas.findText("BIEN");
    const CanvasOp* b = canvas.findText("RATÉ");
    ASSERT_TRUE(a && b);
    EXPECT_FLOAT_EQ(a->y, 0.56f * 900 - 45);
    EXPECT_FLOAT_EQ(a->colour.a, 1.0f);
    EXPECT_FLOAT_EQ(b->y, 0.56f * 900 - 40 - 60);
    EXPECT_FLOAT_EQ(b->colour.a, 0.5f);
}

TEST_F(Dive, HintLinesOfMyPosts) {
    me(game::WINCH | game::CAPTAIN, 2);
    startSong();
    const float top = 900 - 3.1f * 49.5f - 6 - 38;
    frame();
    // The spaces are part of the hint's label and keep an exact match from finding the silence
    // notice.
    const CanvasOp* first = canvas.findText(" SILENCE  ");
    ASSERT_NE(first, nullptr) << "the captain's line first";
    EXPECT_NEAR(first->y, top - 1.45f * 23, 1e-3f);
    EXPECT_FLOAT_EQ(first->colour.a, 0.9f);
    EXPECT_TRUE(drew(" LEVER L'ANCRE   "));

    // The diver sees only the diving keys, on one line above the screen's foot.
    lobby.diverSlot = 0;
    view.localDiver = true;
    // The captain's post is held as well, to show that its hints give way to the diving keys.
    me(game::DIVER | game::CAPTAIN);
    snap.diverState = game::DIVER_ON_BOTTOM;
    snap.onLine = 0;
    frame();
    EXPECT_FALSE(drew(" SILENCE  "));
    const CanvasOp* diving = canvas.findText(" S'ACCROCHER  ");
    ASSERT_NE(diving, nullptr);
    EXPECT_FLOAT_EQ(diving->y, 900 - 1.45f * 23);
    snap.diverState = game::DIVER_UNCONSCIOUS;
    frame();
    EXPECT_FALSE(drew(" PRENDRE  "));
    // No slot, no hints.
    view.localDiver = false;
    // A conscious state again, so that the missing slot is the only reason left for having no
    // hints.
    snap.diverState = game::DIVER_ON_LINE;
    view.localSlot = -1;
    frame();
    EXPECT_FALSE(drew(" PRENDRE  "));
    EXPECT_FALSE(drew(" SILENCE  "));
}

// The hint lines' pieces as drawn, line by line (top first): a key cap's
// letters (plain text) or a label (outlined), left to right.
struct HintPiece {
    bool key;
    float x, y;
    std::string text;
};
// Hint pieces are picked out by their colour, cream at 0.9, and kept in the order drawn. That
// order must run line by line, because a piece is only compared with the line opened last.
std::vector<std::vector<HintPiece>> hintLines(const ui::RecordingCanvas& canvas) {
    const glm::vec4 hint = ui::fadeColour(ui::colour::cream, 0.9f);
    std::vector<std::vector<HintPiece>> lines;
    for (const CanvasOp* op : canvas.texts()) {
        if (op->colour != hint) continue;
        const bool key = op->kind == CanvasOp::Text;
        // A key cap's letters sit a little below its line's top.
        const float lineY = key ? op->y - 0.0885f * op->size / 0.82f : op->y;
        // Half a text size absorbs rounding within a line yet stays well under the step of 1.3
        // sizes to the next.
        if (lines.empty() || std::fabs(lines.back().front().y - lineY) > 0.5f * op->size) lines.emplace_back();
        lines.back().push_back({key, op->x, lineY, op->text});
    }
    return lines;
}

TEST_F(Dive, HintLinesWrapBetweenTheirItemsInANarrowWindowClearOfTheMeter) {
    const std::uint8_t everyPost = game::CAPTAIN | game::WINCH | game::HOSE | game::LOOKOUT | game::BOSUN;
    struct Case {
        float w, h;
        std::uint8_t posts;
        std::size_t lines;  // at least
    };
    // 1600 x 900 with one post: the line of today. Narrower, or every post
    // at once: more lines, each item whole on one of them.
    const Case cases[] = {{1600, 900, game::WINCH, 1}, {1600, 900, everyPost, 2}, {800, 600, everyPost, 2},
                          {600, 1000, everyPost, 3}};
    for (const Case& c : cases) {
        canvas.setSize({c.w, c.h});
        me(c.posts, 2);
        // Without an input the microphone warning is drawn, and its left edge gives the limit for
        // the line ends checked below.
        view.hasInput = false;
        startSong();
        frame();
        const float s = hud.scale;
        const auto lines = hintLines(canvas);
        ASSERT_GE(lines.size(), c.lines) << c.w << "x" << c.h;
        if (c.posts == game::WINCH) {
            EXPECT_EQ(lines.size(), 1u);
        }
        // Above the lyric area, 1.3 lines apart, the last where the single line was.
        const float top = c.h - 3.1f * 49.5f * s - 6 * s - 38 * s;
        // The bottom line keeps its place and further lines are added above it, so wrapping never
        // pushes hints into the lyrics.
        EXPECT_NEAR(lines.back().back().y, top - 1.45f * 23 * s, 0.01f) << c.w;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_NEAR(lines[i + 1].back().y - lines[i].back().y, 1.3f * 23 * s, 0.01f) << c.w;
        // The microphone warning left of the meter ends where the lines may.
        const CanvasOp* noMic = canvas.findText("PAS DE MICRO\u00a0!");
        ASSERT_NE(noMic, nullptr);
        for (const auto& line : lines) {
            EXPECT_TRUE(line.front().key) << c.w << ": a line starts with a key cap";
            EXPECT_FALSE(line.back().key) << c.w << ": and never ends with one, its label on the next";
            // The margin is 20, and a cap's letter sits 0.225 of the text size inside its cap:
            // 25.175 at scale 1.
            EXPECT_NEAR(line.front().x, 20 * s + 0.225f * 23 * s, 0.01f);
            const HintPiece& last = line.back();
            // The last label has to end at least 16 before the warning. Its width comes from the
            // same canvas that the layout was measured with.
            EXPECT_LE(last.x + canvas.measureText(last.text, 23 * s), noMic->x - 16 * s + 0.01f) << last.text;
        }
    }
}

// The local player is the diver in slot 0, conscious on the bottom. Position (10, 10) is far from
// the boat point, so no prompt to go up appears until a test moves the diver.
struct Diver : hudtest::HudFixture {
    Diver() {
        lobby.diverSlot = 0;
        view.localDiver = true;
        me(game::DIVER);
        snap.diverState = game::DIVER_ON_BOTTOM;
        snap.diverPos = {10, 10};
        snap.rope = 15;
    }
    void item(std::uint8_t kind, game::Vec2 pos, std::uint8_t state = game::ITEM_FREE, std::uint8_t sub = 0) {
        game::Item i;
        i.kind = kind, i.pos = pos, i.state = state, i.sub = sub;
        snap.items.push_back(i);
    }
};

TEST_F(Diver, CarriedItemAndBasketLines) {
    item(game::CHEST, {0, 0});
    item(game::PURSE, {0, 0});
    // Items are referred to by their index in the snapshot, so the order of these calls matters:
    // this one is number 2, the one carried.
    item(game::EQUIPMENT, {0, 0}, game::ITEM_CARRIED, 2);
    snap.carried = 2;
    // The chest counts for two places and the purse for one, which fills the basket. The later
    // case bears this out, where the chest alone gives 2/3.
    snap.basket = {0, 1};
    frame();
    const CanvasOp* carried = canvas.findText("LANTERNE");
    ASSERT_NE(carried, nullptr);
    EXPECT_FLOAT_EQ(carried->y, 900 - 140);
    EXPECT_EQ(carried->colour, ui::colour::gold);
    const CanvasOp* basket = canvas.findText("PANIER 3/3   PLEIN\u00a0: ");
    ASSERT_NE(basket, nullptr);
    EXPECT_FLOAT_EQ(basket->y, 900 - 140 + 1.3f * 27);
    EXPECT_TRUE(drew(" REMONTE"));

    // Indices from the host that name nothing.
    for (int carriedIndex : {-1, 3, 127}) {
        snap.carried = static_cast<std::int8_t>(carriedIndex);
        // Only index 0 exists. The other two are skipped and take no place in the basket.
        snap.basket = {0, 255, 3};
        frame();
        EXPECT_FALSE(drew("LANTERNE"));
        const CanvasOp* b = canvas.findText("PANIER 2/3");
        ASSERT_NE(b, nullptr) << carriedIndex;
        // With nothing carried the basket line moves up into the free place at 760 instead of
        // staying at 795.1.
        EXPECT_FLOAT_EQ(b->y, 900 - 140);
    }
    // My own pull, confirmed for three seconds.
    view.ropeSignalShown = 2;
    view.ropeSignalShownAge = 2.9f;
    frame();
    EXPECT_EQ(canvas.findText("2\u00a0: DU MOU")->colour, ui::colour::blue);
    // The limit itself is already too late: 2.9 still shows, 3.0 does not.
    view.ropeSignalShownAge = 3.0f;
    frame();
    EXPECT_FALSE(drew("2\u00a0: DU MOU"));
}

TEST_F(Diver, CompassToTheLine) {
    // The line straight ahead of the camera: the needle points up.
    snap.diverPos = {0, -6};
    view.cameraYaw = 0;
    frame();
    const auto lines = canvas.ofKind(CanvasOp::Line);
    const CanvasOp* needle = nullptr;
    for (const CanvasOp* l : lines)
        if (l->radius == 5) needle = l;
    ASSERT_NE(needle, nullptr);
    EXPECT_FLOAT_EQ(needle->x, 800);
    EXPECT_FLOAT_EQ(needle->y, 140);
    EXPECT_NEAR(needle->w, 800, 1e-4f);
    EXPECT_NEAR(needle->h, 140 - 22, 1e-4f);
    EXPECT_TRUE(drew("10\u00a0m"));
    // Turned a quarter to the right, the line lies to the left.
    view.cameraYaw = 3.14159265f / 2;
    frame();
    for (const CanvasOp* l : canvas.ofKind(CanvasOp::Line))
        if (l->radius == 5) {
            EXPECT_NEAR(l->w, 800 + 22, 1e-3f);
        }
    // Once on the line the diver needs no way back to it, so the compass goes.
    snap.diverState = game::DIVER_ON_LINE;
    frame();
    EXPECT_FALSE(drew("10\u00a0m"));
}

TEST_F(Diver, PromptsWithinReach) {
    snap.diverPos = {0, 0};
    // The nearest of the three, but already in the basket, so it must not be offered.
    item(game::CHEST, {0.5f, 0}, game::ITEM_IN_BASKET);
    item(game::CHALICE, {1.8f, 0});  // 1.8 away exactly
    item(game::PURSE, {0, 1});       // nearer, but only the first in the list gets a prompt
    // Empty hands, which the prompt to take something needs.
    snap.carried = -1;
    frame();
    const CanvasOp* take = canvas.findText(" CALICE");
    ASSERT_NE(take, nullptr);
    EXPECT_FLOAT_EQ(take->size, 27);
    EXPECT_FLOAT_EQ(take->y, 0.62f * 900);
    EXPECT_FALSE(drew(" BOURSE"));
    // Just past the reach of 1.8, so the search goes on to the purse behind it in the list.
    snap.items[1].pos = {1.81f, 0};
    frame();
    EXPECT_TRUE(drew(" BOURSE"));
    snap.items[2].pos = {5, 5};
    frame();
    EXPECT_FALSE(drew(" CALICE"));

    struct Case {
        game::Vec2 pos;
        float rope;
        bool up;
    };
    // The boat point is (0, 4); the line must reach the bottom at 15 m.
    const Case cases[] = {
        {{0, 6.39f}, 15, true}, {{0, 6.4f}, 15, false}, {{0, 5}, 14.6f, true}, {{0, 5}, 14.59f, false},
    };
    for (const Case& c : cases) {
        snap.diverPos = c.pos;
        snap.rope = c.rope;
        frame();
        EXPECT_EQ(drew(" REMONTER"), c.up) << c.pos.y << " " << c.rope;
    }
    snap.diverPos = {0, 5};
    snap.rope = 15;
    item(game::BELL, {0, 5}, game::ITEM_CARRIED);
    // The bell is the fourth item, hence index 3. At the same spot with the same rope, a full hand
    // turns going up into using the basket.
    snap.carried = 3;
    frame();
    EXPECT_TRUE(drew(" PANIER"));
    EXPECT_FALSE(drew(" REMONTER"));
    // With full hands E baskets (or drops) what I hold: no prompt to take
    // the purse within reach over the basket's.
    item(game::PURSE, {0.5f, 5}, game::ITEM_FREE);
    frame();
    EXPECT_TRUE(drew(" PANIER"));
    EXPECT_FALSE(drew(" BOURSE"));
}

TEST_F(Diver, WarningsOfTheDive) {
    struct Case {
        std::uint8_t surge, holding;
        bool hold, swell;
    };
    // State 2 asks the diver to hold on whether or not they already do. State 3 warns of the swell
    // only while they are not holding.
    for (const Case c : {Case{0, 0, false, false}, Case{2, 0, true, false}, Case{2, 1, true, false},
                         Case{3, 0, false, true}, Case{3, 1, false, false}}) {
        snap.surgeState = c.surge;
        snap.holding = c.holding;
        frame();
        EXPECT_EQ(drew(" TIENS BON\u00a0!"), c.hold) << int(c.surge);
        EXPECT_EQ(drew("HOULE\u00a0!"), c.swell) << int(c.surge);
    }
    // The flash value is used directly as the text's opacity.
    view.bellFlash = 0.4f;
    snap.hoseSnagged = 1;
    snap.timeUp = 1;
    frame();
    EXPECT_FLOAT_EQ(canvas.findText("CLOCHE\u00a0!")->colour.a, 0.4f);
    EXPECT_TRUE(drew("TUYAU ACCROCHÉ"));
    EXPECT_TRUE(drew("MARÉE\u00a0! AU PANIER"));
    // The time is still up, so being on deck is what removes the call to the basket.
    snap.diverState = game::DIVER_ON_DECK;
    frame();
    EXPECT_FALSE(drew("MARÉE\u00a0! AU PANIER"));

    // A creaking room: only the one I am in.
    wreck = game::Wreck(game::WreckSpec{7, game::HAZARD_UNSTABLE, 0, "", ""});
    // The next lines use room 0, so a wreck without rooms has to stop the test here.
    ASSERT_FALSE(wreck.rooms.empty());
    snap.diverState = game::DIVER_ON_BOTTOM;
    snap.diverPos = wreck.rooms[0].center;
    snap.roomState = 1;
    snap.roomIndex = 0;
    frame();
    EXPECT_TRUE(drew("ÇA CRAQUE\u00a0! SORS\u00a0!"));
    // One past the last room, as a bad index from the host could be. It must show no warning and
    // must not be looked up.
    snap.roomIndex = static_cast<std::int8_t>(wreck.rooms.size());
    frame();
    EXPECT_FALSE(drew("ÇA CRAQUE\u00a0! SORS\u00a0!"));
}

TEST_F(Diver, UnconsciousDarkScreenWithTheBeatPulse) {
    // The purse lies exactly where the diver is, and the surge below calls for holding on. A
    // conscious diver would get both prompts, so their absence is due to the state.
    item(game::PURSE, {10, 10});
    snap.diverState = game::DIVER_UNCONSCIOUS;
    snap.rescueProgress = 50;
    snap.surgeState = 2;
    frame();
    EXPECT_TRUE(drew("INCONSCIENT"));
    EXPECT_TRUE(drew(" EN RYTHME"));
    EXPECT_FALSE(drewPart("PANIER"));
    EXPECT_FALSE(drewPart("TIENS BON"));
    EXPECT_FALSE(drewPart("BOURSE"));
    for (const CanvasOp& op : canvas.ops) EXPECT_FALSE(op.kind == CanvasOp::Circle) << "no pulse without a song";
    bool dark = false, bar = false;
    for (const CanvasOp& op : canvas.ops) {
        dark |= op.kind == CanvasOp::Rect && op.w == 1600 && op.h == 900 && op.colour.a == 0.82f;
        // The bar has 436 inside its border, and a progress of 50 fills 218 of it.
        bar |= op.kind == CanvasOp::Rect && op.colour == ui::colour::green && op.w == 218;
    }
    EXPECT_TRUE(dark);
    EXPECT_TRUE(bar) << "half of the 440 wide rescue bar";

    startSong();
    struct Case {
        double t;
        float radius;
    };
    // The pulse jumps to 30 on the beat and shrinks evenly to 8 over a third of a second, then
    // rests there. Halfway, at a sixth, it is 30 - 11 = 19.
    for (const Case c : {Case{2.0, 30}, Case{2.0 + 1.0 / 3.0, 8}, Case{2.5, 8}, Case{2.0 + 1.0 / 6.0, 19}}) {
        view.hostTime = c.t;
        frame();
        const auto circles = canvas.ofKind(CanvasOp::Circle);
        // The pulse is the only circle on this screen, so a second one would mean that something
        // meant for a conscious diver was drawn.
        ASSERT_EQ(circles.size(), 1u);
        EXPECT_NEAR(circles[0]->radius, c.radius, 1e-3f) << c.t;
        EXPECT_FLOAT_EQ(circles[0]->y, 0.4f * 900 + 170);
    }
}

}  // namespace
