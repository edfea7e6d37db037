// The generated world: projection, title view, cameras, diver easing, fog,
// the wreck cache and its determinism, the underwater pieces and the boat.

#include "tests/app/scene_fixture.hpp"

#include "render/mesh_figures.hpp"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

using scene_test::Fixture;
constexpr float kPi = 3.14159265358979323846f;

// Hashes the raw bytes of the vertices, so the result depends on the layout of render::Vertex as
// well as on the values. Reordering or adding a member changes the digest even when the geometry
// stays the same.
std::uint64_t digest(const std::vector<render::Vertex>& v) {
    std::string bytes(v.size() * sizeof(render::Vertex), '\0');
    // An empty vector may hand out a null pointer, and memcpy must not get one even for zero
    // bytes. An empty list therefore hashes as an empty string.
    if (!v.empty()) std::memcpy(bytes.data(), v.data(), bytes.size());
    return fnv1a64(bytes);
}

// Counts vertices, not triangles or pieces, so callers compare with multiples such as 36 for a
// box. A vertex matches when each channel differs by less than 1e-5; the bool adds 0 or 1.
size_t countColour(const render::VertexList& v, const glm::vec3& c) {
    size_t n = 0;
    for (const render::Vertex& x : v) n += glm::all(glm::lessThan(glm::abs(x.color - c), glm::vec3(1e-5f)));
    return n;
}

// The boat's vertices back in boat coordinates.
render::VertexList unsway(const App& app, const render::VertexList& v) {
    // Read from the right: a boat point is pitched about z, then rolled about x, then lifted by
    // the heave. The inverse works only with the same order and with the motion the vertices were
    // built with, so call unsway before another buildScene changes the world.
    const glm::mat4 M = glm::rotate(glm::rotate(glm::translate(glm::mat4(1.0f), {0, app.world.boatHeave, 0}), app.world.boatRoll,
                                                glm::vec3(1, 0, 0)),
                                    app.world.boatPitch, glm::vec3(0, 0, 1));
    render::VertexList out = v;
    render::transformVertices(out, 0, glm::inverse(M));
    return out;
}

// Looks at vertices only. A surface that passes through p between two distant vertices is not
// found, so d has to suit the spacing of the piece looked for.
bool near(const render::VertexList& v, const glm::vec3& colour, const glm::vec3& p, float d) {
    for (const render::Vertex& x : v)
        if (glm::length(x.color - colour) < 1e-4f && glm::length(x.position - p) < d) return true;
    return false;
}

TEST(Scene, ProjectionAndTitleView) {
    const glm::mat4 p = scene::sceneProjection(1600, 900);
    // The cotangent of half the vertical field: 30 degrees each way, 60 in all, gives about 1.732.
    // At 1600 by 900 the x scale is then 1.732 / 1.778, about 0.974.
    const float f = 1.0f / std::tan(30.0f * kPi / 180.0f);
    EXPECT_EQ(p[0], glm::vec4(f / (1600.0f / 900.0f), 0, 0, 0));
    // The minus sign turns y over, for a clip space whose y points down.
    EXPECT_EQ(p[1], glm::vec4(0, -f, 0, 0));
    // Near is 0.1 and far is 2500, mapped to depths 0 to 1. At z = -0.1 the depth is 0.100004 -
    // 0.100004 = 0, and at z = -2500 it is 2500 / 2500 = 1 after the division by w.
    EXPECT_EQ(p[2], glm::vec4(0, 0, 2500.0f / (0.1f - 2500.0f), -1));
    EXPECT_EQ(p[3], glm::vec4(0, 0, -(2500.0f * 0.1f) / (2500.0f - 0.1f), 0));
    EXPECT_FLOAT_EQ(p[2][2], -1.00004f);
    EXPECT_FLOAT_EQ(p[3][2], -0.100004f);
    // A height of 0 would make the aspect ratio a division by zero, so a fixed 1.6 stands in for
    // it, whatever the width.
    EXPECT_EQ(scene::sceneProjection(800, 0)[0][0], f / 1.6f) << "a minimised window";

    Fixture fx;
    // Without a link there is no game to show, and buildScene falls back to the title view: the
    // sea in stream 2, nothing in the other streams and the default fog.
    fx.app.link.reset();
    fx.app.runTime = 7.0f;
    render::Scene scene;
    fx.app.buildScene(scene);
    EXPECT_EQ(scene.projection[0][0], f / 1.6f) << "no swapchain yet";
    EXPECT_EQ(scene.hour, 16.2f);
    EXPECT_NEAR(scene.eye.x, 18 * std::sin(0.95f), 1e-4f);
    EXPECT_EQ(scene.eye.y, 5.0f);
    ASSERT_NE(scene.streams[2], nullptr);
    EXPECT_EQ(scene.streams[2]->size(), 24192u);
    for (int s : {0, 1, 3, 4}) EXPECT_EQ(scene.streams[s], nullptr) << s;
    EXPECT_EQ(scene.fogDensity, render::Scene{}.fogDensity);
    EXPECT_EQ(scene.fogColor, render::Scene{}.fogColor);
    EXPECT_FALSE(scene.underwater);
    fx.app.releaseScene(scene);
}

