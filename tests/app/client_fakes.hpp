#pragma once
// An App in a crew game without a network or a window: a game link whose
// lobby state and snapshot the test writes and which records what the App
// sends, and sound, mix and input seams that record and feed.

#include "app/app.hpp"
#include "tests/game/link_test_util.hpp"

#include <map>
#include <set>

namespace client_test {

class FakeLink : public game::Link {
public:
    explicit FakeLink(const std::vector<song::Song>& songs) : Link(songs) {}

    bool isHost() const override { return host; }
    int localSlot() const override { return slot; }
    const game::LobbyState& lobby() const override { return state; }
    const game::Snapshot& snapshot() const override { return snap; }
    double hostTime(double localTime) const override { return localTime + offset; }
    bool clockSynced() const override { return synced; }
    void setControl(const game::Control& c) override { controls.push_back(c); }
    void sendCommand(const game::Command& c) override {
        commands.push_back(c);
        // The host stores a rename as it cleans it, as a lobby change.
        if (storesRenames && c.kind == game::CMD_RENAME && slot >= 0) {
            state.players[static_cast<std::size_t>(slot)].name = game::cleanPlayerName(c.text);
            ++state.changeCounter;
        }
    }
    void sendSingResults(const std::vector<voice::BeatScore>& b, const std::vector<voice::LineScore>& l) override {
        singResults.emplace_back(b.size(), l.size());
    }
    void sendVoice(const std::vector<uint8_t>& packet) override { voices.push_back(packet); }
    void update(const std::vector<net::SessionEvent>&, double, float) override {}

    // A visible lobby change; the schedule follows the entries as a real link's does.
    void changed() {
        ++state.changeCounter;
        schedule.setEntries(state.schedule);
    }
    // Commands of one kind sent so far.
    std::vector<game::Command> sent(int kind) const {
        std::vector<game::Command> out;
        for (const game::Command& c : commands)
            if (c.kind == kind) out.push_back(c);
        return out;
    }

    bool host = true;
    int slot = 0;
    game::LobbyState state;
    game::Snapshot snap;
    double offset = 0;
    bool synced = true;
    bool storesRenames = false;
    std::vector<game::Command> commands;
    std::vector<game::Control> controls;
    std::vector<std::pair<std::size_t, std::size_t>> singResults;
    std::vector<std::vector<uint8_t>> voices;
};

struct Play {
    int clip;
    float volume, pan, muffle, pitch;
};

class RecordingSound : public SoundSeam {
public:
    void playOneShot(int clip, float volume, float pan, float muffle, float pitch) override {
        plays.push_back({clip, volume, pan, muffle, pitch});
    }
    void setLoopTarget(int loop, float volume) override { loops[loop] = volume; }
    std::vector<Play> plays;
    std::map<int, float> loops;
};

struct StreamSetting {
    bool set = false;
    float volume = 0, cutoff = 0, pan = 0, band = 0, oneOverQ = 0;
};

class RecordingMix : public MixSeam {
public:
    void setSchedule(const std::vector<song::Schedule::Entry>& e) override {
        entries = e;
        ++scheduleCalls;
    }
    void setClockOffset(double s) override { offset = s; }
    void setParams(const audio::MixParams& p) override {
        params = p;
        ++paramCalls;
    }
    void setStreamParams(int slot, float volume, float cutoff, float pan, float band, float oneOverQ) override {
        if (slot >= 0 && slot < 6) streams[static_cast<std::size_t>(slot)] = {true, volume, cutoff, pan, band, oneOverQ};
    }
    void pushStream(int slot, const float*, int count) override { pushes.emplace_back(slot, count); }

    std::vector<song::Schedule::Entry> entries;
    int scheduleCalls = 0;
    double offset = 0;
    audio::MixParams params;
    int paramCalls = 0;
    std::array<StreamSetting, 6> streams{};
    std::vector<std::pair<int, int>> pushes;
};

class FakeInput : public InputSeam {
public:
    void cursorPos(double& px, double& py) const override {
        px = x;
        py = y;
    }
    bool keyDown(int key) const override { return keys.count(key) != 0; }
    bool mouseDown(int button) const override { return buttons.count(button) != 0; }
    bool mousePressed(int button) const override { return clicks.count(button) != 0; }
    void setMouseCaptured(bool c) override { captures.push_back(c); }
    const char* keyName(int key) const override {
        auto it = layout.find(key);
        return it == layout.end() ? nullptr : it->second;
    }
    double x = 0, y = 0;
    std::set<int> keys, buttons, clicks;  // clicks: pressed during the frame's events
    std::vector<bool> captures;
    std::map<int, const char*> layout;
};

// An App in a game with the fakes in place: host, slot 0, two players.
struct Client {
    Client() {
        auto fake = std::make_unique<FakeLink>(songs);
        link = fake.get();
        app.link = std::move(fake);
        app.mode = App::Game;
        app.sound = &sound;
        app.mix = &mix;
        app.input = &input;
        app.frameClock = 1000.0;
        app.ambienceLoop = 0;
        app.underwaterLoop = 1;
        for (int i : {0, 1}) {
            link->state.players[static_cast<std::size_t>(i)].present = 1;
            link->state.players[static_cast<std::size_t>(i)].name = i == 0 ? "Anne" : "Mary";
        }
        app.menus.settings.name = "Anne";
    }
    // Puts the lobby into a phase (a change the update acts on) and runs one frame.
    void enter(std::uint8_t phase, float dt = 0.016f) {
        link->state.phase = phase;
        link->changed();
        app.updateGame(dt);
    }
    void diveWithDiver(int diverSlot) {
        link->state.diverSlot = diverSlot;
        enter(game::DIVE);
    }

    std::vector<song::Song> songs = link_test::songs();
    RecordingSound sound;
    RecordingMix mix;
    FakeInput input;
    App app;  // holds the link, which refers to the songs above
    FakeLink* link = nullptr;
};

}  // namespace client_test
