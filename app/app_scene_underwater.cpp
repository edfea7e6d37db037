// Everything below the boat in a dive: the cached sea floor and wreck, the
// debris and dust of its rooms, the free items, eels, ghosts, the shark, the
// light columns under the markers and the diver with his bubbles, and every
// light of the scene.

#include "app/app.hpp"

#include "render/mesh_figures.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Stays at 0 or above for negative input too: -0.25 gives 0.75. The looping dust and bubbles rely
// on this.
float fract(float v) { return v - std::floor(v); }

// Takes a point in the hull's own axes, turns it by hullAngle and moves it to hullCenter. The y of
// a game Vec2 is the world's z; height is passed through unchanged.
glm::vec3 world(const game::Wreck& w, float hx, float hz, float y) {
    const game::Vec2 p = game::rotate({hx, hz}, w.hullAngle) + w.hullCenter;
    return {p.x, y, p.y};
}

}  // namespace

// Needs a live link. The wreck mesh is built once and copied in, then the moving things are
// appended fresh each frame to the shared scene streams, with their lights added to the scene.
// Culling of the fresh part comes last.
void App::buildUnderwater(float t, render::Scene& scene) {
    const game::Wreck& wreck = link->wreck;
    const game::LobbyState& lobby = link->lobby();
    const game::Snapshot& snap = link->snapshot();
    render::VertexList& s0 = sceneStreams[render::StreamSolid];
    render::VertexList& s1 = sceneStreams[render::StreamGlow];
    // The water surface is y = 0, so a depth of 20 puts the base at -20. seabedHeight is relative
    // to that base.
    const float base = -wreck.depth;
    auto floorAt = [&](float x, float z) { return wreck.seabedHeight({x, z}) + base; };

    // A new seed or story rebuilds the mesh, as does an empty mesh. Anything else that changes the
    // wreck's shape must join this key, or the old mesh stays on screen.
    const WreckMeshKey key{true, wreck.seed, wreck.story};
    if (!(key == wreckMeshKey) || wreckMesh.empty()) {
        wreckMeshKey = key;
        buildWreck(wreck);
    }
    const render::Frustum frustum(sceneViewProj);
    const float hideBelow = sceneHideBelow;
    // With culling on, the whole mesh is skipped when even its highest vertex lies below
    // hideBelow; otherwise appendVisible filters it on the way in.
    if (!sceneCulling)
        s0.insert(s0.end(), wreckMesh.begin(), wreckMesh.end());
    else if (!(wreckMeshTop < hideBelow))
        render::appendVisible(s0, wreckMesh, 0, &frustum, hideBelow, INFINITY);
    // Marks where this frame's geometry starts. The culling at the end works from here on, so the
    // wreck, already filtered, is not tested twice.
    const size_t first0 = s0.size(), first1 = s1.size(), first3 = sceneStreams[render::StreamGhost].size();

    // Planks of the collapsed rooms.
    const glm::vec3 axis = glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f));
    for (std::uint8_t r : snap.collapsedRooms) {
        if (r >= wreck.rooms.size()) continue;
        const game::WreckRoom& room = wreck.rooms[r];
        for (int i = 0; i < 10; ++i) {
            // Angle and radius come from the indices, not from a random draw, so the planks lie
            // still between frames. For i = 5 in room 2, a is 12.5 and rho is 0.75.
            const float a = 2.1f * float(i) + float(r), rho = 0.35f * float(i % 4) + 0.4f;
            const float x = room.center.x + rho * std::cos(a), z = room.center.y + rho * std::sin(a);
            const glm::vec3 p(x, floorAt(x, z) + 0.3f + 0.15f * float(i % 3), z);
            render::appendBox(s0, glm::rotate(glm::translate(glm::mat4(1.0f), p), a, axis), {0.15f, 0.12f, 1.0f},
                              {0.2f, 0.17f, 0.12f});
        }
    }
    // Dust falls in the creaking room.
    if (snap.roomState == 1 && snap.roomIndex >= 0 && size_t(snap.roomIndex) < wreck.rooms.size()) {
        const game::WreckRoom& room = wreck.rooms[size_t(snap.roomIndex)];
        for (int i = 0; i < 24; ++i) {
            const float fi = float(i);
            // Hashes of the grain's index place it in the room's own axes, so it keeps its column
            // while it falls. The offset is then turned with the room.
            const game::Vec2 off = game::rotate({1.6f * (render::hash11(fi + 1.3f) - 0.5f) * room.halfLength,
                                                 1.6f * (render::hash11(fi + 2.1f) - 0.5f) * room.halfWidth},
                                                room.angle);
            const float x = room.center.x + off.x, z = room.center.y + off.y;
            // The hash gives each grain its own phase. It falls 3 m in 1 / 0.7, about 1.4 s, then
            // starts again at the top.
            const float e = render::hash11(fi) + 0.7f * t;
            render::appendEllipsoid(s1, {x, floorAt(x, z) + 3 - 3 * fract(e), z}, glm::vec3(0.03f),
                                    {0.5f, 0.45f, 0.35f}, 3);
        }
    }
    // Free items on the floor; cursed gold glows.
    for (size_t i = 0; i < snap.items.size(); ++i) {
        const game::Item& item = snap.items[i];
        if (item.state != game::ITEM_FREE) continue;
        const float x = item.pos.x, z = item.pos.y, f = floorAt(x, z);
        render::appendItem(s0, s1, item.kind, {x, f, z}, t, int(i));
        if (item.kind == game::CURSED_GOLD) scene.pointLights.push_back({{x, f + 0.6f, z}, {0.3f, 1.0f, 0.4f}, 1.2f, 4.0f});
    }
    // Moray eels at their lairs.
    const size_t eels = std::min(wreck.eelLairs.size(), snap.eelStates.size());
    for (size_t i = 0; i < eels; ++i) {
        const std::uint8_t st = snap.eelStates[i];
        if (st == 0) continue;
        // How far the eel reaches out of its lair: 0.35 in state 1, 1.8 in state 2, 0.8 in other
        // states. State 0 is not drawn.
        const float b = st == 1 ? 0.35f : st == 2 ? 1.8f : 0.8f;
        const game::EelLair& lair = wreck.eelLairs[i];
        const float x = lair.pos.x, z = lair.pos.y, dx = lair.dir.x, dz = lair.dir.y;
        const float F = floorAt(x, z) + 0.6f;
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
            // atan2 takes x first because a heading of 0 looks along +z and its direction is (sin,
            // cos). Adding fi to the bobbing keeps the ghosts out of step with each other.
            facing = std::atan2(snap.diverPos.x - x, snap.diverPos.y - z);
            bob = 0.15f * std::sin(2 * t + fi);
        }
        render::appendFigure(sceneStreams[render::StreamGhost], {x, f + 0.4f + bob, z}, facing,
                             {0.405f, 0.9f, 0.72f}, 0.6f, 0.0f, true);
        scene.pointLights.push_back({{x, f + 1.4f, z}, {0.45f, 1.0f, 0.8f}, 1.5f, 5.0f});
    }
    // The shark, only where the wreck has sharks.
    if (lobby.wreck.hazards & game::HAZARD_SHARKS) {
        // The shark is modelled at the origin, nose along +z, and the vertices from this index on
        // are then moved into place. Other solid geometry added before that transform would be
        // moved along with it.
        const size_t first = s0.size();
        const glm::vec3 grey(0.38f, 0.42f, 0.48f);
        render::appendEllipsoid(s0, {0, 0, 0}, {0.45f, 0.5f, 1.9f}, grey, 8);
        render::appendEllipsoid(s0, {0, -0.15f, 0.4f}, {0.4f, 0.32f, 1.3f}, {0.85f, 0.85f, 0.82f}, 6);
        render::appendQuad(s0, {0, 0.4f, 0.3f}, {0, 1.2f, -0.3f}, {0, 0.45f, -0.6f}, {0, 0.4f, -0.2f}, {1, 0, 0}, grey);
        // Only the two rear corners of the tail fin use w, so it swings from its root. State 2
        // beats at 14 radians per second instead of 5.
        const float w = 0.4f * std::sin((snap.sharkState == 2 ? 14.0f : 5.0f) * t);
        render::appendQuad(s0, {0, 0, -1.7f}, {w, 0.9f, -2.6f}, {w, -0.6f, -2.5f}, {0, -0.1f, -1.8f}, {1, 0, 0}, grey);
        for (float sd : {-1.0f, 1.0f})
            render::appendQuad(s0, {sd * 0.3f, -0.2f, 0.4f}, {sd * 1.2f, -0.6f, -0.1f}, {sd * 0.9f, -0.5f, -0.4f},
                               {sd * 0.3f, -0.2f, -0.1f}, {0, 1, 0}, grey);
        // The height is measured from the base rather than the floor below, so the shark does not
        // follow bumps in the sea bed.
        const float y = base + 3 + 0.3f * std::sin(t), h = snap.sharkHeading;
        render::transformVertices(s0, first, render::placeAt({snap.sharkPos.x, y, snap.sharkPos.y}, h));
        if (snap.sharkState == 1)
            render::appendEllipsoid(s1, {snap.sharkPos.x + 1.7f * std::sin(h), y + 0.2f, snap.sharkPos.y + 1.7f * std::cos(h)},
                                    glm::vec3(0.05f), {1.5f, 0.3f, 0.2f}, 3);
    }
    // Light columns under the lookout markers.
    const size_t markers = std::min<size_t>(snap.markers.size(), game::kMaxMarkers);
    for (size_t i = 0; i < markers; ++i) {
        const float x = snap.markers[i].x, z = snap.markers[i].y, F = floorAt(x, z);
        // The box takes half sizes. F is negative, so at F = -20 the centre is at -10 and the half
        // height is 10: the column runs from the floor to the surface.
        render::appendBox(sceneStreams[render::StreamLightColumns], glm::translate(glm::mat4(1.0f), {x, F / 2, z}),
                          {0.18f, -F / 2, 0.18f}, {1.4f, 0.9f, 0.4f});
        render::appendCylinder(s1, {x, F, z}, 0.5f, 0.5f, 0.05f, {1.2f, 0.8f, 0.35f}, 10, true);
        scene.pointLights.push_back({{x, F + 1.5f, z}, {1.0f, 0.75f, 0.4f}, 6.0f, 9.0f});
    }
    // The diver in the water.
    if (snap.diverState != game::DIVER_ON_DECK && snap.diverState != game::DIVER_DIVE_OVER) {
        const float px = diverShown.pos.x, pz = diverShown.pos.y, hs = diverShown.height, h = diverShown.heading;
        buildDiver({px, hs, pz}, h, t, s0, s1);
        const float yh = hs + 1.8f;
        // Bubbles climb at most 10 m and less near the surface: 4 m from a depth of 4, nothing
        // once the helmet is out of the water.
        const float rise = std::min(10.0f, std::max(-yh, 0.0f));
        for (int i = 0; i < 14; ++i) {
            // The 14 bubbles are spread evenly over one cycle of 1 / 0.35, about 2.9 s, so the
            // stream has no gaps when one starts again at the helmet.
            const float f = fract(float(i) / 14.0f + 0.35f * t);
            const float y = yh + 0.3f + rise * f;
            if (!(y < -0.05f)) continue;  // bubbles end at the surface
            render::appendEllipsoid(s1, {px + 0.25f * std::sin(float(i) + 2 * t), y, pz + 0.25f * std::cos(1.3f * float(i) + 1.7f * t)},
                                    glm::vec3(0.03f * f + 0.04f), {0.55f, 0.7f, 0.75f}, 3);
        }
        scene.pointLights.push_back({{px, yh + 0.5f, pz}, {0.6f, 0.85f, 0.8f}, 1.6f, 6.0f});
        // The beam follows the snapshot's lamp, not the local switch. The lantern bit raises its
        // strength from 26 to 41.6.
        if (snap.lampOn) {
            const float g = (lobby.equipment & (1u << game::EQUIP_LANTERN)) ? 1.6f : 1.0f;
            scene.spotLights.push_back({{px + 0.35f * std::sin(h), yh + 0.052f, pz + 0.35f * std::cos(h)},
                                        {std::sin(h), -0.28f, std::cos(h)},
                                        {1.0f, 0.92f, 0.7f},
                                        26.0f * g,
                                        0.86f});
        }
    }
    // Safe to cut from the saved starts because the streams have only grown since then. The light
    // columns are not filtered here.
    if (sceneCulling) {
        render::keepVisible(s0, first0, &frustum, hideBelow, INFINITY);
        render::keepVisible(s1, first1, &frustum, hideBelow, INFINITY);
        render::keepVisible(sceneStreams[render::StreamGhost], first3, &frustum, hideBelow, INFINITY);
    }
}