TEST(Scene, DiverEasingJumpsAndTakesTheShortArc) {
    Fixture fx;
    fx.deck();
    struct Case {
        game::Vec2 shown, snap;
        float shownHeading, snapHeading;
        game::Vec2 expectPos;
        float expectHeading;
    };
    // The heading cases are chosen so that a plain difference gives the wrong turn. From 3.0 to
    // -3.0 it is -6.0, while the short way is 2 pi - 6 = 0.283; a fifth of that is 0.057, so 3.057
    // is expected. That is still below pi, so wrapping the result plays no part.
    const Case cases[] = {
        {{0, 0}, {2, 0}, 0, 0, {0.4f, 0}, 0},                      // eased a fifth of the way
        {{0, 0}, {3.5f, 0}, 0, 0, {3.5f, 0}, 0},                   // a jump over 3 m is taken at once
        {{0, 0}, {0, 0}, 3.0f, -3.0f, {0, 0}, 3.0f + 0.2f * (2 * kPi - 6.0f)},  // across +-pi
        {{0, 0}, {0, 0}, -3.0f, 3.0f, {0, 0}, -3.0f - 0.2f * (2 * kPi - 6.0f)},
        {{0, 0}, {0, 0}, 0.0f, 1.0f, {0, 0}, 0.2f},
    };
    for (const Case& c : cases) {
        fx.app.world.diverShown.pos = c.shown;
        fx.app.world.diverShown.heading = c.shownHeading;
        fx.link->snap.diverPos = c.snap;
        fx.link->snap.diverHeading = c.snapHeading;
        // One buildScene makes one easing step. A second call here would ease again and the
        // position in the first case would no longer be 0.4.
        render::Scene scene;
        fx.app.buildScene(scene);
        EXPECT_NEAR(fx.app.world.diverShown.pos.x, c.expectPos.x, 1e-5f);
        EXPECT_NEAR(fx.app.world.diverShown.heading, c.expectHeading, 1e-5f);
        fx.app.releaseScene(scene);
    }
}

TEST(Scene, Cameras) {
    Fixture fx;
    fx.deck();
    // Outside a dive the boat camera turns by itself.
    fx.app.cameraYaw = 0.5f;
    for (int i = 0; i < 3; ++i) {
        render::Scene scene;
        fx.app.buildScene(scene);
        fx.app.releaseScene(scene);
    }
    // Each scene built adds about 0.00067 rad, so three of them add 0.002. The drift goes by the
    // number of scenes here, and releasing a scene does not take it back.
    EXPECT_NEAR(fx.app.cameraYaw, 0.5f + 3 * 0.00066666666f, 1e-6f);

    // The lookout looks from the mast top and never orbits.
    fx.dive();
    fx.link->slot = 4;
    for (float yaw : {0.0f, 2.0f}) {
        fx.app.cameraYaw = yaw;
        render::Scene scene;
        fx.app.buildScene(scene);
        // Only the heave moves this eye; roll and pitch do not enter the expected point. Both yaws
        // must give the same place, which an orbiting camera would not.
        EXPECT_EQ(scene.eye, glm::vec3(-1.2f, fx.app.world.boatHeave + 12.9f, 0.9f));
        EXPECT_EQ(fx.app.cameraYaw, yaw) << "no drift in a dive";
        fx.app.releaseScene(scene);
    }
    // The winch hand orbits his post, over the sea and above the hull.
    fx.link->slot = 2;
    fx.app.cameraPitch = -1.0f;
    {
        render::Scene scene;
        fx.app.buildScene(scene);
        // The wave is sampled under the eye itself, not under the boat, so the 0.8 m clearance
        // holds wherever the orbit ends up. The 1e-5 only takes up rounding.
        EXPECT_GE(scene.eye.y, scene::waveHeight(scene.eye.x, scene.eye.z, fx.app.runTime) + 0.8f - 1e-5f);
        fx.app.releaseScene(scene);
    }

    // The diver's camera keeps out of the 1 m band about the surface.
    fx.link->slot = 1;
    struct Band {
        float height, pitch;
        bool below;
    };
    // The heights lie on both sides of the switch: at -1.0 the eye has to come out above the
    // water, at -1.6 with the pitch at -0.3 it has to stay below.
    const Band bands[] = {{-2.0f, 0.0f, true}, {-1.6f, -0.3f, true}, {-1.0f, 0.0f, false}, {-5.0f, 0.0f, true}};
    for (const Band& b : bands) {
        fx.link->snap.diverState = game::DIVER_ON_LINE;
        fx.link->snap.diverHeight = b.height;
        // The shown height is set to the snapshot's height, so easing has no distance left to
        // cover and the camera works from exactly b.height.
        fx.app.world.diverShown.height = b.height;
        fx.app.cameraPitch = b.pitch;
        render::Scene scene;
        fx.app.buildScene(scene);
        const float w = scene::waveHeight(scene.eye.x, scene.eye.z, fx.app.runTime);
        // The forbidden band runs from 0.6 below the wave to 0.4 above it. The 1e-4 narrows it at
        // both ends, so an eye placed right on an edge passes.
        EXPECT_FALSE(scene.eye.y > w - 0.6f + 1e-4f && scene.eye.y < w + 0.4f - 1e-4f) << b.height;
        EXPECT_EQ(scene.underwater, b.below) << b.height;
        EXPECT_EQ(scene.streams[4] != nullptr, b.below) << "light columns only under water";
        fx.app.releaseScene(scene);
    }
}

