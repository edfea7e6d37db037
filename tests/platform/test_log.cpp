// The log: file naming, the console copy with its prefixes, pruning, and the
// start-up of a whole program's logging.

#include "platform/log.hpp"
#include "platform/tee_buf.hpp"

#include "tests/platform/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Checks the logging code at three levels: the text and naming helpers, the stream buffers that
// copy console output into a log file, and the start-up of a whole program. In the TeeBuf tests
// text goes through an ostream into a TeeBuf, which passes it to the shared console buffer
// unchanged and to the shared LogFile with a time prefix on each line. The pruning tests fill a
// folder with named files, prune it and compare the names that remain. The last program-level test
// runs the probe and reads both its captured output and its log.
TEST(LogText, ControlBytesAreEscaped) {
    // The bytes c2 9b are UTF-8 for U+009B, a control character, so both are escaped, while c2 a0
    // (U+00A0) lies just past that range and stays. The literals are split before "31m" because a
    // hex escape takes in every hex digit that follows it.
    const std::pair<std::string, std::string> cases[] = {
        {"plain.shanty", "plain.shanty"},
        {"\x1b[2J\x1b[Hzz\n.shanty", "\\x1b[2J\\x1b[Hzz\\x0a.shanty"},
        {"tab\there\x7f", "tab\\x09here\\x7f"},
        {"\xc2\x9b" "31m", "\\xc2\\x9b" "31m"},
        {"chant\xc3\xa9\xc2\xa0!", "chant\xc3\xa9\xc2\xa0!"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(platform::printable(text), want) << want;
}

TEST(LogFile, SecondInstanceInTheSameSecondGetsItsOwnFile) {
    const fs::path dir = vntest::scratchDir();
    // All three stay open together, like three running instances. The stamp is passed in rather
    // than read from the clock, so the names are sure to collide.
    platform::LogFile a, b, c;
    fs::path pa = a.create(dir, "Varnolet", "20250314_093005");
    // Written before the second create, so that a create which reused or emptied the first file
    // would show in the last check.
    a.writeRaw("first\n");
    fs::path pb = b.create(dir, "Varnolet", "20250314_093005");
    fs::path pc = c.create(dir, "Varnolet", "20250314_093005");
    EXPECT_EQ(pa.filename(), "Varnolet_20250314_093005.log");
    EXPECT_EQ(pb.filename(), "Varnolet_20250314_093005_2.log");
    EXPECT_EQ(pc.filename(), "Varnolet_20250314_093005_3.log");
    EXPECT_EQ(vntest::readFile(pa), "first\n") << "an existing log is never truncated";
}

TEST(LogFile, FolderThatCannotBeWrittenGivesNoFile) {
    // The scratch folder exists but this subfolder is never made, and create must report that with
    // an empty path.
    const fs::path dir = vntest::scratchDir() / "missing";
    platform::LogFile f;
    EXPECT_TRUE(f.create(dir, "Varnolet", "20250314_093005").empty());
    EXPECT_FALSE(f.good());
    f.writeRaw("goes nowhere\n");  // and does not fail
}

// GoogleTest builds a new fixture for each test, after it has set the current test, so scratchDir
// can already be called from a member initializer.
struct TeeFixture : ::testing::Test {
    fs::path dir = vntest::scratchDir();
    platform::LogFile file;
    std::stringbuf console;
    // A fatal failure in SetUp keeps the test body from running, so no test works with a log that
    // was not opened.
    void SetUp() override { ASSERT_FALSE(file.create(dir, "Varnolet", "20250101_000000").empty()); }
    // Reads the file again from disk on each call, so text still waiting in a buffer of this
    // process does not show.
    std::string logText() { return vntest::readFile(dir / "Varnolet_20250101_000000.log"); }
};

TEST_F(TeeFixture, PrefixesEachLogLineAndLeavesTheConsoleAlone) {
    platform::TeeBuf out(&console, "", file);
    // The tag brings its own leading blank: after the closing bracket of the time comes " ERROR",
    // then one blank, then the text.
    platform::TeeBuf err(&console, " ERROR", file);
    std::ostream o(&out), e(&err);
    o << "ahoy" << std::endl;
    e << "leak in the hull" << std::endl;
    o << "no line end";
    // Continues the line begun above, so the whole line may carry just one prefix, not one for
    // each write.
    o << ", same line" << std::endl;
    o << "" << "\n";

    EXPECT_EQ(console.str(), "ahoy\nleak in the hull\nno line end, same line\n\n");
    const std::string log = logText();
    // The time is padded with blanks on the left, as in "[    0.012] ahoy". The last pattern wants
    // a prefix on the blank line too.
    const std::regex expected(
        R"(\[ {4}\d\.\d{3}\] ahoy\n)"
        R"(\[ {4}\d\.\d{3}\] ERROR leak in the hull\n)"
        R"(\[ {4}\d\.\d{3}\] no line end, same line\n)"
        R"(\[ {4}\d\.\d{3}\] \n)");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST_F(TeeFixture, LinesReachTheFileAtEachLineEnd) {
    platform::TeeBuf out(&console, "", file);
    std::ostream o(&out);
    o << "half a line";
    // The prefix is held back along with the text, since the file must be empty at this point.
    EXPECT_EQ(logText(), "") << "nothing before the line ends";
    o << "\n";
    EXPECT_NE(logText().find("half a line\n"), std::string::npos);
    o << "flushed";
    o.flush();
    EXPECT_NE(logText().find("] flushed"), std::string::npos) << "flush writes a partial line";
}

TEST_F(TeeFixture, ManyThreadsLoseNothing) {
    platform::TeeBuf out(&console, "", file);
    platform::TeeBuf err(&console, " ERROR", file);
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Even threads share one buffer and odd threads the other. Each has its own ostream,
            // because only the buffers and the file behind them are under test for shared use.
            std::ostream s(t % 2 ? &err : &out);
            for (int i = 0; i < kLines; ++i) s << "thread " << t << " line " << i << "\n";
        });
    }
    for (auto& th : threads) th.join();
    std::ostream(&out).flush();
    const std::string log = logText();
    // 8 threads with 200 lines each make 1600 line ends. Only counts are compared: each line is
    // sent in five pieces, and the test does not ask that pieces from different threads stay
    // apart.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kThreads * kLines);
    std::size_t prefixes = 0;
    // The lines themselves hold no bracket, so each "] " found is one prefix; a lost or doubled
    // prefix changes the count.
    for (std::size_t p = log.find("] "); p != std::string::npos; p = log.find("] ", p + 1)) ++prefixes;
    EXPECT_EQ(prefixes, static_cast<std::size_t>(kThreads * kLines));
}

