// The shape builders: vertex counts, degenerate sizes, normals, the segment
// frame, the rope's step limits, the composites and the hash.
#include "render/mesh_builders.hpp"
#include "render/mesh_figures.hpp"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

using render::VertexList;
// Passed wherever a test needs some colour, and also the value expected of unknown item kinds
// below, so changing it would break those item checks.
const glm::vec3 kWhite(1.0f);

// The tolerance of 1e-4 absorbs float rounding. An empty list passes, so the cases that expect no
// vertices satisfy this check trivially.
bool unitNormals(const VertexList& v) {
    for (const render::Vertex& x : v)
        if (std::fabs(glm::length(x.normal) - 1.0f) > 1e-4f) return false;
    return true;
}

TEST(MeshBuilders, VertexCountsAndDegenerateSizes) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    // One row of the table: count is what the builder adds, without the vertices already in the
    // list.
    struct Case {
        std::string name;
        std::function<void(VertexList&)> build;
        size_t count;
    };
    // The lambdas capture these by reference, which holds because they are only run inside this
    // test.
    const glm::vec3 o(0.0f), up(0.0f, 1.0f, 0.0f), x1(1.0f, 0.0f, 0.0f);
    // Counts come from six vertices per quad and three per cap triangle. A box is 6 x 6 = 36. A
    // cylinder of 8 segments has 8 x 6 = 48 on its side, and two caps add 2 x 8 x 3 = 48, giving
    // 96. Each rope step is three beams, 3 x 36 = 108, so the short rope's 216 is two steps and
    // the long rope stops at 400.
    const Case cases[] = {
        {"box", [](VertexList& v) { render::appendBox(v, glm::mat4(1.0f), glm::vec3(1.0f), kWhite); }, 36},
        {"box at", [](VertexList& v) { render::appendBoxAt(v, glm::vec3(1.0f), glm::vec3(0.5f), kWhite, 0.3f); }, 36},
        {"beam", [&](VertexList& v) { render::appendBeam(v, o, x1, 0.1f, kWhite); }, 36},
        {"beam of no length", [&](VertexList& v) { render::appendBeam(v, x1, x1, 0.1f, kWhite); }, 0},
        {"cylinder 8", [&](VertexList& v) { render::appendCylinder(v, o, 1, 0.5f, 2, kWhite, 8, false); }, 48},
        {"cylinder 8 capped", [&](VertexList& v) { render::appendCylinder(v, o, 1, 0.5f, 2, kWhite, 8, true); }, 96},
        {"cylinder height 0", [&](VertexList& v) { render::appendCylinder(v, o, 1, 0.5f, 0, kWhite, 3, true); }, 36},
        {"cylinder 0 segments", [&](VertexList& v) { render::appendCylinder(v, o, 1, 1, 1, kWhite, 0, true); }, 0},
        {"tube 6", [&](VertexList& v) { render::appendTube(v, o, up, 0.1f, kWhite, 6); }, 36},
        {"tube 0 segments", [&](VertexList& v) { render::appendTube(v, o, up, 0.1f, kWhite, 0); }, 0},
        {"tube of no length", [&](VertexList& v) { render::appendTube(v, up, up, 0.1f, kWhite, 6); }, 0},
        {"quad", [&](VertexList& v) { render::appendQuad(v, o, x1, up, up, up, kWhite); }, 6},
        {"ellipsoid 4", [&](VertexList& v) { render::appendEllipsoid(v, o, glm::vec3(1, 2, 3), kWhite, 4); }, 192},
        {"ellipsoid 1", [&](VertexList& v) { render::appendEllipsoid(v, o, glm::vec3(1), kWhite, 1); }, 12},
        {"ellipsoid 0 rings", [&](VertexList& v) { render::appendEllipsoid(v, o, glm::vec3(1), kWhite, 0); }, 0},
        {"ellipsoid zero radius", [&](VertexList& v) { render::appendEllipsoid(v, o, {1, 0, 1}, kWhite, 4); }, 0},
        {"ellipsoid negative radius", [&](VertexList& v) { render::appendEllipsoid(v, o, {1, 1, -1}, kWhite, 4); }, 0},
        {"ellipsoid NaN radius", [&](VertexList& v) { render::appendEllipsoid(v, o, {nan, 1, 1}, kWhite, 4); }, 0},
        // 0.1 long: still two steps of three beams.
        {"short rope", [&](VertexList& v) { render::appendRope(v, o, {0.05f, 0, 0}, {0.1f, 0, 0}, 0.02f, kWhite); }, 216},
        // 0.95 long: ten steps.
        {"rope", [&](VertexList& v) { render::appendRope(v, o, {0, -0.475f, 0}, {0, -0.95f, 0}, 0.02f, kWhite); }, 1080},
        {"long rope", [&](VertexList& v) { render::appendRope(v, o, {0, -500, 0}, {3, -1000, 0}, 0.02f, kWhite); }, 400 * 108},
        // A far rope in steps four times as long: 100 steps.
        {"coarse rope", [&](VertexList& v) { render::appendRope(v, o, {0, -18.1f, 0}, {0, -36.2f, 0}, 0.02f, kWhite, 4.0f); }, 100 * 108},
        {"rope of no length", [&](VertexList& v) { render::appendRope(v, up, up, up, 0.02f, kWhite); }, 0},
        // A peer's absurd slack: its length overflows to infinity, nothing is drawn.
        {"rope 1e30 long", [&](VertexList& v) { render::appendRope(v, o, {0, -1e30f, 0}, {0, -2e30f, 0}, 0.02f, kWhite); }, 0},
        {"rope infinite", [&](VertexList& v) { render::appendRope(v, o, {0, -inf, 0}, o, 0.02f, kWhite); }, 0},
        {"rope NaN", [&](VertexList& v) { render::appendRope(v, o, {nan, 0, 0}, x1, 0.02f, kWhite); }, 0},
    };
    for (const Case& c : cases) {
        VertexList v(3);  // builders only append
        c.build(v);
        // The three vertices put in first must still be counted; a builder that cleared or resized
        // the list would fail here even in the cases that add nothing.
        EXPECT_EQ(v.size(), c.count + 3) << c.name;
        // The starting vertices were not made by a builder, so they go before the normals are
        // checked.
        v.erase(v.begin(), v.begin() + 3);
        EXPECT_TRUE(unitNormals(v)) << c.name;
    }
}

