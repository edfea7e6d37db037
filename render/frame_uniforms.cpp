/*
 * Packs one frame's camera, sky, fog and lights into the uniform block, using the spare fourth
 * component of many vectors for a scalar. buildFrameUniforms drives the work: it settles the
 * lighting, has the two write functions store it, and adds the lights. lightBounds reads the point
 * lights back from the block, so it has to run after they are stored. The remaining functions
 * build the 2D matrix and shorten a projection to the distance at which fog hides everything.
 */
#include "render/frame_uniforms.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace render {

void writeLighting(FrameUniforms& u, const SkyLight& l, float fogDensity, float zero) {
    u.keyDir = glm::vec4(l.keyDir, 0.0f);
    u.keyColor = glm::vec4(l.keyColor, l.keyFactorA);
    u.ambient = glm::vec4(l.ambient, l.keyFactorB);
    u.fog = glm::vec4(l.fog, fogDensity);
    u.zenith = glm::vec4(l.zenith, l.night);
    u.horizon = glm::vec4(l.horizon, zero);
    u.sunDir = glm::vec4(l.sunDir, l.sunVisibility);
    u.moonDir = glm::vec4(l.moonDir, l.moonVisibility);
}

void writeSkyBodies(FrameUniforms& u, const SkyFrame& f, const SkyBodyParams& b) {
    // Before smoothing, a moonDir.y of -0.03 gives 0, the horizon gives 0.5 and 0.03 gives 1, so
    // moonlight fades in rather than switching on.
    const float Mu = smoothstep01((f.moonDir.y + 0.03f) / 0.06f);
    const float Ph = moonPhaseBrightness(f.moonIllumination);
    const float c = skyBrightness(f.sunDir.y, Ph * Mu);
    const float e = starVisibility(c);
    const float* p = b.p;
    u.celestialX = glm::vec4(f.celestialX, p[4]);
    u.celestialY = glm::vec4(f.celestialY, p[5] - 0.45f * c);
    u.celestialPole = glm::vec4(f.celestialPole, 1.0f);
    u.starSize = glm::vec4(p[0], p[1], p[2], p[3] * e);
    u.starTone = glm::vec4(p[6], p[7], p[8], p[9] * e);
    constexpr float kDeg = 3.14159265358979f / 180.0f;
    // Both angles are converted from degrees to radians; magnitude and tint pass through as they
    // are.
    for (int i = 0; i < 6; ++i)
        u.planets[i] = glm::vec4(f.planets[i].rightAscension * kDeg, f.planets[i].declination * kDeg,
                                 f.planets[i].magnitude, f.planets[i].tint);
}

// Boxes the shining lights' spheres, then takes the box's centre and the reach of the farthest
// sphere from it. Lights of radius 2 at x = 0 and x = 10 span -2 to 12, giving centre 5 and radius
// 7. With no light shining the result is all zero.
glm::vec4 lightBounds(const FrameUniforms& u) {
    bool any = false;
    glm::vec3 lo(0.0f), hi(0.0f);
    for (int i = 0; i < 8; ++i) {
        const float intensity = u.pointPos[i].w, radius = u.pointColor[i].w;
        // Written as a negation so that NaN is rejected too; the second loop must accept the same
        // lights.
        if (!(intensity > 0.0f && radius > 0.0f))
            continue;
        const glm::vec3 p(u.pointPos[i]);
        if (!any) {
            lo = p - radius;
            hi = p + radius;
            any = true;
        } else {
            lo = glm::min(lo, p - radius);
            hi = glm::max(hi, p + radius);
        }
    }
    if (!any)
        return glm::vec4(0.0f);
    const glm::vec3 centre = (lo + hi) * 0.5f;
    float r = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const float intensity = u.pointPos[i].w, radius = u.pointColor[i].w;
        if (intensity > 0.0f && radius > 0.0f)
            r = std::max(r, glm::length(glm::vec3(u.pointPos[i]) - centre) + radius);
    }
    return glm::vec4(centre, r);
}

// Maps (0, 0) to (-1, -1) and (width, height) to (1, 1), while z = 0 lands at depth 0.5. Neither
// size may be zero.
glm::mat4 pixelOrtho(float width, float height) {
    glm::mat4 m(0.0f);
    m[0] = glm::vec4(2.0f / width, 0, 0, 0);
    m[1] = glm::vec4(0, 2.0f / height, 0, 0);
    m[2] = glm::vec4(0, 0, -0.5f, 0);
    m[3] = glm::vec4(-1, -1, 0.5f, 1);
    return m;
}

