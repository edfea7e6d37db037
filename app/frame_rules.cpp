/*
 * Decides from the arguments alone and keeps no state, so the caller must remember between frames
 * what was already started or tried. Session and updater states arrive as plain ints and are
 * compared with the enumerators of their classes.
 */
#include "app/frame_rules.hpp"

#include "net/session.hpp"
#include "update/updater.hpp"

bool mainMenuIdle(const MenuIdleView& v) {
    return v.mode == 0 && v.pageOpen && v.inMainMenu && !v.hasLink &&
           (v.sessionState < 0 || v.sessionState == net::Session::Idle);
}

UpdaterStep updaterStep(int updaterState, bool updateStarted, bool installTried, bool idle) {
    // installTried blocks both steps, whereas updateStarted blocks only the download, so a release
    // downloaded in this run can still lead to the restart.
    if (installTried || !idle) return UpdaterStep::None;
    if (updaterState == update::Updater::Available && !updateStarted) return UpdaterStep::StartDownload;
    if (updaterState == update::Updater::Installed) return UpdaterStep::Restart;
    return UpdaterStep::None;
}

std::string hostLabelFor(int sessionState, bool joinCodeServer, const std::string& joinCode, int port) {
    if (sessionState != net::Session::Hosting) return {};
    if (!joinCodeServer) return "PORT " + std::to_string(port);
    return joinCode.empty() ? std::string("...") : joinCode;
}
