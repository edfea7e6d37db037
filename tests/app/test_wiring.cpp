// The App's subsystem wiring that needs no window: the updater's start
// rule, the network session with the host link, and the seeds and the game
// version every peer must agree on.

#include "app/app.hpp"

#include "audio/clock.hpp"
#include "audio/output_memory.hpp"
#include "tests/platform/support.hpp"
#include "voice/codec.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The expected hashes are written out as literals instead of being computed, so a change to the
// hashing fails here even if every caller changed along with it. Two builds that hash differently
// would no longer agree with each other.
TEST(Wiring, SeedsAndGameVersionAreTheSharedHashes) {
    EXPECT_EQ(gameVersionNumber(), 0xdd7fadaeu);
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(nameSeed("Sailor"), 0x121300e9u);
    EXPECT_EQ(nameSeed("Anne"), 0xcbe94b67u);
    // A seed is odd whatever the name, so its lowest bit carries no information about the name.
    for (const char* name : {"", "a", "Sailor", "Mary Read"}) EXPECT_EQ(nameSeed(name) & 1u, 1u) << name;
}

TEST(Wiring, UpdaterStartsOnlyWhenWanted) {
    // Nothing listens on port 1, so a started check fails at once.
    const std::string site = "http://127.0.0.1:1/rel";
    struct Case {
        std::string server;
        float quitAfter;
        bool started;
    };
    // No manifest.txt lies beside the test program: only a given server
    // starts it, with or without "--quit-after".
    const Case cases[] = {{"", 0, false}, {"", 5, false}, {site, 0, true}, {site, 5, true}};
    // Each case gets a fresh App, so an updater left by one case can't satisfy the next.
    for (const Case& c : cases) {
        App app;
        app.args.updateServer = c.server;
        app.args.quitAfter = c.quitAfter;
        // The arguments have to be in place before this call, which decides from them whether to
        // create an updater.
        app.startUpdater();
        ASSERT_EQ(app.updater != nullptr, c.started) << c.server << " " << c.quitAfter;
        // The cases that expect no updater end here, because the remaining checks dereference it.
        if (!app.updater) continue;
        // The comparison is >= and not ==, since the check may already have failed and moved on
        // from Checking by the time this line runs.
        EXPECT_GE(app.updater->state.load(), update::Updater::Checking);
        app.pollUpdater();  // a failed check starts nothing
        EXPECT_FALSE(app.updateStarted);
        app.shutdown();
        EXPECT_EQ(app.updater, nullptr) << "the shutdown stops the updater first";
    }
}

TEST(Wiring, HostingOpensTheHostLinkOnTheTitleScreen) {
    App app;
    app.rendezvous.clear();  // join by address only
    // The session is started before initMenus() so that the menus bind to it. The Crew fixture
    // below uses the reverse order when it wants no binding.
    app.startSession();
    app.initMenus();
    EXPECT_EQ(app.hostLabel(), "");
    EXPECT_TRUE(app.mainMenuIdle());
    std::string error;
    // A system-chosen port keeps parallel tests apart.
    ASSERT_TRUE(app.session->host(0, error)) << error;
    // The label is fixed text here although host() was given port 0. A test that needs the port
    // really bound asks session->localPort(), as the joining tests below do.
    EXPECT_EQ(app.hostLabel(), "PORT 27155");

    // This poll turns the hosting session into a host link, so it has to run between host() and
    // the checks on app.link.
    app.pollSession(0.016f);
    ASSERT_NE(app.link, nullptr);
    EXPECT_TRUE(app.link->isHost());
    EXPECT_EQ(app.mode, App::Menus) << "the game itself starts from the menus";
    EXPECT_FALSE(app.mainMenuIdle()) << "no update download while a game is being hosted";
    // Kept only to compare identities: app.link owns the object, and a replaced link would leave
    // this pointer dangling.
    game::Link* first = app.link.get();
    app.startGame(true);
    EXPECT_EQ(app.link.get(), first) << "the link of that side is kept";
    EXPECT_EQ(app.mode, App::Game);
    EXPECT_FALSE(app.menus.isOpen()) << "the game starts with the menus closed";

    // Hosting stopped while back on the title screen drops the host link.
    app.mode = App::Menus;
    app.menus.showMain();
    // Closing acts on the session alone. The link goes in the next pollSession(), which notices
    // that nothing is hosted any more.
    app.session->close();
    app.pollSession(0.016f);
    EXPECT_EQ(app.link, nullptr);
    EXPECT_TRUE(app.mainMenuIdle());

    // With a rendezvous address set, the label waits for a join code instead of showing a port.
    // Nothing listens on port 1, so no code can arrive and change the label before the check.
    app.rendezvous = "127.0.0.1:1";
    app.startSession();
    ASSERT_TRUE(app.session->host(0, error)) << error;
    EXPECT_EQ(app.hostLabel(), "...") << "a join code is on its way";
    app.shutdown();
    // The shutdown leaves the session object in place and only returns it to Idle, so it can still
    // be asked for its state.
    EXPECT_EQ(app.session->state(), net::Session::Idle);
}

