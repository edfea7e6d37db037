// The mix of every continuous sound: the music mixer's parameters, the
// remote players' voices and the two ambience loops. In a dive the diver
// hears the crew through the air hose, fainter and band-limited with depth
// and hose paid out; the crew hear the diver through a narrow band. Outside
// a dive the music rests and every voice plays plain.

#include "app/app.hpp"

#include "voice/codec.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Pan of a remote player's voice by slot: -0.45 for slot 0 to 0.45 for slot 5.
float slotPan(int slot) {
    return std::clamp((static_cast<float>(slot) - 2.5f) * 0.18f, -0.6f, 0.6f);
}

// The record the game starts from every frame: it differs from the mixer's
// own defaults in the output gain, so the music bus is silent outside a dive.
audio::MixParams startingMix() {
    audio::MixParams p;
    p.knockVolume = 0.8f;
    p.knocks = false;
    p.pump = 0.5f;
    p.hush = false;
    p.stemGain[0] = p.stemGain[1] = 0.0f;
    p.myPart = 0;
    p.soloSung = p.chorusSung = true;
    p.fiddle = false;
    p.gain = 0.0f;
    p.filterMix = 0.0f;
    p.filterCentre = 1000.0f;
    p.filterQ = 0.7f;
    return p;
}

}  // namespace

void App::updateAudioMix(float /*dt*/) {
    audio::MixParams params = startingMix();
    if (!link || link->lobby().phase != game::DIVE) {
        // The guide sets its own mix.
        if (mode == Practice || mode == TuneEar) return;
        for (int i = 0; i < audio::StreamAudio::kSlots; ++i) mix->setStreamParams(i, 1.0f, 7800, slotPan(i), 0, 1.2f);
        sound->setLoopTarget(ambienceLoop, 0.12f);
        sound->setLoopTarget(underwaterLoop, 0.0f);
        mix->setParams(params);
        return;
    }

    const game::LobbyState& lobby = link->lobby();
    const game::Snapshot& snap = link->snapshot();
    const int slot = link->localSlot();
    const bool hasSlot = slot >= 0 && slot < game::kMaxPlayers;
    params.soloSung = params.chorusSung = false;
    for (const game::PlayerSlot& p : lobby.players) {
        if (!p.present) continue;
        params.soloSung = params.soloSung || p.voice == 1;
        params.chorusSung = params.chorusSung || p.voice == 2;
    }
    params.pump = snap.pumpRate;
    params.hush = lobby.silence != 0;
    params.myPart = hasSlot ? lobby.players[static_cast<std::size_t>(slot)].voice : 0;
    params.stemGain[0] = 1.0f;
    params.stemGain[1] = guideTune ? 0.35f : 0.0f;
    params.fiddle = snap.fiddlerActive != 0;
    params.gain = 1.0f;

    const bool diver = isLocalDiver();
    const float depth = std::max(-snap.diverHeight, 0.0f);
    const bool deep = diver && depth > 0.5f;
    // The hose carries the boat's sound down: fainter with depth and hose
    // paid out, muffled further when it is snagged.
    float g = std::exp(-(depth + snap.hoseLength) / 40.0f) * 0.7f + 0.3f;
    float centre = 1000.0f, width = 1.5f;
    if (snap.hoseSnagged) {
        g *= 0.3f;
        centre = 650.0f;
        width = 0.7f;
    }
    // The diver hears no guide voice.
    if (diver) params.stemGain[0] = params.stemGain[1] = 0.0f;
    if (deep) {
        params.gain = g;
        params.filterMix = 1.0f;
        params.filterCentre = centre;
        params.filterQ = 1.0f / width;
    }
    for (int i = 0; i < audio::StreamAudio::kSlots; ++i) {
        if (i == slot) continue;
        if (deep)
            mix->setStreamParams(i, 1.3f * g, 7800, 0.3f * slotPan(i), centre, width);
        else if (i == lobby.diverSlot)
            mix->setStreamParams(i, 1.1f, 7000, 0, 1600, 1.2f);
        else
            mix->setStreamParams(i, 1.0f, 7800, slotPan(i), 0, 1.2f);
    }
    const bool underWater = diver && depth > 1.0f;
    sound->setLoopTarget(ambienceLoop, underWater ? 0.0f : 0.35f);
    sound->setLoopTarget(underwaterLoop, underWater ? 0.55f : 0.0f);
    mix->setParams(params);
}

void App::playRemoteVoice(int slot, const std::vector<std::uint8_t>& packet) {
    // My own voice is never played back to me, whatever slot a host names.
    if (slot < 0 || slot >= audio::StreamAudio::kSlots || (link && slot == link->localSlot())) return;
    std::vector<float> samples;
    voice::decodePacket(packet.data(), packet.size(), samples);
    if (!samples.empty()) mix->pushStream(slot, samples.data(), static_cast<int>(samples.size()));
}
