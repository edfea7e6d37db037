// The App's side of the menus: its rows on the title and settings pages,
// the status line, the key and character routing, and the menu scale.

#include "app/app.hpp"
#include "app/menu_painter.hpp"
#include "audio/output_memory.hpp"
#include "text/texts.hpp"

#include "tests/platform/support.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace P = ui::pages;
namespace I = ui::items;

// An App with its menus built but without a window, a renderer or a sound device, so the tests
// call its handlers directly and look at its fields. Its settings file lies in a scratch folder,
// which lets saved() tell whether the App has written it.
struct MenuApp {
    App app;
    fs::path dir = vntest::scratchDir();
    // The time the menus are given. Tests set moments relative to it instead of waiting.
    double now = 500.25;

    MenuApp() {
        app.settingsFile = dir / "settings.txt";
        // The lambda keeps this object's address, so a MenuApp must stay where it was built: a
        // copy or a move would leave the clock reading the old object.
        app.menus.clock = [this] { return now; };
        app.initMenus();
    }
    // Puts the updater straight into a state, with no check or download behind it. The object is
    // made on the first call; later calls change just the state, so a test that needs a fresh one
    // resets the pointer first. The program path it gets names a file that is not created here,
    // which is how the restart tests get their failure.
    void addUpdater(int state) {
        if (!app.updater)
            app.updater = std::make_unique<update::Updater>("http://127.0.0.1:9", "0.1.0", dir / "varnolet");
        app.updater->state = state;
    }
    std::vector<int> ids() {
        std::vector<int> out;
        for (const ui::Item& i : app.menus.buildCurrent().items) out.push_back(i.id);
        return out;
    }
    // Returns a copy because find points into the page, and the page is gone when this returns.
    // The page is rebuilt on each call, so the row shows the App's present state. An unknown id
    // gives a default Item instead of a null pointer.
    ui::Item item(int id) {
        ui::Page page = app.menus.buildCurrent();
        const ui::Item* found = page.find(id);
        return found ? *found : ui::Item{};
    }
    std::string status() {
        const std::optional<ui::StatusLine> line = app.menus.statusLine();
        return line ? line->text : std::string("<none>");
    }
    bool saved() const { return fs::exists(app.settingsFile); }
};

TEST(AppMenus, TitleRowsFollowTheUpdater) {
    MenuApp m;
    EXPECT_EQ(m.app.menus.currentPageId(), P::Main);
    EXPECT_EQ(m.app.menus.title, "VARNOLET");
    EXPECT_EQ(m.app.menus.currentPage()->cornerText, std::string("V") + programVersion());
    EXPECT_EQ(m.app.menus.pauseTitle, "PAUSE");
    // The rows while no updater exists, the baseline for the rest of the test.
    const std::vector<int> plain = m.ids();
    EXPECT_EQ(plain.front(), I::PlaySolo);

    // What the extra row shows in one updater state, and whether it can be activated.
    struct Case {
        int state;
        std::string label;
        bool action;
    };
    m.addUpdater(update::Updater::Idle);
    // The percentage is cut, not rounded: 0.427 must show as 42, where rounding would give 43.
    m.app.updater->progress = 0.427f;
    const Case cases[] = {
        {update::Updater::Available, "MISE À JOUR ", true},
        {update::Updater::Downloading, text::downloadProgress(42), false},
        {update::Updater::Installing, "INSTALLATION...", false},
        {update::Updater::Installed, "INSTALLATION...", false},
        {update::Updater::Failed, "RÉESSAYER", true},
    };
    for (const Case& c : cases) {
        m.app.updater->state = c.state;
        const std::vector<int> ids = m.ids();
        // One row more than the baseline, and the next check finds it at the front. The test stops
        // here if the count is wrong.
        ASSERT_EQ(ids.size(), plain.size() + 1) << c.state;
        EXPECT_EQ(ids.front(), 105) << "before the first row";
        EXPECT_EQ(m.item(105).label, c.label);
        EXPECT_EQ(static_cast<bool>(m.item(105).onActivate), c.action);
        EXPECT_FALSE(m.app.updateBusy()) << "a download started from the button leaves the menus usable";
    }
    // In these states there is nothing to offer, so the rows equal the baseline. The comma
    // expression sets the state before ids() builds the page, so the comparison sees the new
    // state.
    for (int state : {update::Updater::Idle, update::Updater::Checking, update::Updater::CheckFailed,
                      update::Updater::UpToDate})
        EXPECT_EQ((m.app.updater->state = state, m.ids()), plain) << state;

    // A download that started by itself freezes the menus on the update row.
    m.app.updateStarted = true;
    // The states are those of the table above; what differs is updateStarted, which turns the same
    // progress into a busy menu with a single row.
    for (int state : {update::Updater::Downloading, update::Updater::Installing, update::Updater::Installed}) {
        m.app.updater->state = state;
        EXPECT_TRUE(m.app.updateBusy());
        EXPECT_EQ(m.ids(), std::vector<int>{105});
    }
    // A restart that was tried and failed gives them back.
    m.app.installTried = true;
    // The state is still Installed from the loop's last round and updateStarted is still set, so
    // installTried alone ends the busy time. The update row stays, hence one row above the
    // baseline.
    EXPECT_FALSE(m.app.updateBusy());
    EXPECT_EQ(m.ids().size(), plain.size() + 1);
}

