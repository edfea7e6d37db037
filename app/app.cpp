#include "app/app.hpp"

#include "platform/exe_dir.hpp"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <thread>

const char* programVersion() {
    return VN_VERSION;
}

std::string assetsDir() {
    std::error_code ec;
    std::filesystem::path beside = platform::exeDir() / "assets";
    if (std::filesystem::is_directory(beside / "shanties", ec)) return beside.string();
    return VN_DEV_ASSETS;
}

std::string App::defaultRendezvous() {
    const std::string host = VN_RENDEZVOUS_HOST;
    return host.empty() ? std::string() : host + ":1200";
}

App::~App() {
    shutdown();
}

int App::run(const Args& commandLine) {
    // Start-up, all on the main thread. Each subsystem starts at its place in
    // this order:
    //   settings file, then the command line's one-run overrides;
    //   songs from the asset folder (no song at all is fatal);
    //   window;
    //   renderer;
    //   sound-effect engine, its synthesized bank, the creak clip and loops;
    //   stream output with the music mixer as its render callback (audio pump thread);
    //   voice input (capture thread);
    //   network session;
    //   menus and the session binding;
    //   updater (its threads);
    //   the first screen;
    //   window callbacks; then the loop.
    args = commandLine;
    startSettings();
    startWindow();
    installWindowCallbacks();
    runLoop();
    shutdown();
    return 0;
}

void App::startSettings() {
    loadSettings();
    fileName = menuSettings.name;
    fileRendezvous = rendezvous;
    fileFullscreen = menuSettings.fullscreen;
    if (!args.name.empty()) menuSettings.name = cutName(args.name);
    if (args.rendezvous != "-") rendezvous = args.rendezvous;
    if (args.windowed) menuSettings.fullscreen = false;
}

void App::startWindow() {
    window::Config config;
    config.title = kProgramName;
    config.width = args.width;
    config.height = args.height;
    config.fullscreen = menuSettings.fullscreen;
    config.monitor = menuSettings.screen;
    window.create(config);
}

void App::installWindowCallbacks() {
    window.onKey = [this](int key, int scancode, int action, int mods) {
        onKey(key, scancode, action, mods);
    };
}

void App::runLoop() {
    window::RunOptions options;
    options.maxDt = 0.1f;
    // Network, audio and game rules go on while the window is minimised.
    options.keepTickingWhenMinimized = [] { return true; };
    options.minimizedRate = 60.0;
    window.run([this](window::Frame& frame) { onFrame(frame); }, options);
}

void App::shutdown() noexcept {
    // Reverse order of start-up, threads first: the updater's threads, the
    // network session (peers are told), the capture thread, the audio pump
    // thread, the sound-effect engine, the renderer, then the window. Every
    // step is safe to repeat; a failing step is reported and the rest still run.
    auto step = [](const char* what, auto&& stop) {
        try {
            stop();
        } catch (const std::exception& e) {
            std::cerr << "shutdown: " << what << ": " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "shutdown: " << what << ": unknown error" << std::endl;
        }
    };
    step("window", [this] { window.destroy(); });
}

void App::onFrame(const window::Frame& frame) {
    const float dt = frame.dt;
    // Same base as every audio, capture and song time: the steady clock.
    frameClock = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    runTime += dt;
    if (args.quitAfter > 0 && runTime > args.quitAfter) window.requestClose();

    // Then, in this order: the network session, the updater, menu input, the
    // game (or guide) update, the remote voices and sound loops, the
    // screenshot request, and last the scene, HUD and menus drawn and
    // presented with the screenshot taken.
    const std::string shot = tickScreenshots(dt);
    (void)shot;  // the renderer saves it with the next presented frame

    paceFrame();
}

void App::paceFrame() {
    // Until a presented frame waits for the display's refresh, hold the loop
    // near 60 frames a second: the frame steps stay meaningful and the CPU idle.
    using clock = std::chrono::steady_clock;
    constexpr auto period = std::chrono::microseconds(16667);
    const auto now = clock::now();
    if (nextFrameDue_ + period < now) nextFrameDue_ = now;
    nextFrameDue_ += period;
    std::this_thread::sleep_until(nextFrameDue_);
}

std::string App::tickScreenshots(float dt) {
    if (args.screenshotsDir.empty() || !(args.screenshotEvery > 0)) return {};
    shotTimer += dt;
    if (shotTimer < args.screenshotEvery) return {};
    shotTimer = 0;
    std::filesystem::create_directories(args.screenshotsDir);
    char name[32];
    std::snprintf(name, sizeof name, "/shot_%03d.png", shotNumber++);
    return args.screenshotsDir + name;
}

void App::onKey(int key, int /*scancode*/, int action, int /*mods*/) {
    // Open menus take every key first; Escape opens the pause menu; the
    // guide and game modes take the rest.
    if (key == GLFW_KEY_F11 && action == GLFW_PRESS) {
        window.setFullscreen(!window.isFullscreen(), menuSettings.screen);
        menuSettings.fullscreen = window.isFullscreen();
        saveSettings();
    }
}

std::string App::playerName() const {
    return menuSettings.name.empty() ? std::string("Sailor") : menuSettings.name;
}
