// A host against peers that flood it, on real loopback sockets: held
// commands, half-open connects and a stock ENet client sending as fast as it
// can. The honest client beside them must stay.
#include "net/flood_guard.hpp"
#include "net/session.hpp"
#include "net_test_util.hpp"
#include "heap_in_use.hpp"
#include "raw_enet_client.hpp"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace net;
using floodtest::RawClient;

namespace {

constexpr uint32_t kVersion = 0x5EA5EA;
using Clock = std::chrono::steady_clock;

Session::Config config() {
    Session::Config c;
    c.maxPlayers = 6;
    c.version = kVersion;
    return c;
}

std::string target(const Peer& host) { return "127.0.0.1:" + std::to_string(host.session.localPort()); }

void joinAndWait(Peer& host, Peer& client) {
    std::string error;
    ASSERT_TRUE(client.session.join(target(host), 27155, error)) << error;
    const size_t before = host.events.size();
    ASSERT_TRUE(pumpUntil(pollAll({&host, &client}), [&] {
        return client.find(SessionEvent::Connected) && host.find(SessionEvent::Joined, before);
    }));
}

// Resident memory of this process, bytes.
size_t residentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    const int n = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return n == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace

TEST(FloodGuard, CountsTheCommandsEnetWillRead) {
    // Header with sent time, then an acknowledge, a one-byte send and a ping.
    std::vector<uint8_t> d = {0x80, 0x00, 0x12, 0x34};
    ENetProtocolAcknowledge ack{};
    ack.header.command = ENET_PROTOCOL_COMMAND_ACKNOWLEDGE;
    ENetProtocolSendReliable send{};
    send.header.command = static_cast<uint8_t>(ENET_PROTOCOL_COMMAND_SEND_RELIABLE) | 0x80;   // acknowledge
    send.dataLength = ENET_HOST_TO_NET_16(3);
    ENetProtocolPing ping{};
    ping.header.command = ENET_PROTOCOL_COMMAND_PING;
    auto add = [&](const auto& c) {
        const auto* p = reinterpret_cast<const uint8_t*>(&c);
        d.insert(d.end(), p, p + sizeof c);
    };
    add(ack);
    add(send);
    d.insert(d.end(), {1, 2, 3});
    add(ping);
    EXPECT_EQ(enetCommandCount(d.data(), d.size()), 3);
    // Cut inside the payload: ENet stops at the send, so do we.
    EXPECT_EQ(enetCommandCount(d.data(), d.size() - sizeof ping - 1), 2);
    EXPECT_EQ(enetCommandCount(d.data(), 1), 0);
    EXPECT_EQ(enetCommandCount(d.data(), 4), 0);
    d[0] |= 0x40;   // compressed: we never compress
    EXPECT_EQ(enetCommandCount(d.data(), d.size()), -1);
}

TEST(FloodGuard, BudgetPerSourceAndPersistentFloods) {
    FloodBudget b;
    FloodGuard g(b);
    uint32_t now = 1000;
    // An honest rate for 3 s, in 1 ms steps: never dropped.
    int dropped = 0;
    for (int ms = 0; ms < 3000; ++ms, ++now)
        if (ms % 5 == 0) dropped += !g.admit(1, 2, now);
    EXPECT_EQ(dropped, 0);
    EXPECT_TRUE(g.takePersistent(now).empty());
    // A flood of 60-command datagrams from another source: the burst goes
    // through, the rest is held to the budget.
    int admitted = 0;
    const uint32_t floodStart = now;
    for (int ms = 0; ms < 2000; ++ms, ++now) {
        for (int k = 0; k < 3; ++k) admitted += g.admit(2, 60, now);
        if (ms % 5 == 0) {
            EXPECT_TRUE(g.admit(1, 2, now)) << "honest source at " << ms;
        }
        if (ms == 1000) {
            EXPECT_TRUE(g.takePersistent(now).empty());
        }
    }
    const float seconds = static_cast<float>(now - floodStart) / 1000.0f;
    EXPECT_LE(admitted * 60, static_cast<int>(b.commandBurst + b.commandsPerSecond * seconds) + 60);
    const std::vector<uint64_t> persistent = g.takePersistent(now);
    ASSERT_EQ(persistent.size(), 1u);
    EXPECT_EQ(persistent[0], 2u);
    EXPECT_TRUE(g.takePersistent(now).empty()) << "reported once";
    EXPECT_TRUE(g.banned(2, now));
    EXPECT_FALSE(g.admit(2, 1, now + 100));
    EXPECT_TRUE(g.admit(2, 1, now + b.banMs + 1)) << "the ban ends";
    // Many strangers: the table stays bounded.
    for (uint64_t k = 100; k < 100 + 3 * b.maxSources; ++k) g.admit(k, 1, now + b.banMs + 2);
    EXPECT_LE(g.sourceCount(), b.maxSources + 1);
}

TEST(Flood, HeldCommandsNeitherFreezeTheHostNorDropTheHonestClient) {
    Peer host(config()), honest(config());
    std::string error;
    ASSERT_TRUE(host.session.host(0, error)) << error;
    joinAndWait(host, honest);
    RawClient attacker("127.0.0.1", host.session.localPort(), kVersion);
    ASSERT_TRUE(pumpUntil(
        [&] {
            host.poll();
            honest.poll();
            attacker.service();
        },
        [&] { return attacker.connected() && host.count(SessionEvent::Joined) == 2; }));
    const uint8_t attackerSlot = host.events.back().player;
    ASSERT_EQ(host.events.back().type, SessionEvent::Joined);

    // About 20,000 held commands a second, in 330 datagrams, for up to 6 s.
    uint16_t seq = 0;
    double worstPoll = 0;
    const auto start = Clock::now();
    bool attackerLeft = false;
    double leftAfter = 0;
    int sent = 0;
    while (Clock::now() - start < std::chrono::seconds(6)) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        while (sent < elapsed * 330) {
            attacker.sendHeld(60, seq);
            ++sent;
        }
        const auto t0 = Clock::now();
        host.poll();
        worstPoll = std::max(worstPoll, std::chrono::duration<double>(Clock::now() - t0).count());
        honest.poll();
        honest.session.sendToHost({7, 7}, false);
        for (const auto& e : host.events)
            if (!attackerLeft && e.type == SessionEvent::Left && e.player == attackerSlot) {
                attackerLeft = true;
                leftAfter = elapsed;
            }
        if (attackerLeft && elapsed > leftAfter + 1.0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("worst poll %.1f ms, flooder reset after %.2f s, %llu datagrams dropped\n", worstPoll * 1000,
                leftAfter, static_cast<unsigned long long>(host.session.floodDropped()));
    // The fault was a frame stopped for seconds. A poll's own cost under a
    // flood is a figure of the flood benchmark; here a loaded machine may
    // stall this thread for tens of milliseconds at any time.
    EXPECT_LT(worstPoll, 1.0);
    EXPECT_TRUE(attackerLeft);
    EXPECT_LT(leftAfter, 4.0);
    EXPECT_EQ(honest.session.state(), Session::ConnectedState);
    EXPECT_EQ(honest.find(SessionEvent::Closed), nullptr);
    // The honest client is still heard.
    const size_t before = host.events.size();
    honest.session.sendToHost({1, 2, 3, 4, 5}, true);
    EXPECT_TRUE(pumpUntil(pollAll({&host, &honest}), [&] {
        for (size_t i = before; i < host.events.size(); ++i)
            if (host.events[i].type == SessionEvent::Packet && host.events[i].data.size() == 5) return true;
        return false;
    }));
}

TEST(Flood, HalfOpenConnectsLeaveRoomForAPlayer) {
    Peer host(config()), honest(config());
    std::string error;
    ASSERT_TRUE(host.session.host(0, error)) << error;
    // Ten connects from one address that never finish the handshake: each
    // ENet client sends its connect once and is never serviced again.
    std::vector<std::unique_ptr<RawClient>> halfOpen;
    for (int i = 0; i < 10; ++i) {
        halfOpen.push_back(std::make_unique<RawClient>("127.0.0.2", host.session.localPort(), kVersion));
        ASSERT_NE(halfOpen.back()->peer, nullptr);
        enet_host_flush(halfOpen.back()->host);
    }
    for (int i = 0; i < 50; ++i) {
        host.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(host.session.enetPeersInUse(), 6) << "the half-open connects reached the host";
    ASSERT_TRUE(honest.session.join(target(host), 27155, error)) << error;
    ASSERT_TRUE(pumpUntil(pollAll({&host, &honest}),
                          [&] { return honest.find(SessionEvent::Connected) && host.find(SessionEvent::Joined); }, 10.0));
    // In while they still hold their peers, not once they are let go: with
    // no peer to spare the player waits for their time-out, or for ever.
    EXPECT_GE(host.session.enetPeersInUse(), 7) << "the player got in only after the half-open connects were let go";
    // And the half-open ones are let go after their time-out, not the tens
    // of seconds ENet itself would keep them.
    EXPECT_TRUE(pumpUntil(pollAll({&host, &honest}), [&] { return host.session.enetPeersInUse() == 1; },
                          Session::kHandshakeMs / 1000.0 + 10.0));
    EXPECT_EQ(honest.session.state(), Session::ConnectedState);
}

// A player whose machine is slow answers the host's handshake late: its
// first frames on a loaded machine take seconds, and it services the link
// once a frame. It is still finishing a connect, not holding one open, and
// gets in as long as its own connect would still wait.
TEST(Flood, AClientThatFinishesItsHandshakeLateGetsIn) {
    Peer host(config());
    std::string error;
    ASSERT_TRUE(host.session.host(0, error)) << error;
    RawClient slow("127.0.0.1", host.session.localPort(), kVersion);
    ASSERT_NE(slow.peer, nullptr);
    enet_host_flush(slow.host);
    // The host answers at once; the client reads the answer 3.5 s later.
    const auto until = Clock::now() + std::chrono::milliseconds(3500);
    while (Clock::now() < until) {
        host.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto step = [&] {
        host.poll();
        slow.service();
    };
    EXPECT_TRUE(pumpUntil(step, [&] { return slow.connected() && host.find(SessionEvent::Joined); }, 10.0))
        << "the host let the slow client go while it was finishing its connect";
    // And the host keeps it as a player: a peer let go in the handshake
    // looks connected to itself until its time-out.
    pumpUntil(step, [] { return false; }, 1.0);
    EXPECT_TRUE(slow.connected());
    EXPECT_EQ(host.count(SessionEvent::Left), 0);
}

TEST(Flood, MessageFloodKeepsMemoryBoundedAndTheHonestClient) {
    Peer host(config()), honest(config());
    std::string error;
    ASSERT_TRUE(host.session.host(0, error)) << error;
    joinAndWait(host, honest);
    RawClient flooder("127.0.0.1", host.session.localPort(), kVersion);
    ASSERT_TRUE(pumpUntil(
        [&] {
            host.poll();
            honest.poll();
            flooder.service();
        },
        [&] { return flooder.connected() && host.count(SessionEvent::Joined) == 2; }));
    const size_t before = heapInUse();
    const size_t residentBefore = residentBytes();
    // The flooder sends one-byte messages at the top rate on its own thread.
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> messages{0};
    std::thread flood([&] {
        const uint8_t byte = 1;
        while (!stop.load()) {
            for (int i = 0; i < 200; ++i) {
                ENetPacket* p = enet_packet_create(&byte, 1, 0);
                if (enet_peer_send(flooder.peer, 1, p) != 0) enet_packet_destroy(p);
            }
            messages += 200;
            flooder.service();
            if (flooder.gone()) break;
        }
    });
    size_t peak = before, residentPeak = residentBefore;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(4)) {
        host.poll();
        honest.poll();
        honest.session.sendToHost({7, 7}, false);
        host.events.clear();
        honest.events.clear();
        peak = std::max(peak, heapInUse());
        residentPeak = std::max(residentPeak, residentBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    flood.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("flood: %.0f messages/s for %.1f s, heap %zu kB -> peak %zu kB, resident %zu kB -> peak %zu kB, "
                "%llu datagrams dropped\n",
                static_cast<double>(messages.load()) / seconds, seconds, before / 1024, peak / 1024,
                residentBefore / 1024, residentPeak / 1024, static_cast<unsigned long long>(host.session.floodDropped()));
    // ENet may park 2 x 16 kB for a peer; the rest is the flooder's own buffers.
    EXPECT_LT(peak, before + 32u * 1024 * 1024);
    EXPECT_GT(host.session.floodDropped(), 0u);
    EXPECT_EQ(honest.session.state(), Session::ConnectedState);
}