struct PruneCase {
    // Also the test's name, so it must be unique and use only letters, digits and underscores.
    const char* what;
    std::vector<std::string> files;
    const char* ext;
    // Counts the spare file as well: with 10 kept, the new log takes one place and nine older ones
    // stay.
    std::size_t keep;
    const char* spare;  // this run's own file
    std::vector<std::string> remaining;
    friend std::ostream& operator<<(std::ostream& o, const PruneCase& c) { return o << c.what; }
};

// Makes names for consecutive January days at noon. With first 3, count 2 and ".log" after
// "Varnolet" it gives Varnolet_20250103_120000.log and Varnolet_20250104_120000.log. The day has
// two digits, so sorting by name is sorting by date.
std::vector<std::string> stamps(const char* prefix, int first, int count, const char* ext) {
    std::vector<std::string> v;
    for (int i = first; i < first + count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_202501%02d_120000%s", prefix, i, ext);
        v.push_back(name);
    }
    return v;
}

class Prune : public ::testing::TestWithParam<PruneCase> {};

TEST_P(Prune, KeepsTheNewestAndTouchesNothingElse) {
    const PruneCase& c = GetParam();
    const fs::path dir = vntest::scratchDir();
    for (const auto& f : c.files) vntest::writeFile(dir / f, "x");
    // A row with an empty spare passes an empty path, which stands for no file to protect.
    platform::pruneFiles(dir, c.ext, c.keep, "Varnolet", c.spare[0] ? dir / c.spare : fs::path());
    std::vector<std::string> left = vntest::filesWith(dir, "");
    std::vector<std::string> want = c.remaining;
    // filesWith returns sorted names, while the rows list theirs in whatever order reads best.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
}

// Takes the first list by value, so the caller's list is left as it was.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each name misses the pattern in its own way: no stamp, another program, a further ending, a
// lower-case first letter or another extension.
const std::vector<std::string> kForeign = {"notes.log", "Other_20240101_000000.log", "Varnolet.log",
                                           "Varnolet_20240101_000000.log.bak", "varnolet_20240101_000000.log",
                                           "Varnolet_20240101_000000.dmp"};

