// The small platform services: executable folder, module lookup, the
// connection log, whole-file reading and replacement and the dialog program.

#include "platform/connection_log.hpp"
#include "platform/crash.hpp"
#include "platform/exe_dir.hpp"
#include "platform/message_box.hpp"
#include "platform/read_file.hpp"
#include "platform/replace_file.hpp"
#include "platform/thread_priority.hpp"

#include "tests/platform/support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <thread>
#include <fcntl.h>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Tests small platform functions against the real system: the running executable, loaded modules,
// files on disk, thread scheduling and child processes. Most tests work in a scratch folder and
// compare the bytes or names found there afterwards. The dialog tests choose a script with
// useDialogProgram, start it with spawnDialog and wait for the returned pid before they read what
// the script wrote. Some tests change settings of the whole process, such as the file-size limit
// or the chosen dialog program, so the order of steps inside them matters.
TEST(ExeDir, IsTheFolderOfTheRunningProgramWhateverItsLength) {
    EXPECT_EQ(platform::exePath(), fs::canonical("/proc/self/exe"));
    EXPECT_EQ(platform::exeDir(), fs::canonical("/proc/self/exe").parent_path());
    EXPECT_EQ(platform::screenshotsDir(), platform::exeDir() / "screenshots");

    // A folder far longer than the old 260-character limit.
    fs::path deep = vntest::scratchDir();
    while (deep.string().size() < 400) deep /= "a-rather-long-folder-name-for-a-program";
    fs::create_directories(deep);
    // A real copy is needed: through a symbolic link, /proc/self/exe would still name the
    // original, short path.
    fs::copy_file(VN_CRASH_PROBE, deep / "vn_crash_probe");
    vntest::ChildResult r = vntest::runChild({(deep / "vn_crash_probe").string(), "exedir", "-"}, deep);
    EXPECT_EQ(r.out, deep.string() + "\n");
}

// Only its address is used, as a known spot inside the test program; noinline keeps it a function
// with code of its own.
[[gnu::noinline]] int localFunction(int x) {
    return x * 3 + 1;
}

TEST(ModuleOf, NamesTheModuleAndOffset) {
    platform::ModuleOffset own = platform::moduleOf(reinterpret_cast<const void*>(&localFunction));
    EXPECT_EQ(own.module, fs::canonical("/proc/self/exe").filename().string());
    EXPECT_GT(own.offset, 0u);
    // Any byte inside the module will do, not just the start of a function, and the offset must
    // grow by exactly the same four bytes.
    platform::ModuleOffset second = platform::moduleOf(reinterpret_cast<const char*>(&localFunction) + 4);
    EXPECT_EQ(second.offset, own.offset + 4);

    // A shared library must be named by its file name as well; with glibc, getppid lives in
    // libc.so.6.
    EXPECT_EQ(platform::moduleOf(reinterpret_cast<const void*>(&::getppid)).module, "libc.so.6");

    // An address in no module gives a fixed text and offset 0, so callers can print the result
    // without a check.
    platform::ModuleOffset none = platform::moduleOf(nullptr);
    EXPECT_EQ(none.module, "unknown module");
    EXPECT_EQ(none.offset, 0u);
}

TEST(ConnectionLog, AppendsTimeStampedLines) {
    const fs::path dir = vntest::scratchDir();
    platform::appendConnectionLog(dir, "peer 1 joined");
    platform::appendConnectionLog(dir, "peer 1 left");
    const std::string text = vntest::readFile(dir / "connections.log");
    // The pattern covers the whole file: two lines in call order, each with two blanks between
    // time and text.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  peer 1 joined\n)"
                                                  R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  peer 1 left\n)")))
        << text;
}

TEST(ConnectionLog, MovesAsideOnlyPastHalfAMebibyte) {
    struct Case {
        std::size_t size;
        bool moved;
    };
    // 524288 is 512 * 1024. A log of exactly that size is still appended to; one byte more and it
    // is moved first.
    for (Case c : {Case{524288, false}, Case{524289, true}}) {
        // Both turns get the same path, since it comes from the test's name, but scratchDir
        // empties it, so the second case starts fresh.
        const fs::path dir = vntest::scratchDir();
        // An older file already in place shows whether the move replaces it or leaves it alone.
        vntest::writeFile(dir / "connections.old.log", "older\n");
        vntest::writeFile(dir / "connections.log", std::string(c.size, 'x'));
        platform::appendConnectionLog(dir, "next");
        const std::string current = vntest::readFile(dir / "connections.log");
        if (c.moved) {
            // The older file had 6 bytes, so this size proves that the big log took its place.
            EXPECT_EQ(fs::file_size(dir / "connections.old.log"), c.size);
            EXPECT_TRUE(std::regex_match(current, std::regex(R"(\S+ \S+  next\n)"))) << current.substr(0, 80);
        } else {
            EXPECT_EQ(vntest::readFile(dir / "connections.old.log"), "older\n");
            // Only the length of the sample line counts: 19 for the time, 2 blanks, 4 for "next"
            // and the line end make 26, so 524314 bytes in all.
            EXPECT_EQ(current.size(), c.size + std::string("2025-01-01 00:00:00  next\n").size());
        }
    }
}

