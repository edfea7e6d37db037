/*
 * Drives a Game by hand through LOBBY, BRIEFING, DIVE, TALLY and ENDING, checking what moves it on
 * and what each move leaves in the lobby state. Commands, joins and leaves are stamped with the
 * fixture's clock; a start command acts at once, while readiness and deadlines take effect at a
 * later step. Several tests end a dive through the seam, or write the lobby or snapshot directly
 * before the step that reads it. The scripted voyage at the end reaches its ballad through crew
 * input and elapsed time alone.
 */
#include "game/ballad.hpp"
#include "game_fixture.hpp"

namespace game {
namespace {

using testing_support::cmd;
using testing_support::DiveFixture;
using Seam = GameTestSeam;

// Tests on this fixture build their own game, so crew size, options and seed can differ, even
// between loop passes in one test.
class GamePhases : public DiveFixture {
protected:
    // Replaces the current game, so references taken from the old one must not outlive this call.
    // The seed argument overrides any seed already in the options. Players land in slots 0
    // upwards, which makes slot 0 the host.
    void makeGame(int players, GameOptions o = {}, uint32_t seed = 5) {
        o.seed = seed;
        game = std::make_unique<Game>(&songs, o);
        for (int i = 0; i < players; ++i) game->addPlayer("P" + std::to_string(i), now);
    }
    // CMD_READY is a toggle, so players who are already ready must be skipped or they would be set
    // back. The phase does not change here: callers step once afterwards to let the game see it.
    void allReady() {
        for (int i = 0; i < kMaxPlayers; ++i)
            if (game->lobby().players[i].present && !game->lobby().players[i].ready)
                game->handleCommand(i, cmd(CMD_READY), now);
    }
    // The crew's stand-in: lower the diver into the water, haul back, weigh anchor.
    void scriptedDive() {
        // A failed ASSERT leaves this helper but not the test that called it, so callers check the
        // phase again afterwards.
        ASSERT_EQ(game->lobby().phase, DIVE);
        const int winch = holder(WINCH);
        ASSERT_GE(winch, 0);
        Control lower;
        lower.lower = 1;
        control(winch, lower);
        while (snap().diverState == DIVER_ON_DECK) step();
        // A blank Control releases the winch before hauling starts; otherwise the lowering input
        // would still stand.
        control(winch, Control{});
        ASSERT_EQ(snap().diverState, DIVER_ON_LINE);
        // The haul is bounded: at most 100 strokes, 0.3 s apart, or about 30 s of game time. A
        // diver who never surfaces fails the assertion below instead of hanging the test.
        for (int i = 0; i < 100 && snap().diverState != DIVER_ON_DECK; ++i) {
            game->handleCommand(winch, cmd(CMD_WINCH_STROKE, 0, 1.0f), now);
            run(0.3);
        }
        ASSERT_EQ(snap().diverState, DIVER_ON_DECK);
        game->handleCommand(game->lobby().captainSlot(), cmd(CMD_WEIGH_ANCHOR), now);
    }
};

// Each length in the table is a whole number of turns per player: 2 players get 4 dives, two each,
// while 4 players get 4, one each. The short option brings crews of 2 and 3 down to one turn each.
TEST_F(GamePhases, CampaignLengthByCrew) {
    struct Case { int players; bool shortGame; int length; };
    const Case cases[] = {{2, false, 4}, {3, false, 6}, {4, false, 4}, {6, false, 6}, {2, true, 2}, {3, true, 3}};
    for (const Case& c : cases) {
        GameOptions o;
        o.shortGame = c.shortGame;
        makeGame(c.players, o);
        game->handleCommand(0, cmd(CMD_START), now);
        EXPECT_EQ(game->lobby().campaignLength, c.length);
        EXPECT_EQ(game->lobby().phase, BRIEFING);
        // The lowest bit is set, so a campaign seed is odd and can't be zero.
        EXPECT_EQ(game->lobby().campaignSeed & 1, 1);
        // Rebuilding the first wreck from the seed and length must give the same spec, so nothing
        // else may influence it.
        EXPECT_EQ(game->lobby().wreck, makeRandomWreck(uint32_t(game->lobby().campaignSeed), 0, 0, c.length));
    }
}

// Tries each refusal separately: a host alone, then a second player who is not the host. The last
// start differs from the refused ones just in having both conditions met.
TEST_F(GamePhases, StartNeedsTheHostAndTwoPlayers) {
    makeGame(1);
    game->handleCommand(0, cmd(CMD_START), now);
    EXPECT_EQ(game->lobby().phase, LOBBY);
    game->addPlayer("B", now);
    game->handleCommand(1, cmd(CMD_START), now);
    EXPECT_EQ(game->lobby().phase, LOBBY);
    game->handleCommand(0, cmd(CMD_START), now);
    EXPECT_EQ(game->lobby().phase, BRIEFING);
}

TEST_F(GamePhases, BriefingEndsAtItsDeadlineOrWhenAllAreReady) {
    makeGame(3);
    game->handleCommand(0, cmd(CMD_START), now);
    // Kept as a value, because the lobby's own deadline is overwritten when the dive begins.
    const double deadline = game->lobby().deadline;
    EXPECT_DOUBLE_EQ(deadline, now + 25.0);
    game->handleCommand(1, cmd(CMD_READY), now);
    game->handleCommand(1, cmd(CMD_READY), now);  // toggled back
    EXPECT_EQ(game->lobby().players[1].ready, 0);
    // Stops 0.1 s short of the 25 s briefing to show that the phase doesn't end early.
    run(24.9);
    EXPECT_EQ(game->lobby().phase, BRIEFING);
    while (game->lobby().phase == BRIEFING) step();
    EXPECT_EQ(game->lobby().phase, DIVE);
    EXPECT_GE(now, deadline);
    // The change happens on the first step at or after the deadline, so the clock may overshoot
    // slightly. The dive's 300 s are then counted from that step, not from the old deadline.
    EXPECT_LT(now, deadline + 0.02);
    EXPECT_DOUBLE_EQ(game->lobby().deadline, now + 300.0);

    makeGame(3);
    game->handleCommand(0, cmd(CMD_START), now);
    // Slot 2 never became ready. If absent players counted, the two who remain could not start the
    // dive.
    game->removePlayer(2, now);  // an absent slot never blocks
    allReady();
    step();
    EXPECT_EQ(game->lobby().phase, DIVE);
}

TEST_F(GamePhases, TallyVotesAndTheFairCoin) {
    struct Case { int votes[4]; int winner; };  // -1: the coin decides
    // In order: a 3 to 1 majority, a 2 to 1 majority with one abstention, a 2 to 2 tie, and no
    // votes at all. The last two leave the choice to the coin.
    const Case cases[] = {
        {{0, 0, 0, 1}, 0}, {{1, 1, -1, 0}, 1}, {{0, 0, 1, 1}, -1}, {{-1, -1, -1, -1}, -1},
    };
    for (const Case& c : cases) {
        makeGame(4);
        game->handleCommand(0, cmd(CMD_START), now);
        allReady();
        step();
        // Ends the dive without playing it, which opens the tally with its two offers.
        Seam::endDive(*game, now, END_ANCHOR_WEIGHED);
        ASSERT_EQ(game->lobby().phase, TALLY);
        ASSERT_EQ(game->lobby().offerCount, 2);
        for (int i = 0; i < 4; ++i)
            if (c.votes[i] >= 0) game->handleCommand(i, cmd(CMD_VOTE, int16_t(c.votes[i])), now);
        game->handleCommand(0, cmd(CMD_VOTE, 2), now);   // no third offer
        // In the rows where slot 0 has voted, this also shows that -1 can't be sent to withdraw a
        // vote; it marks an empty vote in the state but is refused as a command.
        game->handleCommand(0, cmd(CMD_VOTE, -1), now);  // no such offer
        EXPECT_EQ(game->lobby().players[0].vote, c.votes[0]);
        // Copied before the tally closes, since the comparison comes after the game has moved on
        // to the next briefing.
        const std::array<WreckSpec, 2> offers = game->lobby().offers;
        // Tossing a copy of the generator predicts the game's own toss without using it up. This
        // holds as long as nothing else draws from the generator before the tally is settled.
        Rng coin = Seam::rng(*game);
        const int expect = c.winner >= 0 ? c.winner : (coin.coin() ? 1 : 0);
        // Nobody is ready, so the tally has to run out by itself.
        run(30.05);
        EXPECT_EQ(game->lobby().phase, BRIEFING);
        EXPECT_EQ(game->lobby().wreck, offers[size_t(expect)]);
        for (const PlayerSlot& p : game->lobby().players) EXPECT_EQ(p.vote, -1);
    }
}

TEST_F(GamePhases, LastTallyEndsOrGoesToTheStoryWreck) {
    // Two and three map pieces sit on either side of the threshold for the story wreck.
    for (int pieces : {2, 3}) {
        GameOptions o;
        o.shortGame = 1;
        makeGame(2, o);
        game->handleCommand(0, cmd(CMD_START), now);
        for (int dive = 0; dive < 2; ++dive) {
            allReady();
            step();
            Seam::endDive(*game, now, END_ANCHOR_WEIGHED);
            ASSERT_EQ(game->lobby().phase, TALLY);
            // The second tally is left open, so that the map pieces can be set before the game
            // decides where to go next.
            if (dive == 0) {
                allReady();
                step();
            }
        }
        // A short voyage for two has 2 dives, so after the second there is no ordinary wreck left
        // to vote on.
        EXPECT_EQ(game->lobby().offerCount, 0);
        // Must be written before the tally ends, because the count is read at that moment.
        lobby().mapPieces = pieces;
        allReady();
        step();
        if (pieces == 2) {
            EXPECT_EQ(game->lobby().phase, ENDING);
            continue;
        }
        ASSERT_EQ(game->lobby().phase, BRIEFING);
        EXPECT_EQ(game->lobby().storyWreck, 1);
        EXPECT_EQ(game->lobby().wreck, makeStoryWreck(game->lobby().campaignSeed));
        EXPECT_EQ(game->lobby().songIndex, 2);  // the story song
        allReady();
        step();
        EXPECT_DOUBLE_EQ(game->lobby().deadline, now + 480.0);  // 300 x 1.6
        // The first story dive without the bell: one more try.
        Seam::endDive(*game, now, END_RESCUED);
        EXPECT_EQ(game->lobby().phase, TALLY);
        EXPECT_EQ(game->lobby().offerCount, 0);
        EXPECT_EQ(game->lobby().resultText, "RETOUR SANS CONNAISSANCE\u00a0: RIEN. UN ESSAI DE PLUS");
        allReady();
        step();
        EXPECT_EQ(game->lobby().phase, BRIEFING);
        EXPECT_EQ(game->lobby().storyWreck, 1);
        allReady();
        step();
        Seam::endDive(*game, now, END_RESCUED);
        // The extra try is granted once: a second story dive without the bell ends the voyage.
        EXPECT_EQ(game->lobby().phase, ENDING);
        EXPECT_EQ(game->lobby().balladTitle, "LA CLOCHE EST RESTÉE AU FOND");
        // Two ordinary dives and two story dives; failed story dives count as well.
        EXPECT_EQ(game->lobby().divesDone, 4);
    }
}

// Sets up the winning case by hand: the story flag, one bell, and a basket that already holds it.
TEST_F(DiveFixture, BellOnTheStoryWreckEndsTheVoyage) {
    startDive(2);
    lobby().storyWreck = 1;
    // Replacing the whole list makes the bell item 0, the index the basket refers to below. Its
    // state and the basket entry are set together so that they agree.
    snap().items = {testing_support::item(BELL, {1, 4})};
    snap().items[0].state = ITEM_IN_BASKET;
    snap().basket = {0};
    Seam::endDive(*game, now, END_ANCHOR_WEIGHED);
    EXPECT_EQ(game->lobby().phase, ENDING);
    EXPECT_EQ(game->lobby().bellRaised, 1);
    EXPECT_EQ(game->lobby().score, 300);
    EXPECT_EQ(game->lobby().resultText, "RETOUR À BORD\u00a0: CLOCHE");
    EXPECT_EQ(game->lobby().balladTitle, "LA CLOCHE EST À BORD\u00a0!");
    EXPECT_EQ(game->lobby().diverSlot, -1);
    // The ending has no time limit, shown as a deadline of zero.
    EXPECT_EQ(game->lobby().deadline, 0.0);
}

// Compares the snapshot on the first step of a dive with the layout it is built from. Items must
// match in number and order, since they are paired by index.
TEST_F(GamePhases, DiveStartState) {
    makeGame(2);
    game->handleCommand(0, cmd(CMD_START), now);
    allReady();
    step();
    const Snapshot& s = game->snapshot();
    const Wreck& w = game->layout();
    EXPECT_EQ(s.pumpRate, 0.55f);
    EXPECT_EQ(s.hoseLength, 6.0f);
    EXPECT_EQ(s.diverState, DIVER_ON_DECK);
    EXPECT_EQ(s.diverPos, w.boatPoint);
    EXPECT_EQ(s.diverHeight, 1.5f);
    ASSERT_EQ(s.items.size(), w.items.size());
    for (size_t i = 0; i < s.items.size(); ++i) {
        EXPECT_EQ(s.items[i].kind, w.items[i].kind);
        EXPECT_EQ(s.items[i].pos, w.items[i].pos);
        EXPECT_EQ(s.items[i].state, ITEM_FREE);
    }
    EXPECT_EQ(s.eelStates.size(), w.eelLairs.size());
    // The shark starts 12 units along x from its centre, not on it.
    EXPECT_EQ(s.sharkPos, (w.sharkCenter + Vec2{12, 0}));
    EXPECT_EQ(game->lobby().players[game->lobby().diverSlot].divesAsDiver, 1);
    EXPECT_TRUE(game->lobby().schedule.empty());  // the song waits for the descent
    // The first surge warns 27 to 42 s into the dive.
    EXPECT_GE(Seam::surgeTimer(*game), 35.0f);
    // Set against the warning times above, the timer runs 8 s longer: 35 - 8 = 27 and 50 - 8 = 42.
    EXPECT_LT(Seam::surgeTimer(*game), 50.0f);
}

TEST_F(GamePhases, HauntedWreckGhosts) {
    makeGame(2);
    game->handleCommand(0, cmd(CMD_START), now);
    WreckSpec spec = game->lobby().wreck;
    // Assignment drops the other hazards the random wreck may have had.
    spec.hazards = HAZARD_HAUNTED;
    lobby().wreck = spec;
    // The layout is expanded at the briefing: start a fresh one on the haunted spec.
    Seam::layout(*game) = Wreck(spec);
    // Readiness comes after both edits, because the ghosts are placed from the spec and layout
    // when the dive starts.
    allReady();
    step();
    const Snapshot& s = game->snapshot();
    ASSERT_EQ(s.ghosts.size(), 3u);
    for (size_t g = 0; g < 3; ++g) {
        // The index wraps round when there are fewer rooms than ghosts: with 2 rooms, ghosts 0, 1
        // and 2 belong to rooms 0, 1 and 0. Each may start up to 1.5 off the centre on either
        // axis.
        const Vec2 c = game->layout().rooms[g % game->layout().rooms.size()].center;
        EXPECT_LE(std::fabs(s.ghosts[g].x - c.x), 1.5f);
        EXPECT_LE(std::fabs(s.ghosts[g].y - c.y), 1.5f);
    }
}

TEST_F(DiveFixture, TimeUpRaisesItsEventOnceAndGoesOn) {
    GameOptions o;
    // A 2 s limit lets the run below pass it by a full second.
    o.diveSeconds = 2.0f;
    startDive(2, 7, o);
    run(3.0);
    std::vector<Event> ev = events();
    EXPECT_EQ(count(ev, EV_TIME_UP), 1);
    EXPECT_EQ(game->snapshot().timeUp, 1);
    EXPECT_EQ(game->lobby().phase, DIVE);
    run(1.0);
    // Relies on events() handing out each event once, so this count covers just the last second.
    EXPECT_EQ(count(events(), EV_TIME_UP), 0);
}

TEST_F(GamePhases, NewVoyageKeepsLobbyPostsOnlyFromTheLobby) {
    makeGame(4);
    game->handleCommand(0, cmd(CMD_DIVER_CHOICE, 2), now);
    // A full copy, to compare posts and counter after the start has changed the lobby.
    const LobbyState before = game->lobby();
    game->handleCommand(0, cmd(CMD_START), now);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(game->lobby().players[i].posts, before.players[i].posts);
    EXPECT_EQ(game->lobby().diverSlot, 2);
    EXPECT_EQ(game->lobby().changeCounter, before.changeCounter + 2);
    // From ENDING the posts are dealt afresh (the ending clears the diver).
    lobby().phase = ENDING;
    lobby().diverSlot = -1;
    // A leftover from the previous voyage that the new start has to wipe.
    lobby().players[1].divesAsDiver = 3;
    game->handleCommand(0, cmd(CMD_START), now);
    EXPECT_EQ(game->lobby().diverSlot, 2);  // still the chosen slot
    EXPECT_EQ(game->lobby().players[1].divesAsDiver, 0);  // deeds cleared
    EXPECT_EQ(game->lobby().phase, BRIEFING);
}

// Which operations raise the change counter, and by how much.
TEST_F(GamePhases, ChangeCounterRisesExactlyWhereItShould) {
    makeGame(2);
    int last = game->lobby().changeCounter;
    // Returns the rise since the previous call and moves the baseline, so each check covers just
    // the operations between two calls.
    auto delta = [&] {
        const int d = game->lobby().changeCounter - last;
        last = game->lobby().changeCounter;
        return d;
    };
    game->handleCommand(0, cmd(CMD_READY), now);
    EXPECT_EQ(delta(), 0);  // not in the lobby
    game->handleCommand(1, cmd(CMD_RENAME, 0, 0, {}, "Bob"), now);
    EXPECT_EQ(delta(), 1);
    game->handleCommand(1, cmd(CMD_RENAME, 0, 0, {}, "Bob"), now);
    EXPECT_EQ(delta(), 0);  // nothing changed
    game->handleCommand(1, cmd(CMD_RENAME, 0, 0, {}, ""), now);
    EXPECT_EQ(delta(), 0);
    game->handleCommand(0, cmd(CMD_DIVER_CHOICE, 1), now);
    EXPECT_EQ(delta(), 1);
    game->addPlayer("C", now);
    EXPECT_EQ(delta(), 1);
    game->removePlayer(1, now);  // the chosen diver: choice reset, then the leave
    EXPECT_EQ(delta(), 2);
    game->removePlayer(1, now);
    EXPECT_EQ(delta(), 0);
    // The newcomer takes the freed slot 1, so slots 0 to 2 are filled again for the ready commands
    // below.
    game->addPlayer("B", now);
    EXPECT_EQ(delta(), 1);
    game->handleCommand(0, cmd(CMD_START), now);
    EXPECT_EQ(delta(), 2);  // the new voyage, then its briefing
    game->handleCommand(1, cmd(CMD_READY), now);
    EXPECT_EQ(delta(), 1);
    game->handleCommand(0, cmd(CMD_READY), now);
    game->handleCommand(2, cmd(CMD_READY), now);
    // Discards the rises from the last two ready commands, leaving the dive's start to be measured
    // alone.
    delta();
    step();
    ASSERT_EQ(game->lobby().phase, DIVE);
    EXPECT_EQ(delta(), 1);  // the dive starts
    const int captain = game->lobby().captainSlot();
    const int lookoutSlot = holder(LOOKOUT);
    game->handleCommand(lookoutSlot, cmd(CMD_BELL), now);
    game->handleCommand(lookoutSlot, cmd(CMD_MARKER, 0, 0, {1, 1}), now);
    EXPECT_EQ(delta(), 0);  // deeds and snapshot only
    game->handleCommand(captain, cmd(CMD_SILENCE), now);
    EXPECT_EQ(delta(), 1);  // everyone must see the order at once
    EXPECT_EQ(game->lobby().silence, 1);
    Seam::startSong(*game, now);
    EXPECT_EQ(delta(), 1);
    // Stopping the song also lifts the silence ordered above, and both changes together cost one
    // rise.
    Seam::stopSong(*game, now + 5);
    EXPECT_EQ(delta(), 1);
    EXPECT_EQ(game->lobby().silence, 0);
    Seam::stopSong(*game, now + 6);
    EXPECT_EQ(delta(), 0);  // nothing plays
    step();
    EXPECT_EQ(delta(), 0);  // an ordinary dive tick
    Seam::endDive(*game, now, END_ANCHOR_WEIGHED);
    EXPECT_EQ(delta(), 1);
    game->handleCommand(0, cmd(CMD_VOTE, 1), now);
    EXPECT_EQ(delta(), 1);
}

// Two players, a short voyage, from the lobby to the ballad.
TEST_F(GamePhases, ScriptedShortVoyage) {
    GameOptions o = GameOptions::shortVoyage();
    makeGame(2, o, 99);
    game->handleCommand(1, cmd(CMD_RENAME, 0, 0, {}, "Bosco"), now);
    // The value -2 asks for turns, so the two players should dive one after the other.
    game->handleCommand(0, cmd(CMD_DIVER_CHOICE, -2), now);
    game->handleCommand(0, cmd(CMD_START), now);
    ASSERT_EQ(game->lobby().campaignLength, 2);
    std::vector<int> divers;
    for (int dive = 0; dive < 2; ++dive) {
        ASSERT_EQ(game->lobby().phase, BRIEFING);
        EXPECT_EQ(game->lobby().divesDone, dive);
        run(15.05);  // the briefing runs out
        ASSERT_EQ(game->lobby().phase, DIVE);
        divers.push_back(game->lobby().diverSlot);
        scriptedDive();
        // Also catches a scripted dive that gave up halfway, since its own assertions don't stop
        // this test.
        ASSERT_EQ(game->lobby().phase, TALLY);
        EXPECT_EQ(game->lobby().resultText, "RETOUR À BORD\u00a0: RIEN");
        EXPECT_EQ(game->lobby().offerCount, dive == 0 ? 2 : 0);
        if (dive == 0) {
            game->handleCommand(0, cmd(CMD_VOTE, 1), now);
            game->handleCommand(1, cmd(CMD_VOTE, 1), now);
            // Copied while the offers still stand; both players have voted for this one.
            const WreckSpec chosen = game->lobby().offers[1];
            allReady();
            step();
            EXPECT_EQ(game->lobby().wreck, chosen);
        }
    }
    EXPECT_EQ(divers, (std::vector<int>{0, 1}));  // each in turn
    run(15.05);  // the last tally runs out; no map: the voyage ends
    const LobbyState& l = game->lobby();
    ASSERT_EQ(l.phase, ENDING);
    EXPECT_EQ(l.balladTitle, "CARTE INCOMPLÈTE");
    // At least 16 lines in all. It is a lower bound, so the ballad may run longer.
    ASSERT_GE(l.balladLines.size(), 5u + 3u + 3u + 5u);
    EXPECT_EQ(l.balladLines[0], "LA BALLADE DU HADDOCK");
    bool namesBosco = false;
    for (const std::string& line : l.balladLines) namesBosco = namesBosco || line.find("Bosco") != std::string::npos;
    EXPECT_TRUE(namesBosco);
    EXPECT_EQ(l.players[0].divesAsDiver, 1);
    EXPECT_EQ(l.players[1].divesAsDiver, 1);
    // Picks the player who stayed aboard on the first dive and so worked the winch.
    EXPECT_GT(l.players[divers[0] == 0 ? 1 : 0].winchStrokes, 0);
    // A new voyage from the ending.
    game->handleCommand(0, cmd(CMD_START), now);
    EXPECT_EQ(game->lobby().phase, BRIEFING);
    EXPECT_TRUE(game->lobby().balladLines.empty());
}

}  // namespace
}  // namespace game
