/*
 * Owns one GLFW window and runs the frame loop on it. create() starts GLFW, opens the window and
 * stores the object's address in it; the static callbacks use that address to pass events to the
 * handlers or to set flags that are read later. run() polls events, measures the frame time and
 * calls the frame callback until the window is asked to close. GLFW itself lives and dies with the
 * window, since destroy() shuts it down too. A null handle means no window is open, and the
 * methods check for it.
 */
#include "window/window.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <iterator>
#include <iostream>
#include <stdexcept>

namespace window {

namespace {

// Yields the address stored by create(), so the Window must not move in memory while it is open.
Window* self(GLFWwindow* w) {
    return static_cast<Window*>(glfwGetWindowUserPointer(w));
}

void reportGlfwError(int code, const char* description) {
    std::cerr << "glfw: " << (description ? description : "error") << " (0x" << std::hex << code
              << std::dec << ")" << std::endl;
}

}  // namespace

// The callbacks need the window's private resize flag.
struct WindowCallbacks {
    static void framebufferSize(GLFWwindow* w, int, int) {
        if (Window* win = self(w)) win->framebufferResized_ = true;
    }
    static void key(GLFWwindow* w, int key, int scancode, int action, int mods) {
        if (Window* win = self(w); win && win->onKey) win->onKey(key, scancode, action, mods);
    }
    static void character(GLFWwindow* w, unsigned int codepoint) {
        if (Window* win = self(w); win && win->onChar) win->onChar(codepoint);
    }
    static void focus(GLFWwindow* w, int focused) {
        if (Window* win = self(w); win && win->onFocus) win->onFocus(focused == GLFW_TRUE);
    }
    static void iconify(GLFWwindow* w, int iconified) {
        if (Window* win = self(w); win && win->onIconify) win->onIconify(iconified == GLFW_TRUE);
    }
    // Presses are latched here, so a click pressed and released within one poll is still seen by
    // mousePressed(). Releases are ignored.
    static void mouseButton(GLFWwindow* w, int button, int action, int) {
        Window* win = self(w);
        if (win && action == GLFW_PRESS && button >= 0 && button < Window::kButtons) win->buttonPressed_[button] = true;
    }
};

// An index out of range falls back to the primary monitor. The result can still be null when no
// monitor is connected, so callers test it.
GLFWmonitor* monitorAt(int index) {
    int count = 0;
    GLFWmonitor** list = glfwGetMonitors(&count);
    if (list && index >= 0 && index < count) return list[index];
    return glfwGetPrimaryMonitor();
}

int monitorCount() {
    int count = 0;
    glfwGetMonitors(&count);
    return std::max(count, 1);
}

Window::~Window() {
    // A window left open would keep GLFW calling into a destroyed object.
    destroy();
}

void Window::create(const Config& config) {
    // Set before glfwInit() so that errors during start-up are reported as well; GLFW allows this
    // call before initialization.
    glfwSetErrorCallback(reportGlfwError);
    if (!glfwInit()) throw std::runtime_error("glfwInit failed");
    if (!glfwVulkanSupported()) {
        glfwTerminate();
        throw std::runtime_error("GLFW reports no Vulkan support");
    }

    // Hints persist from one window creation to the next, so they are reset first. GLFW_NO_API
    // stops GLFW from creating an OpenGL context, which a Vulkan surface can't be combined with.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_RESIZABLE, config.resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, config.startHidden ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHint(GLFW_MAXIMIZED, config.maximized ? GLFW_TRUE : GLFW_FALSE);

    // Kept even when starting in full screen, because setFullscreen() needs a size to return to.
    windowedWidth_ = config.width;
    windowedHeight_ = config.height;

    GLFWmonitor* monitor = monitorAt(config.monitor);
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;

    if (config.fullscreen && mode) {
        // Asking for the monitor's current colour depth and refresh rate lets GLFW keep the video
        // mode instead of switching it.
        glfwWindowHint(GLFW_RED_BITS, mode->redBits);
        glfwWindowHint(GLFW_GREEN_BITS, mode->greenBits);
        glfwWindowHint(GLFW_BLUE_BITS, mode->blueBits);
        glfwWindowHint(GLFW_REFRESH_RATE, mode->refreshRate);
        handle_ = glfwCreateWindow(mode->width, mode->height, config.title.c_str(), monitor, nullptr);
        fullscreen_ = handle_ != nullptr;
    } else {
        handle_ = glfwCreateWindow(config.width, config.height, config.title.c_str(), nullptr, nullptr);
        if (handle_ && config.center && !config.maximized && mode) {
            int mx = 0, my = 0;
            glfwGetMonitorPos(monitor, &mx, &my);
            // The monitor's position is added because desktop coordinates span all monitors. A
            // 1280x720 window on a 2560x1440 monitor at (1920, 0) goes to (2560, 360).
            glfwSetWindowPos(handle_, mx + (mode->width - config.width) / 2,
                             my + (mode->height - config.height) / 2);
        }
        fullscreen_ = false;
    }
    if (!handle_) {
        glfwTerminate();
        throw std::runtime_error("failed to create window");
    }
    // Read back from the window rather than from the config, since GLFW ignores the visibility
    // hint for full screen windows.
    hidden_ = glfwGetWindowAttrib(handle_, GLFW_VISIBLE) == GLFW_FALSE;

    // Has to be set before events arrive, as the callbacks drop whatever comes while it is null.
    glfwSetWindowUserPointer(handle_, this);
    glfwSetFramebufferSizeCallback(handle_, WindowCallbacks::framebufferSize);
    glfwSetKeyCallback(handle_, WindowCallbacks::key);
    glfwSetCharCallback(handle_, WindowCallbacks::character);
    glfwSetWindowFocusCallback(handle_, WindowCallbacks::focus);
    glfwSetWindowIconifyCallback(handle_, WindowCallbacks::iconify);
    glfwSetMouseButtonCallback(handle_, WindowCallbacks::mouseButton);
    if (config.stickyKeys) glfwSetInputMode(handle_, GLFW_STICKY_KEYS, GLFW_TRUE);
}

void Window::run(const std::function<void(Frame&)>& frameCallback, const RunOptions& options) {
    if (!handle_) return;
    double previousEnd = glfwGetTime();
    while (!glfwWindowShouldClose(handle_)) {
        Frame frame;
        frame.startTime = glfwGetTime();
        pollEvents();
        frame.minimized = isMinimized();
        // While minimized the loop sleeps instead of spinning. It either wakes at least
        // minimizedRate times a second and still runs the frame, or blocks until an event; then
        // the clock is restarted so the time asleep doesn't count in the next frame.
        if (frame.minimized) {
            if (options.keepTickingWhenMinimized && options.keepTickingWhenMinimized()) {
                glfwWaitEventsTimeout(1.0 / options.minimizedRate);
            } else {
                glfwWaitEvents();
                previousEnd = glfwGetTime();
                continue;
            }
        }
        frame.time = glfwGetTime();
        frame.rawDt = frame.time - previousEnd;
        // dt is capped while rawDt keeps the real time: with a maxDt of 0.1, a stall of 2 s gives
        // 0.1 and 2.
        frame.dt = static_cast<float>(std::min(static_cast<double>(options.maxDt), frame.rawDt));
        if (frameCallback) frameCallback(frame);
        // A window created hidden appears only after the first frame callback has run, so it
        // needn't show up empty.
        showIfHidden();
        // Takes the time from before the callback, so the callback's own duration is counted in
        // the next frame.
        previousEnd = frame.time;
    }
}

void Window::pollEvents() {
    // Must come before polling, which fills the flags again; a press thus lasts until the next
    // poll.
    std::fill(std::begin(buttonPressed_), std::end(buttonPressed_), false);
    glfwPollEvents();
}

// Calling it twice is harmless, because the second call finds no handle; the destructor relies on
// this after an explicit destroy().
void Window::destroy() {
    if (!handle_) return;
    glfwDestroyWindow(handle_);
    handle_ = nullptr;
    hidden_ = false;
    fullscreen_ = false;
    mouseCaptured_ = false;
    glfwTerminate();
}

void Window::requestClose() {
    if (handle_) glfwSetWindowShouldClose(handle_, GLFW_TRUE);
}

bool Window::shouldClose() const {
    // Having no window counts as closing, so a caller's loop also ends after destroy().
    return !handle_ || glfwWindowShouldClose(handle_);
}

void Window::showIfHidden() {
    if (handle_ && hidden_) {
        hidden_ = false;
        glfwShowWindow(handle_);
    }
}

void Window::setTitle(const std::string& title) {
    if (handle_) glfwSetWindowTitle(handle_, title.c_str());
}

void Window::framebufferSize(int& width, int& height) const {
    if (!handle_) {
        width = height = 0;
        return;
    }
    glfwGetFramebufferSize(handle_, &width, &height);
}

void Window::windowSize(int& width, int& height) const {
    if (!handle_) return;
    int w = 0, h = 0;
    glfwGetWindowSize(handle_, &w, &h);
    // The caller's values stay as they are without a window or when a side is zero, unlike
    // framebufferSize(), which reports zeros.
    if (w > 0 && h > 0) {
        width = w;
        height = h;
    }
}

void Window::cursorPos(double& x, double& y) const {
    if (!handle_) {
        x = y = 0;
        return;
    }
    glfwGetCursorPos(handle_, &x, &y);
}

bool Window::keyDown(int key) const {
    // GLFW raises an error for codes outside its range, among them GLFW_KEY_UNKNOWN (-1), so they
    // are answered as not pressed.
    return handle_ && key >= GLFW_KEY_SPACE && key <= GLFW_KEY_LAST &&
           glfwGetKey(handle_, key) == GLFW_PRESS;
}

bool Window::mouseDown(int button) const {
    return handle_ && button >= GLFW_MOUSE_BUTTON_1 && button <= GLFW_MOUSE_BUTTON_LAST &&
           glfwGetMouseButton(handle_, button) == GLFW_PRESS;
}

bool Window::mousePressed(int button) const {
    return handle_ && button >= 0 && button < kButtons && buttonPressed_[button];
}

bool Window::isMinimized() const {
    if (!handle_) return false;
    int w = 0, h = 0;
    glfwGetFramebufferSize(handle_, &w, &h);
    // A framebuffer with no area counts as minimized even if the window isn't iconified, because
    // there is nothing to draw into.
    return w == 0 || h == 0 || glfwGetWindowAttrib(handle_, GLFW_ICONIFIED) == GLFW_TRUE;
}

// Reading clears the flag, so one resize is reported once, however many events it caused.
bool Window::takeResized() {
    bool was = framebufferResized_;
    framebufferResized_ = false;
    return was;
}

void Window::setFullscreen(bool on, int monitorIndex) {
    if (!handle_) return;
    GLFWmonitor* monitor = monitorAt(monitorIndex);
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (on && mode) {
        glfwSetWindowMonitor(handle_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
        fullscreen_ = true;
    } else {
        // Going back to a window, or having no video mode, restores the stored size centred on the
        // monitor. Without a mode there is nothing to centre in, so it goes 100 units in from the
        // corner.
        int mx = 0, my = 0;
        if (monitor) glfwGetMonitorPos(monitor, &mx, &my);
        int x = mx + 100, y = my + 100;
        if (mode) {
            x = mx + (mode->width - windowedWidth_) / 2;
            y = my + (mode->height - windowedHeight_) / 2;
        }
        glfwSetWindowMonitor(handle_, nullptr, x, y, windowedWidth_, windowedHeight_, GLFW_DONT_CARE);
        fullscreen_ = false;
    }
    // Set by hand so that the next takeResized() reports the switch even if GLFW sends no size
    // event.
    framebufferResized_ = true;
}

void Window::setMouseCaptured(bool captured) {
    // The wish is recorded even without a window, but it is applied to GLFW only when one is open.
    mouseCaptured_ = captured;
    if (!handle_) return;
    glfwSetInputMode(handle_, GLFW_CURSOR, captured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
    // Raw motion skips the desktop's pointer scaling and acceleration; GLFW offers it only on some
    // systems, hence the check.
    if (glfwRawMouseMotionSupported())
        glfwSetInputMode(handle_, GLFW_RAW_MOUSE_MOTION, captured ? GLFW_TRUE : GLFW_FALSE);
}

}  // namespace window