TEST(AppMenus, AfterAnUpdateTheWebPageRowCopiesAndSaysSoForTwoSeconds) {
    MenuApp m;
    m.app.args.justUpdated = true;
    const std::vector<int> ids = m.ids();
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids.front(), 106);
    EXPECT_EQ(ids[1], I::PlaySolo);
    const ui::Item link = m.item(106);
    EXPECT_EQ(link.label, "varnolet.invalid") << "the address without its scheme";
    EXPECT_FLOAT_EQ(link.labelWidth, 352);
    EXPECT_EQ(link.valueText(false), "COPIER");
    m.item(106).onActivate();  // no window system: the copy fails and nothing changes
    EXPECT_EQ(m.item(106).valueText(false), "COPIER");
    // The limit of two seconds is exclusive: an age of 1.9 still shows COPIÉ, an age of 2.0 is
    // back to COPIER. The clock's 500.25 less 2.0 is 498.25, which binary floating point holds
    // exactly, so the boundary is not blurred by rounding.
    m.app.linkCopiedAt = m.now - 1.9;
    EXPECT_EQ(m.item(106).valueText(false), "COPIÉ");
    m.app.linkCopiedAt = m.now - 2.0;
    EXPECT_EQ(m.item(106).valueText(false), "COPIER");

    // justUpdated is still set, so the busy state has to win over the web-page row.
    m.addUpdater(update::Updater::Downloading);
    m.app.updateStarted = true;
    EXPECT_EQ(m.ids(), std::vector<int>{105}) << "no web-page row while busy";
}