TEST(Scene, UnderwaterFlagFollowsTheWaveUnderTheEye) {
    // Find a crest and a trough at the same moment.
    const float t = 3.0f;
    // The scan takes 2000 samples 0.1 m apart along z = 0. The starting values -1 and 1 are
    // replaced by the first sample above or below them, and the positions are kept along with the
    // heights.
    float crestX = 0, troughX = 0, hi = -1, lo = 1;
    for (int i = 0; i < 2000; ++i) {
        const float x = 0.1f * float(i), w = scene::waveHeight(x, 0, t);
        if (w > hi) hi = w, crestX = x;
        if (w < lo) lo = w, troughX = x;
    }
    // The two checks below need a real difference in height. With y = hi - 0.1 the trough check
    // needs hi - lo above 0.05, and 0.3 leaves a clear margin.
    ASSERT_GT(hi - lo, 0.3f);
    const float y = hi - 0.1f;
    EXPECT_LT(y, scene::waveHeight(crestX, 0, t) - 0.05f) << "under the crest";
    EXPECT_GT(y, scene::waveHeight(troughX, 0, t) - 0.05f) << "over the trough";

    // The sea under water is a flat sheet facing down.
    Fixture fx;
    render::VertexList sea;
    // Called directly with the underwater flag set, so no camera is needed to get below the
    // surface. The sheet has the same 24192 vertices, 8064 triangles, as the sea seen from above.
    scene::buildSea(fx.app.world, {0, 0}, t, true, sea);
    ASSERT_EQ(sea.size(), 24192u);
    for (const render::Vertex& v : sea) {
        ASSERT_EQ(v.position.y, 0.0f);
        ASSERT_LT(v.normal.y, 0.0f);
    }
}

TEST(Scene, FogTable) {
    struct Case {
        std::uint16_t hazards;
        std::uint8_t equipment, story;
        glm::vec3 colour;
        float density, a, b;
    };
    const std::uint8_t lantern = 1u << game::EQUIP_LANTERN;
    // The rows show which condition wins. For the colour, story beats murky and murky beats deep;
    // for the density, murky beats deep and the story has no say. The lantern thins murky water
    // from 0.15 to 0.11. Deep alone halves lightA, and murky alone sets lightB to 0.7.
    const Case cases[] = {
        {0, 0, 0, {0.03f, 0.17f, 0.18f}, 0.045f, 1.0f, 0.0f},
        {game::HAZARD_DEEP, 0, 0, {0.02f, 0.08f, 0.12f}, 0.06f, 0.5f, 0.0f},
        {game::HAZARD_MURKY, 0, 0, {0.06f, 0.11f, 0.07f}, 0.15f, 1.0f, 0.7f},
        {game::HAZARD_MURKY, lantern, 0, {0.06f, 0.11f, 0.07f}, 0.11f, 1.0f, 0.7f},
        {game::HAZARD_MURKY | game::HAZARD_DEEP, 0, 0, {0.06f, 0.11f, 0.07f}, 0.15f, 0.5f, 0.7f},
        {game::HAZARD_SHARKS, 0, 1, {0.04f, 0.09f, 0.14f}, 0.045f, 1.0f, 0.0f},
        {game::HAZARD_MURKY | game::HAZARD_DEEP, lantern, 1, {0.04f, 0.09f, 0.14f}, 0.11f, 0.5f, 0.7f},
    };
    Fixture fx;
    for (const Case& c : cases) {
        // Each row starts from a fresh lobby, so no hazard, lantern or story flag is carried over
        // from the row before.
        game::LobbyState l = scene_test::crewLobby(game::LOBBY);
        l.wreck.hazards = c.hazards;
        l.equipment = c.equipment;
        l.storyWreck = c.story;
        fx.link->setLobby(l);
        render::Scene scene;
        fx.app.buildScene(scene);
        EXPECT_EQ(scene.fogColor, c.colour) << c.hazards << " " << int(c.story);
        EXPECT_EQ(scene.fogDensity, c.density) << c.hazards;
        EXPECT_EQ(scene.lightA, c.a) << c.hazards;
        EXPECT_EQ(scene.lightB, c.b) << c.hazards;
        EXPECT_EQ(scene.hour, c.story ? 18.35f : 15.6f);
        fx.app.releaseScene(scene);
    }
}

TEST(Wreck, SameSpecSameMeshAndCacheKeys) {
    Fixture a, b;
    a.dive();
    b.dive();
    render::Scene sa, sb;
    a.app.buildScene(sa);
    b.app.buildScene(sb);
    // Two empty meshes would also compare equal, so the mesh must hold something before the
    // comparison means anything.
    ASSERT_FALSE(a.app.world.wreckMesh.empty());
    ASSERT_EQ(a.app.world.wreckMesh.size(), b.app.world.wreckMesh.size());
    EXPECT_EQ(std::memcmp(a.app.world.wreckMesh.data(), b.app.world.wreckMesh.data(), a.app.world.wreckMesh.size() * sizeof(render::Vertex)), 0);
    // The same bytes in every build of the program (normal and sanitizer).
    EXPECT_EQ(digest(a.app.world.wreckMesh), 0x3119da5c4b29f311ull) << std::hex << digest(a.app.world.wreckMesh);
    a.app.releaseScene(sa);
    b.app.releaseScene(sb);

    // Same seed, story flag flipped: another key, so the cache is rebuilt.
    const scene::WreckMeshKey story = a.app.world.wreckMeshKey;
    EXPECT_TRUE(story.built);
    EXPECT_EQ(story.story, 1);
    game::LobbyState l = a.link->lobbyState;
    l.wreck.story = 0;
    a.link->setLobby(l);
    a.app.world.wreckMesh.resize(10);  // a stale cache would stay this size
    render::Scene s2;
    a.app.buildScene(s2);
    // The seed is unchanged, so the story flag alone must have made the key differ and caused the
    // rebuild.
    EXPECT_EQ(a.app.world.wreckMeshKey.seed, story.seed);
    EXPECT_EQ(a.app.world.wreckMeshKey.story, 0);
    EXPECT_GT(a.app.world.wreckMesh.size(), 10u);
    a.app.releaseScene(s2);
    // The same wreck again keeps the cache.
    a.app.world.wreckMesh.resize(10);
    render::Scene s3;
    a.app.buildScene(s3);
    // The mesh stays at the 10 vertices it was cut to, which shows that the key alone decides.
    // Code that changes wreckMesh without changing the key will not get it rebuilt.
    EXPECT_EQ(a.app.world.wreckMesh.size(), 10u);
    a.app.releaseScene(s3);
}

