#pragma once

// The French lines of the ballad sung at the end of a voyage.

#include <cstdint>
#include <string>
#include <vector>

namespace text {

// The ballad's title line.
std::string bellOutcome(bool bellAboard, bool storyReached);
// Five opening lines, naming the number of dives.
std::vector<std::string> balladIntro(int32_t dives);
// The two lines of one crew member's verse; themes outside 0..16 sing theme 16.
std::vector<std::string> balladVerse(int theme, const std::string& name, int32_t count, bool bellAboard);
// Five closing lines: the outcome's couplet, an empty line, the gold and the tavern.
std::vector<std::string> balladEnding(bool bellAboard, bool storyReached, int32_t gold);

}  // namespace text
