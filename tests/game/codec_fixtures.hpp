/*
 * Builds one filled-in record of each kind the codec carries, with fixed values, so that a write
 * followed by a read can be compared byte for byte. The builders share no state and return by
 * value; lobby() is the one that relies on another, taking its wrecks from spec(). The codec tests
 * repeat some values and list lengths as literals, so a change here has to be matched there.
 */
#pragma once

// Populated records for codec tests and fuzz seeds: every field set to a
// value other than its default.

#include "game/codec.hpp"

namespace codec_fixtures {

inline game::WreckSpec spec(int32_t seed, const char* name) {
    game::WreckSpec w;
    w.seed = seed;
    w.hazards = 0x5A;
    w.story = 1;
    w.name = name;
    w.blurb = "Une coque noire sous la houle.";
    return w;
}

// The negative numbers check that signs survive the trip, and the codec tests expect several of
// them literally.
inline game::LobbyState lobby() {
    game::LobbyState l;
    l.changeCounter = 77;
    l.phase = game::TALLY;
    l.deadline = 1234.5678;
    l.campaignSeed = 0x1357;
    l.campaignLength = -3;
    l.divesDone = 2;
    l.storyWreck = 1;
    l.wreck = spec(-99, "La Mouette");
    l.offers = {spec(11, "L'Albatros"), spec(12, "Le Cormoran")};
    l.offerCount = 2;
    l.equipment = 0x2B;
    l.curse = -4;
    l.mapPieces = 3;
    l.score = 1000000;
    l.cursedGoldValue = 120;
    l.bellRaised = 1;
    l.songIndex = 5;
    l.silence = 1;
    l.diverSlot = -1;
    l.diverChoice = -2;
    l.shortGame = 1;
    for (int i = 0; i < game::kMaxPlayers; ++i) {
        game::PlayerSlot& p = l.players[static_cast<size_t>(i)];
        // Slots 0, 2 and 4 are present. The absent ones are filled as well, since their fields
        // travel too: the codec tests read 5000 rescue pulls back from slot 5.
        p.present = i % 2 == 0;
        p.name = "MARIN " + std::to_string(i + 1);
        // A different bit per slot, so swapped slots would show.
        p.posts = static_cast<uint8_t>(1 << i);
        p.voice = static_cast<uint8_t>(i % 3);
        p.ready = 1;
        p.vote = static_cast<int8_t>(i % 2);
        p.divesAsDiver = i + 1;
        p.lineScoreSum = 3.25f * static_cast<float>(i);
        p.rescuePulls = 1000 * i;
        p.repairs = -i;
    }
    // Gives {0, 100.0, 0, 0}, {1, 130.5, 40, 9} and {2, 161.0, 80, 18}.
    for (int i = 0; i < 3; ++i) l.schedule.push_back({i, 100.0 + i * 30.5, 40LL * i, 9LL * i});
    l.resultText = "Trois coffres remontés.";
    // The empty middle line checks that a zero-length string keeps its place in the list.
    l.balladLines = {"Chantons, matelots,", "", "la mer nous a rendu l'or."};
    l.balladTitle = "La Complainte";
    return l;
}

// List lengths matter as much as values: the size test adds up two basket entries, four items,
// three eels, two ghosts, one collapsed room, two leaks and one marker.
inline game::Snapshot snapshot() {
    game::Snapshot s;
    s.hostTime = 987.125;
    s.air = 42.5f;
    s.pumpRate = 0.61f;
    s.airSupply = 1.5f;
    s.airUse = 1.25f;
    s.rope = 12.0f;
    s.hoseLength = 22.0f;
    s.hoseSlack = 3.5f;
    s.hoseSnagged = 1;
    s.diveTime = 77.0f;
    s.timeUp = 1;
    s.diverState = game::DIVER_ON_BOTTOM;
    s.diverPos = {3.5f, -7.25f};
    s.diverHeight = -14.0f;
    s.diverHeading = 1.2f;
    s.carried = 1;
    s.onLine = 0;
    s.lampOn = 1;
    s.holding = 1;
    s.stunned = 0;
    s.entered = 1;
    s.handActive = 1;
    s.fiddlerActive = 0;
    s.rescueTimer = 12.5f;
    s.rescueProgress = 50.0f;
    s.basket = {0, 2};
    for (int i = 0; i < 4; ++i)
        s.items.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 2), static_cast<uint8_t>(i % 3),
                           {static_cast<float>(i), -static_cast<float>(i)}});
    s.sharkPos = {-20.0f, 5.0f};
    s.sharkHeading = -2.0f;
    s.sharkState = 1;
    s.sharkInterest = 0.75f;
    // eelStates and eelCalm run in parallel, one entry per eel, so their lengths must stay equal.
    s.eelStates = {0, 1, 3};
    s.eelCalm = {0.0f, 0.5f, 1.0f};
    s.ghosts = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    s.ghostMood = 1;
    s.surgeState = 2;
    s.surgeTime = 3.5f;
    s.roomIndex = 1;
    s.roomState = 1;
    s.collapsedRooms = {0};
    s.handAnswers = 2;
    s.fiddlerAnswers = 1;
    s.leaks = {3, 1};
    s.patchProgress = 0.25f;
    s.markers = {{5.0f, 6.0f}};
    s.basketAtSurface = 2;
    s.voiceLevels = {1, 2, 3, 4, 5, 250};
    return s;
}

// The value must lie in 0 to 1, because the reader turns anything else into 0 and the round trip
// would no longer match.
inline game::Command command() {
    game::Command c;
    c.kind = game::CMD_MARKER;
    c.arg = -1234;
    c.value = 0.75f;
    c.pos = {12.5f, -3.0f};
    c.text = "Yann";
    return c;
}

// The stick has length 1 (0.36 + 0.64), within the reader's limit. hold keeps its default so that
// the tests can tell it from the flags set around it.
inline game::Control control() {
    game::Control c;
    c.stick = {0.6f, -0.8f};
    c.facing = 2.5f;
    c.lamp = 1;
    c.slack = 1;
    c.lower = 1;
    c.voiceLevel = 200;
    return c;
}

inline game::Event event() { return game::Event{game::EV_GRAB, 3, 2, {1.5f, -2.5f}}; }

// A score is sent as one byte; 0, 1 and 0.5 become 0, 255 and 128, and give the same bytes when
// written again.
inline std::vector<voice::BeatScore> beats() { return {{1000, 0.0f}, {1001, 1.0f}, {-5, 0.5f}}; }
inline std::vector<voice::LineScore> lines() { return {{17, 0.8f, -0.05f, true}, {18, 0.0f, 0.0f, false}}; }

}  // namespace codec_fixtures