TEST(MeshBuilders, VerticalSegmentFrameAndBoxTurn) {
    // Vertical: the reference becomes the x axis, the frame stays orthonormal.
    for (const glm::vec3 b : {glm::vec3(0, 5, 0), glm::vec3(0, -2, 0.1f), glm::vec3(3, 0, 0)}) {
        // The three segments run straight up, steeply down and level, so both the vertical case
        // and the ordinary one are covered.
        const render::SegmentFrame f = render::segmentFrame(glm::vec3(0.0f), b);
        EXPECT_NEAR(glm::length(f.u), 1.0f, 1e-5f);
        EXPECT_NEAR(glm::length(f.v), 1.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(f.u, f.d), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(f.v, f.d), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(f.u, f.v), 0.0f, 1e-5f);
    }
    // All three boxes share centre and size; only the way they are placed differs.
    VertexList straight, turned, byMatrix;
    render::appendBoxAt(straight, {1, 2, 3}, {1, 0.5f, 0.25f}, kWhite, 0.0f);
    render::appendBox(byMatrix, glm::translate(glm::mat4(1.0f), {1, 2, 3}), {1, 0.5f, 0.25f}, kWhite);
    render::appendBoxAt(turned, {1, 2, 3}, {1, 0.5f, 0.25f}, kWhite, 1.0f);
    // An assertion rather than an expectation, because the loops below index straight up to 35.
    ASSERT_EQ(straight.size(), 36u);
    for (size_t i = 0; i < 36; ++i) {
        EXPECT_EQ(straight[i].position, byMatrix[i].position) << "angle 0 applies no rotation";
        EXPECT_EQ(straight[i].normal, byMatrix[i].normal);
    }
    EXPECT_NE(straight[0].position, turned[0].position);
    // Faces in the order +z, -z, +x, -x, +y, -y; every corner on its face.
    const glm::vec3 axes[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 6; ++k) {
            // Face f owns the six vertices from f * 6: f = 2, k = 3 is vertex 15, on the +x face.
            const render::Vertex& v = straight[size_t(f * 6 + k)];
            EXPECT_EQ(v.normal, axes[f]);
            // The sizes are half extents: the z faces lie 0.25 from the centre, just above the
            // limit. Read as full sizes they would lie at 0.125 and fail.
            EXPECT_GT(glm::dot(v.position - glm::vec3(1, 2, 3), axes[f]), 0.2f);
        }
}

