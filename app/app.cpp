// Start-up and shutdown of the App.

#include "app/app.hpp"
#include "app/first_screen.hpp"

#include "audio/clip.hpp"
#include "platform/exe_dir.hpp"
#include "platform/log.hpp"
#include "text/texts.hpp"
#include "update/process.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

const char* programVersion() {
    return VN_VERSION;
}

std::string assetsDir() {
    std::error_code ec;
    std::filesystem::path beside = platform::exeDir() / "assets";
    if (std::filesystem::is_directory(beside / "shanties", ec)) return beside.string();
    return VN_DEV_ASSETS;
}

std::uint64_t fnv1a64(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::uint32_t gameVersionNumber() {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : std::string("varnolet/") + programVersion()) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::uint32_t nameSeed(const std::string& name) {
    return static_cast<std::uint32_t>(fnv1a64(name)) | 1u;
}

std::string App::defaultRendezvous() {
    const std::string host = VN_RENDEZVOUS_HOST;
    return host.empty() ? std::string() : host + ":1200";
}

App::~App() {
    shutdown();
}

int App::run(const Args& commandLine) {
    // Start-up, all on the main thread, in this order: an installation cut
    // off last time settled; settings and the
    // command line's one-run overrides; songs; window; renderer; sound
    // effects; stream output (audio pump thread); voice input (capture
    // thread); network session; the menus; updater; the first screen; window
    // callbacks; then the loop. A failure throws and the destructor shuts
    // down what had started.
    args = commandLine;
    recoverUpdate();
    startSettings();
    startSongs();
    startWindow();
    startRenderer();
    startSoundEffects();
    startStream();
    startVoice();
    startSession();
    initMenus();
    startUpdater();
    startFirstScreen();
    installWindowCallbacks();
    runLoop();
    shutdown();
    return 0;
}

void App::startSettings() {
    loadSettings();
    fileName = menus.settings.name;
    fileRendezvous = rendezvous;
    fileFullscreen = menus.settings.fullscreen;
    if (!args.name.empty()) menus.settings.name = game::cleanPlayerName(args.name);
    if (args.rendezvous != "-") rendezvous = args.rendezvous;
    if (args.windowed) menus.settings.fullscreen = false;
}

void App::startSongs() {
    const std::string folder = assetsDir() + "/shanties";
    std::vector<std::string> errors;
    songs = song::loadFolder(folder, &errors);
    // A file's name and its text may hold control bytes: escaped, so they
    // reach the terminal and the log as text.
    for (const std::string& e : errors) std::cerr << "shanty: " << platform::printable(e) << std::endl;
    if (songs.empty()) throw std::runtime_error("no shanties found in " + platform::printable(folder));
}

void App::startWindow() {
    window::Config config;
    config.title = kProgramName;
    config.width = args.width;
    config.height = args.height;
    config.fullscreen = menus.settings.fullscreen;
    config.monitor = menus.settings.screen;
    window.create(config);
}

void App::startRenderer() {
    const std::string assets = assetsDir();
    renderer.init(window, (platform::exeDir() / "shaders").string(), assets + "/fonts/andika_bold.ttf",
                  assets + "/fonts/im_fell.ttf", args.validation);
}

void App::startSoundEffects() {
    sfx.start();  // silent without an output device
    audio::synthesizeSfxBank(sfxBank);
    if (!audio::loadClip(assetsDir() + "/sfx/creak.wav", sfxBank[audio::SfxBank::kCreak]))
        std::cerr << "sfx: assets/sfx/creak.wav missing, rooms fall without a creak" << std::endl;
    // Both beds start silent; the in-game mix raises them.
    ambienceLoop = sfx.startLoop(sfxBank[audio::SfxBank::kAmbience]);
    underwaterLoop = sfx.startLoop(sfxBank[audio::SfxBank::kUnderwater]);
    sfx.resume();
    setMasterVolumes();
}

void App::setMasterVolumes() {
    // "--mute" holds the outputs silent; the setting keeps its own value.
    const float volume = args.mute ? 0.0f : menus.settings.masterVolume;
    sfx.setMasterVolume(volume);
    stream.setMasterVolume(volume);
}

void App::startStream() {
    stream.init();  // reports a missing output itself and runs without sound
    setMasterVolumes();
    mixer.setSongs(&songs);
    mixer.setStems(loadGuideVoices());
    // Runs on the audio pump thread; the mixer guards its own state.
    stream.start([this](double start, float* out, int frames) { mixer.render(start, out, frames); });
}

audio::GuideStems App::loadGuideVoices() {
    return loadGuideVoicesFrom(std::filesystem::path(assetsDir()) / "pompiste");
}

audio::GuideStems App::loadGuideVoicesFrom(const std::filesystem::path& root) {
    audio::GuideStems stems;
    for (std::size_t s = 0; s < songs.size(); ++s) {
        const std::filesystem::path folder = root / songs[s].id;
        std::error_code ec;
        const bool recorded = std::filesystem::is_directory(folder, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            throw std::filesystem::filesystem_error("guide voices", folder, ec);
        std::vector<std::vector<float>> lines;
        bool complete = recorded;
        for (std::size_t l = 0; complete && l < songs[s].lines.size(); ++l) {
            char name[16];
            std::snprintf(name, sizeof name, "%02d.wav", static_cast<int>(l + 1));
            const std::filesystem::path file = folder / name;
            audio::Clip clip;
            if (!audio::loadClip(file.string(), clip)) {
                std::cerr << "pompiste: " << platform::printable(file.string())
                          << " missing, the synthetic singer sings " << platform::printable(songs[s].id) << std::endl;
                complete = false;
                break;
            }
            std::vector<float> line(clip.size());
            for (std::size_t i = 0; i < clip.size(); ++i) line[i] = clip[i] * (1.0f / 32768.0f);
            lines.push_back(std::move(line));
        }
        if (!complete) lines = audio::buildGuideStems(songs, static_cast<int>(s));
        stems.push_back(std::move(lines));
    }
    return stems;
}

void App::startVoice() {
    std::string label;
    std::string error;
    if (args.botSing || (args.bot && args.micWav.empty() && !args.noMic)) {
        voice::Synth::Settings singer;
        singer.levelDb = -18;
        singer.timingMean = args.botLate;
        singer.timingSpread = 0.03f;
        singer.noiseDb = -75;
        singer.humDb = -120;
        singer.formantScale = 1.0f;
        voice.useBot(singer, nameSeed(playerName()));
        label = text::micNotice("BOT (--bot-sing)");
    } else if (!args.micWav.empty()) {
        label = voice.useFile(args.micWav, &error) ? text::micNotice(args.micWav) : text::noMicNotice(error);
    } else if (args.noMic) {
        label = text::noMicNotice("--no-mic");
    } else {
        // The player reads why in words; the log has the device's code.
        microphoneWatched = voice.useMicrophone(&error);
        label = microphoneWatched ? text::micNotice(voice.sourceLabel())
                                  : text::noMicNotice(text::micFailureReason(voice.capture.failureStep()));
    }
    voiceLabel = text::upperCase(label);
    voice.setVoiceLatency(voiceLatency);
    std::cout << voiceLabel << std::endl;
}

void App::watchVoiceInput() {
    // A microphone unplugged (or its sound server gone) ends the capture
    // thread: from then on the label says it is missing, as at start-up.
    if (!microphoneWatched || voice.capture.isRunning()) return;
    microphoneWatched = false;
    voiceLabel = text::upperCase(text::noMicNotice(text::micFailureReason(voice.capture.failureStep())));
    std::cout << voiceLabel << std::endl;
}

void App::startSession() {
    net::Session::Config config;
    config.maxPlayers = 6;
    config.version = gameVersionNumber();
    config.rendezvous = rendezvous;
    config.forceRelay = false;
    session = std::make_unique<net::Session>(config);
}

void App::startUpdater() {
    std::error_code ec;
    // A released program (its manifest beside it) checks on its own, except
    // in timed test runs; a given server is always asked.
    const bool released = std::filesystem::exists(platform::exeDir() / "manifest.txt", ec) && !(args.quitAfter > 0);
    if (args.updateServer.empty() && !released) return;
    const std::string base = args.updateServer.empty() ? std::string(update::defaultReleaseSite()) : args.updateServer;
    updater = std::make_unique<update::Updater>(base, programVersion(), update::exePath());
    updater->check();
}

void App::startFirstScreen() {
    switch (firstScreen(args, calibrated)) {
    case FirstScreen::Practice:
    case FirstScreen::TuneEar:
        closeMenus();
        startGuide(args.tuneEar);
        break;
    case FirstScreen::Welcome:
        openCalibration();
        break;
    case FirstScreen::Host: {
        std::string error;
        if (session->host(kGamePort, error)) {
            closeMenus();
            startGame(true);
        } else {
            std::cerr << "host: " << error << std::endl;
        }
        break;
    }
    case FirstScreen::Join: {
        // The game starts from the frame once the session reports the connection.
        std::string error;
        if (!session->join(args.join, kGamePort, error))
            std::cerr << "join: " << platform::printable(error) << std::endl;
        break;
    }
    case FirstScreen::Title:
        break;
    }
}

void App::installWindowCallbacks() {
    window.onKey = [this](int key, int scancode, int action, int mods) {
        onKey(key, scancode, action, mods);
    };
    window.onChar = [this](std::uint32_t codepoint) { onChar(codepoint); };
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
    // Threads first: the updater's, the network session (peers are told),
    // the capture thread, the audio pump thread; then the sound-effect
    // engine, the renderer and last the window.
    // Every step is safe to repeat; a failing step is reported and the rest
    // still run.
    auto step = [](const char* what, auto&& stop) {
        try {
            stop();
        } catch (const std::exception& e) {
            std::cerr << "shutdown: " << what << ": " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "shutdown: " << what << ": unknown error" << std::endl;
        }
    };
    step("updater", [this] { updater.reset(); });
    step("session", [this] {
        if (session) session->close();
    });
    step("voice input", [this] {
        voice.stopInput();
        voice.setSchedule(nullptr);
    });
    step("stream output", [this] { stream.shutdown(); });
    step("sound effects", [this] { sfx.shutdown(); });
    step("renderer", [this] { renderer.shutdown(); });
    step("window", [this] { window.destroy(); });
}