// In "live_sorts_first" the live log takes one of the two places, so of 2, 3 and 4 January only
// the 4th stays. In "suffixes" the order is by bytes: '.' comes before '_', so the plain name is
// the older one and goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Prune,
    ::testing::Values(
        // 11 older logs and the new one: 10 remain, the new one among them.
        PruneCase{"logs", join(stamps("Varnolet", 1, 11, ".log"), {"Varnolet_20250201_080000.log"}), ".log", 10,
                  "Varnolet_20250201_080000.log",
                  join(stamps("Varnolet", 3, 9, ".log"), {"Varnolet_20250201_080000.log"})},
        PruneCase{"dumps", stamps("Varnolet", 1, 5, ".dmp"), ".dmp", 3, "", stamps("Varnolet", 3, 3, ".dmp")},
        // Other names stay, even when nothing of ours may be kept.
        PruneCase{"foreign", join(kForeign, stamps("Varnolet", 1, 2, ".log")), ".log", 0, "", kForeign},
        // A clock set back names the live log oldest; it is still kept.
        PruneCase{"live_sorts_first", join(stamps("Varnolet", 2, 3, ".log"), {"Varnolet_20000101_000000.log"}),
                  ".log", 2, "Varnolet_20000101_000000.log",
                  {"Varnolet_20000101_000000.log", "Varnolet_20250104_120000.log"}},
        // Two instances of one second sort together, the suffixed one after.
        PruneCase{"suffixes", {"Varnolet_20250101_120000.log", "Varnolet_20250101_120000_2.log",
                               "Varnolet_20250102_120000.log"},
                  ".log", 2, "", {"Varnolet_20250101_120000_2.log", "Varnolet_20250102_120000.log"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Prune, MissingFolderIsHarmless) {
    // There is nothing to compare: an exception leaving this call would fail the test.
    platform::pruneFiles(vntest::scratchDir() / "none", ".log", 10, "Varnolet");
}

TEST(Log, LocalTimeAndSystemTexts) {
    EXPECT_TRUE(std::regex_match(platform::localTimeString("%Y%m%d_%H%M%S"), std::regex(R"(\d{8}_\d{6})")));
    EXPECT_EQ(platform::osVersionString().rfind("Linux ", 0), 0u) << platform::osVersionString();
}

TEST(Log, ProgramLogGetsBannerConsoleCopyAndPrunesOldLogs) {
    const fs::path folder = vntest::scratchDir() / "prog";
    fs::create_directories(folder);
    // With this run's log there are twelve of ours, two over the limit, so the logs of 1 and 2
    // January must go.
    for (const auto& f : stamps("Varnolet", 1, 11, ".log")) vntest::writeFile(folder / f, "old\n");
    vntest::writeFile(folder / "notes.log", "mine\n");

    vntest::ChildResult r = vntest::runChild({VN_CRASH_PROBE, "lines", folder.string()}, folder.parent_path());
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "trouble\nfrom fprintf\n") << "the console shows no prefixes";
    EXPECT_NE(r.out.find("partial more\nfrom printf 7\nafter\n"), std::string::npos) << r.out;

    auto logs = vntest::filesWith(folder, ".log");
    EXPECT_EQ(logs.size(), 11u) << "ten of ours, the new one among them, and notes.log";
    EXPECT_EQ(logs.front(), "Varnolet_20250103_120000.log");
    // In byte order 'V' comes before 'n', so notes.log is last and the newest of ours is just in
    // front of it.
    const std::string newest = logs[logs.size() - 2];  // before notes.log
    EXPECT_TRUE(std::regex_match(newest, std::regex(R"(Varnolet_\d{8}_\d{6}\.log)"))) << newest;
    const std::string log = vntest::readFile(folder / newest);
    // Lines from printf and fprintf must be in the log as well, in the order they were written
    // among the stream output. The [\s\S]* lets further start-up lines stand between the build
    // line and "hello"; a plain dot would not match line ends.
    const std::regex banner(
        R"(\[ +\d+\.\d{3}\] Varnolet 0\.1\.0\n)"
        R"(\[ +\d+\.\d{3}\] Varnolet started \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n)"
        R"(\[ +\d+\.\d{3}\] Executable: /\S+/vn_crash_probe\n)"
        R"(\[ +\d+\.\d{3}\] OS: Linux .+\n)"
        R"(\[ +\d+\.\d{3}\] Build: (Release|Debug)\n)"
        R"([\s\S]*)"
        R"(\[ +\d+\.\d{3}\] hello\n)"
        R"(\[ +\d+\.\d{3}\] ERROR trouble\n)"
        R"(\[ +\d+\.\d{3}\] partial more\n)"
        R"(\[ +\d+\.\d{3}\] from printf 7\n)"
        R"(\[ +\d+\.\d{3}\] ERROR from fprintf\n)"
        R"(\[ +\d+\.\d{3}\] after\n)");
    EXPECT_TRUE(std::regex_match(log, banner)) << log;
}

}  // namespace
