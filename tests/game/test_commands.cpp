// Player commands and held controls.

#include <limits>

#include "game_fixture.hpp"

namespace game {
namespace {

using testing_support::cmd;
using testing_support::DiveFixture;
using testing_support::item;
using Seam = GameTestSeam;

// NaN fails every ordered comparison, so a check written as "refuse if x > limit" would let it
// through. The tables below feed it in wherever a command or control carries a number.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Adds ready-made scenes to the dive fixture. A test calls enter, adjusts the snapshot if it needs
// to, then sends commands and looks at lobby, snapshot and events.
class Commands : public DiveFixture {
public:
    // The case tables below reach these through a plain Commands&.
    using DiveFixture::diver;
    using DiveFixture::diverAt;
    using DiveFixture::game;
    using DiveFixture::snap;

    // Lobby1 holds a single player and Dive6 six; the other scenes have three.
    enum Scene { Lobby, Lobby1, Briefing, Dive, Dive6, Tally };

    // May be called again and again within one test, as the case table does.
    void enter(Scene scene) {
        switch (scene) {
        case Lobby:
        case Lobby1:
            // A fresh game replaces the old one, so nothing carries over from the scene before.
            game = std::make_unique<Game>(&songs, GameOptions{});
            game->addPlayer("A", now);
            if (scene == Lobby) {
                game->addPlayer("B", now);
                game->addPlayer("C", now);
            }
            break;
        case Briefing:
            startDive(3);
            // This briefing is the one between two dives: the first dive is ended, all three
            // players report ready in the tally, and the step lets the game move on.
            Seam::endDive(*game, now, END_ANCHOR_WEIGHED);
            for (int i = 0; i < 3; ++i) game->handleCommand(i, cmd(CMD_READY), now);
            step();
            ASSERT_EQ(game->lobby().phase, BRIEFING);
            break;
        case Dive: startDive(3); break;
        case Dive6: startDive(6); break;
        case Tally:
            startDive(3);
            Seam::endDive(*game, now, END_ANCHOR_WEIGHED);
            ASSERT_EQ(game->lobby().phase, TALLY);
            break;
        }
        // Throws away what the setup itself raised, so a test sees only the events of its own
        // commands.
        game->takeEvents();
    }
    int crewWith(uint8_t post) const { return game->firstSlotWithPost(post); }
    // The first crew slot that lacks the post, or -1 if there is none.
    int crewWithout(uint8_t post) const {
        for (int i = 0; i < kMaxPlayers; ++i)
            if (game->isCrewSlot(i) && !game->slotHasPost(i, post)) return i;
        return -1;
    }
};

// A refused command changes nothing and raises nothing, not even a draw.
TEST_F(Commands, RefusalsChangeNothing) {
    using Who = int (*)(Commands&);
    using Prep = void (*)(Commands&);
    // These lambdas capture nothing, so they convert to the plain function pointers in the table.
    // They are called only after enter, because who holds which post is not known before the scene
    // exists.
    const Who host = [](Commands&) { return 0; };
    const Who second = [](Commands&) { return 1; };
    const Who theDiver = [](Commands& f) { return f.diver(); };
    const Who captain = [](Commands& f) { return f.game->lobby().captainSlot(); };
    const Who notCaptain = [](Commands& f) { return f.crewWithout(CAPTAIN); };
    const Who winch = [](Commands& f) { return f.crewWith(WINCH); };
    const Who notWinch = [](Commands& f) { return f.crewWithout(WINCH); };
    const Who lookout = [](Commands& f) { return f.crewWith(LOOKOUT); };
    const Who bosun = [](Commands& f) { return f.crewWith(BOSUN); };
    const Who anyCrew = [](Commands& f) { return f.crewWithout(0); };
    const Prep none = [](Commands&) {};
    // All three fields are set together so that the pulls below meet a diver who really is waiting
    // for rescue; what gets them refused is then the sender or the value.
    const Prep unconscious = [](Commands& f) {
        f.snap().diverState = DIVER_UNCONSCIOUS;
        f.snap().rescueTimer = 22.0f;
        f.snap().air = 0.0f;
    };
    const Prep onBottom = [](Commands& f) { f.diverAt({3, 0}); };
    // The basket lists indices into items, so the 0 means the purse just placed. Unloading is
    // refused with this much rope out, even for the bosun.
    const Prep basketUp = [](Commands& f) {
        f.snap().items = {item(PURSE, {0, 4})};
        f.snap().items[0].state = ITEM_IN_BASKET;
        f.snap().basket = {0};
        f.snap().rope = 0.36f;
    };
    // There is something to answer, so the refusal in that row comes from the sender being the
    // diver.
    const Prep handActive = [](Commands& f) { f.snap().handActive = 1; };
    // Who and prep are functions rather than values because they work on the game that enter has
    // just built.
    struct Case {
        const char* name;
        Scene scene;
        Who who;
        Command command;
        Prep prep;
    };
    // The arguments of cmd are kind, whole number, value, position and text. The marker rows put
    // the edge at exactly 80, which is refused; TheLookoutsBellAndMarkers shows 79.9 accepted.
    const Case cases[] = {
        {"ready in the lobby", Lobby, host, cmd(CMD_READY), none},
        {"ready in the dive", Dive, anyCrew, cmd(CMD_READY), none},
        {"vote in the briefing", Briefing, host, cmd(CMD_VOTE, 0), none},
        {"vote for a third offer", Tally, host, cmd(CMD_VOTE, 2), none},
        {"vote for no offer", Tally, host, cmd(CMD_VOTE, -1), none},
        {"silence from the crew", Dive, notCaptain, cmd(CMD_SILENCE), none},
        {"silence from the diver", Dive, theDiver, cmd(CMD_SILENCE), none},
        {"silence in the tally", Tally, captain, cmd(CMD_SILENCE), none},
        {"stroke without the winch", Dive, notWinch, cmd(CMD_WINCH_STROKE, 0, 1.0f), none},
        {"stroke in the tally", Tally, host, cmd(CMD_WINCH_STROKE, 0, 1.0f), none},
        {"stroke of no number", Dive, winch, cmd(CMD_WINCH_STROKE, 0, kNan), none},
        {"stroke of infinity", Dive, winch, cmd(CMD_WINCH_STROKE, 0, kInf), none},
        {"pull while awake", Dive, theDiver, cmd(CMD_RESCUE_PULL, 0, 1.0f), onBottom},
        {"pull by the crew", Dive, anyCrew, cmd(CMD_RESCUE_PULL, 0, 1.0f), unconscious},
        {"pull of nothing", Dive, theDiver, cmd(CMD_RESCUE_PULL, 0, 0.0f), unconscious},
        {"pull of no number", Dive, theDiver, cmd(CMD_RESCUE_PULL, 0, kNan), unconscious},
        {"pull of minus infinity", Dive, theDiver, cmd(CMD_RESCUE_PULL, 0, -kInf), unconscious},
        {"signal 0", Dive, theDiver, cmd(CMD_ROPE_SIGNAL, 0), onBottom},
        {"signal 5", Dive, theDiver, cmd(CMD_ROPE_SIGNAL, 5), onBottom},
        {"signal from deck", Dive, theDiver, cmd(CMD_ROPE_SIGNAL, 1), none},
        {"signal by the crew", Dive, anyCrew, cmd(CMD_ROPE_SIGNAL, 1), onBottom},
        {"signal while unconscious", Dive, theDiver, cmd(CMD_ROPE_SIGNAL, 1), unconscious},
        {"take by the crew", Dive, anyCrew, cmd(CMD_TAKE_OR_DROP), onBottom},
        {"line by the crew", Dive, anyCrew, cmd(CMD_TOGGLE_LINE), onBottom},
        {"bell from the diver", Dive, theDiver, cmd(CMD_BELL), none},
        {"bell from a crewman off the lookout", Dive6, [](Commands& f) { return f.crewWithout(LOOKOUT); },
         cmd(CMD_BELL), none},
        {"bell in the lobby", Lobby, host, cmd(CMD_BELL), none},
        {"marker at 80", Dive, lookout, cmd(CMD_MARKER, 0, 0, {80, 0}), none},
        {"marker at -80", Dive, lookout, cmd(CMD_MARKER, 0, 0, {0, -80}), none},
        {"marker of no number", Dive, lookout, cmd(CMD_MARKER, 0, 0, {kNan, 0}), none},
        {"marker at infinity", Dive, lookout, cmd(CMD_MARKER, 0, 0, {0, kInf}), none},
        {"marker from the diver", Dive, theDiver, cmd(CMD_MARKER, 0, 0, {1, 1}), none},
        {"answer from the diver", Dive, theDiver, cmd(CMD_ANSWER), handActive},
        {"answer with nothing to answer", Dive, anyCrew, cmd(CMD_ANSWER), none},
        {"unload without the bosun", Dive, anyCrew, cmd(CMD_UNLOAD), basketUp},
        {"unload with the basket down", Dive6, bosun, cmd(CMD_UNLOAD), basketUp},
        {"unload an empty basket", Dive6, bosun, cmd(CMD_UNLOAD), [](Commands& f) { f.snap().rope = 0.0f; }},
        {"start from slot 1", Lobby, second, cmd(CMD_START), none},
        {"start alone", Lobby1, host, cmd(CMD_START), none},
        {"start during the dive", Dive, host, cmd(CMD_START), none},
        {"start during the tally", Tally, host, cmd(CMD_START), none},
        {"rename to nothing", Dive, anyCrew, cmd(CMD_RENAME, 0, 0, {}, ""), none},
        {"rename to control characters", Lobby, host, cmd(CMD_RENAME, 0, 0, {}, "\n\t\x1b"), none},
        {"diver choice from slot 1", Lobby, second, cmd(CMD_DIVER_CHOICE, 0), none},
        {"diver choice of an empty slot", Lobby, host, cmd(CMD_DIVER_CHOICE, 3), none},
        {"diver choice of slot 6", Lobby, host, cmd(CMD_DIVER_CHOICE, 6), none},
        {"diver choice of -3", Lobby, host, cmd(CMD_DIVER_CHOICE, -3), none},
        {"diver choice during the dive", Dive, host, cmd(CMD_DIVER_CHOICE, -2), none},
        {"anchor before the dive began", Dive, captain, cmd(CMD_WEIGH_ANCHOR), none},
        {"anchor with the diver below", Dive, captain, cmd(CMD_WEIGH_ANCHOR), onBottom},
        {"anchor by the crew", Dive, notCaptain, cmd(CMD_WEIGH_ANCHOR),
         [](Commands& f) { f.snap().entered = 1; }},
        {"kind 16", Dive, anyCrew, cmd(16), none},
        {"kind 255", Lobby, host, cmd(255), none},
        {"from an empty slot", Dive, [](Commands&) { return 5; }, cmd(CMD_SILENCE), none},
        {"from slot -1", Dive, [](Commands&) { return -1; }, cmd(CMD_SILENCE), none},
        {"from slot 6", Tally, [](Commands&) { return 6; }, cmd(CMD_READY), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enter(c.scene);
        // Runs before the copies are taken, so its changes to the snapshot count as the starting
        // state and not as an effect of the command.
        c.prep(*this);
        const int slot = c.who(*this);
        // Lobby and snapshot are copied, since the command would otherwise change both sides of
        // the comparison.
        const LobbyState lobbyBefore = game->lobby();
        const Snapshot snapBefore = game->snapshot();
        // A draw leaves no trace in the lobby or the snapshot, yet it would alter every random
        // result that follows. The generator's state shows it.
        const uint64_t rngBefore = Seam::rng(*game).state();
        game->handleCommand(slot, c.command, now);
        EXPECT_EQ(game->lobby(), lobbyBefore);
        EXPECT_EQ(game->snapshot(), snapBefore);
        EXPECT_EQ(Seam::rng(*game).state(), rngBefore);
        EXPECT_TRUE(game->takeEvents().empty());
    }
}

TEST_F(Commands, ReadyTogglesAndRaisesTheCounter) {
    enter(Tally);
    const int counter = game->lobby().changeCounter;
    game->handleCommand(1, cmd(CMD_READY), now);
    EXPECT_EQ(game->lobby().players[1].ready, 1);
    game->handleCommand(1, cmd(CMD_READY), now);
    EXPECT_EQ(game->lobby().players[1].ready, 0);
    // One for each change, also when the second press brings the flag back to where it was.
    EXPECT_EQ(game->lobby().changeCounter, counter + 2);
}

TEST_F(Commands, SilenceOrders) {
    enter(Dive);
    const int captain = game->lobby().captainSlot();
    const int counter = game->lobby().changeCounter;
    // One command serves both ways: the first gives the order, the second lifts it.
    game->handleCommand(captain, cmd(CMD_SILENCE), now);
    EXPECT_EQ(game->lobby().silence, 1);
    std::vector<Event> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, EV_SILENCE_ON);
    EXPECT_EQ(ev[0].slot, captain);
    game->handleCommand(captain, cmd(CMD_SILENCE), now);
    EXPECT_EQ(game->lobby().silence, 0);
    // events() hands over what was raised since the last call, so this list holds the second order
    // alone.
    ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, EV_SILENCE_OFF);
    // Every change of the order reaches the clients at once.
    EXPECT_EQ(game->lobby().changeCounter, counter + 2);
}

TEST_F(Commands, RopeSignals) {
    enter(Dive);
    diverAt({3, 0});
    // Sends all four signals from the bottom; the fifth, below, is sent from the line, where
    // signalling is allowed as well.
    for (int16_t signal = SIGNAL_ALL_WELL; signal <= SIGNAL_HAUL_UP; ++signal)
        game->handleCommand(diver(), cmd(CMD_ROPE_SIGNAL, signal), now);
    snap().diverState = DIVER_ON_LINE;
    game->handleCommand(diver(), cmd(CMD_ROPE_SIGNAL, SIGNAL_HAUL_UP), now);
    const std::vector<Event> ev = events();
    ASSERT_EQ(ev.size(), 5u);
    for (size_t i = 0; i < ev.size(); ++i) {
        EXPECT_EQ(ev[i].type, EV_ROPE_SIGNAL);
        EXPECT_EQ(ev[i].slot, diver());
        // The arguments run 1, 2, 3, 4 and then 4 again for the repeated haul-up.
        EXPECT_EQ(ev[i].arg, i < 4 ? int(i) + 1 : 4);
        EXPECT_EQ(ev[i].pos, (Vec2{3, 0}));
    }
}

TEST_F(Commands, TheLookoutsBellAndMarkers) {
    enter(Dive);
    const int lookout = crewWith(LOOKOUT);
    game->handleCommand(lookout, cmd(CMD_BELL), now);
    game->handleCommand(lookout, cmd(CMD_BELL), now + 0.5);  // too soon: ignored
    // The wait is measured from the last bell that rang, not from the last attempt: 0.81 s after
    // the first ring, though only 0.31 s after the ignored one.
    game->handleCommand(lookout, cmd(CMD_BELL), now + 0.81);
    EXPECT_EQ(game->lobby().players[size_t(lookout)].bellsRung, 2);
    std::vector<Event> ev = events();
    EXPECT_EQ(count(ev, EV_BELL), 2);
    EXPECT_EQ(ev[0].slot, lookout);
    // Four marks for three places: the oldest, {1, 1}, drops out. The second lies just inside the
    // limit of 80 on both axes.
    const Vec2 marks[] = {{1, 1}, {-79.9f, 79.9f}, {3, 3}, {4, 4}};
    for (Vec2 m : marks) game->handleCommand(lookout, cmd(CMD_MARKER, 0, 0, m), now);
    EXPECT_EQ(snap().markers, (std::vector<Vec2>{{-79.9f, 79.9f}, {3, 3}, {4, 4}}));
    // Counts marks placed, not marks still standing.
    EXPECT_EQ(game->lobby().players[size_t(lookout)].markersPlaced, 4);
    ev = events();
    // An ASSERT, because ev[3] is read next.
    ASSERT_EQ(count(ev, EV_MARKER_SET), 4);
    EXPECT_EQ(ev[3].pos, (Vec2{4, 4}));
    // With nobody at the lookout any crew member may ring and mark, never the diver.
    lobby().players[size_t(lookout)].posts = uint8_t(lobby().players[size_t(lookout)].posts & ~LOOKOUT);
    game->handleCommand(crewWithout(LOOKOUT), cmd(CMD_BELL), now + 2.0);
    EXPECT_EQ(count(events(), EV_BELL), 1);
    // Two seconds after the last ring, so the wait between bells cannot be what refuses this one.
    game->handleCommand(diver(), cmd(CMD_BELL), now + 4.0);
    game->handleCommand(diver(), cmd(CMD_MARKER, 0, 0, {1, 1}), now + 4.0);
    EXPECT_TRUE(events().empty());
}

TEST_F(Commands, WeighingAnchorEndsTheDive) {
    enter(Dive);
    // Without this the command is refused, as the row "anchor before the dive began" shows.
    snap().entered = 1;  // the diver went down and came back up
    game->handleCommand(game->lobby().captainSlot(), cmd(CMD_WEIGH_ANCHOR), now);
    EXPECT_EQ(game->lobby().phase, TALLY);
    // Nothing was brought up, hence RIEN. The colon has a no-break space before it, which the
    // comparison needs.
    EXPECT_EQ(game->lobby().resultText, "RETOUR À BORD\u00a0: RIEN");
}

TEST_F(Commands, RenamesInEveryPhase) {
    // Each pass enters a new scene, so the counter has to be read again every time.
    for (Scene scene : {Lobby, Briefing, Dive, Tally}) {
        enter(scene);
        const int counter = game->lobby().changeCounter;
        // The bell character is taken out and the rest cut to 16 characters, which ends in the
        // middle of "of". In the literal, the space after \x07 also ends the escape, which would
        // otherwise go on through any hex digits.
        game->handleCommand(1, cmd(CMD_RENAME, 0, 0, {}, "Grace\x07 O'Malley of the Isles"), now);
        EXPECT_EQ(game->lobby().players[1].name, "Grace O'Malley o");
        EXPECT_EQ(game->lobby().changeCounter, counter + 1);
    }
}

TEST_F(Commands, DiverChoiceReassignsThePosts) {
    enter(Lobby);
    for (int16_t choice : {int16_t(1), int16_t(-2), int16_t(-1), int16_t(2)}) {
        const int counter = game->lobby().changeCounter;
        game->handleCommand(0, cmd(CMD_DIVER_CHOICE, choice), now);
        EXPECT_EQ(game->lobby().diverChoice, choice);
        // From 0 up the choice is itself the slot of the diver. For -1 the test does not say who
        // dives, only that the slot found holds the right post.
        if (choice >= 0) {
            EXPECT_EQ(game->lobby().diverSlot, choice);
        }
        // Slot 1 was the diver just before, so this shows the post really moves.
        if (choice == -2) {
            EXPECT_EQ(game->lobby().diverSlot, 0);
        }
        // Compared for equality, not tested as a bit: the diver must hold no other post.
        EXPECT_EQ(game->lobby().players[size_t(game->lobby().diverSlot)].posts, DIVER);
        EXPECT_EQ(game->lobby().changeCounter, counter + 1);
    }
}

TEST_F(Commands, HeldControlsAreCleanedAndKeptPerSlot) {
    enter(Dive);
    diverAt({3, 0});
    // A heading that none of the sticks would produce, so a row that must leave it alone can be
    // told from one that sets it.
    snap().diverHeading = 0.75f;
    struct Case { Vec2 stick; float facing; Vec2 moved; float heading; };
    // In the last row the huge stick is cut to length 1, so one frame at 1.7 a second moves the
    // diver 1.7 / 60, about 0.028. Its heading becomes a quarter turn although facing is 0: while
    // the diver moves, the stick decides.
    const Case cases[] = {
        {{kNan, 0}, kNan, {0, 0}, 0.75f},       // nothing non-finite reaches the rules
        {{kInf, -kInf}, kInf, {0, 0}, 0.75f},
        {{0, 0}, -kInf, {0, 0}, 0.75f},
        {{0, 0}, 1.25f, {0, 0}, 1.25f},
        {{1e30f, 0}, 0.0f, {1.7f / 60.0f, 0}, 1.5707964f},  // as long as the stick may be
    };
    for (const Case& c : cases) {
        // A copy, as the step moves the diver; the table gives distances, not places.
        const Vec2 at = snap().diverPos;
        Control ctl;
        ctl.stick = c.stick;
        ctl.facing = c.facing;
        ctl.lamp = 1;
        control(diver(), ctl);
        step();
        EXPECT_NEAR(snap().diverPos.x - at.x, c.moved.x, 1e-4f);
        EXPECT_NEAR(snap().diverPos.y - at.y, c.moved.y, 1e-4f);
        EXPECT_NEAR(snap().diverHeading, c.heading, 1e-5f);
        // Undoes what the row did to the heading, since the next row counts on 0.75.
        snap().diverHeading = 0.75f;
    }
    // Slots outside 0 to 5 are ignored; each slot keeps its own.
    Control lower;
    lower.lower = 1;
    // The slots just outside either end of the range. If one of these were taken for a real slot,
    // the rope could run out in the step below.
    game->setControl(-1, lower);
    game->setControl(6, lower);
    // Sets the snapshot and keeps the value to compare with.
    const float rope = snap().rope = 2.0f;
    snap().diverState = DIVER_ON_LINE;
    step();
    // Exact equality is meant: with nobody lowering, the rope must not move at all.
    EXPECT_EQ(snap().rope, rope);
    // The same control from the right slot does lower, which shows that the stillness above came
    // from the slot numbers.
    control(crewWith(WINCH), lower);
    step();
    EXPECT_GT(snap().rope, rope);
    // A leaving player's controls are zeroed.
    const int winch = crewWith(WINCH);
    // Joins first, so that there is one more hand aboard when the winch loses its holder.
    game->addPlayer("D", now);
    game->removePlayer(winch, now);
    // The post has to be held again, otherwise an unmoving rope would prove nothing about the
    // controls.
    const int heir = crewWith(WINCH);
    ASSERT_GE(heir, 0);
    const float after = snap().rope;
    step();
    // The leaver was still holding the lower control; neither the emptied slot nor the new holder
    // may carry it on.
    EXPECT_EQ(snap().rope, after);
}

}  // namespace
}  // namespace game
