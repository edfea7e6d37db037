// Triangles kept on the GPU in chunks: every triangle in one chunk, in build
// order, inside its chunk's box; the chunks a frame leaves out hold nothing
// the triangle filter keeps; and a ball the culling leaves out holds no
// triangle the filter keeps, however close it grazes a plane.
#include "render/kept_mesh.hpp"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <limits>
#include <random>

namespace {

using render::VertexList;

// A view from (0, 2, 0) toward +x, 90 degrees wide, reaching 100 m.
glm::mat4 viewToEast() {
    glm::mat4 p = glm::perspective(glm::radians(60.0f), 1.5f, 0.1f, 100.0f);
    return p * glm::lookAt(glm::vec3(0, 2, 0), glm::vec3(1, 2, 0), glm::vec3(0, 1, 0));
}

// Small triangles on a grid over [-30, 30] x [-30, 30], sloping up toward
// +x, each tagged with its build index in its colour's red.
VertexList groundGrid() {
    VertexList v;
    float index = 0;
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 60; ++j) {
            const float x = float(i) - 30.0f, z = float(j) - 30.0f, y = 0.05f * x + 0.02f * std::sin(float(i + j));
            for (const glm::vec3& p : {glm::vec3(x, y, z), glm::vec3(x + 0.9f, y, z), glm::vec3(x, y, z + 0.9f)})
                v.push_back({p, {0, 1, 0}, {index, 0, 0}});
            ++index;
        }
    return v;
}

TEST(KeptMesh, ChunksHoldEveryTriangleOnceInBuildOrder) {
    VertexList v = groundGrid();
    // A long wall, and a triangle with a point at infinity.
    const float inf = std::numeric_limits<float>::infinity();
    for (const glm::vec3& p : {glm::vec3(-25, 0, 5), glm::vec3(25, 0, 5), glm::vec3(0, 4, 5)})
        v.push_back({p, {0, 0, 1}, {3600.0f, 0, 0}});
    for (const glm::vec3& p : {glm::vec3(1, 0, 1), glm::vec3(inf, 0, 1), glm::vec3(1, 0, 2)})
        v.push_back({p, {0, 0, 1}, {3601.0f, 0, 0}});
    render::KeptMesh mesh;
    render::buildKeptMesh(v, 4.0f, render::StreamGlow, mesh);
    const std::uint64_t generation = mesh.generation;
    EXPECT_GT(generation, 0u);
    ASSERT_EQ(mesh.vertices.size(), v.size());
    EXPECT_EQ(mesh.chunks.size(), 15u * 15u);
    std::vector<int> seen(v.size() / 3, 0);
    uint32_t next = 0;
    for (const render::KeptChunk& c : mesh.chunks) {
        EXPECT_EQ(c.range.first, next) << "chunks follow each other";
        EXPECT_EQ(c.range.count % 3, 0u);
        EXPECT_EQ(c.stream, render::StreamGlow);
        next += c.range.count;
        float last = -1;
        for (uint32_t i = c.range.first; i < c.range.first + c.range.count; i += 3) {
            const float index = mesh.vertices[i].color.r;
            EXPECT_GT(index, last) << "build order inside a chunk";
            last = index;
            ++seen[size_t(index)];
            for (uint32_t k = i; k < i + 3; ++k) {
                const glm::vec3 p = mesh.vertices[k].position;
                if (!std::isfinite(p.x)) continue;
                EXPECT_TRUE(glm::all(glm::lessThanEqual(c.lo, p)) && glm::all(glm::lessThanEqual(p, c.hi)));
            }
            // The same triangle as built.
            const size_t from = size_t(index) * 3;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh.vertices[i + size_t(k)].position, v[from + size_t(k)].position);
        }
    }
    EXPECT_EQ(next, v.size());
    for (int n : seen) ASSERT_EQ(n, 1);

    // Triangles spread over a million metres: still at most 64 x 64 squares.
    VertexList wide;
    for (int i = 0; i < 3000; ++i) {
        const float x = float(i % 100) * 1e4f, z = float(i / 100) * 3e4f;
        for (const glm::vec3& p : {glm::vec3(x, 0, z), glm::vec3(x + 1, 0, z), glm::vec3(x, 0, z + 1)})
            wide.push_back({p, {0, 1, 0}, {1, 1, 1}});
    }
    render::buildKeptMesh(wide, 4.0f, render::StreamSolid, mesh);
    EXPECT_GT(mesh.generation, generation);
    EXPECT_LE(mesh.chunks.size(), 64u * 64u);
    EXPECT_EQ(mesh.vertices.size(), wide.size());
    // Nothing to keep: no chunk, yet a new number.
    const std::uint64_t before = mesh.generation;
    render::buildKeptMesh(VertexList{}, 4.0f, render::StreamSolid, mesh);
    EXPECT_TRUE(mesh.chunks.empty() && mesh.vertices.empty());
    EXPECT_GT(mesh.generation, before);
}