TEST(Wreck, RocksWallsMastAndFigurehead) {
    Fixture fx;
    fx.dive();
    game::Wreck w = fx.link->wreck;
    scene::buildWreck(fx.app.world, w);
    // The floor comes first in the mesh: 92 by 92 cells of two triangles, 50784 vertices. The
    // rocks follow straight after it with 300 vertices each, so putting another piece before or
    // between them breaks the indexing below.
    const size_t floorVerts = 92 * 92 * 6;
    // Replay the rock draws: a rejected try takes two, a placed one four.
    game::Rng rng(std::uint32_t(w.seed) ^ 0x5eedu);
    const float mx = (w.boatPoint.x + w.hullCenter.x) / 2, mz = (w.boatPoint.y + w.hullCenter.y) / 2;
    size_t rocks = 0;
    int rejected = 0;
    for (int i = 0; i < 40; ++i) {
        // z is drawn before x. Swapping the two lines would swap the random numbers and put every
        // rock somewhere else.
        const float z = mz - 40 + 80 * rng.nextFloat();
        const float x = mx - 40 + 80 * rng.nextFloat();
        if (w.insideHull({x, z}) || game::distance({x, z}, w.boatPoint) < 3.0f) {
            ++rejected;
            continue;
        }
        // These two draws belong to the placed rock and do not affect where its pole stands. They
        // must still be taken, or each later try would read numbers meant for this one.
        rng.nextFloat();
        rng.nextFloat();
        // The first vertex of a rock is its top pole, straight above its centre.
        const render::Vertex& top = fx.app.world.wreckMesh[floorVerts + rocks * 300];
        EXPECT_NEAR(top.position.x, x, 1e-4f);
        EXPECT_NEAR(top.position.z, z, 1e-4f);
        ++rocks;
    }
    // Without a rejected try the replay would never pass through the two-draw path, and a mistake
    // in how rejections use the generator would go unseen.
    EXPECT_GT(rejected, 0) << "the fixture should reject some tries";
    EXPECT_GT(rocks, 10u);

    // Walls: one shorter than 1 cm draws nothing; one lower than 1 m is one plank.
    auto wallVerts = [&](game::WreckWall wall) {
        // Builds the same bare wreck twice, without and with the wall, and returns the growth of
        // the mesh. Floor and rocks cancel out because nothing but the wall differs between the
        // two.
        game::Wreck bare;
        bare.walls.clear();
        bare.eelLairs.clear();
        scene::buildWreck(fx.app.world, bare);
        const size_t before = fx.app.world.wreckMesh.size();
        bare.walls = {wall};
        scene::buildWreck(fx.app.world, bare);
        return fx.app.world.wreckMesh.size() - before;
    };
    EXPECT_EQ(wallVerts({{0, 0}, {0.005f, 0}, 2.0f}), 0u);
    // A plank or a post is a box of 36 vertices, so this wall has 36 * 4 = 144.
    EXPECT_EQ(wallVerts({{0, 0}, {5, 0}, 0.8f}), 36u * (1 + 3)) << "one plank and posts at 0, 2.2, 4.4";
    // The wall ends exactly at 4.4 m and the post there still counts, giving three posts. At 2 m
    // high it has four planks, so 36 * 7 = 252 vertices.
    EXPECT_EQ(wallVerts({{0, 0}, {4.4f, 0}, 2.0f}), 36u * (4 + 3));

    // The figurehead stands beyond the bow on the hull's axis.
    scene::buildWreck(fx.app.world, w);
    // The point lies on the hull's own x axis, 1.5 m past its half length, and is turned by the
    // hull angle before the centre is added. Adding the centre first would swing it about the
    // world's origin. wallVerts has left a bare wreck in wreckMesh, which is why the real one was
    // built again.
    const game::Vec2 bow = game::rotate({w.halfLength + 1.5f, 0}, w.hullAngle) + w.hullCenter;
    bool figure = false;
    for (const render::Vertex& v : fx.app.world.wreckMesh)
        if (v.color == glm::vec3(0.5f, 0.42f, 0.3f) && game::distance({v.position.x, v.position.z}, bow) < 0.5f)
            figure = true;
    EXPECT_TRUE(figure);
}

