// Starting and leaving a crew game: the link to the game, hosted or joined.

#include "app/app.hpp"

#include "game/client_link.hpp"
#include "game/host_link.hpp"

void App::openLink(bool host) {
    if (!session || (link && link->isHost() == host)) return;
    stopGuide();
    std::unique_ptr<game::Link> next;
    if (host) {
        const game::GameOptions options = args.shortGame ? game::GameOptions::shortVoyage() : game::GameOptions{};
        next = std::make_unique<game::HostLink>(*session, songs, playerName(), options);
    } else {
        next = std::make_unique<game::ClientLink>(*session, songs, playerName());
    }
    voice.setSchedule(nullptr);  // the old link's schedule goes with it
    link = std::move(next);
    link->voiceCallback = [this](int slot, const std::vector<std::uint8_t>& packet) { playRemoteVoice(slot, packet); };
    if (args.bot) {
        auto player = std::make_unique<game::Bot>(nameSeed(playerName()));
        player->skill = args.botSkill;
        bot = std::move(player);
    }
    lobbyCounter = 0;
    lobbyHadSchedule = false;
    lastPhase = 0;
    lobbySeen = false;
    // A new game starts without the last one's notices.
    std::deque<Toast>().swap(toasts);
    std::deque<Popup>().swap(popups);
}

void App::startGame(bool host) {
    openLink(host);
    mode = Game;
    menus.close();
}

void App::dropLink() {
    voice.setSchedule(nullptr);
    link.reset();
    bot.reset();
    // Every way out of a game ends here: a cursor still captured would stay
    // hidden and pinned on the title page.
    input->setMouseCaptured(false);
    mouseCaptured = false;
}

void App::leaveGame() {
    dropLink();
    if (session) session->close();
    mode = Menus;
    mix->setSchedule({});
    voice.setPart(0);
}

bool App::isLocalDiver() const {
    if (!link) return false;
    const int me = link->localSlot();
    const game::LobbyState& lobby = link->lobby();
    return me >= 0 && lobby.diverSlot == me && lobby.phase == game::DIVE;
}

std::uint8_t App::localPosts() const {
    if (!link) return 0;
    const int me = link->localSlot();
    if (me < 0 || me >= game::kMaxPlayers) return 0;
    return link->lobby().players[static_cast<std::size_t>(me)].posts;
}
