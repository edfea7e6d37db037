// A whole voyage played by bots: a host link and two client links over real
// sessions on loopback, every player a bot singing with the synthetic singer,
// from the lobby to the ending and its ballad. The frame clock is synthetic,
// so minutes of play pass in seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "game/bot.hpp"
#include "game/bot_singer.hpp"
#include "game/codec.hpp"
#include "link_test_util.hpp"

using namespace game;
using link_test::Member;

namespace {

// Member holds the session and link, the singer makes the voice and the bot plays. The link must
// be set before the first frame(), which dereferences it unchecked.
struct Player {
    explicit Player(uint32_t seed) : bot(seed), singer(voice::Synth::Settings{}, seed) {}
    Member member{6, link_test::Clock::Fast};
    Bot bot;
    BotSinger singer;
    int commandsBefore = 0;

    // The singer updates before the bot ticks, so the bot works with this frame's voice level.
    // Events are taken last and handed over once.
    void frame(double now, float dt) {
        member.step(now, dt);
        Link& link = *member.link;
        singer.update(link, now);
        // Needs a level from 0 to 1 to fit the byte: 1.0 gives 255 and 0.5 gives 127, as the cast
        // drops the fraction.
        bot.voiceLevel = static_cast<uint8_t>(singer.level() * 255.0f);
        bot.tick(link, now, dt);
        std::vector<Event> events = std::move(link.events);
        // A moved-from vector may still hold something; clearing it keeps old events from being
        // counted again next frame.
        link.events.clear();
        bot.countHaulSignals(events);
    }
};

// Encodes a lobby so that two of them can be compared in one step, over all the fields the codec
// carries.
Bytes lobbyBytes(const LobbyState& l) {
    Bytes b;
    writeLobbyState(b, l);
    return b;
}

}  // namespace

TEST(BotVoyage, HostAndTwoClientsPlayToTheBallad) {
    const std::vector<song::Song> songs = link_test::songs();
    std::vector<std::unique_ptr<Player>> crew;
    for (uint32_t seed : {11u, 23u, 35u}) crew.push_back(std::make_unique<Player>(seed));
    Player& host = *crew[0];
    std::string error;
    // Port 0 lets the system pick a free port; the clients' target is built from localPort()
    // afterwards, so hosting must come first.
    ASSERT_TRUE(host.member.session.host(0, error)) << error;
    GameOptions options = GameOptions::shortVoyage();
    options.seed = 99;
    host.member.link = std::make_unique<HostLink>(host.member.session, songs, "Capitaine", options);
    const std::string target = "127.0.0.1:" + std::to_string(host.member.session.localPort());
    const char* names[] = {"", "Anne", "Bertrand"};
    for (size_t i = 1; i < crew.size(); ++i) {
        ASSERT_TRUE(crew[i]->member.session.join(target, 27155, error)) << error;
        crew[i]->member.link = std::make_unique<ClientLink>(crew[i]->member.session, songs, names[i]);
    }
    HostLink& hostLink = static_cast<HostLink&>(*host.member.link);

    double now = 1000.0;
    const float dt = 1.0f / 30.0f;
    auto frame = [&] {
        // Time moves once per frame, before the loop, so all three players see the same instant.
        now += dt;
        for (auto& p : crew) p->frame(now, dt);
    };
    auto everyone = [&](auto&& pred) {
        for (auto& p : crew)
            if (!pred(*p->member.link)) return false;
        return true;
    };
    // Admission runs on real time: let the packets land.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each player is asked for its own view, so the loop ends only when both clients also know
    // their slot and see three players. Every pass adds 1/30 s of play but sleeps 1 ms of real
    // time.
    while (!everyone([](const Link& l) { return l.localSlot() >= 0 && l.lobby().playerCount() == 3; })) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "crew not admitted";
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    Command start;
    start.kind = CMD_START;
    hostLink.sendCommand(start);
    int dives = 0;
    uint8_t phase = LOBBY;
    // 40 * 60 * 30 is 72000 frames of 1/30 s. If they run out, the phase assertion after the loop
    // fails instead of the test hanging.
    int64_t maxFrames = 40 * 60 * 30;  // 40 minutes of play at most
    while (hostLink.lobby().phase != ENDING && maxFrames-- > 0) {
        frame();
        // Counts entries into DIVE, not frames spent there: the comparison adds 1 only when the
        // phase has just changed to it.
        if (hostLink.lobby().phase != phase) {
            phase = hostLink.lobby().phase;
            dives += phase == DIVE;
        }
    }
    ASSERT_EQ(hostLink.lobby().phase, ENDING) << "after " << dives << " dives";
    // The last lobby state reaches the clients.
    for (int i = 0; i < 3000 && !everyone([&](const Link& l) {
             return l.lobby().changeCounter == hostLink.lobby().changeCounter;
         }); ++i) {
        // At most 3000 passes, with no failure of its own: a client still behind is caught by the
        // byte comparison below.
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const LobbyState& end = hostLink.lobby();
    // campaignLength is a lower bound here; a voyage with more dives also passes.
    EXPECT_GE(dives, end.campaignLength);
    EXPECT_FALSE(end.balladLines.empty());
    EXPECT_FALSE(end.balladTitle.empty());
    for (size_t i = 1; i < crew.size(); ++i) {
        EXPECT_EQ(crew[i]->member.link->lobby().phase, ENDING);
        EXPECT_EQ(lobbyBytes(crew[i]->member.link->lobby()), lobbyBytes(end)) << i;
    }
    // The crew sang, hauled and dived.
    int64_t sung = 0;
    for (auto& p : crew) sung += p->singer.beatScoresSent();
    EXPECT_GT(sung, 0);
    int strokes = 0, lines = 0, dived = 0;
    for (const PlayerSlot& p : end.players) {
        strokes += p.winchStrokes;
        lines += p.linesSung;
        dived += p.divesAsDiver;
    }
    EXPECT_GT(strokes, 0);
    EXPECT_GT(lines, 0);
    // Ties two separate counts together: the divers' credits summed over the slots must equal the
    // dives seen from outside by phase changes.
    EXPECT_EQ(dived, dives);
    std::printf("voyage: %d dives in %.0f s of play, %lld beat scores, %d strokes, %d lines; %s\n", dives,
                now - 1000.0, static_cast<long long>(sung), strokes, lines, end.balladTitle.c_str());
    for (const std::string& l : end.balladLines) std::printf("  %s\n", l.c_str());
}
