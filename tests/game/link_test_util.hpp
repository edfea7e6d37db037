#pragma once

// A crew on loopback: a host link and client links over real sessions,
// stepped frame by frame.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/client_link.hpp"
#include "game/host_link.hpp"
#include "net/session.hpp"
#include "song/song.hpp"

namespace link_test {

constexpr uint32_t kVersion = 0x0BADCAFE;

// Two short songs, built in place: solo and chorus lines in turn, four
// rising notes a line from firstPitch.
inline std::vector<song::Song> songs(int linesPerSong = 2, int tempo = 120, float firstPitch = 60.0f) {
    std::vector<song::Song> list;
    for (int s = 0; s < 2; ++s) {
        song::Song song;
        song.id = "test_" + std::to_string(s);
        song.title = "Test " + std::to_string(s);
        song.tempo = tempo;
        for (int l = 0; l < linesPerSong; ++l) {
            song::Line line;
            line.part = l % 2 == 0 ? song::Part::Solo : song::Part::Chorus;
            line.beats = 4;
            line.syllables = {"ho", "hi", "ho", "ha"};
            for (int n = 0; n < 4; ++n)
                line.notes.push_back(song::Note{static_cast<float>(n), 0.8f, firstPitch + static_cast<float>(n), n});
            line.firstNote = 0;
            line.lastNoteEnd = 3.8f;
            song.lines.push_back(line);
        }
        list.push_back(song);
    }
    return list;
}

// A synthetic clock that runs hundreds of times faster than real time makes
// every peer send that much faster: the host's flood budget, set for real
// time, is off for it.
enum class Clock { Real, Fast };

inline net::Session::Config sessionConfig(int players = 6, Clock clock = Clock::Real) {
    net::Session::Config c;
    c.maxPlayers = players;
    c.version = kVersion;
    c.flood.enabled = clock == Clock::Real;
    return c;
}

struct Member {
    explicit Member(int players = 6, Clock clock = Clock::Real) : session(sessionConfig(players, clock)) {}
    explicit Member(const net::Session::Config& config) : session(config) {}
    net::Session session;
    std::unique_ptr<game::Link> link;
    std::vector<net::SessionEvent> seen;   // every session event so far, while keepSeen
    std::vector<net::SessionEvent> frame;  // this frame's
    // Off for long runs, whose memory must stay flat.
    bool keepSeen = true;
    std::vector<std::pair<int, std::vector<uint8_t>>> voices;

    void poll() {
        frame.clear();
        session.poll(frame);
        if (keepSeen) seen.insert(seen.end(), frame.begin(), frame.end());
    }
    void step(double now, float dt) {
        poll();
        if (link) link->update(frame, now, dt);
    }
    void listenForVoices() {
        link->voiceCallback = [this](int slot, const std::vector<uint8_t>& p) { voices.emplace_back(slot, p); };
    }
};

// Host time runs on the real steady clock so clock sync has something to measure.
inline double clockNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Crew {
    std::vector<song::Song> songList = songs();
    Member host;
    std::vector<std::unique_ptr<Member>> clients;
    double now = clockNow();
    double lastStep = now;
    // Added to every link's clock: lets a test jump past a deadline.
    double skew = 0.0;

    game::HostLink& hostLink() { return static_cast<game::HostLink&>(*host.link); }
    game::ClientLink& client(size_t i) { return static_cast<game::ClientLink&>(*clients[i]->link); }

    void startHost(const game::GameOptions& options = {}) {
        std::string error;
        if (!host.session.host(0, error)) throw std::runtime_error(error);
        host.link = std::make_unique<game::HostLink>(host.session, songList, "Capitaine", options);
    }

    // Where a session joins this crew's host on loopback.
    std::string hostAddress() const { return "127.0.0.1:" + std::to_string(host.session.localPort()); }

    // A joined client whose link is made on its connected event, as the App does.
    Member& addClient(const std::string& name) {
        clients.push_back(std::make_unique<Member>());
        Member& m = *clients.back();
        std::string error;
        if (!m.session.join(hostAddress(), 27155, error))
            throw std::runtime_error(error);
        m.link = std::make_unique<game::ClientLink>(m.session, songList, name);
        return m;
    }

    // One frame for everybody; real time, paced to about 500 Hz.
    void step() {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double real = clockNow();
        const float dt = static_cast<float>(real - lastStep);
        lastStep = real;
        now = real + skew;
        host.step(now, dt);
        for (auto& c : clients) c->step(now, dt);
    }

    bool runUntil(const std::function<bool()>& done, double seconds = 30.0) {
        const double end = clockNow() + seconds;
        while (clockNow() < end) {
            step();
            if (done()) return true;
        }
        return false;
    }
};

}  // namespace link_test
