/*
 * Tests the requests in falling priority and returns at the first match, so hosting wins when both
 * host and join are given.
 */
#include "app/first_screen.hpp"

FirstScreen firstScreen(const Args& args, bool calibrated) {
    if (args.practice) return args.tuneEar ? FirstScreen::TuneEar : FirstScreen::Practice;
    if (args.tuneEar) return FirstScreen::TuneEar;
    if (args.welcome) return FirstScreen::Welcome;
    // A bot or timed run passes both inner tests: quitAfter 5 alone, uncalibrated, gives Title.
    if (calibrated || args.host || !args.join.empty() || args.bot || args.quitAfter > 0) {
        if (args.host) return FirstScreen::Host;
        if (!args.join.empty()) return FirstScreen::Join;
        return FirstScreen::Title;
    }
    return FirstScreen::Welcome;
}