TEST(Wiring, RemoteVoicePacketsReachTheirSlot) {
    App app;
    // The memory output takes the place of a sound device, so the stream starts on machines
    // without one.
    ASSERT_TRUE(app.stream.init(audio::MemoryOutput::opener(std::make_shared<audio::MemoryOutput>())));
    voice::Packet packet;
    voice::packetStart(packet, 9);
    const std::vector<float> tone(voice::kBlockSamples, 0.25f);
    voice::packetAddBlock(packet, tone.data());
    voice::packetAddBlock(packet, tone.data());

    app.playRemoteVoice(2, packet);
    // Two blocks went in but the count is 1: pendingCount() counts packets, not blocks.
    EXPECT_EQ(app.stream.pendingCount(2), 1u);
    // Other slots, bad slots, and packets with nothing whole in them change nothing.
    app.playRemoteVoice(6, packet);
    app.playRemoteVoice(-1, packet);
    app.playRemoteVoice(3, {9, 0});
    // Copies the first 100 bytes, so the encoded packet must be at least that long for the
    // iterator range to be valid. The cut falls inside the first block, which leaves no complete
    // block to play.
    voice::Packet cut(packet.begin(), packet.begin() + 100);
    app.playRemoteVoice(4, cut);
    // Slot 2 is left out because it still holds the good packet from above. Slots 3 and 4 were
    // sent the incomplete ones.
    for (int slot : {0, 1, 3, 4, 5}) EXPECT_EQ(app.stream.pendingCount(slot), 0u) << slot;
    app.shutdown();
}

TEST(Wiring, MuteSilencesTheOutputsButNotTheSetting) {
    for (bool mute : {false, true}) {
        App app;
        // Set before saveSettings(), so the test writes into its scratch directory and not over a
        // real settings file.
        app.settingsFile = vntest::scratchDir() / "settings.txt";
        app.args.mute = mute;
        app.menus.settings.masterVolume = 0.5f;
        app.startSoundEffects();
        // A volume of 0.5 comes out as a gain of 0.25, so the setting is not used as the gain
        // directly. With mute on, the gain is 0 whatever the setting.
        EXPECT_FLOAT_EQ(app.sfx.masterGain(), mute ? 0.0f : 0.25f) << mute;
        app.saveSettings();
        // The line breaks on both sides make this match a whole line: "volume = 0.55" would not
        // pass. The muted run looks for the same text, which shows that mute never reaches the
        // saved value.
        EXPECT_NE(vntest::readFile(app.settingsFile).find("\r\nvolume = 0.5\r\n"), std::string::npos);
        app.shutdown();
    }
}

