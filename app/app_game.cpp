// Starting and leaving a crew game: the link to the game, hosted or joined.

#include "app/app.hpp"

#include "game/client_link.hpp"
#include "game/host_link.hpp"
#include "voice/codec.hpp"

void App::openLink(bool host) {
    if (link && link->isHost() == host) return;
    std::unique_ptr<game::Link> next;
    if (host) {
        const game::GameOptions options = args.shortGame ? game::GameOptions::shortVoyage() : game::GameOptions{};
        next = std::make_unique<game::HostLink>(*session, songs, playerName(), options);
    } else {
        next = std::make_unique<game::ClientLink>(*session, songs, playerName());
    }
    link = std::move(next);
    link->voiceCallback = [this](int slot, const std::vector<std::uint8_t>& packet) { playRemoteVoice(slot, packet); };
    lobbyCounter = 0;
    lastPhase = 0;
    lobbySeen = false;
}

void App::startGame(bool host) {
    openLink(host);
    mode = Game;
}

void App::leaveGame() {
    link.reset();
    if (session) session->close();
    mode = Menus;
    window.setMouseCaptured(false);
    mouseCaptured = false;
    mixer.setSchedule({});
    voice.setPart(0);
}

void App::playRemoteVoice(int slot, const std::vector<std::uint8_t>& packet) {
    if (slot < 0 || slot >= audio::StreamAudio::kSlots) return;
    std::vector<float> samples;
    voice::decodePacket(packet.data(), packet.size(), samples);
    if (!samples.empty()) stream.pushStream(slot, samples.data(), static_cast<int>(samples.size()));
}
