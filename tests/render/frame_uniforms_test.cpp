// The per-frame uniform block: its layout, what each scene field becomes,
// the lights and their bounds; and the vertex layouts of the mesh stage.
#include "render/frame_uniforms.hpp"
#include "render/vertex_layouts.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cstring>

using namespace render;

namespace {

// The f32 at a byte offset of the block, as the shaders read it.
float at(const FrameUniforms& u, size_t offset) {
    float f;
    // Copying the bytes avoids reading the struct through an unrelated pointer type. The caller
    // keeps offset + 4 within the block.
    std::memcpy(&f, reinterpret_cast<const char*>(&u) + offset, 4);
    return f;
}

glm::vec4 vec4At(const FrameUniforms& u, size_t offset) {
    return {at(u, offset), at(u, offset + 4), at(u, offset + 8), at(u, offset + 12)};
}

Scene camera() {
    Scene s;
    s.eye = {1, 3, 2};
    s.view = glm::lookAt(s.eye, glm::vec3(10, 0, 0), glm::vec3(0, 1, 0));
    s.projection = glm::perspective(glm::radians(60.0f), 1.5f, 0.1f, 2500.0f);
    // GLM's projection has y pointing up, while Vulkan's clip space has it pointing down.
    s.projection[1][1] *= -1.0f;
    s.time = 12.5f;
    s.lightA = 0.7f;
    s.lightB = 0.2f;
    return s;
}

} // namespace

TEST(FrameUniforms, AboveWater) {
    // This scene has no lights, which the zero checks at the end of the test depend on.
    const Scene s = camera();
    const FrameUniforms u = buildFrameUniforms(s);
    for (size_t o = 0; o < 64; o += 4)
        EXPECT_EQ(at(u, o), 0.0f);
    // GLM matrices are stored by column, so column c lies at 64 + 16 * c and the last one ends at
    // 128, where the eye begins. The comparison is exact, so the product has to be formed in this
    // same order.
    const glm::mat4 inv = glm::inverse(s.projection * s.view);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(vec4At(u, 64 + 16 * size_t(c)), inv[c]);
    EXPECT_EQ(vec4At(u, 128), glm::vec4(1, 3, 2, 1));

    // The expected values come from the same sky functions the block is built with. This part
    // therefore checks where the results are placed, not the sky model itself.
    const SkyFrame frame = skyFrame(rendererSkyParams(), s.hour);
    const SkyLight light = skyLighting(frame, SkyColors{});
    EXPECT_EQ(vec4At(u, 144), glm::vec4(light.keyDir, 0.0f));
    EXPECT_EQ(vec4At(u, 160), glm::vec4(light.keyColor, light.keyFactorA));
    EXPECT_EQ(vec4At(u, 176), glm::vec4(light.ambient, light.keyFactorB));
    EXPECT_EQ(vec4At(u, 192), glm::vec4(light.fog, 0.0035f));
    EXPECT_EQ(vec4At(u, 208), glm::vec4(light.zenith, light.night));
    EXPECT_EQ(vec4At(u, 224), glm::vec4(light.horizon, 0.0f));
    EXPECT_EQ(vec4At(u, 240), glm::vec4(light.sunDir, light.sunVisibility));
    EXPECT_EQ(vec4At(u, 256), glm::vec4(light.moonDir, light.moonVisibility));
    EXPECT_EQ(vec4At(u, 272), glm::vec4(4.0f, 0.25f, 160.0f, 0.3f));
    // Above water the scene's fog colour is still stored here, but with density 0; the fog in use
    // is the sky's, at 192.
    EXPECT_EQ(vec4At(u, 544), glm::vec4(s.fogColor, 0.0f));
    EXPECT_EQ(vec4At(u, 560), glm::vec4(12.5f, 0.7f, 0.2f, 0.0f));
    for (size_t o = 576; o < 816; o += 4)
        EXPECT_EQ(at(u, o), 0.0f);

    // Sky bodies with the renderer's constants.
    const float Mu = smoothstep01((frame.moonDir.y + 0.03f) / 0.06f);
    const float c = skyBrightness(frame.sunDir.y, moonPhaseBrightness(frame.moonIllumination) * Mu);
    const float e = starVisibility(c);
    EXPECT_EQ(vec4At(u, 1216), glm::vec4(frame.celestialX, 0.3f));
    // Sky brightness lowers this value: c = 0 gives 6.0 and c = 1 gives 5.55.
    EXPECT_NEAR(at(u, 1232 + 12), 6.0f - 0.45f * c, 1e-5f);
    EXPECT_EQ(vec4At(u, 1248), glm::vec4(frame.celestialPole, 1.0f));
    EXPECT_EQ(vec4At(u, 1264), glm::vec4(1.9f, 1.7f, 0.0f, 0.0f));
    EXPECT_EQ(vec4At(u, 1280), glm::vec4(1.0f, 0.39f, 0.05f, 0.28f * e));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(vec4At(u, 1296 + 16 * size_t(i)), glm::vec4(0, 0, 99.0f, 0.8f));
    // No lights: every slot and the bounds stay zero.
    for (size_t o = 288; o < 544; o += 4)
        EXPECT_EQ(at(u, o), 0.0f);
    // This range covers the spot colours from 816, the point positions from 944, the point colours
    // from 1072 and the bounds at 1200.
    for (size_t o = 816; o < 1216; o += 4)
        EXPECT_EQ(at(u, o), 0.0f);
}

