/*
 * Checks how a player's counters turn into a verse of the ballad, first by the scores the themes
 * get for one player, then by the theme each player ends up with in a composed lobby. The scoring
 * test fills a PlayerSlot and reads the returned list; the composer tests fill a LobbyState, call
 * composeBallad and read its title and lines. Those lines carry no theme number, so versesOf finds
 * it by producing candidate verses with the text functions and comparing. Opening and ending are
 * compared with the same functions' output.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "game/ballad.hpp"
#include "text/ballad_texts.hpp"

namespace game {
namespace {

bool hasTheme(const std::vector<BalladTheme>& c, int theme) {
    return std::any_of(c.begin(), c.end(), [&](const BalladTheme& t) { return t.theme == theme; });
}

// Gives null when the theme was not offered. The pointer leads into c, so the list has to be kept
// in a variable for as long as the result is used.
const BalladTheme* theme(const std::vector<BalladTheme>& c, int t) {
    for (const BalladTheme& b : c)
        if (b.theme == t) return &b;
    return nullptr;
}

// Everything but presence and name stays at its default, so a test sets only the counters it is
// about.
PlayerSlot player(const char* name) {
    PlayerSlot p;
    p.present = 1;
    p.name = name;
    return p;
}

// The verses the ballad sang, as (name, theme) in order.
std::vector<std::pair<std::string, int>> versesOf(const LobbyState& l) {
    std::vector<std::pair<std::string, int>> out;
    size_t i = 5;  // after the opening
    // A verse takes three lines, two of text and a blank one, and all three must exist before they
    // are read.
    while (i + 2 < l.balladLines.size()) {
        bool matched = false;
        for (const PlayerSlot& p : l.players) {
            if (p.name.empty()) continue;
            for (int t = 0; t <= 16 && !matched; ++t) {
                // Which counter a verse quotes depends on its theme, so each one that might appear
                // is tried, and 0 for the rest.
                for (int32_t count : {p.bellsRung, p.repairs, p.goodStrokes, p.itemsBasketed, 0}) {
                    std::vector<std::string> v = text::balladVerse(t, p.name, count, l.bellRaised != 0);
                    if (l.balladLines[i] == v[0] && l.balladLines[i + 1] == v[1]) {
                        out.push_back({p.name, t});
                        matched = true;
                        // Leaves only the loop over counts; the matched flag then ends the loop
                        // over themes and the one over players.
                        break;
                    }
                }
            }
            if (matched) break;
        }
        // The first group that is no known verse belongs to the ending, so the walk stops there.
        if (!matched) break;
        EXPECT_EQ(l.balladLines[i + 2], "");
        i += 3;
    }
    return out;
}

TEST(BalladThemes, ScoresAndConditions) {
    PlayerSlot p = player("A");
    p.lost = 1;
    p.passedOut = 2;
    std::vector<BalladTheme> c = scoreBalladThemes(p);
    ASSERT_TRUE(theme(c, 0));
    EXPECT_EQ(theme(c, 0)->score, 10.0f);
    // The lost diver also passed out twice, yet theme 1 is not offered beside theme 0.
    EXPECT_FALSE(hasTheme(c, 1));
    // Theme 16 closes the list with a low score, so there is always something left to sing here.
    EXPECT_EQ(c.back().theme, 16);
    EXPECT_EQ(c.back().score, 0.5f);

    PlayerSlot s = player("B");
    s.linesSung = 8;
    s.lineScoreSum = 4.0f;  // mean 0.5
    c = scoreBalladThemes(s);
    EXPECT_FALSE(hasTheme(c, 9));
    EXPECT_FALSE(hasTheme(c, 10));
    s.lineScoreSum = 7.2f;  // mean 0.9
    c = scoreBalladThemes(s);
    ASSERT_TRUE(theme(c, 9));
    // That is 3.1.
    EXPECT_NEAR(theme(c, 9)->score, 0.15f * 4 + 2.5f, 1e-5f);
    s.lineScoreSum = 2.0f;  // mean 0.25
    c = scoreBalladThemes(s);
    ASSERT_TRUE(theme(c, 10));
    EXPECT_EQ(theme(c, 10)->score, 2.5f);
    // The same sum over seven lines is a mean of about 0.29, and theme 10 is gone.
    s.linesSung = 7;
    EXPECT_FALSE(hasTheme(scoreBalladThemes(s), 10));

    PlayerSlot w = player("C");
    // Either side of the threshold: 19 good strokes offer nothing, 20 offer theme 14.
    w.goodStrokes = 19;
    EXPECT_FALSE(hasTheme(scoreBalladThemes(w), 14));
    w.goodStrokes = 20;
    const std::vector<BalladTheme> wc = scoreBalladThemes(w);
    const BalladTheme* t14 = theme(wc, 14);
    ASSERT_TRUE(t14);
    EXPECT_EQ(t14->count, 20);
    EXPECT_NEAR(t14->score, 2.4f, 1e-6f);

    PlayerSlot all = player("D");
    all.mapPiecesFound = 1;
    all.cursedGoldFound = 1;
    all.equipmentFound = 1;
    all.eelsCalmed = 1;
    all.eelBites = 1;
    all.sharkBites = 1;
    all.ghostTouches = 1;
    all.bellsRung = 5;
    all.surprisesAnswered = 1;
    all.repairs = 3;
    all.itemsBasketed = 2;
    all.valueBasketed = 100;
    c = scoreBalladThemes(all);
    // Indexed by theme, 0 to 16; a negative entry means the theme must be absent.
    const float want[17] = {-1, -1, 7, 6, 4.5f, 4, 4, 5, 4, -1, -1, 2.5f, 4, 3.5f, -1, 2.5f, 0.5f};
    for (int t = 0; t <= 16; ++t) {
        const BalladTheme* b = theme(c, t);
        if (want[t] < 0) {
            EXPECT_FALSE(b) << t;
        } else {
            ASSERT_TRUE(b) << t;
            EXPECT_NEAR(b->score, want[t], 1e-5f) << t;
        }
    }
    // The count is the number the verse quotes: bells rung, repairs made, items basketed.
    EXPECT_EQ(theme(c, 11)->count, 5);
    EXPECT_EQ(theme(c, 13)->count, 3);
    EXPECT_EQ(theme(c, 15)->count, 2);
    for (size_t i = 1; i < c.size(); ++i) EXPECT_LT(c[i - 1].theme, c[i].theme);  // theme order
}

TEST(BalladComposer, PicksOneThemeEachAvoidingRepeats) {
    LobbyState l;
    l.divesDone = 3;
    l.players[0] = player("Anne");
    l.players[0].sharkBites = 2;  // 6
    l.players[0].eelBites = 1;    // 4
    l.players[1] = player("Bart");
    l.players[1].sharkBites = 2;  // 6, taken: falls to eel bites 4
    l.players[1].eelBites = 1;
    l.players[2] = player("Cleo");  // nothing: 16
    l.players[3] = player("Dirk");  // nothing: 16 again
    l.players[4] = player("Gone");
    l.players[4].present = 0;     // left without diving or singing: no verse
    l.players[5] = player("Sang");
    l.players[5].present = 0;
    l.players[5].linesSung = 2;   // left, but sang: a verse
    l.composeBallad();
    EXPECT_EQ(l.balladTitle, "CARTE INCOMPLÈTE");
    ASSERT_GE(l.balladLines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(l.balladLines.begin(), l.balladLines.begin() + 5), text::balladIntro(3));
    // Gone has no verse. Theme 16 comes three times, since the fallback may repeat where the
    // scored themes may not.
    const std::vector<std::pair<std::string, int>> want = {
        {"Anne", 7}, {"Bart", 6}, {"Cleo", 16}, {"Dirk", 16}, {"Sang", 16}};
    EXPECT_EQ(versesOf(l), want);
    // Five lines of opening, five verses of three lines and five of ending: 25.
    EXPECT_EQ(l.balladLines.size(), 5u + 3u * 5u + 5u);
    const std::vector<std::string> ending = text::balladEnding(false, false, 0);
    EXPECT_EQ(std::vector<std::string>(l.balladLines.end() - 5, l.balladLines.end()), ending);
}

TEST(BalladComposer, TiesKeepThemeOrderAndLowScoresFallBack) {
    LobbyState l;
    l.players[0] = player("Anne");
    l.players[0].eelsCalmed = 1;  // 4
    l.players[0].eelBites = 1;    // 4: the earlier theme wins the tie
    l.players[1] = player("Bart");
    l.players[1].eelsCalmed = 1;  // 5 is taken
    l.players[1].eelBites = 1;    // 6 is free
    l.players[2] = player("");    // no name: no verse
    l.players[2].divesAsDiver = 1;
    l.composeBallad();
    // Both players score 4 for themes 5 and 6. Anne takes 5, the earlier, which leaves 6 for Bart.
    const std::vector<std::pair<std::string, int>> want = {{"Anne", 5}, {"Bart", 6}};
    EXPECT_EQ(versesOf(l), want);
}

TEST(BalladComposer, GoldTotalAndTitle) {
    LobbyState l;
    l.bellRaised = 1;
    l.storyWreck = 1;
    l.score = 500;
    l.cursedGoldValue = 120;
    l.composeBallad();
    // The escape is a no-break space before the exclamation mark; a plain space would not match.
    EXPECT_EQ(l.balladTitle, "LA CLOCHE EST À BORD\u00a0!");
    // With the bell raised the cursed gold counts twice: 500 + 2 x 120 = 740. Without it, below,
    // the total stays at 500.
    const std::vector<std::string> ending = text::balladEnding(true, true, 740);
    EXPECT_EQ(std::vector<std::string>(l.balladLines.end() - 5, l.balladLines.end()), ending);
    l.bellRaised = 0;
    l.composeBallad();
    EXPECT_EQ(l.balladTitle, "LA CLOCHE EST RESTÉE AU FOND");
    EXPECT_EQ(std::vector<std::string>(l.balladLines.end() - 5, l.balladLines.end()),
              text::balladEnding(false, true, 500));
    // Composing again replaces the lines rather than adding to them.
    const size_t n = l.balladLines.size();
    l.composeBallad();
    EXPECT_EQ(l.balladLines.size(), n);
}

}  // namespace
}  // namespace game
