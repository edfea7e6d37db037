// The in-game client's frame: the link's lobby and clock drive the music
// mixer and the voice pipeline; the pipeline's results, voice packets and
// the bot go back through the link; then the mix of every bus.

#include "app/app.hpp"

#include "game/bot.hpp"
#include "text/texts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Pan of a remote player's voice by slot.
float slotPan(int slot) {
    return std::clamp((static_cast<float>(slot) - 2.5f) * 0.18f, -0.6f, 0.6f);
}

}  // namespace

void App::updateGame(float dt) {
    if (!link) {
        // Out of a game the input still runs (the level meter), and what it
        // gathered is dropped: a game must not start on a minute of old audio.
        voice.setPart(0);
        voice.update(frameClock);
        voice.beatScores.clear();
        voice.lineScores.clear();
        voice.packets.clear();
        voice.onsetHistory.clear();
        updateAudioMix();
        return;
    }
    const game::LobbyState& lobby = link->lobby();
    const int slot = link->localSlot();
    const bool hasSlot = slot >= 0 && slot < game::kMaxPlayers;

    if (lobby.changeCounter != lobbyCounter) {
        lobbyCounter = lobby.changeCounter;
        mixer.setSchedule(lobby.schedule);
        voice.setSchedule(&link->schedule);
        const bool hasSchedule = !lobby.schedule.empty();
        if (lobbyHadSchedule && !hasSchedule) voice.resetForSong();
        lobbyHadSchedule = hasSchedule;

        if (lobby.phase != lastPhase) {
            if (lobby.phase == game::DIVE) {
                voice.resetForSong();
                // The diver steers with the mouse, unless a bot plays or the run takes screenshots.
                if (hasSlot && lobby.diverSlot == slot && !bot && args.screenshotsDir.empty()) {
                    mouseCaptured = true;
                    window.setMouseCaptured(true);
                }
            } else if (lastPhase == game::DIVE) {
                mouseCaptured = false;
                window.setMouseCaptured(false);
            }
            auto jingle = [this](int clip, float volume) { sfx.playOneShot(sfxBank[clip], volume, 0, 0, 1); };
            if (lobby.phase == game::ENDING) jingle(19, 0.8f);
            if (lobby.phase == game::TALLY) jingle(14, 0.6f);
            if (lobby.phase == game::BRIEFING) jingle(20, 0.5f);
            lastPhase = lobby.phase;
        }

        // A rename the host refused or cut is tried again at a later lobby change.
        const std::string name = playerName();
        if (hasSlot && lobby.players[static_cast<std::size_t>(slot)].name != name && !name.empty() &&
            lobby.phase == game::LOBBY && frameClock - renameSentAt > 3.0) {
            renameSentAt = frameClock;
            game::Command rename;
            rename.kind = game::CMD_RENAME;
            rename.text = name;
            link->sendCommand(rename);
        }
    }

    // Song time is the host's clock.
    const double offset = link->hostTime(frameClock) - frameClock;
    mixer.setClockOffset(offset);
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
    if (link->isHost() && args.autoSail > 0 && lobby.phase == game::LOBBY && lobby.playerCount() >= args.autoSail) {
        game::Command start;
        start.kind = game::CMD_START;
        link->sendCommand(start);
    }

    traceTimer += dt;
    if (traceTimer > 5.0f) {
        traceTimer = 0;
        const game::Snapshot& snap = link->snapshot();
        const std::string posts =
            hasSlot ? text::roleSetLabel(lobby.players[static_cast<std::size_t>(slot)].posts) : std::string("-");
        std::printf("trace t=%.0f phase=%s dive=%d diver=%d state=%d line=%.1f air=%.0f pump=%.2f haul=%d me=%d "
                    "posts=%s voice=%d synced=%d\n",
                    static_cast<double>(runTime), game::phaseName(lobby.phase), lobby.divesDone, lobby.diverSlot,
                    snap.diverState, static_cast<double>(snap.rope), static_cast<double>(snap.air),
                    static_cast<double>(snap.pumpRate), lobby.score, slot, posts.c_str(), part,
                    link->clockSynced() ? 1 : 0);
        std::fflush(stdout);
    }

    std::vector<game::Event> events = std::move(link->events);
    link->events.clear();
    if (bot) bot->countHaulSignals(events);
    updateAudioMix();
}

void App::updateAudioMix() {
    audio::MixParams params;
    const bool dive = link && link->lobby().phase == game::DIVE;
    bool deepDiver = false;
    if (dive) {
        const game::LobbyState& lobby = link->lobby();
        const game::Snapshot& snap = link->snapshot();
        const int slot = link->localSlot();
        const bool hasSlot = slot >= 0 && slot < game::kMaxPlayers;
        params.pump = snap.pumpRate;
        params.hush = lobby.silence != 0;
        params.soloSung = params.chorusSung = false;
        for (const game::PlayerSlot& p : lobby.players) {
            if (!p.present) continue;
            params.soloSung = params.soloSung || p.voice == 1;
            params.chorusSung = params.chorusSung || p.voice == 2;
        }
        params.myPart = hasSlot ? lobby.players[static_cast<std::size_t>(slot)].voice : 0;
        params.stemGain[0] = 1.0f;
        params.stemGain[1] = guideTune ? 0.35f : 0.0f;
        params.fiddle = snap.fiddlerActive != 0;
        params.knocks = false;
        const bool localDiver = hasSlot && lobby.diverSlot == slot;
        if (localDiver) params.stemGain[0] = params.stemGain[1] = 0.0f;

        // Under water the world sounds far and muffled, more so with a snagged hose.
        const float depth = std::max(-snap.diverHeight, 0.0f);
        float e = 0.7f * std::exp(-(depth + snap.hoseLength) / 40.0f) + 0.3f;
        float centre = 1000.0f, g = 1.5f;
        if (snap.hoseSnagged) {
            e *= 0.3f;
            centre = 650.0f;
            g = 0.7f;
        }
        deepDiver = localDiver && depth > 0.5f;
        if (deepDiver) {
            params.gain = e;
            params.filterMix = 1.0f;
            params.filterCentre = centre;
            params.filterQ = 1.0f / g;
        }
        for (int i = 0; i < audio::StreamAudio::kSlots; ++i) {
            if (i == slot) continue;
            if (deepDiver)
                stream.setStreamParams(i, e * 1.3f, 7800, slotPan(i) * 0.3f, centre, g);
            else if (i == lobby.diverSlot && lobby.phase != game::LOBBY)
                stream.setStreamParams(i, 1.1f, 7000, 0, 1600, 1.2f);
            else
                stream.setStreamParams(i, 1.0f, 7800, slotPan(i), 0, 1.2f);
        }
        const bool deeperThanOne = localDiver && depth > 1.0f;
        sfx.setLoopTarget(ambienceLoop, deeperThanOne ? 0.0f : 0.35f);
        sfx.setLoopTarget(underwaterLoop, deeperThanOne ? 0.55f : 0.0f);
    } else {
        for (int i = 0; i < audio::StreamAudio::kSlots; ++i) stream.setStreamParams(i, 1.0f, 7800, slotPan(i), 0, 1.2f);
        sfx.setLoopTarget(ambienceLoop, 0.12f);
        sfx.setLoopTarget(underwaterLoop, 0.0f);
    }
    mixer.setParams(params);
}
