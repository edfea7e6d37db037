// The command line: every option, values at the end, bad numbers, unknowns.

#include "app/args.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Runs parseArgs on lists of strings and compares the filled Args, the boolean result and the text
// written to the error stream. A helper gathers the three for one list, starting from a fresh
// Args, so a field that no option touched still shows its default. The result and the messages are
// separate signals: an unknown argument writes a message but leaves the result true, while a value
// that does not convert also makes it false. Several tests are tables, so a new case is usually
// one more row.
struct Parsed {
    Args args;
    bool ok;
    std::string err;
};

// The text is copied out of the local stream after parseArgs returns, so the messages outlive this
// call.
Parsed parse(std::vector<std::string> list) {
    Parsed p;
    std::ostringstream err;
    p.ok = parseArgs(list, p.args, err);
    p.err = err.str();
    return p;
}

TEST(Args, DefaultsWithoutArguments) {
    Parsed p = parse({});
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.args.width, 1600);
    EXPECT_EQ(p.args.height, 900);
    EXPECT_EQ(p.args.rendezvous, "-");
    EXPECT_FLOAT_EQ(p.args.botSkill, 0.9f);
    EXPECT_FALSE(p.args.host || p.args.windowed || p.args.bot);
    EXPECT_EQ(p.args.quitAfter, 0.0f);
}

TEST(Args, EveryOptionReachesItsField) {
    // One list holds flags and value options together, so an option that took too few or too many
    // values would shift the rest and leave an unknown argument in err. --screenshots takes two
    // values here, a folder and a number.
    Parsed p = parse({"--host", "--bot", "--bot-sing", "--short", "--validation", "--welcome", "--practice",
                      "--tune-ear", "--windowed", "--no-mic", "--mute", "--just-updated", "--join", "ABC",
                      "--name", "Anne Bonny", "--mic-wav", "voice.wav", "--screenshots", "shots", "2",
                      "--rendezvous", "codes.example:1200", "--update-server", "https://example.org/rel",
                      "--auto-sail", "3", "--quit-after", "12.5", "--size", "1280x720", "--bot-skill", "0.5",
                      "--bot-late", "-0.04"});
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_EQ(p.err, "");
    const Args& a = p.args;
    EXPECT_TRUE(a.host && a.bot && a.botSing && a.shortGame && a.validation && a.welcome && a.practice &&
                a.tuneEar && a.windowed && a.noMic && a.mute && a.justUpdated);
    EXPECT_EQ(a.join, "ABC");
    EXPECT_EQ(a.name, "Anne Bonny");
    EXPECT_EQ(a.micWav, "voice.wav");
    EXPECT_EQ(a.screenshotsDir, "shots");
    EXPECT_EQ(a.screenshotEvery, 2.0f);
    EXPECT_EQ(a.rendezvous, "codes.example:1200");
    EXPECT_EQ(a.updateServer, "https://example.org/rel");
    EXPECT_EQ(a.autoSail, 3);
    EXPECT_EQ(a.quitAfter, 12.5f);
    EXPECT_EQ(a.width, 1280);
    EXPECT_EQ(a.height, 720);
    EXPECT_EQ(a.botSkill, 0.5f);
    // The leading '-' of -0.04 does not turn the value into an option.
    EXPECT_FLOAT_EQ(a.botLate, -0.04f);
}

TEST(Args, ValueRules) {
    // A value option takes the next argument whatever it looks like.
    Parsed named = parse({"--name", "--host"});
    EXPECT_EQ(named.args.name, "--host");
    // Still false, because the text was used up as the name and not read again as a flag.
    EXPECT_FALSE(named.args.host);

    // At the end a string option gets the empty text; for --rendezvous that
    // is a value (no join-code server), unlike "-".
    EXPECT_EQ(parse({"--rendezvous"}).args.rendezvous, "");
    EXPECT_EQ(parse({"--join"}).args.join, "");

    // The last of a repeated option wins; numbers take their leading part.
    EXPECT_EQ(parse({"--quit-after", "1", "--quit-after", "3"}).args.quitAfter, 3.0f);
    EXPECT_EQ(parse({"--quit-after", " 2.5s"}).args.quitAfter, 2.5f);
    // Reading stops at the '.', so 2.9 gives 2 and is not rounded to 3.
    EXPECT_EQ(parse({"--auto-sail", "2.9"}).args.autoSail, 2);
}

