// Every text the dive screens draw keeps the French typography (times
// aside), gathered over states that show each line at least once.

#include "tests/ui/hud_fixture.hpp"

#include "tests/text/typography.hpp"

#include <regex>
#include <set>

namespace {

// The set keeps one copy of each text however many frames draw it, and it grows over the whole
// test, so the checks at the end cover every state visited.
struct Typography : hudtest::HudFixture {
    std::set<std::string> seen;
    void gather() {
        frame();
        for (const ui::CanvasOp* op : canvas.texts()) seen.insert(op->text);
    }
};

TEST_F(Typography, EveryDrawnTextKeepsTheFrenchRules) {
    snap.entered = 1;
    lobby.deadline = 100;
    lobby.silence = 1;
    lobby.wreck.hazards = 0x7f;
    lobby.players[0].posts = game::CAPTAIN;
    view.clockSynced = false;
    view.hasInput = false;
    // A boat player holding every post, with every alarm on.
    me(game::CAPTAIN | game::WINCH | game::HOSE | game::BOSUN, 2);
    snap.timeUp = 1;
    snap.hoseSnagged = 1;
    snap.sharkState = 1;
    snap.leaks = {0};
    snap.basket = {0};
    snap.rope = 0;
    snap.handActive = snap.fiddlerActive = 1;
    view.ropeSignalShown = 1;
    view.ropeSignalShownAge = 1;
    // State 2 is left out here; it is drawn further down, with the lookout and with the diver at
    // the bottom.
    for (std::uint8_t state : {0, 1, 3}) {
        snap.diverState = state;
        gather();
    }
    // No local player. The diver state goes back to 0 because the loop left it at 3.
    view.localSlot = -1;
    snap.diverState = 0;
    gather();
    view.localSlot = 0;
    me(game::LOOKOUT, 2);
    snap.surgeState = 1;
    snap.diverState = 2;
    gather();
    snap.timeUp = 0;
    gather();
    // The diver at the bottom, near an item and the line, then unconscious.
    lobby.diverSlot = 0;
    view.localDiver = true;
    me(game::DIVER);
    game::Item chest;
    chest.kind = game::CHEST;
    game::Item purse;
    snap.items = {chest, purse};
    snap.basket = {0, 1};
    snap.diverPos = wreck.boatPoint;
    snap.rope = 20;
    snap.roomState = 1;
    snap.timeUp = 1;
    view.bellFlash = 1;
    for (std::uint8_t surge : {2, 3}) {
        snap.surgeState = surge;
        for (std::uint8_t state : {1, 2, 3}) {
            snap.diverState = state;
            gather();
        }
    }
    // Both loops have ended, so this frame has surge 3 and diver state 3.
    snap.carried = 0;
    gather();

    // A clock time has no space before its colon, which the French rules would reject. It becomes
    // a digit, not nothing, so the spacing around it is still checked: "A 2:05 B" is tested as "A
    // 0 B".
    static const std::regex time(R"(\d+:\d\d)");
    std::size_t checked = 0;
    for (const std::string& text : seen) {
        const std::string bare = std::regex_replace(text, time, "0");
        EXPECT_EQ(texttest::typographyFault(bare), "") << '"' << text << '"';
        ++checked;
    }
    // With nothing gathered the loop above would pass, so at least 61 distinct texts are required.
    EXPECT_GT(checked, 60u);
    // The lookup is exact: trailing blanks and no-break spaces must match. A miss means that a
    // state above no longer draws its line.
    for (const char* text : {"HOULE\u00a0!  ", "REQUIN\u00a0! ", "ACCROCHÉ\u00a0! ", "PAS DE MICRO\u00a0!",
                             "HISSEZ EN RYTHME\u00a0!", "À BORD\u00a0: LE CAPITAINE DÉCIDE DU DÉPART", "MARÉE\u00a0!",
                             " TIENS BON\u00a0!", "CLOCHE\u00a0!", "MARÉE\u00a0! AU PANIER", "INCONSCIENT",
                             "PANIER 3/3   PLEIN\u00a0: ", "SYNCHRO...", "LE CHANT COMMENCE À\u00a03\u00a0M"})
        EXPECT_TRUE(seen.count(text)) << text;
}

}  // namespace
