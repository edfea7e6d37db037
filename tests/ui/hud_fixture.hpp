#pragma once
// A HUD over a recording canvas with a game state of its own: a lobby in
// DIVE, a snapshot, a small wreck and a one-song schedule at 1 s a beat.

#include "ui/hud.hpp"
#include "ui/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace hudtest {

using ui::CanvasOp;

// Two lines of 4 beats: a solo "hi- ho lee= la" and a chorus "yo ho".
inline song::Song testSong() {
    song::Song s;
    s.title = "Test Song";
    s.tempo = 60;
    song::Line a;
    a.part = song::Part::Solo;
    a.beats = 4;
    a.syllables = {"hi-", "ho", "lee=", "la"};
    a.notes = {{0, 1, 60, 0}, {1, 1, 60, 1}, {2, 1, 60, 2}, {3, 1, 60, 3}};
    a.firstNote = 0;
    a.lastNoteEnd = 4;
    song::Line b;
    b.part = song::Part::Chorus;
    b.beats = 4;
    b.syllables = {"yo", "ho"};
    b.notes = {{1, 1, 60, 0}, {2, 2, 60, 1}};
    b.firstNote = 1;
    b.lastNoteEnd = 4;
    s.lines = {a, b};
    return s;
}

struct HudFixture : ::testing::Test {
    ui::RecordingCanvas canvas{{1600.0f, 900.0f}};
    ui::Hud hud{canvas};
    game::LobbyState lobby;
    game::Snapshot snap;
    game::Wreck wreck;
    std::vector<song::Song> songs{testSong()};
    song::Schedule schedule{&songs};
    std::deque<ui::Toast> toasts;
    std::deque<ui::Popup> popups;
    std::vector<ui::WinchTap> taps;
    std::deque<voice::BeatScore> beats;
    ui::LookoutMap map;
    ui::HudView view;

    HudFixture() {
        hud.keyName = [](int key) { return ui::keyLabel(key, nullptr); };
        lobby.phase = game::DIVE;
        lobby.players[0].present = 1;
        lobby.players[0].name = "Anne";
        lobby.players[1].present = 1;
        lobby.players[1].name = "Mary";
        lobby.diverSlot = 1;
        wreck.depth = 15;
        wreck.boatPoint = {0, 4};
        view.mode = 1;
        view.lobby = &lobby;
        view.snapshot = &snap;
        view.wreck = &wreck;
        view.schedule = &schedule;
        view.songs = &songs;
        view.localSlot = 0;
        view.isHost = true;
        view.toasts = &toasts;
        view.popups = &popups;
        view.winchTaps = &taps;
        view.beatScores = &beats;
        view.lookoutMap = &map;
        view.hasInput = true;
        hud.scale = 1.0f;
    }

    void startSong(double at = 0.0) { schedule.reset(0, at); }
    // Sets the local player's posts and part.
    void me(std::uint8_t posts, std::uint8_t part = 0) {
        lobby.players[0].posts = posts;
        lobby.players[0].voice = part;
        view.posts = posts;
    }
    void frame() {
        canvas.clear();
        ui::drawHud(hud, view);
    }
    bool drew(std::string_view text) const { return canvas.findText(text) != nullptr; }
    bool drewPart(std::string_view part) const { return canvas.findTextContaining(part) != nullptr; }
    // The outlined text ops holding `text`, in order.
    std::vector<const CanvasOp*> textsOf(std::string_view text) const {
        std::vector<const CanvasOp*> out;
        for (const CanvasOp* op : canvas.texts())
            if (op->text == text) out.push_back(op);
        return out;
    }
};

}  // namespace hudtest
