// The sea floor and the wreck on it, built once per wreck: every peer builds
// the same triangles from the same layout, and the GPU keeps them in chunks.

#include "scene/scene.hpp"

#include "game/rng.hpp"
#include "render/mesh_figures.hpp"

#include <algorithm>
#include <cmath>

namespace scene {
namespace {

constexpr float kPi = 3.14159265358979323846f;
// The side of a chunk of the kept wreck (about 530 over the floor): at the
// wreck a frame draws some 13 % more of its triangles than a test of every
// triangle keeps, in about a dozen runs of chunks.
constexpr float kChunkMetres = 4.0f;

glm::vec3 world(const game::Wreck& w, float hx, float hz, float y) {
    const game::Vec2 p = game::rotate({hx, hz}, w.hullAngle) + w.hullCenter;
    return {p.x, y, p.y};
}

}  // namespace

void buildWreck(SceneState& state, const game::Wreck& wreck) {
    render::VertexList& m = state.wreckMesh;
    m.clear();
    const float base = -wreck.depth;
    auto floorAt = [&](float x, float z) { return wreck.seabedHeight({x, z}) + base; };

    // The sea floor: 92 x 92 cells of 1 m between the boat point and the hull.
    const float mx = (wreck.boatPoint.x + wreck.hullCenter.x) / 2, mz = (wreck.boatPoint.y + wreck.hullCenter.y) / 2;
    auto height = [&](float x, float z) { return floorAt(x, z) + 0.05f * std::sin(1.7f * x + 0.6f * z); };
    for (int r = 0; r < 92; ++r)
        for (int c = 0; c < 92; ++c) {
            const float x0 = mx - 46 + float(r), x1 = x0 + 1, z0 = mz - 46 + float(c), z1 = z0 + 1;
            const float h00 = height(x0, z0), h01 = height(x0, z1), h11 = height(x1, z1), h10 = height(x1, z0);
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
        if (!(L >= 0.01f) || !std::isfinite(L) || !(H >= 0.0f && H < 1000.0f)) continue;
        const float midx = (x0 + x1) / 2, midz = (z0 + z1) / 2;
        const float a = std::atan2(x1 - x0, z1 - z0);
        const float A = floorAt(midx, midz) - 0.3f;
        const int K = std::max(1, int(std::floor(2 * H)));
        const float fi = float(i);
        for (int j = 0; j < K; ++j) {
            const float C = 0.85f + 0.3f * render::hash11(7 * fi + float(j));
            const float mm = j == K - 1 ? 0.6f + 0.4f * render::hash11(fi + 0.3f) : 1.0f;
            render::appendBox(m, render::placeAt({midx, A + (float(j) + 0.5f) * H / float(K), midz}, a),
                              {0.13f, 0.48f * H / float(K), 0.5f * L * mm}, glm::vec3(0.2f, 0.17f, 0.12f) * C);
        }
        for (int k = 0; 2.2f * float(k) <= L; ++k) {
            const float P = 2.2f * float(k) / std::max(0.01f, L);
            render::appendBoxAt(m, {x0 + (x1 - x0) * P, A + 0.5f * H + 0.15f, z0 + (z1 - z0) * P},
                                {0.15f, 0.5f * H + 0.15f, 0.15f}, {0.16f, 0.136f, 0.096f});
        }
    }
    // The fallen mast across the deck, and the figurehead beyond the bow.
    render::appendTube(m, world(wreck, -3, -2, base + 2.4f), world(wreck, 5, -9, base + 0.3f), 0.3f,
                       {0.2f, 0.17f, 0.12f}, 8);
    render::appendFigure(m, world(wreck, wreck.halfLength + 1.5f, 0, base - 0.2f), kPi / 2 - wreck.hullAngle,
                         {0.5f, 0.42f, 0.3f}, 0.0f, 0.0f, false);
    for (const game::EelLair& lair : wreck.eelLairs)
        render::appendEllipsoid(m, {lair.pos.x, floorAt(lair.pos.x, lair.pos.y) + 0.6f, lair.pos.y}, glm::vec3(0.35f),
                                glm::vec3(0.03f), 6);
    state.wreckMeshTop = -INFINITY;
    for (const render::Vertex& v : m) state.wreckMeshTop = std::max(state.wreckMeshTop, v.position.y);
    render::buildKeptMesh(m, kChunkMetres, render::StreamSolid, state.wreckChunks);
}

}  // namespace scene
