// The frame's 3D world: projection, cameras, hour, fog and the five world
// streams, rebuilt every frame from the game state and the clock.

#include "scene/scene.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace scene {
namespace {

constexpr float kPi = 3.14159265358979323846f;

bool inDive(const game::LobbyState& lobby) { return lobby.phase == game::DIVE; }

}  // namespace

glm::mat4 sceneProjection(float width, float height) {
    const float aspect = height > 0 ? width / height : 1.6f;
    const float f = 1.0f / std::tan(30.0f * kPi / 180.0f);
    glm::mat4 p(0.0f);
    p[0][0] = f / aspect;
    p[1][1] = -f;
    p[2][2] = 2500.0f / (0.1f - 2500.0f);
    p[2][3] = -1.0f;
    p[3][2] = -(2500.0f * 0.1f) / (2500.0f - 0.1f);
    return p;
}

render::Hide sceneHide(const SceneState& state, float above) {
    if (!state.culling) return {};
    return {&state.frustum, state.hideBelow, above};
}

void buildScene(SceneState& state, const SceneView& view, render::Scene& scene) {
    for (auto& s : state.streams) s.clear();
    state.keptDraws.clear();
    state.viewProj = glm::mat4(1.0f);
    state.hideBelow = -INFINITY;
    state.hideAboveBoat = INFINITY;
    // The scene borrows the state's light lists so their storage survives the frame.
    scene.pointLights.swap(state.pointLights);
    scene.spotLights.swap(state.spotLights);
    scene.pointLights.clear();
    scene.spotLights.clear();
    scene.projection = sceneProjection(view.screen.x, view.screen.y);
    scene.hour = 15.6f;
    const float t = view.time;
    scene.time = t;
    const render::Frustum* cull = state.culling ? &state.frustum : nullptr;

    if (!view.link) {
        // The title view: a slow orbit over an empty sea in the late afternoon.
        scene.hour = 16.2f;
        const float angle = 0.05f * t + 0.6f;
        scene.eye = glm::vec3(18.0f * std::sin(angle), 5.0f, 18.0f * std::cos(angle));
        scene.view = glm::lookAt(scene.eye, glm::vec3(0.0f, 3.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
        state.viewProj = scene.projection * scene.view;
        state.eye = scene.eye;
        state.frustum = render::Frustum(state.viewProj);
        buildSea(state, {scene.eye.x, scene.eye.z}, t, false, state.streams[render::StreamSea], cull);
        scene.streams[render::StreamSea] = &state.streams[render::StreamSea];
        return;
    }

    const game::Link& link = *view.link;
    const game::LobbyState& lobby = link.lobby();
    const game::Snapshot& snap = link.snapshot();
    if (lobby.storyWreck || lobby.phase == game::ENDING) scene.hour = 18.35f;

    // The boat rides the sea under it.
    state.boatHeave = 0.6f * waveHeight(0, 0, t);
    state.boatRoll = (waveHeight(0, 2.5f, t) - waveHeight(0, -2.5f, t)) / 5.0f * 0.6f;
    state.boatPitch = (waveHeight(8, 0, t) - waveHeight(-8, 0, t)) * 0.0625f * 0.5f;

    // The diver as drawn follows the snapshot; a long jump is taken at once.
    DiverShown& shown = state.diverShown;
    if (game::distance(snap.diverPos, shown.pos) > 3.0f) {
        shown.pos = snap.diverPos;
        shown.height = snap.diverHeight;
    }
    shown.pos = shown.pos * 0.8f + snap.diverPos * 0.2f;
    shown.height = 0.8f * shown.height + 0.2f * snap.diverHeight;
    float d = snap.diverHeading - shown.heading;
    // A huge gap is folded first, so the loops below stay short.
    if (!(std::fabs(d) < 1e4f)) d = std::isfinite(d) ? std::remainder(d, 2.0f * kPi) : 0.0f;
    while (d > kPi) d -= 2.0f * kPi;
    while (d < -kPi) d += 2.0f * kPi;
    shown.heading += 0.2f * d;

    if (view.localDiver && snap.diverState != game::DIVER_ON_DECK && snap.diverState != game::DIVER_DIVE_OVER)
        diverCamera(state, view, scene, t);
    else
        boatCamera(state, view, scene, t);

    scene.underwater = scene.eye.y < waveHeight(scene.eye.x, scene.eye.z, t) - 0.05f;
    state.viewProj = scene.projection * scene.view;
    state.eye = scene.eye;
    state.frustum = render::Frustum(state.viewProj);
    // Seen from above the surface, the opaque sea (never below -0.33 m)
    // hides all that lies wholly below -0.35 m.
    state.hideBelow = cull && !scene.underwater && scene.eye.y > waveHeight(scene.eye.x, scene.eye.z, t)
                          ? -0.35f
                          : -INFINITY;
    // From under the flat sheet nothing of the boat wholly above it shows.
    state.hideAboveBoat = cull && scene.underwater && scene.eye.y < 0.0f ? 0.0f : INFINITY;

    // Fog and light by the wreck's water, in every phase.
    const std::uint16_t hz = lobby.wreck.hazards;
    const bool murky = (hz & game::HAZARD_MURKY) != 0, deep = (hz & game::HAZARD_DEEP) != 0;
    scene.fogColor = {0.03f, 0.17f, 0.18f};
    scene.fogDensity = 0.045f;
    scene.lightA = 1.0f;
    scene.lightB = 0.0f;
    if (murky) {
        scene.fogColor = {0.06f, 0.11f, 0.07f};
        scene.fogDensity = (lobby.equipment & (1u << game::EQUIP_LANTERN)) ? 0.11f : 0.15f;
        scene.lightA = deep ? 0.5f : 1.0f;
        scene.lightB = 0.7f;
    } else if (deep) {
        scene.fogColor = {0.02f, 0.08f, 0.12f};
        scene.fogDensity = 0.06f;
        scene.lightA = 0.5f;
    }
    if (lobby.storyWreck) scene.fogColor = {0.04f, 0.09f, 0.14f};

    render::VertexList& s0 = state.streams[render::StreamSolid];
    render::VertexList& s1 = state.streams[render::StreamGlow];
    render::VertexList& s3 = state.streams[render::StreamGhost];
    if (inDive(lobby)) buildUnderwater(state, view, t, scene);
    const size_t boat0 = s0.size(), boat1 = s1.size(), boat3 = s3.size();
    buildBoat(state, view, t, s0, s1, s3);
    buildSea(state, {scene.eye.x, scene.eye.z}, t, scene.underwater, state.streams[render::StreamSea], cull);

    if (inDive(lobby)) {
        const render::Hide hide = sceneHide(state, state.hideAboveBoat);
        const size_t markers = std::min<size_t>(snap.markers.size(), game::kMaxMarkers);
        for (size_t i = 0; i < markers; ++i) {
            const float x = snap.markers[i].x, z = snap.markers[i].y;
            const float y = waveHeight(x, z, t);
            // Buoy, pole and lamp lie within 1.1 m of the pole's middle.
            if (hide.ball({x, y + 0.5f, z}, 1.1f)) continue;
            render::appendCylinder(s0, {x, y - 0.2f, z}, 0.35f, 0.25f, 0.5f, {0.85f, 0.15f, 0.1f}, 8, true);
            render::appendCylinder(s0, {x, y + 0.3f, z}, 0.06f, 0.06f, 0.6f, {0.18f, 0.18f, 0.2f}, 5, true);
            render::appendEllipsoid(s1, {x, y + 0.95f, z}, glm::vec3(0.1f), {1.6f, 1.1f, 0.5f}, 4);
        }
        const std::uint8_t ds = snap.diverState;
        if (ds == game::DIVER_ON_LINE || ds == game::DIVER_ON_BOTTOM || ds == game::DIVER_UNCONSCIOUS) {
            // Foam rings on the surface above the diver.
            for (int i = 0; i < 10; ++i) {
                const float L = 0.37f * float(i) + 0.6f * t;
                const float r = 0.5f * (L - std::floor(L)) + 0.2f;
                const float a = 2.4f * float(i) + 0.8f * t;
                const float x = shown.pos.x + r * std::cos(a), z = shown.pos.y + r * std::sin(a);
                const glm::vec3 c(x, waveHeight(x, z, t) + 0.02f, z);
                if (hide.ball(c, 0.12f)) continue;
                render::appendEllipsoid(s1, c, {0.12f, 0.03f, 0.12f}, {0.85f, 0.95f, 0.95f}, 3);
            }
        }
    }

    if (cull) {
        // The boat, the buoys and the foam.
        const float above = state.hideAboveBoat;
        render::keepVisible(s0, boat0, cull, state.hideBelow, above);
        render::keepVisible(s1, boat1, cull, state.hideBelow, above);
        render::keepVisible(s3, boat3, cull, state.hideBelow, above);
        // A light lights only its ball: one wholly out of view gives its
        // slot (and the shader's work) to one in view.
        auto& lights = scene.pointLights;
        lights.erase(std::remove_if(lights.begin(), lights.end(),
                                    [&](const render::PointLight& l) { return cull->outside(l.position, l.radius); }),
                     lights.end());
    }
    for (int s = 0; s < render::StreamLightColumns; ++s) scene.streams[s] = &state.streams[s];
    scene.streams[render::StreamLightColumns] =
        scene.underwater ? &state.streams[render::StreamLightColumns] : nullptr;
    if (!state.keptDraws.empty()) scene.kept = &state.keptDraws;
}

void releaseScene(SceneState& state, render::Scene& scene) {
    scene.pointLights.swap(state.pointLights);
    scene.spotLights.swap(state.spotLights);
    scene.kept = nullptr;
}

void diverCamera(const SceneState& state, const SceneView& view, render::Scene& scene, float t) {
    const DiverShown& shown = state.diverShown;
    const glm::vec2 p(shown.pos.x, shown.pos.y);
    const float head = shown.height + 1.7f;
    const float yaw = view.cameraYaw ? *view.cameraYaw : state.cameraYaw;
    const float pitch = std::clamp(view.cameraPitch, -0.5f, 1.2f);
    glm::vec3 eye(p.x - 3.6f * std::sin(yaw) * std::cos(pitch), head + 0.3f + 3.6f * std::sin(pitch),
                  p.y - 3.6f * std::cos(yaw) * std::cos(pitch));
    if (view.link->snapshot().diverState == game::DIVER_ON_BOTTOM)
        eye.y = std::max(eye.y, 0.4f - view.link->wreck.depth);
    // Never in the band about the surface: the sheet would cut the view in two.
    const float w = waveHeight(eye.x, eye.z, t);
    if (eye.y > w - 0.6f && eye.y < w + 0.4f) eye.y = head < 0 ? w - 0.6f : w + 0.4f;
    scene.eye = eye;
    scene.view = glm::lookAt(eye, glm::vec3(p.x, head + 0.2f, p.y), glm::vec3(0.0f, 1.0f, 0.0f));
}

void boatCamera(SceneState& state, const SceneView& view, render::Scene& scene, float t) {
    glm::vec3 target(-0.5f, 2.6f, 0.8f);
    float dist = 15.0f;
    const game::Link& link = *view.link;
    const game::LobbyState& lobby = link.lobby();
    float& yawRef = view.cameraYaw ? *view.cameraYaw : state.cameraYaw;
    // Outside a dive the view turns slowly by itself, a step per frame.
    if (!inDive(lobby)) yawRef += 0.00066666666f;
    const int me = link.localSlot();
    if (inDive(lobby) && me >= 0 && me < game::kMaxPlayers) {
        const std::uint8_t posts = lobby.players[size_t(me)].posts;
        if ((posts & (game::CAPTAIN | game::LOOKOUT)) == game::LOOKOUT) {
            // The lookout looks out from the mast top and never orbits.
            const glm::vec3 eye(-1.2f, state.boatHeave + 12.9f, 0.9f);
            const float pp = std::clamp(view.cameraPitch + 0.55f, 0.2f, 1.45f), yy = yawRef + 0.25f;
            scene.eye = eye;
            scene.view = glm::lookAt(
                eye, eye + glm::vec3(std::sin(yy) * std::cos(pp), -std::sin(pp), std::cos(yy) * std::cos(pp)),
                glm::vec3(0.0f, 1.0f, 0.0f));
            return;
        }
        if (lobby.diverSlot == me) {
            target = {0.0f, 2.2f, 2.8f};
            dist = 12.0f;
        } else {
            const glm::vec3 s = postSpot(view, me);
            target = {0.6f * s.x, 0.6f * (s.y + 1.2f) + 0.8f, 0.6f * s.z + 1.0f};
            dist = 11.0f;
        }
    }
    const float pitch = std::clamp(view.cameraPitch, -0.05f, 1.3f), yaw = yawRef;
    glm::vec3 eye;
    eye.x = target.x + dist * std::sin(yaw) * std::cos(pitch);
    eye.z = target.z + dist * std::cos(yaw) * std::cos(pitch);
    eye.y = std::max(waveHeight(eye.x, eye.z, t) + 0.8f, target.y + dist * std::sin(pitch));
    if (std::fabs(eye.x) < 9.0f && std::fabs(eye.z) < 3.0f) eye.y = std::max(eye.y, 3.2f);
    scene.eye = eye;
    scene.view = glm::lookAt(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::vec3 postSpot(const SceneView& view, int slot) {
    if (!view.link || slot < 0 || slot >= game::kMaxPlayers) return {2.5f, 1.3f, -1.0f};
    const game::LobbyState& lobby = view.link->lobby();
    if (lobby.phase != game::BRIEFING && lobby.phase != game::DIVE) {
        // A row along the deck, in slot order.
        int n = 0;
        for (int i = 0; i < slot; ++i) n += lobby.players[size_t(i)].present ? 1 : 0;
        return {1.5f * float(n) - 5.6f, 1.3f, 0.3f * float(n % 2) - 1.2f};
    }
    const std::uint8_t posts = lobby.players[size_t(slot)].posts;
    if ((posts & game::CAPTAIN) && !(posts & game::WINCH)) return {-5.2f, 1.9f, 0.2f};
    if (posts & game::WINCH) return {1.5f, 1.3f, 1.0f};
    if (posts & game::HOSE) return {-0.7f, 1.3f, 1.9f};
    if (posts & game::LOOKOUT) return {-1.5f, 11.05f, 0.0f};  // the crow's nest
    if (posts & game::BOSUN) return {-3.0f, 1.3f, -1.4f};
    return {2.5f, 1.3f, -1.0f};
}

}  // namespace scene