TEST(AppMenus, StatusLineRulesAndColours) {
    MenuApp m;
    // The two parts of a status line that the test compares, copied out of the App's answer.
    struct Expect {
        std::string text;
        ui::Rgb colour;
    };
    auto line = [&]() -> std::optional<Expect> {
        const std::optional<ui::StatusLine> s = m.app.menuStatusLine();
        if (!s) return std::nullopt;
        return Expect{s->text, s->colour};
    };
    EXPECT_FALSE(line());
    // From here on each source is added on top of the earlier ones, so every check also tests the
    // order of precedence: voice label, news after an update, updater state, then statusText.
    m.app.voiceLabel = text::upperCase(text::micNotice("USB Mic"));
    EXPECT_EQ(line()->colour, ui::Rgb(0.6f, 0.75f, 0.7f));
    // Just the label changes between these two checks, so the colour follows from the label: a
    // muted green for a microphone, red for the notice that there is none.
    m.app.voiceLabel = text::upperCase(text::noMicNotice("--no-mic"));
    EXPECT_EQ(line()->text, m.app.voiceLabel);
    EXPECT_EQ(line()->colour, ui::Rgb(1.0f, 0.45f, 0.35f));

    m.app.args.justUpdated = true;
    EXPECT_EQ(line()->text, "NOUVEAUTÉS\u00A0:");
    EXPECT_EQ(line()->colour, ui::Rgb(0.5f, 1.0f, 0.5f));
    // The updater's line replaces the news although justUpdated is still set.
    m.addUpdater(update::Updater::Installed);
    EXPECT_EQ(line()->text, "REDÉMARRAGE...");
    m.addUpdater(update::Updater::Failed);
    EXPECT_EQ(line()->text, text::upperCase(text::updateFailed("")));
    EXPECT_EQ(line()->colour, ui::Rgb(1.0f, 0.5f, 0.4f));
    m.app.menus.showPause();
    EXPECT_EQ(line()->text, m.app.voiceLabel) << "the update lines belong to the main menu";
    m.app.menus.showMain();
    // The updater is still in Failed here, so statusText must win over the updater's own message.
    m.app.statusText = "REDÉMARRE LE JEU (X)";
    EXPECT_EQ(line()->text, "REDÉMARRE LE JEU (X)");
    EXPECT_EQ(line()->colour, ui::Rgb(1.0f, 0.5f, 0.4f));
    EXPECT_EQ(m.status(), "REDÉMARRE LE JEU (X)") << "the menus ask the App's line";
}

TEST(AppMenus, AFailedRestartIsShownAndTheMenusComeBack) {
    MenuApp m;
    m.addUpdater(update::Updater::Installed);
    m.app.updateStarted = true;
    EXPECT_TRUE(m.app.updateBusy());
    // A restart is tried from the idle main page; without this the poll below would prove nothing.
    ASSERT_TRUE(m.app.mainMenuIdle());
    m.app.pollUpdater();  // the program named there does not exist
    EXPECT_TRUE(m.app.installTried);
    EXPECT_EQ(m.status().rfind("REDÉMARRE LE JEU (", 0), 0u) << m.status();
    EXPECT_FALSE(m.app.updateBusy());
    m.app.onChar('A');
    EXPECT_TRUE(m.app.menus.isOpen());
}

TEST(AppMenus, TheIdleTitlePageStartsOneDownloadAndOneRestart) {
    {
        // With a link, or over a game on the pause page, nothing starts.
        MenuApp m;
        m.addUpdater(update::Updater::Available);
        m.app.menus.showPause();
        m.app.pollUpdater();
        EXPECT_FALSE(m.app.updateStarted) << "the pause page";
        m.app.menus.showMain();
        // The title page is on top again, so the mode alone must hold the download back.
        m.app.mode = App::Game;
        m.app.pollUpdater();
        EXPECT_FALSE(m.app.updateStarted) << "in a game";
        m.app.mode = App::Menus;
        m.app.pollUpdater();
        EXPECT_TRUE(m.app.updateStarted) << "back on the idle title page";
        EXPECT_NE(m.app.updater->state.load(), update::Updater::Available) << "the download began";
        // Offered again (a failed download, say): the run does not start it by itself.
        m.app.updater.reset();
        // This updater is new, but updateStarted stays true in the App from the first download.
        // That flag, not the updater's state, limits a run to one automatic start, so the offer is
        // left waiting for the button.
        m.addUpdater(update::Updater::Available);
        m.app.pollUpdater();
        EXPECT_EQ(m.app.updater->state.load(), update::Updater::Available);
    }
    {
        MenuApp m;
        // This test does not set updateStarted: the Installed state on the idle title page is
        // enough for a restart to be tried.
        m.addUpdater(update::Updater::Installed);
        m.app.menus.showPause();
        m.app.pollUpdater();
        EXPECT_FALSE(m.app.installTried) << "no restart from the pause page";
        m.app.menus.showMain();
        m.app.pollUpdater();  // the program named there does not exist
        ASSERT_TRUE(m.app.installTried);
        const std::string shown = m.app.statusText;
        EXPECT_EQ(shown.rfind("REDÉMARRE LE JEU (", 0), 0u) << shown;
        EXPECT_EQ(shown.back(), ')');
        // Changing an already capitalised text to capitals leaves it as it is, so equality proves
        // the case without spelling out the whole message.
        EXPECT_EQ(text::upperCase(shown), shown) << "in capitals";
        // Cleared so that a second attempt would show itself by writing the message again.
        m.app.statusText.clear();
        m.app.pollUpdater();
        EXPECT_EQ(m.app.statusText, "") << "never tried again";
    }
}

