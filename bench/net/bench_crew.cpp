// A host and five clients in one process over loopback, every player a bot,
// through 60 s of a dive on the frame clock (60 frames a second): snapshots
// each client gets per second (20, none lost), the bytes per second a client
// receives and sends without voice (target: under 10 kB/s), and the host
// link's time per update.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "game/bot.hpp"
#include "game/bot_singer.hpp"
#include "game/client_link.hpp"
#include "game/codec.hpp"
#include "game/host_link.hpp"
#include "net/session.hpp"
#include "song/song.hpp"
#include "tests/game/link_test_util.hpp"

namespace {

// One peer of the crew with its own session, link, bot and singer. The link stays null until the
// session has hosted or joined. It is declared after the session it is built on, so it is
// destroyed before it.
struct Player {
    Player(uint32_t seed)
        : session(link_test::sessionConfig(6, link_test::Clock::Fast)), bot(seed), singer(voice::Synth::Settings{}, seed) {}
    net::Session session;
    std::unique_ptr<game::Link> link;
    game::Bot bot;
    game::BotSinger singer;
    std::vector<net::SessionEvent> frame;
    int64_t snapshots = 0;

    // Refills frame with the events since the last call, which link->update then reads, and counts
    // the snapshots among them. The emptiness test must come before data[0] is read.
    void poll() {
        frame.clear();
        session.poll(frame);
        for (const auto& e : frame)
            snapshots += e.type == net::SessionEvent::Packet && !e.data.empty() &&
                         e.data[0] == static_cast<uint8_t>(game::MsgId::Snapshot);
    }
};

void BM_HostAndFiveClientsDive(benchmark::State& state) {
    const std::vector<song::Song> list = link_test::songs(4, 110, 57.0f);
    for (auto _ : state) {
        std::vector<std::unique_ptr<Player>> crew;
        // Gives the six players the distinct odd seeds 1, 3, 5, 7, 9 and 11.
        for (uint32_t i = 0; i < 6; ++i) crew.push_back(std::make_unique<Player>(2 * i + 1));
        std::string error;
        if (!crew[0]->session.host(0, error)) throw std::runtime_error(error);
        game::GameOptions options;
        options.seed = 5;
        crew[0]->link = std::make_unique<game::HostLink>(crew[0]->session, list, "Capitaine", options);
        // The cast holds because crew[0]'s link was made as a HostLink on the line above.
        auto& host = static_cast<game::HostLink&>(*crew[0]->link);
        const std::string target = "127.0.0.1:" + std::to_string(crew[0]->session.localPort());
        for (size_t i = 1; i < crew.size(); ++i) {
            if (!crew[i]->session.join(target, 27155, error)) throw std::runtime_error(error);
            crew[i]->link = std::make_unique<game::ClientLink>(crew[i]->session, list, "Matelot " + std::to_string(i));
        }

        // Game time is simulated and moves one 60th of a second per frame, however long the frame
        // really takes.
        double now = 100.0;
        const float dt = 1.0f / 60.0f;
        double hostSeconds = 0.0;
        int64_t hostUpdates = 0;
        bool diving = false;
        // Steps every player once. The host is at index 0 and polls first, so what a client sends
        // in this frame reaches the host in the next one at the earliest.
        auto frame = [&] {
            now += dt;
            for (size_t i = 0; i < crew.size(); ++i) {
                Player& p = *crew[i];
                p.poll();
                const auto t0 = std::chrono::steady_clock::now();
                p.link->update(p.frame, now, dt);
                // Only the host link's update is timed, and only during the dive; polling, the
                // singer and the bot stay outside the measurement.
                if (i == 0 && diving) {
                    hostSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                    ++hostUpdates;
                }
                p.singer.update(*p.link, now);
                p.bot.tick(*p.link, now, dt);
                std::vector<game::Event> events = std::move(p.link->events);
                // A moved-from vector has no guaranteed content, so it is cleared before the link
                // adds to it again.
                p.link->events.clear();
                p.bot.countHaulSignals(events);
            }
        };
        // True once every player has a slot and its own view of the lobby shows all six, not just
        // the host's.
        auto admitted = [&] {
            for (auto& p : crew)
                if (p->link->localSlot() < 0 || p->link->lobby().playerCount() != 6) return false;
            return true;
        };
        // This limit is in real time, since the joins depend on real datagrams; the 1 ms sleep
        // below gives them time to arrive.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!admitted()) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("crew not admitted");
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        game::Command start;
        start.kind = game::CMD_START;
        host.sendCommand(start);
        // Allows up to 3600 frames, 60 s of game time, for the briefing to end.
        for (int i = 0; i < 60 * 60 && host.lobby().phase != game::DIVE; ++i) frame();
        if (host.lobby().phase != game::DIVE) throw std::runtime_error("no dive");

        diving = true;
        for (auto& p : crew) {
            p->snapshots = 0;
            // The result is dropped on purpose: taking the counters here keeps the traffic of
            // joining and briefing out of the dive's figures.
            p->session.takeTrafficCounters();
        }
        const double seconds = 60.0;
        for (int i = 0; i < int(seconds * 60); ++i) {
            frame();
            // Let the last frame's datagrams land before the next: loopback is
            // fast, but not instant.
            if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        for (int i = 0; i < 20; ++i) {  // drain what is in flight, without new snapshots
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Only the clients poll here. The host link is not updated, so it produces no further
            // snapshots while the late ones are counted.
            for (size_t k = 1; k < crew.size(); ++k) crew[k]->poll();
        }

        double received = 0, sent = 0, snapshots = 0;
        for (size_t i = 1; i < crew.size(); ++i) {
            const net::TrafficCounters t = crew[i]->session.takeTrafficCounters();
            received += double(t.bytesReceived);
            sent += double(t.bytesSent);
            snapshots += double(crew[i]->snapshots);
        }
        const double clients = double(crew.size() - 1);
        // Averages per client and per second of game time, not of real time.
        state.counters["snapshots_per_s"] = snapshots / clients / seconds;
        // Five clients at 20 a second for 60 s should get 6000 snapshots in all; if 5990 came,
        // this shows 10.
        state.counters["snapshots_lost"] = seconds * 20.0 * clients - snapshots;
        state.counters["client_rx_B_per_s"] = received / clients / seconds;
        state.counters["client_tx_B_per_s"] = sent / clients / seconds;
        state.counters["host_us_per_update"] = hostUpdates ? hostSeconds / double(hostUpdates) * 1e6 : 0.0;
        state.counters["still_diving"] = host.lobby().phase == game::DIVE;
    }
}
// One iteration is already a whole 60 s dive with its own crew, so it is not repeated.
BENCHMARK(BM_HostAndFiveClientsDive)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
