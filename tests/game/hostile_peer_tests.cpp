// A hostile peer on real ENet sockets, fuzz-style with a fixed seed: it is
// admitted like a player, then sends random, well-framed messages of every
// kind at the highest rate the host lets through, mixed with oversized,
// truncated and out-of-range ones. The host keeps running, the honest
// clients stay in step with it, and the heap stays flat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>


#include "game/codec.hpp"
#include "link_test_util.hpp"
#include "tests/net/heap_in_use.hpp"

using namespace game;
using link_test::Crew;
using link_test::Member;

namespace {


Bytes lobbyBytes(const LobbyState& l) {
    Bytes b;
    writeLobbyState(b, l);
    return b;
}

class Fuzzer {
public:
    explicit Fuzzer(uint32_t seed) : rng_(seed) {}

    // One message; `reliable` says how it should travel.
    Bytes next(bool& reliable) {
        reliable = coin(0.5);
        // A few oversized ones a second: more would rightly be shut out as
        // a flood of unfinished data.
        if (pick(0, 499) == 0) return oversized();
        const int kind = pick(0, 99);
        if (kind < 15) return truncated(wellFormed());
        if (kind < 25) return garbage();
        return wellFormed();
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool coin(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    float anyFloat() {
        switch (pick(0, 5)) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -1e30f;
        case 3: return 1e30f;
        default: return std::uniform_real_distribution<float>(-200.0f, 200.0f)(rng_);
        }
    }
    std::string anyText() {
        std::string t(static_cast<size_t>(pick(0, 300)), ' ');
        for (char& c : t) c = static_cast<char>(pick(0, 255));
        return t;
    }

    Bytes wellFormed() {
        const MsgId id = static_cast<MsgId>(pick(1, 12));
        Bytes m = message(id);
        switch (id) {
        case MsgId::Hello:
            put(m, coin(0.5) ? kProtocolVersion : static_cast<int32_t>(pick(-5, 100)));
            writeString(m, anyText());
            break;
        case MsgId::Control: {
            Control c;
            c.stick = {anyFloat(), anyFloat()};
            c.facing = anyFloat();
            c.lamp = static_cast<uint8_t>(pick(0, 255));
            c.hold = static_cast<uint8_t>(pick(0, 255));
            c.take = static_cast<uint8_t>(pick(0, 255));
            c.voiceLevel = static_cast<uint8_t>(pick(0, 255));
            writeControl(m, c);
            break;
        }
        case MsgId::Command: {
            Command c;
            c.kind = static_cast<uint8_t>(pick(0, 40));
            c.arg = static_cast<int16_t>(pick(-40000, 40000));
            c.value = anyFloat();
            c.pos = {anyFloat(), anyFloat()};
            c.text = anyText();
            writeCommand(m, c);
            break;
        }
        case MsgId::SingResults: {
            std::vector<voice::BeatScore> beats(static_cast<size_t>(pick(0, 80)));
            for (auto& b : beats) b = {static_cast<int64_t>(pick(-1000, 1000000)) * (coin(0.1) ? 1000000000 : 1), anyFloat()};
            std::vector<voice::LineScore> lines(static_cast<size_t>(pick(0, 20)));
            for (auto& l : lines) l = {static_cast<int64_t>(pick(-10, 100000)), anyFloat(), anyFloat(), coin(0.5)};
            writeSingResults(m, beats, lines);
            break;
        }
        case MsgId::Voice: {
            const int blocks = pick(0, 3);
            Bytes p = {static_cast<uint8_t>(pick(0, 255)), 0, static_cast<uint8_t>(coin(0.8) ? blocks : pick(0, 255))};
            p.resize(3 + 164 * static_cast<size_t>(blocks) + (coin(0.2) ? 1 : 0), static_cast<uint8_t>(pick(0, 255)));
            m.insert(m.end(), p.begin(), p.end());
            break;
        }
        case MsgId::Ping: put(m, static_cast<double>(anyFloat())); break;
        default: {
            // Kinds only the host sends: random bodies.
            Bytes g = garbage();
            m.insert(m.end(), g.begin() + 1, g.end());
            break;
        }
        }
        return m;
    }
    Bytes truncated(Bytes m) {
        if (m.size() > 1) m.resize(static_cast<size_t>(pick(1, static_cast<int>(m.size()) - 1)));
        return m;
    }
    Bytes garbage() {
        Bytes m(static_cast<size_t>(pick(1, 200)));
        for (uint8_t& b : m) b = static_cast<uint8_t>(pick(0, 255));
        return m;
    }
    Bytes oversized() {
        // Beyond the largest packet the session accepts, or just inside it.
        Bytes m = garbage();
        m.resize(coin(0.5) ? 20000 : 16000, 0x55);
        return m;
    }

    std::mt19937 rng_;
};

}  // namespace

TEST(HostilePeer, RandomMessagesAtTheTopRateChangeNothingForTheCrew) {
#ifdef VN_SANITIZED
    const double seconds = 60.0;
#else
    const double seconds = 8.0;
#endif
    Crew crew;
    GameOptions options = GameOptions::shortVoyage();
    options.seed = 7;
    crew.startHost(options);
    crew.addClient("Anne");
    crew.addClient("Bertrand");
    // The hostile peer joins like a player and is admitted by a valid hello.
    Member hostile;
    // Nobody keeps a history of events: the heap must not grow with the run.
    crew.host.keepSeen = false;
    for (auto& c : crew.clients) c->keepSeen = false;
    hostile.keepSeen = false;
    std::string error;
    ASSERT_TRUE(hostile.session.join(crew.hostAddress(), 27155, error)) << error;
    bool helloSent = false;
    ASSERT_TRUE(crew.runUntil([&] {
        hostile.poll();
        if (!helloSent && hostile.session.state() == net::Session::ConnectedState) {
            Bytes h = message(MsgId::Hello);
            put(h, kProtocolVersion);
            writeString(h, "Pirate");
            hostile.session.sendToHost(h, true);
            helloSent = true;
        }
        return crew.hostLink().lobby().playerCount() == 4 && crew.client(0).lobby().playerCount() == 4 &&
               crew.client(1).lobby().playerCount() == 4;
    }));
    Command start;
    start.kind = CMD_START;
    crew.hostLink().sendCommand(start);

    // Within the host's budget: about 1,500 messages a second.
    Fuzzer fuzz(20261219);
    const net::FloodBudget budget;
    const double perSecond = budget.commandsPerSecond * 0.75;
    const double begin = link_test::clockNow();
    double sent = 0;
    size_t heapAfterWarmUp = 0;
    size_t heapPeak = 0;
    int64_t messages = 0;
    while (link_test::clockNow() < begin + seconds) {
        crew.step();
        const double elapsed = link_test::clockNow() - begin;
        // After a stall of this process the rate carries on: catching up at
        // once would be a burst over the budget, which the host rightly
        // drops, and the held data behind the gaps gets the peer reset.
        sent = std::max(sent, elapsed * perSecond - 0.05 * perSecond);
        while (sent < elapsed * perSecond && hostile.session.state() == net::Session::ConnectedState) {
            bool reliable = false;
            const Bytes m = fuzz.next(reliable);
            hostile.session.sendToHost(m, reliable);
            sent += 1;
            ++messages;
        }
        hostile.poll();
        if (heapAfterWarmUp == 0 && elapsed > 3.0) heapAfterWarmUp = heapInUse();
        if (heapAfterWarmUp != 0) heapPeak = std::max(heapPeak, heapInUse());
    }
    // The crew settles: the same lobby everywhere, the clients on the host's clock.
    ASSERT_TRUE(crew.runUntil([&] {
        hostile.poll();
        const LobbyState& l = crew.hostLink().lobby();
        return lobbyBytes(crew.client(0).lobby()) == lobbyBytes(l) && lobbyBytes(crew.client(1).lobby()) == lobbyBytes(l);
    }));
    std::printf("hostile peer: %lld messages in %.0f s; heap %zu kB after warm-up, peak %zu kB; phase %d; hostile %s\n",
                static_cast<long long>(messages), seconds, heapAfterWarmUp / 1024, heapPeak / 1024,
                crew.hostLink().lobby().phase,
                hostile.session.state() == net::Session::ConnectedState ? "still connected" : "dropped");
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(crew.clients[i]->session.state(), net::Session::ConnectedState) << i;
        EXPECT_TRUE(crew.client(i).clockSynced()) << i;
        EXPECT_NEAR(crew.client(i).snapshot().hostTime, crew.hostLink().snapshot().hostTime, 0.5) << i;
    }
    EXPECT_NE(crew.hostLink().lobby().phase, LOBBY) << "the voyage went on";
    EXPECT_EQ(hostile.session.state(), net::Session::ConnectedState) << "kept within the budget, it stays";
    // Flat: the heap may breathe, but not grow with the run.
    EXPECT_LT(heapPeak, heapAfterWarmUp + 4u * 1024 * 1024);
}
