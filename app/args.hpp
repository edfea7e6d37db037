#pragma once
// The parsed command line.

#include <ostream>
#include <string>
#include <vector>

struct Args {
    bool host = false;
    bool bot = false;
    bool botSing = false;
    bool shortGame = false;
    bool validation = false;
    bool welcome = false;
    bool practice = false;
    bool tuneEar = false;
    bool windowed = false;
    bool noMic = false;
    bool mute = false;
    bool justUpdated = false;
    std::string join;
    std::string name;
    std::string micWav;
    std::string screenshotsDir;
    std::string rendezvous = "-";  // "-": not given; anything else, even empty, is a value
    std::string updateServer;
    int autoSail = 0;
    float screenshotEvery = 0;  // seconds
    float quitAfter = 0;        // seconds
    int width = 1600;
    int height = 900;
    float botSkill = 0.9f;
    float botLate = 0;  // seconds
};

// The switch that runs only the updater's self-test, as the first argument.
inline constexpr const char* kUpdateTestSwitch = "--tressol-update-test";

// Fills `args` from the arguments after the program name, in one pass. An
// unknown argument is reported on `err` ("unknown argument: ...") and skipped.
// A numeric option whose value is missing or not a number is reported on
// `err` naming the option, and the result is false.
bool parseArgs(const std::vector<std::string>& list, Args& args, std::ostream& err);
