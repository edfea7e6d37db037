// What a start shows first, an App that is only built (it opens no file,
// thread or descriptor until run() starts it), and the voice label a
// missing or lost microphone gives.

#include "app/app.hpp"
#include "app/first_screen.hpp"
#include "tests/voice/fake_capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

TEST(AppVoice, AMissingOrLostMicrophoneIsToldInWords) {
    const std::string nb = "\u00a0";
    testing::internal::CaptureStdout();
    {
        fake::Script script;
        script.failStep = "no microphone";
        script.failCode = -9996;
        App app;
        app.voice.capture.setDeviceFactory(fake::factory(script, std::make_shared<fake::Observer>()));
        app.startVoice();
        EXPECT_EQ(app.voiceLabel, "PAS DE MICRO" + nb + ": AUCUNE ENTRÉE AUDIO") << "no code in hexadecimal";
        app.watchVoiceInput();
        EXPECT_EQ(app.voiceLabel, "PAS DE MICRO" + nb + ": AUCUNE ENTRÉE AUDIO");
    }
    {
        // It works at start-up and is unplugged during the game.
        auto observer = std::make_shared<fake::Observer>();
        App app;
        app.voice.capture.setDeviceFactory(fake::factory(fake::Script{}, observer));
        app.startVoice();
        EXPECT_EQ(app.voiceLabel, "MICRO" + nb + ": FAKE MICROPHONE");
        app.watchVoiceInput();
        EXPECT_EQ(app.voiceLabel, "MICRO" + nb + ": FAKE MICROPHONE");
        observer->unplugged = true;
        for (int i = 0; i < 400 && app.voice.capture.isRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(app.voice.capture.isRunning());
        app.watchVoiceInput();
        EXPECT_EQ(app.voiceLabel, "PAS DE MICRO" + nb + ": MICRO DÉBRANCHÉ");
        EXPECT_FALSE(app.voice.hasInput());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PAS DE MICRO" + nb + ": MICRO DÉBRANCHÉ\n"), std::string::npos) << out;
}

}  // namespace
