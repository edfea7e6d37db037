// The frame's small rules as tables: when the title page sits idle, what the
// updater does by itself, and the label a host's lobby shows.

#include "app/frame_rules.hpp"

#include "net/session.hpp"
#include "update/updater.hpp"

#include <gtest/gtest.h>

namespace {

using U = update::Updater;

// Checks three rules that decide from plain values and need no window, network or App: whether the
// title page is idle, what the updater does next, and what label a lobby shows. The first one's
// answer is the kind of idle flag the second takes, which keeps a restart from breaking into a
// game or a session. Each test is a table with one call per row, so a new case is a new row.
TEST(FrameRules, TheTitlePageIsIdleOnlyWithNothingGoing) {
    struct Case {
        const char* what;
        MenuIdleView view;
        bool idle;
    };
    // The idle starting point: mode 0, page open, in the main menu, no link, session idle.
    const MenuIdleView title{0, true, true, false, net::Session::Idle};
    // Copies the starting point and lets the row change one field, so a failing row names the one
    // condition that broke. A session state of -1 stands for no session and still counts as idle.
    auto with = [&](auto set) {
        MenuIdleView v = title;
        set(v);
        return v;
    };
    const Case cases[] = {
        {"title page, idle session", title, true},
        {"title page, no session", with([](MenuIdleView& v) { v.sessionState = -1; }), true},
        {"in a game", with([](MenuIdleView& v) { v.mode = 1; }), false},
        {"guide practice", with([](MenuIdleView& v) { v.mode = 2; }), false},
        {"calibration pages", with([](MenuIdleView& v) { v.mode = 4; }), false},
        {"no page open", with([](MenuIdleView& v) { v.pageOpen = false; }), false},
        {"the pause page", with([](MenuIdleView& v) { v.inMainMenu = false; }), false},
        {"a link", with([](MenuIdleView& v) { v.hasLink = true; }), false},
        {"hosting", with([](MenuIdleView& v) { v.sessionState = net::Session::Hosting; }), false},
        {"joining", with([](MenuIdleView& v) { v.sessionState = net::Session::Joining; }), false},
        {"connected", with([](MenuIdleView& v) { v.sessionState = net::Session::ConnectedState; }), false},
    };
    for (const Case& c : cases) EXPECT_EQ(mainMenuIdle(c.view), c.idle) << c.what;
}

// The two flags do different work: `started` blocks a second download but not the restart, while
// `tried` blocks both steps. Nothing happens unless the page is idle.
TEST(FrameRules, TheUpdaterStartsOneDownloadAndTriesOneRestartWhileIdle) {
    struct Case {
        int state;
        bool started, tried, idle;
        UpdaterStep step;
    };
    const Case cases[] = {
        {U::Available, false, false, true, UpdaterStep::StartDownload},
        {U::Available, true, false, true, UpdaterStep::None},  // once per run
        {U::Available, false, false, false, UpdaterStep::None},
        {U::Installed, false, false, true, UpdaterStep::Restart},  // a download from the button restarts too
        {U::Installed, true, false, true, UpdaterStep::Restart},
        {U::Installed, true, false, false, UpdaterStep::None},
        {U::Installed, true, true, true, UpdaterStep::None},  // never again after a try
        {U::Available, false, true, true, UpdaterStep::None},
        {U::Idle, false, false, true, UpdaterStep::None},
        {U::Checking, false, false, true, UpdaterStep::None},
        {U::UpToDate, false, false, true, UpdaterStep::None},
        {U::Downloading, true, false, true, UpdaterStep::None},
        {U::Installing, true, false, true, UpdaterStep::None},
        {U::Failed, true, false, true, UpdaterStep::None},
        {U::CheckFailed, false, false, true, UpdaterStep::None},
    };
    // The rows have no names, so the inputs are printed to find the failing one.
    for (const Case& c : cases)
        EXPECT_EQ(updaterStep(c.state, c.started, c.tried, c.idle), c.step)
            << "state " << c.state << " started " << c.started << " tried " << c.tried << " idle " << c.idle;
}

// While hosting, the server flag picks the kind of label: without a server the port is shown even
// if a code is set, with one the code is shown, or dots until it is there. In the other states the
// label is empty, even with a code left over.
TEST(FrameRules, HostLabelShowsTheCodeOrThePortOnlyWhileHosting) {
    struct Case {
        int state;
        bool server;
        const char* code;
        const char* label;
    };
    const Case cases[] = {
        {net::Session::Hosting, false, "", "PORT 27155"},
        {net::Session::Hosting, false, "K7Q", "PORT 27155"},
        {net::Session::Hosting, true, "", "..."},
        {net::Session::Hosting, true, "K7Q", "K7Q"},
        {net::Session::Idle, true, "K7Q", ""},
        {net::Session::Idle, false, "", ""},
        {net::Session::Joining, true, "K7Q", ""},
        {net::Session::ConnectedState, false, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostLabelFor(c.state, c.server, c.code, 27155), c.label) << c.state << " " << c.server << " " << c.code;
}

}  // namespace