// Adjusting a row changes the App at once, while the file is written when the page is left.
TEST(AppMenus, SettingsRowsForVoiceDelayGuideAndLyrics) {
    MenuApp m;
    m.app.menus.push(P::Settings, -1);
    // Row ids are unique within a page, not across pages: 105 is the lyrics size here and the
    // update row on the title page.
    EXPECT_EQ(m.ids(), (std::vector<int>{I::Audio, I::MouseSensitivity, I::Display, I::Screen, 102, 103, 105, I::Back}));
    ui::Item delay = m.item(102);
    EXPECT_EQ(delay.label, "DÉLAI VOIX");
    // The value is kept in seconds and shown in milliseconds: 0.12 reads 120 ms, with a no-break
    // space before the unit. One step is 0.01 s, so the next value is 0.13.
    EXPECT_EQ(delay.formatValue(m.app.voiceLatency), "120\u00A0ms");
    m.app.menus.adjust(delay, +1);
    EXPECT_FLOAT_EQ(m.app.voiceLatency, 0.13f);
    EXPECT_FLOAT_EQ(m.app.voice.judge.latency, 0.13f) << "the judge scores with it at once";
    EXPECT_EQ(m.item(103).valueText(false), "ON");

    ui::Item lyrics = m.item(105);
    const char* names[] = {"PETIT", "MOYEN", "GRAND"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lyrics.formatValue(static_cast<float>(i)), names[i]);
    m.app.menus.adjust(lyrics, +1);
    EXPECT_EQ(m.app.lyricsSize, 2);
    // The second step has nowhere to go: 2 is GRAND, the last of the three sizes.
    m.app.menus.adjust(lyrics, +1);
    EXPECT_EQ(m.app.lyricsSize, 2);
    EXPECT_FALSE(m.saved()) << "saved when the settings are committed";
    m.app.menus.onEscape();
    EXPECT_EQ(m.app.menus.currentPageId(), P::Main);
    const std::string file = vntest::readFile(m.app.settingsFile);
    // The space after the 2 ends the number, so a value such as 20 would not match. The latency
    // below is matched by its beginning, which allows further digits.
    EXPECT_NE(file.find("lyrics_size = 2 "), std::string::npos) << file;
    EXPECT_NE(file.find("voice_latency = 0.13"), std::string::npos) << file;
}

// The slider's setting and the gain sent to the outputs are separate: muting holds the gain at
// zero and leaves the setting free to move.
TEST(AppMenus, MuteHoldsTheOutputsSilentWhileTheSliderMoves) {
    for (bool mute : {false, true}) {
        MenuApp m;
        m.app.args.mute = mute;
        // A memory output stands in for a sound device, so the gain can be checked on any machine.
        ASSERT_TRUE(m.app.sfx.start(audio::MemoryOutput::opener(std::make_shared<audio::MemoryOutput>())));
        m.app.menus.settings.masterVolume = 1.0f;
        m.app.menus.push(P::Audio, -1);
        ui::Item volume = m.item(I::MasterVolume);
        // Ten steps of 0.05 bring the volume from 1.0 to 0.5. The gain is the square of the
        // setting, so 0.5 gives 0.25.
        for (int i = 0; i < 10; ++i) m.app.menus.adjust(volume, -1);
        EXPECT_FLOAT_EQ(m.app.menus.settings.masterVolume, 0.5f);
        EXPECT_FLOAT_EQ(m.app.sfx.masterGain(), mute ? 0.0f : 0.25f) << mute;
        m.app.shutdown();
    }
}

