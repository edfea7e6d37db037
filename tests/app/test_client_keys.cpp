// In-game keys and held controls: the key table by phase and post, the
// diver-choice cycle, the beat pulse and winch taps, the stick, the camera
// orbit, the lookout-map click, and the key-cap labels.

#include "tests/app/client_fakes.hpp"
#include "game/wreck.hpp"
#include "ui/recording_canvas.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using client_test::Client;

// Outside every command kind a row expects; KeyCase::kind is an int so that it can hold this -1
// beside the command constants.
constexpr int kNone = -1;

// Me in slot 0 of three present players; slot 1 holds the captain post.
struct KeyCase {
    const char* what;
    std::uint8_t phase;
    bool host;
    int diverSlot;         // 0: I am the diver
    std::uint8_t posts;    // mine
    bool captain;          // I hold the captain's slot
    std::uint8_t diverState;
    bool entered;
    int key;
    int kind;              // command sent, kNone for none
    std::int16_t arg;
};

// Writes the row straight into the fake link, past any rules of the game, so a test can put
// together whatever combination it needs. The last three members of KeyCase are not read here,
// which is why the tests that only want the situation fill them with zeros.
void setUp(Client& c, const KeyCase& k) {
    c.link->host = k.host;
    c.link->state.phase = k.phase;
    c.link->state.diverSlot = k.diverSlot;
    // Slots 0 and 1 are left as the fixture has them. Slot 2 has to be present for the lobby row
    // where Left steps back to it, and it is the diver in the crew rows.
    c.link->state.players[2].present = 1;
    // Exactly one of the first two slots holds CAPTAIN, so a row with captain false has a captain
    // on board who is not me, rather than no captain at all.
    c.link->state.players[0].posts = k.posts | (k.captain ? game::CAPTAIN : 0);
    c.link->state.players[1].posts = k.captain ? 0 : game::CAPTAIN;
    // The diver's state and whether he has gone in are read from the snapshot, not from the game
    // state, so both structures must be filled.
    c.link->snap.diverState = k.diverState;
    c.link->snap.entered = k.entered ? 1 : 0;
}