float fogFarDistance(float fogDensity) {
    // Solves exp(-density * d) = share for d: ln 2048 is about 7.62, so a density of 0.0035 gives
    // about 2178. Without fog the result is infinite, which withNearerFar takes as no change.
    return fogDensity > 0.0f && std::isfinite(fogDensity) ? std::log(1.0f / kFogShareLeft) / fogDensity : INFINITY;
}

glm::mat4 withNearerFar(const glm::mat4& p, float far) {
    // Of the form f/(n-f) at [2][2], n f/(n-f) at [3][2], -1 at [2][3].
    if (p[2][3] != -1.0f || p[3][3] != 0.0f || !(p[2][2] < -1.0f) || !std::isfinite(far))
        return p;
    // Dividing the two entries cancels f / (n - f) and leaves n; f then follows from the first
    // entry. With both entries at -1.25, n is 1 and f is 5. An infinite far plane has -1 at
    // [2][2], which would divide by zero here and is turned away above.
    const float n = p[3][2] / p[2][2];
    const float f = n * p[2][2] / (p[2][2] + 1.0f);
    // The negated tests also turn away NaN, and a far plane is never moved outward.
    if (!(n > 0.0f) || !(far > n) || !(far < f))
        return p;
    glm::mat4 q = p;
    q[2][2] = far / (n - far);
    q[3][2] = n * far / (n - far);
    return q;
}

FrameUniforms buildFrameUniforms(const Scene& s) {
    // Zeroed so that unused light slots have no intensity and lightBounds passes over them.
    FrameUniforms u{};
    const glm::mat4 M = s.projection * s.view;
    u.invViewProj = glm::inverse(M);
    u.eye = glm::vec4(s.eye, 1.0f);

    const SkyFrame frame = skyFrame(rendererSkyParams(), s.hour);
    SkyLight light = skyLighting(frame, SkyColors{});
    float density = 0.0035f;
    // These overrides must precede writeLighting, which copies the values; the key light and sky
    // colours stay those of the hour.
    if (s.underwater) {
        light.ambient = s.fogColor * 2.2f;
        light.fog = s.fogColor;
        density = s.fogDensity;
    }
    writeLighting(u, light, density, 0.0f);
    writeSkyBodies(u, frame, rendererSkyBodyParams());

    u.scalars[0] = kShininess;
    u.scalars[1] = s.underwater ? 0.0f : 0.25f;
    u.scalars[2] = kSeaGloss;
    u.scalars[3] = 0.3f;
    u.waterFog = glm::vec4(s.fogColor, s.underwater ? s.fogDensity : 0.0f);
    // The last component is the eye's depth below y = 0: 3 at y = -3, and 0 anywhere above.
    u.timeLights = glm::vec4(s.time, s.lightA, s.lightB, std::max(-s.eye.y, 0.0f));

    // The eight point lights nearest the eye, without a copy of them all.
    std::array<PointLight, 8> points;
    // The distance from the returned end to the start is the number copied, at most 8, so three
    // lights give np = 3. Squared distances order the same way and save the roots.
    const size_t np = size_t(std::partial_sort_copy(
                          s.pointLights.begin(), s.pointLights.end(), points.begin(), points.end(),
                          [&](const PointLight& a, const PointLight& b) {
                              const glm::vec3 da = a.position - s.eye, db = b.position - s.eye;
                              return glm::dot(da, da) < glm::dot(db, db);
                          }) -
                      points.begin());
    for (size_t i = 0; i < np; ++i) {
        u.pointPos[i] = glm::vec4(points[i].position, points[i].intensity);
        u.pointColor[i] = glm::vec4(points[i].color, points[i].radius);
    }
    // Spot lights are not sorted: the first eight in scene order are used.
    const size_t ns = std::min<size_t>(s.spotLights.size(), 8);
    for (size_t i = 0; i < ns; ++i) {
        const SpotLight& l = s.spotLights[i];
        const float len = glm::length(l.direction);
        // A zero direction stays zero, since dividing by its length would give NaN.
        const glm::vec3 dir = len > 0.0f ? l.direction / len : glm::vec3(0.0f);
        u.spotPos[i] = glm::vec4(l.position, l.range);
        u.spotDir[i] = glm::vec4(dir, l.cone);
        u.spotColor[i] = glm::vec4(l.color, 0.4f);
    }
    u.lightBounds = lightBounds(u);
    return u;
}

} // namespace render
