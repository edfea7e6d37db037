// The window under a real X server (Xvfb): creation, the frame loop, full
// screen, mouse capture, monitors and the clipboard.

#include "platform/clipboard.hpp"
#include "window/window.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Every window in these tests starts from this config, so the 640 by 360 that later checks expect
// comes from here. Fields not set keep the defaults of window::Config.
window::Config smallWindow() {
    window::Config c;
    c.title = "test";
    c.width = 640;
    c.height = 360;
    return c;
}

// X applies size changes asynchronously; wait for the server to agree.
bool waitForWindowSize(window::Window& w, int width, int height) {
    // Each round waits up to 10 ms, so a size that never arrives costs about two seconds before
    // false. glfwWaitEventsTimeout also processes pending events, and it returns early when one
    // comes in.
    for (int i = 0; i < 200; ++i) {
        int ww = 0, wh = 0;
        w.windowSize(ww, wh);
        if (ww == width && wh == height) return true;
        glfwWaitEventsTimeout(0.01);
    }
    return false;
}

// Visibility is sampled inside the callback because the change falls between two frames: the first
// callback must still see a hidden window, the second a shown one. The close request in the second
// frame is what ends run.
TEST(Window, StaysHiddenUntilTheFirstFrameHasRun) {
    window::Window w;
    w.create(smallWindow());
    ASSERT_NE(w.handle(), nullptr);
    EXPECT_TRUE(w.isHidden());
    EXPECT_EQ(glfwGetWindowAttrib(w.handle(), GLFW_VISIBLE), GLFW_FALSE);

    std::vector<bool> visibleDuringFrame;
    w.run(
        [&](window::Frame&) {
            visibleDuringFrame.push_back(glfwGetWindowAttrib(w.handle(), GLFW_VISIBLE) == GLFW_TRUE);
            if (visibleDuringFrame.size() == 2) w.requestClose();
        },
        window::RunOptions{});
    EXPECT_EQ(visibleDuringFrame, (std::vector<bool>{false, true}));
    EXPECT_FALSE(w.isHidden());
    EXPECT_TRUE(w.shouldClose());
    w.destroy();
}

