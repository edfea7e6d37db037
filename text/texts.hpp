#pragma once

// The French texts that depend on a value: name tables indexed by the game's
// small enumerations, and formatters that splice numbers and names into fixed
// phrases. No state; an index outside a table gives its fallback.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// ---------------------------------------------------------------- tables
// Each returns a constant text, never null.

// Post number 0..5 (the bit number of the post bit).
const char* postName(int bit);
const char* roleDescription(int post);
// Hazard bit number 0..6.
const char* hazardName(int bit);
const char* hazardHint(int bit);
// Equipment index 0..5.
const char* equipmentName(int index);
const char* equipmentEffect(int index);
// Item kind 0..7.
const char* treasureName(int kind);
// Lyrics size 0..2, clamped.
const char* sizeName(int size);
// Song pace 0..2.
const char* paceName(int pace);
// true for the call part.
const char* partName(bool call);
// Rope signal 1..4.
const char* lineStateName(int signal);

// ---------------------------------------------------------------- formatters

std::string boardedNotice(const std::string& name);
std::string leftShipNotice(const std::string& name);
std::string mapPieces(int32_t pieces);
std::string equipmentLine(int index);
std::string basketCount(int32_t load, int32_t capacity);
std::string basketLoad(int32_t count);
std::string cursedShare(int32_t n);
std::string curseCount(int32_t n);
std::string leakCount(int32_t n);
std::string diveNumber(int32_t n, int32_t total);
std::string spectralHandProgress(int32_t answers);
std::string fiddlerProgress(int32_t answers);
std::string voyageSummary(int32_t haul, int32_t pieces, int32_t curses);
std::string haulLabel(int32_t haul);
std::string joinCodeLabel(const std::string& code);
std::string tideLabel(const std::string& text);
// Nearest whole metre, halves up.
std::string metres(float distance);
// One decimal with a decimal comma.
std::string slackLabel(float slack);
std::string lineSignalLabel(int32_t signal);
// Post names of a post mask joined by " + "; "MATELOT" for none.
std::string roleSetLabel(uint8_t bits);
// Hazard names of the hazard bits joined by ", "; "CALME" for none.
std::string conditionsLine(uint16_t flags);
// The result line of a dive: end reason, the names of what was brought up,
// and whether the story dive gets one more try.
std::string diveOutcome(int reason, const std::vector<std::string>& names, bool retry);
std::string singingFeedback(bool attackFound, float offset, float score);
std::string latencyComparison(int32_t newMs, int32_t oldMs);
std::string tuningProgress(int32_t taken, int32_t wanted);
std::string micNotice(const std::string& device);
std::string noMicNotice(const std::string& reason);
// The player's words for a microphone step that failed (the capture's step
// texts); any other text as it is, "micro introuvable" for none.
std::string micFailureReason(std::string_view step);
std::string downloadProgress(int32_t percent);
std::string updateTitle(const std::string& version);
std::string updateFailed(const std::string& reason);
std::string restartNotice(const std::string& reason);
std::string calibrationHowTo(int32_t shouts);
std::string latencyKept(int32_t ms);
std::string latencyNotMeasured(int32_t ms);
// ---------------------------------------------------------------- appending forms
// The same texts appended to `out`: a screen drawn every frame keeps its
// strings and allocates nothing. The returning forms above wrap these.

void appendNumber(std::string& out, int32_t n);
void appendBasketCount(std::string& out, int32_t load, int32_t capacity);
void appendBasketLoad(std::string& out, int32_t count);
void appendLeakCount(std::string& out, int32_t n);
void appendSpectralHandProgress(std::string& out, int32_t answers);
void appendFiddlerProgress(std::string& out, int32_t answers);
void appendVoyageSummary(std::string& out, int32_t haul, int32_t pieces, int32_t curses);
void appendTideLabel(std::string& out, std::string_view text);
void appendMetres(std::string& out, float distance);
void appendSlackLabel(std::string& out, float slack);
void appendLineSignalLabel(std::string& out, int32_t signal);
void appendConditionsLine(std::string& out, uint16_t flags);

// a-z and the two-byte letters à..þ (but ÷) in capitals.
std::string upperCase(std::string text);
std::string number(int32_t n);

// Appending forms of the texts the screens between dives draw every frame.
void appendRoleSetLabel(std::string& out, uint8_t bits);
void appendHaulLabel(std::string& out, int32_t haul);
void appendCursedShare(std::string& out, int32_t n);
void appendCurseCount(std::string& out, int32_t n);
// The dive number is 64 bits wide: the dives done plus one never overflows.
void appendDiveNumber(std::string& out, int64_t n, int32_t total);
void appendJoinCodeLabel(std::string& out, std::string_view code);

}  // namespace text
