// The whole renderer on lavapipe under Xvfb, with validation on: set-up and
// teardown, screenshots read back as PNG, resize, buffer growth, triangles
// kept on the GPU, the shadow map and bone buffers, the sky with stars, and
// the failures at set-up.
#include "render/kept_mesh.hpp"
#include "render/pipeline_layouts.hpp"
#include "render/renderer.hpp"
#include "render/vertex_layouts.hpp"
#include "tests/vkcore/gpu_env.hpp"
#include "window/window.hpp"

#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

const std::string kShaders = std::string(VN_PROGRAM_DIR) + "/shaders";
const std::string kBody = std::string(VN_PROGRAM_DIR) + "/assets/fonts/andika_bold.ttf";
const std::string kDisplay = std::string(VN_PROGRAM_DIR) + "/assets/fonts/im_fell.ttf";

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Linear colour to the 8-bit value an sRGB swapchain stores.
int srgb8(float c) {
    const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return int(std::lround(s * 255.0f));
}

void expectPixel(const Shot& s, int x, int y, int r, int g, int b, int tolerance = 2) {
    const uint8_t* p = s.at(x, y);
    EXPECT_NEAR(p[0], r, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(p[1], g, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(p[2], b, tolerance) << "at " << x << "," << y;
}

render::Scene skyCamera(float hour) {
    render::Scene s;
    s.hour = hour;
    s.eye = {0, 3, 0};
    // Looking west, slightly up, so the afternoon sun's side of the sky is in view.
    s.view = glm::lookAt(s.eye, s.eye + glm::vec3(-1, 0.25f, 0), glm::vec3(0, 1, 0));
    s.projection = glm::perspective(glm::radians(60.0f), 4.0f / 3.0f, 0.1f, 2500.0f);
    s.projection[1][1] *= -1.0f;
    return s;
}

class RendererGpu : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vntest::useLavapipe(); }

    void SetUp() override {
        window::Config c;
        c.title = "renderer test";
        c.width = 320;
        c.height = 240;
        c.startHidden = false;
        win.create(c);
        testing::internal::CaptureStdout();
        r.init(win, kShaders, kBody, kDisplay, true);
        initLog = testing::internal::GetCapturedStdout();
        // Suite and name: both suites have a FastDrawingMatchesReference,
        // and ctest runs them at once.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = vntest::scratchDir(std::string(info->test_suite_name()) + "." + info->name());
    }
    void TearDown() override {
        r.shutdown();
        win.destroy();
    }

    Shot shoot(const render::Scene& scene, const std::string& name) {
        const std::string path = dir + "/" + name;
        r.screenshotRequest = path;
        testing::internal::CaptureStdout();
        r.drawFrame(win, scene);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("screenshot: " + path + "\n"), std::string::npos) << out;
        EXPECT_TRUE(r.screenshotRequest.empty());
        EXPECT_TRUE(r.lastScreenshotOk);
        EXPECT_EQ(r.lastScreenshot, path);
        Shot s;
        int n = 0;
        uint8_t* px = stbi_load(path.c_str(), &s.width, &s.height, &n, 3);
        EXPECT_NE(px, nullptr) << path;
        if (px) {
            s.rgb.assign(px, px + size_t(s.width) * s.height * 3);
            stbi_image_free(px);
        }
        return s;
    }

    // Resizes the window and draws until the swapchain follows (the window's
    // resize event arrives with some event poll after the size changed).
    bool resizeAndDraw(int w, int h, const render::Scene& scene) {
        glfwSetWindowSize(win.handle(), w, h);
        for (int i = 0; i < 300; ++i) {
            glfwWaitEventsTimeout(0.01);
            r.drawFrame(win, scene);
            if (r.screenSize() == glm::vec2(float(w), float(h)))
                return true;
        }
        return false;
    }

    vntest::ValidationGuard guard;
    window::Window win;
    render::Renderer r;
    std::string initLog;
    std::string dir;
};

} // namespace