TEST(AppMenus, KeyRoutingByModePageAndBusy) {
    // One key press: the mode, whether a page is open, whether an update is busy, the key, and
    // then the expected result.
    struct Case {
        int mode;
        bool open;
        bool busy;
        int key;
        // What follows: the page on top (-1 closed), whether the settings were saved.
        int page;
        bool saved;
    };
    const Case cases[] = {
        {App::Menus, true, false, GLFW_KEY_ESCAPE, P::Main, false},  // the lone title page stays
        {App::Menus, true, false, GLFW_KEY_F11, P::Settings, false},  // F11 inert while a page is open
        {App::Menus, true, true, GLFW_KEY_ESCAPE, P::Settings, false},  // busy: nothing
        {App::Game, true, false, GLFW_KEY_ESCAPE, P::Main, false},
        {App::Menus, false, false, GLFW_KEY_ESCAPE, P::Pause, false},
        {App::Game, false, false, GLFW_KEY_ESCAPE, P::Pause, false},
        {App::Game, false, false, GLFW_KEY_F11, -1, true},
        {App::Menus, false, false, GLFW_KEY_F11, -1, true},
        {App::Game, false, false, GLFW_KEY_W, -1, false},
        {App::Practice, false, false, GLFW_KEY_ESCAPE, P::Main, false},  // the guide stops
        {App::Welcome, false, false, GLFW_KEY_ESCAPE, P::Main, false},   // PLUS TARD
        {App::Welcome, false, false, GLFW_KEY_F11, -1, false},
        {App::Practice, false, false, GLFW_KEY_F11, -1, true},
    };
    for (const Case& c : cases) {
        MenuApp m;
        m.app.mode = c.mode;
        // Set beforehand so that its release on the pause page is a visible change.
        m.app.mouseCaptured = true;
        // Settings goes on top wherever the result must be told from a page that did not move: an
        // Escape that works leads from Settings to Main, an ignored key leaves Settings there.
        if (c.key == GLFW_KEY_F11 || c.busy || c.page == P::Main) m.app.menus.push(P::Settings, -1);
        // The exception is the lone title page, where Escape must find nothing to go back to.
        if (c.page == P::Main && c.key == GLFW_KEY_ESCAPE && c.mode == App::Menus) m.app.menus.showMain();
        // Closing comes after the pushes, so the closed cases start with no page whatever was
        // pushed above.
        if (!c.open) m.app.menus.close();
        if (c.busy) {
            m.addUpdater(update::Updater::Downloading);
            m.app.updateStarted = true;
        }
        m.app.onKey(c.key, 0, GLFW_PRESS, 0);
        // The release is sent too: if it acted like the press, Escape would open the pause page
        // and close it again.
        m.app.onKey(c.key, 0, GLFW_RELEASE, 0);
        const std::string what = "mode " + std::to_string(c.mode) + " open " + std::to_string(c.open) + " busy " +
                                 std::to_string(c.busy) + " key " + std::to_string(c.key);
        EXPECT_EQ(m.app.menus.currentPageId(), c.page) << what;
        EXPECT_EQ(m.saved(), c.saved) << what;
        if (c.page == P::Pause) {
            EXPECT_FALSE(m.app.menus.inMainMenu);
            EXPECT_FALSE(m.app.mouseCaptured) << "the mouse is released for the pause page";
        }
    }
}

