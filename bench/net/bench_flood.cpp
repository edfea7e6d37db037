// The host's frame under each flood a hostile peer can send, beside the same
// crew without one: a host link and an honest client on loopback for 3 s of
// real time, the host's frame (session poll and link update) timed, and the
// process's resident memory before and at its peak. Counters: frame_mean_us,
// frame_max_us, rss_growth_kB, honest (1 when the honest client stayed).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "game/codec.hpp"
#include "tests/game/link_test_util.hpp"
#include "tests/net/raw_enet_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The value is passed as the benchmark's argument, so a report shows 0 for None, the baseline, up
// to 4 for Renames.
enum Flood { None, HeldCommands, Messages, HalfOpen, Renames };

// Reads the second field of statm, the resident size in pages, and turns it into bytes: 5000 pages
// of 4096 bytes give 20,480,000. Returns 0 if the file can't be opened or parsed.
size_t residentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    const int n = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return n == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

void BM_HostFrameUnderFlood(benchmark::State& state) {
    const Flood flood = static_cast<Flood>(state.range(0));
    for (auto _ : state) {
        link_test::Crew crew;
        crew.startHost();
        crew.addClient("Anne");
        if (!crew.runUntil([&] { return crew.client(0).localSlot() >= 1; })) {
            state.SkipWithError("honest client not admitted");
            return;
        }
        const uint16_t port = crew.host.session.localPort();
        std::unique_ptr<floodtest::RawClient> attacker;
        std::vector<std::unique_ptr<floodtest::RawClient>> halfOpen;
        std::unique_ptr<link_test::Member> renamer;
        // These two floods share one raw connection, set up before the timed loop so that the
        // handshake is not part of the measured frames.
        if (flood == HeldCommands || flood == Messages) {
            attacker = std::make_unique<floodtest::RawClient>("127.0.0.1", port, link_test::kVersion);
            crew.runUntil([&] {
                attacker->service();
                return attacker->connected();
            });
        }
        if (flood == Renames) {
            renamer = std::make_unique<link_test::Member>();
            std::string error;
            renamer->session.join(crew.hostAddress(), 27155, error);
            renamer->link = std::make_unique<game::ClientLink>(renamer->session, crew.songList, "Renard");
            // The renamer is not a member of the crew, so the condition itself has to step it;
            // otherwise its join would not advance while the crew runs.
            crew.runUntil([&] {
                renamer->step(crew.now, 0.002f);
                return renamer->link->localSlot() >= 1;
            });
        }
        // Taken after all joins, so the growth reported covers the flood and not the setup.
        const size_t before = residentBytes();
        size_t peak = before;
        std::atomic<bool> stop{false};
        std::thread messageFlood;
        // This flood gets its own thread so that the 2 ms sleep of the main loop does not limit
        // its rate. ENet hosts are not made for concurrent use, and while the thread runs nothing
        // else touches this client.
        if (flood == Messages)
            messageFlood = std::thread([&] {
                const uint8_t byte = 1;
                while (!stop.load() && !attacker->gone()) {
                    for (int i = 0; i < 200; ++i) {
                        ENetPacket* p = enet_packet_create(&byte, 1, 0);
                        // ENet takes ownership of the packet only when the send succeeds; after a
                        // failure it has to be destroyed here or it would leak.
                        if (enet_peer_send(attacker->peer, 1, p) != 0) enet_packet_destroy(p);
                    }
                    attacker->service();
                }
            });

        double total = 0, worst = 0;
        int64_t frames = 0;
        uint16_t seq = 0;
        int sent = 0, halfOpenSent = 0;
        const auto start = Clock::now();
        double last = link_test::clockNow();
        while (Clock::now() - start < std::chrono::seconds(3)) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            // Catches up with the elapsed time rather than sending a fixed number per frame, so
            // the rate holds at 330 a second when frames run long: 33 sent after 0.1 s.
            if (flood == HeldCommands && attacker->connected())
                for (; sent < elapsed * 330; ++sent) attacker->sendHeld(60, seq);
            // Opens 20 a second, about 60 over the run. Each is flushed once and not serviced
            // afterwards, so its handshake is left unfinished, and the vector keeps it alive until
            // the iteration ends.
            if (flood == HalfOpen)
                for (; halfOpenSent < elapsed * 20; ++halfOpenSent) {
                    halfOpen.push_back(std::make_unique<floodtest::RawClient>("127.0.0.2", port, link_test::kVersion));
                    enet_host_flush(halfOpen.back()->host);
                }
            if (flood == Renames)
                for (int i = 0; i < 4; ++i) {
                    game::Command c;
                    c.kind = game::CMD_RENAME;
                    // The name flips from one command to the next within a frame, so each asks for
                    // a different name than the one before it.
                    c.text = (frames + i) % 2 ? "Renard" : "Renarde";
                    renamer->link->sendCommand(c);
                }
            // Sleeps outside the timed section; dt below is measured, so it includes this pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const double now = link_test::clockNow();
            const float dt = static_cast<float>(now - last);
            last = now;
            crew.now = now;
            // Only the host's step lies between the two clock reads. The clients and the renamer
            // step afterwards, off the clock.
            const auto t0 = Clock::now();
            crew.host.step(now, dt);
            const double frame = std::chrono::duration<double>(Clock::now() - t0).count();
            for (auto& c : crew.clients) c->step(now, dt);
            if (renamer) renamer->step(now, dt);
            total += frame;
            worst = std::max(worst, frame);
            ++frames;
            peak = std::max(peak, residentBytes());
        }
        // The flag must be set before the join, or the thread would keep looping. In the other
        // floods no thread was started, and joinable() is false.
        stop = true;
        if (messageFlood.joinable()) messageFlood.join();
        state.counters["frame_mean_us"] = total / static_cast<double>(frames) * 1e6;
        state.counters["frame_max_us"] = worst * 1e6;
        // peak starts at before and can only rise, so this unsigned subtraction can't wrap.
        state.counters["rss_growth_kB"] = static_cast<double>(peak - before) / 1024.0;
        state.counters["honest"] = crew.clients[0]->session.state() == net::Session::ConnectedState ? 1 : 0;
    }
}

}  // namespace

BENCHMARK(BM_HostFrameUnderFlood)
    ->ArgName("flood")
    ->Arg(None)
    ->Arg(HeldCommands)
    ->Arg(Messages)
    ->Arg(HalfOpen)
    ->Arg(Renames)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
