#pragma once

// Shared pieces of the game-rule tests: a small song list, a hand-made wreck
// and a clock; the seam into the game's host-only state is game_seam.hpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/game.hpp"
#include "game_seam.hpp"

namespace game {

namespace testing_support {

// A line of `beats` beats sung from `first` to `last` (in beats).
inline song::Line makeLine(song::Part part, float beats, float first, float last) {
    song::Line l;
    l.part = part;
    l.beats = beats;
    l.syllables = {"heave"};
    l.notes = {song::Note{first, last - first, 60.0f, 0}};
    l.firstNote = first;
    l.lastNoteEnd = last;
    return l;
}

// Tempo 100 (0.6000000238 s a beat): a solo line and a chorus line of 4 beats,
// each sung over its whole length; then the story song.
inline std::vector<song::Song> makeSongs() {
    song::Song a;
    a.id = "heave_away";
    a.title = "Heave Away";
    a.tempo = 100.0f;
    a.lines = {makeLine(song::Part::Solo, 4, 0, 4), makeLine(song::Part::Chorus, 4, 0, 4)};
    song::Song b = a;
    b.id = "grey_tide";
    b.tempo = 120.0f;
    b.lines = {makeLine(song::Part::All, 4, 0, 4)};
    song::Song story = a;
    story.id = "calamitys_bell";
    story.tempo = 96.0f;
    return {a, b, story};
}

// A wreck laid out by hand: depth 10, hull centre (20, 0) along +x, L 10, W 5,
// no walls, two rooms, no items; the boat point stays (0, 4), outside the hull.
inline Wreck makeTestWreck() {
    Wreck w;
    w.depth = 10.0f;
    w.hullCenter = Vec2{20.0f, 0.0f};
    w.hullAngle = 0.0f;
    w.halfLength = 10.0f;
    w.halfWidth = 5.0f;
    WreckRoom r0{{15.0f, 0.0f}, 5.0f, 5.0f, 0.0f, "the captain's cabin", false};
    WreckRoom r1{{24.25f, 0.0f}, 4.25f, 5.0f, 0.0f, "the gun deck", true};
    w.rooms = {r0, r1};
    w.sharkCenter = Vec2{0.0f, 4.0f};
    w.sharkRadius = 12.0f;
    w.surgeDir = Vec2{1.0f, 0.0f};
    return w;
}

inline Item item(uint8_t kind, Vec2 pos, uint8_t sub = 0) { return Item{kind, sub, ITEM_FREE, pos}; }

inline Command cmd(uint8_t kind, int16_t arg = 0, float value = 0.0f, Vec2 pos = {}, std::string text = {}) {
    Command c;
    c.kind = kind;
    c.arg = arg;
    c.value = value;
    c.pos = pos;
    c.text = std::move(text);
    return c;
}

// A game with `players` players, started and run into its first dive, then
// given the hand-made wreck with nothing on it.
class DiveFixture : public ::testing::Test {
protected:
    using Seam = GameTestSeam;

    void startDive(int players, uint32_t seed = 7, GameOptions options = {}) {
        options.seed = seed;
        game = std::make_unique<Game>(&songs, options);
        for (int i = 0; i < players; ++i) game->addPlayer("P" + std::to_string(i), now);
        game->handleCommand(0, cmd(CMD_START), now);
        for (int i = 0; i < players; ++i) game->handleCommand(i, cmd(CMD_READY), now);
        step();
        ASSERT_EQ(game->lobby().phase, DIVE);
        Seam::layout(*game) = makeTestWreck();
        Snapshot& s = snap();
        s.items.clear();
        s.eelStates.clear();
        s.eelCalm.clear();
        s.ghosts.clear();
        Seam::eelTimers(*game).clear();
        Seam::eelCharge(*game).clear();
        Seam::ghostHomes(*game).clear();
        Seam::ghostCooldowns(*game).clear();
        Seam::layout(*game).hazards = 0;
        game->takeEvents();
    }

    Snapshot& snap() { return Seam::snap(*game); }
    LobbyState& lobby() { return Seam::lobby(*game); }
    int diver() const { return game->lobby().diverSlot; }
    int holder(uint8_t post) const { return game->firstSlotWithPost(post); }

    // Puts the diver on the bottom at p, with the line paid out to the seabed.
    void diverAt(Vec2 p) {
        Snapshot& s = snap();
        s.diverState = DIVER_ON_BOTTOM;
        s.onLine = 0;
        s.entered = 1;
        s.rope = Seam::layout(*game).depth;
        s.hoseLength = 30.0f;
        s.diverPos = p;
        s.diverHeight = -Seam::layout(*game).depth;
    }

    void step(double dt = 1.0 / 60.0) {
        now += dt;
        game->update(now, dt);
    }
    // One update at host time t.
    void at(double t) {
        const double dt = t - now;
        now = t;
        game->update(now, dt);
    }
    void run(double seconds, double dt = 1.0 / 60.0) {
        const int n = int(std::lround(seconds / dt));
        for (int i = 0; i < n; ++i) step(dt);
    }
    void control(int slot, Control c) { game->setControl(slot, c); }

    std::vector<Event> events() { return game->takeEvents(); }
    static int count(const std::vector<Event>& ev, int type) {
        return int(std::count_if(ev.begin(), ev.end(), [&](const Event& e) { return e.type == type; }));
    }
    static const Event* find(const std::vector<Event>& ev, int type) {
        for (const Event& e : ev)
            if (e.type == type) return &e;
        return nullptr;
    }

    std::vector<song::Song> songs = makeSongs();
    std::unique_ptr<Game> game;
    double now = 100.0;
};

}  // namespace testing_support
}  // namespace game
