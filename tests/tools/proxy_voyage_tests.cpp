// Voyages over a bad network: a host and two clients, every player a bot
// singing, the clients joined through the lossy UDP proxy. Each case either
// finishes the voyage with equal lobby states and ballads everywhere, or
// follows the rule for a lost peer: the client's session ends as a lost
// connection and it drops its game (back to the title view), while the host
// frees the slot and sails on with whoever is left.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "tests/tools/bot_crew.hpp"
#include "tests/tools/udp_proxy.hpp"

using namespace game;
using testtools::BotPlayer;
using testtools::LinkConditions;
using testtools::UdpProxy;
using testtools::steadySeconds;

namespace {

// The frame clock runs this many times faster than real time, so a short
// voyage fits a test, while the network's delays and time-outs stay real.
constexpr double kSpeed = 12.0;

struct Case {
    const char* name;
    LinkConditions link;
    double cutSeconds;  // cut this long, twenty seconds of play into the first dive
    bool mustFinish;
};

struct Outcome {
    bool hostEnded = false;
    int finished = 0;  // clients at ENDING with the host's lobby
    int sailing = 0;   // clients still aboard a voyage that had not ended in the time given
    int lost = 0;      // clients that followed the lost-peer rule
    double worstGap = 0;  // longest real time between two frames
};

Outcome sail(const Case& c, uint32_t seed) {
    Outcome out;
    const std::vector<song::Song> songs = link_test::songs();
    std::vector<std::unique_ptr<BotPlayer>> crew;
    for (uint32_t s : {11u, 23u, 35u}) crew.push_back(std::make_unique<BotPlayer>(s, link_test::Clock::Fast));
    BotPlayer& host = *crew[0];
    std::string error;
    EXPECT_TRUE(host.member.session.host(0, error)) << error;
    GameOptions options = GameOptions::shortVoyage();
    options.diveSeconds = 50.0f;
    options.briefingSeconds = 8.0f;
    options.tallySeconds = 8.0f;
    options.seed = 99;
    host.member.link = std::make_unique<HostLink>(host.member.session, songs, "Capitaine", options);
    HostLink& hostLink = static_cast<HostLink&>(*host.member.link);
    UdpProxy proxy(host.member.session.localPort(), seed);
    proxy.conditions = c.link;
    const std::string target = "127.0.0.1:" + std::to_string(proxy.port());
    const char* names[] = {"", "Anne", "Bertrand"};
    for (size_t i = 1; i < crew.size(); ++i) {
        EXPECT_TRUE(crew[i]->member.session.join(target, 27155, error)) << error;
        crew[i]->member.link = std::make_unique<ClientLink>(crew[i]->member.session, songs, names[i]);
    }

    const double realStart = steadySeconds();
    double now = 1000.0;
    double lastReal = realStart;
    // Admission runs on real time (the hello deadline is the game's); the
    // voyage then runs faster.
    double speed = 1.0;
    auto frame = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        proxy.poll();
        const double real = steadySeconds();
        out.worstGap = std::max(out.worstGap, real - lastReal);
        const double step = std::min((real - lastReal) * speed, 0.1);
        lastReal = real;
        now += step;
        const float dt = static_cast<float>(step);
        for (auto& p : crew) p->frame(now, dt);
    };
    // Every client is admitted, or its join failed (a lost peer too).
    auto admitted = [&] {
        int in = 1;
        for (size_t i = 1; i < crew.size(); ++i) {
            if (crew[i]->lost) continue;
            if (crew[i]->member.link->localSlot() < 0) return false;
            ++in;
        }
        return hostLink.lobby().playerCount() == in;
    };
    while (!admitted() && steadySeconds() < realStart + 30.0) frame();
    EXPECT_TRUE(admitted()) << c.name << ": crew neither admitted nor lost";
    if (!admitted()) return out;
    if (hostLink.lobby().playerCount() < 2) {
        // Nobody to sail with: the host stays in its lobby, as it should.
        out.lost = 2;
        std::printf("%s: both joins failed, the host waits in its lobby\n", c.name);
        return out;
    }

