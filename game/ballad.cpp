/*
 * Turns the players' tallies into a ballad. scoreBalladThemes lists the verse themes a slot has
 * earned, each with a score, and composeBallad gives each slot its best theme that no earlier slot
 * has used. The lobby's title and lines are replaced by an intro, the verses and an ending, so
 * scores and outcome must be settled before the call.
 */
#include "game/ballad.hpp"

#include <algorithm>

#include "text/ballad_texts.hpp"

namespace game {

std::vector<BalladTheme> scoreBalladThemes(const PlayerSlot& p) {
    std::vector<BalladTheme> out;
    auto add = [&](bool when, float score, int theme, int32_t count = 0) {
        if (when) out.push_back({score, theme, count});
    };
    // With no lines sung the mean is 0 instead of a division by zero, and the linesSung > 7 tests
    // below keep that 0 from counting as poor singing.
    const float mean = p.linesSung > 0 ? p.lineScoreSum / float(p.linesSung) : 0.0f;
    add(p.lost > 0, float(p.lost) + 9.0f, 0);
    add(p.passedOut > 0 && p.lost == 0, float(p.passedOut) + 6.0f, 1);
    add(p.mapPiecesFound > 0, 2.0f * float(p.mapPiecesFound) + 5.0f, 2);
    add(p.cursedGoldFound > 0, 2.0f * float(p.cursedGoldFound) + 4.0f, 3);
    add(p.equipmentFound > 0, float(p.equipmentFound) + 3.5f, 4);
    add(p.eelsCalmed > 0, float(p.eelsCalmed) + 3.0f, 5);
    add(p.eelBites > 0, float(p.eelBites) + 3.0f, 6);
    add(p.sharkBites > 0, float(p.sharkBites) + 4.0f, 7);
    add(p.ghostTouches > 0, float(p.ghostTouches) + 3.0f, 8);
    add(p.linesSung > 7 && mean > 0.75f, (mean - 0.75f) * 4.0f + 2.5f, 9);
    add(p.linesSung > 7 && mean < 0.35f, 2.5f, 10);
    add(p.bellsRung > 4, 0.1f * float(p.bellsRung) + 2.0f, 11, p.bellsRung);
    add(p.surprisesAnswered > 0, float(p.surprisesAnswered) + 3.0f, 12);
    add(p.repairs > 0, 0.5f * float(p.repairs) + 2.0f, 13, p.repairs);
    add(p.goodStrokes >= 20, 0.02f * float(p.goodStrokes) + 2.0f, 14, p.goodStrokes);
    add(p.itemsBasketed > 0, 0.01f * float(p.valueBasketed) + 1.5f, 15, p.itemsBasketed);
    // Added without a condition, so the list is never empty and composeBallad can take its front.
    add(true, 0.5f, 16);
    return out;
}

void LobbyState::composeBallad() {
    balladLines.clear();
    // Summed in 64 bits and then clamped, since the doubled cursed gold could overflow 32.
    const int64_t goldWide = bellRaised ? int64_t(score) + 2 * int64_t(cursedGoldValue) : int64_t(score);
    const int32_t gold = int32_t(std::clamp<int64_t>(goldWide, INT32_MIN, INT32_MAX));
    balladTitle = text::bellOutcome(bellRaised != 0, storyWreck != 0);
    for (std::string& l : text::balladIntro(divesDone)) balladLines.push_back(std::move(l));
    std::vector<int> used;
    for (const PlayerSlot& p : players) {
        if (p.name.empty()) continue;
        if (!p.present && p.divesAsDiver == 0 && p.linesSung == 0) continue;
        std::vector<BalladTheme> c = scoreBalladThemes(p);
        // Stable, so ties go to the lower theme: one eel calmed and one eel bite both score 4.0,
        // and theme 5 wins over 6.
        std::stable_sort(c.begin(), c.end(), [](const BalladTheme& a, const BalladTheme& b) { return a.score > b.score; });
        // Stands when the slot's themes are all used already; the verse then repeats a theme.
        const BalladTheme* pick = &c.front();
        for (const BalladTheme& t : c) {
            if (t.score > 0.4f && std::find(used.begin(), used.end(), t.theme) == used.end()) {
                pick = &t;
                break;
            }
        }
        used.push_back(pick->theme);
        for (std::string& l : text::balladVerse(pick->theme, p.name, pick->count, bellRaised != 0))
            balladLines.push_back(std::move(l));
        balladLines.push_back("");
    }
    for (std::string& l : text::balladEnding(bellRaised != 0, storyWreck != 0, gold)) balladLines.push_back(std::move(l));
}

}  // namespace game