TEST(Wreck, UnderwaterPieces) {
    Fixture fx;
    fx.dive();
    // Without lairs and at least two rooms, the later checks on eels and bad room numbers would
    // have little to act on.
    ASSERT_FALSE(fx.link->wreck.eelLairs.empty());
    ASSERT_GT(fx.link->wreck.rooms.size(), 1u);
    auto build = [&](render::Scene& scene) {
        fx.app.buildScene(scene);
        return scene.streams[0] ? scene.streams[0]->size() : 0;
    };
    {
        render::Scene scene;
        build(scene);
        ASSERT_EQ(scene.spotLights.size(), 1u);
        EXPECT_FLOAT_EQ(scene.spotLights[0].range, 26.0f);
        // Each free cursed gold, two ghosts, three markers and the helmet.
        size_t gold = 0;
        for (const game::Item& it : fx.link->snap.items) gold += it.kind == game::CURSED_GOLD && it.state == game::ITEM_FREE;
        EXPECT_GE(gold, 1u);
        EXPECT_EQ(scene.pointLights.size(), gold + 2 + 3 + 1);
        EXPECT_TRUE(scene.underwater);
        EXPECT_EQ(countColour(fx.app.world.streams[1], {1.5f, 0.3f, 0.2f}), 108u) << "the stalking shark's glint";
        EXPECT_GT(countColour(fx.app.world.streams[0], {0.38f, 0.42f, 0.48f}), 0u);
        fx.app.releaseScene(scene);
    }
    // The lantern reaches 41.6 m; no shark without the hazard bit.
    game::LobbyState l = fx.link->lobbyState;
    l.equipment = 1u << game::EQUIP_LANTERN;
    // The operator ~ widens its operand to int, so the cast brings the mask back to 16 bits. Only
    // the shark bit is cleared and the other hazards stay.
    l.wreck.hazards &= std::uint16_t(~game::HAZARD_SHARKS);
    fx.link->setLobby(l);
    {
        render::Scene scene;
        build(scene);
        EXPECT_FLOAT_EQ(scene.spotLights[0].range, 41.6f);
        EXPECT_EQ(countColour(fx.app.world.streams[0], {0.38f, 0.42f, 0.48f}), 0u);
        EXPECT_EQ(countColour(fx.app.world.streams[1], {1.5f, 0.3f, 0.2f}), 0u);
        fx.app.releaseScene(scene);
    }
    // Indices outside the layout are skipped.
    game::Snapshot& s = fx.link->snap;
    s.collapsedRooms = {200};
    s.roomIndex = 99;
    // There are five more states than lairs. The count of eel vertices below must follow the
    // lairs: two pieces of 108 vertices for each, and nothing for the extra states.
    s.eelStates.assign(fx.link->wreck.eelLairs.size() + 5, 2);
    s.basket = {250, 251};
    s.markers.resize(3);
    {
        render::Scene scene;
        build(scene);
        EXPECT_EQ(countColour(fx.app.world.streams[1], {0.5f, 0.45f, 0.35f}), 0u) << "no dust";
        EXPECT_EQ(countColour(fx.app.world.streams[1], {1.5f, 1.4f, 0.3f}), fx.link->wreck.eelLairs.size() * 2 * 108);
        fx.app.releaseScene(scene);
    }
    // Bubbles: none at or above -0.05; a helmet 20 m down climbs 10 m only.
    struct Bubbles {
        float height;
        float top;
    };
    // At -20 the limit is -20 + 1.8 + 0.3 + 10 = -7.9. At -3 the same sum would be 9.1, above the
    // sea, so the surface limit of -0.05 applies instead.
    for (const Bubbles& b : {Bubbles{-20.0f, -20 + 1.8f + 0.3f + 10}, Bubbles{-3.0f, -0.05f}}) {
        fx.app.world.diverShown.height = b.height;
        s.diverHeight = b.height;
        s.diverState = game::DIVER_ON_LINE;
        render::Scene scene;
        build(scene);
        float top = -1e9f;
        size_t n = 0;
        for (const render::Vertex& v : fx.app.world.streams[1])
            if (v.color == glm::vec3(0.55f, 0.7f, 0.75f)) top = std::max(top, v.position.y), ++n;
        // If no bubble matched the colour, top would stay at -1e9 and the next check would pass
        // without testing anything.
        EXPECT_GT(n, 0u);
        EXPECT_LT(top, b.top + 0.1f) << b.height;
        fx.app.releaseScene(scene);
    }
}