TEST_F(RendererGpu, SetUpBuildsEverything) {
    EXPECT_NE(initLog.find("Vulkan instance created (validation enabled)"), std::string::npos);
    EXPECT_NE(initLog.find("Using: llvmpipe"), std::string::npos) << initLog;
    std::cout << initLog;
    EXPECT_NE(r.worldPipeline, VK_NULL_HANDLE);
    EXPECT_NE(r.uiPipeline, VK_NULL_HANDLE);
    EXPECT_NE(r.sky.skyPipeline, VK_NULL_HANDLE);
    EXPECT_NE(r.sky.starPipeline, VK_NULL_HANDLE);
    EXPECT_EQ(r.sky.starCount, 0u);
    EXPECT_EQ(r.swapchain.format, VK_FORMAT_B8G8R8A8_SRGB);
    EXPECT_EQ(r.screenSize(), glm::vec2(320, 240));
    EXPECT_EQ(r.frames.count(), 2u);
    EXPECT_EQ(r.fontAtlas.width, 2048u);
    EXPECT_EQ(r.fontAtlas.height, 3076u);
    EXPECT_FLOAT_EQ(r.whiteTexel.x, 2.0f / 2048.0f);
    EXPECT_FLOAT_EQ(r.whiteTexel.y, 3074.0f / 3076.0f);
    const float heights[3] = {40, 96, 64};
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(r.glyphTables[t].glyphs.size(), 224u) << t;
        EXPECT_FLOAT_EQ(r.glyphTables[t].pixelHeight, heights[t]);
        EXPECT_GT(r.glyphTables[t].ascent, 0.0f);
    }
    // The 40 px table lies in the lower-left square, the 64 px one in the lower-right.
    const render::Glyph& a40 = r.glyphTables[0].glyphs['A' - 32];
    const render::Glyph& a64 = r.glyphTables[2].glyphs['A' - 32];
    EXPECT_GE(a40.v0, 2048.0f / 3076.0f);
    EXPECT_LT(a40.u1, 0.5f + 1e-6f);
    EXPECT_GE(a64.u0, 0.5f);
    EXPECT_GT(a40.width, 0.0f);
    EXPECT_LT(r.glyphTables[1].glyphs['A' - 32].v1, 2048.0f / 3076.0f + 1e-6f);
}

TEST_F(RendererGpu, ShutdownReleasesEverythingAndRepeats) {
    r.drawFrame(win, render::Scene{});
    testing::internal::CaptureStderr();
    r.shutdown();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("still live"), std::string::npos) << err;
    EXPECT_EQ(r.context.device, VK_NULL_HANDLE);
    EXPECT_EQ(r.context.instance, VK_NULL_HANDLE);
    EXPECT_EQ(r.worldPipeline, VK_NULL_HANDLE);
    r.shutdown(); // nothing left to do
    render::Renderer never;
    never.shutdown();
    render::DrawList list;
    never.drawFrame(win, render::Scene{}); // no device: nothing happens
}

TEST_F(RendererGpu, ScreenshotUnderWater) {
    render::Scene s;
    s.underwater = true;
    render::DrawList list;
    r.fillRect(list, 40, 40, 100, 60, {1, 0, 0, 1});
    r.fillRect(list, 200, 40, 60, 60, {0, 0, 1, 0.5f}); // half-transparent blue
    r.drawText(list, 20, 150, "Varnolet", {1, 1, 1, 1}, 40);
    r.drawText(list, 20, 200, "Chantez!", {1, 1, 0, 1}, 30, render::kFontDisplay);
    s.drawList = &list;
    const Shot shot = shoot(s, "under.png");
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 240);
    // The clear colour is the fog colour; no sky is drawn.
    const int fr = srgb8(s.fogColor.r), fg = srgb8(s.fogColor.g), fb = srgb8(s.fogColor.b);
    expectPixel(shot, 5, 5, fr, fg, fb);
    expectPixel(shot, 310, 230, fr, fg, fb);
    expectPixel(shot, 90, 70, 255, 0, 0);
    expectPixel(shot, 41, 41, 255, 0, 0);
    expectPixel(shot, 38, 38, fr, fg, fb);
    // Blending happens on linear values: half of the fog's blue plus half of full blue.
    expectPixel(shot, 230, 70, srgb8(0.5f * s.fogColor.r), srgb8(0.5f * s.fogColor.g),
                srgb8(0.5f * s.fogColor.b + 0.5f), 3);
    // The texts are there and inside their lines.
    int white = 0, yellow = 0, stray = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const uint8_t* p = shot.at(x, y);
            if (p[0] > 200 && p[1] > 200 && p[2] > 200)
                (y >= 145 && y < 200 ? white : stray)++;
            if (p[0] > 200 && p[1] > 200 && p[2] < 90)
                (y >= 195 && y < 240 ? yellow : stray)++;
        }
    EXPECT_GT(white, 300);
    EXPECT_GT(yellow, 150);
    EXPECT_EQ(stray, 0);
    // Nothing but the 2D list: no stream buffer was made.
    for (uint32_t f = 0; f < render::kFramesInFlight; ++f)
        for (uint32_t slot = 0; slot < 5; ++slot)
            EXPECT_EQ(r.streamBuffers[f][slot].buffer, VK_NULL_HANDLE);
}