    speed = kSpeed;
    Command start;
    start.kind = CMD_START;
    hostLink.sendCommand(start);
    double diveSeen = -1;
    bool cutDone = c.cutSeconds <= 0;
    const double realEnd = steadySeconds() + 90.0;
    bool sailed = false;
    while (hostLink.lobby().phase != ENDING && steadySeconds() < realEnd) {
        frame();
        // Fewer than two aboard: the host goes back to its lobby, as it should.
        sailed = sailed || hostLink.lobby().phase != LOBBY;
        if (sailed && hostLink.lobby().phase == LOBBY) break;
        if (hostLink.lobby().phase == DIVE && diveSeen < 0) diveSeen = now;
        if (!cutDone && diveSeen >= 0 && now > diveSeen + 20.0) {
            proxy.cutFor(c.cutSeconds);
            cutDone = true;
        }
    }
    out.hostEnded = hostLink.lobby().phase == ENDING;
    // The last lobby state reaches every client still there, and the host
    // lets the lost ones go once ENet's own time-out for them has run (at
    // most 30 s after they went silent). A client the host let go late in
    // the voyage notices it by its own time-out, some 10 s later: each loss
    // gives the others time again.
    auto aboard = [&](const char* name) {
        for (const PlayerSlot& s : hostLink.lobby().players)
            if (s.present && s.name == cleanPlayerName(name)) return true;
        return false;
    };
    auto lostCount = [&] {
        int n = 0;
        for (size_t i = 1; i < crew.size(); ++i) n += crew[i]->lost;
        return n;
    };
    double settle = steadySeconds() + 32.0;
    int lostSoFar = lostCount();
    auto settled = [&] {
        for (size_t i = 1; i < crew.size(); ++i) {
            const BotPlayer& p = *crew[i];
            if (p.lost) {
                if (aboard(names[i])) return false;
                continue;
            }
            if (!p.member.link || p.member.link->lobby().changeCounter != hostLink.lobby().changeCounter) return false;
        }
        return true;
    };
    while (!settled() && steadySeconds() < settle) {
        frame();
        if (lostCount() != lostSoFar) {
            lostSoFar = lostCount();
            settle = std::max(settle, steadySeconds() + 32.0);
        }
    }

    const LobbyState& end = hostLink.lobby();
    for (size_t i = 1; i < crew.size(); ++i) {
        BotPlayer& p = *crew[i];
        if (p.lost) {
            ++out.lost;
            EXPECT_EQ(p.lostReason, net::Reason::ConnectionLost) << c.name << " client " << i;
            EXPECT_FALSE(aboard(names[i])) << c.name << ": the host kept lost client " << i;
            continue;
        }
        const LobbyState* l = p.member.link ? &p.member.link->lobby() : nullptr;
        if (l != nullptr && out.hostEnded && testtools::lobbyBytes(*l) == testtools::lobbyBytes(end)) {
            ++out.finished;
        } else if (l != nullptr && !out.hostEnded && l->phase == end.phase && l->playerCount() == end.playerCount()) {
            // A voyage that went on short of a peer, still in step.
            ++out.sailing;
        } else {
            ADD_FAILURE() << c.name << ": client " << i << " connected but its lobby differs from the host's";
        }
    }
    const UdpProxy::Counts& n = proxy.counts();
    std::printf("%s: host %s after %.0f s of play (%.0f s real); %d finished, %d lost, %d still sailing; proxy %llu datagrams, "
                "%llu dropped, %llu reordered, %llu duplicated; longest frame gap %.2f s; ballad \"%s\"\n",
                c.name, out.hostEnded ? "reached the ending" : "did NOT reach the ending", now - 1000.0,
                steadySeconds() - realStart, out.finished, out.lost, out.sailing, static_cast<unsigned long long>(n.received),
                static_cast<unsigned long long>(n.dropped), static_cast<unsigned long long>(n.reordered),
                static_cast<unsigned long long>(n.duplicated), out.worstGap, end.balladTitle.c_str());
    if (out.hostEnded) {
        EXPECT_FALSE(end.balladLines.empty()) << c.name;
    } else {
        std::printf("%s: host phase %d, %d aboard, %d dives done\n", c.name, end.phase, end.playerCount(), end.divesDone);
        for (size_t i = 1; i < crew.size(); ++i)
            if (crew[i]->member.link)
                std::printf("  client %zu: phase %d, counter %d (host %d), session state %d\n", i,
                            crew[i]->member.link->lobby().phase, crew[i]->member.link->lobby().changeCounter,
                            end.changeCounter, crew[i]->member.session.state());
    }
    return out;
}