TEST(ClientKeys, EachPhaseAndPostSendsItsCommands) {
    using namespace game;
    const std::uint8_t all = WINCH | HOSE | LOOKOUT | BOSUN;
    // The row decides by phase first, then by diver or crew, then by post. The same key changes
    // meaning on the way: Enter sets sail in the lobby, is a vote of readiness in the briefing and
    // weighs anchor in the dive. For the first two rows the choice starts at -1 in the cycle -1,
    // -2, 0, 1, 2, so Right gives -2 and Left wraps round to 2.
    const KeyCase cases[] = {
        {"host picks the next diver", LOBBY, true, -1, 0, false, 0, false, GLFW_KEY_RIGHT, CMD_DIVER_CHOICE, -2},
        {"host picks the previous diver", LOBBY, true, -1, 0, false, 0, false, GLFW_KEY_LEFT, CMD_DIVER_CHOICE, 2},
        {"a joined player picks no diver", LOBBY, false, -1, 0, false, 0, false, GLFW_KEY_RIGHT, kNone, 0},
        {"host sets sail", LOBBY, true, -1, 0, false, 0, false, GLFW_KEY_ENTER, CMD_START, 0},
        {"host sets sail, keypad", LOBBY, true, -1, 0, false, 0, false, GLFW_KEY_KP_ENTER, CMD_START, 0},
        {"a joined player sets no sail", LOBBY, false, -1, 0, false, 0, false, GLFW_KEY_ENTER, kNone, 0},
        {"a new voyage", ENDING, true, -1, 0, false, 0, false, GLFW_KEY_KP_ENTER, CMD_START, 0},
        {"no new voyage from a joined player", ENDING, false, -1, 0, false, 0, false, GLFW_KEY_ENTER, kNone, 0},
        {"ready with R", BRIEFING, false, -1, 0, false, 0, false, GLFW_KEY_R, CMD_READY, 0},
        {"ready with Enter", BRIEFING, false, -1, 0, false, 0, false, GLFW_KEY_ENTER, CMD_READY, 0},
        {"not with the keypad's Enter", BRIEFING, false, -1, 0, false, 0, false, GLFW_KEY_KP_ENTER, kNone, 0},
        {"vote for the first offer", TALLY, false, -1, 0, false, 0, false, GLFW_KEY_1, CMD_VOTE, 0},
        {"vote for the second offer", TALLY, false, -1, 0, false, 0, false, GLFW_KEY_2, CMD_VOTE, 1},
        {"there is no third offer", TALLY, false, -1, 0, false, 0, false, GLFW_KEY_3, kNone, 0},
        {"ready in the tally", TALLY, false, -1, 0, false, 0, false, GLFW_KEY_R, CMD_READY, 0},
        {"ready in the tally, Enter", TALLY, false, -1, 0, false, 0, false, GLFW_KEY_ENTER, CMD_READY, 0},
        {"not the keypad in the tally", TALLY, false, -1, 0, false, 0, false, GLFW_KEY_KP_ENTER, kNone, 0},
        {"a conscious diver pulls nothing", DIVE, true, 0, 0, false, 2, false, GLFW_KEY_SPACE, kNone, 0},
        {"an unconscious diver pulls", DIVE, true, 0, 0, false, 3, false, GLFW_KEY_SPACE, CMD_RESCUE_PULL, 0},
        {"diver takes or drops", DIVE, true, 0, 0, false, 2, false, GLFW_KEY_E, CMD_TAKE_OR_DROP, 0},
        {"diver leaves the line", DIVE, true, 0, 0, false, 2, false, GLFW_KEY_C, CMD_TOGGLE_LINE, 0},
        {"the lamp sends nothing", DIVE, true, 0, 0, false, 2, false, GLFW_KEY_F, kNone, 0},
        {"rope signal 1", DIVE, true, 0, 0, false, 2, false, GLFW_KEY_1, CMD_ROPE_SIGNAL, 1},
        {"rope signal 4", DIVE, true, 0, 0, false, 2, false, GLFW_KEY_4, CMD_ROPE_SIGNAL, 4},
        {"no signal 5", DIVE, true, 0, 0, false, 2, false, GLFW_KEY_5, kNone, 0},
        {"the diver rings no bell", DIVE, true, 0, all, false, 2, false, GLFW_KEY_B, kNone, 0},
        {"the diver answers no surprise", DIVE, true, 0, all, false, 2, false, GLFW_KEY_X, kNone, 0},
        {"winch stroke", DIVE, true, 2, WINCH, false, 1, false, GLFW_KEY_SPACE, CMD_WINCH_STROKE, 0},
        {"no winch, no stroke", DIVE, true, 2, HOSE, false, 1, false, GLFW_KEY_SPACE, kNone, 0},
        {"lookout bell", DIVE, true, 2, LOOKOUT, false, 1, false, GLFW_KEY_B, CMD_BELL, 0},
        {"no lookout, no bell", DIVE, true, 2, WINCH, false, 1, false, GLFW_KEY_B, kNone, 0},
        {"captain's silence", DIVE, true, 2, 0, true, 1, false, GLFW_KEY_H, CMD_SILENCE, 0},
        {"silence is the captain's", DIVE, true, 2, all, false, 1, false, GLFW_KEY_H, kNone, 0},
        {"weigh anchor", DIVE, true, 2, 0, true, 0, true, GLFW_KEY_ENTER, CMD_WEIGH_ANCHOR, 0},
        {"weigh anchor, keypad", DIVE, true, 2, 0, true, 0, true, GLFW_KEY_KP_ENTER, CMD_WEIGH_ANCHOR, 0},
        {"not before the diver went in", DIVE, true, 2, 0, true, 0, false, GLFW_KEY_ENTER, kNone, 0},
        {"not while the diver is down", DIVE, true, 2, 0, true, 1, true, GLFW_KEY_ENTER, kNone, 0},
        {"anchor is the captain's", DIVE, true, 2, all, false, 0, true, GLFW_KEY_ENTER, kNone, 0},
        {"bosun unloads", DIVE, true, 2, BOSUN, false, 1, false, GLFW_KEY_U, CMD_UNLOAD, 0},
        {"no bosun, no unloading", DIVE, true, 2, WINCH, false, 1, false, GLFW_KEY_U, kNone, 0},
        {"any crew answers", DIVE, true, 2, 0, false, 1, false, GLFW_KEY_X, CMD_ANSWER, 0},
        {"the hose is held, not pressed", DIVE, true, 2, HOSE, false, 1, false, GLFW_KEY_E, kNone, 0},
        // Every post and the captain's slot at once: Space falls through the
        // other checks and sends the stroke alone.
        {"one press, one command", DIVE, true, 2, all, true, 1, false, GLFW_KEY_SPACE, CMD_WINCH_STROKE, 0},
    };
    for (const KeyCase& k : cases) {
        // A new client for each row: the fake keeps every command it is sent, so a shared one
        // would carry commands from row to row.
        Client c;
        setUp(c, k);
        // The result tells whether the key was taken, not whether a command went out; it is true
        // for the kNone rows as well.
        EXPECT_TRUE(c.app.onGameKey(k.key, GLFW_PRESS)) << k.what << ": in a game every key is taken";
        if (k.kind == kNone) {
            EXPECT_TRUE(c.link->commands.empty()) << k.what;
            continue;
        }
        // An assertion that stops the test, because the next line indexes the first command.
        ASSERT_EQ(c.link->commands.size(), 1u) << k.what;
        const game::Command& sent = c.link->commands[0];
        EXPECT_EQ(sent.kind, k.kind) << k.what;
        EXPECT_EQ(sent.arg, k.arg) << k.what;
        // Fields that a command does not use must stay at their defaults. The value is 0 even for
        // the stroke and the rescue pull, since no song is scheduled and the beat pulse is then 0.
        EXPECT_EQ(sent.pos, game::Vec2{}) << k.what;
        EXPECT_EQ(sent.text, "") << k.what;
        EXPECT_EQ(sent.value, 0.0f) << k.what << ": no song, no pulse";
    }
}