TEST_F(RendererGpu, SkyAndWorld) {
    const Shot clear = shoot(skyCamera(15.5f), "sky.png");
    ASSERT_EQ(clear.width, 320);
    ASSERT_EQ(clear.height, 240);
    // The sky is drawn over the clear colour and is not uniform.
    const int cr = srgb8(0.4f), cg = srgb8(0.6f), cb = srgb8(0.85f);
    int asClear = 0, lo = 255, hi = 0;
    for (int y = 0; y < clear.height; ++y) {
        const uint8_t* p = clear.at(160, y);
        if (std::abs(p[0] - cr) < 2 && std::abs(p[1] - cg) < 2 && std::abs(p[2] - cb) < 2)
            ++asClear;
        lo = std::min<int>(lo, p[1]);
        hi = std::max<int>(hi, p[1]);
    }
    EXPECT_LT(asClear, clear.height / 4);
    EXPECT_GT(hi - lo, 20) << "the sky is uniform";
    const uint8_t* top = clear.at(160, 2);
    EXPECT_GT(top[2], top[0]); // blue overhead by day

    // A grey wall across the view in stream 0 hides the sky behind it.
    std::vector<render::Vertex> wall;
    const glm::vec3 grey(0.5f), n(1, 0, 0);
    const glm::vec3 a(-20, -50, -50), b(-20, 50, -50), c(-20, 50, 50), d(-20, -50, 50);
    for (const glm::vec3& p : {a, b, c, a, c, d})
        wall.push_back({p, n, grey});
    render::Scene s = skyCamera(15.5f);
    s.streams[0] = &wall;
    const Shot world = shoot(s, "world.png");
    ASSERT_EQ(world.width, 320);
    const uint8_t* mid = world.at(160, 120);
    const uint8_t* before = clear.at(160, 120);
    EXPECT_GT(std::abs(int(mid[0]) - int(before[0])) + std::abs(int(mid[2]) - int(before[2])), 30);
    EXPECT_NEAR(mid[0], mid[1], 40); // a lit grey, not sky blue
    const uint32_t f = (r.frames.currentFrame + 1) % 2; // the frame just drawn
    EXPECT_EQ(r.streamBuffers[f][0].size, 65536u);
    EXPECT_EQ(r.streamBuffers[f][1].buffer, VK_NULL_HANDLE);
    EXPECT_EQ(r.streamBuffers[f][5].buffer, VK_NULL_HANDLE);
}