TEST(FrameUniforms, UnderWater) {
    Scene s = camera();
    s.eye.y = -7.5f;
    s.underwater = true;
    s.fogColor = {0.1f, 0.2f, 0.3f};
    s.fogDensity = 0.08f;
    const FrameUniforms u = buildFrameUniforms(s);
    const glm::vec4 ambient = vec4At(u, 176);
    // Under water the ambient light is the fog colour times 2.2: 0.1 becomes 0.22.
    EXPECT_NEAR(ambient.x, 0.22f, 1e-6f);
    EXPECT_NEAR(ambient.y, 0.44f, 1e-6f);
    EXPECT_NEAR(ambient.z, 0.66f, 1e-6f);
    // The scene's own fog colour and density now replace the sky's.
    EXPECT_EQ(vec4At(u, 192), glm::vec4(0.1f, 0.2f, 0.3f, 0.08f));
    // This component is 0.25 above water and has to drop to zero below it.
    EXPECT_EQ(at(u, 276), 0.0f);
    EXPECT_EQ(vec4At(u, 544), glm::vec4(0.1f, 0.2f, 0.3f, 0.08f));
    // The last component is the depth of the eye below y = 0: a height of -7.5 is stored as 7.5.
    EXPECT_EQ(at(u, 560 + 12), 7.5f);
}

TEST(FrameUniforms, PointLightsNearestFirstAndBounds) {
    Scene s = camera();
    // With the eye at the origin a light's distance equals its x, which makes the expected order
    // easy to read.
    s.eye = {0, 0, 0};
    for (int i = 10; i >= 1; --i) // farthest first in the list
        s.pointLights.push_back({{float(i), 0, 0}, {0.1f * i, 0, 0}, 1.0f, 0.5f});
    const FrameUniforms u = buildFrameUniforms(s);
    for (int i = 0; i < 8; ++i) {
        // Lights 9 and 10, the farthest, are dropped although they come first in the list. The
        // intensity travels in w here, and the radius in the w of the colour.
        EXPECT_EQ(vec4At(u, 944 + 16 * size_t(i)), glm::vec4(float(i + 1), 0, 0, 1.0f)) << i;
        EXPECT_NEAR(at(u, 1072 + 16 * size_t(i)), 0.1f * float(i + 1), 1e-6f);
        EXPECT_EQ(at(u, 1072 + 16 * size_t(i) + 12), 0.5f);
    }
    // Lights 1..8 at radius 0.5: box 0.5 .. 8.5 on x.
    const glm::vec4 b = vec4At(u, 1200);
    EXPECT_NEAR(b.x, 4.5f, 1e-5f);
    EXPECT_NEAR(b.y, 0.0f, 1e-5f);
    EXPECT_NEAR(b.w, 4.0f, 1e-5f);
    // The bounds depend on nothing but the block, so computing them again from the finished block
    // gives the same sphere.
    EXPECT_EQ(lightBounds(u), b);

    // Lights that do not shine keep their slots but leave the bounds zero.
    Scene dark = camera();
    // The first light has zero intensity and the second zero radius; either is enough to keep a
    // light out of the bounds.
    dark.pointLights = {{{1, 2, 3}, {1, 1, 1}, 0.0f, 5.0f}, {{4, 5, 6}, {1, 1, 1}, 2.0f, 0.0f}};
    const FrameUniforms d = buildFrameUniforms(dark);
    EXPECT_EQ(vec4At(d, 944), glm::vec4(1, 2, 3, 0));
    EXPECT_EQ(vec4At(d, 960), glm::vec4(4, 5, 6, 2));
    EXPECT_EQ(vec4At(d, 1200), glm::vec4(0.0f));

    // Two spheres of different sizes: the radius reaches the far side of each.
    FrameUniforms two{};
    two.pointPos[0] = {0, 0, 0, 1};
    two.pointColor[0] = {1, 1, 1, 1};
    // Slots 1 and 2 stay zero between the two lights, so the bounds must skip dark slots and go on
    // to later ones.
    two.pointPos[3] = {4, 0, 0, 1};
    two.pointColor[3] = {1, 1, 1, 2};
    const glm::vec4 tb = lightBounds(two);
    // The spheres span -1 to 1 and 2 to 6, so the centre is 2.5. The radius is the larger of 2.5 +
    // 1 and 1.5 + 2, both 3.5.
    EXPECT_NEAR(tb.x, 2.5f, 1e-6f); // box -1 .. 6
    EXPECT_NEAR(tb.w, 3.5f, 1e-6f);
}