TEST(ReadFile, OnlyARegularFileWithinItsSizeIsRead) {
    const fs::path dir = vntest::scratchDir();
    vntest::writeFile(dir / "small", "twelve bytes");
    // One byte over the limit of 4096 passed below.
    vntest::writeFile(dir / "large", std::string(4097, 'x'));
    // Opening a pipe for reading normally blocks until a writer comes, so the function has to turn
    // it down without hanging.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    // A device that never ends: reading until the end of file would not return. The "link" entry
    // shows that links as such are followed.
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "small", dir / "link");
    fs::create_directories(dir / "folder");
    struct Case {
        const char* name;
        bool ok;
        platform::ReadFailure failure;
        const char* why;
    };
    const Case cases[] = {
        {"small", true, {}, ""},
        {"link", true, {}, ""},
        {"large", false, platform::ReadFailure::TooLarge, "is larger than 4 KB"},
        {"pipe", false, platform::ReadFailure::NotAFile, "is not a file"},
        {"zero", false, platform::ReadFailure::NotAFile, "is not a file"},
        {"folder", false, platform::ReadFailure::NotAFile, "is not a file"},
        {"missing", false, platform::ReadFailure::Missing, "can't be read (No such file or directory)"},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so a failed read that cleared or partly filled the caller's string
        // would be noticed.
        std::string bytes = "kept", why;
        platform::ReadFailure failure{};
        EXPECT_EQ(platform::readFile(dir / c.name, 4096, bytes, why, &failure), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(bytes, "twelve bytes") << c.name;
            // The failure and reason in a row mean something only when the read is expected to
            // fail.
            continue;
        }
        EXPECT_EQ(failure, c.failure) << c.name;
        // The reason leaves out the file's name and is worded to follow it, as in "large is larger
        // than 4 KB".
        EXPECT_EQ(why, c.why) << c.name;
        EXPECT_EQ(bytes, "kept") << "nothing of it is handed out: " << c.name;
    }
    EXPECT_EQ(platform::sizeText(1u << 20), "1 MB");
    EXPECT_EQ(platform::sizeText(100), "100 bytes");
}

// What the call answers is what the thread got, and only that thread: the
// rest of the program (the renderer's threads among them) stays ordinary.
TEST(SoundPriority, TheAnswerIsTheThreadsOwnPolicy) {
    // The policy of the test's own thread, compared again at the end to show that raising the
    // other thread did not change it.
    int before = -1;
    sched_param unused{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &before, &unused), 0);
    bool raised = false;
    int policy = -1;
    sched_param got{};
    // The thread is joined at once, so its three results are complete before they are read below.
    std::thread([&] {
        raised = platform::raiseToSoundPriority();
        pthread_getschedparam(pthread_self(), &policy, &got);
    }).join();
    // Both answers are accepted, because Linux grants real-time scheduling only with a privilege
    // or a resource limit that allows it.
    if (raised) {
        EXPECT_EQ(policy, SCHED_RR);
        // Real-time priorities on Linux start at 1; ordinary threads have 0.
        EXPECT_GT(got.sched_priority, 0);
    } else {
        // A new thread takes over its creator's policy by default, so one that was not raised must
        // still have the policy read at the start.
        EXPECT_EQ(policy, before);
    }
    int after = -1;
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &after, &unused), 0);
    EXPECT_EQ(after, before);
    std::printf("sound threads %s\n", raised ? "run at a real-time priority" : "keep an ordinary priority here");
}

TEST(ReplaceFile, WritesWholeFileAndKeepsPermissions) {
    const fs::path dir = vntest::scratchDir();
    const fs::path f = dir / "settings.txt";
    std::string error;
    // The file does not exist yet, so this call also covers creation, which must give mode 0644.
    ASSERT_TRUE(platform::replaceFile(f, "one\r\n", error)) << error;
    EXPECT_EQ(vntest::readFile(f), "one\r\n");
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // Narrower than the mode of a new file, so the next call must carry the old file's permissions
    // over to its replacement.
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(platform::replaceFile(f, "two", error)) << error;
    EXPECT_EQ(vntest::readFile(f), "two");
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(vntest::filesWith(dir, "").size(), 1u) << "no temporary file stays behind";
}