// Everything goes in at world positions and must not depend on time, since the result is reused
// until the key in buildUnderwater changes.
void App::buildWreck(const game::Wreck& wreck) {
    render::VertexList& m = wreckMesh;
    m.clear();
    const float base = -wreck.depth;
    auto floorAt = [&](float x, float z) { return wreck.seabedHeight({x, z}) + base; };

    // The sea floor: 92 x 92 cells of 1 m between the boat point and the hull.
    const float mx = (wreck.boatPoint.x + wreck.hullCenter.x) / 2, mz = (wreck.boatPoint.y + wreck.hullCenter.y) / 2;
    // Ripples of up to 5 cm go on the drawn floor alone; objects are placed with floorAt and so
    // ignore them.
    auto height = [&](float x, float z) { return floorAt(x, z) + 0.05f * std::sin(1.7f * x + 0.6f * z); };
    for (int r = 0; r < 92; ++r)
        for (int c = 0; c < 92; ++c) {
            const float x0 = mx - 46 + float(r), x1 = x0 + 1, z0 = mz - 46 + float(c), z1 = z0 + 1;
            const float h00 = height(x0, z0), h01 = height(x0, z1), h11 = height(x1, z1), h10 = height(x1, z0);
            // One normal per cell, from the height differences to the next corners in x and z. If
            // h10 is 0.5 above h00, the x part is -0.5, leaning away from the rise.
            const glm::vec3 n = glm::normalize(glm::vec3(h00 - h10, 1.0f, h00 - h01));
            const float q = 0.9f + 0.12f * render::hash11(float(131 * r + c));
            const glm::vec3 col(0.62f * q, 0.56f * q, 0.4f * q);
            const glm::vec3 p00(x0, h00, z0), p01(x0, h01, z1), p11(x1, h11, z1), p10(x1, h10, z0);
            for (const glm::vec3& p : {p00, p01, p11, p00, p11, p10}) m.push_back({p, n, col});
        }
    // Rocks outside the hull, away from the boat point.
    game::Rng rng(std::uint32_t(wreck.seed) ^ 0x5eedu);
    for (int i = 0; i < 40; ++i) {
        const float z = mz - 40 + 80 * rng.nextFloat();
        const float x = mx - 40 + 80 * rng.nextFloat();
        if (wreck.insideHull({x, z}) || game::distance({x, z}, wreck.boatPoint) < 3.0f) continue;
        const float s = 0.3f + 1.1f * rng.nextFloat();
        const float k = 0.8f + 0.3f * rng.nextFloat();
        render::appendEllipsoid(m, {x, floorAt(x, z) + 0.2f * s, z}, {s, 0.6f * s, 0.9f * s},
                                {0.35f * k, 0.33f * k, 0.3f * k}, 5);
    }
    // The hull's walls: stacked planks with a broken top edge, and posts.
    for (size_t i = 0; i < wreck.walls.size(); ++i) {
        const game::WreckWall& wall = wreck.walls[i];
        const float x0 = wall.a.x, z0 = wall.a.y, x1 = wall.b.x, z1 = wall.b.y, H = wall.height;
        const float L = game::distance(wall.a, wall.b);
        // Written as negated tests so that NaN fails them as well. An infinite length would keep
        // the post loop below running forever, and a huge height would give a huge plank count.
        if (!(L >= 0.01f) || !std::isfinite(L) || !(H >= 0.0f && H < 1000.0f)) continue;
        const float midx = (x0 + x1) / 2, midz = (z0 + z1) / 2;
        const float a = std::atan2(x1 - x0, z1 - z0);
        const float A = floorAt(midx, midz) - 0.3f;
        // About two planks per metre and at least one: a height of 2.4 gives 4 planks of 0.6,
        // while 0.3 still gives 1.
        const int K = std::max(1, int(std::floor(2 * H)));
        const float fi = float(i);
        for (int j = 0; j < K; ++j) {
            const float C = 0.85f + 0.3f * render::hash11(7 * fi + float(j));
            // The top plank alone is shortened, by a hash of the wall's index, which makes the
            // broken edge the same on each rebuild.
            const float mm = j == K - 1 ? 0.6f + 0.4f * render::hash11(fi + 0.3f) : 1.0f;
            // The half height is 0.48 of a plank's share rather than 0.5, which leaves a thin gap
            // between planks.
            render::appendBox(m, render::placeAt({midx, A + (float(j) + 0.5f) * H / float(K), midz}, a),
                              {0.13f, 0.48f * H / float(K), 0.5f * L * mm}, glm::vec3(0.2f, 0.17f, 0.12f) * C);
        }
        // Posts stand every 2.2 m from end a: a 5 m wall gets them at 0, 2.2 and 4.4. They reach
        // 0.3 above the nominal wall height.
        for (int k = 0; 2.2f * float(k) <= L; ++k) {
            const float P = 2.2f * float(k) / std::max(0.01f, L);
            render::appendBoxAt(m, {x0 + (x1 - x0) * P, A + 0.5f * H + 0.15f, z0 + (z1 - z0) * P},
                                {0.15f, 0.5f * H + 0.15f, 0.15f}, {0.16f, 0.136f, 0.096f});
        }
    }
    // The fallen mast across the deck, and the figurehead beyond the bow.
    render::appendTube(m, world(wreck, -3, -2, base + 2.4f), world(wreck, 5, -9, base + 0.3f), 0.3f,
                       {0.2f, 0.17f, 0.12f}, 8);
    // Turns the hull's angle, counted from +x, into a heading counted from +z: a hullAngle of 0
    // gives pi / 2, which looks along +x, out over the bow.
    render::appendFigure(m, world(wreck, wreck.halfLength + 1.5f, 0, base - 0.2f), kPi / 2 - wreck.hullAngle,
                         {0.5f, 0.42f, 0.3f}, 0.0f, 0.0f, false);
    for (const game::EelLair& lair : wreck.eelLairs)
        render::appendEllipsoid(m, {lair.pos.x, floorAt(lair.pos.x, lair.pos.y) + 0.6f, lair.pos.y}, glm::vec3(0.35f),
                                glm::vec3(0.03f), 6);
    // Kept for the quick test in buildUnderwater, so it must be taken after the last vertex is
    // added.
    wreckMeshTop = -INFINITY;
    for (const render::Vertex& v : m) wreckMeshTop = std::max(wreckMeshTop, v.position.y);
}

