#pragma once
// The one application object: owns every subsystem object, starts them in a
// fixed order, runs the frame loop and shuts everything down again.

#include "app/args.hpp"
#include "app/settings.hpp"
#include "window/window.hpp"

#include <chrono>
#include <filesystem>
#include <string>

inline constexpr const char* kProgramName = "Varnolet";
// The one version of the program, wherever a version is used.
const char* programVersion();

// The asset folder: <executable folder>/assets when it holds "shanties",
// otherwise the build's own asset folder (a development run). Evaluated at
// every call.
std::string assetsDir();

// The values the menus edit. The App holds them until the menus exist; then
// they live in the menus' own settings record.
struct MenuSettings {
    float masterVolume = 1.0f;
    float mouseSensitivity = 1.0f;
    bool fullscreen = false;
    int screen = 0;  // monitor index
    std::string name;
    std::string join;
};

class App {
public:
    enum Mode : int { Menus = 0, Game = 1, Practice = 2, TuneEar = 3, Welcome = 4 };

    // Builds every member and opens nothing.
    App() = default;
    // Runs the shutdown if run() did not get to it (an exception), so every
    // thread stops before the members it reads are freed.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The whole run: start-up, the window loop, shutdown. Returns 0; a
    // failure throws (the entry point reports it).
    int run(const Args& commandLine);

    // Start-up steps, in the order run() takes them.
    void startSettings();
    void startWindow();
    void installWindowCallbacks();
    void runLoop();
    // Stops everything run() started, in reverse order. Safe to call again.
    void shutdown() noexcept;

    // The frame callback and its steps.
    void onFrame(const window::Frame& frame);
    // The path of the screenshot due this frame, or empty.
    std::string tickScreenshots(float dt);

    // The window's key callback.
    void onKey(int key, int scancode, int action, int mods);

    // The settings file, read once at start-up and rewritten on every change.
    void loadSettings();
    void saveSettings();

    // The settings name, or "Sailor".
    std::string playerName() const;

    // Subsystem objects, in the order they are built (and freed in reverse).
    Args args;
    window::Window window;
    MenuSettings menuSettings;

    int mode = Menus;

    // Settings and start-up values.
    std::filesystem::path settingsFile = settingsPath();
    std::string rendezvous = defaultRendezvous();
    std::string fileName;        // the file's own values, written back in place of
    std::string fileRendezvous;  // one-run overrides from the command line
    bool fileFullscreen = false;
    float voiceLatency = 0.12f;
    bool guideTune = true;
    int lyricsSize = 1;
    float lyricsSlider = 1.0f;
    float mouseSensitivity = 1.0f;
    bool calibrated = false;

    // Clocks and screenshots.
    double frameClock = 0;  // steady clock, seconds, at the top of the frame
    float runTime = 0;      // sum of frame steps
    float shotTimer = 0;
    int shotNumber = 0;

    // The built-in join-code server, "host:1200", or empty when the build names none.
    static std::string defaultRendezvous();

private:
    SettingsValues settingsValues() const;
    void applySettingsValues(const SettingsValues& values);
    void paceFrame();

    // Nothing presents frames yet, so nothing waits for the display.
    std::chrono::steady_clock::time_point nextFrameDue_{};
};