TEST(Wiring, OutsideAGameTheSeaBedPlaysSoftlyAndTheMusicRests) {
    App app;
    ASSERT_TRUE(app.sfx.start(audio::MemoryOutput::opener(std::make_shared<audio::MemoryOutput>())));
    // The bank has to be filled before the two loops are started from its sounds.
    audio::synthesizeSfxBank(app.sfxBank);
    // The order of these two calls matters below: loops()[0] is the ambience and loops()[1] the
    // underwater sound.
    app.ambienceLoop = app.sfx.startLoop(app.sfxBank[audio::SfxBank::kAmbience]);
    app.underwaterLoop = app.sfx.startLoop(app.sfxBank[audio::SfxBank::kUnderwater]);
    ASSERT_EQ(app.sfx.loops().size(), 2u);
    // The App is still on its menus, so this one frame takes the path for being outside a game and
    // sets the loop targets and mixer parameters checked next.
    app.updateGame(0.016f);
    EXPECT_FLOAT_EQ(app.sfx.loops()[0].target, 0.12f);
    EXPECT_FLOAT_EQ(app.sfx.loops()[1].target, 0.0f);
    const audio::MixParams mix = app.mixer.params();
    EXPECT_FALSE(mix.knocks);
    EXPECT_EQ(mix.stemGain[0], 0.0f) << "no guide voices on the title screen";
    EXPECT_EQ(mix.filterMix, 0.0f);
    app.shutdown();
}

TEST(Wiring, TheInGameUpdateRenamesThroughTheLinkAtMostEveryThreeSeconds) {
    App app;
    app.rendezvous.clear();
    app.menus.settings.name = "Anne";
    song::Song tune;
    ASSERT_TRUE(song::parse("title: T\nchorus: 4 | ho | C4:4\n", tune, nullptr));
    app.songs.push_back(tune);
    app.startSession();
    std::string error;
    ASSERT_TRUE(app.session->host(0, error)) << error;
    app.startGame(true);
    ASSERT_NE(app.link, nullptr);

    // The clock is set by hand, so the three-second limit can be tested without waiting. Anne's
    // name at 100 doesn't start the limit, as the change to Mary goes through at the same clock
    // value.
    app.frameClock = 100.0;
    app.updateGame(0.016f);
    EXPECT_EQ(app.link->lobby().players[0].name, "Anne");
    EXPECT_EQ(app.lobbyCounter, app.link->lobby().changeCounter) << "the lobby state was acted on";

    // Renamed in the settings: the host hears it at the next lobby change.
    app.menus.settings.name = "Mary";
    // A value that can't equal the link's changeCounter makes the next updateGame() treat the
    // lobby as changed, which is when it compares the names.
    app.lobbyCounter = -1;
    app.updateGame(0.016f);
    EXPECT_EQ(app.link->lobby().players[0].name, "Mary");
    app.menus.settings.name = "Grace";
    app.lobbyCounter = -1;
    // Mary was sent at 100, so at 101 only one second has passed and Grace is held back. At 104
    // four seconds have passed and the same name goes through.
    app.frameClock = 101.0;
    app.updateGame(0.016f);
    EXPECT_EQ(app.link->lobby().players[0].name, "Mary") << "one rename per three seconds";
    app.lobbyCounter = -1;
    app.frameClock = 104.0;
    app.updateGame(0.016f);
    EXPECT_EQ(app.link->lobby().players[0].name, "Grace");
    app.shutdown();
}

