/*
 * Checks the ballad's French texts mostly by their shape: how many lines there are, where the name
 * and the numbers stand, and which inputs change the wording. Only the titles are compared in
 * full, so verses can be reworded while these marks hold. The last test gathers the texts and
 * hands each to typographyFault, where an empty answer is a pass.
 */
#include <gtest/gtest.h>

#include "text/ballad_texts.hpp"
#include "typography.hpp"

namespace text {
namespace {

// Once the first flag is set, the second changes nothing.
TEST(BalladTexts, Titles) {
    EXPECT_EQ(bellOutcome(true, false), "LA CLOCHE EST À BORD\u00a0!");
    EXPECT_EQ(bellOutcome(true, true), "LA CLOCHE EST À BORD\u00a0!");
    EXPECT_EQ(bellOutcome(false, true), "LA CLOCHE EST RESTÉE AU FOND");
    EXPECT_EQ(bellOutcome(false, false), "CARTE INCOMPLÈTE");
}

TEST(BalladTexts, Intro) {
    for (int dives : {0, 7}) {
        std::vector<std::string> l = balladIntro(dives);
        ASSERT_EQ(l.size(), 5u);
        EXPECT_EQ(l[0], "LA BALLADE DU HADDOCK");
        EXPECT_EQ(l[1], "");
        // The spaces around the number make sure it stands alone and is not part of a longer one.
        EXPECT_NE(l[2].find(" " + std::to_string(dives) + " "), std::string::npos);
        EXPECT_FALSE(l[3].empty());
        EXPECT_EQ(l[4], "");
    }
}

TEST(BalladTexts, VersesNameTheirPlayer) {
    const std::string name = "Yvonne";
    // The range goes one past each end, and both strays must give the verse of theme 16.
    for (int theme = -1; theme <= 17; ++theme) {
        SCOPED_TRACE(theme);
        std::vector<std::string> v = balladVerse(theme, name, 37, false);
        ASSERT_EQ(v.size(), 2u);
        const int t = theme < 0 || theme > 16 ? 16 : theme;
        // Where the name stands.
        if (t == 7 || t == 8) {
            // npos is also greater than 0, so a missing name would pass this line; the next one
            // catches it.
            EXPECT_GT(v[0].find(name), 0u);
            EXPECT_NE(v[0].find(name), std::string::npos);
        } else if (t == 12) {
            EXPECT_EQ(v[1].find(name), 0u);
        } else {
            EXPECT_EQ(v[0].find(name), 0u);
        }
        if (t == 0 || t == 1 || t == 6 || t == 13) { EXPECT_NE(v[1].find(name), std::string::npos); }
        // Only themes 11, 13, 14 and 15 sing the count.
        const bool counts = t == 11 || t == 13 || t == 14 || t == 15;
        // The name has no digits, so a 37 can only come from the count.
        EXPECT_EQ((v[0] + v[1]).find("37") != std::string::npos, counts);
        if (t == 15) { EXPECT_NE(v[1].find("37"), std::string::npos); }
        if (t == 11 || t == 13 || t == 14) { EXPECT_NE(v[0].find("37"), std::string::npos); }
        // Only theme 3 depends on the bell.
        EXPECT_EQ(balladVerse(theme, name, 37, true) != v, t == 3);
    }
    EXPECT_EQ(balladVerse(17, name, 1, false), balladVerse(16, name, 1, false));
    EXPECT_EQ(balladVerse(-1, name, 1, false), balladVerse(16, name, 1, false));
    // Theme 0 opens with the name, so an empty one leaves the space after it in front.
    EXPECT_EQ(balladVerse(0, "", 0, false)[0][0], ' ');
}

TEST(BalladTexts, Ending) {
    std::vector<std::string> seen;
    for (bool bell : {false, true})
        for (bool story : {false, true}) {
            std::vector<std::string> e = balladEnding(bell, story, 740);
            ASSERT_EQ(e.size(), 5u);
            EXPECT_EQ(e[2], "");
            EXPECT_NE(e[3].find(" 740 "), std::string::npos);
            EXPECT_FALSE(e[4].empty());
            // The index is 2 * bell + story: 1 is story alone, 2 is bell alone.
            seen.push_back(e[0]);
        }
    EXPECT_NE(seen[0], seen[1]);  // map incomplete vs story reached
    EXPECT_NE(seen[1], seen[3]);  // bell below vs bell aboard
    EXPECT_EQ(seen[2], seen[3]);  // the bell wins
}

TEST(BalladTexts, Typography) {
    std::vector<std::string> all = balladIntro(3);
    for (int t = 0; t <= 16; ++t)
        for (bool bell : {false, true})
            for (const std::string& l : balladVerse(t, "Anne", 12, bell)) all.push_back(l);
    for (bool bell : {false, true})
        for (bool story : {false, true}) {
            all.push_back(bellOutcome(bell, story));
            for (const std::string& l : balladEnding(bell, story, 300)) all.push_back(l);
        }
    for (const std::string& s : all) EXPECT_EQ(texttest::typographyFault(s), "") << s;
}

}  // namespace
}  // namespace text
