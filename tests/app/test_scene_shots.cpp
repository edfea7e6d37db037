// The generated world drawn by the real renderer on lavapipe under Xvfb:
// the title sea, the crew on deck and the diver at the wreck, saved as PNGs.

#include "tests/app/scene_fixture.hpp"
#include "tests/vkcore/gpu_env.hpp"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using scene_test::Fixture;

const std::string kShaders = std::string(VN_PROGRAM_DIR) + "/shaders";
const std::string kBody = std::string(VN_PROGRAM_DIR) + "/assets/fonts/andika_bold.ttf";
const std::string kDisplay = std::string(VN_PROGRAM_DIR) + "/assets/fonts/im_fell.ttf";

int srgb8(float c) {
    const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return int(std::lround(s * 255.0f));
}

struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    glm::vec3 mean() const {
        glm::dvec3 sum(0);
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) sum += glm::dvec3(rgb[i], rgb[i + 1], rgb[i + 2]);
        return glm::vec3(sum / double(rgb.size() / 3));
    }
    // Distinct colours, coarsely binned.
    size_t colours() const {
        std::vector<bool> seen(32 * 32 * 32);
        size_t n = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            const size_t k = size_t(rgb[i] / 8) * 1024 + size_t(rgb[i + 1] / 8) * 32 + rgb[i + 2] / 8;
            if (!seen[k]) seen[k] = true, ++n;
        }
        return n;
    }
};

// Mean absolute difference per channel, and the share of pixels off by more
// than 24 levels in some channel.
std::pair<double, double> difference(const Shot& a, const Shot& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return {255.0, 1.0};
    double sum = 0;
    size_t off = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        int worst = 0;
        for (int k = 0; k < 3; ++k) {
            const int d = std::abs(int(a.rgb[i + size_t(k)]) - int(b.rgb[i + size_t(k)]));
            sum += d;
            worst = std::max(worst, d);
        }
        off += worst > 24;
    }
    const double pixels = double(a.rgb.size() / 3);
    return {sum / (pixels * 3), double(off) / pixels};
}

class SceneShots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vntest::useLavapipe(); }

    void SetUp() override {
        window::Config c;
        c.title = "scene test";
        c.width = 800;
        c.height = 450;
        c.startHidden = false;
        fx.app.window.create(c);
        fx.app.renderer.init(fx.app.window, kShaders, kBody, kDisplay, false);
        // Suite and name: both suites have a FastDrawingMatchesReference,
        // and ctest runs them at once.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = vntest::scratchDir(std::string(info->test_suite_name()) + "." + info->name());
    }

    Shot shoot(const std::string& name, float t) {
        fx.app.runTime = t;
        fx.app.frameClock = 10.0 + double(t);
        const std::string path = dir + "/" + name;
        // A few frames first: the diver's easing and the cache settle.
        for (int i = 0; i < 3; ++i) {
            render::Scene scene;
            fx.app.buildScene(scene);
            if (i == 2) fx.app.renderer.screenshotRequest = path;
            testing::internal::CaptureStdout();
            fx.app.renderer.drawFrame(fx.app.window, scene);
            testing::internal::GetCapturedStdout();
            fx.app.releaseScene(scene);
        }
        EXPECT_TRUE(fx.app.renderer.lastScreenshotOk) << path;
        Shot s;
        int n = 0;
        unsigned char* px = stbi_load(path.c_str(), &s.width, &s.height, &n, 3);
        EXPECT_NE(px, nullptr) << path;
        if (px) {
            s.rgb.assign(px, px + size_t(s.width) * size_t(s.height) * 3);
            stbi_image_free(px);
        }
        return s;
    }

    Fixture fx{true};
    std::string dir;
};

