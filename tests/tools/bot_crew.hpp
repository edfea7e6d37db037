#pragma once

// One bot player of a crew in a test: its session and link, the bot and the
// synthetic singer, stepped once per frame as the App steps them.

#include <cstdint>
#include <memory>
#include <vector>

#include "game/bot.hpp"
#include "game/bot_singer.hpp"
#include "game/codec.hpp"
#include "tests/game/link_test_util.hpp"

namespace testtools {

struct BotPlayer {
    BotPlayer(uint32_t seed, link_test::Clock clock) : member(6, clock), bot(seed), singer(voice::Synth::Settings{}, seed) {
        member.keepSeen = false;
    }
    link_test::Member member;
    game::Bot bot;
    game::BotSinger singer;
    // The session ended under a client: its link is gone, as when the App
    // goes back to the title view.
    bool lost = false;
    net::Reason lostReason = net::Reason::ConnectionLost;

    void frame(double now, float dt) {
        member.poll();
        if (!member.link) return;
        game::Link& link = *member.link;
        link.update(member.frame, now, dt);
        if (!link.isHost() && member.session.state() == net::Session::Idle) {
            for (const auto& e : member.frame)
                if (e.type == net::SessionEvent::Closed) lostReason = e.reason;
            member.link.reset();
            lost = true;
            return;
        }
        singer.update(link, now);
        bot.voiceLevel = static_cast<uint8_t>(singer.level() * 255.0f);
        bot.tick(link, now, dt);
        std::vector<game::Event> events = std::move(link.events);
        link.events.clear();
        bot.countHaulSignals(events);
    }
};

inline game::Bytes lobbyBytes(const game::LobbyState& l) {
    game::Bytes b;
    game::writeLobbyState(b, l);
    return b;
}

}  // namespace testtools
