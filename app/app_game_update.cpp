// The in-game client's frame: notices and flashes age; the link's lobby and
// clock drive the music mixer and the voice pipeline; the pipeline's
// results, the voice packets, the bot and the held controls go back through
// the link; the link's events become sounds and notices; then the mix.

#include "app/app.hpp"

#include "game/bot.hpp"
#include "text/texts.hpp"

#include <algorithm>
#include <cstdio>

namespace {

// Ages every notice and drops the oldest while they are past their time.
template <class Notices>
void ageNotices(Notices& notices, float dt, float lifetime) {
    for (auto& n : notices) n.age += dt;
    while (!notices.empty() && notices.front().age > lifetime) notices.pop_front();
}

void decay(float& flash, float rate, float dt) {
    flash = std::max(flash - rate * dt, 0.0f);
}

}  // namespace

void App::pushToast(std::string text) {
    if (text.empty()) return;
    toasts.push_back(Toast{0.0f, std::move(text)});
    while (toasts.size() > 4) toasts.pop_front();
}

void App::pushPopup(ui::Popup popup) {
    popups.push_back(std::move(popup));
    while (popups.size() > kMaxPopups) popups.pop_front();
}

void App::sendCommand(std::uint8_t kind, std::int16_t arg, float value, game::Vec2 pos) {
    if (!link) return;
    game::Command c;
    c.kind = kind;
    c.arg = arg;
    c.value = value;
    c.pos = pos;
    link->sendCommand(c);
}