TEST(ClientKeys, ReleasesNoLinkAndABotLeaveTheKeysAlone) {
    Client c;
    // In the briefing a press of R sends CMD_READY, as the table above shows, so the silence that
    // follows comes from the action alone.
    setUp(c, {"", game::BRIEFING, true, -1, 0, false, 0, false, 0, 0, 0});
    EXPECT_FALSE(c.app.onGameKey(GLFW_KEY_R, GLFW_RELEASE));
    EXPECT_FALSE(c.app.onGameKey(GLFW_KEY_R, GLFW_REPEAT));
    EXPECT_TRUE(c.link->commands.empty());

    // A bot plays every post itself; only Tab is still mine, in every phase.
    c.app.bot = std::make_unique<game::Bot>(1u);
    // A cursor position that can be recognised later in lastCursor, once Tab has copied it there.
    c.input.x = 12;
    c.input.y = 34;
    for (std::uint8_t phase : {game::LOBBY, game::BRIEFING, game::DIVE, game::TALLY, game::ENDING}) {
        c.link->state.phase = phase;
        // Each of these keys does something in at least one phase for a human player; with a bot
        // they are refused in all five.
        for (int key : {GLFW_KEY_R, GLFW_KEY_ENTER, GLFW_KEY_RIGHT, GLFW_KEY_SPACE, GLFW_KEY_1, GLFW_KEY_X})
            EXPECT_FALSE(c.app.onGameKey(key, GLFW_PRESS)) << key;
        // Tab toggles, so five presses alternate between captured and free, and each result has to
        // be compared with the value just before it.
        const bool before = c.app.mouseCaptured;
        EXPECT_TRUE(c.app.onGameKey(GLFW_KEY_TAB, GLFW_PRESS));
        EXPECT_NE(c.app.mouseCaptured, before);
        // The app's own flag and what was asked of the input layer must agree, or the cursor would
        // be hidden while the app thinks it is free.
        EXPECT_EQ(c.input.captures.back(), c.app.mouseCaptured);
    }
    EXPECT_TRUE(c.link->commands.empty());
    // Tab takes the current cursor position as the new reference. Without that the next frame
    // would read the distance from the old one as a mouse movement and swing the camera.
    EXPECT_EQ(c.app.lastCursor[0], 12.0) << "the orbit goes on from here";
    EXPECT_EQ(c.app.lastCursor[1], 34.0);

    c.app.link.reset();
    // The fixture's pointer refers to the link the app has just let go, so it is cleared as well.
    // With no link even Tab is refused, though a bot left it working.
    c.link = nullptr;
    EXPECT_FALSE(c.app.onGameKey(GLFW_KEY_TAB, GLFW_PRESS));
}

// The phase and the host flag are not set here, so the test leans on a fixture that starts as the
// host in the lobby, where these keys pick a diver.
TEST(ClientKeys, TheDiverChoiceCyclesThroughRandomInTurnAndThePresentSlots) {
    struct Case {
        int choice;
        int right, left;
    };
    // Present: slots 0 and 3. The cycle is -1, -2, 0, 3.
    const Case cases[] = {{3, -1, 0}, {5, -2, 3}, {-1, -2, 3}, {-2, 0, -1}, {0, 3, -2}};
    for (const Case& k : cases) {
        Client c;
        c.link->state.players[1].present = 0;
        c.link->state.players[3].present = 1;
        c.link->state.diverChoice = k.choice;
        c.app.onGameKey(GLFW_KEY_RIGHT, GLFW_PRESS);
        // Both keys start from the same choice, because the fake records the command without
        // applying it. For choice 3, Left gives 0; had the first press moved the choice to -1,
        // Left would give 3 again.
        c.app.onGameKey(GLFW_KEY_LEFT, GLFW_PRESS);
        ASSERT_EQ(c.link->commands.size(), 2u);
        EXPECT_EQ(c.link->commands[0].arg, k.right) << k.choice;
        EXPECT_EQ(c.link->commands[1].arg, k.left) << k.choice;
    }
}

