#pragma once
// An App without a window and a stand-in link whose lobby, snapshot and
// wreck the tests set directly: the title view, a crew on deck and a dive.

#include "app/app.hpp"

#include <memory>
#include <string>
#include <vector>

namespace scene_test {

class FakeLink : public game::Link {
public:
    explicit FakeLink(const std::vector<song::Song>& songs) : game::Link(songs) {}
    bool isHost() const override { return true; }
    int localSlot() const override { return slot; }
    const game::LobbyState& lobby() const override { return lobbyState; }
    const game::Snapshot& snapshot() const override { return snap; }
    double hostTime(double localTime) const override { return localTime + offset; }
    bool clockSynced() const override { return true; }
    void setControl(const game::Control&) override {}
    void sendCommand(const game::Command&) override {}
    void sendSingResults(const std::vector<voice::BeatScore>&, const std::vector<voice::LineScore>&) override {}
    void sendVoice(const std::vector<uint8_t>&) override {}
    void update(const std::vector<net::SessionEvent>&, double, float) override {}

    // Takes a lobby the way a real link does: schedule and wreck follow it.
    void setLobby(const game::LobbyState& l) {
        lobbyState = l;
        onLobby(l);
    }

    int slot = 0;
    double offset = 0;
    game::LobbyState lobbyState;
    game::Snapshot snap;
};

// Two songs of two four-beat lines (solo, then chorus), four notes a line.
inline std::vector<song::Song> songs() {
    std::vector<song::Song> list;
    for (int s = 0; s < 2; ++s) {
        song::Song song;
        song.id = "scene_" + std::to_string(s);
        song.title = "Scene " + std::to_string(s);
        song.tempo = 120;
        for (int l = 0; l < 2; ++l) {
            song::Line line;
            line.part = l == 0 ? song::Part::Solo : song::Part::Chorus;
            line.beats = 4;
            line.syllables = {"ho", "hi", "ho", "ha"};
            for (int n = 0; n < 4; ++n) line.notes.push_back(song::Note{float(n), 0.8f, 60.0f + float(n), n});
            line.firstNote = 0;
            line.lastNoteEnd = 3.8f;
            song.lines.push_back(line);
        }
        list.push_back(song);
    }
    return list;
}

// Present crew: slot 0 captain, 1 diver, 2 winch, 3 hose, 4 lookout.
inline game::LobbyState crewLobby(std::uint8_t phase) {
    game::LobbyState l;
    l.phase = phase;
    const std::uint8_t posts[5] = {game::CAPTAIN, game::DIVER, game::WINCH, game::HOSE, game::LOOKOUT};
    for (int i = 0; i < 5; ++i) {
        game::PlayerSlot& p = l.players[size_t(i)];
        p.present = 1;
        p.name = "P" + std::to_string(i);
        p.posts = posts[i];
        p.voice = i == 0 ? game::VOICE_CALL : i == 1 ? game::VOICE_SILENT : game::VOICE_RESPONSE;
    }
    l.diverSlot = 1;
    l.wreck = game::makeRandomWreck(12345, 0, 0, 4);
    l.schedule = {{0, 10.0, 0, 0}};
    return l;
}

struct Fixture {
    // Culling off by default: the tests of what is built see all of it.
    explicit Fixture(bool culling = false) {
        app.world.culling = culling;
        app.songs = songs();
        newLink();
    }
    // A fresh link (after the title view dropped it).
    void newLink() {
        auto l = std::make_unique<FakeLink>(app.songs);
        link = l.get();
        app.link = std::move(l);
    }
    FakeLink& fake() { return *link; }

    // A crew on deck before a dive.
    void deck() {
        link->setLobby(crewLobby(game::BRIEFING));
        link->snap = game::Snapshot{};
        link->snap.diverPos = link->wreck.boatPoint;
    }

    // A deep, haunted dive on the story wreck with sharks and eels, the line
    // and the hose out, the diver at the bottom with his lamp lit, cursed gold
    // on the floor, three markers, a creaking and a collapsed room.
    void dive() {
        game::LobbyState l = crewLobby(game::DIVE);
        l.storyWreck = 1;
        l.wreck = game::makeStoryWreck(3);
        l.wreck.hazards |= game::HAZARD_SHARKS | game::HAZARD_EELS;
        l.score = 420;
        l.cursedGoldValue = 70;
        link->setLobby(l);
        const game::Wreck& w = link->wreck;
        game::Snapshot s;
        s.diverState = game::DIVER_ON_BOTTOM;
        s.diverPos = w.hullCenter;
        s.diverHeight = -w.depth + w.seabedHeight(w.hullCenter);
        s.diverHeading = 0.7f;
        s.rope = w.depth;
        s.hoseLength = 30;
        s.hoseSlack = 3;
        s.lampOn = 1;
        for (const game::WreckItem& it : w.items) s.items.push_back({it.kind, it.sub, game::ITEM_FREE, it.pos});
        s.items.push_back({game::CURSED_GOLD, 0, game::ITEM_FREE, w.hullCenter + game::Vec2{2, 1}});
        s.items.push_back({game::CHEST, 0, game::ITEM_IN_BASKET, w.boatPoint});
        s.basket = {uint8_t(s.items.size() - 1)};
        s.eelStates.assign(w.eelLairs.size(), 1);
        if (!s.eelStates.empty()) s.eelStates[0] = 2;
        s.ghosts = {w.hullCenter + game::Vec2{3, 0}, w.hullCenter + game::Vec2{-4, 2}};
        s.sharkPos = w.hullCenter + game::Vec2{6, 6};
        s.sharkState = 1;
        s.roomIndex = 0;
        s.roomState = 1;
        if (w.rooms.size() > 1) s.collapsedRooms = {1};
        s.markers = {w.hullCenter + game::Vec2{-9, 5}, w.boatPoint + game::Vec2{3, 0}, w.hullCenter + game::Vec2{10, -6}};
        s.leaks = {0, 2};
        s.handActive = 1;
        s.fiddlerActive = 1;
        link->snap = s;
        app.world.diverShown.pos = s.diverPos;
        app.world.diverShown.height = s.diverHeight;
        app.world.diverShown.heading = s.diverHeading;
        link->slot = 1;  // I am the diver
        app.cameraPitch = 0.25f;
        app.cameraYaw = 2.4f;
    }

    App app;
    FakeLink* link = nullptr;
};

}  // namespace scene_test
