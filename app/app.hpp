#pragma once
// The one application object: owns every subsystem object, starts them in a
// fixed order, runs the frame loop and shuts everything down again.

#include "app/args.hpp"
#include "app/settings.hpp"
#include "audio/music_mixer.hpp"
#include "audio/sfx_bank.hpp"
#include "audio/sfx_engine.hpp"
#include "audio/stream_audio.hpp"
#include "game/bot.hpp"
#include "game/link.hpp"
#include "net/session.hpp"
#include "render/renderer.hpp"
#include "song/song.hpp"
#include "ui/client_state.hpp"
#include "ui/game_menus.hpp"
#include "ui/session_binding.hpp"
#include "update/updater.hpp"
#include "voice/pipeline.hpp"
#include "window/window.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kProgramName = "Varnolet";
// The one version of the program, wherever a version is used.
const char* programVersion();

// The asset folder: <executable folder>/assets when it holds "shanties",
// otherwise the build's own asset folder (a development run). Evaluated at
// every call.
std::string assetsDir();

// The UDP port a hosted game listens on.
inline constexpr std::uint16_t kGamePort = 27155;

// The 64-bit FNV-1a hash of a text's bytes.
std::uint64_t fnv1a64(const std::string& text);
// The game version every peer must match: FNV-1a (32 bits) of "varnolet/<version>".
std::uint32_t gameVersionNumber();
// Seed of the bot and the synthetic singer for a player name: the name's
// 64-bit FNV-1a hash cut to 32 bits, with bit 0 set.
std::uint32_t nameSeed(const std::string& name);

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
    void startSongs();
    void startWindow();
    void startRenderer();
    void startSoundEffects();
    void startStream();
    void startVoice();
    void startSession();
    // The menu tree, the App's hooks and the session binding; opens the title page.
    void initMenus();
    void startUpdater();
    void startFirstScreen();
    // The guide voices of every song: its recorded lines when all of them
    // load, else lines sung by the synthesizer.
    audio::GuideStems loadGuideVoices();
    void installWindowCallbacks();
    void runLoop();
    // Stops everything run() started, threads first. Safe to call again.
    void shutdown() noexcept;

    // The frame callback and its steps.
    void onFrame(const window::Frame& frame);
    void pollSession(float dt);
    void pollUpdater();
    // Sets the renderer's screenshot request when one falls due; returns its
    // path, or empty.
    std::string tickScreenshots(float dt);
    // What the frame shows until the menus and the game screens exist.
    void drawOverlay(render::DrawList& list);
    // The projection and the title view's orbiting camera.
    void setTitleCamera(render::Scene& scene) const;

    // Creates the link of one side (host or joined) unless it exists.
    void openLink(bool host);
    void startGame(bool host);
    void leaveGame();
    // Destroys the link and the bot; the pipeline lets go of the link's schedule first.
    void dropLink();
    // The in-game client's frame (the voice pipeline, the mixer, the link
    // and the bot) and the mix of every bus.
    void updateGame(float dt);
    void updateAudioMix();
    // The link's voice callback: a remote player's packet to that slot's voice.
    void playRemoteVoice(int slot, const std::vector<std::uint8_t>& packet);

    // Whether I am the diver of the dive under way.
    bool isLocalDiver() const;
    // The post bits of my player slot; 0 without a link or a slot.
    std::uint8_t localPosts() const;

    // The window's key and character callbacks.
    void onKey(int key, int scancode, int action, int mods);
    void onChar(std::uint32_t codepoint);

    // The menus over the frame's 2D list, while a page is open.
    void drawMenus(render::DrawList& list);
    // The menus' scale for a framebuffer height: 1 at 720, 1.5 at 1080, 2 at 1440.
    static float menuScale(float height);
    // The App's rows on the title and settings pages (the page-built hook).
    void addMenuRows(int pageId, ui::Page& page);
    // The App's own status line under the menus' title.
    std::optional<ui::StatusLine> menuStatusLine() const;
    // An update downloads, installs or waits for its restart: the menus take no input.
    bool updateBusy() const;

    // The settings file, read once at start-up and rewritten on every change.
    void loadSettings();
    void saveSettings();

    // The settings name, or "Sailor".
    std::string playerName() const;
    // The join code or port shown while hosting; empty otherwise.
    std::string hostLabel() const;
    // Whether the title page sits idle (the updater may download then).
    bool mainMenuIdle() const;

    // Subsystem objects, in the order they are built (and freed in reverse).
    Args args;
    window::Window window;
    render::Renderer renderer;
    audio::SfxEngine sfx;
    audio::SfxBank sfxBank;
    audio::StreamAudio stream;
    audio::MusicMixer mixer;
    voice::Pipeline voice;
    std::vector<song::Song> songs;
    std::unique_ptr<net::Session> session;
    // Its settings are the settings file's menu values; windowed until the file says otherwise.
    ui::GameMenus menus = [] {
        ui::GameMenus m;
        m.settings.fullscreen = false;
        return m;
    }();
    ui::SessionBinding binding;
    std::unique_ptr<game::Link> link;
    std::unique_ptr<game::Bot> bot;
    int mode = Menus;

    // Settings and start-up values.
    std::filesystem::path settingsFile = settingsPath();
    std::string rendezvous = defaultRendezvous();
    std::string fileName;        // the file's own values, written back in place of
    std::string fileRendezvous;  // one-run overrides from the command line
    bool fileFullscreen = false;
    std::string voiceLabel;
    std::unique_ptr<update::Updater> updater;
    bool updateStarted = false;
    bool installTried = false;
    std::string statusText;
    double linkCopiedAt = -std::numeric_limits<double>::infinity();  // last copy of the web address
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

    // In-game client state: written by the game update, the event feedback
    // and the in-game input; read by the HUD and the scene.
    using Toast = ui::Toast;
    using Popup = ui::Popup;
    using WinchTap = ui::WinchTap;
    std::deque<Toast> toasts;  // oldest first, at most 4
    std::deque<Popup> popups;
    float haulFlash = 0, missFlash = 0, dangerFlash = 0, bellFlash = 0;
    int ropeSignalShown = 0;  // 1..4 on the rope panel, 0 none
    float ropeSignalShownAge = 99;
    int ropeSignal = 0;  // the last rope-signal event, for every player
    float ropeSignalAge = 99;
    float cameraYaw = 0;
    float cameraPitch = 0.35f;  // kept in -0.6..1.3
    bool mouseCaptured = false;
    double lastCursor[2] = {0, 0};
    game::Control controlBase{};  // only its lamp flag changes between frames
    std::int32_t lobbyCounter = 0;  // the lobby change counter last acted on
    bool lobbyHadSchedule = false;
    std::uint8_t lastPhase = 0;
    std::string crewNames[6];
    std::uint8_t eventPhase = 0;
    bool lobbySeen = false;
    std::vector<WinchTap> winchTaps;          // this dive, at most 16
    std::deque<voice::BeatScore> beatScores;  // my newest 64 (the beat history)
    ui::LookoutMap lookoutMap;
    bool mouseWasDown = false;
    ui::DiverShown diverShown;
    double renameSentAt = -std::numeric_limits<double>::infinity();
    float traceTimer = 0;
    int ambienceLoop = -1;
    int underwaterLoop = -1;

    // The built-in join-code server, "host:1200", or empty when the build names none.
    static std::string defaultRendezvous();

private:
    SettingsValues settingsValues() const;
    void applySettingsValues(const SettingsValues& values);
    void setMasterVolumes();
};
