// Singing, pump and air.

#include "game_fixture.hpp"

namespace game {
namespace {

using testing_support::cmd;
using testing_support::DiveFixture;
using testing_support::makeLine;
using Seam = GameTestSeam;

constexpr int kHeaveAway = 0;  // tempo 100: a solo line, then a chorus line
constexpr int kGreyTide = 1;   // tempo 120: one line everybody sings
constexpr int kStorySong = 2;  // tempo 96

class Singing : public DiveFixture {
protected:
    // Three players: the diver, the captain (call) and one more (response).
    void SetUp() override {
        startDive(3);
        for (int i = 0; i < kMaxPlayers; ++i) {
            if (!game->isCrewSlot(i)) continue;
            if (game->lobby().players[i].voice == VOICE_CALL) caller = i;
            if (game->lobby().players[i].voice == VOICE_RESPONSE) responder = i;
        }
        ASSERT_GE(caller, 0);
        ASSERT_GE(responder, 0);
    }
    // The song starts 2 s after now; returns the time of its beat 0.
    double startSong(int song) {
        lobby().songIndex = song;
        Seam::startSong(*game, now);
        return now + 2.0;
    }
    void sing(int slot, std::vector<voice::BeatScore> beats, std::vector<voice::LineScore> lines = {}) {
        game->handleSingResults(slot, beats, lines);
    }
    float pump() { return game->snapshot().pumpRate; }
    int64_t nextBeat() { return Seam::nextBeat(*game); }

