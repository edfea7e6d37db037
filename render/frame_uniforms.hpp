#pragma once
// The 1392-byte per-frame uniform block at binding 0, filled from the scene
// and the sky model.
#include "render/scene.hpp"
#include "render/sky_model.hpp"

#include <glm/glm.hpp>

#include <cstddef>

namespace render {

// The highlight scale and the sea's gloss exponent at 272 and 280 (the
// shading pipelines are built for these exponents too).
constexpr float kShininess = 4.0f;
constexpr float kSeaGloss = 160.0f;

struct FrameUniforms {
    glm::mat4 shadowMatrix{0.0f};  // 0: zero
    glm::mat4 invViewProj{0.0f};   // 64
    glm::vec4 eye{0.0f};           // 128
    glm::vec4 keyDir{0.0f};        // 144
    glm::vec4 keyColor{0.0f};      // 160
    glm::vec4 ambient{0.0f};       // 176
    glm::vec4 fog{0.0f};           // 192
    glm::vec4 zenith{0.0f};        // 208
    glm::vec4 horizon{0.0f};       // 224
    glm::vec4 sunDir{0.0f};        // 240
    glm::vec4 moonDir{0.0f};       // 256
    float scalars[4] = {0, 0, 0, 0}; // 272
    glm::vec4 spotPos[8]{};        // 288
    glm::vec4 spotDir[8]{};        // 416
    glm::vec4 waterFog{0.0f};      // 544
    glm::vec4 timeLights{0.0f};    // 560
    glm::vec4 reserved[15]{};      // 576
    glm::vec4 spotColor[8]{};      // 816
    glm::vec4 pointPos[8]{};       // 944
    glm::vec4 pointColor[8]{};     // 1072
    glm::vec4 lightBounds{0.0f};   // 1200
    glm::vec4 celestialX{0.0f};    // 1216
    glm::vec4 celestialY{0.0f};    // 1232
    glm::vec4 celestialPole{0.0f}; // 1248
    glm::vec4 starSize{0.0f};      // 1264
    glm::vec4 starTone{0.0f};      // 1280
    glm::vec4 planets[6]{};        // 1296
};
static_assert(sizeof(FrameUniforms) == 1392);
static_assert(offsetof(FrameUniforms, invViewProj) == 64);
static_assert(offsetof(FrameUniforms, eye) == 128);
static_assert(offsetof(FrameUniforms, keyDir) == 144);
static_assert(offsetof(FrameUniforms, moonDir) == 256);
static_assert(offsetof(FrameUniforms, scalars) == 272);
static_assert(offsetof(FrameUniforms, spotPos) == 288);
static_assert(offsetof(FrameUniforms, spotDir) == 416);
static_assert(offsetof(FrameUniforms, waterFog) == 544);
static_assert(offsetof(FrameUniforms, timeLights) == 560);
static_assert(offsetof(FrameUniforms, reserved) == 576);
static_assert(offsetof(FrameUniforms, spotColor) == 816);
static_assert(offsetof(FrameUniforms, pointPos) == 944);
static_assert(offsetof(FrameUniforms, pointColor) == 1072);
static_assert(offsetof(FrameUniforms, lightBounds) == 1200);
static_assert(offsetof(FrameUniforms, celestialX) == 1216);
static_assert(offsetof(FrameUniforms, starSize) == 1264);
static_assert(offsetof(FrameUniforms, planets) == 1296);

// The eight lighting vectors at 144 to 271.
void writeLighting(FrameUniforms& u, const SkyLight& light, float fogDensity, float zero);
// The celestial axes, star constants and planets at 1216 to 1391.
void writeSkyBodies(FrameUniforms& u, const SkyFrame& frame, const SkyBodyParams& params);
// Centre and radius of the spheres of the point lights that shine.
glm::vec4 lightBounds(const FrameUniforms& u);
// The whole block for one frame of the given scene.
FrameUniforms buildFrameUniforms(const Scene& scene);
// The pixel orthographic matrix of the 2D pass.
glm::mat4 pixelOrtho(float width, float height);

// Under water the fog leaves no more than this share of a surface's own
// colour beyond ln(1 / share) / density: less than a level even on the
// darkest water, so nothing farther needs drawing.
constexpr float kFogShareLeft = 1.0f / 2048.0f;
float fogFarDistance(float fogDensity);
// A perspective projection (depth 0 to 1) with its far plane moved in to
// `far` when that is nearer; any other matrix, or a far not beyond the near
// plane, comes back unchanged.
glm::mat4 withNearerFar(const glm::mat4& projection, float far);

} // namespace render
