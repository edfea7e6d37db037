// The game's own pages: main, pause, settings, audio, host, join and the
// developer page, with every row, what it edits and which hook it calls.

#include "ui/game_menus.hpp"

#include <cmath>

namespace ui {
namespace {

// Defines the game's menu pages once in setup and registers each under its page id through
// setPage. The definitions hold lambdas over this object, so titles, rows and hooks are looked up
// again each time they are needed, and a later change to settings or hooks shows without another
// setup. Row actions edit settings, call a hook or move between pages; each hook is tested first,
// so an unset one does nothing. Because the lambdas capture this, the object must stay at its
// address for as long as the pages are used.
constexpr std::size_t kNameMax = 16;
constexpr std::size_t kJoinMax = 64;

// Changes only a to z: 'e' (101) becomes 101 - 97 + 65 = 69, 'E'. Any other code point passes
// through for the caller's filter to judge.
std::uint32_t capital(std::uint32_t c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Expects a code point already put through capital, since lower-case letters are refused. What it
// accepts is ASCII, so callers can narrow it to one char without loss.
bool isLetterOrDigit(std::uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

void GameMenus::addBackItem(Page& page) {
    Item& item = page.button(items::Back, "BACK", [this] { back(); });
    item.back = true;
}

void GameMenus::setup(std::string titleText, std::string subtitleText, GameMenuHooks gameHooks) {
    title = std::move(titleText);
    subtitle = std::move(subtitleText);
    hooks = std::move(gameHooks);

    // Every builder: the page's own rows, then the App's through pageBuilt,
    // added at the page's insert point.
    auto wrap = [this](int id, int insertPoint, std::function<void(Page&)> build) {
        // The closure owns its copy of build. The page's rows must be added first, because the
        // insert point can name one of them: the DEV page passes items::Back, so the hook's rows
        // land above BACK.
        return [this, id, insertPoint, build = std::move(build)](Page& page) {
            build(page);
            page.insertBefore(insertPoint);
            if (hooks.pageBuilt) hooks.pageBuilt(id, page);
        };
    };

    PageDef main;
    main.title = [this] { return title; };
    main.showCorner = [] { return true; };
    main.cornerText = subtitle;
    main.build = wrap(pages::Main, -1, [this](Page& page) {
        page.button(items::PlaySolo, "PLAY SOLO", [this] {
            if (hooks.playSolo) hooks.playSolo();
        });
        page.section("MULTIPLAYER");
        Item& name = page.text(items::DisplayName, "DISPLAY NAME", &settings.name, kNameMax, nullptr,
                               [this] { setFocus(items::HostGame); });
        name.labelWidth = 200;
        // Set here instead of passing a filter, because whether a space is allowed depends on the
        // name so far: none at the start and no two in a row. Each accepted character is one byte,
        // so the size limit also counts the characters typed here.
        name.onTyped = [this](std::uint32_t typed) {
            const std::uint32_t c = capital(typed);
            std::string& n = settings.name;
            const bool ok = isLetterOrDigit(c) || c == '\'' || c == '-' || c == '.' || c == '_' ||
                            (c == ' ' && !n.empty() && n.back() != ' ');
            if (!ok || n.size() >= kNameMax) return;
            n.push_back(static_cast<char>(c));
            settingsChanged();
        };
        name.onBackspace = [this] {
            // Returns before settingsChanged, so a backspace on an empty name reports no change.
            if (settings.name.empty()) return;
            popUtf8(settings.name);
            settingsChanged();
        };
        page.button(items::HostGame, "HOST GAME", [this] {
            // Flushed before the hook runs, so a name just edited is not left pending when hosting
            // starts.
            flushSettings();
            if (hooks.hostGame) hooks.hostGame();
            // Tested after hostGame, which may have moved to another page itself; the host page is
            // pushed only while the main page is still the current one.
            if (hooks.hostCodeText && currentPageId() == pages::Main) push(pages::Host, -1);
        });
        page.button(items::JoinGame, "JOIN GAME", [this] {
            flushSettings();
            if (hooks.joinGame) hooks.joinGame();
            // The same test as for hosting, but the focus goes straight to the field to type in.
            if (hooks.join && currentPageId() == pages::Main) push(pages::Join, items::CodeOrAddress);
        });
        page.endSection();
        page.button(items::Settings, "SETTINGS", [this] { push(pages::Settings, -1); });
        page.button(items::Quit, "QUIT", [this] {
            flushSettings();
            if (hooks.quit) hooks.quit();
        });
    });
    setPage(pages::Main, std::move(main));

    PageDef pause;
    pause.title = [this] { return pauseTitle; };
    pause.build = wrap(pages::Pause, -1, [this](Page& page) {
        page.button(items::Resume, "RESUME", [this] { resume(); });
        page.button(items::Settings, "SETTINGS", [this] { push(pages::Settings, -1); });
        // Read at each build, so the row comes and goes with dev without another setup.
        if (dev)
            page.button(items::Dev, "DEV", [this] {
                // Runs before the push, so whatever the hook prepares is in place when the page's
                // rows are built.
                if (hooks.openDevPage) hooks.openDevPage();
                push(pages::Dev, -1);
            });
        page.button(items::MainMenu, "MAIN MENU", [this] {
            flushSettings();
            if (hooks.mainMenu) hooks.mainMenu();
            // Outside the hook's test: the main page is shown even when no mainMenu hook is set.
            showMain();
        });
        page.button(items::Quit, "QUIT", [this] {
            flushSettings();
            if (hooks.quit) hooks.quit();
        });
    });
    setPage(pages::Pause, std::move(pause));

    PageDef settingsPage;
    settingsPage.title = [] { return std::string("SETTINGS"); };
    settingsPage.wide = true;
    // The audio page is opened from this one and has no onBack of its own, so going back from here
    // also flushes a volume change made there.
    settingsPage.onBack = [this] {
        flushSettings();
        return false;
    };
    settingsPage.build = wrap(pages::Settings, -1, [this](Page& page) {
        page.button(items::Audio, "AUDIO", [this] { push(pages::Audio, -1); });
        page.mouseSensitivity(items::MouseSensitivity, &settings.mouseSensitivity, sensitivityMin, sensitivityMax,
                              [this] { settingsChanged(); });
        page.fullscreen(items::Display, &settings.fullscreen, [this] { applyDisplaySettings(); });
        page.screen(items::Screen, &settings.screen, [this] { applyDisplaySettings(); });
        addBackItem(page);
    });
    setPage(pages::Settings, std::move(settingsPage));

    PageDef host;
    host.title = [] { return std::string("HOST GAME"); };
    host.onBack = [this] {
        if (hooks.leaveHostPage) hooks.leaveHostPage();
        return false;
    };
    host.build = wrap(pages::Host, -1, [this](Page& page) {
        Item& code = page.button(items::YourCode, "YOUR CODE", nullptr);
        // Asked for the text anew on each call, so the code replaces the waiting text as soon as
        // the hook returns one. The row has no action of its own.
        code.valueText = [this](bool) {
            std::string text = hooks.hostCodeText ? hooks.hostCodeText() : std::string();
            return text.empty() ? std::string("GETTING A CODE...") : text;
        };
        page.button(items::Play, "PLAY", [this] {
            if (hooks.startHosted) hooks.startHosted();
        });
        addBackItem(page);
    });
    setPage(pages::Host, std::move(host));

    PageDef join;
    join.title = [] { return std::string("JOIN GAME"); };
    join.wide = true;
    join.onBack = [this] {
        if (hooks.leaveJoinPage) hooks.leaveJoinPage();
        return false;
    };
    join.build = wrap(pages::Join, -1, [this](Page& page) {
        // Shared by the text field and the JOIN row, so both refuse an empty target in the same
        // way.
        auto submit = [this] {
            if (hooks.join && !settings.join.empty()) hooks.join(settings.join);
        };
        Item& target = page.text(items::CodeOrAddress, "CODE OR ADDRESS", &settings.join, kJoinMax, nullptr, submit);
        // The punctuation covers host names, IPv4 and bracketed IPv6 addresses with a port. Unlike
        // the display name, an edit here does not call settingsChanged.
        target.onTyped = [this](std::uint32_t typed) {
            const std::uint32_t c = capital(typed);
            const bool ok = isLetterOrDigit(c) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
            if (ok && settings.join.size() < kJoinMax) settings.join.push_back(static_cast<char>(c));
        };
        page.button(items::Join, "JOIN", submit);
        addBackItem(page);
    });
    setPage(pages::Join, std::move(join));

    PageDef devPage;
    devPage.title = [] { return std::string("DEV"); };
    devPage.wide = true;
    devPage.dockRight = true;
    devPage.onBack = [this] {
        if (hooks.leaveDevPage) hooks.leaveDevPage();
        return false;
    };
    devPage.build = wrap(pages::Dev, items::Back, [this](Page& page) { addBackItem(page); });
    setPage(pages::Dev, std::move(devPage));

    PageDef audio;
    audio.title = [] { return std::string("AUDIO"); };
    audio.wide = true;
    audio.build = wrap(pages::Audio, -1, [this](Page& page) {
        Item& volume = page.slider(items::MasterVolume, "MASTER VOLUME", &settings.masterVolume, 0.0f, 1.0f, 0.05f,
                                   2, [this] { settingsChanged(); });
        // Rounds instead of truncating, as steps of 0.05 are not exact in binary: 0.34999 gives
        // 34.999 and still shows 35%.
        volume.formatValue = [](float v) { return std::to_string(std::lround(v * 100.0f)) + "%"; };
        addBackItem(page);
    });
    setPage(pages::Audio, std::move(audio));
}

}  // namespace ui
