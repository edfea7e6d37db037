// What a start shows first, and an App that is only built: it opens no
// file, thread or descriptor until run() starts it.

#include "app/app.hpp"
#include "app/first_screen.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::size_t entriesOf(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(AppObject, ConstructionOpensNothing) {
    const std::size_t fds = entriesOf("/proc/self/fd");
    const std::size_t threads = entriesOf("/proc/self/task");
    const std::filesystem::path settings = settingsPath();
    const bool hadSettings = std::filesystem::exists(settings);
    {
        App app;
        EXPECT_EQ(entriesOf("/proc/self/fd"), fds);
        EXPECT_EQ(entriesOf("/proc/self/task"), threads);
        EXPECT_FALSE(app.session);
        EXPECT_FALSE(app.link);
        EXPECT_FALSE(app.updater);
        EXPECT_EQ(app.mode, App::Menus);
    }
    EXPECT_EQ(std::filesystem::exists(settings), hadSettings) << "no settings file is written";
    EXPECT_EQ(entriesOf("/proc/self/fd"), fds);
    EXPECT_EQ(entriesOf("/proc/self/task"), threads);
}

TEST(FirstScreen, RulesInOrder) {
    struct Case {
        const char* what;
        Args args;
        bool calibrated;
        FirstScreen shown;
    };
    auto with = [](auto set) {
        Args a;
        set(a);
        return a;
    };
    const Case cases[] = {
        {"first start", {}, false, FirstScreen::Welcome},
        {"calibrated", {}, true, FirstScreen::Title},
        {"host on a first start", with([](Args& a) { a.host = true; }), false, FirstScreen::Host},
        {"join", with([](Args& a) { a.join = "127.0.0.1"; }), false, FirstScreen::Join},
        {"bot", with([](Args& a) { a.bot = true; }), false, FirstScreen::Title},
        {"quit after", with([](Args& a) { a.quitAfter = 5; }), false, FirstScreen::Title},
        {"practice first", with([](Args& a) { a.practice = true; a.host = true; a.welcome = true; }), false,
         FirstScreen::Practice},
        {"tune ear", with([](Args& a) { a.tuneEar = true; }), true, FirstScreen::TuneEar},
        {"welcome before host", with([](Args& a) { a.welcome = true; a.host = true; }), true, FirstScreen::Welcome},
    };
    for (const Case& c : cases) EXPECT_EQ(firstScreen(c.args, c.calibrated), c.shown) << c.what;
}

}  // namespace