TEST(ClientKeys, WinchStrokesAreGradedByTheNearestBeat) {
    Client c;
    setUp(c, {"", game::DIVE, true, 2, game::WINCH, false, 1, false, 0, 0, 0});
    // A non-zero offset makes the two clocks differ, so a mix-up of local time and host time would
    // show. Host time is frameClock plus offset.
    c.link->offset = 5.0;  // song time is the host's clock
    c.app.updateGame(0.016f);
    // No song: the stroke is still sent, with value 0, and leaves no tap.
    EXPECT_EQ(c.app.beatPulse(c.app.frameClock), 0.0f);
    c.app.onGameKey(GLFW_KEY_SPACE, GLFW_PRESS);
    ASSERT_EQ(c.link->commands.size(), 1u);
    EXPECT_EQ(c.link->commands[0].value, 0.0f);
    // Sending a stroke and leaving a tap are separate: without a song there is no beat to grade
    // against, so nothing is kept.
    EXPECT_TRUE(c.app.winchTaps.empty());

    c.link->state.schedule = {{0, 1000.0, 0, 0}};
    // Called after the state is written and before link->schedule is asked for beats, so that the
    // schedule follows the new entry.
    c.link->changed();
    std::vector<song::Beat> beats;
    c.link->schedule.beatsIn(1002.0, 1004.0, beats);
    ASSERT_GE(beats.size(), 2u);
    // Taken from the schedule instead of being worked out by hand, so the cases are measured from
    // a real beat whatever the tempo.
    const double beat = beats[0].time;
    struct Case {
        double away;
        float pulse;
        int grade;
    };
    // Early and late count alike: 0.08 either side gives pulse 0.75 and grade 1. On the beat it is
    // 1 and grade 2; at 0.17 the pulse has gone and the grade is 0, but the stroke is still sent
    // and still leaves a tap.
    const Case cases[] = {{0.0, 1.0f, 2}, {0.08, 0.75f, 1}, {-0.08, 0.75f, 1}, {0.17, 0.0f, 0}};
    for (const Case& k : cases) {
        // Only the commands are emptied. The taps pile up through the loop, and the count after it
        // depends on that.
        c.link->commands.clear();
        // Turns the wanted host time back into the local clock. With offset 5 and a beat at host
        // time 1002, a stroke 0.08 late is made at local time 997.08.
        c.app.frameClock = beat + k.away - c.link->offset;
        EXPECT_NEAR(c.app.beatPulse(c.app.frameClock), k.pulse, 1e-4) << k.away;
        c.app.onGameKey(GLFW_KEY_SPACE, GLFW_PRESS);
        ASSERT_EQ(c.link->commands.size(), 1u);
        EXPECT_NEAR(c.link->commands[0].value, k.pulse, 1e-4) << k.away;
        EXPECT_EQ(c.app.winchTaps.back().grade, k.grade) << k.away;
        EXPECT_DOUBLE_EQ(c.app.winchTaps.back().time, beat + k.away) << "host time";
    }
    // The seventeenth tap of the dive drops the first.
    const double first = c.app.winchTaps.front().time;
    // The four cases left four taps, and twelve more fill the list to its limit of 16 without
    // dropping any.
    for (int i = 0; i < 12; ++i) c.app.onGameKey(GLFW_KEY_SPACE, GLFW_PRESS);
    ASSERT_EQ(c.app.winchTaps.size(), 16u);
    EXPECT_EQ(c.app.winchTaps.front().time, first);
    c.app.onGameKey(GLFW_KEY_SPACE, GLFW_PRESS);
    ASSERT_EQ(c.app.winchTaps.size(), 16u);
    // The first tap lies on the beat and the second 0.08 after it, so a change of the front time
    // shows that the oldest went, not the newest.
    EXPECT_NE(c.app.winchTaps.front().time, first);

    // The unconscious diver's pull is graded the same way.
    Client d;
    setUp(d, {"", game::DIVE, true, 0, 0, false, 3, false, 0, 0, 0});
    d.link->state.schedule = c.link->state.schedule;
    d.link->changed();
    // This client's offset is left as the fixture sets it, so here the local clock stands for host
    // time with nothing taken off.
    d.app.frameClock = beat + 0.08;
    d.app.onGameKey(GLFW_KEY_SPACE, GLFW_PRESS);
    ASSERT_EQ(d.link->commands.size(), 1u);
    EXPECT_NEAR(d.link->commands[0].value, 0.75f, 1e-4);
    // The pull shares the grading by beat but leaves no tap in the winch's list.
    EXPECT_TRUE(d.app.winchTaps.empty());
}

