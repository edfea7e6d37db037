// The crew at their posts on the boat, their mouths moving with their
// voices, and the diver in his suit while he waits on deck.

#include "scene/scene.hpp"

#include "render/mesh_figures.hpp"

#include <algorithm>
#include <cmath>

namespace scene {
namespace {

constexpr float kPi = 3.14159265358979323846f;
const glm::vec3 kDarkWood(0.22f, 0.13f, 0.07f);

}  // namespace

glm::vec3 crewColour(int slot) {
    static const glm::vec3 colours[6] = {{0.78f, 0.16f, 0.14f}, {0.16f, 0.36f, 0.78f}, {0.2f, 0.62f, 0.28f},
                                         {0.92f, 0.74f, 0.16f}, {0.58f, 0.26f, 0.7f},  {0.95f, 0.5f, 0.15f}};
    return colours[std::clamp(slot, 0, 5)];
}

void buildCrew(SceneState& state, const SceneView& view, float t, render::VertexList& s0, render::VertexList& s1) {
    const game::Link& link = *view.link;
    const game::LobbyState& lobby = link.lobby();
    const game::Snapshot& snap = link.snapshot();
    const bool dive = lobby.phase == game::DIVE;
    const bool atPosts = dive || lobby.phase == game::BRIEFING;
    const double host = view.hostTime;
    // Built in boat coordinates, which the boat's sway then moves.
    const glm::mat4 M = boatSway(state);
    const render::Hide hide = sceneHide(state, state.hideAboveBoat);
    auto hidden = [&](const glm::vec3& centre, float radius) {
        return hide.ball(glm::vec3(M * glm::vec4(centre, 1.0f)), radius);
    };
    float beta = 0.0f;
    song::Beat beat;
    if (!link.schedule.entries.empty() && link.schedule.lastBeatAtOrBefore(host, beat) && beat.secondsPerBeat > 0)
        beta = float((host - beat.time) / beat.secondsPerBeat);
    const int me = link.localSlot();
    for (int i = 0; i < game::kMaxPlayers; ++i) {
        const game::PlayerSlot& slot = lobby.players[size_t(i)];
        if (!slot.present || (dive && lobby.diverSlot == i)) continue;
        const glm::vec3 s = postSpot(view, i);
        // A figure, hat and baton lie within 1.3 m of a point 1 m above its feet.
        if (hidden(s + glm::vec3(0, 1.0f, 0), 1.3f)) continue;
        const float level = i == me ? view.voiceLevel : float(snap.voiceLevels[size_t(i)]) / 255.0f;
        const float mouth = std::clamp(1.4f * level, 0.0f, 1.0f);
        // Singers nod on the beat.
        const float lift = slot.voice != game::VOICE_SILENT && dive ? 0.03f * std::cos(2 * kPi * beta) : 0.0f;
        float facing = std::atan2(-3.0f - s.x, -s.z);  // toward the pump
        const std::uint8_t posts = slot.posts;
        if ((posts & game::LOOKOUT) && !(posts & game::CAPTAIN)) facing = 0;
        if ((posts & (game::CAPTAIN | game::WINCH | game::HOSE)) == game::HOSE) facing = 0;
        if (!atPosts) facing = 0.2f * std::sin(float(i) + 0.5f * t);
        render::appendFigure(s0, s, facing, crewColour(i), mouth, lift, true);
        if (dive && (posts & game::CAPTAIN))
            render::appendTube(s0, {s.x + 0.35f, s.y + 1.3f, s.z + 0.1f},
                               {s.x + 0.5f, s.y + 1.9f + 0.15f * std::sin(2 * kPi * beta), s.z + 0.2f}, 0.03f,
                               kDarkWood, 4);
    }
    // The suited diver, his arm down, lies within 1.3 m of a point 1.1 m
    // above his feet.
    const glm::vec3 onDeck(0.4f, 1.3f, 2.0f);
    if (dive && snap.diverState == game::DIVER_ON_DECK && !hidden(onDeck + glm::vec3(0, 1.1f, 0), 1.3f))
        buildDiver(state, view, onDeck, 0.0f, t, s0, s1);
}

}  // namespace scene
