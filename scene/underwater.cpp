// Everything below the boat in a dive: the kept sea floor and wreck, the
// debris and dust of its rooms, the free items, eels, ghosts, the shark, the
// light columns under the markers and the diver with his bubbles, and every
// light of the scene.

#include "scene/scene.hpp"

#include "render/mesh_figures.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace scene {
namespace {

// Keeps the part above the floor, so negative input wraps upward as well: -0.25 gives 0.75.
float fract(float v) { return v - std::floor(v); }

}  // namespace

// Appends to the streams and light lists without emptying them, and draws from the frustum,
// hideBelow and diverShown already in the state, so those must be set for the frame first.
// view.link is dereferenced unchecked, so the title view, which has none, must not come here.
// Things are first dropped whole by a ball test, and what is left is thinned at the end. Lights
// are pushed whether or not their source passes its ball test, because a source out of view can
// still light what is in view.
void buildUnderwater(SceneState& state, const SceneView& view, float t, render::Scene& scene) {
    const game::Link& link = *view.link;
    const game::Wreck& wreck = link.wreck;
    const game::LobbyState& lobby = link.lobby();
    const game::Snapshot& snap = link.snapshot();
    render::VertexList& s0 = state.streams[render::StreamSolid];
    render::VertexList& s1 = state.streams[render::StreamGlow];
    render::VertexList& s3 = state.streams[render::StreamGhost];
    // The water surface is y = 0, so a wreck 30 m deep has base -30, and floorAt adds the local
    // seabed height to that.
    const float base = -wreck.depth;
    auto floorAt = [&](float x, float z) { return wreck.seabedHeight({x, z}) + base; };

    // The leading true sets this key apart from a default one, so the first dive builds the wreck
    // even with seed 0 and story 0.
    const WreckMeshKey key{true, wreck.seed, wreck.story};
    if (!(key == state.wreckMeshKey) || state.wreckMesh.empty()) {
        state.wreckMeshKey = key;
        buildWreck(state, wreck);
    }
    // The floor and the wreck stay on the GPU: only their chunks in view are named.
    const float hideBelow = state.hideBelow;
    // With the culling on, a wreck whose highest point lies under hideBelow skips the selection
    // altogether. When nothing is hidden hideBelow is -INFINITY, no top is less than that, and the
    // chunks are chosen by the frustum.
    if (!state.culling)
        render::selectKept(state.wreckChunks, nullptr, -INFINITY, INFINITY, state.keptDraws);
    else if (!(state.wreckMeshTop < hideBelow))
        render::selectKept(state.wreckChunks, &state.frustum, hideBelow, INFINITY, state.keptDraws);
    // These sizes mark where this call's triangles begin, so the thinning at the end leaves alone
    // what the streams already held.
    const size_t first0 = s0.size(), first1 = s1.size(), first3 = s3.size();
    const render::Hide hide = sceneHide(state);

    // Planks of the collapsed rooms.
    const glm::vec3 axis = glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f));
    for (std::uint8_t r : snap.collapsedRooms) {
        if (r >= wreck.rooms.size()) continue;
        const game::WreckRoom& room = wreck.rooms[r];
        for (int i = 0; i < 10; ++i) {
            // Everything comes from the indices, so the heap lies the same way each frame. Plank 5
            // gets angle 10.5 + r, radius 0.75 m and a height of 0.6 m over the floor.
            const float a = 2.1f * float(i) + float(r), rho = 0.35f * float(i % 4) + 0.4f;
            const float x = room.center.x + rho * std::cos(a), z = room.center.y + rho * std::sin(a);
            const glm::vec3 p(x, floorAt(x, z) + 0.3f + 0.15f * float(i % 3), z);
            // The half sizes 0.15, 0.12 and 1.0 give a half diagonal of 1.018 m, which holds
            // however the plank is turned.
            if (hide.ball(p, 1.03f)) continue;  // half a plank's diagonal
            render::appendBox(s0, glm::rotate(glm::translate(glm::mat4(1.0f), p), a, axis), {0.15f, 0.12f, 1.0f},
                              {0.2f, 0.17f, 0.12f});
        }
    }
    // Dust falls in the creaking room.
    if (snap.roomState == 1 && snap.roomIndex >= 0 && size_t(snap.roomIndex) < wreck.rooms.size()) {
        const game::WreckRoom& room = wreck.rooms[size_t(snap.roomIndex)];
        for (int i = 0; i < 24; ++i) {
            const float fi = float(i);
            // For hashes in 0..1 the offset stays within 0.8 of the room's half sizes before it is
            // turned by the room's angle. It depends on the index alone, so a speck falls straight
            // down.
            const game::Vec2 off = game::rotate({1.6f * (render::hash11(fi + 1.3f) - 0.5f) * room.halfLength,
                                                 1.6f * (render::hash11(fi + 2.1f) - 0.5f) * room.halfWidth},
                                                room.angle);
            const float x = room.center.x + off.x, z = room.center.y + off.y;
            // The hash staggers the specks, and each falls 3 m in 1/0.7, about 1.43 s, then starts
            // again at the top. At e = 5.25 the speck is 3 - 0.75 = 2.25 m above the floor.
            const float e = render::hash11(fi) + 0.7f * t;
            const glm::vec3 c(x, floorAt(x, z) + 3 - 3 * fract(e), z);
            if (hide.ball(c, 0.03f)) continue;
            render::appendEllipsoid(s1, c, glm::vec3(0.03f), {0.5f, 0.45f, 0.35f}, 3);
        }
    }
    // Free items on the floor; cursed gold glows.
    for (size_t i = 0; i < snap.items.size(); ++i) {
        const game::Item& item = snap.items[i];
        if (item.state != game::ITEM_FREE) continue;
        const float x = item.pos.x, z = item.pos.y, f = floorAt(x, z);
        if (item.kind == game::CURSED_GOLD)
            scene.pointLights.push_back({{x, f + 0.6f, z}, {0.3f, 1.0f, 0.4f}, 1.2f, 4.0f});
        // An item and its sparkle lie within 0.95 m of a point 0.6 m above its base.
        if (hide.ball({x, f + 0.6f, z}, 1.0f)) continue;
        render::appendItem(s0, s1, item.kind, {x, f, z}, t, int(i));
    }
    // Moray eels at their lairs.
    const size_t eels = std::min(wreck.eelLairs.size(), snap.eelStates.size());
    // The lairs come from the wreck and the states from the snapshot, so only indices present in
    // both are used.
    for (size_t i = 0; i < eels; ++i) {
        const std::uint8_t st = snap.eelStates[i];
        if (st == 0) continue;
        // b is how far the eel reaches out of its lair: 0.35 in state 1, 1.8 in state 2 and 0.8 in
        // any other state but 0, which draws nothing.
        const float b = st == 1 ? 0.35f : st == 2 ? 1.8f : 0.8f;
        const game::EelLair& lair = wreck.eelLairs[i];
        const float x = lair.pos.x, z = lair.pos.y, dx = lair.dir.x, dz = lair.dir.y;
        // The same 0.6 m as the dark ball buildWreck puts at each lair, so the body starts at that
        // ball's centre; change both together.
        const float F = floorAt(x, z) + 0.6f;
        // The body reaches 1.15 b along and across its lair's direction.
        if (hide.ball({x, F, z}, 1.2f * b * std::sqrt(dx * dx + dz * dz) + 0.3f)) continue;
        for (int j = 0; j < 9; ++j) {
            const float I = 0.125f * float(j) * b, J = 0.15f * I * std::sin(8 * t - 4 * I);
            render::appendEllipsoid(s0, {x + dx * I - dz * J, F + 0.1f * std::sin(3 * I), z + dz * I + dx * J},
                                    glm::vec3(0.14f - 0.006f * float(j)), {0.32f, 0.38f, 0.15f}, 5);
        }
        for (float side : {-1.0f, 1.0f})
            render::appendEllipsoid(s1, {x + dx * b - side * 0.07f * dz, F + 0.07f, z + dz * b + side * 0.07f * dx},
                                    glm::vec3(0.03f), {1.5f, 1.4f, 0.3f}, 3);
    }
    // Ghosts drift toward the diver, or spin when charmed.
    for (size_t i = 0; i < snap.ghosts.size(); ++i) {
        const float x = snap.ghosts[i].x, z = snap.ghosts[i].y, fi = float(i), f = floorAt(x, z);
        float bob, facing;
        if (snap.ghostMood == 2) {
            bob = 0.4f * std::sin(6 * t + fi);
            facing = 3 * t + fi;
        } else {
            // Taking x before z makes heading 0 face +z, the same convention as the sin(h), cos(h)
            // pairs used for the shark and the lamp.
            facing = std::atan2(snap.diverPos.x - x, snap.diverPos.y - z);
            bob = 0.15f * std::sin(2 * t + fi);
        }
        const glm::vec3 feet(x, f + 0.4f + bob, z);
        if (!hide.ball(feet + glm::vec3(0, 1.0f, 0), 1.3f))
            render::appendFigure(s3, feet, facing, {0.405f, 0.9f, 0.72f}, 0.6f, 0.0f, true);
        scene.pointLights.push_back({{x, f + 1.4f, z}, {0.45f, 1.0f, 0.8f}, 1.5f, 5.0f});
    }
    // The shark, only where the wreck has sharks.
    if (lobby.wreck.hazards & game::HAZARD_SHARKS) {
        const float y = base + 3 + 0.3f * std::sin(t), h = snap.sharkHeading;
        // Body, fins and tail lie within 2.8 m of its middle.
        if (!hide.ball({snap.sharkPos.x, y, snap.sharkPos.y}, 3.0f)) {
            // The shark is modelled about the origin with its nose toward +z, then every vertex
            // from this index on is moved into place. Nothing meant to stay in world coordinates
            // may go into s0 before that move.
            const size_t first = s0.size();
            const glm::vec3 grey(0.38f, 0.42f, 0.48f);
            render::appendEllipsoid(s0, {0, 0, 0}, {0.45f, 0.5f, 1.9f}, grey, 8);
            render::appendEllipsoid(s0, {0, -0.15f, 0.4f}, {0.4f, 0.32f, 1.3f}, {0.85f, 0.85f, 0.82f}, 6);
            render::appendQuad(s0, {0, 0.4f, 0.3f}, {0, 1.2f, -0.3f}, {0, 0.45f, -0.6f}, {0, 0.4f, -0.2f}, {1, 0, 0},
                               grey);
            // The tail tip swings 0.4 m to either side, once in about 1.26 s, or 0.45 s in state
            // 2.
            const float w = 0.4f * std::sin((snap.sharkState == 2 ? 14.0f : 5.0f) * t);
            render::appendQuad(s0, {0, 0, -1.7f}, {w, 0.9f, -2.6f}, {w, -0.6f, -2.5f}, {0, -0.1f, -1.8f}, {1, 0, 0},
                               grey);
            for (float sd : {-1.0f, 1.0f})
                render::appendQuad(s0, {sd * 0.3f, -0.2f, 0.4f}, {sd * 1.2f, -0.6f, -0.1f}, {sd * 0.9f, -0.5f, -0.4f},
                                   {sd * 0.3f, -0.2f, -0.1f}, {0, 1, 0}, grey);
            render::transformVertices(s0, first, render::placeAt({snap.sharkPos.x, y, snap.sharkPos.y}, h));
            // This goes to the glow stream, which the move above does not touch, so its place 1.7
            // m ahead of the middle is worked out in world coordinates.
            if (snap.sharkState == 1)
                render::appendEllipsoid(
                    s1, {snap.sharkPos.x + 1.7f * std::sin(h), y + 0.2f, snap.sharkPos.y + 1.7f * std::cos(h)},
                    glm::vec3(0.05f), {1.5f, 0.3f, 0.2f}, 3);
        }
    }
    // Light columns under the lookout markers.
    const size_t markers = std::min<size_t>(snap.markers.size(), game::kMaxMarkers);
    for (size_t i = 0; i < markers; ++i) {
        const float x = snap.markers[i].x, z = snap.markers[i].y, F = floorAt(x, z);
        // Centre F / 2 and half height -F / 2 make the column span from the floor to the surface:
        // F = -20 gives centre -10 and half height 10. This relies on the floor being below 0.
        render::appendBox(state.streams[render::StreamLightColumns], glm::translate(glm::mat4(1.0f), {x, F / 2, z}),
                          {0.18f, -F / 2, 0.18f}, {1.4f, 0.9f, 0.4f});
        render::appendCylinder(s1, {x, F, z}, 0.5f, 0.5f, 0.05f, {1.2f, 0.8f, 0.35f}, 10, true);
        scene.pointLights.push_back({{x, F + 1.5f, z}, {1.0f, 0.75f, 0.4f}, 6.0f, 9.0f});
    }
    // The diver in the water.
    if (snap.diverState != game::DIVER_ON_DECK && snap.diverState != game::DIVER_DIVE_OVER) {
        const DiverShown& shown = state.diverShown;
        const float px = shown.pos.x, pz = shown.pos.y, hs = shown.height, h = shown.heading;
        // Suit, helmet and raised arm lie within 1.7 m of a point 1.2 m above his feet.
        if (!hide.ball({px, hs + 1.2f, pz}, 1.7f)) buildDiver(state, view, {px, hs, pz}, h, t, s0, s1);
        const float yh = hs + 1.8f;
        // Bubbles climb at most 10 m, or just the depth of the head when that is less: 4 m for a
        // head at -4, and none once it is above the surface.
        const float rise = std::min(10.0f, std::max(-yh, 0.0f));
        for (int i = 0; i < 14; ++i) {
            // The 14 bubbles are spread evenly over one cycle of 1/0.35, about 2.86 s, and grow
            // from 0.04 to 0.07 m as they rise.
            const float f = fract(float(i) / 14.0f + 0.35f * t);
            const float y = yh + 0.3f + rise * f;
            // Starting 0.3 m above the head can carry a bubble past the surface: from -4, f = 0.95
            // gives y = 0.1.
            if (!(y < -0.05f)) continue;  // bubbles end at the surface
            const glm::vec3 c(px + 0.25f * std::sin(float(i) + 2 * t), y, pz + 0.25f * std::cos(1.3f * float(i) + 1.7f * t));
            const float r = 0.03f * f + 0.04f;
            if (hide.ball(c, r)) continue;
            render::appendEllipsoid(s1, c, glm::vec3(r), {0.55f, 0.7f, 0.75f}, 3);
        }
        scene.pointLights.push_back({{px, yh + 0.5f, pz}, {0.6f, 0.85f, 0.8f}, 1.6f, 6.0f});
        if (snap.lampOn) {
            // The equipment is a set of bits, one per item; the lantern raises the lamp from 26 to
            // 41.6.
            const float g = (lobby.equipment & (1u << game::EQUIP_LANTERN)) ? 1.6f : 1.0f;
            scene.spotLights.push_back({{px + 0.35f * std::sin(h), yh + 0.052f, pz + 0.35f * std::cos(h)},
                                        {std::sin(h), -0.28f, std::cos(h)},
                                        {1.0f, 0.92f, 0.7f},
                                        26.0f * g,
                                        0.86f});
        }
    }
    // This has to come last: it may drop triangles, and the shark's move relies on indices into
    // the unthinned list. The light columns are not thinned.
    if (state.culling) {
        render::keepVisible(s0, first0, &state.frustum, hideBelow, INFINITY);
        render::keepVisible(s1, first1, &state.frustum, hideBelow, INFINITY);
        render::keepVisible(s3, first3, &state.frustum, hideBelow, INFINITY);
    }
}

}  // namespace scene