TEST(KeptMesh, ChunksLeftOutHoldNothingThatShows) {
    const VertexList v = groundGrid();
    render::KeptMesh mesh;
    render::buildKeptMesh(v, 4.0f, render::StreamSolid, mesh);
    const render::Frustum frustum(viewToEast());
    struct Case {
        const char* name;
        const render::Frustum* frustum;
        float below, above;
    };
    const Case cases[] = {
        {"frustum", &frustum, -INFINITY, INFINITY},
        {"frustum and sea", &frustum, 0.5f, INFINITY},
        {"below the sheet", nullptr, -INFINITY, 0.0f},
        {"everything", nullptr, -INFINITY, INFINITY},
    };
    for (const Case& c : cases) {
        render::KeptDraws draws;
        render::selectKept(mesh, c.frustum, c.below, c.above, draws);
        EXPECT_EQ(draws.mesh, &mesh);
        for (int s = 0; s < render::StreamCount; ++s) {
            if (s != render::StreamSolid) {
                EXPECT_TRUE(draws.ranges[s].empty());
            }
        }
        const auto& ranges = draws.ranges[render::StreamSolid];
        std::vector<bool> drawn(mesh.vertices.size(), false);
        for (size_t i = 0; i < ranges.size(); ++i) {
            if (i > 0) {
                EXPECT_LT(ranges[i - 1].first + ranges[i - 1].count, ranges[i].first) << "runs merged";
            }
            for (uint32_t k = ranges[i].first; k < ranges[i].first + ranges[i].count; ++k) drawn[k] = true;
        }
        size_t shown = 0, left = 0;
        for (size_t i = 0; i < mesh.vertices.size(); i += 3) {
            VertexList one(mesh.vertices.begin() + long(i), mesh.vertices.begin() + long(i) + 3);
            render::keepVisible(one, 0, c.frustum, c.below, c.above);
            if (drawn[i]) {
                ++shown;
            } else {
                ++left;
                EXPECT_TRUE(one.empty()) << c.name << ": a triangle that shows was left out";
            }
        }
        if (c.frustum || std::isfinite(c.above) || std::isfinite(c.below)) {
            EXPECT_GT(left, 0u) << c.name;
        } else {
            EXPECT_EQ(left, 0u);
            EXPECT_EQ(ranges.size(), 1u) << "all of it in one run";
        }
        EXPECT_GT(shown, 0u) << c.name;
    }
    // Chunks of a stream out of range are never drawn.
    mesh.chunks[0].stream = render::StreamCount;
    render::KeptDraws draws;
    render::selectKept(mesh, nullptr, -INFINITY, INFINITY, draws);
    EXPECT_EQ(draws.ranges[render::StreamSolid].front().first, mesh.chunks[1].range.first);
}

TEST(KeptMesh, ABallLeftOutHoldsNoTriangleThatShows) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int hidden = 0;
    for (int i = 0; i < 2000; ++i) {
        const glm::vec3 eye(20 * u(rng), 5 * u(rng), 20 * u(rng));
        const glm::vec3 at = eye + glm::vec3(u(rng), 0.5f * u(rng), u(rng));
        const glm::mat4 vp = glm::perspective(glm::radians(60.0f), 1.6f, 0.1f, 80.0f) *
                             glm::lookAt(eye, at, glm::vec3(0, 1, 0));
        const render::Frustum frustum(vp);
        const render::Hide hide{&frustum, 2 * u(rng), u(rng) > 0.5f ? 3 + 2 * u(rng) : INFINITY};
        // A ball close to the view's edges, and the shapes built inside it.
        const glm::vec3 c = eye + glm::vec3(30 * u(rng), 10 * u(rng), 30 * u(rng));
        const float r = 0.05f + std::fabs(u(rng)) * 3.0f;
        VertexList shapes;
        render::appendEllipsoid(shapes, c, glm::vec3(r), {1, 1, 1}, 6);
        render::appendBox(shapes, glm::rotate(glm::translate(glm::mat4(1.0f), c), u(rng), glm::vec3(0.3f, 1, 0.2f)),
                          glm::vec3(r / std::sqrt(3.0f)), {1, 1, 1});
        if (!hide.ball(c, r)) continue;
        ++hidden;
        render::keepVisible(shapes, 0, &frustum, hide.below, hide.above);
        ASSERT_TRUE(shapes.empty()) << "case " << i;
    }
    EXPECT_GT(hidden, 200);
    // Without a frustum and limits nothing is left out; NaN is never left out.
    EXPECT_FALSE(render::Hide{}.ball({1e9f, 0, 0}, 1.0f));
    EXPECT_FALSE(render::Hide{}.ball(glm::vec3(std::nanf("")), 1.0f));
}

}  // namespace