TEST(Window, StalledFrameReachesTheCallbackAsAClampedStep) {
    window::Window w;
    w.create(smallWindow());
    std::vector<window::Frame> frames;
    w.run(
        [&](window::Frame& f) {
            // Frames are copied out so that the checks can compare neighbouring ones once the loop
            // has ended.
            frames.push_back(f);
            // Sleeping in the first callback lengthens the step measured for the second frame,
            // which is why frames[1] is the stalled one: rawDt keeps the full 0.3 s or more while
            // dt stops at 0.1.
            if (frames.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (frames.size() == 3) w.requestClose();
        },
        window::RunOptions{});
    ASSERT_EQ(frames.size(), 3u);
    const window::Frame& stalled = frames[1];
    EXPECT_GE(stalled.rawDt, 0.3);
    EXPECT_EQ(stalled.dt, 0.1f);
    EXPECT_FALSE(stalled.minimized);
    for (const window::Frame& f : frames) {
        EXPECT_LE(f.startTime, f.time);
        EXPECT_LE(f.dt, 0.1f);
        // The minimum is taken in double and narrowed afterwards. Exact equality holds when the
        // loop rounds in the same order: a rawDt of 0.3 gives 0.1, then 0.1f.
        EXPECT_EQ(f.dt, static_cast<float>(std::min(0.1, f.rawDt)));
    }
    EXPECT_DOUBLE_EQ(frames[2].rawDt, frames[2].time - frames[1].time) << "steps follow each other";
}

TEST(Window, LeavingFullScreenRestoresTheConfiguredSize) {
    window::Window w;
    w.create(smallWindow());
    EXPECT_FALSE(w.isFullscreen());
    ASSERT_TRUE(waitForWindowSize(w, 640, 360));

    // 500 by 400 differs from the config on purpose: the last check can then tell a return to the
    // configured 640 by 360 from a return to the size before full screen.
    glfwSetWindowSize(w.handle(), 500, 400);  // the player drags the window
    ASSERT_TRUE(waitForWindowSize(w, 500, 400));
    // Drops the flag raised by the drag, so that the next takeResized answers for setFullscreen
    // alone.
    w.takeResized();

    const GLFWvidmode* mode = glfwGetVideoMode(window::monitorAt(0));
    ASSERT_NE(mode, nullptr);
    w.setFullscreen(true, 0);
    EXPECT_TRUE(w.isFullscreen());
    EXPECT_TRUE(w.takeResized());
    EXPECT_FALSE(w.takeResized()) << "taking the flag clears it";
    EXPECT_TRUE(waitForWindowSize(w, mode->width, mode->height));

    w.setFullscreen(false, 0);
    EXPECT_FALSE(w.isFullscreen());
    EXPECT_TRUE(w.takeResized());
    EXPECT_TRUE(waitForWindowSize(w, 640, 360));
    w.destroy();
}

TEST(Window, StartsFullScreenOnTheChosenMonitor) {
    window::Config c = smallWindow();
    c.fullscreen = true;
    c.monitor = 7;  // past the last monitor: the primary one
    window::Window w;
    w.create(c);
    EXPECT_TRUE(w.isFullscreen());
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    EXPECT_TRUE(waitForWindowSize(w, mode->width, mode->height));
    // This window never had a windowed size to go back to, so 640 by 360 has to come from the
    // config. The monitor index is -1 because leaving full screen needs none.
    w.setFullscreen(false, -1);
    EXPECT_TRUE(waitForWindowSize(w, 640, 360));
}

TEST(Window, MonitorsFallBackToThePrimaryOne) {
    window::Window w;
    w.create(smallWindow());
    EXPECT_GE(window::monitorCount(), 1);
    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    EXPECT_EQ(window::monitorAt(-1), primary);
    // monitorCount() is the first index past the end, the closest wrong value above the range, as
    // -1 is below it.
    EXPECT_EQ(window::monitorAt(window::monitorCount()), primary);
    EXPECT_EQ(window::monitorAt(0), primary);
}

TEST(Window, MouseCaptureSwitchesTheCursorMode) {
    window::Window w;
    w.create(smallWindow());
    w.setMouseCaptured(true);
    EXPECT_TRUE(w.mouseCaptured());
    // Asks GLFW itself, so a wrapper that merely remembered the flag would not pass.
    EXPECT_EQ(glfwGetInputMode(w.handle(), GLFW_CURSOR), GLFW_CURSOR_DISABLED);
    w.setMouseCaptured(false);
    EXPECT_EQ(glfwGetInputMode(w.handle(), GLFW_CURSOR), GLFW_CURSOR_NORMAL);
}

TEST(Window, SizesAndStateQueries) {
    window::Window w;
    w.create(smallWindow());
    ASSERT_TRUE(waitForWindowSize(w, 640, 360));
    int fw = 0, fh = 0;
    w.framebufferSize(fw, fh);
    EXPECT_EQ(fw, 640);
    EXPECT_EQ(fh, 360);
    EXPECT_FALSE(w.isMinimized());
    EXPECT_FALSE(w.keyDown(GLFW_KEY_F11));
    // GLFW_KEY_UNKNOWN is -1, a value glfwGetKey rejects as an invalid enum.
    EXPECT_FALSE(w.keyDown(GLFW_KEY_UNKNOWN)) << "no key, no GLFW error";
    EXPECT_FALSE(w.mouseDown(GLFW_MOUSE_BUTTON_LEFT));
    w.setTitle("Varnolet");
}

TEST(Window, DestroyTwiceIsHarmless) {
    window::Window w;
    w.create(smallWindow());
    w.destroy();
    EXPECT_EQ(w.handle(), nullptr);
    // Without a window shouldClose answers true, so a loop testing it ends.
    EXPECT_TRUE(w.shouldClose());
    w.destroy();
    w.requestClose();
    w.showIfHidden();
    // The window can be opened again afterwards.
    w.create(smallWindow());
    EXPECT_NE(w.handle(), nullptr);
}

TEST(Clipboard, RoundTripsUtf8Text) {
    window::Window w;
    w.create(smallWindow());
    // Covers UTF-8 sequences of one to four bytes: plain letters, À, the anchor U+2693 and
    // U+1D11E.
    const std::string text = "À l'abordage\u00a0! \u2693 \U0001D11E";
    ASSERT_TRUE(platform::copyToClipboard(text));
    const char* got = glfwGetClipboardString(nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), text);

    EXPECT_TRUE(platform::copyToClipboard("")) << "an empty text still succeeds";
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so the text is refused.
    EXPECT_FALSE(platform::copyToClipboard("bad \xC3\x28 bytes"));
    // The explicit length of 10 (3 + 1 + 6) keeps the embedded NUL; built from the bare literal,
    // the string would stop at "nul".
    EXPECT_FALSE(platform::copyToClipboard(std::string("nul\0inside", 10)));
}

TEST(Clipboard, FailsWithoutTheWindowSystem) {
    EXPECT_FALSE(platform::copyToClipboard("nobody listens"));
}

TEST(Utf8, ValidityTable) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    // The refused rows are, in order, an overlong "/", the surrogate U+D800, U+110000 just past
    // the last code point, a three-byte sequence cut after two, and a lone continuation byte.
    for (Case c : {Case{"plain", true}, Case{"\xC3\xA9t\xC3\xA9", true}, Case{"\xE2\x82\xAC", true},
                   Case{"\xF0\x9D\x84\x9E", true}, Case{"\xC0\xAF", false}, Case{"\xED\xA0\x80", false},
                   Case{"\xF4\x90\x80\x80", false}, Case{"\xE2\x82", false}, Case{"\x80", false}}) {
        EXPECT_EQ(platform::isValidUtf8(c.bytes), c.valid) << c.bytes;
    }
}

}  // namespace
