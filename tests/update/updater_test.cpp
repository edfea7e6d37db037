/*
 * Drives update::Updater through checks, downloads, installs, failures, cancelling and clean-up,
 * against a loopback server and a small program folder on disk. The updater works in the
 * background, so a test starts a step, polls with settle or waitFor, and only then looks at the
 * message, the release and the files. The usual path is publish, make, check, settle, startUpdate,
 * settle. Destroying one updater and making another over the same folder plays the part of a
 * program restart, which is when set-aside files get deleted.
 */
#include "update/install.hpp"
#include "update/paths.hpp"
#include "update/sha256.hpp"
#include "update/updater.hpp"

#include "http_server.hpp"
#include "release_site.hpp"
#include "tests/platform/support.hpp"
#include "zip_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using testhttp::Conn;
using testhttp::HttpServer;
using testhttp::Request;
using State = update::Updater::State;

namespace {

using Clock = std::chrono::steady_clock;

// Calls done at least once, then about every 2 ms, and returns false once the limit has passed.
// The steady clock keeps a change of the system time from stretching or cutting the wait.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits until the state is no longer a passing one and returns it.
int settle(const update::Updater& u) {
    // The result is dropped on purpose of the return below: after a timeout the caller gets the
    // passing state, and its comparison fails and shows it. Calling this right after check or
    // startUpdate works because they set the passing state before they return; otherwise the old
    // state would be taken for the result.
    waitFor([&] {
        const int s = u.state.load();
        return s != State::Checking && s != State::Downloading && s != State::Installing;
    });
    return u.state.load();
}

// A program folder with an executable, a data file and the user's settings, plus the server that
// offers updates for it. Tests keep the updater in a local variable, so it is destroyed, and its
// background work ended, before the server member goes away.
class UpdaterTest : public testing::Test {
protected:
    HttpServer server;
    fs::path dir = vntest::scratchDir();
    fs::path prog = dir / "prog";
    fs::path exe = prog / "varnolet";

    // After the clean-up the working folder keeps only the record of the
    // installed version.
    bool onlyTheRecordLeft() const {
        // A folder that is missing or can't be opened sets ec instead of throwing, which suits a
        // check that is polled while the clean-up is still at work. An empty .update also passes,
        // so a test that needs the record has to read it separately.
        std::error_code ec;
        if (!fs::is_directory(prog / ".update", ec)) return false;
        for (const auto& e : fs::directory_iterator(prog / ".update", ec)) {
            if (e.path().filename() != "installed.txt") return false;
        }
        return true;
    }

    void SetUp() override {
        ziptest::writeFile(exe, "old program");
        fs::permissions(exe, fs::perms::owner_all);
        ziptest::writeFile(prog / "data.txt", "old data");
        ziptest::writeFile(prog / "settings.txt", "mine");
    }

    std::unique_ptr<update::Updater> make() {
        // The base ends in a slash here but not in NoUpdateWithoutTheProgramsFolder; both lead to
        // /site/release.json.
        return std::make_unique<update::Updater>(server.url("/site/"), "0.1.0", exe);
    }

    // Mode 0100755 marks a regular file that is executable, which the install test looks for
    // afterwards. The archive brings its own settings.txt with other text, so a test can tell
    // whether the user's file was kept.
    static std::string goodArchive() {
        return ziptest::build({{.name = "varnolet", .data = "new program", .mode = 0100755},
                               {.name = "data.txt", .data = "new data"},
                               {.name = "settings.txt", .data = "theirs"}});
    }