// Returns how far the arm is raised and how hard it pulls, both 0 to 1. The arm takes 0.3 s to
// rise, 0.55 s for each tug and 0.3 s to fall: two tugs last 1.7 s. No signal, or one that has run
// out, gives zeros.
glm::vec2 App::tugEnvelope() const {
    const int n = ropeSignal;
    const float s = ropeSignalAge;
    const float T = 0.55f * float(n) + 0.6f;
    if (n <= 0 || !(s < T)) return {0.0f, 0.0f};
    const float e = s < 0.3f ? s / 0.3f : s > T - 0.3f ? (T - s) / 0.3f : 1.0f;
    const float envelope = (3 - 2 * e) * e * e;
    float pulse = 0.0f;
    const float s2 = s - 0.3f;
    if (s2 >= 0 && s2 < 0.55f * float(n)) {
        // Place within the current tug: the pull builds over the first 30 % and eases off over the
        // rest. At s = 1.0 with two tugs, s2 is 0.7, so phi is about 0.27, near the peak of the
        // second.
        const float phi = std::fmod(s2, 0.55f) / 0.55f;
        const float g = phi < 0.3f ? phi / 0.3f : 1 - (phi - 0.3f) / 0.7f;
        pulse = (3 - 2 * g) * g * g;
    }
    return {envelope, pulse};
}