void voyage(const Case& c) {
    const Outcome o = sail(c, 4242);
    // Every client finished, or was lost and let go; with a client left
    // the voyage goes on (a voyage short of a peer may outlast the time
    // given), with none the host is back in its lobby.
    EXPECT_EQ(o.finished + o.lost + o.sailing, 2) << c.name;
    // With nobody lost, a case that need not finish may still be sailing in
    // step when its time is up (a slow sanitizer build plays fewer dives).
    if (o.lost == 0 && c.mustFinish) {
        EXPECT_TRUE(o.hostEnded) << c.name;
    }
    if (c.mustFinish) {
        // A machine so loaded that this process stood still for seconds
        // makes ENet's real-time time-outs fire whatever the network did.
        if (o.finished < 2 && o.worstGap > 2.0)
            GTEST_SKIP() << c.name << ": the test process stalled " << o.worstGap << " s, a client timed out";
        // Every client finishes, unless the link lost one by the joined
        // side's time-out: ENet doubles a reliable message's time-out at each
        // try, so one lost five times running outlasts those 6 s while the
        // host still answers everything else. At 10% loss each way that is
        // about one voyage in ten; such a client follows the lost-peer rule
        // (checked above), and nobody is left out of step.
        EXPECT_EQ(o.finished + o.lost, 2) << c.name;
        if (o.lost == 0) {
            EXPECT_EQ(o.finished, 2) << c.name;
        }
    }
}

}  // namespace

TEST(UdpProxy, DropsDelaysAndCutsAsAsked) {
    uint16_t hostPort = 0;
    const int host = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(host, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(host, reinterpret_cast<sockaddr*>(&a), &len), 0);
    hostPort = ntohs(a.sin_port);
    timeval tv{0, 1000};
    ::setsockopt(host, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    UdpProxy proxy(hostPort, 7);
    proxy.conditions.drop = 0.2;
    proxy.conditions.delayMs = 40;
    proxy.conditions.jitterMs = 10;
    const int client = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(proxy.port());
    // Sent in batches, each delivered before the next goes: a loopback
    // socket holds only a few hundred small datagrams, and a proxy poll
    // after a stall of this process sends whatever fell due at once.
    const int total = 500, batch = 25;
    const double sentAt = steadySeconds();
    int got = 0;
    double first = 0;
    auto drain = [&] {
        int v = 0;
        while (::recv(host, &v, sizeof v, MSG_DONTWAIT) == sizeof v)
            if (got++ == 0) first = steadySeconds() - sentAt;
    };
    auto delivered = [&] {
        const UdpProxy::Counts& n = proxy.counts();
        return n.sent == n.received - n.dropped && got == static_cast<int>(n.sent);
    };
    for (int i = 0; i < total; ++i) {
        ::sendto(client, &i, sizeof i, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        proxy.poll();
        drain();
        if ((i + 1) % batch != 0) continue;
        const double end = steadySeconds() + 10.0;
        while (steadySeconds() < end && !(proxy.counts().received == static_cast<uint64_t>(i + 1) && delivered())) {
            proxy.poll();
            drain();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    EXPECT_EQ(proxy.clients(), 1u);
    EXPECT_EQ(proxy.counts().received, static_cast<uint64_t>(total));
    // The seed decides the drops; every other datagram arrives.
    EXPECT_NEAR(static_cast<double>(proxy.counts().dropped), total * 0.2, total * 0.06);
    EXPECT_EQ(got, total - static_cast<int>(proxy.counts().dropped));
    EXPECT_GE(first, 0.029);
    EXPECT_LT(first, 5.0);
    // A cut drops everything.
    proxy.cutFor(60.0);
    const uint64_t receivedBefore = proxy.counts().received, droppedBefore = proxy.counts().dropped;
    for (int i = 0; i < 20; ++i) ::sendto(client, &i, sizeof i, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const double end = steadySeconds() + 10.0;
    while (steadySeconds() < end && proxy.counts().received < receivedBefore + 20) {
        proxy.poll();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(proxy.counts().received - receivedBefore, 20u);
    EXPECT_EQ(proxy.counts().dropped - droppedBefore, 20u);
    drain();
    EXPECT_EQ(got, total - static_cast<int>(droppedBefore));
    ::close(client);
    ::close(host);
}

TEST(ProxyVoyage, TenPercentLossWithDelayAndJitterFinishes) {
    voyage({"10% loss, 100+-50 ms", {0.10, 100, 50, 0.02, 0.01}, 0, true});
}

TEST(ProxyVoyage, ThirtyPercentLoss) { voyage({"30% loss, 50+-20 ms", {0.30, 50, 20, 0.02, 0.01}, 0, false}); }

TEST(ProxyVoyage, ThreeSecondCutMidDive) { voyage({"3 s cut mid-dive", {0.0, 30, 10, 0, 0}, 3.0, false}); }