TEST(AppMenus, CharactersReachTheMenusUnlessBusy) {
    MenuApp m;
    m.app.menus.setFocus(I::DisplayName);
    m.app.onChar('a');
    EXPECT_EQ(m.app.menus.settings.name, "A");
    // Being busy takes both the updater's state and updateStarted.
    m.addUpdater(update::Updater::Installing);
    m.app.updateStarted = true;
    m.app.onChar('b');
    EXPECT_EQ(m.app.menus.settings.name, "A");
    // The menus are closed and the busy flag is lifted, so the closed page is the one reason left
    // for dropping the character.
    m.app.menus.close();
    m.app.updateStarted = false;
    m.app.onChar('c');
    EXPECT_EQ(m.app.menus.settings.name, "A") << "no page open";
}

TEST(AppMenus, ScaleAndGameStartClosesTheMenus) {
    // The height over 720, held between 1 and 2.5: 1080 gives 1.5, 300 would give about 0.42 and
    // is raised to 1, 2160 would give 3 and is cut to 2.5.
    EXPECT_FLOAT_EQ(App::menuScale(720), 1.0f);
    EXPECT_FLOAT_EQ(App::menuScale(1080), 1.5f);
    EXPECT_FLOAT_EQ(App::menuScale(1440), 2.0f);
    EXPECT_FLOAT_EQ(App::menuScale(300), 1.0f);
    EXPECT_FLOAT_EQ(App::menuScale(2160), 2.5f);
    // A narrow window keeps the wide pages inside its width; 16:9 and wider go by the height.
    EXPECT_FLOAT_EQ(App::menuScale(1920, 1080), 1.5f);
    EXPECT_FLOAT_EQ(App::menuScale(3840, 2160), 2.5f);
    EXPECT_FLOAT_EQ(App::menuScale(1280, 720), 1.0f);
    EXPECT_FLOAT_EQ(App::menuScale(600, 1000), 1.0f);
    // By height alone these two windows would get 2.0 and 2.5; their widths bring both down to
    // 1.5.
    EXPECT_FLOAT_EQ(App::menuScale(1000, 1440), 1.5f);
    EXPECT_FLOAT_EQ(App::menuScale(1080, 1920), 1.5f);

    MenuApp m;
    m.app.startSession();
    // The constructor built the menus before there was a session, so they are set up again now
    // that one exists.
    m.app.initMenus();
    m.app.startGame(true);
    EXPECT_EQ(m.app.mode, App::Game);
    EXPECT_FALSE(m.app.menus.isOpen());
    m.app.menus.showPause();
    // The page is kept in a variable because find returns a pointer into it, which must stay valid
    // during activate.
    ui::Page page = m.app.menus.buildCurrent();
    m.app.menus.activate(*page.find(I::MainMenu));
    EXPECT_EQ(m.app.mode, App::Menus) << "MAIN MENU leaves the game";
    EXPECT_EQ(m.app.link, nullptr);
    EXPECT_EQ(m.app.menus.currentPageId(), P::Main);
    m.app.shutdown();
}

// Every glyph 10 wide with advance 11; the display font's glyphs sit lower
// in the atlas (v), so a quad tells which font drew it.
render::GlyphTable handTable(float pixelHeight, float v) {
    render::GlyphTable t;
    t.pixelHeight = pixelHeight;
    t.ascent = 30.0f;
    t.glyphs.resize(224);
    for (std::uint32_t i = 0; i < 224; ++i) {
        render::Glyph& g = t.glyphs[i];
        // The index goes into u, so each glyph has its own: index 33 gives 0.065. A wrong letter
        // in a drawn text then shows up as a different u.
        g.u0 = float(i + 32) / 1000.0f;
        g.u1 = g.u0 + 0.001f;
        g.v0 = v;
        g.v1 = v + 0.1f;
        g.width = 10.0f;
        g.height = 12.0f;
        g.advance = 11.0f;
    }
    return t;
}