    // Publishes a release whose archive starts and then never ends.
    void publishStalled(const std::string& file) {
        // The stated size is far above what is sent: 300000 of 100000000 bytes is a progress of
        // 0.003, above 0 but below 0.01. Such a download ends only by being cancelled or
        // destroyed. The stall is set after publishing because both calls concern the same path.
        testhttp::publishRelease(server, "/site",
                                 {.version = "0.2.0", .archive = "", .file = file, .size = 100000000});
        server.stallAfter("/site/files/archive.zip", 300000);
    }
};

TEST_F(UpdaterTest, CheckStates) {
    auto u = make();
    EXPECT_EQ(u->state.load(), State::Idle);
    EXPECT_EQ(u->message(), "");
    EXPECT_EQ(u->release().version, "");
    EXPECT_EQ(u->release().size, 0);
    EXPECT_EQ(u->exePath, exe);

    // The running version is 0.1.0. Build metadata doesn't count, so 0.1.0+build7 is equal to it,
    // while 0.1.1-beta comes before 0.1.1 but still after 0.1.0. One updater goes through all
    // rows, so a check must also work after a failed one and clear its message.
    const struct {
        const char* version; // nullptr: no release.json on the site
        int state;
    } cases[] = {
        {"0.1.0", State::UpToDate}, {"0.2.0", State::Available}, {"0.0.9", State::UpToDate},
        {nullptr, State::CheckFailed}, {"0.1.0+build7", State::UpToDate}, {"0.1.1-beta", State::Available},
    };
    for (const auto& c : cases) {
        if (c.version) {
            testhttp::publishRelease(server, "/site", {.version = c.version, .archive = "zip"});
        } else {
            server.serve("/site/release.json", "gone", 404);
        }
        u->check();
        EXPECT_EQ(settle(*u), c.state) << (c.version ? c.version : "404");
        if (c.version) {
            EXPECT_EQ(u->message(), "");
            EXPECT_EQ(u->release().version, c.version);
            EXPECT_EQ(u->release().update_url, server.url("/site/files/archive.zip"));
            // The archive is just the three bytes "zip", which no installer could unpack. That
            // doesn't matter here, as a check reads release.json and leaves the archive alone.
            EXPECT_EQ(u->release().size, 3);
            EXPECT_EQ(u->release().sha256, update::sha256Hex("zip"));
        } else {
            EXPECT_EQ(u->message(), "GET " + server.url("/site/release.json") + ": HTTP 404");
        }
    }
    // A declined offer is no offer; declining anything else changes nothing.
    testhttp::publishRelease(server, "/site", {.version = "0.2.0", .archive = "zip"});
    u->check();
    ASSERT_EQ(settle(*u), State::Available);
    u->decline();
    EXPECT_EQ(u->state.load(), State::UpToDate);
    u->decline();
    EXPECT_EQ(u->state.load(), State::UpToDate);
    u->startUpdate();
    EXPECT_EQ(u->state.load(), State::UpToDate);
    // Without an offered update there is nothing to start.
    testhttp::publishRelease(server, "/site", {.version = "0.1.0", .archive = "zip"});
    u->check();
    ASSERT_EQ(settle(*u), State::UpToDate);
    u->startUpdate();
    EXPECT_EQ(u->state.load(), State::UpToDate);
    // Counts over the whole test: none of the checks and neither of the ignored startUpdate calls
    // asked for the archive.
    EXPECT_EQ(server.count("/site/files/archive.zip"), 0);
}

TEST_F(UpdaterTest, NothingStartsWhileACheckRunsAndDestructionCancelsIt) {
    server.handle("/site/release.json", [](const Request&, Conn& c) { c.stall(); });
    auto u = make();
    u->startUpdate(); // Idle: nothing
    EXPECT_EQ(u->state.load(), State::Idle);
    u->check();
    EXPECT_EQ(u->state.load(), State::Checking);
    // The request has to have arrived before the calls below, or a count of 1 afterwards wouldn't
    // show that they added none.
    ASSERT_TRUE(waitFor([&] { return server.count("/site/release.json") == 1; }));
    u->check();
    u->startUpdate();
    // Leaves time for a wrongly started second request to reach the server; read at once, the
    // count could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(u->state.load(), State::Checking);
    EXPECT_EQ(server.count("/site/release.json"), 1);

    // The server never answers; closing the game must not wait for it.
    const auto start = Clock::now();
    u.reset();
    // The bound is loose and only tells a cancelled request from one that is waited out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST_F(UpdaterTest, InstallsAndTheNextStartCleansUp) {
    testhttp::publishRelease(server, "/site", {.version = "0.2.0", .archive = goodArchive(), .file = "v2.zip"});
    auto u = make();
    u->check();
    ASSERT_EQ(settle(*u), State::Available) << u->message();
    u->startUpdate();
    ASSERT_EQ(settle(*u), State::Installed) << u->message();
    EXPECT_EQ(u->message(), "");
    EXPECT_FLOAT_EQ(u->progress.load(), 1.0f);
    EXPECT_EQ(ziptest::readFile(exe), "new program");
    EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(ziptest::readFile(prog / "data.txt"), "new data");
    // The archive's settings.txt says "theirs", but an existing settings file is left alone.
    EXPECT_EQ(ziptest::readFile(prog / "settings.txt"), "mine");
    // Replaced files are renamed with .update-old beside the new ones and stay there until the
    // next start.
    EXPECT_EQ(ziptest::readFile(prog / "varnolet.update-old"), "old program");
    EXPECT_EQ(ziptest::readFile(prog / "data.txt.update-old"), "old data");
    EXPECT_FALSE(fs::exists(prog / ".update/v2.zip"));
    EXPECT_FALSE(fs::exists(prog / ".update/new"));

    // Installed is final for the run.
    u->check();
    u->startUpdate();
    EXPECT_EQ(u->state.load(), State::Installed);
    // Still one request of each kind, so neither call above reached the server.
    EXPECT_EQ(server.count("/site/release.json"), 1);
    EXPECT_EQ(server.count("/site/files/archive.zip"), 1);
    // The old updater ends before the next one is made, so that, as in a real restart, only one
    // works in the folder.
    u.reset();

    // The restarted program's updater deletes what was set aside.
    auto next = make();
    // Construction alone starts the clean-up, on a background thread, so the test polls for its
    // end and calls nothing.
    EXPECT_TRUE(waitFor([&] { return onlyTheRecordLeft(); }));
    EXPECT_EQ(update::installedVersion(prog), "0.2.0");
    EXPECT_FALSE(fs::exists(prog / "varnolet.update-old"));
    EXPECT_FALSE(fs::exists(prog / "data.txt.update-old"));
    EXPECT_EQ(ziptest::readFile(exe), "new program");
    EXPECT_EQ(next->state.load(), State::Idle);
}

TEST_F(UpdaterTest, FailedUpdatesAndTheRetry) {
    auto u = make();
    // An archive without the program is refused and the folder stays as it was.
    testhttp::publishRelease(server, "/site",
                             {.version = "0.2.0", .archive = ziptest::build({{.name = "data.txt", .data = "x"}})});
    u->check();
    ASSERT_EQ(settle(*u), State::Available);
    u->startUpdate();
    ASSERT_EQ(settle(*u), State::Failed);
    // Size and digest match this archive, so the download passes and the refusal comes from
    // looking at its contents.
    EXPECT_EQ(u->message(), "the update doesn't hold varnolet");
    EXPECT_FALSE(fs::exists(prog / ".update/update.zip"));
    EXPECT_EQ(ziptest::readFile(exe), "old program");
    EXPECT_EQ(ziptest::readFile(prog / "data.txt"), "old data");

    // A new check from Failed.
    const std::string good = goodArchive();
    testhttp::publishRelease(server, "/site", {.version = "0.3.0", .archive = good});
    u->check();
    ASSERT_EQ(settle(*u), State::Available);
    EXPECT_EQ(u->message(), "");

    // One flipped bit keeps the length the same, so the size check can't notice and only the
    // digest can.
    std::string damaged = good;
    damaged[damaged.size() / 2] ^= 1;
    const struct {
        // Replaces the archive alone. release.json keeps the size and digest of the good one, so
        // one extra byte is reported as too big, not as a wrong digest.
        std::function<void()> serve;
        std::string message;
    } cases[] = {
        {[&] { server.serve("/site/files/archive.zip", damaged); },
         "the download was damaged (SHA-256 " + update::sha256Hex(damaged) + " doesn't match release.json's " +
             update::sha256Hex(good) + ")"},
        {[&] { server.serve("/site/files/archive.zip", good + "x"); },
         "the download was damaged (the download is bigger than release.json says)"},
        {[&] { server.serve("/site/files/archive.zip", "gone", 404); },
         "GET " + server.url("/site/files/archive.zip") + ": HTTP 404"},
    };
    for (const auto& c : cases) {
        c.serve();
        u->startUpdate(); // from Available first, then from Failed
        ASSERT_EQ(settle(*u), State::Failed) << c.message;
        EXPECT_EQ(u->message(), c.message);
        // The release must outlive the failure, since the next startUpdate downloads from it
        // without a check.
        EXPECT_EQ(u->release().version, "0.3.0");
        EXPECT_EQ(ziptest::readFile(exe), "old program");
        EXPECT_FALSE(fs::exists(prog / ".update/update.zip"));
    }
    // The retry uses the release of the last check; no new check is made.
    server.serve("/site/files/archive.zip", good);
    u->startUpdate();
    ASSERT_EQ(settle(*u), State::Installed) << u->message();
    EXPECT_EQ(ziptest::readFile(exe), "new program");
    // One check for 0.2.0 and one for 0.3.0; the four downloads of 0.3.0 added none.
    EXPECT_EQ(server.count("/site/release.json"), 2);
}

TEST_F(UpdaterTest, NoUpdateWithoutTheProgramsFolder) {
    testhttp::publishRelease(server, "/site", {.version = "0.2.0", .archive = goodArchive()});
    // Neither an empty path nor a relative one is accepted as the program's place. The check still
    // works, because it needs no folder; only the update fails.
    for (const fs::path& where : {fs::path(), fs::path("bin/varnolet")}) {
        update::Updater u(server.url("/site"), "0.1.0", where);
        u.check();
        ASSERT_EQ(settle(u), State::Available);
        u.startUpdate();
        ASSERT_EQ(settle(u), State::Failed);
        EXPECT_EQ(u.message(), "can't find the program's folder");
    }
    // The refusal comes before the download, and no working folder appears in the current
    // directory, where an empty path would have led.
    EXPECT_EQ(server.count("/site/files/archive.zip"), 0);
    EXPECT_FALSE(fs::exists(".update"));
}

TEST_F(UpdaterTest, CancelledDownloadsLeaveNoArchive) {
    // A plain file name is used as given. An empty name, "..", or one with a slash or backslash
    // becomes update.zip: "../x.zip" would otherwise land in the program folder, outside .update.
    const struct {
        std::string file;
        std::string archive;
    } cases[] = {
        {"varnolet-0.2.0.zip", "varnolet-0.2.0.zip"}, {"", "update.zip"},       {"../x.zip", "update.zip"},
        {"a/b.zip", "update.zip"},                    {"a\\b.zip", "update.zip"}, {"..", "update.zip"},
    };
    auto u = make();
    for (const auto& c : cases) {
        publishStalled(c.file);
        u->check();
        ASSERT_EQ(settle(*u), State::Available);
        u->startUpdate();
        EXPECT_EQ(u->state.load(), State::Downloading);
        const fs::path archive = prog / ".update" / c.archive;
        // Waits for both the progress and the file. If cancel came before the archive existed, its
        // absence afterwards would prove nothing.
        ASSERT_TRUE(waitFor([&] { return u->progress.load() > 0 && fs::exists(archive); })) << c.file;
        EXPECT_LT(u->progress.load(), 0.01f);
        EXPECT_EQ(u->state.load(), State::Downloading);
        u->cancel();
        // Cancelling is no failure: the offer stands again with no message, and the next row can
        // check from there.
        EXPECT_EQ(settle(*u), State::Available) << c.file;
        EXPECT_EQ(u->message(), "");
        EXPECT_FALSE(fs::exists(archive)) << c.file;
    }
    EXPECT_EQ(ziptest::readFile(exe), "old program");
}

// The first two rows offer archive names that the installer uses itself inside .update. The other
// two put a symbolic link where the working folder or the archive belongs. All four must still
// install, without writing through a link.
TEST_F(UpdaterTest, ArchiveNeverTakesTheInstallersOwnPlaces) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    const struct {
        std::string file;
        bool linkedWorkFolder;
        bool linkedArchive;
    } cases[] = {{"new", false, false}, {"cleanup.txt", false, false}, {"v2.zip", true, false},
                 {"v2.zip", false, true}};
    const fs::path victim = dir / "victim.zip";
    ziptest::writeFile(victim, "not the archive");
    for (const auto& c : cases) {
        // An earlier row has already installed, so the old text is put back; otherwise "new
        // program" could be left over from that row.
        ziptest::writeFile(exe, "old program");
        fs::remove_all(prog / ".update");
        if (c.linkedWorkFolder) fs::create_directory_symlink(outside, prog / ".update");
        if (c.linkedArchive) {
            fs::create_directories(prog / ".update");
            fs::create_symlink(victim, prog / ".update" / c.file);
        }
        testhttp::publishRelease(server, "/site", {.version = "0.2.0", .archive = goodArchive(), .file = c.file});
        // The links have to be in place by now, because an updater begins work in the folder as
        // soon as it is made.
        auto u = make();
        u->check();
        ASSERT_EQ(settle(*u), State::Available) << c.file;
        u->startUpdate();
        ASSERT_EQ(settle(*u), State::Installed) << c.file << ": " << u->message();
        EXPECT_EQ(ziptest::readFile(exe), "new program") << c.file;
        // The clean-up list survives, so the next start deletes the backups.
        EXPECT_EQ(update::readLines(prog / ".update/cleanup.txt"),
                  (std::vector<std::string>{update::toUtf8(prog / "data.txt.update-old"),
                                            update::toUtf8(prog / "varnolet.update-old")}))
            << c.file;
        // The link has given way to a real folder. The next two checks show that neither link's
        // target was written to.
        EXPECT_FALSE(fs::is_symlink(prog / ".update"));
        EXPECT_TRUE(fs::is_empty(outside)) << c.file;
        EXPECT_EQ(ziptest::readFile(victim), "not the archive");
        u.reset();
        auto next = make();
        EXPECT_TRUE(waitFor([&] { return onlyTheRecordLeft(); })) << c.file;
        EXPECT_FALSE(fs::exists(prog / "varnolet.update-old")) << c.file;
    }
}

