// The menus drawn by the App into a real window (lavapipe under Xvfb): each
// page saved as a PNG for a look, with a few pixels checked.

#include "app/app.hpp"

#include "tests/platform/support.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <stb_image.h>

namespace {

namespace fs = std::filesystem;
namespace P = ui::pages;
namespace I = ui::items;

struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    int luma(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return (rgb[i] * 2126 + rgb[i + 1] * 7152 + rgb[i + 2] * 722) / 10000;
    }
};

struct Screens : ::testing::Test {
    App app;
    fs::path dir = fs::path(VN_TEST_TMP) / "menu-screens";

    void SetUp() override {
        fs::create_directories(dir);
        app.settingsFile = vntest::scratchDir() / "settings.txt";
        app.args.windowed = true;
        app.args.width = 1280;
        app.args.height = 720;
        app.args.noMic = true;
        app.startSettings();
        app.rendezvous.clear();  // by address: the host page shows the port
        app.startSongs();
        app.startWindow();
        // The built program's shaders; the test runs from its own folder.
        const std::string assets = assetsDir();
        app.renderer.init(app.window, std::string(VN_PROGRAM_DIR) + "/shaders", assets + "/fonts/andika_bold.ttf",
                          assets + "/fonts/im_fell.ttf", false);
        app.startVoice();
        app.startSession();
        app.initMenus();
        app.installWindowCallbacks();
    }
    void TearDown() override { app.shutdown(); }

    void frame() {
        glfwPollEvents();
        window::Frame f;
        f.dt = 1.0f / 60.0f;
        app.onFrame(f);
    }
    Shot shoot(const std::string& name) {
        frame();
        const std::string path = (dir / name).string();
        app.renderer.screenshotRequest = path;
        frame();
        Shot s;
        int n = 0;
        std::uint8_t* px = stbi_load(path.c_str(), &s.width, &s.height, &n, 3);
        EXPECT_NE(px, nullptr) << path;
        if (px) {
            s.rgb.assign(px, px + static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) * 3);
            stbi_image_free(px);
        }
        return s;
    }
    void activate(int id) {
        ui::Page page = app.menus.buildCurrent();
        ui::Item* item = page.find(id);
        ASSERT_NE(item, nullptr) << id;
        app.menus.activate(*item);
    }
    void type(const std::string& text) {
        for (char c : text) app.window.onChar(static_cast<unsigned char>(c));
    }
};

TEST_F(Screens, EveryPageDrawsAndThePauseMenuDimsTheGame) {
    app.menus.setFocus(I::DisplayName);
    type("anne bonny");
    const Shot title = shoot("title.png");
    ASSERT_EQ(title.width, 1280);
    EXPECT_EQ(app.menus.settings.name, "ANNE BONNY");
    // The panel is dark against the bright sky above it; the corners stay sky.
    EXPECT_LT(title.luma(640, 500), 90);
    EXPECT_GT(title.luma(20, 20), 120);
    EXPECT_FALSE(app.menus.hitRects.empty());
    // A tall, narrow window: the panel stays inside it.
    glfwSetWindowSize(app.window.handle(), 600, 1000);
    for (int i = 0; i < 3; ++i) frame();
    const Shot tall = shoot("title-tall.png");
    ASSERT_EQ(tall.width, 600);
    EXPECT_GT(tall.luma(3, 20), 120) << "sky at the left edge, beside the panel";
    EXPECT_GT(tall.luma(596, 20), 120) << "and at the right";
    glfwSetWindowSize(app.window.handle(), 1280, 720);
    for (int i = 0; i < 3; ++i) frame();

    activate(I::Settings);
    shoot("settings.png");
    activate(I::Audio);
    shoot("audio.png");
    app.menus.onEscape();
    app.menus.onEscape();
    ASSERT_EQ(app.menus.currentPageId(), P::Main);

    activate(I::HostGame);
    ASSERT_EQ(app.menus.currentPageId(), P::Host);
    const std::string code = app.menus.buildCurrent().find(I::YourCode)->valueText(false);
    // Another program on this machine may hold the game port.
    if (app.session->state() == net::Session::Hosting) {
        EXPECT_EQ(code, "PORT 27155");
    }
    shoot("host.png");
    app.menus.onEscape();
    EXPECT_EQ(app.session->state(), net::Session::Idle);

    activate(I::JoinGame);
    ASSERT_EQ(app.menus.currentPageId(), P::Join);
    type("192.168.1.20:27155");
    EXPECT_EQ(app.menus.settings.join, "192.168.1.20:27155");
    shoot("join.png");
    // The longest address the field takes stays inside the panel.
    app.menus.settings.join = "my-very-long-host-name.harbour.example.org:27155/and-some-more-x";
    shoot("join-long.png");
    app.menus.onEscape();

    // Over a hosted game, Escape opens the pause page and dims the scene.
    std::string error;
    ASSERT_TRUE(app.session->host(0, error)) << error;
    app.startGame(true);
    ASSERT_EQ(app.mode, App::Game);
    const Shot game = shoot("game.png");
    app.window.onKey(GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
    ASSERT_EQ(app.menus.currentPageId(), P::Pause);
    const Shot pause = shoot("pause.png");
    EXPECT_LT(pause.luma(20, 20), game.luma(20, 20) * 0.85) << "the game under the pause menu is dimmed";
}

TEST_F(Screens, TheWebPageRowCopiesItsAddress) {
    app.args.justUpdated = true;
    activate(106);
    EXPECT_EQ(app.menus.buildCurrent().find(106)->valueText(false), "COPIÉ");
    const char* copied = glfwGetClipboardString(app.window.handle());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::string(copied).rfind("https://", 0), 0u);
    shoot("title-updated.png");
}

}  // namespace