TEST(FrameUniforms, SpotLightsFirstEightNormalised) {
    Scene s = camera();
    for (int i = 0; i < 10; ++i)
        s.spotLights.push_back({{float(i), 1, 2}, {0, -float(i + 1), 0}, {0.5f, 0.6f, 0.7f}, 10.0f + i, 0.9f});
    const FrameUniforms u = buildFrameUniforms(s);
    // Spot lights keep list order and the last two are dropped. Light 1 is nearer to the eye than
    // light 0, so sorting by distance would fail here.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(vec4At(u, 288 + 16 * size_t(i)), glm::vec4(float(i), 1, 2, 10.0f + i));
        // The directions go in with lengths 1 to 10 and must come out as unit vectors: (0, -4, 0)
        // becomes (0, -1, 0).
        EXPECT_EQ(vec4At(u, 416 + 16 * size_t(i)), glm::vec4(0, -1, 0, 0.9f));
        EXPECT_EQ(vec4At(u, 816 + 16 * size_t(i)), glm::vec4(0.5f, 0.6f, 0.7f, 0.4f));
    }
}

TEST(FrameUniforms, PixelOrthographicMatrix) {
    // Pixel y grows downward and so does Vulkan's clip space, so the top-left pixel maps to (-1,
    // -1) without a flip. Depth 0 lands at 0.5, inside the 0 to 1 range.
    const glm::mat4 m = pixelOrtho(1280, 720);
    const glm::vec4 tl = m * glm::vec4(0, 0, 0, 1), br = m * glm::vec4(1280, 720, 0, 1);
    const glm::vec4 mid = m * glm::vec4(640, 360, 0, 1);
    EXPECT_EQ(tl, glm::vec4(-1, -1, 0.5f, 1));
    EXPECT_EQ(br, glm::vec4(1, 1, 0.5f, 1));
    EXPECT_EQ(mid, glm::vec4(0, 0, 0.5f, 1));
}