// Unlike after cancel, there is no state left to read, so the proof is the short wait and the
// missing archive. The file is checked without polling: destruction must have finished the removal
// before it returns.
TEST_F(UpdaterTest, DestructionStopsADownload) {
    publishStalled("v.zip");
    auto u = make();
    u->check();
    ASSERT_EQ(settle(*u), State::Available);
    u->startUpdate();
    ASSERT_TRUE(waitFor([&] { return u->progress.load() > 0; }));
    const auto start = Clock::now();
    u.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(prog / ".update/v.zip"));
    EXPECT_EQ(ziptest::readFile(exe), "old program");
}

TEST_F(UpdaterTest, CleanupThreadRetriesThenStopsForADownload) {
    // A set-aside file that can't be deleted yet (a non-empty folder) and one that can.
    ziptest::writeFile(prog / "old.update-old", "backup");
    // Stands for a file still in use: a plain remove refuses a folder that isn't empty, so this
    // entry stays until the inner file is gone.
    ziptest::writeFile(prog / "busy.update-old" / "inside", "held");
    fs::create_directories(prog / ".update");
    // Written before make, since the clean-up reads its list once an updater exists.
    update::writeLines(prog / ".update/cleanup.txt",
                       {update::toUtf8(prog / "old.update-old"), update::toUtf8(prog / "busy.update-old")});
    testhttp::publishRelease(server, "/site", {.version = "0.2.0", .archive = goodArchive()});
    auto u = make();
    // Once this file is gone the clean-up thread has surely run, so the update below meets it in
    // the middle of its retries.
    ASSERT_TRUE(waitFor([&] { return !fs::exists(prog / "old.update-old"); }));
    EXPECT_TRUE(fs::exists(prog / "busy.update-old"));
    u->check();
    ASSERT_EQ(settle(*u), State::Available);
    u->startUpdate(); // stops the clean-up thread, then installs
    ASSERT_EQ(settle(*u), State::Installed) << u->message();
    // The list keeps the survivor and gains the new backups for the next start.
    const std::vector<std::string> lines = update::readLines(prog / ".update/cleanup.txt");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), update::toUtf8(prog / "busy.update-old"));
    // Three lines: the busy folder, and the backups of data.txt and varnolet. The entry already
    // deleted is gone from the list.
    EXPECT_EQ(lines.size(), 3u);
    u.reset();

    // With the inner file removed the folder can be deleted, so the next updater finishes the
    // whole list.
    fs::remove(prog / "busy.update-old" / "inside");
    auto next = make();
    EXPECT_TRUE(waitFor([&] { return onlyTheRecordLeft(); }));
    EXPECT_FALSE(fs::exists(prog / "busy.update-old"));
    EXPECT_FALSE(fs::exists(prog / "varnolet.update-old"));
}

} // namespace
