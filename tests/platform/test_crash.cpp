// Crash reports, the terminate handler and the crash box, seen from outside:
// a probe program fails and the test reads what it left behind.

#include "tests/platform/support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

namespace {

using vntest::ChildResult;
namespace fs = std::filesystem;

// Runs a separate probe program that fails in a chosen way, then checks what it leaves: the log,
// the dump, the box text on standard error and the way the process ended. runProbe starts the
// probe on a folder and returns its captured output, and the tests read that folder through
// onlyLog and filesWith. A parameterised suite makes the same checks for a table of signals; the
// single tests cover exact addresses, std::terminate, a folder that is gone and an outside dialog
// program. Each test creates the probe's folder inside its scratch folder before the run.
ChildResult runProbe(const std::string& mode, const fs::path& folder, const std::string& dialog = {}) {
    std::vector<std::string> argv = {VN_CRASH_PROBE, mode, folder.string()};
    if (!dialog.empty()) argv.push_back(dialog);
    // The probe's own output lands beside the folder, which some modes remove.
    return vntest::runChild(argv, folder.parent_path(), {vntest::kCrashAsanOptions});
}

// A wrong number of logs fails the test but lets it go on. With none the result is an empty
// string, so later searches fail on missing text instead of indexing an empty list; with several
// it is the first by name.
std::string onlyLog(const fs::path& folder) {
    auto logs = vntest::filesWith(folder, ".log");
    EXPECT_EQ(logs.size(), 1u);
    return logs.empty() ? std::string() : vntest::readFile(folder / logs[0]);
}

// One row of the signal suite. `mode` goes to the probe and also names the test; `signal` and
// `name` must both appear in the log and the dump.
struct SignalCase {
    const char* mode;
    int signal;
    const char* name;
    bool inProbe;  // the failing instruction is in the probe itself
    // GoogleTest prints a parameter through this operator; without it a failure would show the
    // struct as raw bytes.
    friend std::ostream& operator<<(std::ostream& o, const SignalCase& c) { return o << c.mode; }
};

class CrashSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(CrashSignal, LeavesReportLogLineAndBox) {
    const SignalCase& c = GetParam();
    const fs::path root = vntest::scratchDir();
    const fs::path folder = root / "prog";
    fs::create_directories(folder);

    ChildResult r = runProbe(c.mode, folder);
    // A crash handler that ended the process through exit would give a code here and leave
    // `signal` at 0, so these two checks prove that the signal itself ended the probe.
    EXPECT_FALSE(r.exited) << r.err;
    EXPECT_EQ(r.signal, c.signal) << "the default action ends the process";

    const std::string log = onlyLog(folder);
    // For SIGSEGV this is "CRASH: signal 11 (SIGSEGV) at " straight after a line end, so the crash
    // line starts its own line with nothing in front of it.
    const std::string line = std::string("\nCRASH: signal ") + std::to_string(c.signal) + " (" + c.name + ") at ";
    ASSERT_NE(log.find(line), std::string::npos) << log;

    auto dumps = vntest::filesWith(folder, ".dmp");
    // Fatal, because dumps[0] is read next.
    ASSERT_EQ(dumps.size(), 1u);
    // regex_match must cover the whole name, so a numbered suffix after the time would fail too.
    EXPECT_TRUE(std::regex_match(dumps[0], std::regex(R"(Varnolet_\d{8}_\d{6}\.dmp)"))) << dumps[0];
    const fs::path dumpPath = folder / dumps[0];
    EXPECT_NE(log.find("Crash dump written to " + dumpPath.string() + "\n"), std::string::npos);

    const std::string dump = vntest::readFile(dumpPath);
    EXPECT_NE(dump.find(std::string("Signal: ") + std::to_string(c.signal) + " (" + c.name + ")"), std::string::npos);
    EXPECT_NE(dump.find("\nBacktrace:\n"), std::string::npos);
    EXPECT_NE(dump.find("\nMemory map (/proc/self/maps):\n"), std::string::npos);
    EXPECT_NE(dump.find("crash_probe"), std::string::npos) << "the maps name the program";

    // The box: product name, the crash line, the log and the report.
    EXPECT_NE(r.err.find("Varnolet - crash: Varnolet crashed (\nCRASH: signal"), std::string::npos) << r.err;
    // The leading bracket closes the one opened before CRASH in the box text, which ties the two
    // paths directly to the end of the crash line. Both paths must be given in full.
    EXPECT_NE(r.err.find(")\n\nLog: " + (folder / vntest::filesWith(folder, ".log")[0]).string() +
                         "\nDump: " + dumpPath.string()),
              std::string::npos)
        << r.err;