// The depth pass, the per-stream shaders built for the frame's light count
// and the late sky draw what the reference drawing (sky first, one shader
// for every stream) draws, with no light, a few and more than eight.
TEST_F(RendererGpu, FastDrawingMatchesReference) {
    auto quad = [](std::vector<render::Vertex>& out, glm::vec3 o, glm::vec3 u, glm::vec3 v, glm::vec3 colour) {
        const glm::vec3 n = glm::normalize(glm::cross(u, v));
        for (const glm::vec3& p : {o, o + u, o + u + v, o, o + u + v, o + v})
            out.push_back({p, n, colour});
    };
    std::vector<render::Vertex> streams[render::StreamCount];
    quad(streams[0], {-20, -5, -12}, {0, 14, 0}, {0, 0, 16}, glm::vec3(0.6f, 0.5f, 0.4f)); // a wall
    quad(streams[0], {-14, 0.5f, 6}, {0, 3, 0}, {0, 0, 3}, glm::vec3(0.3f, 0.6f, 0.3f));   // a box side
    quad(streams[1], {-15, 5, -2}, {0, 1, 0}, {0, 0, 1}, glm::vec3(2.0f, 1.5f, 0.5f));
    quad(streams[2], {-200, 0, -200}, {400, 0, 0}, {0, 0, 400}, glm::vec3(0.1f, 0.3f, 0.4f)); // the sea
    quad(streams[3], {-16, 2, -8}, {0, 2, 0}, {0, 0, 2}, glm::vec3(0.4f, 0.8f, 0.9f));
    quad(streams[4], {-17, 0, 3}, {0, 8, 0}, {0, 0, 0.5f}, glm::vec3(0.9f, 0.8f, 0.5f));
    render::Scene s = skyCamera(15.5f);
    for (int i = 0; i < render::StreamCount; ++i)
        s.streams[i] = &streams[i];
    const std::vector<render::PointLight> points = {
        {{-18, 3, 0}, {1.0f, 0.7f, 0.4f}, 3.0f, 10.0f},
        {{-12, 1.5f, 6}, {0.3f, 1.0f, 0.4f}, 0.0f, 6.0f}, // intensity 0: holds a slot, lights nothing
        {{-18, 1, -6}, {0.4f, 0.6f, 1.0f}, 2.0f, 8.0f},
        {{-10, 1, 2}, {1.0f, 1.0f, 1.0f}, 1.0f, 5.0f},
        {{-19, 6, 4}, {1.0f, 0.3f, 0.3f}, 1.5f, 7.0f}};
    const render::SpotLight spot{{-15, 4, 0}, {-1, -0.5f, 0}, {1.0f, 0.9f, 0.7f}, 20.0f, 0.9f};

    auto compare = [&](const std::string& name, size_t pointCount, size_t spotCount) {
        s.pointLights.clear();
        s.spotLights.clear();
        for (size_t i = 0; i < pointCount; ++i)
            s.pointLights.push_back(points[i % points.size()]);
        s.spotLights.assign(spotCount, spot);
        const Shot fast = shoot(s, name + ".png");
        r.referenceDrawing = true;
        const Shot plain = shoot(s, name + "_reference.png");
        r.referenceDrawing = false;
        ASSERT_EQ(fast.rgb.size(), plain.rgb.size());
        int worst = 0;
        for (size_t i = 0; i < fast.rgb.size(); ++i)
            worst = std::max(worst, std::abs(int(fast.rgb[i]) - int(plain.rgb[i])));
        EXPECT_LE(worst, 1) << name;
    };
    compare("unlit", 0, 0);
    compare("lit", 3, 1);
    compare("crowded", 11, 9);
    // Pipelines for 0, 4 and 8 point slots (0, 1 and 8 spot slots) exist now,
    // for the solid stream and the sea; no other count was asked for.
    for (int lit = 0; lit < 2; ++lit) {
        EXPECT_NE(r.litPipelines[lit][0][0], VK_NULL_HANDLE);
        EXPECT_NE(r.litPipelines[lit][3][1], VK_NULL_HANDLE);
        EXPECT_NE(r.litPipelines[lit][4][4], VK_NULL_HANDLE);
        EXPECT_EQ(r.litPipelines[lit][1][1], VK_NULL_HANDLE);
    }
    EXPECT_EQ(r.shadingPipeline(render::StreamSolid, 3, 1), r.litPipelines[0][3][1]);
    EXPECT_EQ(r.shadingPipeline(render::StreamGhost, 3, 1), r.streamPipelines[render::StreamGhost]);
}

// The late sky's dome (view rays from the corners, the halo's powers as
// products, no clear under it) against the reference's: the sun's disc and
// halo by day, the moon by night, straight up and below the horizon.
TEST_F(RendererGpu, RaySkyMatchesTheDome) {
    auto looking = [](float hour, glm::vec3 dir) {
        render::Scene s = skyCamera(hour);
        dir = glm::normalize(dir);
        const glm::vec3 up = std::abs(dir.y) > 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
        s.view = glm::lookAt(s.eye, s.eye + dir, up);
        return s;
    };
    // An hour with the moon well up.
    float night = -1.0f;
    for (float h = 0.0f; h < 24.0f && night < 0.0f; h += 0.5f) {
        const render::FrameUniforms u = render::buildFrameUniforms(skyCamera(h));
        if (u.moonDir.w > 0.5f && u.moonDir.y > 0.2f && u.zenith.w > 0.5f)
            night = h;
    }
    ASSERT_GE(night, 0.0f) << "no hour with the moon up";
    const render::FrameUniforms day = render::buildFrameUniforms(skyCamera(15.5f));
    ASSERT_GT(day.sunDir.w, 0.5f);
    const render::FrameUniforms dark = render::buildFrameUniforms(skyCamera(night));
    const struct {
        const char* name;
        render::Scene scene;
    } views[] = {{"sun", looking(15.5f, glm::vec3(day.sunDir))},
                 {"moon", looking(night, glm::vec3(dark.moonDir))},
                 {"zenith", looking(15.5f, {0.1f, 1, 0})},
                 {"below", looking(15.5f, {1, -0.6f, 0.2f})}};
    for (const auto& v : views) {
        const Shot fast = shoot(v.scene, std::string(v.name) + ".png");
        r.referenceDrawing = true;
        const Shot plain = shoot(v.scene, std::string(v.name) + "_reference.png");
        r.referenceDrawing = false;
        ASSERT_EQ(fast.rgb.size(), plain.rgb.size());
        int worst = 0, lo = 255, hi = 0;
        for (size_t i = 0; i < fast.rgb.size(); ++i) {
            worst = std::max(worst, std::abs(int(fast.rgb[i]) - int(plain.rgb[i])));
            lo = std::min<int>(lo, plain.rgb[i]);
            hi = std::max<int>(hi, plain.rgb[i]);
        }
        EXPECT_LE(worst, 1) << v.name;
        EXPECT_GT(hi - lo, 10) << v.name << ": a sky with something in it";
    }
    // The disc itself is in the middle of the sun's view, near white.
    const Shot sun = shoot(views[0].scene, "sun_again.png");
    const uint8_t* centre = sun.at(160, 120);
    EXPECT_GT(int(centre[0]) + centre[1] + centre[2], 3 * 240);
}