TEST_F(SceneShots, TitleDeckAndWreck) {
    // Each view with the culling rules and without: what they leave out
    // must not show.
    auto compare = [&](const std::string& name, const Shot& culled) {
        fx.app.world.culling = false;
        const Shot full = shoot(name + "_full.png", 4.0f);
        fx.app.world.culling = true;
        const auto [mean, share] = difference(culled, full);
        EXPECT_LT(mean, 0.5) << name;
        EXPECT_LT(share, 0.002) << name;
        std::printf("%s: culled vs full: mean difference %.3f, %.4f%% of pixels off\n", name.c_str(), mean,
                    share * 100);
    };
    fx.app.link.reset();
    const Shot title = shoot("title.png", 4.0f);
    EXPECT_GT(title.colours(), 20u) << "sky and sea";
    compare("title", title);

    fx.newLink();
    fx.deck();
    fx.app.cameraYaw = 0.9f;
    fx.app.cameraPitch = 0.3f;
    const Shot deck = shoot("deck.png", 4.0f);
    EXPECT_GT(deck.colours(), 40u) << "a boat and its crew";
    fx.app.cameraYaw = 0.9f;
    compare("deck", deck);

    // The crew in a dive, seen from the deck: the wreck lies below the sea.
    fx.dive();
    fx.link->slot = 2;
    fx.app.cameraYaw = 0.9f;
    const Shot above = shoot("dive_deck.png", 4.0f);
    fx.app.cameraYaw = 0.9f;
    compare("dive_deck", above);

    fx.dive();
    const Shot dive = shoot("dive.png", 4.0f);
    compare("dive", dive);
    EXPECT_GT(dive.colours(), 20u) << "the wreck in the murk";
    // Under water the fog colour dominates.
    const glm::vec3 fog(srgb8(0.04f), srgb8(0.09f), srgb8(0.14f));
    const glm::vec3 mean = dive.mean();
    EXPECT_LT(glm::length(mean - fog), 40.0f) << mean.x << " " << mean.y << " " << mean.z;
}

// The renderer's depth pass, per-stream shaders and late sky against the
// plain drawing (sky first, one shader for every stream), over one built
// scene: only pixels where two surfaces lie at one depth may differ.
TEST_F(SceneShots, FastDrawingMatchesReference) {
    auto load = [](const std::string& path) {
        Shot s;
        int n = 0;
        unsigned char* px = stbi_load(path.c_str(), &s.width, &s.height, &n, 3);
        EXPECT_NE(px, nullptr) << path;
        if (px) {
            s.rgb.assign(px, px + size_t(s.width) * size_t(s.height) * 3);
            stbi_image_free(px);
        }
        return s;
    };
    auto check = [&](const std::string& name) {
        shoot(name + "_settle.png", 4.0f);
        render::Scene scene;
        fx.app.buildScene(scene);
        Shot shots[2];
        for (int reference = 0; reference < 2; ++reference) {
            fx.app.renderer.referenceDrawing = reference == 1;
            const std::string path = dir + "/" + name + (reference ? "_reference.png" : "_fast.png");
            fx.app.renderer.screenshotRequest = path;
            testing::internal::CaptureStdout();
            fx.app.renderer.drawFrame(fx.app.window, scene);
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(fx.app.renderer.lastScreenshotOk) << path;
            shots[reference] = load(path);
        }
        fx.app.renderer.referenceDrawing = false;
        fx.app.releaseScene(scene);
        const auto [mean, share] = difference(shots[0], shots[1]);
        EXPECT_LT(mean, 0.02) << name;
        EXPECT_LT(share, 0.0001) << name;
        std::printf("%s: fast vs reference: mean difference %.4f, %.4f%% of pixels off\n", name.c_str(), mean,
                    share * 100);
    };
    fx.app.link.reset();
    check("title");
    fx.newLink();
    fx.deck();
    fx.app.cameraYaw = 0.9f;
    fx.app.cameraPitch = 0.3f;
    check("deck");
    fx.dive();
    fx.link->slot = 2;
    check("dive_deck");
    fx.dive();
    check("dive");
}

}  // namespace