TEST(ClientKeys, TheDiverShowsTheRopeSignalAndCarriesTheLamp) {
    Client c;
    setUp(c, {"", game::DIVE, true, 0, 0, false, 2, false, 0, 0, 0});
    // An age other than 0, so that the reset by the key press can be seen.
    c.app.ropeSignalShownAge = 5;
    c.app.onGameKey(GLFW_KEY_3, GLFW_PRESS);
    EXPECT_EQ(c.app.ropeSignalShown, 3);
    EXPECT_EQ(c.app.ropeSignalShownAge, 0.0f);
    c.app.onGameKey(GLFW_KEY_F, GLFW_PRESS);
    // The lamp has no command of its own: F flips a state in the client, and gatherInput sends it
    // with each frame's controls. That is why a frame has to pass before the link sees the change.
    c.app.gatherInput(0.016f);
    ASSERT_FALSE(c.link->controls.empty());
    EXPECT_EQ(c.link->controls.back().lamp, 1);
    c.app.gatherInput(0.016f);
    EXPECT_EQ(c.link->controls.back().lamp, 1) << "it stays on between frames";
    c.app.onGameKey(GLFW_KEY_F, GLFW_PRESS);
    c.app.gatherInput(0.016f);
    EXPECT_EQ(c.link->controls.back().lamp, 0);
}