TEST(Wiring, AJoinedPlayersVoiceReachesItsSlotOnTheHost) {
    song::Song tune;
    ASSERT_TRUE(song::parse("title: T\nchorus: 4 | ho | C4:4\n", tune, nullptr));
    App host, crew;
    for (App* app : {&host, &crew}) {
        app->rendezvous.clear();
        app->songs.push_back(tune);
        app->startSession();
    }
    host.menus.settings.name = "Anne";
    crew.menus.settings.name = "Mary";
    // Only the host gets an output stream, because only the host has a remote voice to play in
    // this test.
    ASSERT_TRUE(host.stream.init(audio::MemoryOutput::opener(std::make_shared<audio::MemoryOutput>())));
    std::string error;
    // A system-chosen port keeps parallel tests apart.
    ASSERT_TRUE(host.session->host(0, error)) << error;
    // The port is known only once host() has succeeded, so the address is built after it.
    crew.args.join = "127.0.0.1:" + std::to_string(host.session->localPort());
    ASSERT_TRUE(crew.session->join(crew.args.join, kGamePort, error)) << error;

    // The clock comes first because updateGame() times its work by it, and the poll comes before
    // the update so that events from the network are acted on in the same frame.
    auto frame = [](App& app) {
        app.frameClock = audio::nowSeconds();
        app.pollSession(0.02f);
        app.updateGame(0.02f);
    };
    // Both ends take turns on this one thread, and a connection needs both to keep polling. The
    // loop gives up after 4000 rounds of 5 ms, about 20 s plus the work itself, and asks done()
    // once more so that the last round counts.
    auto until = [&](auto done) {
        for (int i = 0; i < 4000 && !done(); ++i) {
            frame(host);
            frame(crew);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    // The link is tested first because it is null until the connection is made. The host itself
    // has slot 0, so the first player to join gets 1.
    ASSERT_TRUE(until([&] { return crew.link && crew.link->localSlot() == 1; })) << "the host names the slot";
    EXPECT_EQ(crew.mode, App::Game);

    // The crew's pipeline cut a packet this frame: the game update sends it.
    voice::Packet packet;
    voice::packetStart(packet, 1);
    const std::vector<float> tone(voice::kBlockSamples, 0.25f);
    voice::packetAddBlock(packet, tone.data());
    // Putting the packet straight into the queue skips the microphone and the pitch work, so only
    // the path through the link is tested.
    crew.voice.packets.push_back(packet);
    ASSERT_TRUE(until([&] { return host.stream.pendingCount(1) == 1; })) << "decoded and queued for slot 1";
    for (int slot : {0, 2, 3, 4, 5}) EXPECT_EQ(host.stream.pendingCount(slot), 0u) << slot;
    crew.shutdown();
    host.shutdown();
}

// A host and a joined player in one process, over ENet on loopback; the
// host listens on a port the system picks.
struct Crew {
    song::Song tune;
    App host, crew;
    fs::path dir = vntest::scratchDir();

    // The checks in here are EXPECT_ and not ASSERT_, because a fatal assertion returns from its
    // function and can't be used in a constructor. The host is already in its game at the end,
    // while the joined side is only prepared: each test makes it join in its own way.
    explicit Crew(bool crewMenusFirst = false) {
        EXPECT_TRUE(song::parse("title: T\nchorus: 4 | ho | C4:4\n", tune, nullptr));
        for (App* app : {&host, &crew}) {
            app->rendezvous.clear();
            app->songs.push_back(tune);
        }
        host.menus.settings.name = "Anne";
        crew.menus.settings.name = "Mary";
        // Keeps whatever the joined side saves inside the scratch directory.
        crew.settingsFile = dir / "settings.txt";
        // Menus set up before the session: no binding, so only the frame's
        // own rules act on the session's events.
        if (crewMenusFirst) crew.initMenus();
        host.startSession();
        crew.startSession();
        if (!crewMenusFirst) crew.initMenus();
        std::string error;
        EXPECT_TRUE(host.session->host(0, error)) << error;
        host.startGame(true);
        // Needs the port that host() has just bound. Nothing connects yet: the address is used by
        // startFirstScreen() or by a direct session->join().
        crew.args.join = "127.0.0.1:" + std::to_string(host.session->localPort());
    }
    // Shutting down here covers a test that ends early on a failed ASSERT_. The joined side goes
    // first, while its host is still there.
    ~Crew() {
        crew.shutdown();
        host.shutdown();
    }
    // Static and for one App, so a test can advance one side without the other.
    static void frame(App& app) {
        app.frameClock = audio::nowSeconds();
        app.pollSession(0.02f);
        app.updateGame(0.02f);
    }
    // Frames of both until done() holds (at most some 20 s: a sanitizer
    // build on a loaded machine is slow to connect).
    template <class Done>
    bool until(Done done) {
        for (int i = 0; i < 4000 && !done(); ++i) {
            frame(host);
            frame(crew);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asked again after the loop, so a condition met in the last round is still a success.
        return done();
    }
    // Being connected is not enough: the slot number comes from the host in a later message, so
    // both are waited for.
    bool aboard() {
        return until([&] { return crew.link && crew.link->localSlot() == 1; });
    }
};

TEST(Loopback, AJoinStartsTheGameInTheFrameTheConnectionIsReported) {
    Crew c(true);
    ASSERT_TRUE(c.crew.menus.isOpen());
    c.crew.startFirstScreen();  // "--join": the session joins, the frame starts the game
    EXPECT_EQ(c.crew.session->state(), net::Session::Joining);
    bool sawFrame = false;
    // Written out instead of using until(), because the frames before the connection have to be
    // checked as well: no link and no game may appear early.
    for (int i = 0; i < 4000 && !sawFrame; ++i) {
        Crew::frame(c.host);
        Crew::frame(c.crew);
        if (c.crew.session->state() == net::Session::ConnectedState) {
            sawFrame = true;
            EXPECT_NE(c.crew.link, nullptr) << "the link in the same frame";
            // EXPECT_NE doesn't stop the test, so the link is tested again before it is used.
            EXPECT_FALSE(c.crew.link && c.crew.link->isHost());
            EXPECT_EQ(c.crew.mode, App::Game);
            EXPECT_FALSE(c.crew.menus.isOpen()) << "the game starts with the menus closed";
        } else {
            EXPECT_EQ(c.crew.link, nullptr);
            EXPECT_EQ(c.crew.mode, App::Menus);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(sawFrame) << "never connected";
    // The slot may take a few more frames after the connection is reported.
    EXPECT_TRUE(c.aboard());
}

// A small stand-in for the window's input: records the mouse capture.
class CaptureInput final : public InputSeam {
public:
    void cursorPos(double& x, double& y) const override { x = y = 0; }
    bool keyDown(int) const override { return false; }
    bool mouseDown(int) const override { return false; }
    bool mousePressed(int) const override { return false; }
    // Only records the request, so a test can tell whether the App really released the mouse.
    void setMouseCaptured(bool c) override { captured = c; }
    const char* keyName(int) const override { return nullptr; }
    bool captured = false;
};

TEST(Loopback, WhenTheHostLeavesTheJoinedPlayerIsBackOnTheTitlePageUnlessAnotherIsOpen) {
    struct Case {
        const char* what;
        bool binding;   // joined from the menus, or by "--join" with no binding
        int openPage;   // a page open when the host leaves, or -1
        int shownPage;  // what the joined player sees afterwards
    };
    // With the binding, the menus go to the title page even over open settings. Without it, the
    // frame's own rule opens the title page only when no page is open, so the settings in the last
    // case stay.
    const Case cases[] = {
        {"from the menus, in the game", true, -1, ui::pages::Main},
        {"from the menus, settings open", true, ui::pages::Settings, ui::pages::Main},
        {"by --join, in the game", false, -1, ui::pages::Main},
        {"by --join, settings open", false, ui::pages::Settings, ui::pages::Settings},
    };
    for (const Case& k : cases) {
        // Declared before c and so destroyed after it: the App holds a plain pointer to this
        // object, and the destructor of c still runs the App's shutdown.
        CaptureInput input;
        // The flag is inverted because Crew's argument asks for menus without a binding.
        Crew c(!k.binding);
        std::string error;
        ASSERT_TRUE(c.crew.session->join(c.crew.args.join, kGamePort, error)) << error;
        ASSERT_TRUE(c.aboard()) << k.what;
        ASSERT_EQ(c.crew.mode, App::Game) << k.what;
        // The joined player dives: the mouse steers the camera.
        c.crew.input = &input;
        // Both sides of the capture are set, the App's own flag and the input's, since leaving
        // must clear both.
        input.captured = c.crew.mouseCaptured = true;
        if (k.openPage >= 0) {
            c.crew.menus.showPause();
            c.crew.menus.push(k.openPage, -1);
        }
        c.host.leaveGame();
        ASSERT_TRUE(c.until([&] { return c.crew.session->state() == net::Session::Idle; })) << k.what;
        // The wait may end in the very frame the session turns Idle, so one more frame gives the
        // App's rules time to act on it.
        Crew::frame(c.crew);
        EXPECT_EQ(c.crew.link, nullptr) << k.what;
        EXPECT_EQ(c.crew.bot, nullptr) << k.what;
        EXPECT_EQ(c.crew.mode, App::Menus) << k.what;
        // Fatal, because the page number below means nothing with the menus closed.
        ASSERT_TRUE(c.crew.menus.isOpen()) << k.what;
        EXPECT_EQ(c.crew.menus.currentPageId(), k.shownPage) << k.what;
        EXPECT_FALSE(input.captured) << k.what << ": the mouse is released";
        EXPECT_FALSE(c.crew.mouseCaptured) << k.what;
    }
}

TEST(Loopback, ThePausePagesMainMenuLeavesTheGame) {
    Crew c;
    CaptureInput input;
    c.crew.input = &input;
    // Set before joining, since the bot is created when the game starts.
    c.crew.args.bot = true;
    std::string error;
    ASSERT_TRUE(c.crew.session->join(c.crew.args.join, kGamePort, error)) << error;
    ASSERT_TRUE(c.aboard());
    ASSERT_NE(c.crew.bot, nullptr);
    // In the dive: the mouse steers, the knocks play, the voice is judged.
    input.captured = c.crew.mouseCaptured = true;
    // One entry is enough to make the schedule non-empty, and part 2 differs from the 0 expected
    // afterwards, so the later checks can fail if leaving resets nothing.
    c.crew.mixer.setSchedule({song::Schedule::Entry{0, 100.0, 0, 0}});
    c.crew.voice.setPart(2);
    ASSERT_FALSE(c.crew.mixer.entries().empty());

    c.crew.menus.showPause();
    // The page is kept in a local because mainMenu points into it and has to stay valid through
    // the activation.
    const ui::Page pause = c.crew.menus.buildCurrent();
    const ui::Item* mainMenu = pause.find(ui::items::MainMenu);
    ASSERT_NE(mainMenu, nullptr);
    // Runs the item's action directly. The checks after it come before any further frame, so
    // leaving has to be complete when this call returns.
    mainMenu->onActivate();
    EXPECT_EQ(c.crew.session->state(), net::Session::Idle);
    EXPECT_EQ(c.crew.link, nullptr);
    EXPECT_EQ(c.crew.bot, nullptr);
    EXPECT_EQ(c.crew.mode, App::Menus);
    EXPECT_FALSE(input.captured);
    EXPECT_FALSE(c.crew.mouseCaptured);
    EXPECT_TRUE(c.crew.mixer.entries().empty()) << "the knocks and guide voices stop";
    EXPECT_EQ(c.crew.voice.part, 0);
    EXPECT_EQ(c.crew.menus.currentPageId(), ui::pages::Main);
    EXPECT_TRUE(c.crew.menus.inMainMenu);
    // The host sees the player go.
    EXPECT_TRUE(c.until([&] { return !c.host.link->lobby().players[1].present; }));
    // Lets the joined side run a frame outside the game before it is asked whether it is idle.
    Crew::frame(c.crew);
    EXPECT_TRUE(c.crew.mainMenuIdle()) << "nothing is left going";
}

}  // namespace