TEST(VertexLayouts, Table) {
    struct Attr {
        uint32_t location, binding;
        VkFormat format;
        uint32_t offset;
    };
    auto check = [](const VertexLayout& l, std::vector<VkVertexInputBindingDescription> bindings,
                    std::vector<Attr> attrs) {
        // A failed ASSERT leaves just this lambda, so the other layouts are still checked. It also
        // keeps the loop from indexing past a shorter list.
        ASSERT_EQ(l.bindings.size(), bindings.size());
        for (size_t i = 0; i < bindings.size(); ++i) {
            EXPECT_EQ(l.bindings[i].binding, bindings[i].binding);
            EXPECT_EQ(l.bindings[i].stride, bindings[i].stride);
            EXPECT_EQ(l.bindings[i].inputRate, bindings[i].inputRate);
        }
        ASSERT_EQ(l.attributes.size(), attrs.size());
        for (size_t i = 0; i < attrs.size(); ++i) {
            EXPECT_EQ(l.attributes[i].location, attrs[i].location) << i;
            EXPECT_EQ(l.attributes[i].binding, attrs[i].binding) << i;
            EXPECT_EQ(l.attributes[i].format, attrs[i].format) << i;
            EXPECT_EQ(l.attributes[i].offset, attrs[i].offset) << i;
        }
    };
    const VkFormat v3 = VK_FORMAT_R32G32B32_SFLOAT, v4 = VK_FORMAT_R32G32B32A32_SFLOAT;
    check(staticVertexLayout(), {{0, 36, VK_VERTEX_INPUT_RATE_VERTEX}},
          {{0, 0, v3, 0}, {1, 0, v3, 12}, {2, 0, v3, 24}});
    // A vertex takes 44 bytes: three vec3 make 36, and two floats follow at 36. The instance
    // binding holds three vec4, 48 bytes, and advances once per instance.
    check(instancedVertexLayout(),
          {{0, 44, VK_VERTEX_INPUT_RATE_VERTEX}, {1, 48, VK_VERTEX_INPUT_RATE_INSTANCE}},
          {{0, 0, v3, 0}, {1, 0, v3, 12}, {2, 0, v3, 24}, {3, 1, v4, 0}, {4, 1, v4, 16}, {5, 1, v4, 32},
           {6, 0, VK_FORMAT_R32G32_SFLOAT, 36}});
    // The offsets add up without gaps: 36 + 4 for the four bytes, + 16 for the vec4, + 4 for the
    // integer = 60.
    check(skinnedVertexLayout(), {{0, 60, VK_VERTEX_INPUT_RATE_VERTEX}},
          {{0, 0, v3, 0}, {1, 0, v3, 12}, {2, 0, v3, 24}, {3, 0, VK_FORMAT_R8G8B8A8_UINT, 36},
           {4, 0, v4, 40}, {5, 0, VK_FORMAT_R32_UINT, 56}});
}

// The fog's far plane: points nearer than it stay in the view, farther ones
// leave it, and only a perspective projection whose far plane lies beyond
// it changes.
TEST(FrameUniforms, FogMovesTheFarPlaneIn) {
    // At this distance exp(-density * distance) has fallen to 1/2048; for 0.045 that is about
    // 169.4.
    EXPECT_NEAR(fogFarDistance(0.045f), std::log(2048.0f) / 0.045f, 1e-3f);
    // Without fog there is no distance to cut at, so the result is infinite, and a NaN density is
    // treated the same way.
    EXPECT_TRUE(std::isinf(fogFarDistance(0.0f)));
    EXPECT_TRUE(std::isinf(fogFarDistance(NAN)));

    const Scene s = camera();
    const glm::mat4 p = withNearerFar(s.projection, 100.0f);
    // The view looks along -z, so the distance ahead is negated before projecting. After the
    // division by w, depths between 0 and 1 are inside the view.
    auto depth = [&](const glm::mat4& m, float z) {
        const glm::vec4 c = m * glm::vec4(0.5f, -0.3f, -z, 1.0f);
        return c.z / c.w;
    };
    // The near plane must keep depth 0 while depth 1 moves from 2500 to 100.
    EXPECT_NEAR(depth(p, 0.1f), 0.0f, 1e-5f);
    EXPECT_NEAR(depth(p, 100.0f), 1.0f, 1e-5f);
    EXPECT_LT(depth(p, 99.0f), 1.0f);
    EXPECT_GT(depth(p, 101.0f), 1.0f);
    // x, y and w are the scene's own.
    for (int c = 0; c < 4; ++c)
        for (int r : {0, 1, 3})
            EXPECT_EQ(p[c][r], s.projection[c][r]) << c << r;

    // An orthographic matrix leaves w at 1, so it lacks the perspective divide that the new far
    // plane is worked out for.
    const glm::mat4 ortho = glm::orthoRH_ZO(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 2500.0f);
    // In these cases the matrix must come back exactly equal: 3000 lies beyond the scene's 2500,
    // 0.05 is nearer than the near plane at 0.1, and infinity is what fogFarDistance returns
    // without fog.
    const struct {
        const char* what;
        glm::mat4 m;
        float far;
    } same[] = {{"a far beyond the scene's", s.projection, 3000.0f},
                {"a far at the near plane", s.projection, 0.05f},
                {"no far", s.projection, INFINITY},
                {"an orthographic projection", ortho, 100.0f}};
    for (const auto& c : same)
        EXPECT_EQ(withNearerFar(c.m, c.far), c.m) << c.what;
}