TEST(ClientKeys, HeldKeysMakeTheControlsOfMyPosts) {
    const float yaw = 0.3f;
    struct Case {
        const char* what;
        int diverSlot;
        std::uint8_t posts;
        std::uint8_t phase;
        std::vector<int> keys;
        game::Vec2 stick;  // forward and strafe before the turn; checked below
        std::uint8_t hold, slack, take, lower, patch;
    };
    // About 0.7071. Two keys at right angles must give a stick of length 1, not 1.414, or the
    // diver would be faster on the diagonal.
    const float h = std::sqrt(0.5f);
    // Several rows hold a key that must do nothing beside one that works: W at the winch gives no
    // stick, and Shift at the bosun's post does not set hold, since both belong to the diver. The
    // diver in turn lowers nothing, even with the WINCH post set.
    const Case cases[] = {
        {"W and S cancel", 0, 0, game::DIVE, {GLFW_KEY_W, GLFW_KEY_S}, {0, 0}, 0, 0, 0, 0, 0},
        {"forward", 0, 0, game::DIVE, {GLFW_KEY_UP}, {1, 0}, 0, 0, 0, 0, 0},
        {"W and D at 45 degrees", 0, 0, game::DIVE, {GLFW_KEY_W, GLFW_KEY_D}, {h, h}, 0, 0, 0, 0, 0},
        {"back and left", 0, 0, game::DIVE, {GLFW_KEY_DOWN, GLFW_KEY_A}, {-h, -h}, 0, 0, 0, 0, 0},
        {"holding on", 0, 0, game::DIVE, {GLFW_KEY_RIGHT_SHIFT}, {0, 0}, 1, 0, 0, 0, 0},
        {"the diver lowers nothing", 0, game::WINCH, game::DIVE, {GLFW_KEY_L}, {0, 0}, 0, 0, 0, 0, 0},
        {"winch lowers", 2, game::WINCH, game::DIVE, {GLFW_KEY_L, GLFW_KEY_W}, {0, 0}, 0, 0, 0, 1, 0},
        {"hose slack and take", 2, game::HOSE, game::DIVE, {GLFW_KEY_Q, GLFW_KEY_E}, {0, 0}, 0, 1, 1, 0, 0},
        {"bosun patches", 2, game::BOSUN, game::DIVE, {GLFW_KEY_P, GLFW_KEY_LEFT_SHIFT}, {0, 0}, 0, 0, 0, 0, 1},
        {"keys of posts I lack", 2, game::LOOKOUT, game::DIVE, {GLFW_KEY_L, GLFW_KEY_Q, GLFW_KEY_P}, {0, 0}, 0, 0, 0, 0, 0},
        {"nothing outside the dive", 0, game::WINCH, game::BRIEFING, {GLFW_KEY_W, GLFW_KEY_L}, {0, 0}, 0, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        Client c;
        c.link->state.players[2].present = 1;
        c.link->state.phase = k.phase;
        c.link->state.diverSlot = k.diverSlot;
        c.link->state.players[0].posts = k.posts;
        // A yaw other than 0, so that a stick sent without the turn into world axes would fail.
        c.app.cameraYaw = yaw;
        c.app.voice.levelMeter = 0.5f;
        c.input.keys.insert(k.keys.begin(), k.keys.end());
        c.app.gatherInput(0.016f);
        // One control goes out per frame in every phase, even when all its fields are zero.
        ASSERT_EQ(c.link->controls.size(), 1u) << k.what;
        const game::Control& got = c.link->controls[0];
        const float f = k.stick.x, s = k.stick.y;
        // The turn from camera axes to world axes. Forward alone gives (sin 0.3, cos 0.3), about
        // (0.296, 0.955). W and D together, 0.7071 each, give about (-0.467, 0.885), which still
        // has length 1.
        EXPECT_NEAR(got.stick.x, std::sin(yaw) * f - std::cos(yaw) * s, 1e-5) << k.what;
        EXPECT_NEAR(got.stick.y, std::cos(yaw) * f + std::sin(yaw) * s, 1e-5) << k.what;
        EXPECT_EQ(got.hold, k.hold) << k.what;
        EXPECT_EQ(got.slack, k.slack) << k.what;
        EXPECT_EQ(got.take, k.take) << k.what;
        EXPECT_EQ(got.lower, k.lower) << k.what;
        EXPECT_EQ(got.patch, k.patch) << k.what;
        // Half of a byte's range: 0.5 * 255 is 127.5, and the fraction is dropped. The level goes
        // out whatever my post or the phase, as it does not depend on the keys.
        EXPECT_EQ(got.voiceLevel, 127) << k.what;
        const bool steering = k.diverSlot == 0 && k.phase == game::DIVE;
        // The camera's yaw is sent as facing only by the diver during the dive; other rows expect
        // 0.
        EXPECT_EQ(got.facing, steering ? yaw : 0.0f) << k.what;
    }

    // W and D: length 1, 45 degrees from where the camera looks.
    Client c;
    c.link->state.phase = game::DIVE;
    c.link->state.diverSlot = 0;
    c.app.cameraYaw = yaw;
    c.input.keys = {GLFW_KEY_W, GLFW_KEY_D};
    c.app.gatherInput(0.016f);
    const game::Vec2 stick = c.link->controls[0].stick;
    EXPECT_NEAR(game::length(stick), 1.0f, 1e-5);
    // The camera looks along (sin yaw, cos yaw), and acos(-1) / 4 is 45 degrees. An angle from
    // acos has no sign, so the side to which D strafes is pinned by the table above, not here.
    EXPECT_NEAR(std::acos(game::dot(stick, {std::sin(yaw), std::cos(yaw)})), std::acos(-1.0f) / 4, 1e-4);

    // A bot sends its own controls.
    c.app.bot = std::make_unique<game::Bot>(1u);
    c.app.gatherInput(0.016f);
    // Still the one control from before: with a bot aboard, gatherInput adds none of its own.
    EXPECT_EQ(c.link->controls.size(), 1u);
}

TEST(ClientKeys, TheMouseOrbitsTheCamera) {
    struct Case {
        const char* what;
        bool captured, right;
        double dx, dy;
        float yaw, pitch;  // after, from 0 and 0.35, sensitivity 2
    };
    // The captured mouse turns 0.0025 per pixel and the dragged one 0.004, both times the
    // sensitivity: 40 * 2 * 0.0025 = 0.2 and 40 * 2 * 0.004 = 0.32, with the yaw going against dx.
    // Pitch follows dy from 0.35, so -20 pixels give 0.25 or 0.19. The last two rows would reach
    // 5.35 and -7.65 without the limits.
    const Case cases[] = {
        {"captured", true, false, 40, -20, -0.2f, 0.25f},
        {"right button", false, true, 40, -20, -0.32f, 0.19f},
        {"neither", false, false, 40, -20, 0.0f, 0.35f},
        {"pitch stops at 1.3", true, false, 0, 1000, 0.0f, 1.3f},
        {"pitch stops at -0.6", false, true, 0, -1000, 0.0f, -0.6f},
    };
    for (const Case& k : cases) {
        Client c;
        c.app.mouseSensitivity = 2.0f;
        c.app.mouseCaptured = k.captured;
        // Reference and cursor start at the same point, so the movement in the frame is exactly dx
        // and dy.
        c.app.lastCursor[0] = c.input.x = 100;
        c.app.lastCursor[1] = c.input.y = 100;
        if (k.right) c.input.buttons.insert(GLFW_MOUSE_BUTTON_RIGHT);
        c.input.x += k.dx;
        c.input.y += k.dy;
        c.app.gatherInput(0.016f);
        EXPECT_NEAR(c.app.cameraYaw, k.yaw, 1e-5) << k.what;
        EXPECT_NEAR(c.app.cameraPitch, k.pitch, 1e-5) << k.what;
        // The reference follows the cursor even when nothing orbits. Otherwise pressing the right
        // button after moving the mouse would make the camera jump by the whole way covered since.
        EXPECT_EQ(c.app.lastCursor[0], c.input.x) << k.what;
        EXPECT_EQ(c.app.lastCursor[1], c.input.y) << k.what;
    }
}

TEST(ClientKeys, AClickOnTheLookoutMapSetsAMarkerWhereItPoints) {
    struct Case {
        const char* what;
        double x, y;
        float width;
        std::uint8_t phase;
        bool captured, bot;
        bool sent;
        game::Vec2 pos;
    };
    // The position in the rectangle is scaled to the world around its centre. At x = 150 the click
    // is (150 - 100) / 200 = 0.25 across, so the world x is 10 + (2 * 0.25 - 1) * 24 = -2; y goes
    // the same way from -5 to -17. The edge at 300 still belongs to the map, and 301 does not.
    const Case cases[] = {
        {"a quarter in", 150, 100, 200, game::DIVE, false, false, true, {-2.0f, -17.0f}},
        {"the far corner", 300, 250, 200, game::DIVE, false, false, true, {34.0f, 19.0f}},
        {"the middle", 200, 150, 200, game::DIVE, false, false, true, {10.0f, -5.0f}},
        {"right of the map", 301, 100, 200, game::DIVE, false, false, false, {}},
        {"above the map", 150, 49, 200, game::DIVE, false, false, false, {}},
        {"no map this frame", 150, 100, 0, game::DIVE, false, false, false, {}},
        {"not in the briefing", 150, 100, 200, game::BRIEFING, false, false, false, {}},
        {"not with the cursor captured", 150, 100, 200, game::DIVE, true, false, false, {}},
        {"not while a bot plays", 150, 100, 200, game::DIVE, false, true, false, {}},
    };
    for (const Case& k : cases) {
        Client c;
        c.link->state.phase = k.phase;
        c.link->state.diverSlot = 1;
        // Left, top, width and height in pixels, then the world point at the centre and half the
        // world size shown. A width of 0 means that no map was drawn.
        c.app.lookoutMap = {100, 50, k.width, 200, 10, -5, 24};
        c.app.mouseCaptured = k.captured;
        if (k.bot) c.app.bot = std::make_unique<game::Bot>(1u);
        c.input.x = k.x;
        c.input.y = k.y;
        c.input.buttons.insert(GLFW_MOUSE_BUTTON_LEFT);
        c.app.gatherInput(0.016f);
        c.app.gatherInput(0.016f);  // held: no second marker
        const auto markers = c.link->sent(game::CMD_MARKER);
        ASSERT_EQ(markers.size(), k.sent ? 1u : 0u) << k.what;
        // The button is remembered even where no marker may be sent, so a press begun with the
        // cursor captured, say, is not taken for a new one once the cursor is free.
        EXPECT_TRUE(c.app.mouseWasDown) << k.what;
        if (!k.sent) continue;
        EXPECT_NEAR(markers[0].pos.x, k.pos.x, 1e-4) << k.what;
        EXPECT_NEAR(markers[0].pos.y, k.pos.y, 1e-4) << k.what;
        // Released and pressed again: the next one.
        c.input.buttons.clear();
        // The release needs a frame of its own: a press counts only if the frame before saw the
        // button up.
        c.app.gatherInput(0.016f);
        c.input.buttons.insert(GLFW_MOUSE_BUTTON_LEFT);
        c.app.gatherInput(0.016f);
        EXPECT_EQ(c.link->sent(game::CMD_MARKER).size(), 2u) << k.what;
        // A click pressed and released between two frames: never seen held,
        // it still sets one buoy.
        c.input.buttons.clear();
        c.app.gatherInput(0.016f);
        c.input.clicks.insert(GLFW_MOUSE_BUTTON_LEFT);
        c.app.gatherInput(0.016f);
        // The fake does not forget a click by itself, so the test ends it by hand. The frame after
        // must add nothing.
        c.input.clicks.clear();
        c.app.gatherInput(0.016f);
        EXPECT_EQ(c.link->sent(game::CMD_MARKER).size(), 3u) << k.what;
        EXPECT_FALSE(c.app.mouseWasDown) << k.what;
    }
}

TEST(ClientKeys, KeyCapsNameTheKeyAsTheLayoutPrintsIt) {
    Client c;
    // Q and W carry the letters of a French keyboard. The é is two bytes in UTF-8 and must still
    // become É, which a byte-by-byte toupper would not do. R has an empty name and X has none at
    // all; both fall back to the key's own letter.
    c.input.layout = {{GLFW_KEY_Q, "a"}, {GLFW_KEY_W, "z"}, {GLFW_KEY_E, "é"}, {GLFW_KEY_R, ""}};
    // Keys without a cap text give "[]", among them F13, the right Shift, the arrow, the keypad's
    // Enter and the invalid key -1.
    const std::pair<int, const char*> cases[] = {
        {GLFW_KEY_SPACE, "[ESPACE]"}, {GLFW_KEY_7, "[7]"},       {GLFW_KEY_0, "[0]"},     {GLFW_KEY_Q, "[A]"},
        {GLFW_KEY_W, "[Z]"},          {GLFW_KEY_E, "[É]"},       {GLFW_KEY_R, "[R]"},     {GLFW_KEY_X, "[X]"},
        {GLFW_KEY_ESCAPE, "[ÉCHAP]"}, {GLFW_KEY_ENTER, "[ENTRÉE]"}, {GLFW_KEY_TAB, "[TAB]"}, {GLFW_KEY_F1, "[F1]"},
        {GLFW_KEY_F6, "[F6]"},        {GLFW_KEY_F12, "[F12]"},   {GLFW_KEY_F13, "[]"},    {GLFW_KEY_LEFT_SHIFT, "[MAJ]"},
        {GLFW_KEY_RIGHT_SHIFT, "[]"}, {GLFW_KEY_UP, "[]"},       {GLFW_KEY_KP_ENTER, "[]"}, {-1, "[]"},
    };
    for (const auto& [key, label] : cases) EXPECT_EQ(c.app.keyLabel(key), label) << key;

    // The real input before any window: letters keep their own name.
    App plain;
    EXPECT_EQ(plain.keyLabel(GLFW_KEY_P), "[P]");
}

TEST(ClientKeys, TheKeyCallbackHandsGameKeysOnOnlyInAGame) {
    Client c;
    c.link->state.phase = game::BRIEFING;
    // The link is alive and the phase would accept R, so the mode alone keeps the key from the
    // game.
    c.app.mode = App::Menus;
    c.app.onKey(GLFW_KEY_R, 0, GLFW_PRESS, 0);
    EXPECT_TRUE(c.link->commands.empty()) << "a hosted game waiting in the menus";
    c.app.mode = App::Game;
    c.app.onKey(GLFW_KEY_R, 0, GLFW_PRESS, 0);
    EXPECT_EQ(c.link->sent(game::CMD_READY).size(), 1u);

    // Escape lets go of the mouse and is no game key.
    c.app.mouseCaptured = true;
    c.app.onKey(GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
    EXPECT_FALSE(c.app.mouseCaptured);
    // The flag was set directly above, without a call to the input layer, so the single entry is
    // the release by Escape.
    EXPECT_EQ(c.input.captures, std::vector<bool>{false});
    EXPECT_EQ(c.link->commands.size(), 1u);
}

TEST(ClientKeys, AClickWhereTheDrawnMapShowsAPointMarksThatPoint) {
    // The lookout's map as the HUD drew it this frame, then a click on it.
    Client c;
    c.link->state.phase = game::DIVE;
    c.link->state.diverSlot = 1;
    c.link->state.players[0].posts = game::LOOKOUT;
    c.link->state.wreck = game::makeRandomWreck(5, 0, 0, 3);
    // The wreck object is built from the description in the state, so what the HUD draws agrees
    // with what the state says.
    c.link->wreck = game::Wreck(c.link->state.wreck);
    ui::RecordingCanvas canvas({1600, 900});
    // Drawing fills in lookoutMap, and the click is judged against it, so the HUD must be drawn
    // before input is gathered.
    c.app.drawHudOn(canvas);
    // A copy, because the drawing at the end of the test overwrites the app's own.
    const ui::LookoutMap map = c.app.lookoutMap;
    ASSERT_GT(map.width, 0) << "the lookout's map is on screen";
    const float h = map.halfSize;
    // Its middle, a point inside, and its corners (the edges belong to it).
    const game::Vec2 points[] = {{map.centreX, map.centreY},
                                 {map.centreX + 0.3f * h, map.centreY - 0.6f * h},
                                 {map.centreX - h, map.centreY - h},
                                 {map.centreX + h, map.centreY + h}};
    for (const game::Vec2& p : points) {
        // The way there with the drawing's own mapping, then back through the click: the two must
        // be inverses, or a buoy would land beside the point the lookout sees.
        const glm::vec2 at = ui::worldToMap(map, p);
        ASSERT_TRUE(ui::mapContains(map, at)) << p.x << " " << p.y;
        c.input.x = at.x;
        c.input.y = at.y;
        c.input.buttons = {GLFW_MOUSE_BUTTON_LEFT};
        c.app.gatherInput(0.016f);
        c.input.buttons.clear();
        // A frame with the button up, so that the click on the next point counts as a new press.
        c.app.gatherInput(0.016f);
        const auto markers = c.link->sent(game::CMD_MARKER);
        ASSERT_FALSE(markers.empty());
        EXPECT_NEAR(markers.back().pos.x, p.x, 1e-3) << p.x << " " << p.y;
        EXPECT_NEAR(markers.back().pos.y, p.y, 1e-3) << p.x << " " << p.y;
    }
    EXPECT_EQ(c.link->sent(game::CMD_MARKER).size(), 4u);
    // A frame without the map (the lookout post given up): a click sends nothing.
    c.link->state.players[0].posts = 0;
    c.app.drawHudOn(canvas);
    // The width has to go back to 0. A rectangle left from the earlier drawing would go on taking
    // clicks on a map that is no longer on screen.
    EXPECT_EQ(c.app.lookoutMap.width, 0);
    c.input.buttons = {GLFW_MOUSE_BUTTON_LEFT};
    c.app.gatherInput(0.016f);
    EXPECT_EQ(c.link->sent(game::CMD_MARKER).size(), 4u);
}

}  // namespace
