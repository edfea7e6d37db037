/*
 * Checks how a Game admits, names and removes players, and how it deals posts and singing voices
 * among them. Posts are bit masks, so one player can hold several. A deal depends on the number
 * present and on who dives, and a departure is handled differently by phase: a briefing deals
 * again, a dive hands over the leaver's posts, and too few players send the game back to the
 * lobby. The dive tests start from the shared fixture, while the others build a Game directly and
 * pass times by hand.
 */
#include <set>

#include "game_fixture.hpp"

namespace game {
namespace {

using testing_support::cmd;
using testing_support::DiveFixture;
using testing_support::makeSongs;
using Seam = GameTestSeam;

// Collects the masks of everyone present except the diver. A multiset ignores which slot holds
// which mask, which varies with the diver, but still notices a duplicated or lost one.
std::multiset<int> crewMasks(const LobbyState& l) {
    std::multiset<int> m;
    for (int i = 0; i < kMaxPlayers; ++i)
        if (l.players[i].present && i != l.diverSlot) m.insert(l.players[i].posts);
    return m;
}

TEST(GamePlayers, Construction) {
    std::vector<song::Song> songs = makeSongs();
    GameOptions o;
    o.seed = 3;
    o.shortGame = 1;
    Game g(&songs, o);
    EXPECT_EQ(g.lobby().changeCounter, 1);
    EXPECT_EQ(g.lobby().phase, LOBBY);
    EXPECT_EQ(g.lobby().diverSlot, -1);
    EXPECT_EQ(g.lobby().diverChoice, -1);
    EXPECT_EQ(g.lobby().songIndex, 0);
    EXPECT_EQ(g.lobby().shortGame, 1);
    // A game without a song list must still construct and admit players.
    Game none(nullptr, o);
    EXPECT_EQ(none.lobby().songIndex, 0);
    EXPECT_EQ(none.addPlayer("A", 0), 0);
}

TEST(GamePlayers, AdmissionAndNames) {
    std::vector<song::Song> songs = makeSongs();
    Game g(&songs, GameOptions{});
    EXPECT_EQ(g.addPlayer("Host", 0), 0);
    EXPECT_EQ(g.lobby().diverSlot, 0);  // a lone player dives with no crew
    EXPECT_EQ(g.lobby().players[0].posts, DIVER);
    // Twenty letters are cut to 16.
    EXPECT_EQ(g.addPlayer("abcdefghijklmnopqrst", 0), 1);
    EXPECT_EQ(g.lobby().players[1].name, "abcdefghijklmnop");
    // Control characters are removed rather than replaced, so the letters close up.
    EXPECT_EQ(g.addPlayer("x\n\ty\x1b", 0), 2);
    EXPECT_EQ(g.lobby().players[2].name, "xy");
    // An empty name gets a default numbered from one: slot 3 becomes 4.
    EXPECT_EQ(g.addPlayer("", 0), 3);
    EXPECT_EQ(g.lobby().players[3].name, "MARIN 4");
    // The name is cleaned before it is tested for emptiness, so one made of control characters
    // alone gets the default too.
    EXPECT_EQ(g.addPlayer("\x01\x02", 0), 4);
    EXPECT_EQ(g.lobby().players[4].name, "MARIN 5");
    // Fifteen letters and a two-byte character make 17 bytes. A plain cut at 16 would keep half of
    // that character, so all of it goes.
    EXPECT_EQ(g.addPlayer("abcdefghijklmno\xc3\xa9", 0), 5);
    EXPECT_EQ(g.lobby().players[5].name, "abcdefghijklmno");  // never half a character
    // All six slots are taken now. A refused player must leave the whole lobby state as it was,
    // counter included.
    const LobbyState before = g.lobby();
    EXPECT_EQ(g.addPlayer("Seventh", 0), -1);
    EXPECT_EQ(g.lobby(), before);
    // A returning player gets fresh deeds in the freed slot.
    g.removePlayer(2, 0);
    EXPECT_EQ(g.addPlayer("New", 0), 2);
    EXPECT_EQ(g.lobby().players[2].vote, -1);
}

TEST(GamePlayers, PostsByPlayerCount) {
    struct Case { int players; std::multiset<int> crew; };
    // From 2 to 5 players the crew masks always add up to 30, split ever more finely: 30, then 18
    // + 12, then 18 + 4 + 8, then 2 + 4 + 8 + 16. A sixth player brings the extra bit 32.
    const Case cases[] = {
        {2, {30}}, {3, {18, 12}}, {4, {18, 4, 8}}, {5, {2, 4, 8, 16}}, {6, {2, 4, 8, 16, 32}},
    };
    std::vector<song::Song> songs = makeSongs();
    for (const Case& c : cases) {
        // Several seeds, because the deal must keep its shape whichever diver is drawn.
        for (uint32_t seed = 1; seed < 6; ++seed) {
            GameOptions o;
            o.seed = seed;
            Game g(&songs, o);
            for (int i = 0; i < c.players; ++i) g.addPlayer("P", 0);
            const LobbyState& l = g.lobby();
            ASSERT_GE(l.diverSlot, 0);
            EXPECT_EQ(l.players[l.diverSlot].posts, DIVER);
            EXPECT_EQ(crewMasks(l), c.crew) << c.players;
            for (int i = 0; i < c.players; ++i) {
                // The captain calls when there is someone else aboard to answer. With two players
                // the lone crew member is captain as well, but sings the response.
                int want = i == l.diverSlot ? VOICE_SILENT
                           : (c.players > 2 && (l.players[i].posts & CAPTAIN)) ? VOICE_CALL
                                                                                : VOICE_RESPONSE;
                EXPECT_EQ(l.players[i].voice, want) << c.players << " slot " << i;
            }
        }
    }
}

TEST(GamePlayers, DiverChoiceTakesTurnsAndFallsBack) {
    std::vector<song::Song> songs = makeSongs();
    Game g(&songs, GameOptions{});
    for (int i = 0; i < 3; ++i) g.addPlayer("P", 0);
    g.handleCommand(0, cmd(CMD_DIVER_CHOICE, -2), 0);
    EXPECT_EQ(g.lobby().diverChoice, -2);
    EXPECT_EQ(g.lobby().diverSlot, 0);  // dives done 0: the first present slot
    g.handleCommand(0, cmd(CMD_DIVER_CHOICE, 2), 0);
    EXPECT_EQ(g.lobby().diverSlot, 2);
    g.handleCommand(0, cmd(CMD_DIVER_CHOICE, 5), 0);  // empty slot: ignored
    EXPECT_EQ(g.lobby().diverChoice, 2);
    g.handleCommand(1, cmd(CMD_DIVER_CHOICE, 1), 0);  // only the host chooses
    EXPECT_EQ(g.lobby().diverChoice, 2);
    // Losing the chosen diver resets the choice to -1 and puts someone else in the post, so the
    // lobby never points at an empty slot.
    g.removePlayer(2, 0);
    EXPECT_EQ(g.lobby().diverChoice, -1);
    EXPECT_NE(g.lobby().diverSlot, 2);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class GamePlayersInDive : public DiveFixture {};

// Posts stay fixed during a dive, so a late arrival gets a voice but no work, and nobody else's
// duties move.
TEST_F(GamePlayersInDive, JoiningDuringADiveGetsNoPost) {
    startDive(3);
    const LobbyState before = game->lobby();
    const int slot = game->addPlayer("Late", now);
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(game->lobby().players[3].posts, 0);
    EXPECT_EQ(game->lobby().players[3].voice, VOICE_RESPONSE);
    EXPECT_EQ(game->lobby().diverSlot, before.diverSlot);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(game->lobby().players[i].posts, before.players[i].posts);
    EXPECT_EQ(game->lobby().changeCounter, before.changeCounter + 1);
}

TEST_F(GamePlayersInDive, LeaversPostsGoToTheLeastBusy) {
    startDive(5);
    // A reference into the running game, so the posts written below are the ones the removal works
    // on.
    LobbyState& l = lobby();
    // Diver 0; winch 1; captain and lookout 2; hose 3; bosun 4.
    l.diverSlot = 0;
    l.players[0].posts = DIVER;
    l.players[1].posts = WINCH;
    l.players[2].posts = CAPTAIN | LOOKOUT;
    l.players[3].posts = HOSE;
    l.players[4].posts = BOSUN;
    // Slots 3 and 4 hold one post each and slot 2 holds two. The winch goes to slot 3, the lower
    // of the two least busy.
    game->removePlayer(1, now);
    EXPECT_EQ(l.players[3].posts, HOSE | WINCH);
    EXPECT_EQ(l.players[1].posts, 0);
    EXPECT_EQ(l.phase, DIVE);
}

TEST_F(GamePlayersInDive, DiverLeavingEndsTheDive) {
    startDive(3);
    const int d = diver();
    game->removePlayer(d, now);
    EXPECT_EQ(game->lobby().phase, TALLY);
    EXPECT_EQ(game->lobby().resultText, "PLONGÉE INTERROMPUE\u00a0: RIEN");
    // The next briefing hands the posts out afresh among those present.
    game->handleCommand(0 == d ? 1 : 0, cmd(CMD_READY), now);
    // The first remaining player is ready already, and a second command would undo that.
    for (int i = 0; i < 3; ++i)
        if (i != d && !game->lobby().players[i].ready) game->handleCommand(i, cmd(CMD_READY), now);
    step();
    EXPECT_EQ(game->lobby().phase, BRIEFING);
    EXPECT_NE(game->lobby().diverSlot, d);
    EXPECT_TRUE(game->lobby().players[game->lobby().diverSlot].present);
}

TEST_F(GamePlayersInDive, SecondToLastLeavingFallsBackToLobby) {
    startDive(2);
    Seam::endDive(*game, now, END_ANCHOR_WEIGHED);
    ASSERT_EQ(game->lobby().phase, TALLY);
    // One player can't carry on, so the voyage is dropped: deadline, song schedule and dive count
    // are all cleared, and the one who stays becomes diver again.
    game->removePlayer(1, now);
    const LobbyState& l = game->lobby();
    EXPECT_EQ(l.phase, LOBBY);
    EXPECT_EQ(l.deadline, 0.0);
    EXPECT_EQ(l.diverSlot, 0);
    EXPECT_EQ(l.players[0].posts, DIVER);
    EXPECT_EQ(l.crewCount(), 0);
    EXPECT_TRUE(l.schedule.empty());
    EXPECT_EQ(l.divesDone, 0);
}

TEST(GamePlayers, DiverLeavingDuringBriefingGetsANewDiver) {
    std::vector<song::Song> songs = makeSongs();
    GameOptions o;
    o.seed = 11;
    Game g(&songs, o);
    for (int i = 0; i < 4; ++i) g.addPlayer("P", 0);
    g.handleCommand(0, cmd(CMD_START), 0);
    ASSERT_EQ(g.lobby().phase, BRIEFING);
    const int d = g.lobby().diverSlot;
    // Outside a dive the posts are dealt again from scratch, so the three who remain get the
    // normal three-player split, not the leaver's duties on top of their own.
    g.removePlayer(d, 1);
    const LobbyState& l = g.lobby();
    ASSERT_GE(l.diverSlot, 0);
    EXPECT_NE(l.diverSlot, d);
    EXPECT_TRUE(l.players[l.diverSlot].present);
    EXPECT_EQ(l.players[l.diverSlot].posts, DIVER);
    EXPECT_EQ(crewMasks(l), (std::multiset<int>{18, 12}));
}

TEST(GamePlayers, TwoPlayersCrewHoldsEveryPostAndSingsTheResponse) {
    std::vector<song::Song> songs = makeSongs();
    Game g(&songs, GameOptions{});
    g.addPlayer("A", 0);
    g.addPlayer("B", 0);
    const LobbyState& l = g.lobby();
    // With slots 0 and 1 in use, subtracting the diver's slot from 1 gives the other player.
    const int crew = 1 - l.diverSlot;
    EXPECT_EQ(l.players[crew].posts, 30);
    EXPECT_EQ(l.players[crew].voice, VOICE_RESPONSE);
    EXPECT_EQ(l.captainSlot(), crew);
}

}  // namespace
}  // namespace game