// Compares two lists vertex by vertex in position, texture coordinates and alpha. The sizes must
// agree before the loop indexes both, and an empty list fails, so two texts that drew nothing do
// not pass as equal. A failed ASSERT leaves this function, not the calling test.
void expectSame(const render::DrawList& a, const render::DrawList& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    ASSERT_FALSE(a.empty()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_FLOAT_EQ(a[i].x, b[i].x) << what << i;
        EXPECT_FLOAT_EQ(a[i].y, b[i].y) << what << i;
        EXPECT_FLOAT_EQ(a[i].u, b[i].u) << what << i;
        EXPECT_FLOAT_EQ(a[i].v, b[i].v) << what << i;
        EXPECT_FLOAT_EQ(a[i].a, b[i].a) << what << i;
    }
}

TEST(AppMenus, MenuPainterTranslatesScalesAndLayers) {
    // Measuring text and filling a draw list need just the glyph tables, so the renderer is used
    // without being initialised.
    render::Renderer r;
    r.glyphTables[0] = handTable(40.0f, 0.2f);
    r.glyphTables[1] = handTable(96.0f, 0.4f);
    r.glyphTables[2] = handTable(64.0f, 0.8f);
    render::DrawList back, front, want;
    MenuPainter painter(r, back, front, "VARNOLET");
    const ui::Rgb colour(0.2f, 0.4f, 0.6f);
    // The painter's text size is 0.7 of the pixel size: 14 becomes 20 pixels, and the title's 42
    // becomes 60.
    const float px = 14 / 0.7f;

    painter.drawText("BACK", 100, 200, 14, colour, false);
    // The expected quads come from the renderer itself, given the translated word and the raised
    // position: 200 - 0.26 * 20 = 194.8.
    r.drawText(want, 100, 200 - 0.26f * px, "RETOUR", glm::vec4(colour, 1.0f), px, render::kFontBody);
    expectSame(front, want, "translated, body font, raised by 0.26 of the pixel size: ");
    EXPECT_NEAR(painter.textWidth("BACK", 14), r.measureText("RETOUR", px, render::kFontBody), 1e-4);

    front.clear();
    want.clear();
    painter.drawText("VARNOLET", 10, 60, 42, colour, false);
    r.drawText(want, 10, 60 - 0.26f * 60, "VARNOLET", glm::vec4(colour, 1.0f), 60, render::kFontDisplay);
    expectSame(front, want, "the title in the display font: ");
    EXPECT_NEAR(painter.textWidth("VARNOLET", 42), r.measureText("VARNOLET", 60, render::kFontDisplay), 1e-4);

    // What the player typed is drawn as typed, in the body font.
    for (const char* typed : {"VARNOLET", "ON", "PLAY"}) {
        front.clear();
        want.clear();
        // The last argument marks typed text. The chosen words are the title and menu labels,
        // which would be translated or set in the display font without it.
        painter.drawText(typed, 10, 60, 14, colour, true);
        r.drawText(want, 10, 60 - 0.26f * px, typed, glm::vec4(colour, 1.0f), px, render::kFontBody);
        expectSame(front, want, typed);
    }

    front.clear();
    painter.fillPanel({1, 2, 3, 4}, colour);
    painter.fillSolid({5, 6, 7, 8}, colour);
    // A rectangle is two triangles, six vertices. The back list has not been cleared since the
    // start, so six also proves that none of the texts above went into it.
    ASSERT_EQ(back.size(), 6u);
    ASSERT_EQ(front.size(), 6u);
    // Panels go to the back list, slightly transparent; solid fills go to the front list with the
    // text, opaque. The x values 1 and 5 tell which rectangle landed where.
    EXPECT_FLOAT_EQ(back[0].a, 0.92f);
    EXPECT_FLOAT_EQ(back[0].x, 1);
    EXPECT_FLOAT_EQ(front[0].a, 1.0f);
    EXPECT_FLOAT_EQ(front[0].x, 5);
}

}  // namespace