TEST(MeshBuilders, TransformAndFigureAndItems) {
    VertexList v;
    render::appendFigure(v, {0, 0, 0}, 0.0f, kWhite, 0.5f, 0.0f, true);
    const size_t figure = v.size();
    // legs 72, torso 96, arms 72, head 432, mouth and eyes 108, hat 36 + 96.
    EXPECT_EQ(figure, 912u);
    VertexList noHat;
    render::appendFigure(noHat, {0, 0, 0}, 0.0f, kWhite, 0.5f, 0.0f, false);
    // The hat accounts for the difference: 912 - (36 + 96) = 780.
    EXPECT_EQ(noHat.size(), 780u);
    float top = 0;
    for (const render::Vertex& x : noHat) top = std::max(top, x.position.y);
    EXPECT_NEAR(top, 1.87f, 1e-4f);

    // Turned by pi/2 and moved: local +z goes to +x.
    VertexList moved = v;
    // The untouched copy in v gives the expected values: local (0, 0, 1) lands at (6, 1, 0), and
    // local (1, 0, 0) at (5, 1, -1).
    render::transformVertices(moved, 0, render::placeAt({5, 1, 0}, 1.5707964f));
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_NEAR(moved[i].position.x, 5 + v[i].position.z, 1e-4f);
        EXPECT_NEAR(moved[i].position.y, 1 + v[i].position.y, 1e-4f);
        EXPECT_NEAR(moved[i].position.z, -v[i].position.x, 1e-4f);
    }
    // Normals must take the turn but not the move; adding (5, 1, 0) to them would spoil their
    // length.
    EXPECT_TRUE(unitNormals(moved));

    // Items: sizes per kind; an unknown kind is five white coins.
    const size_t coins5 = 5 * 96, coins4 = 4 * 96;
    // Indexed by kind. Kinds 4 and 7 both come to 384, so the size alone does not tell them apart.
    const size_t sizes[9] = {coins5, coins5, 36 + 192 + 192, 72, coins4, 72, 432 + 36, 168 * 2 + 48, coins5};
    for (int kind = 0; kind <= 8; ++kind) {
        VertexList solid, glow;
        render::appendItem(solid, glow, kind, {0, 0, 0}, 0.0f, 0);
        EXPECT_EQ(solid.size(), sizes[kind]) << kind;
        EXPECT_TRUE(glow.empty()) << "sin(0) shows no sparkle";
    }
    VertexList solid, glow;
    render::appendItem(solid, glow, 200, {0, 0, 0}, 0.0f, 0);
    for (const render::Vertex& x : solid) EXPECT_EQ(x.color, kWhite);
    EXPECT_EQ(render::lootColour(7), glm::vec3(0.7f, 0.48f, 0.22f));
    EXPECT_EQ(render::lootColour(-1), kWhite);
    // At the sparkle's peak (2.3 t = pi/2) a glint shows, except on chests and bells.
    const float peak = 1.5707964f / 2.3f;
    // Kinds 0 and 4 must glint, 3 and 7 must not. The time is about 0.683, where the sine reaches
    // 1.
    for (int kind : {0, 3, 4, 7}) {
        VertexList s2, g2;
        render::appendItem(s2, g2, kind, {0, 0, 0}, peak, 0);
        EXPECT_EQ(g2.size(), kind == 3 || kind == 7 ? 0u : 192u) << kind;
    }
}

TEST(MeshBuilders, HashStaysInRangeAndIsFixed) {
    // Covers about -740 to 740. Negative inputs matter because the fraction is taken with floor:
    // -0.25 gives 0.75, where cutting towards zero would leave -0.25.
    for (int i = -2000; i < 2000; ++i) {
        const float h = render::hash11(float(i) * 0.37f);
        ASSERT_GE(h, 0.0f);
        ASSERT_LT(h, 1.0f);
    }
    EXPECT_EQ(render::hash11(0.0f), 0.0f);
    // Kept in single precision throughout: the large factor magnifies rounding, so the same
    // formula in double would give another fraction and fail the exact comparison.
    const float v = std::sin(127.1f) * 43758.547f;
    EXPECT_EQ(render::hash11(1.0f), v - std::floor(v));
}

} // namespace