TEST(Wreck, TugEnvelope) {
    Fixture fx;
    struct Case {
        int n;
        float age, envelope, pulse;
    };
    // One tug takes 0.55 s between the two 0.3 s ramps, which makes T = 0.3 + 0.55 + 0.3 = 1.15.
    // The pull then peaks at 0.3 + 0.3 * 0.55 = 0.465. At age 1.0 the envelope is (1.15 - 1.0) /
    // 0.3 = 0.5, while three tugs last longer and still have it at 1.
    const Case cases[] = {
        {1, 0.15f, 0.5f, 0.0f},  // rising over the first 0.3 s
        {1, 0.3f, 1.0f, 0.0f},
        {1, 0.465f, 1.0f, 1.0f},  // the pull peaks 0.3 of the way through a tug
        {1, 1.0f, 0.5f, 0.0f},   // lowering over the last 0.3 s of T = 1.15
        {1, 1.15f, 0.0f, 0.0f},
        {0, 0.5f, 0.0f, 0.0f},
        {3, 1.0f, 1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        fx.app.ropeSignal = c.n;
        fx.app.ropeSignalAge = c.age;
        const glm::vec2 e = scene::tugEnvelope(fx.app.sceneView());
        EXPECT_NEAR(e.x, c.envelope, 1e-4f) << c.n << " " << c.age;
        // A pulse of -1 in the table means that the row checks only the envelope.
        if (c.pulse >= 0) {
            EXPECT_NEAR(e.y, c.pulse, 1e-4f) << c.n << " " << c.age;
        }
    }
}

TEST(Scene, CullingLeavesOutOnlyWhatCannotShow) {
    Fixture fx(true);
    fx.dive();
    struct View {
        const char* name;
        int slot;
        bool underwater;
    };
    for (const View& v : {View{"winch hand on deck", 2, false}, View{"diver at the wreck", 1, true}}) {
        fx.link->slot = v.slot;
        render::Scene scene;
        fx.app.buildScene(scene);
        ASSERT_EQ(scene.underwater, v.underwater) << v.name;
        // Made from the finished scene's own matrices, so the check does not lean on the frustum
        // that the culling itself used.
        const render::Frustum frustum(scene.projection * scene.view);
        for (int s : {0, 1, 3}) {
            const render::VertexList& list = fx.app.world.streams[s];
            // Goes triangle by triangle and fails only when a whole triangle is outside; one that
            // crosses the edge of the view may stay. Stream 2, the sea, is left out because it is
            // drawn whole, as the 24192 below confirms.
            for (size_t i = 0; i + 3 <= list.size(); i += 3) {
                const glm::vec3 p[3] = {list[i].position, list[i + 1].position, list[i + 2].position};
                ASSERT_FALSE(frustum.outside(p, 3)) << v.name << " stream " << s;
                const float lo = std::min({p[0].y, p[1].y, p[2].y}), hi = std::max({p[0].y, p[1].y, p[2].y});
                // Above water the sea hides the deep; below the sheet hides the sky side.
                ASSERT_TRUE(v.underwater ? lo <= 0.0f : hi >= -0.35f) << v.name << " " << lo << " " << hi;
            }
        }
        for (const render::PointLight& l : scene.pointLights) EXPECT_FALSE(frustum.outside(l.position, l.radius));
        // The size is copied now because the second buildScene fills the same streams again.
        const size_t culled = fx.app.world.streams[0].size();
        fx.app.releaseScene(scene);
        // The same view without the rules draws more, never less.
        fx.app.world.culling = false;
        render::Scene full;
        fx.app.buildScene(full);
        EXPECT_GT(fx.app.world.streams[0].size(), culled) << v.name;
        EXPECT_EQ(fx.app.world.streams[2].size(), 24192u);
        fx.app.releaseScene(full);
        fx.app.world.culling = true;
    }
}

// The builders skip what the culling would drop: what a culled frame puts in
// its streams is what the whole world filtered triangle by triangle keeps
// (ropes aside, whose steps grow with their distance), and the wreck's
// chunks it leaves out hold no triangle that shows.
TEST(Scene, BuildingOnlyWhatMayShowKeepsWhatShows) {
    struct View {
        const char* name;
        bool dive;
        int slot;
        float yaw, pitch;
    };
    std::vector<View> views;
    for (float yaw : {0.0f, 1.6f, 3.2f, 4.8f}) views.push_back({"deck", false, 0, yaw, 0.3f});
    for (float yaw : {0.0f, 1.2f, 2.4f, 3.6f, 4.8f})
        for (float pitch : {-0.4f, 0.25f, 1.0f}) views.push_back({"diver", true, 1, yaw, pitch});
    for (float yaw : {0.9f, 2.5f, 4.0f}) views.push_back({"winch hand", true, 2, yaw, 0.2f});
    for (float yaw : {0.0f, 2.0f}) views.push_back({"lookout", true, 4, yaw, 0.3f});
    // The ropes' colours, strands and cores, and the drum of the same colour.
    std::vector<glm::vec3> ropes;
    // Three base colours times three shades give nine exact values. They are compared with ==, so
    // the products must come out bit for bit as the rope builder makes them, and a changed shade
    // there has to be changed here too.
    for (const glm::vec3 c : {glm::vec3(0.72f, 0.62f, 0.42f), glm::vec3(0.25f, 0.2f, 0.15f), glm::vec3(0.5f, 0.2f, 0.15f)})
        for (float k : {0.62f, 1.0f, 0.86f}) ropes.push_back(c * k);
    auto withoutRopes = [&](const render::VertexList& v) {
        render::VertexList out;
        for (size_t i = 0; i + 3 <= v.size(); i += 3)
            if (std::find(ropes.begin(), ropes.end(), v[i].color) == ropes.end()) out.insert(out.end(), &v[i], &v[i + 3]);
        return out;
    };
    size_t leftOut = 0;
    for (const View& v : views) {
        // Two separate worlds get the same settings, and one of them culls. Comparing their bytes
        // works only if all else is equal, which is why the yaw, the pitch and the clock are set
        // on both.
        Fixture culled(true), full(false);
        for (Fixture* fx : {&culled, &full}) {
            if (v.dive) {
                fx->dive();
                fx->link->slot = v.slot;
            } else {
                fx->deck();
            }
            fx->app.cameraYaw = v.yaw;
            fx->app.cameraPitch = v.pitch;
            fx->app.frameClock = 10.3;
        }
        render::Scene a, b;
        culled.app.buildScene(a);
        full.app.buildScene(b);
        const scene::SceneState& w = culled.app.world;
        for (int s : {0, 1, 3}) {
            render::VertexList filtered = full.app.world.streams[s];
            // The full world is filtered with the culled world's frustum and height limits, so
            // both lists are judged by one rule. What keepVisible drops from this copy is added to
            // leftOut, which must end above zero or the views never tested culling.
            render::keepVisible(filtered, 0, &w.frustum, w.hideBelow, w.hideAboveBoat);
            const render::VertexList got = withoutRopes(w.streams[s]), want = withoutRopes(filtered);
            ASSERT_EQ(got.size(), want.size()) << v.name << " " << v.yaw << " " << v.pitch << " stream " << s;
            if (!got.empty()) {
                EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(render::Vertex)), 0) << v.name;
            }
            leftOut += full.app.world.streams[s].size() - filtered.size();
        }
        if (v.dive) {
            // Every triangle of the wreck once, in chunks; those not drawn do not show.
            const render::KeptMesh& chunks = w.wreckChunks;
            // Cutting the wreck into chunks may reorder its triangles but must not lose or repeat
            // vertices.
            ASSERT_EQ(chunks.vertices.size(), w.wreckMesh.size());
            // Marks each chunk vertex covered by a solid draw range. Those left unmarked are
            // gathered as whole triangles and put through the filter, which must find none that
            // shows.
            std::vector<bool> drawn(chunks.vertices.size(), false);
            for (const render::KeptRange& r : w.keptDraws.ranges[render::StreamSolid])
                for (uint32_t i = r.first; i < r.first + r.count; ++i) drawn[i] = true;
            render::VertexList hidden;
            for (size_t i = 0; i < chunks.vertices.size(); ++i)
                if (!drawn[i]) hidden.push_back(chunks.vertices[i]);
            const size_t notDrawn = hidden.size();
            render::keepVisible(hidden, 0, &w.frustum, w.hideBelow, INFINITY);
            EXPECT_TRUE(hidden.empty()) << v.name << " " << v.yaw << ": a wreck triangle that shows was left out";
            if (v.slot != 1) {
                EXPECT_EQ(notDrawn, chunks.vertices.size()) << "the sea hides the wreck from the boat";
            }
            // A missing kept list counts as 0 and fails the check instead of being dereferenced.
            EXPECT_EQ(b.kept ? b.kept->ranges[render::StreamSolid].size() : 0u, 1u) << "without culling, all of it";
        }
        culled.app.releaseScene(a);
        full.app.releaseScene(b);
    }
    EXPECT_GT(leftOut, 0u);
}

