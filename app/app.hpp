#pragma once
// The one application object: owns every subsystem object, starts them in a
// fixed order, runs the frame loop and shuts everything down again.

#include "app/args.hpp"
#include "app/client_io.hpp"
#include "app/settings.hpp"
#include "audio/music_mixer.hpp"
#include "audio/sfx_bank.hpp"
#include "audio/sfx_engine.hpp"
#include "audio/stream_audio.hpp"
#include "game/bot.hpp"
#include "game/link.hpp"
#include "net/session.hpp"
#include "render/renderer.hpp"
#include "scene/scene.hpp"
#include "song/song.hpp"
#include "ui/client_state.hpp"
#include "ui/hud.hpp"
#include "ui/game_menus.hpp"
#include "ui/session_binding.hpp"
#include "update/updater.hpp"
#include "voice/pipeline.hpp"
#include "window/window.hpp"

#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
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
    // Once a frame: a started microphone that stopped by itself turns the
    // voice label into the no-microphone notice.
    void watchVoiceInput();
    void startSession();
    // The menu tree, the App's hooks and the session binding; opens the title page.
    void initMenus();
    void startUpdater();
    void startFirstScreen();
    // The guide voices of every song: its recorded lines when all of them
    // load, else lines sung by the synthesizer.
    audio::GuideStems loadGuideVoices();
    // The same from that folder, one subfolder per song id holding 01.wav, 02.wav, ...
    audio::GuideStems loadGuideVoicesFrom(const std::filesystem::path& root);
    void installWindowCallbacks();
    void runLoop();
    // Stops everything run() started, threads first. Safe to call again.
    void shutdown() noexcept;

    // The frame callback and its steps.
    void onFrame(const window::Frame& frame);
    void pollSession(float dt);
    void pollUpdater();
    // Settles an installation that was cut off; logs what was done.
    void recoverUpdate();
    // False (with a log line) for the release this run was just given or that
    // the program folder records as installed: its program reports another
    // version, and installing it again would restart without end.
    bool mayInstallOffered();
    // Sets the renderer's screenshot request when one falls due; returns its
    // path, or empty.
    std::string tickScreenshots(float dt);
    // The heads-up display of the frame (app_hud.cpp).
    void drawHud(render::DrawList& list);
    // The same on any canvas (a recording one in tests).
    void drawHudOn(ui::HudCanvas& canvas);
    // What the HUD screens read of this frame.
    ui::HudView hudView();

    // The generated 3D world of the frame (scene/): camera, projection,
    // hour, fog, lights and the five world streams from the game state.
    void buildScene(render::Scene& scene);
    // Takes back the light lists the scene borrowed, keeping their storage.
    void releaseScene(render::Scene& scene);
    // What the scene reads of the App this frame.
    scene::SceneView sceneView();

    // Creates the link of one side (host or joined) unless it exists.
    void openLink(bool host);
    void startGame(bool host);
    void leaveGame();
    // Destroys the link and the bot (the pipeline lets go of the link's schedule
    // first) and releases the mouse.
    void dropLink();
    // The in-game client's frame (notices, the voice pipeline, the mixer,
    // the link, the bot, the held controls and the events) and the mix of
    // every bus.
    void updateGame(float dt);
    // The music mixer's parameters, the remote voices and the ambience loops
    // of this frame (dt is not used).
    void updateAudioMix(float dt = 0);
    // The link's voice callback: a remote player's packet to that slot's voice.
    void playRemoteVoice(int slot, const std::vector<std::uint8_t>& packet);
    // The line printed every 5 s of a game, with its newline.
    std::string traceLine(std::uint8_t part) const;
    // A command through the link: no text, position as given.
    void sendCommand(std::uint8_t kind, std::int16_t arg = 0, float value = 0, game::Vec2 pos = {});
    // A short notice; the oldest goes past four. Empty texts are ignored.
    void pushToast(std::string text);
    // Like the toasts, the newest few: a flood of strokes stays a few words.
    static constexpr std::size_t kMaxPopups = 4;
    void pushPopup(ui::Popup popup);

    // In-game input: one key event (true when the game took it), the held
    // controls and the camera orbit of this frame, and the grade of a press
    // against the nearest beat (1 on it, 0.5 at 0.16 s, 0 further or without a song).
    bool onGameKey(int key, int action);
    void gatherInput(float dt);
    float beatPulse(double now) const;
    // Whether a menu page is open: the menus then take the keys and the mouse.
    bool menuPageOpen() const;

    // Game events to sounds, flashes and notices; also watches the crew come and go.
    void onGameEvents(const std::vector<game::Event>& events);
    // A sound heard quietly on the boat: a quarter, muffled, for all but the diver.
    void playCueDiverQuiet(int clip, float volume);
    // A sound from the boat heard under water: fainter and muffled with the diver's depth.
    void playCueAtDepth(int clip, float volume);
    // The key-cap label of a GLFW key, "[" name "]"; "[]" for keys without a name.
    std::string keyLabel(int key) const;

    // Whether I am the diver of the dive under way.
    bool isLocalDiver() const;
    // The post bits of my player slot; 0 without a link or a slot.
    std::uint8_t localPosts() const;

    // Guide practice (mode Practice) and ear tuning (mode TuneEar): one song
    // looping on the local clock, judged line by line or timed shout by shout.
    void startGuide(bool tuneEar);
    void restartGuide();
    void stopGuide();
    void updateGuide(float dt);
    // Presses only; true for every press.
    bool onGuideKey(int key, int action);
    // The latency calibration pages (mode Welcome).
    void openCalibration();
    void setCalibrationPage(int page);
    void closeCalibration();
    void calibrationKey(int key);
    // The guide screen (modes Practice and TuneEar) and the calibration
    // pages (mode Welcome) on the frame's HUD.
    void drawGuide(ui::Hud& hud);
    void drawCalibration(ui::Hud& hud);
    // The title page, and the menus closed.
    void showMainMenu();
    void closeMenus();

    // The window's key and character callbacks.
    void onKey(int key, int scancode, int action, int mods);
    void onChar(std::uint32_t codepoint);

    // The menus over the frame's 2D list, while a page is open.
    void drawMenus(render::DrawList& list);
    // The menus' scale for a framebuffer height: 1 at 720, 1.5 at 1080, 2 at 1440.
    static float menuScale(float height);
    // The same, at most what lets the wide pages (600 at scale 1) fit the width.
    static float menuScale(float width, float height);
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
    bool microphoneWatched = false;  // the label names a running microphone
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

    // Guide practice, ear tuning and calibration.
    std::unique_ptr<song::Schedule> guideSchedule;  // exactly while a guide mode runs
    int guideSong = -1;
    std::uint8_t guidePart = 2;  // 1 call, 2 response
    double guideStart = 0;       // local clock time the song starts
    float guidePump = 0;
    std::deque<voice::LineScore> guideHistory;  // newest 6
    std::vector<double> latencySamples;
    float measuredLatency = -1;  // below 0: not measured yet
    std::vector<song::Beat> guideBeats;  // scratch of the shout matching
    int calibrationPage = 0;  // 0 welcome, 1 explanation, 2 measuring, 3 result
    bool calibrationReturn = false;
    bool latencyKept = false;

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
    std::deque<Popup> popups;  // oldest first, at most kMaxPopups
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
    // The HUD: its context with the kept scratch texts, the scale of this
    // frame, and the frame's 2D list, kept and cleared.
    ui::Hud hud;
    float hudScale = 1.0f;
    std::string hudHostLabel;  // this frame's hostLabel(), which the view points at
    render::DrawList frameList;
    double lastRenameTime = -10;  // frameClock of the last rename sent

    // The scene's state between frames: the streams keep their storage,
    // the wreck and the boat's fixed parts are built once, the diver as
    // drawn, the boat's motion.
    scene::SceneState world;
    float traceTimer = 0;
    int ambienceLoop = -1;
    int underwaterLoop = -1;

    // Where the in-game client plays sounds and the mix and reads the input:
    // the real engines and the window unless a test puts its own in place.
    EngineSound engineSound{sfx, sfxBank};
    EngineMix engineMix{mixer, stream};
    WindowInput windowInput{window};
    SoundSeam* sound = &engineSound;
    MixSeam* mix = &engineMix;
    InputSeam* input = &windowInput;

    // The built-in join-code server, "host:1200", or empty when the build names none.
    static std::string defaultRendezvous();

private:
    SettingsValues settingsValues() const;
    void applySettingsValues(const SettingsValues& values);
    void setMasterVolumes();
};
