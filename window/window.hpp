#pragma once
// The one game window, over GLFW: creation (windowed and centred, or full
// screen), input callbacks, the frame loop and the small questions the
// renderer, the menus and the game input ask each frame, the button presses
// of the frame's events among them. Main thread only.

#include <cstdint>
#include <functional>
#include <string>

struct GLFWwindow;
struct GLFWmonitor;

namespace window {

struct WindowCallbacks;

struct Config {
    std::string title = "Orlenvask";
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    int monitor = -1;  // out of range means the primary monitor
    bool resizable = true;
    bool center = true;
    bool maximized = false;  // also suppresses centring
    bool stickyKeys = false;
    bool startHidden = true;  // shown after the first frame
};

struct RunOptions {
    float maxDt = 0.1f;
    // Asked each minimised iteration; true keeps the frame callback running.
    std::function<bool()> keepTickingWhenMinimized;
    double minimizedRate = 60.0;  // events awaited at most 1/rate s while minimised
};

struct Frame {
    double startTime = 0;  // GLFW time before polling events
    double time = 0;       // GLFW time after polling; the step is measured to it
    double rawDt = 0;      // time minus the previous step's end
    float dt = 0;          // rawDt clamped to RunOptions::maxDt
    bool minimized = false;
};

class Window {
public:
    Window() = default;
    ~Window();
    // GLFW keeps a pointer to the window: it must not move.
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Function slots called from inside the event poll; empty ones are skipped.
    std::function<void(int key, int scancode, int action, int mods)> onKey;
    std::function<void(std::uint32_t codepoint)> onChar;
    std::function<void(bool focused)> onFocus;
    std::function<void(bool iconified)> onIconify;

    // Initialises GLFW and opens the window; throws std::runtime_error.
    void create(const Config& config);
    // Runs frames until a close is requested; each frame's events come
    // through pollEvents.
    void run(const std::function<void(Frame&)>& frame, const RunOptions& options);
    // Forgets the last poll's button presses, then handles the waiting events.
    void pollEvents();
    // Closes the window and terminates GLFW; harmless when already done.
    void destroy();

    void requestClose();
    bool shouldClose() const;
    void showIfHidden();
    bool isHidden() const { return hidden_; }
    bool isFullscreen() const { return fullscreen_; }
    void setTitle(const std::string& title);

    void framebufferSize(int& width, int& height) const;
    void windowSize(int& width, int& height) const;
    void cursorPos(double& x, double& y) const;
    bool keyDown(int key) const;
    bool mouseDown(int button) const;
    // Whether the button went down during the last pollEvents, even when it
    // was released again before the frame could see it held.
    bool mousePressed(int button) const;
    bool isMinimized() const;
    bool takeResized();

    // Full screen on that monitor's current video mode, or back to the
    // windowed size centred on it; isFullscreen tells what was reached.
    void setFullscreen(bool on, int monitor);
    void setMouseCaptured(bool captured);
    bool mouseCaptured() const { return mouseCaptured_; }

    // The GLFW window (null before create and after destroy), for the renderer.
    GLFWwindow* handle() const { return handle_; }

private:
    friend struct WindowCallbacks;
    GLFWwindow* handle_ = nullptr;
    bool framebufferResized_ = false;
    bool fullscreen_ = false;
    bool mouseCaptured_ = false;
    bool hidden_ = false;
    int windowedWidth_ = 1280;
    int windowedHeight_ = 720;
    static constexpr int kButtons = 8;
    bool buttonPressed_[kButtons] = {};
};

// GLFW's monitor of that index, or the primary one (null without a monitor).
GLFWmonitor* monitorAt(int index);
// Connected monitors, at least 1.
int monitorCount();

}  // namespace window