TEST(Boat, PumpHandleAndPumpHand) {
    Fixture fx;
    fx.dive();
    game::LobbyState l = fx.link->lobbyState;
    fx.link->setLobby(l);
    fx.link->snap.pumpRate = 1.0f;
    // buildScene has to come first: it sets the heave, roll and pitch that buildBoat uses and
    // unsway then takes out. With motion from another frame the result would not be in boat
    // coordinates.
    auto boat = [&]() {
        render::VertexList s0, s1, s3;
        render::Scene scene;
        fx.app.buildScene(scene);  // boat motion of this frame
        fx.app.releaseScene(scene);
        scene::buildBoat(fx.app.world, fx.app.sceneView(), fx.app.runTime, s0, s1, s3);
        return unsway(fx.app, s0);
    };
    // Averages the height of the brass vertices near z = 0 at each end of the handle and returns
    // half the difference. With arms of 1.6 m that is 1.6 * sin(alpha): about 0.549 for 0.35 rad,
    // and 0 when level.
    auto handleTilt = [](const render::VertexList& v) {
        float yHi = 0, yLo = 0;
        int nHi = 0, nLo = 0;
        for (const render::Vertex& x : v) {
            if (glm::length(x.color - glm::vec3(0.85f, 0.62f, 0.25f)) > 1e-4f || std::fabs(x.position.z) > 0.1f) continue;
            if (x.position.x > -1.6f) yHi += x.position.y, ++nHi;
            if (x.position.x < -4.4f) yLo += x.position.y, ++nLo;
        }
        // If either end has no matching vertex the result is 99, far from any expected tilt, so a
        // missing handle cannot pass for a level one.
        return nHi && nLo ? (yHi / float(nHi) - yLo / float(nLo)) / 2 : 99.0f;
    };
    // Song time 10 is beat 0 of the schedule, 0.5 s a beat.
    struct Case {
        double host;
        float sin;  // sin(alpha) expected
    };
    const Case cases[] = {
        {10.0, std::sin(-0.35f)},  // beat 0 (even): to one side
        {10.5, std::sin(0.35f)},   // beat 1 (odd): to the other
        {10.25, 0.0f},             // half way: level
        {5.0, 0.0f},               // before the song: level
    };
    for (const Case& c : cases) {
        fx.app.frameClock = c.host;
        EXPECT_NEAR(handleTilt(boat()), 1.6f * c.sin, 0.01f) << c.host;
    }

    // The pump hand's mouth: his mouth box is 2 (0.05 m + 0.012) high.
    auto mouthOpen = [&]() {
        float lo = 1e9f, hi = -1e9f;
        const render::VertexList v = boat();
        for (const render::Vertex& x : v)
            if (x.color == glm::vec3(0.25f, 0.05f, 0.05f) && x.position.x < -3.5f && x.position.x > -5.0f &&
                x.position.z > 0.5f && x.position.z < 1.2f && x.position.y < 4.0f)
                lo = std::min(lo, x.position.y), hi = std::max(hi, x.position.y);
        // Turns the box height back into the opening m. A half height of 0.0395 gives (0.0395 -
        // 0.012) / 0.05 = 0.55, and a closed mouth, 0.012, gives 0.
        return ((hi - lo) / 2 - 0.012f) / 0.05f;
    };
    fx.app.frameClock = 10.1;  // inside the first note of the solo line
    // About 0.946, which makes the expected openings about 0.52 with the guide tune and 0.85 when
    // nobody sings the solo.
    const float sung = 0.25f * std::sin(0.9f) + 0.75f;
    struct Mouth {
        bool silence, guide;
        std::uint8_t soloVoice;
        float expect;
    };
    const Mouth mouths[] = {
        {false, true, game::VOICE_CALL, 0.55f * sung},     // covered, with the guide tune
        {false, false, game::VOICE_CALL, 0.0f},            // covered, no guide tune
        {false, false, game::VOICE_RESPONSE, 0.9f * sung},  // nobody sings the solo
        {true, true, game::VOICE_RESPONSE, 0.0f},          // the captain's silence
    };
    for (const Mouth& m : mouths) {
        // Each case starts from the same saved lobby, so the silence of one row cannot leak into
        // another.
        game::LobbyState ml = l;
        ml.silence = m.silence;
        ml.players[0].voice = m.soloVoice;
        fx.link->setLobby(ml);
        fx.app.guideTune = m.guide;
        EXPECT_NEAR(mouthOpen(), m.expect, 0.02f) << m.silence << m.guide << int(m.soloVoice);
    }
}