// Blends the hand from its resting place to a raised one at 2.35, and a full pull lowers that to
// 1.8. buildDiver has the same formula plus the walking swing, which fades out as E nears 1;
// change both together or the points drift apart.
glm::vec3 App::diverHandPoint(float E, float Pu) const {
    const glm::vec3 local((1 - E) * 0.45f + 0.3f * E, (2.35f - 0.55f * Pu) * E + 0.95f * (1 - E),
                          0.12f * E + 0.2f * (1 - E));
    const glm::mat4 m =
        render::placeAt({diverShown.pos.x, diverShown.height, diverShown.pos.y}, diverShown.heading);
    return glm::vec3(m * glm::vec4(local, 1.0f));
}

// Models the diver around the origin with the feet at 0, then moves just the vertices added here
// into place. The streams may already hold other geometry, hence the saved starts.
void App::buildDiver(const glm::vec3& p, float heading, float t, render::VertexList& solid,
                     render::VertexList& glow) {
    const size_t first0 = solid.size(), first1 = glow.size();
    const game::Snapshot& snap = link->snapshot();
    // The diver counts as walking while the shown position is more than 2 cm from the snapshot's.
    // Standing still sets the swing d to 0.
    const bool moving = game::distance(snap.diverPos, diverShown.pos) > 0.02f;
    const float d = moving ? 0.15f * std::sin(5 * t) : 0.0f;
    const glm::vec3 canvas(0.62f, 0.55f, 0.4f), iron(0.18f, 0.18f, 0.2f), brass(0.85f, 0.62f, 0.25f);
    const bool tugging = snap.diverState == game::DIVER_ON_LINE || snap.diverState == game::DIVER_ON_BOTTOM;
    const glm::vec2 ep = tugging ? tugEnvelope() : glm::vec2(0.0f);
    const float E = ep.x, Pu = ep.y;
    // The swing d is weighted by 1 - E, so a raised arm does not sway with the steps.
    const glm::vec3 hand(0.45f * (1 - E) + 0.3f * E, 0.95f * (1 - E) + (2.35f - 0.55f * Pu) * E,
                         (d + 0.2f) * (1 - E) + 0.12f * E);
    render::appendBoxAt(solid, {-0.15f, 0.12f, d}, {0.13f, 0.12f, 0.2f}, iron);
    render::appendBoxAt(solid, {0.15f, 0.12f, -d}, {0.13f, 0.12f, 0.2f}, iron);
    render::appendBoxAt(solid, {-0.15f, 0.55f, 0.5f * d}, {0.12f, 0.35f, 0.13f}, canvas);
    render::appendBoxAt(solid, {0.15f, 0.55f, -0.5f * d}, {0.12f, 0.35f, 0.13f}, canvas);
    render::appendCylinder(solid, {0, 0.9f, 0}, 0.34f, 0.36f, 0.6f, canvas, 10, true);
    render::appendBoxAt(solid, {0, 1.08f, -0.36f}, {0.22f, 0.25f, 0.08f}, iron);
    render::appendTube(solid, {-0.36f, 1.4f, 0}, {-0.45f, 0.95f, 0.2f - d}, 0.1f, canvas, 6);
    render::appendTube(solid, {0.36f, 1.4f, 0}, hand, 0.1f, canvas, 6);
    if (E > 0) render::appendEllipsoid(solid, hand, glm::vec3(0.12f), {0.496f, 0.44f, 0.32f}, 5);
    render::appendCylinder(solid, {0, 1.48f, 0}, 0.4f, 0.3f, 0.12f, brass, 10, true);
    render::appendEllipsoid(solid, {0, 1.78f, 0}, glm::vec3(0.31f), brass, 8);
    render::appendBoxAt(solid, {0, 1.78f, 0.3f}, {0.13f, 0.13f, 0.02f}, {0.08f, 0.1f, 0.1f});
    // Lit by the local switch as well as by the snapshot, so the bulb can glow before the snapshot
    // reports the lamp on.
    if (controlBase.lamp || snap.lampOn)
        render::appendEllipsoid(glow, {0.25f, 1.95f, 0.22f}, glm::vec3(0.07f), {2.0f, 1.8f, 1.2f}, 4);
    const glm::mat4 m = render::placeAt(p, heading);
    render::transformVertices(solid, first0, m);
    render::transformVertices(glow, first1, m);
}
