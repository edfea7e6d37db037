// The HUD screens and the calibration pages drawn by the real renderer over
// the generated world (lavapipe under Xvfb), in windows of every shape from
// tall to wide. The PNGs stay in the test folder for a look.

#include "app/app.hpp"
#include "tests/platform/support.hpp"
#include "tests/ui/hud_states.hpp"
#include "tests/vkcore/gpu_env.hpp"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdio>
#include <string>

namespace {

const std::string kShaders = std::string(VN_PROGRAM_DIR) + "/shaders";
const std::string kBody = std::string(VN_PROGRAM_DIR) + "/assets/fonts/andika_bold.ttf";
const std::string kDisplay = std::string(VN_PROGRAM_DIR) + "/assets/fonts/im_fell.ttf";

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{600, 1000}, {800, 600}, {1280, 720}, {1920, 1080}, {640, 360}};

struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

class HudShots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vntest::useLavapipe(); }

    void open(App& app, Size size) {
        window::Config c;
        c.title = "hud test";
        c.width = size.width;
        c.height = size.height;
        c.startHidden = false;
        c.resizable = false;
        app.window.create(c);
        app.renderer.init(app.window, kShaders, kBody, kDisplay, false);
    }

    // A few frames, the last one saved: the world settles, and the
    // swapchain takes the window's size.
    Shot shoot(App& app, const std::string& path, const std::function<void(render::DrawList&)>& hud) {
        for (int i = 0; i < 3; ++i) {
            render::Scene scene;
            scene.time = app.runTime;
            app.buildScene(scene);
            app.frameList.clear();
            hud(app.frameList);
            scene.drawList = &app.frameList;
            if (i == 2) app.renderer.screenshotRequest = path;
            testing::internal::CaptureStdout();
            app.renderer.drawFrame(app.window, scene);
            testing::internal::GetCapturedStdout();
            app.releaseScene(scene);
        }
        EXPECT_TRUE(app.renderer.lastScreenshotOk) << path;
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
};

TEST_F(HudShots, EveryScreenInWindowsOfEveryShape) {
    const std::filesystem::path dir = vntest::scratchDir();
    for (const Size size : kSizes) {
        App app;
        app.songs = hudstates::songs();
        hudstates::Stage stage(app.songs);
        app.link = std::move(stage.owned);
        app.mode = App::Game;
        app.frameClock = hudstates::kClock;
        app.runTime = 40.0f;
        app.voiceLabel = stage.voiceLabel;
        open(app, size);
        const std::string prefix = std::to_string(size.width) + "x" + std::to_string(size.height) + "_";
        for (const hudstates::Screen screen : hudstates::kScreens) {
            stage.set(screen);
            app.world.diverShown = {stage.diverShown.pos, stage.diverShown.height, stage.diverShown.heading};
            const std::string path = (dir / (prefix + hudstates::screenName(screen) + ".png")).string();
            const Shot shot = shoot(app, path, [&](render::DrawList& list) {
                ui::RendererCanvas canvas(app.renderer, list);
                app.hud.setCanvas(canvas);
                app.hud.keyName = [&app](int key) { return app.keyLabel(key); };
                ui::drawHud(app.hud, stage.view());
            });
            EXPECT_EQ(shot.width, size.width) << path;
            EXPECT_EQ(shot.height, size.height) << path;
        }

        // The calibration pages and ear tuning without a microphone.
        app.link.reset();
        for (int page : {0, 1, 2, 3}) {
            app.setCalibrationPage(page);
            const std::string path = (dir / (prefix + "calibration_" + std::to_string(page) + ".png")).string();
            shoot(app, path, [&](render::DrawList& list) { app.drawHud(list); });
            app.stopGuide();
        }

        // On the title screen with no page open the frame draws the HUD too:
        // its scale follows the window, and "..." stands in the middle.
        app.mode = App::Menus;
        app.closeMenus();
        app.hudScale = 1.0f;
        window::Frame frame;
        frame.dt = 1.0f / 60.0f;
        testing::internal::CaptureStdout();
        app.onFrame(frame);
        testing::internal::GetCapturedStdout();
        EXPECT_FLOAT_EQ(app.hudScale, ui::hudScaleFor({float(size.width), float(size.height)})) << prefix;
        std::printf("%s: shots in %s\n", prefix.c_str(), dir.c_str());
    }
}

}  // namespace
