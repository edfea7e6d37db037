// The sea around the camera: a polar grid whose waves flatten out toward
// 160 m, worked out only where the frame may show it.

#include "scene/scene.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace scene {
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr int kSeaRings = 56, kSeaSegments = 72;
// No sea point lies further than this from y = 0 (the waves' amplitudes).
constexpr float kWaveReach = 0.11f + 0.16f + 0.06f;

// Ring radii and wave fades, and the angles of the segments and of their
// middles, the same for every frame.
struct SeaGrid {
    std::array<float, kSeaRings + 1> radius, fade;
    std::array<float, kSeaSegments> cosine, sine, midCosine, midSine;
    SeaGrid() {
        for (int p = 0; p <= kSeaRings; ++p) {
            radius[size_t(p)] = (std::pow(1.14f, float(p)) - 1.0f) * 0.8f;
            fade[size_t(p)] = std::clamp(1.0f - radius[size_t(p)] / 160.0f, 0.0f, 1.0f);
        }
        for (int e = 0; e < kSeaSegments; ++e) {
            const float th = 2.0f * kPi * float(e) / float(kSeaSegments);
            const float mid = 2.0f * kPi * (float(e) + 0.5f) / float(kSeaSegments);
            cosine[size_t(e)] = std::cos(th);
            sine[size_t(e)] = std::sin(th);
            midCosine[size_t(e)] = std::cos(mid);
            midSine[size_t(e)] = std::sin(mid);
        }
    }
};

const SeaGrid& seaGrid() {
    static const SeaGrid grid;
    return grid;
}

}  // namespace

float waveHeight(float x, float z, float t) {
    return 0.11f * std::sin(0.33f * z - 1.2f * t + 0.07f * x) + 0.16f * std::sin(0.9f * t + 0.21f * x) +
           0.06f * std::sin(0.55f * (x + z) + 1.7f * t);
}

void buildSea(SceneState& state, glm::vec2 c, float t, bool underwater, render::VertexList& out,
              const render::Frustum* frustum) {
    const SeaGrid& grid = seaGrid();
    const size_t corners = size_t(kSeaRings + 1) * kSeaSegments;
    if (state.seaCorners.size() != corners) {
        state.seaCorners.assign(corners, render::Vertex{});
        state.seaCornerStamps.assign(corners, 0);
        state.seaStamp = 0;
    }
    // A corner is worked out once a frame, on first use.
    if (++state.seaStamp == 0) {
        std::fill(state.seaCornerStamps.begin(), state.seaCornerStamps.end(), 0u);
        state.seaStamp = 1;
    }
    // The differences of the sea height 0.25 m either side of a point, in x
    // and in z, are sums of cos(phase) sin(0.25 k) over the three waves.
    static const float dx[3] = {2.0f * std::sin(0.07f * 0.25f), 2.0f * std::sin(0.21f * 0.25f),
                                2.0f * std::sin(0.55f * 0.25f)};
    static const float dz[3] = {2.0f * std::sin(0.33f * 0.25f), 0.0f, 2.0f * std::sin(0.55f * 0.25f)};
    auto corner = [&](int p, int e) -> const render::Vertex& {
        e %= kSeaSegments;
        const size_t i = size_t(p) * kSeaSegments + size_t(e);
        render::Vertex& v = state.seaCorners[i];
        if (state.seaCornerStamps[i] == state.seaStamp) return v;
        state.seaCornerStamps[i] = state.seaStamp;
        const float r = grid.radius[size_t(p)], f = grid.fade[size_t(p)];
        const float x = c.x + r * grid.cosine[size_t(e)], z = c.y + r * grid.sine[size_t(e)];
        float y = 0.0f, sx = 0.0f, sz = 0.0f;
        if (f > 0.0f) {
            const float a = 0.33f * z - 1.2f * t + 0.07f * x, b = 0.9f * t + 0.21f * x, d = 0.55f * (x + z) + 1.7f * t;
            const float ca = std::cos(a), cb = std::cos(b), cd = std::cos(d);
            if (!underwater) y = f * (0.11f * std::sin(a) + 0.16f * std::sin(b) + 0.06f * std::sin(d));
            sx = -2.0f * f * (0.11f * ca * dx[0] + 0.16f * cb * dx[1] + 0.06f * cd * dx[2]);
            sz = -2.0f * f * (0.11f * ca * dz[0] + 0.06f * cd * dz[2]);
        }
        glm::vec3 n = glm::normalize(glm::vec3(sx, 1.0f, sz));
        if (underwater) n = -n;  // the sheet faces down
        const float k = std::exp(-std::sqrt(x * x + (z - 4.0f) * (z - 4.0f)) / 60.0f);
        v = {{x, y, z}, n, {0.02f + 0.02f * k, 0.12f + 0.2f * k, 0.2f + 0.16f * k}};
        return v;
    };
    const float half = std::cos(kPi / float(kSeaSegments));
    auto band = [&](int inner, int outer) {
        const float r0 = grid.radius[size_t(inner)], r1 = grid.radius[size_t(outer)];
        const float rho = 0.5f * (r0 + r1);
        // A ball about the cell's middle holds its four corners at any wave.
        const float d0 = r0 * r0 + rho * rho - 2.0f * r0 * rho * half;
        const float d1 = r1 * r1 + rho * rho - 2.0f * r1 * rho * half;
        const float reach = underwater ? 0.0f : kWaveReach * grid.fade[size_t(inner)];
        const float ball = std::sqrt(std::max(d0, d1) + reach * reach) * 1.001f + 0.01f;
        for (int e = 0; e < kSeaSegments; ++e) {
            if (frustum) {
                const glm::vec3 mid(c.x + rho * grid.midCosine[size_t(e)], 0.0f, c.y + rho * grid.midSine[size_t(e)]);
                if (frustum->outside(mid, ball)) continue;
            }
            const render::Vertex &i0 = corner(inner, e), &o0 = corner(outer, e), &o1 = corner(outer, e + 1),
                                 &i1 = corner(inner, e + 1);
            if (frustum) {
                const glm::vec3 q[4] = {i0.position, o0.position, o1.position, i1.position};
                if (frustum->outside(q, 4)) continue;
            }
            out.push_back(i0);
            out.push_back(o0);
            out.push_back(o1);
            out.push_back(i0);
            out.push_back(o1);
            out.push_back(i1);
        }
    };
    int flatFrom = kSeaRings;  // first ring from which the sea is flat to the edge
    while (flatFrom > 0 && grid.fade[size_t(flatFrom - 1)] == 0.0f) --flatFrom;
    // Past the fade the sea is one flat plane: its bands (whose radial edges
    // line up) are drawn as one when culling.
    const int fine = state.culling && frustum ? flatFrom : kSeaRings;
    for (int p = 0; p < fine; ++p) band(p, p + 1);
    if (fine < kSeaRings) band(fine, kSeaRings);
}

}  // namespace scene
