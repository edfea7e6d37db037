// The in-game client's frame: notices and flashes, lobby changes (schedule,
// jingles, the dive start, mouse capture, rename), auto start, singing
// results and voice packets, and the trace line.

#include "tests/app/client_fakes.hpp"

#include "text/texts.hpp"

#include <gtest/gtest.h>

namespace {

using client_test::Client;

// Drives App::updateGame one frame at a time against fake link, mixer, sound and input, and checks
// what each frame sends, plays or ages. A test edits the link's state, marks it with changed()
// where the client must notice a new lobby state, and then runs a frame. Reactions to a change,
// such as the schedule, jingles, mouse capture and renames, happen once per change. Timers, auto
// start, singing results and events are handled in each frame without such a mark, so the order of
// edit, mark and frame matters.
TEST(ClientUpdate, ToastsKeepTheNewestFourAndAgeOutWithPopupsAndFlashes) {
    Client c;
    App& app = c.app;
    // Five real texts go in around the empty one, so "1" is pushed out and 2 to 5 remain.
    for (const char* t : {"1", "2", "", "3", "4", "5"}) app.pushToast(t);
    ASSERT_EQ(app.toasts.size(), 4u) << "a fifth drops the oldest; an empty text is no toast";
    EXPECT_EQ(app.toasts.front().text, "2");
    EXPECT_EQ(app.toasts.back().text, "5");

    app.popups.push_back({0.0f, "HISSE", {1, 1, 1, 1}});
    app.haulFlash = app.missFlash = app.dangerFlash = app.bellFlash = 1;
    app.ropeSignalAge = app.ropeSignalShownAge = 0;
    // Flashes fade at their own rates per second while the rope signal ages count up: in 0.1 s
    // haul and miss lose 0.3, danger 0.15 and the bell 0.12.
    app.updateGame(0.1f);
    EXPECT_FLOAT_EQ(app.haulFlash, 0.7f);
    EXPECT_FLOAT_EQ(app.missFlash, 0.7f);
    EXPECT_FLOAT_EQ(app.dangerFlash, 0.85f);
    EXPECT_FLOAT_EQ(app.bellFlash, 0.88f);
    EXPECT_FLOAT_EQ(app.ropeSignalAge, 0.1f);
    EXPECT_FLOAT_EQ(app.ropeSignalShownAge, 0.1f);

    app.updateGame(2.4f);  // popup at 2.5 s: still there
    EXPECT_EQ(app.popups.size(), 1u);
    EXPECT_EQ(app.haulFlash, 0.0f) << "floored at 0";
    EXPECT_EQ(app.bellFlash, 0.0f);
    app.updateGame(0.01f);
    EXPECT_TRUE(app.popups.empty()) << "gone once older than 2.5 s";
    // The toasts have now lived 0.1 + 2.4 + 0.01 + 4.49 = 7 s, which is the limit but not past it.
    app.updateGame(4.49f);  // toasts at 7 s
    EXPECT_EQ(app.toasts.size(), 4u);
    // Makes the newest toast younger than the rest, so the next frame removes the other three and
    // leaves this one at 6.01 s.
    app.toasts.back().age = 6.0f;
    app.updateGame(0.01f);
    ASSERT_EQ(app.toasts.size(), 1u) << "gone on the first frame past 7 s";
    EXPECT_EQ(app.toasts.front().text, "5");

    // Without a link the notices still age, and the mix falls back to the menus'.
    app.link.reset();
    // 6.01 + 1.5 = 7.51 s takes the last toast past its limit, which shows that ageing does not
    // need a link.
    app.updateGame(1.5f);
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_FLOAT_EQ(c.sound.loops[app.ambienceLoop], 0.12f);
}

// Walks one client through a whole round, because a jingle depends on the change from the last
// phase and not on the phase alone.
TEST(ClientUpdate, PhaseChangesPlayTheirJingleOnce) {
    struct Case {
        std::uint8_t phase;
        int clip;  // -1 none
        float volume;
    };
    const Case cases[] = {{game::BRIEFING, 20, 0.5f}, {game::DIVE, -1, 0}, {game::TALLY, 14, 0.6f},
                          {game::ENDING, 19, 0.8f}, {game::LOBBY, -1, 0}};
    Client c;
    // Lets the client see the starting lobby first, so the briefing counts as a change.
    c.app.updateGame(0.016f);
    for (const Case& k : cases) {
        // Drops the sounds of the step before, so the count below belongs to this phase alone.
        c.sound.plays.clear();
        c.enter(k.phase);
        if (k.clip < 0) {
            EXPECT_TRUE(c.sound.plays.empty()) << game::phaseName(k.phase);
        } else {
            ASSERT_EQ(c.sound.plays.size(), 1u) << game::phaseName(k.phase);
            const client_test::Play& p = c.sound.plays[0];
            EXPECT_EQ(p.clip, k.clip);
            EXPECT_FLOAT_EQ(p.volume, k.volume);
            EXPECT_EQ(p.pan, 0.0f);
            EXPECT_EQ(p.muffle, 0.0f);
            EXPECT_EQ(p.pitch, 1.0f);
        }
        EXPECT_EQ(c.app.lastPhase, k.phase);
    }

    // A player joins: the schedule goes to the mixer again, but no jingle.
    c.enter(game::BRIEFING);
    // Taken after the briefing began, since that change sent the schedule as well.
    const int calls = c.mix.scheduleCalls;
    c.sound.plays.clear();
    c.link->state.schedule = {{0, 1000.0, 0, 0}};
    c.link->state.players[2].present = 1;
    c.link->changed();
    c.app.updateGame(0.016f);
    EXPECT_EQ(c.mix.scheduleCalls, calls + 1);
    EXPECT_EQ(c.mix.entries, c.link->state.schedule);
    // The voice side holds a pointer to the link's own schedule, not a copy, so it depends on that
    // link staying alive.
    EXPECT_EQ(c.app.voice.schedule, &c.link->schedule);
    EXPECT_TRUE(c.sound.plays.empty());
    c.app.updateGame(0.016f);
    EXPECT_EQ(c.mix.scheduleCalls, calls + 1) << "only on a change";
}

// No frame runs before the dive, so the first lobby state the client sees must trigger the same
// reset as a change into the dive would.
TEST(ClientUpdate, AClientJoiningMidDiveGetsTheDiveStart) {
    Client c;
    c.link->host = false;
    c.link->slot = 1;
    c.link->snap.diverPos = {3.5f, -2.0f};
    // Leftovers that the dive start must clear: a turned camera, a lit lamp and a waiting winch
    // tap.
    c.app.cameraYaw = 2.0f;
    c.app.cameraPitch = 1.0f;
    c.app.controlBase.lamp = 1;
    c.app.winchTaps.push_back({1.0, 2});
    c.diveWithDiver(1);  // its first lobby state is already in the dive
    EXPECT_EQ(c.app.cameraYaw, 0.0f);
    EXPECT_FLOAT_EQ(c.app.cameraPitch, 0.35f);
    EXPECT_EQ(c.app.controlBase, game::Control{}) << "the lamp goes off";
    EXPECT_TRUE(c.app.winchTaps.empty());
    // The shown diver jumps straight to the snapshot's position instead of starting somewhere else
    // and gliding there.
    EXPECT_EQ(c.app.world.diverShown.pos, (game::Vec2{3.5f, -2.0f}));
    EXPECT_TRUE(c.app.mouseCaptured);
    EXPECT_EQ(c.input.captures, std::vector<bool>{true});
}

// The first row is the one that captures; each of the others breaks one condition: another diver,
// a bot at the controls, or a screenshot run.
TEST(ClientUpdate, OnlyAHumanDiverWithoutScreenshotsHasTheMouseCaptured) {
    struct Case {
        int diverSlot;
        bool bot;
        bool shots;
        bool captured;
    };
    const Case cases[] = {{0, false, false, true}, {1, false, false, false}, {0, true, false, false},
                          {0, false, true, false}};
    for (const Case& k : cases) {
        Client c;
        if (k.bot) c.app.bot = std::make_unique<game::Bot>(1u);
        if (k.shots) c.app.args.screenshotsDir = "shots";
        c.app.updateGame(0.016f);
        c.diveWithDiver(k.diverSlot);
        EXPECT_EQ(c.app.mouseCaptured, k.captured) << k.diverSlot << k.bot << k.shots;
        // Without a capture the input must not be called at all when the dive starts, so an early
        // release would fail here too.
        EXPECT_EQ(c.input.captures, k.captured ? std::vector<bool>{true} : std::vector<bool>{});
        // Leaving the dive always lets go of the mouse.
        c.enter(game::TALLY);
        EXPECT_FALSE(c.app.mouseCaptured);
        // The release is sent even in the rows that never captured the mouse.
        ASSERT_FALSE(c.input.captures.empty());
        EXPECT_FALSE(c.input.captures.back());
    }
}

// Time comes from frameClock, so the test can step over the 3 s limit without waiting.
TEST(ClientUpdate, RenamesAtMostEveryThreeSecondsUntilTheHostStoresTheName) {
    Client c;
    // The fake host writes the new name into the player list, which is itself a lobby change;
    // frames() runs a second frame to let the client see it.
    c.link->storesRenames = true;
    auto renames = [&] { return c.link->sent(game::CMD_RENAME); };
    // Two frames per step: the change, then the host's own change after a rename.
    auto frames = [&](double at) {
        c.app.frameClock = at;
        c.link->changed();
        c.app.updateGame(0.016f);
        c.app.updateGame(0.016f);
    };
    frames(1000.0);
    EXPECT_TRUE(renames().empty()) << "the name is already the host's";

    c.app.menus.settings.name = "Mary";
    frames(1000.5);
    ASSERT_EQ(renames().size(), 1u);
    EXPECT_EQ(renames()[0].text, "Mary");
    c.app.menus.settings.name = "Grace";
    // 1.5 s after the rename at 1000.5, so "Grace" has to wait. At 1003.6 the gap is 3.1 s and it
    // goes out.
    frames(1002.0);
    EXPECT_EQ(renames().size(), 1u) << "within 3 s of the last one";
    frames(1003.6);
    ASSERT_EQ(renames().size(), 2u);
    EXPECT_EQ(renames()[1].text, "Grace");

    // Names the host cleans: sent as the host stores them, so once stored
    // they are not sent again at every change.
    struct Case {
        std::string name, stored;
    };
    // The first name is cut from 20 letters to 16, the second loses its control characters. The
    // literal is split because \x01 followed directly by b would be read as one longer hex escape.
    const Case cases[] = {{"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"}, {"Bo\x01" "b\t", "Bob"}};
    double t = 1010.0;
    for (const Case& k : cases) {
        c.app.menus.settings.name = k.name;
        const std::size_t before = renames().size();
        frames(t);
        ASSERT_EQ(renames().size(), before + 1) << k.stored;
        EXPECT_EQ(renames().back().text, k.stored);
        EXPECT_EQ(c.link->state.players[0].name, k.stored);
        // 4 s and 8 s later the time limit no longer holds a rename back, so silence here proves
        // that the cleaned name is what gets compared. Comparing the raw name would send it again
        // each time.
        frames(t + 4.0);
        frames(t + 8.0);
        EXPECT_EQ(renames().size(), before + 1) << k.stored;
        t += 20.0;
    }

    // Only in the lobby, and only with a slot.
    c.app.menus.settings.name = "Ann";
    // The last rename was 20 s ago, so the phase and then the missing slot are what stop this one.
    // The total stays at Mary, Grace and the two cleaned names.
    c.link->state.phase = game::BRIEFING;
    frames(t);
    c.link->state.phase = game::LOBBY;
    c.link->slot = -1;
    frames(t + 5);
    EXPECT_EQ(renames().size(), 4u);
}

// The start is repeated while the conditions hold, with no memory of having sent it. Phase, crew
// and host role are read anew each frame, which is why no changed() is needed here.
TEST(ClientUpdate, AutoSailSendsTheStartEveryFrameWhileTheCrewIsComplete) {
    Client c;
    c.app.args.autoSail = 3;
    auto starts = [&] { return c.link->sent(game::CMD_START).size(); };
    for (int i = 0; i < 3; ++i) c.app.updateGame(0.016f);
    EXPECT_EQ(starts(), 0u) << "two players of three";
    // Slot 4 leaves a gap after the first two players: present players are counted, not the
    // highest slot.
    c.link->state.players[4].present = 1;
    for (int i = 0; i < 3; ++i) c.app.updateGame(0.016f);
    EXPECT_EQ(starts(), 3u) << "one each frame";
    c.link->state.phase = game::BRIEFING;
    c.app.updateGame(0.016f);
    EXPECT_EQ(starts(), 3u);
    c.link->state.phase = game::LOBBY;
    c.link->host = false;
    c.app.updateGame(0.016f);
    EXPECT_EQ(starts(), 3u) << "only the host starts";
}

TEST(ClientUpdate, SingingResultsGoOutOnlyForAPartAndTheHistoryKeepsSixtyFour) {
    Client c;
    c.diveWithDiver(1);
    // Of beats 0 to 69 the history keeps the newest 64, so 0 to 5 fall out and 6 is at the front.
    for (int i = 0; i < 70; ++i) c.app.voice.beatScores.push_back({i, 0.5f});
    c.app.voice.packets = {{1, 0, 0}, {2, 0, 0}};
    c.app.updateGame(0.016f);
    EXPECT_TRUE(c.link->singResults.empty()) << "I sing no part";
    ASSERT_EQ(c.app.beatScores.size(), 64u);
    EXPECT_EQ(c.app.beatScores.front().beat, 6);
    ASSERT_EQ(c.link->voices.size(), 2u) << "voice packets go out in order";
    EXPECT_EQ(c.link->voices[1][0], 2);
    EXPECT_TRUE(c.app.voice.packets.empty());

    // Taking a part needs no changed(); the next frame hands it to the voice side and sends the
    // results.
    c.link->state.players[0].voice = 2;
    c.app.voice.lineScores.push_back({3, 0.9f, 0.0f, true});
    c.app.updateGame(0.016f);
    ASSERT_EQ(c.link->singResults.size(), 1u);
    // No beats and one line: the 70 earlier beats were taken out of the queue when they were not
    // sent, so they do not turn up late.
    EXPECT_EQ(c.link->singResults[0], (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(c.app.voice.part, 2);
    c.app.updateGame(0.016f);
    EXPECT_EQ(c.link->singResults.size(), 1u) << "nothing to send";

    // The song clock follows the host's.
    c.link->offset = 2.25;
    c.app.updateGame(0.016f);
    // The mixer, the voice side and its judge each keep their own offset. If one lagged behind,
    // singing would be judged against a different clock than the one heard.
    EXPECT_DOUBLE_EQ(c.mix.offset, 2.25);
    EXPECT_DOUBLE_EQ(c.app.voice.clockOffset, 2.25);
    EXPECT_DOUBLE_EQ(c.app.voice.judge.clockOffset, 2.25);
}

TEST(ClientUpdate, TheFramesEventsAreTakenAndPlayed) {
    Client c;
    // Gets the first lobby state out of the way, so what is played afterwards comes from the
    // event.
    c.app.updateGame(0.016f);
    c.link->events.push_back({game::EV_CURSED_GOLD, game::kNoSlot, 0, {}});
    c.sound.plays.clear();
    c.app.updateGame(0.016f);
    EXPECT_TRUE(c.link->events.empty());
    ASSERT_EQ(c.sound.plays.size(), 1u);
    EXPECT_EQ(c.sound.plays[0].clip, 18);
    ASSERT_EQ(c.app.toasts.size(), 1u);
    EXPECT_EQ(c.app.toasts[0].text, "OR MAUDIT\u00a0!");
    EXPECT_FALSE(c.link->controls.empty()) << "the held controls went out too";
}

TEST(ClientUpdate, TheTraceLineIsExactAndComesEveryFiveSeconds) {
    Client c;
    c.app.runTime = 42.6f;
    c.link->state.phase = game::DIVE;
    c.link->state.divesDone = 1;
    c.link->state.diverSlot = 1;
    c.link->state.score = 120;
    c.link->state.players[0].posts = game::WINCH | game::HOSE;
    c.link->snap.diverState = 2;
    c.link->snap.rope = 12.34f;
    c.link->snap.air = 87.6f;
    c.link->snap.pumpRate = 0.456f;
    c.link->synced = false;
    EXPECT_EQ(c.app.traceLine(2),
              "trace t=43 phase=DIVE dive=1 diver=1 state=2 line=12.3 air=88 pump=0.46 haul=120 me=0 "
              "posts=TREUIL + TUYAU voice=2 synced=0\n");
    // With no slot there is no player to read posts from, so a dash is printed, and an unknown
    // phase becomes a question mark.
    c.link->slot = -1;
    c.link->synced = true;
    c.link->state.phase = 7;
    EXPECT_EQ(c.app.traceLine(0),
              "trace t=43 phase=? dive=1 diver=1 state=2 line=12.3 air=88 pump=0.46 haul=120 me=-1 "
              "posts=- voice=0 synced=1\n");

    c.link->state.phase = game::LOBBY;
    testing::internal::CaptureStdout();
    // 0.5 is exact in binary, so ten frames add up to exactly 5 s, and the line needs more than
    // that.
    for (int i = 0; i < 10; ++i) c.app.updateGame(0.5f);  // 5 s: not past it yet
    const std::string none = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    // The first of these two frames reaches 5.5 s and prints; the second must stay silent, or the
    // captured text would hold two lines.
    c.app.updateGame(0.5f);
    c.app.updateGame(0.5f);
    const std::string one = testing::internal::GetCapturedStdout();
    EXPECT_EQ(none, "");
    EXPECT_EQ(one, c.app.traceLine(0));
}

// Fills in leftovers of an earlier link first, then opens a new one over it.
TEST(ClientUpdate, ANewLinkStartsWithoutTheOldNotices) {
    Client c;
    c.app.rendezvous.clear();
    c.app.startSession();
    c.app.pushToast("old");
    c.app.popups.push_back({});
    // A remembered counter could make the new link's first lobby state look already handled, so
    // both values must start over.
    c.app.lobbySeen = true;
    c.app.lobbyCounter = 9;
    c.app.openLink(false);  // a joined link takes the fake host link's place
    ASSERT_NE(c.app.link, nullptr);
    EXPECT_FALSE(c.app.link->isHost());
    EXPECT_TRUE(c.app.toasts.empty());
    EXPECT_TRUE(c.app.popups.empty());
    EXPECT_FALSE(c.app.lobbySeen);
    EXPECT_EQ(c.app.lobbyCounter, 0);
    // The fake link was destroyed when the new one replaced it, so this pointer must not be used
    // again.
    c.link = nullptr;
    c.app.shutdown();
}

}  // namespace
