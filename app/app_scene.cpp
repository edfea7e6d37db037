// The frame's 3D world: projection, cameras, hour, fog and the five world
// streams, rebuilt every frame from the game state and the clock.

#include "app/app.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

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

float App::waveHeight(float x, float z, float t) {
    return 0.11f * std::sin(0.33f * z - 1.2f * t + 0.07f * x) + 0.16f * std::sin(0.9f * t + 0.21f * x) +
           0.06f * std::sin(0.55f * (x + z) + 1.7f * t);
}

void App::buildScene(render::Scene& scene) {
    for (auto& s : sceneStreams) s.clear();
    sceneViewProj = glm::mat4(1.0f);
    // The scene borrows the App's light lists so their storage survives the frame.
    scene.pointLights.swap(scenePointLights);
    scene.spotLights.swap(sceneSpotLights);
    scene.pointLights.clear();
    scene.spotLights.clear();
    const glm::vec2 size = renderer.screenSize();
    scene.projection = sceneProjection(size.x, size.y);
    scene.hour = 15.6f;
    const float t = runTime;
    scene.time = t;

    if (!link) {
        // The title view: a slow orbit over an empty sea in the late afternoon.
        scene.hour = 16.2f;
        const float angle = 0.05f * t + 0.6f;
        scene.eye = glm::vec3(18.0f * std::sin(angle), 5.0f, 18.0f * std::cos(angle));
        scene.view = glm::lookAt(scene.eye, glm::vec3(0.0f, 3.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
        sceneViewProj = scene.projection * scene.view;
        sceneEye = scene.eye;
        const render::Frustum frustum(sceneViewProj);
        buildSea({scene.eye.x, scene.eye.z}, t, false, sceneStreams[render::StreamSea], sceneCulling ? &frustum : nullptr);
        scene.streams[render::StreamSea] = &sceneStreams[render::StreamSea];
        return;
    }

    const game::LobbyState& lobby = link->lobby();
    const game::Snapshot& snap = link->snapshot();
    if (lobby.storyWreck || lobby.phase == game::ENDING) scene.hour = 18.35f;

    // The boat rides the sea under it.
    boatHeave = 0.6f * waveHeight(0, 0, t);
    boatRoll = (waveHeight(0, 2.5f, t) - waveHeight(0, -2.5f, t)) / 5.0f * 0.6f;
    boatPitch = (waveHeight(8, 0, t) - waveHeight(-8, 0, t)) * 0.0625f * 0.5f;

    // The diver as drawn follows the snapshot; a long jump is taken at once.
    if (game::distance(snap.diverPos, diverShown.pos) > 3.0f) {
        diverShown.pos = snap.diverPos;
        diverShown.height = snap.diverHeight;
    }
    diverShown.pos = diverShown.pos * 0.8f + snap.diverPos * 0.2f;
    diverShown.height = 0.8f * diverShown.height + 0.2f * snap.diverHeight;
    float d = snap.diverHeading - diverShown.heading;
    // A huge gap is folded first, so the loops below stay short.
    if (!(std::fabs(d) < 1e4f)) d = std::isfinite(d) ? std::remainder(d, 2.0f * kPi) : 0.0f;
    while (d > kPi) d -= 2.0f * kPi;
    while (d < -kPi) d += 2.0f * kPi;
    diverShown.heading += 0.2f * d;

    if (isLocalDiver() && snap.diverState != game::DIVER_ON_DECK && snap.diverState != game::DIVER_DIVE_OVER)
        diverCamera(scene, t);
    else
        boatCamera(scene, t);

    scene.underwater = scene.eye.y < waveHeight(scene.eye.x, scene.eye.z, t) - 0.05f;
    sceneViewProj = scene.projection * scene.view;
    sceneEye = scene.eye;
    const render::Frustum frustum(sceneViewProj);
    const render::Frustum* cull = sceneCulling ? &frustum : nullptr;
    // Seen from above the surface, the opaque sea (never below -0.33 m)
    // hides all that lies wholly below -0.35 m.
    sceneHideBelow = cull && !scene.underwater && scene.eye.y > waveHeight(scene.eye.x, scene.eye.z, t) ? -0.35f
                                                                                                     : -INFINITY;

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

    render::VertexList& s0 = sceneStreams[render::StreamSolid];
    render::VertexList& s1 = sceneStreams[render::StreamGlow];
    if (inDive(lobby)) buildUnderwater(t, scene);
    const size_t boat0 = s0.size(), boat1 = s1.size(), boat3 = sceneStreams[render::StreamGhost].size();
    buildBoat(t, s0, s1, sceneStreams[render::StreamGhost]);
    buildSea({scene.eye.x, scene.eye.z}, t, scene.underwater, sceneStreams[render::StreamSea], cull);

    if (inDive(lobby)) {
        const size_t markers = std::min<size_t>(snap.markers.size(), game::kMaxMarkers);
        for (size_t i = 0; i < markers; ++i) {
            const float x = snap.markers[i].x, z = snap.markers[i].y;
            const float y = waveHeight(x, z, t);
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
                const float x = diverShown.pos.x + r * std::cos(a), z = diverShown.pos.y + r * std::sin(a);
                render::appendEllipsoid(s1, {x, waveHeight(x, z, t) + 0.02f, z}, {0.12f, 0.03f, 0.12f},
                                        {0.85f, 0.95f, 0.95f}, 3);
            }
        }
    }

    if (cull) {
        // The boat, the buoys and the foam; from under the flat sheet nothing
        // wholly above it shows.
        const float above = scene.underwater && scene.eye.y < 0.0f ? 0.0f : INFINITY;
        render::keepVisible(s0, boat0, cull, sceneHideBelow, above);
        render::keepVisible(s1, boat1, cull, sceneHideBelow, above);
        render::keepVisible(sceneStreams[render::StreamGhost], boat3, cull, sceneHideBelow, above);
        // A light lights only its ball: one wholly out of view gives its
        // slot (and the shader's work) to one in view.
        auto& lights = scene.pointLights;
        lights.erase(std::remove_if(lights.begin(), lights.end(),
                                    [&](const render::PointLight& l) { return cull->outside(l.position, l.radius); }),
                     lights.end());
    }
    for (int s = 0; s < render::StreamLightColumns; ++s) scene.streams[s] = &sceneStreams[s];
    scene.streams[render::StreamLightColumns] =
        scene.underwater ? &sceneStreams[render::StreamLightColumns] : nullptr;
}

void App::releaseScene(render::Scene& scene) {
    scene.pointLights.swap(scenePointLights);
    scene.spotLights.swap(sceneSpotLights);
}

void App::diverCamera(render::Scene& scene, float t) {
    const glm::vec2 p(diverShown.pos.x, diverShown.pos.y);
    const float head = diverShown.height + 1.7f;
    const float pitch = std::clamp(cameraPitch, -0.5f, 1.2f), yaw = cameraYaw;
    glm::vec3 eye(p.x - 3.6f * std::sin(yaw) * std::cos(pitch), head + 0.3f + 3.6f * std::sin(pitch),
                  p.y - 3.6f * std::cos(yaw) * std::cos(pitch));
    if (link->snapshot().diverState == game::DIVER_ON_BOTTOM) eye.y = std::max(eye.y, 0.4f - link->wreck.depth);
    // Never in the band about the surface: the sheet would cut the view in two.
    const float w = waveHeight(eye.x, eye.z, t);
    if (eye.y > w - 0.6f && eye.y < w + 0.4f) eye.y = head < 0 ? w - 0.6f : w + 0.4f;
    scene.eye = eye;
    scene.view = glm::lookAt(eye, glm::vec3(p.x, head + 0.2f, p.y), glm::vec3(0.0f, 1.0f, 0.0f));
}

void App::boatCamera(render::Scene& scene, float t) {
    glm::vec3 target(-0.5f, 2.6f, 0.8f);
    float dist = 15.0f;
    const game::LobbyState& lobby = link->lobby();
    // Outside a dive the view turns slowly by itself, a step per frame.
    if (!inDive(lobby)) cameraYaw += 0.00066666666f;
    const int me = link->localSlot();
    if (inDive(lobby) && me >= 0 && me < game::kMaxPlayers) {
        const std::uint8_t posts = lobby.players[size_t(me)].posts;
        if ((posts & (game::CAPTAIN | game::LOOKOUT)) == game::LOOKOUT) {
            // The lookout looks out from the mast top and never orbits.
            const glm::vec3 eye(-1.2f, boatHeave + 12.9f, 0.9f);
            const float pp = std::clamp(cameraPitch + 0.55f, 0.2f, 1.45f), yy = cameraYaw + 0.25f;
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
            const glm::vec3 s = postSpot(me);
            target = {0.6f * s.x, 0.6f * (s.y + 1.2f) + 0.8f, 0.6f * s.z + 1.0f};
            dist = 11.0f;
        }
    }
    const float pitch = std::clamp(cameraPitch, -0.05f, 1.3f), yaw = cameraYaw;
    glm::vec3 eye;
    eye.x = target.x + dist * std::sin(yaw) * std::cos(pitch);
    eye.z = target.z + dist * std::cos(yaw) * std::cos(pitch);
    eye.y = std::max(waveHeight(eye.x, eye.z, t) + 0.8f, target.y + dist * std::sin(pitch));
    if (std::fabs(eye.x) < 9.0f && std::fabs(eye.z) < 3.0f) eye.y = std::max(eye.y, 3.2f);
    scene.eye = eye;
    scene.view = glm::lookAt(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::vec3 App::postSpot(int slot) const {
    if (!link || slot < 0 || slot >= game::kMaxPlayers) return {2.5f, 1.3f, -1.0f};
    const game::LobbyState& lobby = link->lobby();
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