    // Only these rows check the module in the crash line. In the other rows the address may lie in
    // a library, as with abort, which raises its signal inside the C library.
    if (c.inProbe) {
        std::smatch m;
        // Group 1 is the module name and group 2 the offset in upper-case hex; the offset must end
        // the line.
        ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(at (\S+)\+0x([0-9A-F]+)\n)")));
        EXPECT_EQ(m[1].str(), "vn_crash_probe");
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashSignal,
                         ::testing::Values(SignalCase{"segv-thread", SIGSEGV, "SIGSEGV", true},
                                           SignalCase{"bus", SIGBUS, "SIGBUS", false},
                                           SignalCase{"fpe", SIGFPE, "SIGFPE", false},
                                           SignalCase{"ill", SIGILL, "SIGILL", true},
                                           SignalCase{"abort", SIGABRT, "SIGABRT", false}),
                         [](const auto& info) {
                             std::string n = info.param.mode;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "segv-thread" becomes "segv_thread".
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

TEST(Crash, FaultOnSecondThreadNamesModuleOffsetAndFaultAddress) {
    const fs::path folder = vntest::scratchDir() / "prog";
    fs::create_directories(folder);
    ChildResult r = runProbe("segv-thread", folder);
    ASSERT_EQ(r.signal, SIGSEGV);
    const std::string log = onlyLog(folder);

    // The crash offset lies inside faultOnPage, whose own offset the probe logged.
    std::smatch fn, at, page;
    ASSERT_TRUE(std::regex_search(log, fn, std::regex(R"(faultOnPage at vn_crash_probe\+0x([0-9A-F]+))")));
    ASSERT_TRUE(std::regex_search(log, at, std::regex(R"(CRASH: signal 11 \(SIGSEGV\) at vn_crash_probe\+0x([0-9A-F]+))")));
    // The captured text has no 0x in front, so the base is given as 16.
    const unsigned long fnOffset = std::stoul(fn[1].str(), nullptr, 16);
    const unsigned long crashOffset = std::stoul(at[1].str(), nullptr, 16);
    EXPECT_GE(crashOffset, fnOffset);
    // The size of the function is not known here, so 4096 bytes serve as an upper bound: for a
    // function at 0x1200, crash offsets from 0x1200 to 0x21FF pass.
    EXPECT_LT(crashOffset, fnOffset + 4096);

    ASSERT_TRUE(std::regex_search(log, page, std::regex(R"(probe: page at 0x([0-9a-f]+))")));
    const std::string dump = vntest::readFile(folder / vntest::filesWith(folder, ".dmp")[0]);
    std::string upper = page[1].str();
    // The probe logs the page in lower-case hex and the dump uses upper case. The inner cast
    // matters because toupper is undefined for negative char values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_NE(dump.find("Fault address: 0x" + upper), std::string::npos) << dump.substr(0, 600);
    // On Linux code 2 of SIGSEGV means the address is mapped but its protection forbids the
    // access; an unmapped address would give code 1.
    EXPECT_NE(dump.find("code 2 (access not permitted)"), std::string::npos);
}

TEST(Crash, TerminateLogsAndShowsBoxWithoutReport) {
    const fs::path folder = vntest::scratchDir() / "prog";
    fs::create_directories(folder);
    ChildResult r = runProbe("terminate", folder);
    EXPECT_EQ(r.signal, SIGABRT);
    const std::string log = onlyLog(folder);
    EXPECT_NE(log.find("\nCRASH: std::terminate called (unhandled C++ exception or broken invariant)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("uncaught exception: lost at sea\n"), std::string::npos);
    // The process dies of SIGABRT just as in the "abort" row, which does leave a dump, so the two
    // ways into that signal must be told apart.
    EXPECT_TRUE(vntest::filesWith(folder, ".dmp").empty()) << "terminate writes no report";
    const std::string logPath = (folder / vntest::filesWith(folder, ".log")[0]).string();
    EXPECT_NE(r.err.find("Varnolet - crash: Varnolet crashed (std::terminate).\n\nLog: " + logPath),
              std::string::npos)
        << r.err;
}

TEST(Crash, BoxSaysWhenNoReportWasWritten) {
    const fs::path folder = vntest::scratchDir() / "prog";
    fs::create_directories(folder);
    ChildResult r = runProbe("segv-nodir", folder);  // the probe removes its folder first
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_NE(r.err.find("\nDump: not written ("), std::string::npos) << r.err;
    // Reporting the crash must not bring the removed folder back.
    EXPECT_FALSE(fs::exists(folder));
}

TEST(Crash, BoxReachesTheDialogProgram) {
    const fs::path root = vntest::scratchDir();
    const fs::path folder = root / "prog";
    fs::create_directories(folder);
    const fs::path args = root / "dialog-args.txt";
    const fs::path fake = root / "fake-zenity";
    // The script writes this list before it renames the arguments file, so once that file exists
    // this one is complete as well.
    const fs::path fds = root / "dialog-fds.txt";
    // Lists the files it holds open, writes its arguments one per line, then
    // renames the arguments file into place.
    vntest::writeFile(fake, "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > \"" + fds.string() +
                                "\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + args.string() +
                                ".tmp\"\nmv \"" + args.string() + ".tmp\" \"" + args.string() + "\"\n");
    // The script has to be executable, since it is started as a program of its own.
    fs::permissions(fake, fs::perms::owner_all);

    ChildResult r = runProbe("segv-thread", folder, fake.string());
    EXPECT_EQ(r.signal, SIGSEGV);
    // The dialog outlives the crashed program; give it a moment to write.
    for (int i = 0; i < 3000 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above lasts up to about 30 seconds (3000 turns of 10 ms). If the dialog never ran,
    // this reads as an empty string and the next check fails.
    const std::string got = vntest::readFile(args);
    EXPECT_NE(got.find("--error\n--no-markup\n--title=Varnolet - crash\n--text=Varnolet crashed (\nCRASH: signal 11"),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("\nDump: " + folder.string() + "/Varnolet_"), std::string::npos) << got;
    // The crashed program's open files (the game's sockets, devices) are not
    // kept busy by a box left on screen.
    const std::string held = vntest::readFile(fds);
    // Proves that the list was really written, so the absence checked next can't pass on an empty
    // file.
    EXPECT_NE(held.find("/dev/null"), std::string::npos) << held;
    EXPECT_EQ(held.find("held-open.txt"), std::string::npos) << held;
}

}  // namespace
