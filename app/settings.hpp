#pragma once
// The settings file "settings.txt" beside the program: its values, how they
// are read and how the file is written.

#include "game/records.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Everything the file holds, in the order it is written.
struct SettingsValues {
    std::string name;
    float volume = 1.0f;  // 0..1
    float mouse = 1.0f;   // kMouseMin..kMouseMax
    bool fullscreen = false;
    int monitor = 0;
    float voiceLatency = 0.12f;  // seconds, 0..0.5
    bool calibrated = false;
    bool guideTune = true;
    int lyricsSize = 1;  // 0..2
    std::string join;
    std::string rendezvous;
};

// The mouse-sensitivity slider's range; the file cannot go past it either.
inline constexpr float kMouseMin = 0.1f;
inline constexpr float kMouseMax = 2.0f;
// Longest player name in bytes, as the game's name field allows.
inline constexpr std::size_t kMaxNameBytes = game::kMaxNameBytes;
// Longest join target and join-code server, as the join page's field takes.
inline constexpr std::size_t kMaxJoinBytes = 64;

// "settings.txt" in the executable's folder.
std::filesystem::path settingsPath();

// Reads settings text onto `values`: a key that is absent, unknown or whose
// value does not convert leaves its target as it was. A name is cleaned as
// the game cleans names; join and rendezvous are cut to kMaxJoinBytes.
void parseSettings(std::string_view text, SettingsValues& values);

// The whole file: header, the eleven keys with their comments, CR LF breaks.
std::string formatSettings(const SettingsValues& values);

// Names are cut as the game cuts them.
using game::cutName;