TEST_F(RendererGpu, ResizeKeepsDrawing) {
    const VkBuffer uniform0 = r.uniformBuffers[0].buffer;
    render::DrawList list;
    r.fillRect(list, 0, 0, 20, 20, {1, 0, 0, 1});
    render::Scene s;
    s.underwater = true;
    s.drawList = &list;
    r.drawFrame(win, s);
    ASSERT_TRUE(resizeAndDraw(400, 300, s));
    for (int i = 0; i < 3; ++i)
        r.drawFrame(win, s);
    EXPECT_EQ(r.depthImage.width, 400u);
    const Shot shot = shoot(s, "resized.png");
    ASSERT_EQ(shot.width, 400);
    ASSERT_EQ(shot.height, 300);
    expectPixel(shot, 10, 10, 255, 0, 0);
    expectPixel(shot, 390, 290, srgb8(s.fogColor.r), srgb8(s.fogColor.g), srgb8(s.fogColor.b));
    EXPECT_EQ(r.uniformBuffers[0].buffer, uniform0); // per-frame buffers stay
    ASSERT_TRUE(resizeAndDraw(200, 150, s));
}

TEST_F(RendererGpu, StreamBuffersGrowAndRetire) {
    r.ensureStreamCapacity(0, 0, 10000);
    EXPECT_EQ(r.streamBuffers[0][0].size, 65536u);
    EXPECT_NE(r.streamBuffers[0][0].mapped, nullptr);
    EXPECT_TRUE(r.retiredBuffers.empty());
    r.ensureStreamCapacity(0, 0, 100000);
    EXPECT_EQ(r.streamBuffers[0][0].size, 150000u);
    ASSERT_EQ(r.retiredBuffers.size(), 1u);
    const VkBuffer grown = r.streamBuffers[0][0].buffer;
    r.ensureStreamCapacity(0, 0, 120000);
    EXPECT_EQ(r.streamBuffers[0][0].buffer, grown);

    r.frameCounter = 10;
    r.retireBuffer(r.createHostBuffer(64, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
    r.retireBuffer(render::HostBuffer{}); // an empty slot is ignored
    ASSERT_EQ(r.retiredBuffers.size(), 2u);
    r.frameCounter = 12;
    r.collectRetiredBuffers(false);
    ASSERT_EQ(r.retiredBuffers.size(), 1u); // the one from frame 0 went
    EXPECT_EQ(r.retiredBuffers[0].frame, 10u);
    r.frameCounter = 13;
    r.collectRetiredBuffers(false);
    EXPECT_TRUE(r.retiredBuffers.empty());

    r.retireBuffer(r.createHostBuffer(64, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
    r.collectRetiredBuffers(true);
    EXPECT_TRUE(r.retiredBuffers.empty());
}

// Triangles kept on the GPU draw what the same triangles draw from their
// stream, in both drawings; new contents are uploaded once and replace the
// old buffer, and ranges past the kept vertices draw nothing more.
TEST_F(RendererGpu, KeptMeshDrawsAsItsStream) {
    std::vector<render::Vertex> solid, sea;
    auto quad = [](std::vector<render::Vertex>& out, glm::vec3 o, glm::vec3 u, glm::vec3 v, glm::vec3 colour) {
        const glm::vec3 n = glm::normalize(glm::cross(u, v));
        for (const glm::vec3& p : {o, o + u, o + u + v, o, o + u + v, o + v})
            out.push_back({p, n, colour});
    };
    quad(solid, {-20, -5, -12}, {0, 14, 0}, {0, 0, 16}, glm::vec3(0.6f, 0.5f, 0.4f));
    quad(solid, {-14, 0.5f, 6}, {0, 3, 0}, {0, 0, 3}, glm::vec3(0.3f, 0.6f, 0.3f));
    quad(solid, {-12, 1.0f, -3}, {0, 2, 0}, {0, 0, 2}, glm::vec3(0.8f, 0.2f, 0.2f));
    quad(sea, {-200, 0, -200}, {400, 0, 0}, {0, 0, 400}, glm::vec3(0.1f, 0.3f, 0.4f));
    render::Scene streams = skyCamera(15.5f);
    streams.streams[render::StreamSolid] = &solid;
    streams.streams[render::StreamSea] = &sea;
    streams.pointLights = {{{-16, 3, 0}, {1.0f, 0.7f, 0.4f}, 3.0f, 10.0f}};

    render::KeptMesh mesh;
    render::buildKeptMesh(solid, 4.0f, render::StreamSolid, mesh);
    ASSERT_GT(mesh.chunks.size(), 1u);
    render::KeptDraws draws;
    render::selectKept(mesh, nullptr, -INFINITY, INFINITY, draws);
    render::Scene kept = streams;
    kept.streams[render::StreamSolid] = nullptr;
    kept.kept = &draws;
    for (int reference = 0; reference < 2; ++reference) {
        r.referenceDrawing = reference == 1;
        const std::string name = reference ? "_reference" : "";
        const Shot a = shoot(streams, "streams" + name + ".png"), b = shoot(kept, "kept" + name + ".png");
        ASSERT_EQ(a.rgb.size(), b.rgb.size());
        int worst = 0;
        for (size_t i = 0; i < a.rgb.size(); ++i)
            worst = std::max(worst, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
        EXPECT_EQ(worst, 0) << name;
    }
    r.referenceDrawing = false;
    EXPECT_EQ(r.keptGeneration, mesh.generation);
    const VkBuffer first = r.keptBuffer.buffer;
    ASSERT_NE(first, VK_NULL_HANDLE);
    EXPECT_TRUE(r.retiredBuffers.empty()) << "uploaded once";

    // Only the red quad, then the same contents with a new number: one
    // upload, the old buffer retired.
    render::VertexList red(solid.end() - 6, solid.end());
    render::buildKeptMesh(red, 4.0f, render::StreamSolid, mesh);
    render::selectKept(mesh, nullptr, -INFINITY, INFINITY, draws);
    const Shot onlyRed = shoot(kept, "kept_red.png");
    EXPECT_EQ(r.keptGeneration, mesh.generation);
    EXPECT_NE(r.keptBuffer.buffer, first);
    EXPECT_EQ(r.retiredBuffers.size(), 1u);
    EXPECT_EQ(r.keptVertices, 6u);
    // Ranges reaching past the six vertices draw those six and nothing more.
    draws.ranges[render::StreamSolid] = {{0, 600}, {6, 3}, {4, 2}};
    const Shot past = shoot(kept, "kept_past.png");
    EXPECT_EQ(past.rgb, onlyRed.rgb);
    // Without the kept draws the frame draws none, and keeps the buffer.
    render::Scene none = kept;
    none.kept = nullptr;
    const Shot empty = shoot(none, "kept_none.png");
    EXPECT_NE(empty.rgb, onlyRed.rgb);
    EXPECT_EQ(r.keptGeneration, mesh.generation);
}

TEST_F(RendererGpu, ShadowMapAndBoneBuffers) {
    // A map like the renderer's, readable by transfer, cleared the same way.
    render::ShadowMap probe;
    probe.create(r.context, 16, VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    VkCommandBuffer cmd = r.context.beginOneShot();
    probe.clear(cmd);
    r.context.endOneShot(cmd);
    const auto depth = vntest::readImage(r.context, probe.image.image, 16, 16, 4,
                                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
    probe.destroy(r.context);
    ASSERT_EQ(depth.size(), 16u * 16u * 4u);
    for (size_t i = 0; i < 256; ++i) {
        float v;
        std::memcpy(&v, depth.data() + i * 4, 4);
        ASSERT_EQ(v, 1.0f) << i;
    }
    EXPECT_EQ(r.shadowMap.size, 16u);
    EXPECT_NE(r.shadowMap.sampler, VK_NULL_HANDLE);
    const VkDescriptorImageInfo info = r.shadowMap.imageInfo();
    EXPECT_EQ(info.sampler, r.shadowMap.sampler);
    EXPECT_EQ(info.imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

    render::BoneBuffers& bones = r.boneBuffers;
    ASSERT_EQ(bones.buffers.size(), 2u);
    EXPECT_EQ(bones.bufferInfo(1).range, 8192u);
    EXPECT_EQ(bones.bufferInfo(2).buffer, VK_NULL_HANDLE);
    EXPECT_EQ(bones.bufferInfo(2).range, 0u);
    std::vector<glm::mat4> mats(200);
    for (size_t i = 0; i < mats.size(); ++i)
        mats[i] = glm::mat4(float(i + 1));
    bones.upload(1, 0, mats.data(), 200); // the buffer holds 128: the rest must not be written
    const auto* mapped = static_cast<const glm::mat4*>(bones.buffers[1].mapped);
    EXPECT_EQ(mapped[0], mats[0]);
    EXPECT_EQ(mapped[127], mats[127]);
    bones.upload(1, 1, mats.data() + 50, 10); // slot 1 does not exist
    bones.upload(5, 0, mats.data() + 50, 10);
    EXPECT_EQ(mapped[0], mats[0]);

    const size_t live = r.context.allocator.liveCount();
    const VkBuffer first = bones.buffers[0].buffer;
    bones.create(r.context, 2, 2); // the first set is released
    EXPECT_EQ(r.context.allocator.liveCount(), live);
    EXPECT_EQ(bones.bufferInfo(0).range, 16384u);
    (void)first;
    // Put back what the descriptor sets point at.
    bones.create(r.context, 1, 2);
    for (uint32_t f = 0; f < 2; ++f) {
        VkDescriptorBufferInfo bi = bones.bufferInfo(f);
        VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstSet = r.descriptorSets[f];
        w.dstBinding = 2;
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        w.pBufferInfo = &bi;
        vkUpdateDescriptorSets(r.context.device, 1, &w, 0, nullptr);
    }
    r.drawFrame(win, render::Scene{});
}

TEST_F(RendererGpu, StarsAndSkyMap) {
    const Shot plain = shoot(skyCamera(0.5f), "night.png");

    // A small sky map with a bright band and a few bright catalogue stars
    // spread over the sky.
    assets::SkyMap map;
    map.width = 64;
    map.height = 32;
    map.mipCount = 3;
    map.texels.assign(size_t(map.levelOffset(3)), 0);
    for (uint32_t x = 0; x < 64; ++x)
        for (uint32_t y = 12; y < 20; ++y)
            map.texels[y * 64 + x] = 255;
    for (uint64_t i = 64 * 32; i < map.texels.size(); ++i)
        map.texels[i] = 200;
    render::StarField field;
    for (int i = 0; i < 400; ++i)
        field.stars.push_back({float(std::fmod(i * 2.399963, 6.283185)),
                               float(std::asin(std::fmod(i * 0.618034, 2.0) - 1.0)), 0.0f, 0.5f});

    vkcore::PipelineDesc base;
    const render::VertexLayout layout = render::staticVertexLayout();
    base.vertexBindings = layout.bindings;
    base.vertexAttributes = layout.attributes;
    base.layout = r.pipelineLayout;
    base.colorFormat = r.swapchain.format;
    base.depthFormat = VK_FORMAT_D32_SFLOAT;
    r.sky.destroy(r.context);
    EXPECT_EQ(r.sky.skyPipeline, VK_NULL_HANDLE);
    r.sky.create(r.context, base, kShaders, field, &map, 300);
    EXPECT_TRUE(r.sky.hasMap);
    EXPECT_EQ(r.sky.starCount, 700u);
    EXPECT_FALSE(r.sky.cells.empty());

    const Shot stars = shoot(skyCamera(0.5f), "stars.png");
    ASSERT_EQ(stars.rgb.size(), plain.rgb.size());
    int brighter = 0;
    for (size_t i = 0; i < stars.rgb.size(); i += 3)
        if (stars.rgb[i] + stars.rgb[i + 1] + stars.rgb[i + 2] >
            plain.rgb[i] + plain.rgb[i + 1] + plain.rgb[i + 2] + 60)
            ++brighter;
    EXPECT_GT(brighter, 10) << "no star shows";

    // A map whose bytes do not match its mip chain is ignored, and so is one
    // with more levels than its size has (no image could hold them).
    assets::SkyMap bad = map;
    bad.texels.pop_back();
    assets::SkyMap deep = map;
    deep.width = deep.height = 2;
    deep.mipCount = 3;
    deep.texels.assign(size_t(deep.levelOffset(3)), 100);
    for (const assets::SkyMap* m : {&bad, &deep}) {
        vkDeviceWaitIdle(r.context.device); // the last frame may still use the sky
        r.sky.destroy(r.context);
        r.sky.create(r.context, base, kShaders, render::StarField{}, m, 300);
        EXPECT_FALSE(r.sky.hasMap) << m->width;
        EXPECT_EQ(r.sky.starCount, 0u);
        r.drawFrame(win, skyCamera(0.5f));
    }
}

TEST_F(RendererGpu, ScreenshotThatCannotBeWritten) {
    r.screenshotRequest = dir + "/no/such/folder/shot.png";
    testing::internal::CaptureStdout();
    r.drawFrame(win, render::Scene{});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("screenshot: " + dir + "/no/such/folder/shot.png"), std::string::npos);
    EXPECT_FALSE(r.lastScreenshotOk);
    EXPECT_TRUE(r.screenshotRequest.empty());
    EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
    const Shot next = shoot(render::Scene{}, "next.png"); // no retry, and the next one works
    EXPECT_EQ(next.width, 320);

    // Images that cannot be copied from are never read: the request fails and
    // the frame is drawn as usual.
    const VkImageUsageFlags usage = r.swapchain.usage;
    r.swapchain.usage &= ~VkImageUsageFlags(VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    r.screenshotRequest = dir + "/unreadable.png";
    testing::internal::CaptureStderr();
    r.drawFrame(win, render::Scene{});
    const std::string err = testing::internal::GetCapturedStderr();
    r.swapchain.usage = usage;
    EXPECT_NE(err.find("unreadable.png not taken"), std::string::npos) << err;
    EXPECT_FALSE(r.lastScreenshotOk);
    EXPECT_TRUE(r.screenshotRequest.empty());
    EXPECT_FALSE(std::filesystem::exists(dir + "/unreadable.png"));
}

TEST_F(RendererGpu, SetUpFailures) {
    r.shutdown(); // one surface per window: make room for the next renderers

    // A missing display font: its table stays empty, the rest goes on.
    render::Renderer noFont;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    noFont.init(win, kShaders, kBody, dir + "/nope.ttf", true);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("font " + dir + "/nope.ttf: cannot open " + dir + "/nope.ttf\n"), std::string::npos)
        << err;
    EXPECT_TRUE(noFont.glyphTables[2].glyphs.empty());
    EXPECT_EQ(noFont.glyphTables[0].glyphs.size(), 224u);
    EXPECT_FLOAT_EQ(noFont.measureText("abc", 20, render::kFontDisplay), 30.0f);
    render::DrawList list;
    noFont.drawText(list, 0, 0, "abc", {1, 1, 1, 1}, 20, render::kFontDisplay);
    EXPECT_TRUE(list.empty());
    noFont.drawText(list, 0, 0, "abc", {1, 1, 1, 1}, 20);
    render::Scene s;
    s.drawList = &list;
    noFont.drawFrame(win, s);
    noFont.shutdown();

    // A missing shader folder is fatal, with the file named.
    render::Renderer noShaders;
    testing::internal::CaptureStdout();
    try {
        noShaders.init(win, dir + "/missing", kBody, kDisplay, true);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "failed to open " + dir + "/missing/mesh.vert.spv");
    }
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStderr();
    noShaders.shutdown(); // releases what was made
    const std::string left = testing::internal::GetCapturedStderr();
    EXPECT_EQ(left.find("still live"), std::string::npos) << left;

    // A file that is not SPIR-V.
    const std::string bad = dir + "/bad";
    std::filesystem::create_directories(bad);
    for (const char* f : {"mesh.vert.spv", "world.frag.spv", "ui.frag.spv"}) {
        std::ofstream(bad + "/" + f) << "not a shader";
    }
    render::Renderer badShaders;
    testing::internal::CaptureStdout();
    try {
        badShaders.init(win, bad, kBody, kDisplay, true);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "failed to create shader module");
    }
    testing::internal::GetCapturedStdout();
    badShaders.shutdown();
}