    int caller = -1;
    int responder = -1;
};

TEST_F(Singing, FilingBeatAndLineScores) {
    startSong(kGreyTide);
    sing(caller, {{-1, 1.0f}, {0, 1.3f}, {1, -0.2f}, {2, NAN}, {399, 0.5f}, {400, 0.5f}, {1000000, 1.0f}});
    EXPECT_EQ(Seam::pendingBeats(*game), 4u);  // 0, 1, 2 and 399
    // A second score of the same slot for the same beat replaces the first.
    sing(caller, {{0, 0.25f}});
    EXPECT_EQ(Seam::pendingBeats(*game), 4u);
    // Beats behind the next beat to combine are stale.
    Seam::nextBeat(*game) = 10;
    sing(responder, {{9, 1.0f}, {409, 1.0f}, {410, 1.0f}});
    EXPECT_EQ(Seam::pendingBeats(*game), 5u);

    // Lines are credited once they have begun: look from a moment well into the song.
    const double songStart = now + 2.0;
    Seam::snap(*game).hostTime = songStart + 30.0;
    sing(responder, {}, {{0, 0.5f, -0.07f, true}, {1, 1.5f, 0.071f, true}, {2, -1.0f, 0.0f, false},
                         {3, NAN, NAN, true}, {4, 0.25f, 0.07f, true}});
    const PlayerSlot& p = game->lobby().players[size_t(responder)];
    EXPECT_EQ(p.linesSung, 5);
    EXPECT_FLOAT_EQ(p.lineScoreSum, 0.5f + 1.0f + 0.0f + 0.0f + 0.25f);
    EXPECT_EQ(p.linesOnTime, 2);  // -0.07 and 0.07 count; 0.071 and no attack do not
}

TEST_F(Singing, ALineIsCreditedOnceAndOnlyOnceItHasBegun) {
    const double songStart = startSong(kGreyTide);
    const PlayerSlot& p = game->lobby().players[size_t(caller)];
    sing(caller, {}, {{0, 1.0f, 0.0f, true}});  // the song has not begun
    EXPECT_EQ(p.linesSung, 0);
    Seam::snap(*game).hostTime = songStart + 10.0;
    sing(caller, {}, {{1, 1.0f, 0.0f, true}, {1, 1.0f, 0.0f, true}, {0, 1.0f, 0.0f, true}});
    EXPECT_EQ(p.linesSung, 1) << "a repeat and an older line are not counted again";
    sing(caller, {}, {{1, 1.0f, 0.0f, true}});
    sing(caller, {}, {{1000, 1.0f, 0.0f, true}, {INT64_MAX, 1.0f, 0.0f, true}});
    EXPECT_EQ(p.linesSung, 1) << "lines of the future are refused";
    sing(caller, {}, {{2, 0.5f, 0.0f, true}});
    EXPECT_EQ(p.linesSung, 2);
    EXPECT_FLOAT_EQ(p.lineScoreSum, 1.5f);
}

TEST_F(Singing, ResultsOutsideTheDiveOrFromEmptySlotsChangeNothing) {
    startSong(kGreyTide);
    const LobbyState before = game->lobby();
    sing(5, {{0, 1.0f}}, {{0, 1.0f, 0.0f, true}});   // nobody holds slot 5
    sing(-1, {{0, 1.0f}}, {{0, 1.0f, 0.0f, true}});
    sing(6, {{0, 1.0f}}, {{0, 1.0f, 0.0f, true}});
    EXPECT_EQ(game->lobby(), before);
    EXPECT_EQ(Seam::pendingBeats(*game), 0u);
    Seam::endDive(*game, now, END_ANCHOR_WEIGHED);
    const LobbyState tally = game->lobby();
    sing(caller, {{0, 1.0f}}, {{0, 1.0f, 0.0f, true}});
    EXPECT_EQ(game->lobby(), tally);
}

TEST_F(Singing, PumpRateMovesAFifthTowardEachBeat) {
    const double t0 = startSong(kGreyTide);  // 0.5 s a beat, both crew members sing every beat
    sing(caller, {{0, 1.0f}});
    sing(responder, {{0, 0.0f}});
    at(t0 - 0.01);
    EXPECT_EQ(pump(), 0.55f);  // beat 0 has not begun
    at(t0 + 0.001);
    EXPECT_NEAR(pump(), 0.59f, 1e-6f);  // value 0.75: 0.55 + 0.2 x 0.2
    EXPECT_EQ(nextBeat(), 1);
    // Beat 1: one singer never reports; it is combined 1.4 s after the beat's end.
    sing(caller, {{1, 1.0f}});
    at(t0 + 0.5 + 0.5 + 1.39);
    EXPECT_NEAR(pump(), 0.59f, 1e-6f);
    EXPECT_EQ(nextBeat(), 1);
    at(t0 + 0.5 + 0.5 + 1.41);
    EXPECT_NEAR(pump(), 0.59f + (0.75f - 0.59f) * 0.2f, 1e-6f);  // the silent one counts 0
    EXPECT_EQ(nextBeat(), 2);
    EXPECT_EQ(Seam::pendingBeats(*game), 0u);
}

TEST_F(Singing, OnlyTheSingersOfTheLinesPartAreExpected) {
    const double t0 = startSong(kHeaveAway);  // beats 0-3 the call, 4-7 the response
    int part = -1;
    ASSERT_TRUE(game->beatIsSung(0, &part));
    EXPECT_EQ(part, 0);
    ASSERT_TRUE(game->beatIsSung(5, &part));
    EXPECT_EQ(part, 1);
    // The call beat waits only for the caller; the responder's score is not used.
    sing(caller, {{0, 1.0f}});
    sing(responder, {{0, 0.0f}});
    at(t0 + 0.001);
    EXPECT_NEAR(pump(), 0.55f + 0.45f * 0.2f, 1e-6f);
    // On a response beat the caller's score is not waited for.
    Seam::nextBeat(*game) = 4;
    snap().pumpRate = 0.5f;
    sing(responder, {{4, 0.0f}});
    at(t0 + 4 * 0.6 + 0.001);
    EXPECT_NEAR(pump(), 0.4f, 1e-6f);
    EXPECT_EQ(nextBeat(), 5);
}

TEST_F(Singing, WhichBeatsAreSung) {
    // Tempo 120: a response line sung from beat 0.5 to 1.25, a call line sung from 0 to 1.2.
    song::Song s = songs[kGreyTide];
    s.id = "rests";
    s.lines = {makeLine(song::Part::Chorus, 4, 0.5f, 1.25f), makeLine(song::Part::Solo, 4, 0.0f, 1.2f)};
    songs.push_back(s);
    startSong(int(songs.size()) - 1);
    struct Case { int64_t beat; bool sung; int part; };
    const Case cases[] = {
        {0, true, 1}, {1, true, 1},  // a quarter beat of singing is enough
        {2, false, 0}, {3, false, 0}, {4, true, 0}, {5, false, 0},  // 0.2 of a beat is not
        {8, true, 1}, {9, true, 1}, {10, false, 0},  // the song loops
    };
    for (const Case& c : cases) {
        int part = -1;
        EXPECT_EQ(game->beatIsSung(c.beat, &part), c.sung) << c.beat;
        if (c.sung) {
            EXPECT_EQ(part, c.part) << c.beat;
        }
    }
    // A beat nobody sings is passed over 1.4 s after its end and leaves the pump alone.
    Seam::nextBeat(*game) = 2;
    const double t2 = now + 2.0 + 1.0;
    at(t2 + 0.5 + 1.39);
    EXPECT_EQ(nextBeat(), 2);
    at(t2 + 0.5 + 1.41);
    EXPECT_EQ(nextBeat(), 3);
    EXPECT_EQ(pump(), 0.55f);
}

TEST_F(Singing, SilenceLetsThePumpDecayAndExpectsNobody) {
    const double t0 = startSong(kGreyTide);
    game->handleCommand(game->lobby().captainSlot(), cmd(CMD_SILENCE), now);
    ASSERT_EQ(game->lobby().silence, 1);
    sing(caller, {{0, 1.0f}});
    sing(responder, {{0, 1.0f}});
    at(t0 + 0.001);
    EXPECT_EQ(nextBeat(), 0);  // nobody is expected: the beat waits its 1.4 s
    const float before = pump();
    EXPECT_LT(before, 0.55f);
    const double t = now;
    at(t + 1.0);
    EXPECT_NEAR(pump(), before - 0.1f, 1e-5f);
    at(t0 + 0.5 + 1.41);
    EXPECT_EQ(nextBeat(), 1);
    // Full scores while the silence holds: the pump only decays, and the beats
    // still pass, each 1.4 s after its end.
    snap().pumpRate = 0.9f;
    for (int64_t b = 1; b < 20; ++b) {
        sing(caller, {{b, 1.0f}});
        sing(responder, {{b, 1.0f}});
    }
    const double t1 = now;
    at(t1 + 1.0);
    EXPECT_NEAR(pump(), 0.8f, 1e-5f);
    EXPECT_EQ(nextBeat(), 3);  // beat 2 ends at t0 + 1.5, so it passed at t0 + 2.9
    at(t1 + 20.0);
    EXPECT_EQ(pump(), 0.0f);
}

TEST_F(Singing, AtMostSixtyFourBeatsAStep) {
    const double t0 = startSong(kGreyTide);
    at(t0 + 100.0);  // 200 beats are long finished
    EXPECT_EQ(nextBeat(), 64);
    at(t0 + 100.01);
    EXPECT_EQ(nextBeat(), 128);
}

TEST_F(Singing, BeatNumbersRunOnAcrossTheSongsOfADive) {
    const double t0 = startSong(kGreyTide);
    // Beat 57 is the last beat before the diver surfaces.
    Seam::stopSong(*game, t0 + 57 * 0.5 + 0.1);
    EXPECT_TRUE(game->lobby().schedule.empty());
    EXPECT_EQ(Seam::nextSongBeat(*game), 59);
    // Lines 14 and 15 overlap the next two seconds.
    EXPECT_EQ(Seam::nextSongLine(*game), 17);
    now = t0 + 40.0;
    startSong(kHeaveAway);
    ASSERT_EQ(game->lobby().schedule.size(), 1u);
    EXPECT_EQ(game->lobby().schedule[0].beat, 59);
    EXPECT_EQ(game->lobby().schedule[0].line, 17);
    EXPECT_EQ(game->lobby().schedule[0].song, kHeaveAway);
    EXPECT_EQ(nextBeat(), 59);
    // Stopped before its first beat: the numbering goes on from the entry's own.
    Seam::stopSong(*game, now + 1.0);
    EXPECT_EQ(Seam::nextSongBeat(*game), 61);
    EXPECT_EQ(Seam::nextSongLine(*game), 19);
}

TEST_F(Singing, TheSongFollowsTheDiversDescent) {
    const int winch = holder(WINCH);
    Control lower;
    lower.lower = 1;
    control(winch, lower);
    while (snap().rope < 2.9f) step();
    EXPECT_TRUE(game->lobby().schedule.empty());
    EXPECT_EQ(game->snapshot().airSupply, 0.0f);  // no song yet: the diver breathes the air held
    while (snap().rope < 3.0f) step();
    step();
    ASSERT_EQ(game->lobby().schedule.size(), 1u);
    EXPECT_NEAR(game->lobby().schedule[0].start, now + 2.0, 0.05);
    EXPECT_EQ(game->lobby().schedule[0].song, game->lobby().songIndex);
    control(winch, Control{});
    // Hauled back on deck: the song stops.
    for (int i = 0; i < 40 && snap().diverState != DIVER_ON_DECK; ++i) {
        game->handleCommand(winch, cmd(CMD_WINCH_STROKE, 0, 1.0f), now);
        run(0.5);
    }
    ASSERT_EQ(snap().diverState, DIVER_ON_DECK);
    EXPECT_TRUE(game->lobby().schedule.empty());
}

// The diver hangs on the line 18 below the surface of a deep enough wreck.
class Air : public Singing {
protected:
    void SetUp() override { SetUpWith(3); }
    void SetUpWith(int players) {
        startDive(players);
        caller = responder = -1;
        Seam::layout(*game).depth = 20.0f;
        Snapshot& s = snap();
        s.diverState = DIVER_ON_LINE;
        s.entered = 1;
        s.rope = 18.0f;
        s.diverHeight = -18.0f;
        s.pumpRate = 1.0f;
    }
    void tick() { at(now + 0.01); }
    float supply() { return game->snapshot().airSupply; }
    float use() { return game->snapshot().airUse; }
};

TEST_F(Air, SupplyTable) {
    struct Case {
        const char* name;
        void (*set)(Game&);
        float supply;
        int players = 3;  // six for a bosun, who keeps the leaks
    };
    const Case cases[] = {
        {"plain", [](Game&) {}, 5.0f},
        {"cylinder", [](Game& g) { Seam::lobby(g).equipment = 1 << EQUIP_AIR_CYLINDER; }, 6.25f},
        {"snagged", [](Game& g) { Seam::snap(g).hoseSnagged = 1; }, 1.25f},
        {"hand", [](Game& g) { Seam::snap(g).handActive = 1; }, 2.5f},
        {"two leaks", [](Game& g) { Seam::snap(g).leaks = {0, 1}; }, 3.5f, 6},
        {"low air", [](Game& g) { Seam::snap(g).air = 20.0f; }, 7.5f},
        {"half pump", [](Game& g) { Seam::snap(g).pumpRate = 0.5f; }, 2.5f},
        {"everything", [](Game& g) {
             Seam::lobby(g).equipment = 1 << EQUIP_AIR_CYLINDER;
             Seam::snap(g).hoseSnagged = 1;
             Seam::snap(g).handActive = 1;
             Seam::snap(g).leaks = {0, 1, 2};
             Seam::snap(g).air = 10.0f;
         }, 5.0f * 1.25f * 0.25f * 0.5f * 0.55f * 1.5f, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpWith(c.players);
        startSong(kStorySong);  // tempo 96
        c.set(*game);
        const float air = game->snapshot().air;
        tick();
        EXPECT_NEAR(supply(), c.supply, 1e-5f);
        EXPECT_NEAR(use(), 1.7f, 1e-5f);
        EXPECT_NEAR(game->snapshot().air, std::min(air + (c.supply - 1.7f) * 0.01f, 100.0f), 1e-4f);
    }
    // The song's own tempo counts once it plays: 120 gives 6.25 at a full pump.
    SetUp();
    const double t0 = startSong(kGreyTide);
    at(t0 + 0.01);
    EXPECT_NEAR(supply(), 6.25f * game->snapshot().pumpRate, 1e-5f);
}

TEST_F(Air, UseTable) {
    struct Case {
        const char* name;
        void (*set)(Game&);
        float factor;  // on the 1.7 of depth 18
    };
    const Case cases[] = {
        {"plain", [](Game&) {}, 1.0f},
        {"heavy", [](Game& g) {
             Seam::snap(g).items = {testing_support::item(CHEST, {0, 0})};
             Seam::snap(g).items[0].state = ITEM_CARRIED;
             Seam::snap(g).carried = 0;
         }, 1.35f},
        {"light", [](Game& g) {
             Seam::snap(g).items = {testing_support::item(CHALICE, {0, 0})};
             Seam::snap(g).items[0].state = ITEM_CARRIED;
             Seam::snap(g).carried = 0;
         }, 1.0f},
        {"time up", [](Game& g) { Seam::snap(g).timeUp = 1; }, 1.8f},
        {"unconscious", [](Game& g) {
             Seam::snap(g).diverState = DIVER_UNCONSCIOUS;
             Seam::snap(g).air = 10.0f;
             Seam::snap(g).rescueTimer = 22.0f;
         }, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        startSong(kStorySong);
        c.set(*game);
        tick();
        EXPECT_NEAR(use(), 1.7f * c.factor, 1e-5f);
    }
}

TEST_F(Air, DepthAndDeck) {
    struct Case { float rope; float use; bool supplied; };
    const Case cases[] = {
        {18.0f, 1.7f, true}, {9.0f, 1.275f, true}, {3.0f, (3.0f / 18.0f + 1.0f) * 0.85f, true},
        {2.9f, 0.0f, true}, {0.6f, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rope);
        SetUp();
        startSong(kStorySong);
        snap().rope = c.rope;
        tick();
        EXPECT_NEAR(use(), c.use, 1e-5f);
        EXPECT_NEAR(supply(), c.supplied ? 5.0f : 0.0f, 1e-5f);
    }
    // Within half a unit of the surface neither supply nor use counts.
    SetUp();
    startSong(kStorySong);
    snap().rope = 0.4f;  // below the 0.5 that puts a diver back on deck only at 0.2
    tick();
    EXPECT_EQ(supply(), 0.0f);
    EXPECT_EQ(use(), 0.0f);
    // On deck the air is held at 100.
    SetUp();
    snap().diverState = DIVER_ON_DECK;
    snap().rope = 0.0f;
    snap().air = 40.0f;
    tick();
    EXPECT_EQ(game->snapshot().air, 100.0f);
    EXPECT_EQ(use(), 0.0f);
}

TEST_F(Air, MovingOnTheBottomBreathesHarder) {
    startSong(kStorySong);
    diverAt({3, 4});
    Seam::layout(*game).depth = 20.0f;
    snap().rope = 20.0f;
    Control c;
    c.stick = {1, 0};
    control(diver(), c);
    tick();
    const float depth = -game->snapshot().diverHeight;
    EXPECT_NEAR(use(), (depth / 18.0f + 1.0f) * 0.85f * 1.15f, 1e-4f);
}

TEST_F(Air, RunningOutOfAirPassesOut) {
    startSong(kStorySong);
    snap().pumpRate = 0.0f;
    snap().air = 0.01f;
    snap().items = {testing_support::item(CHALICE, {0, 0})};
    snap().items[0].state = ITEM_CARRIED;
    snap().carried = 0;
    const int passed = game->lobby().players[size_t(diver())].passedOut;
    events();
    tick();
    const Snapshot& s = game->snapshot();
    EXPECT_EQ(s.air, 0.0f);
    EXPECT_EQ(s.diverState, DIVER_UNCONSCIOUS);
    EXPECT_EQ(s.rescueTimer, 22.0f);
    EXPECT_EQ(s.rescueProgress, 0.0f);
    EXPECT_EQ(s.carried, -1);
    EXPECT_EQ(s.items[0].state, ITEM_FREE);
    EXPECT_EQ(game->lobby().players[size_t(diver())].passedOut, passed + 1);
    const std::vector<Event> ev = events();
    ASSERT_TRUE(find(ev, EV_PASSED_OUT));
    EXPECT_EQ(find(ev, EV_PASSED_OUT)->slot, diver());
    EXPECT_EQ(count(ev, EV_DROPPED), 1);
    // The singing brings the air back: the diver comes to before any rescue.
    snap().pumpRate = 1.0f;
    snap().air = 24.99f;
    tick();
    EXPECT_GE(game->snapshot().air, 25.0f);
    EXPECT_EQ(game->snapshot().diverState, DIVER_UNCONSCIOUS);
    tick();
    EXPECT_EQ(game->snapshot().diverState, DIVER_ON_LINE);
    EXPECT_EQ(count(events(), EV_CAME_TO), 1);
}

}  // namespace
}  // namespace game