TEST(Boat, HaulBasketHoseAndDiverOnDeck) {
    Fixture fx;
    fx.dive();
    const glm::vec3 purse = render::lootColour(game::PURSE);
    struct Piles {
        int score, cursed;
        size_t purses;
    };
    // One purse stands for 35 points, rounded down: 34 gives none and 489 gives 13. The pile stops
    // at 14 however high the score. Cursed gold is taken off first, so 490 with 70 cursed leaves
    // 420, which is 12 purses.
    for (const Piles& p : {Piles{34, 0, 0}, Piles{35, 0, 1}, Piles{489, 0, 13}, Piles{490, 0, 14}, Piles{9000, 0, 14},
                           Piles{490, 70, 12}}) {
        game::LobbyState l = fx.link->lobbyState;
        l.score = p.score;
        l.cursedGoldValue = p.cursed;
        fx.link->setLobby(l);
        render::VertexList s0, s1, s3;
        scene::buildBoat(fx.app.world, fx.app.sceneView(), 0.0f, s0, s1, s3);
        EXPECT_EQ(countColour(s0, purse), p.purses * 5 * 96) << p.score << " " << p.cursed;
    }

    // The line paid out in full: the basket floor sits 0.02 above the floor depth.
    const float depth = fx.link->wreck.depth;
    render::VertexList s0, s1, s3;
    scene::buildBoat(fx.app.world, fx.app.sceneView(), 0.0f, s0, s1, s3);
    float lowest = 1e9f;
    for (const render::Vertex& v : s0)
        if (v.color == glm::vec3(0.18f, 0.18f, 0.2f)) lowest = std::min(lowest, v.position.y);
    // Depth is counted downwards from the surface, so the floor lies at y = -depth. For a depth of
    // 20 the lowest basket vertex would be at -19.98.
    EXPECT_NEAR(lowest, 0.02f - depth, 1e-3f);

    // Before any tug the hose runs to the diver's head; during a signal to his hand.
    const glm::vec3 hose(0.25f, 0.2f, 0.15f);
    const scene::DiverShown& d = fx.app.world.diverShown;
    const glm::vec3 head(d.pos.x, d.height + 1.75f, d.pos.y);
    fx.app.ropeSignal = 0;
    render::VertexList a0, a1, a3;
    scene::buildBoat(fx.app.world, fx.app.sceneView(), 0.0f, a0, a1, a3);
    EXPECT_TRUE(near(a0, hose, head, 0.08f));
    // The hand as it would be with the envelope at its full 1 and no pull. The hose must stay away
    // from it while there is no signal.
    const glm::vec3 hand = scene::diverHandPoint(fx.app.world, 1.0f, 0.0f);
    EXPECT_FALSE(near(a0, hose, hand, 0.08f));
    fx.app.ropeSignal = 2;
    fx.app.ropeSignalAge = 0.8f;
    // Taken from the same signal and age that buildBoat reads, so the hand point worked out here
    // is the one the hose was drawn to.
    const glm::vec2 e = scene::tugEnvelope(fx.app.sceneView());
    render::VertexList b0, b1, b3;
    scene::buildBoat(fx.app.world, fx.app.sceneView(), 0.0f, b0, b1, b3);
    EXPECT_TRUE(near(b0, hose, scene::diverHandPoint(fx.app.world, e.x, e.y), 0.08f));
    EXPECT_TRUE(near(b0, hose, head, 0.08f)) << "the last piece from the hand to the helmet";
    fx.link->snap.hoseSnagged = 1;
    render::VertexList c0, c1, c3;
    scene::buildBoat(fx.app.world, fx.app.sceneView(), 0.0f, c0, c1, c3);
    EXPECT_GT(countColour(c0, {0.5f, 0.2f, 0.15f}), 0u);

    // On deck the lobby's diver stands in his suit beside the davit, without a crew figure.
    fx.link->snap.diverState = game::DIVER_ON_DECK;
    fx.app.ropeSignal = 0;
    {
        render::Scene scene;
        fx.app.buildScene(scene);
        fx.app.releaseScene(scene);
    }
    render::VertexList e0, e1, e3;
    scene::buildBoat(fx.app.world, fx.app.sceneView(), 0.0f, e0, e1, e3);
    const render::VertexList local = unsway(fx.app, e0);
    EXPECT_TRUE(near(local, {0.85f, 0.62f, 0.25f}, {0.4f, 1.3f + 1.78f + 0.31f, 2.0f}, 0.05f)) << "his helmet";
    // The diver's crew colour must be absent, while the next check finds crew member 2. That shows
    // the zero comes from leaving out the diver's figure and not from an empty deck.
    EXPECT_EQ(countColour(e0, scene::crewColour(1)), 0u);
    EXPECT_GT(countColour(e0, scene::crewColour(2)), 0u);
}

}  // namespace