TEST(ReplaceFile, FailedWriteKeepsTheOldFile) {
    const fs::path dir = vntest::scratchDir();
    const fs::path f = dir / "settings.txt";
    vntest::writeFile(f, "old content\n");

    // A file-size limit makes the write fail the way a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // Going over the limit raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write just returns an error.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again afterwards without any privilege.
    // 64 bytes is well below the 1000 written.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    // The result is kept and checked only after the limit is put back, so that test output going
    // to a file is not cut off by it.
    bool ok = platform::replaceFile(f, std::string(1000, 'n'), error);
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("can't write"), std::string::npos) << error;
    EXPECT_EQ(vntest::readFile(f), "old content\n");
    EXPECT_EQ(vntest::filesWith(dir, "").size(), 1u) << "the temporary file is removed";

    // Without its folder the replacement fails at an earlier step, and the error text must tell
    // that apart from a failed write.
    EXPECT_FALSE(platform::replaceFile(dir / "no-such-folder" / "x.txt", "x", error));
    EXPECT_NE(error.find("can't create"), std::string::npos) << error;
}

// A stand-in dialog program: writes each argument on its own line, then what
// it read on standard input after a "stdin:" line.
fs::path fakeDialog(const fs::path& dir) {
    const fs::path p = dir / "fake-dialog";
    // The output goes next to the script, found through $0, so each scratch folder gets its own
    // got.txt.
    vntest::writeFile(p, "#!/bin/sh\nout=\"$(dirname \"$0\")/got.txt\"\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out\"\n"
                         "echo stdin: >> \"$out\"\ncat >> \"$out\"\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

TEST(Dialog, StartsTheDialogProgramWithoutAShell) {
    // A shell would treat the quotes, the command substitutions and the semicolon specially; they
    // must arrive as plain text.
    const std::string text = "line one\n\"quoted\" $(touch pwned) `touch pwned` ; -x";
    struct Case {
        platform::DialogKind kind;
        std::string expected;
    };
    // Zenity and kdialog take the text as an argument and get nothing on standard input. Xmessage
    // is told to read a file named "-", so there the text comes after "stdin:".
    const Case cases[] = {
        {platform::DialogKind::Zenity,
         "--error\n--no-markup\n--title=Varnolet - fatal error\n--text=" + text + "\nstdin:\n"},
        {platform::DialogKind::Kdialog, "--title\nVarnolet - fatal error\n--error\n" + text + "\nstdin:\n"},
        {platform::DialogKind::Xmessage,
         "-center\n-title\nVarnolet - fatal error\n-buttons\nOK\n-default\nOK\n-file\n-\nstdin:\n" + text},
    };
    for (const Case& c : cases) {
        const fs::path dir = vntest::scratchDir();
        platform::useDialogProgram(fakeDialog(dir).string(), c.kind);
        pid_t pid = platform::spawnDialog("Varnolet - fatal error", text);
        // Fatal, because waitpid with -1 would wait for whichever child ends first.
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The script has ended by now, so the file is complete.
        EXPECT_EQ(vntest::readFile(dir / "got.txt"), c.expected);
        EXPECT_FALSE(fs::exists(dir / "pwned"));
    }
    // Ends the choice of the fake program; from here spawnDialog must refuse with -1.
    platform::disableDesktopDialogs();
    EXPECT_EQ(platform::spawnDialog("caption", "text"), -1);
}

TEST(Dialog, HoldsNoneOfTheProgramsFilesOpen) {
    const fs::path dir = vntest::scratchDir();
    // Not close-on-exec, like the game's sockets or an audio device that a
    // library opened: a box left on screen must not keep them busy.
    const fs::path held = dir / "held-open.txt";
    const int fd = ::open(held.c_str(), O_CREAT | O_WRONLY, 0644);
    // 3 or more means that it is none of the standard streams, which a dialog may well keep open.
    ASSERT_GE(fd, 3);
    const fs::path p = dir / "fd-dialog";
    vntest::writeFile(p, "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$(dirname \"$0\")/fds.txt\"\n");
    fs::permissions(p, fs::perms::owner_all);
    platform::useDialogProgram(p.string(), platform::DialogKind::Zenity);
    const pid_t pid = platform::spawnDialog("caption", "text");
    // Done before the checks, so that a fatal failure below does not leave this script chosen for
    // later tests.
    platform::disableDesktopDialogs();
    ASSERT_GT(pid, 0);
    int status = 0;
    // The script ends after writing its list, so waiting makes fds.txt complete. The file above
    // stays open in this process until then.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(fd);
    const std::string fds = vntest::readFile(dir / "fds.txt");
    // Shows that the list is not empty, without which the next check would prove nothing.
    EXPECT_NE(fds.find("/dev/null"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("held-open.txt"), std::string::npos) << fds;
}

TEST(Dialog, NotFoundWithoutADisplay) {
    const char* saved = std::getenv("DISPLAY");
    // Copied, because the pointer from getenv may no longer hold the value once the variable is
    // removed.
    std::string keep = saved ? saved : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(platform::enableDesktopDialogs());
    // A failed search must leave no program chosen, so starting a dialog fails as well.
    EXPECT_EQ(platform::spawnDialog("caption", "text"), -1);
    // Restored only if it was set before, since an empty DISPLAY is not the same as none.
    if (saved) ::setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
