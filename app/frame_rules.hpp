#pragma once
// The frame's small decisions as plain functions of what the App holds: when
// the title page sits idle, what the updater may do by itself, and what the
// lobby shows while hosting.

#include <string>

// What the idle rule looks at. sessionState is the session's state, or -1
// without a session.
struct MenuIdleView {
    int mode = 0;
    bool pageOpen = false;
    bool inMainMenu = false;  // opened as the main menu, not as the pause menu
    bool hasLink = false;
    int sessionState = -1;
};

// The title page with no game and no session going: mode 0, a page open in
// main-menu mode, no link, no session or an idle one.
bool mainMenuIdle(const MenuIdleView& view);

enum class UpdaterStep { None, StartDownload, Restart };

// What the updater does by itself this frame: an offered release starts
// downloading once, an installed one restarts the program once, and only
// while the title page sits idle. Nothing once a restart was tried.
UpdaterStep updaterStep(int updaterState, bool updateStarted, bool installTried, bool idle);

// The join code or port the lobby shows while hosting (session state 1):
// the code from the join-code server, "..." until it comes, or "PORT " and
// the port without a server; empty in every other state.
std::string hostLabelFor(int sessionState, bool joinCodeServer, const std::string& joinCode, int port);