void App::updateGame(float dt) {
    ageNotices(toasts, dt, 7.0f);
    ageNotices(popups, dt, 2.5f);
    decay(haulFlash, 3.0f, dt);
    decay(missFlash, 3.0f, dt);
    decay(dangerFlash, 1.5f, dt);
    decay(bellFlash, 1.2f, dt);
    ropeSignalShownAge += dt;
    ropeSignalAge += dt;

    if (!link) {
        // Out of a game the input still runs (the level meter), and what it
        // gathered is dropped: a game must not start on a minute of old audio.
        voice.setPart(0);
        voice.update(frameClock);
        voice.beatScores.clear();
        voice.lineScores.clear();
        voice.packets.clear();
        voice.onsetHistory.clear();
        updateAudioMix(dt);
        return;
    }
    const game::LobbyState& lobby = link->lobby();
    const int slot = link->localSlot();
    const bool hasSlot = slot >= 0 && slot < game::kMaxPlayers;

    if (lobby.changeCounter != lobbyCounter) {
        lobbyCounter = lobby.changeCounter;
        mix->setSchedule(lobby.schedule);
        voice.setSchedule(&link->schedule);
        const bool hasSchedule = !lobby.schedule.empty();
        if (lobbyHadSchedule && !hasSchedule) voice.resetForSong();
        lobbyHadSchedule = hasSchedule;

        if (lobby.phase != lastPhase) {
            if (lobby.phase == game::DIVE) {
                voice.resetForSong();
                winchTaps.clear();
                world.diverShown.pos = link->snapshot().diverPos;
                cameraYaw = 0;
                cameraPitch = 0.35f;
                controlBase = game::Control{};
                // The diver steers with the mouse, unless a bot plays or the run takes screenshots.
                if (isLocalDiver() && !bot && args.screenshotsDir.empty()) {
                    mouseCaptured = true;
                    input->setMouseCaptured(true);
                }
            } else if (lastPhase == game::DIVE) {
                mouseCaptured = false;
                input->setMouseCaptured(false);
            }
            if (lobby.phase == game::ENDING) sound->playOneShot(19, 0.8f, 0, 0, 1);
            if (lobby.phase == game::TALLY) sound->playOneShot(14, 0.6f, 0, 0, 1);
            if (lobby.phase == game::BRIEFING) sound->playOneShot(20, 0.5f, 0, 0, 1);
            lastPhase = lobby.phase;
        }

        // Compared as the host stores names, so a name it cleans or cuts is
        // not sent again at every change; a refused one is tried again at a
        // later change, every 3 s at most.
        const std::string name = game::cleanPlayerName(playerName());
        if (hasSlot && lobby.players[static_cast<std::size_t>(slot)].name != name && !name.empty() &&
            lobby.phase == game::LOBBY && frameClock - lastRenameTime > 3.0) {
            lastRenameTime = frameClock;
            game::Command rename;
            rename.kind = game::CMD_RENAME;
            rename.text = name;
            link->sendCommand(rename);
        }
    }

    // Song time is the host's clock.
    const double offset = link->hostTime(frameClock) - frameClock;
    mix->setClockOffset(offset);
    voice.clockOffset = offset;
    voice.judge.clockOffset = offset;
    const std::uint8_t part =
        lobby.phase == game::DIVE && hasSlot ? lobby.players[static_cast<std::size_t>(slot)].voice : 0;
    voice.setPart(part);
    voice.update(frameClock);

    std::vector<voice::BeatScore> beats = std::move(voice.beatScores);
    std::vector<voice::LineScore> lines = std::move(voice.lineScores);
    voice.beatScores.clear();
    voice.lineScores.clear();
    if (part != 0 && (!beats.empty() || !lines.empty())) link->sendSingResults(beats, lines);
    for (const voice::BeatScore& b : beats) beatScores.push_back(b);
    while (beatScores.size() > 64) beatScores.pop_front();
    std::vector<voice::Packet> packets = std::move(voice.packets);
    voice.packets.clear();
    for (const voice::Packet& p : packets) link->sendVoice(p);
    voice.onsetHistory.clear();

    if (bot) {
        bot->voiceLevel = static_cast<std::uint8_t>(std::clamp(voice.levelMeter, 0.0f, 1.0f) * 255.0f);
        bot->tick(*link, frameClock, dt);
    }
    // Sent every frame while it holds: the host starts at the first one.
    if (link->isHost() && args.autoSail > 0 && lobby.phase == game::LOBBY && lobby.playerCount() >= args.autoSail)
        sendCommand(game::CMD_START);

    gatherInput(dt);

    traceTimer += dt;
    if (traceTimer > 5.0f) {
        traceTimer = 0;
        std::fputs(traceLine(part).c_str(), stdout);
        std::fflush(stdout);
    }

    std::vector<game::Event> events = std::move(link->events);
    link->events.clear();
    if (bot) bot->countHaulSignals(events);
    onGameEvents(events);
    updateAudioMix(dt);
}

std::string App::traceLine(std::uint8_t part) const {
    if (!link) return {};
    const game::LobbyState& lobby = link->lobby();
    const game::Snapshot& snap = link->snapshot();
    const int slot = link->localSlot();
    const std::string posts =
        slot >= 0 && slot < game::kMaxPlayers ? text::roleSetLabel(lobby.players[static_cast<std::size_t>(slot)].posts)
                                              : std::string("-");
    const char* format =
        "trace t=%.0f phase=%s dive=%d diver=%d state=%d line=%.1f air=%.0f pump=%.2f haul=%d me=%d "
        "posts=%s voice=%d synced=%d\n";
    auto print = [&](char* out, std::size_t size) {
        return std::snprintf(out, size, format, static_cast<double>(runTime), game::phaseName(lobby.phase),
                             lobby.divesDone, lobby.diverSlot, snap.diverState, static_cast<double>(snap.rope),
                             static_cast<double>(snap.air), static_cast<double>(snap.pumpRate), lobby.score, slot,
                             posts.c_str(), part, link->clockSynced() ? 1 : 0);
    };
    const int length = print(nullptr, 0);
    if (length <= 0) return {};
    std::string line(static_cast<std::size_t>(length), '\0');
    print(line.data(), line.size() + 1);
    return line;
}