// Without a lower-case 'x' the value is ignored and parsing still succeeds. With one, both sides
// must start with a number: "800x600x3" gives 600 from "600x3", but "1280x" fails and leaves even
// the width at 1600.
TEST(Args, SizeTable) {
    struct Case {
        std::vector<std::string> list;
        int width, height;
        bool ok;
    };
    const Case cases[] = {
        {{"--size", "1280x720"}, 1280, 720, true},
        {{"--size", "1280X720"}, 1600, 900, true},  // capital X: no size
        {{"--size", ""}, 1600, 900, true},
        {{"--size"}, 1600, 900, true},
        {{"--size", "800x600x3"}, 800, 600, true},
        {{"--size", "x720"}, 1600, 900, false},
        {{"--size", "1280x"}, 1600, 900, false},
        {{"--size", "widexhigh"}, 1600, 900, false},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.list);
        EXPECT_EQ(p.ok, c.ok) << p.err;
        // The bare --size row has no second element, hence the length check before it is printed.
        EXPECT_EQ(p.args.width, c.width) << (c.list.size() > 1 ? c.list[1] : "");
        EXPECT_EQ(p.args.height, c.height);
        if (!c.ok) {
            EXPECT_NE(p.err.find("bad value for --size: \""), std::string::npos) << p.err;
        }
    }
}

// Being readable is not enough: nan is refused, and so are 1e99, beyond the range of float, and
// 99999999999, beyond a 32-bit int. A missing value has its own wording; --screenshots reaches it
// with its folder given and its number absent.
TEST(Args, NumbersThatDoNotConvertNameTheOption) {
    struct Case {
        std::vector<std::string> list;
        std::string message;
    };
    const Case cases[] = {
        {{"--quit-after", "soon"}, "bad value for --quit-after: \"soon\" is not a number\n"},
        {{"--bot-late", "abc"}, "bad value for --bot-late: \"abc\" is not a number\n"},
        {{"--bot-skill", "nan"}, "bad value for --bot-skill: \"nan\" is not a number\n"},
        {{"--quit-after", "1e99"}, "bad value for --quit-after: \"1e99\" is not a number\n"},
        {{"--auto-sail", "many"}, "bad value for --auto-sail: \"many\" is not a whole number\n"},
        {{"--auto-sail", "99999999999"}, "bad value for --auto-sail: \"99999999999\" is not a whole number\n"},
        {{"--quit-after"}, "bad value for --quit-after: a number must follow it\n"},
        {{"--screenshots", "shots"}, "bad value for --screenshots: a number must follow it\n"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.list);
        EXPECT_FALSE(p.ok) << c.list[0];
        EXPECT_EQ(p.err, c.message);
    }
}

// Names match exactly, in case and in the number of dashes. An unknown option does not claim the
// argument after it, so x gets its own message, and the options that follow still take effect.
TEST(Args, UnknownArgumentsAreReportedAndSkipped) {
    Parsed p = parse({"-host", "--HOST", "--windowed", "--tressol-update-test", "x", "--quit-after", "1"});
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.err,
              "unknown argument: -host\nunknown argument: --HOST\n"
              "unknown argument: --tressol-update-test\nunknown argument: x\n");
    EXPECT_TRUE(p.args.windowed);
    EXPECT_FALSE(p.args.host);
    EXPECT_EQ(p.args.quitAfter, 1.0f);
}

}  // namespace
