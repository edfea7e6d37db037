/*
 * Runs an updater that unpacks a release zip over a program folder, and checks the folder
 * afterwards by content and permissions. Each fixture builds an old release in a scratch folder,
 * writes an archive and hands it to installUpdate, which keeps replaced files under backup names
 * and lists them in .update/cleanup.txt. On the next start recoverInstall settles an interrupted
 * installation first, then cleanupLeftovers deletes the listed backups. The kill test drives that
 * sequence from forked children, with a step hook and two globals deciding where the child dies.
 */
#include "update/install.hpp"
#include "update/paths.hpp"
#include "update/process.hpp"
#include "update/steps.hpp"

#include "tests/platform/support.hpp"
#include "zip_writer.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using ziptest::Entry;

namespace {

// Mask for the three execute bits. The checks compare only these, so read and write bits, which
// depend on the umask, can't disturb them.
const auto kExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// Every regular file below a folder (its own ".update" left out): content
// and permissions, to compare a folder before and after.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // The map sorts by path, so two snapshots compare equal whatever order the directory iterator
    // returned the entries in.
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = update::toUtf8(it->path().lexically_relative(root));
        if (rel == ".update") {
            // Skipping the entry alone would still descend into it and record its children. Only
            // the top-level ".update" matches, because rel is the whole path below root.
            it.disable_recursion_pending();
            continue;
        }
        // The trailing slash makes an empty folder left behind show up as a difference. A link to
        // a folder is recorded here as a folder too, but the iterator doesn't descend through
        // links, so changes behind one need their own check.
        if (it->is_directory()) {
            files[rel + "/"] = "";
        } else {
            // The mode is appended in decimal: a file holding "old program" with mode 0755 becomes
            // "old program|493". A rollback that restores the content but loses the mode therefore
            // still fails the comparison.
            files[rel] = ziptest::readFile(it->path()) + "|" +
                         std::to_string(static_cast<unsigned>(fs::status(it->path()).permissions()));
        }
    }
    return files;
}

// Builds a program folder with release files, user files and a deliberately awkward manifest, and
// offers install() to run one archive against it. Tests may call install() several times; state
// left in ".update" carries over unless the test removes it.
class UpdateInstall : public testing::Test {
protected:
    // The three paths are initialised in the order they are declared, each from the one before, so
    // they must stay in this order.
    fs::path dir = vntest::scratchDir();
    fs::path prog = dir / "prog";
    fs::path archive = prog / ".update" / "update.zip";

    void SetUp() override {
        ziptest::writeFile(prog / "varnolet", "old program");
        // Sets exactly 0755. The release's "varnolet" entry carries no Unix mode, so these bits
        // are what the new program must end up with.
        fs::permissions(prog / "varnolet", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
        ziptest::writeFile(prog / "data" / "a.txt", "old a");
        ziptest::writeFile(prog / "data" / "dropped.txt", "old dropped");
        ziptest::writeFile(prog / "tool.sh", "old tool");
        // Only the owner's execute bit is added, unlike the program's three. That lets
        // FullInstallation tell bits copied from the old file from a blanket "make it executable".
        fs::permissions(prog / "tool.sh", fs::perms::owner_exec, fs::perm_options::add);
        // Mixes line endings, trailing spaces, an empty line, a file that no longer exists, a user
        // file and two paths that leave the folder. Of all these, only data/dropped.txt may be set
        // aside when a newer manifest no longer names it.
        ziptest::writeFile(prog / "manifest.txt",
                           "varnolet\r\ndata/a.txt  \n\ndata/dropped.txt\ndata/gone.txt\nsettings.txt\n../outside\n"
                           "/etc/passwd\ntool.sh\n");
        // The release ships its own settings.txt, saves/voyage1 and shot.png with other contents,
        // so overwriting one of these user files would be seen.
        ziptest::writeFile(prog / "settings.txt", "name = Moi");
        ziptest::writeFile(prog / "saves" / "voyage1", "save");
        ziptest::writeFile(prog / "Varnolet_20250101_120000.log", "log");
        ziptest::writeFile(prog / "shot.png", "picture");
        // This is the file that the manifest line "../outside" points to.
        ziptest::writeFile(dir / "outside", "not ours");
    }

    // Writes the archive anew on each call, because a successful installation deletes it. It lies
    // inside ".update", which snapshot() skips, so its presence doesn't count as a change to the
    // program folder.
    bool install(const std::vector<Entry>& entries, std::string& error) {
        ziptest::writeFile(archive, ziptest::build(entries));
        return update::installUpdate(archive, prog, "varnolet", error);
    }

    // A release that mixes replaced files, new files and names that belong to the user. "shot.png"
    // at the top must be skipped while "art/deep.png" is installed, since pictures are only kept
    // at the top level.
    std::vector<Entry> release() const {
        return {
            {.name = "varnolet", .data = "new program", .madeBy = 0x0014}, // no Unix mode: the bits come from the old file
            {.name = "data/a.txt", .data = "new a"},
            {.name = "data/new.txt", .data = "new file"},
            {.name = "tool.sh", .data = "new tool", .madeBy = 0x0014},
            {.name = "bin/helper", .data = "helper", .mode = 0100755},
            {.name = "manifest.txt", .data = "varnolet\ndata/a.txt\ndata/new.txt\ntool.sh\nbin/helper\n"},
            {.name = "settings.txt", .data = "name = Release"},
            {.name = "saves/voyage1", .data = "release save"},
            {.name = "Screenshots/x.png", .data = "release shot"},
            {.name = "top.log", .data = "release log"},
            {.name = "shot.png", .data = "release picture"},
            {.name = "art/deep.png", .data = "installed picture"},
            {.name = "old.update-old", .data = "never installed"},
        };
    }
};

// Installs release() over the fixture's folder, checks each kind of entry, then runs the clean-up
// to see that backups and working folder go while the new program stays.
TEST_F(UpdateInstall, FullInstallation) {
    std::string error;
    // ASSERT stops the test here, since the checks below mean nothing after a failed installation.
    ASSERT_TRUE(install(release(), error)) << error;
    EXPECT_EQ(ziptest::readFile(prog / "varnolet"), "new program");
    EXPECT_EQ(ziptest::readFile(prog / "data/a.txt"), "new a");
    EXPECT_EQ(ziptest::readFile(prog / "data/new.txt"), "new file");
    EXPECT_EQ(ziptest::readFile(prog / "art/deep.png"), "installed picture");
    EXPECT_EQ(fs::status(prog / "varnolet").permissions() & kExec, kExec);
    // Exactly the owner's bit, as SetUp gave it to the old tool.sh; the archive entry has no mode
    // of its own to offer.
    EXPECT_EQ(fs::status(prog / "tool.sh").permissions() & kExec, fs::perms::owner_exec);
    // There is no old bin/helper, so its bits come from the archived mode 0100755, a regular file
    // with rwxr-xr-x.
    EXPECT_EQ(fs::status(prog / "bin/helper").permissions() & kExec, kExec);
    EXPECT_EQ(fs::status(prog / "data/new.txt").permissions() & kExec, fs::perms::none);
    // The user's files are never touched.
    EXPECT_EQ(ziptest::readFile(prog / "settings.txt"), "name = Moi");
    EXPECT_EQ(ziptest::readFile(prog / "saves/voyage1"), "save");
    EXPECT_EQ(ziptest::readFile(prog / "shot.png"), "picture");
    EXPECT_FALSE(fs::exists(prog / "top.log"));
    // Skipping "Screenshots/x.png" must also avoid creating its parent folder.
    EXPECT_FALSE(fs::exists(prog / "Screenshots"));
    EXPECT_FALSE(fs::exists(prog / "old.update-old"));
    EXPECT_EQ(ziptest::readFile(dir / "outside"), "not ours");
    // Replaced and dropped files wait under their backup names.
    EXPECT_EQ(ziptest::readFile(prog / "varnolet.update-old"), "old program");
    EXPECT_EQ(ziptest::readFile(prog / "data/a.txt.update-old"), "old a");
    EXPECT_EQ(ziptest::readFile(prog / "data/dropped.txt.update-old"), "old dropped");
    EXPECT_FALSE(fs::exists(prog / "data/dropped.txt"));
    // The order counts: backups of replaced files come first, the program last among them, then
    // files the new manifest dropped. New files such as data/new.txt have no backup and so no
    // line, and neither do data/gone.txt, settings.txt or the outside paths.
    const std::vector<std::string> expected = {
        update::toUtf8(prog / "data/a.txt.update-old"),     update::toUtf8(prog / "manifest.txt.update-old"),
        update::toUtf8(prog / "tool.sh.update-old"),        update::toUtf8(prog / "varnolet.update-old"),
        update::toUtf8(prog / "data/dropped.txt.update-old"),
    };
    EXPECT_EQ(update::readLines(prog / ".update/cleanup.txt"), expected);
    // The staging folder and the archive go at once, while ".update" itself has to stay because it
    // still holds the clean-up list.
    EXPECT_FALSE(fs::exists(prog / ".update/new"));
    EXPECT_FALSE(fs::exists(archive));

    // The next start's clean-up removes them all, and the working folder.
    EXPECT_TRUE(update::cleanupLeftovers(prog));
    for (const std::string& p : expected) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_FALSE(fs::exists(prog / ".update"));
    EXPECT_EQ(ziptest::readFile(prog / "varnolet"), "new program");
}

// Installs twice with no clean-up between, so the second run meets the first run's backup. That
// stale file is deleted and its name taken again, so the backup holds "v2" and "old program" is
// gone.
TEST_F(UpdateInstall, SecondInstallationReusesAFreeBackupName) {
    std::string error;
    ASSERT_TRUE(install({{.name = "varnolet", .data = "v2"}}, error)) << error;
    ASSERT_TRUE(install({{.name = "varnolet", .data = "v3"}}, error)) << error;
    EXPECT_EQ(ziptest::readFile(prog / "varnolet"), "v3");
    // The first backup's name was taken by a file that could be deleted: reused.
    EXPECT_EQ(ziptest::readFile(prog / "varnolet.update-old"), "v2");
    EXPECT_FALSE(fs::exists(prog / "varnolet.update-old2"));
    // The list is appended to, so the reused name stands in it twice. No other path appears: an
    // archive without manifest.txt sets nothing aside, although the old manifest names files this
    // archive lacks.
    EXPECT_EQ(update::readLines(prog / ".update/cleanup.txt"),
              (std::vector<std::string>(2, update::toUtf8(prog / "varnolet.update-old"))));
}

// When everything in the archive lies below one folder, that folder is stripped:
// "Varnolet-0.2.0/data/a.txt" lands at "data/a.txt". With a second top-level name beside it, as
// with "extras/x" and "varnolet", the paths are kept as they are.
TEST_F(UpdateInstall, OneTopFolderIsTheRoot) {
    std::string error;
    ASSERT_TRUE(install({{.name = "Varnolet-0.2.0/"},
                         {.name = "Varnolet-0.2.0/varnolet", .data = "wrapped"},
                         {.name = "Varnolet-0.2.0/data/a.txt", .data = "wrapped a"}},
                        error))
        << error;
    EXPECT_EQ(ziptest::readFile(prog / "varnolet"), "wrapped");
    EXPECT_EQ(ziptest::readFile(prog / "data/a.txt"), "wrapped a");
    EXPECT_FALSE(fs::exists(prog / "Varnolet-0.2.0"));

    // A folder beside the program is installed as a folder.
    ASSERT_TRUE(install({{.name = "extras/x", .data = "x"}, {.name = "varnolet", .data = "top"}}, error)) << error;
    EXPECT_EQ(ziptest::readFile(prog / "extras/x"), "x");
}

// Each case prepares an obstacle, takes a snapshot, expects one exact error and then an identical
// folder. The obstacles sit at different stages: checking the archive, finding a backup name,
// making the backup and moving a new file into place.
TEST_F(UpdateInstall, FailuresLeaveTheFolderAsItWas) {
    // A name of 248 bytes fits the usual limit of 255, but adding the 11 bytes of ".update-old"
    // makes 259.
    const std::string longName(248, 'l'); // its backup name is too long for the file system
    const auto lockBackupNames = [&] {
        // Taken backup names that can't be freed: non-empty folders.
        for (int i = 1; i <= 99; ++i) {
            // The first name has no number and the next ones count from 2, so the loop yields
            // ".update-old", ".update-old2" and so on to ".update-old99". These are all the names
            // isBackupName accepts for one file, so none is left to try.
            const std::string suffix = i == 1 ? ".update-old" : ".update-old" + std::to_string(i);
            ziptest::writeFile(prog / ("zz_locked.txt" + suffix) / "keep", "k");
        }
        ziptest::writeFile(prog / "zz_locked.txt", "locked");
    };
    // A valid archive that would install by itself. It replaces files and, through its shorter
    // manifest, drops others, so a failing extra entry leaves real work to undo.
    const std::vector<Entry> good = {{.name = "data/a.txt", .data = "new a"},
                                     {.name = "manifest.txt", .data = "varnolet\n"},
                                     {.name = "varnolet", .data = "new"}};
    // Copies the valid archive and adds one entry, so the added entry is the only reason for the
    // failure.
    const auto with = [&](Entry e) {
        std::vector<Entry> v = good;
        v.push_back(std::move(e));
        return v;
    };
    // prepare runs just before the installation and error is the whole expected message. The
    // second case shows that a folder entry called "varnolet/" doesn't count as the program.
    const struct {
        std::vector<Entry> entries;
        std::function<void()> prepare;
        std::string error;
    } cases[] = {
        {{{.name = "data/a.txt", .data = "new a"}}, [] {}, "the update doesn't hold varnolet"},
        {{{.name = "varnolet/", .data = ""}}, [] {}, "the update doesn't hold varnolet"},
        {with({.name = "../evil", .data = "x"}), [] {}, "zip: unsafe name ../evil"},
        {with({.name = "zz_locked.txt", .data = "new"}), lockBackupNames, "can't replace zz_locked.txt (is it open?)"},
        {with({.name = longName, .data = "new long"}), [&] { ziptest::writeFile(prog / longName, "old long"); },
         "can't replace " + longName + " (is it open?)"},
        // Files placed before the failing one ("data/a.txt", "manifest.txt") are put back.
        {with({.name = "sub/file", .data = "x"}),
         [&] { ziptest::writeFile(prog / "sub", "a file where the release has a folder"); },
         "can't move the new sub/file into place"},
    };
    for (const auto& c : cases) {
        c.prepare();
        // Taken after prepare(), because the obstacles are part of the state that a failed
        // installation has to preserve.
        const auto before = snapshot(prog);
        std::string error;
        EXPECT_FALSE(install(c.entries, error)) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(snapshot(prog), before) << c.error;
        // After a rollback the backups are back under their own names, so a clean-up list would
        // only name files that no longer exist.
        EXPECT_FALSE(fs::exists(prog / ".update/cleanup.txt")) << c.error;
        EXPECT_FALSE(fs::exists(prog / "data/a.txt.update-old")) << c.error;
        // Removes the archive and whatever the failed run left in the working folder, so the next
        // case starts without it.
        fs::remove_all(prog / ".update");
        for (const auto& e : fs::directory_iterator(prog)) {
            const std::string name = e.path().filename().string();
            // Takes away what prepare() made. The prefix also catches the 99 locked folders, which
            // would otherwise be part of the later cases.
            if (name == longName || name == "sub" || name.starts_with("zz_locked")) fs::remove_all(e.path());
        }
    }
    // Seen from the program folder, "../evil" would be this path.
    EXPECT_FALSE(fs::exists(dir / "evil"));
}

// Four situations in a row on the same folder: a link to a folder in the way of a new file, the
// same link in the way of a dropped file, a linked ".update", and a linked clean-up list. Later
// parts rely on the program text left by earlier ones, so their order matters.
TEST_F(UpdateInstall, LinksInTheProgramFolderAreNeverWrittenThrough) {
    const fs::path elsewhere = dir / "elsewhere";
    ziptest::writeFile(elsewhere / "a.txt", "not ours");
    ziptest::writeFile(elsewhere / "old.txt", "not ours either");
    // snapshot() doesn't look behind this link, which is why the files in "elsewhere" are read
    // directly below.
    fs::create_directory_symlink(elsewhere, prog / "zlinked");

    // A new file behind the link: refused, and what was placed before it is undone.
    const auto before = snapshot(prog);
    std::string error;
    EXPECT_FALSE(install({{.name = "varnolet", .data = "new"}, {.name = "zlinked/a.txt", .data = "new a"}}, error));
    EXPECT_EQ(error, "can't replace zlinked/a.txt (a folder on its way is a link)");
    EXPECT_EQ(snapshot(prog), before);
    EXPECT_EQ(ziptest::readFile(elsewhere / "a.txt"), "not ours");
    EXPECT_FALSE(fs::exists(elsewhere / "a.txt.update-old"));
    fs::remove_all(prog / ".update");

    // An old manifest line behind the link is not set aside.
    ziptest::writeFile(prog / "manifest.txt", "varnolet\nzlinked/old.txt\n");
    // The old manifest names zlinked/old.txt and the new one doesn't, so it would normally be set
    // aside like data/dropped.txt. Behind a link it is left alone and the installation still
    // succeeds, whereas a new file there makes it fail.
    ASSERT_TRUE(install({{.name = "varnolet", .data = "new"}, {.name = "manifest.txt", .data = "varnolet\n"}}, error))
        << error;
    EXPECT_EQ(ziptest::readFile(elsewhere / "old.txt"), "not ours either");
    EXPECT_FALSE(fs::exists(elsewhere / "old.txt.update-old"));
    EXPECT_EQ(update::readLines(prog / ".update/cleanup.txt"),
              (std::vector<std::string>{update::toUtf8(prog / "manifest.txt.update-old"),
                                        update::toUtf8(prog / "varnolet.update-old")}));
    // The real folder has to go before a link can take its name.
    fs::remove_all(prog / ".update");

    // A linked working folder: nothing is staged behind it.
    const fs::path work = dir / "linkedwork";
    fs::create_directories(work);
    fs::create_directory_symlink(work, prog / ".update");
    // The archive lies outside ".update" this time. Written to its usual place it would pass
    // through the link into "work", and the check that "work" stayed empty would fail.
    const fs::path outsideArchive = dir / "release.zip";
    ziptest::writeFile(outsideArchive, ziptest::build({{.name = "varnolet", .data = "newer"}}));
    EXPECT_FALSE(update::installUpdate(outsideArchive, prog, "varnolet", error));
    EXPECT_EQ(error, "can't write " + update::toUtf8(prog / ".update/new") + " (.update is a link)");
    EXPECT_TRUE(fs::is_empty(work));
    // "new" comes from the installation before this one; "newer" must not have arrived.
    EXPECT_EQ(ziptest::readFile(prog / "varnolet"), "new");
    // The updater replaces such a link by its own folder; the link's target stays.
    EXPECT_TRUE(update::makeWorkFolder(prog));
    EXPECT_FALSE(fs::is_symlink(prog / ".update"));
    EXPECT_TRUE(fs::is_directory(prog / ".update"));
    EXPECT_TRUE(fs::is_directory(work));

    // A clean-up list that is a link is neither truncated nor appended to through it.
    const fs::path victim = dir / "victim.txt";
    // A folder with a file in it can't be deleted by the clean-up. That forces it to write a list
    // of survivors, which is the write that must not go through the link.
    ziptest::writeFile(prog / "busy.update-old" / "inside", "held");
    ziptest::writeFile(victim, "x\n" + update::toUtf8(prog / "busy.update-old") + "\n");
    const std::string victimBefore = ziptest::readFile(victim);
    fs::create_symlink(victim, prog / ".update/cleanup.txt");
    // False because busy.update-old is still there.
    EXPECT_FALSE(update::cleanupLeftovers(prog));
    EXPECT_EQ(ziptest::readFile(victim), victimBefore);
    EXPECT_FALSE(fs::is_symlink(prog / ".update/cleanup.txt"));
    // The busy path stood only in the victim file, so the list was read through the link, but the
    // survivor was written to a new regular file in its place.
    EXPECT_EQ(update::readLines(prog / ".update/cleanup.txt"),
              std::vector<std::string>{update::toUtf8(prog / "busy.update-old")});
    // The clean-up replaced the link, so it is made again to test the other writer, the
    // installation that appends its backups to the list.
    fs::remove(prog / ".update/cleanup.txt");
    fs::create_symlink(victim, prog / ".update/cleanup.txt");
    ASSERT_TRUE(install({{.name = "varnolet", .data = "newest"}}, error)) << error;
    EXPECT_EQ(ziptest::readFile(victim), victimBefore);
}

TEST(UpdateInstallPaths, CleanupListNamesBackslashFoldersExactly) {
    // On Linux a backslash is an ordinary byte of a folder name.
    const fs::path prog = vntest::scratchDir() / "my\\games";
    ziptest::writeFile(prog / "varnolet", "old");
    const fs::path archive = prog / ".update" / "update.zip";
    ziptest::writeFile(archive, ziptest::build({{.name = "varnolet", .data = "new"}}));
    std::string error;
    ASSERT_TRUE(update::installUpdate(archive, prog, "varnolet", error)) << error;
    // The expected path uses string(), the native bytes, and not update::toUtf8 as elsewhere. A
    // conversion that turned the backslash into a slash would name a different folder and is
    // caught here.
    EXPECT_EQ(update::readLines(prog / ".update/cleanup.txt"),
              std::vector<std::string>{(prog / "varnolet.update-old").string()});
    // Also proves the written line can be read back: the clean-up has to find the backup through
    // it.
    EXPECT_TRUE(update::cleanupLeftovers(prog));
    EXPECT_FALSE(fs::exists(prog / "varnolet.update-old"));
    EXPECT_FALSE(fs::exists(prog / ".update"));
}

// Calls undoMoves directly with a hand-made list, once with everything in place and once after the
// backup has been used up.
TEST_F(UpdateInstall, UndoReportsWhatItCouldNotRestore) {
    ziptest::writeFile(prog / "new.txt", "new");
    ziptest::writeFile(prog / "a.bak", "old");
    // Each pair is a placed file and its backup. An empty backup means there was no old file, so
    // undoing deletes the placed one: a.bak returns to a.txt, while new.txt disappears.
    update::PlacedList placed = {{prog / "a.txt", prog / "a.bak"}, {prog / "new.txt", {}}};
    ziptest::writeFile(prog / "a.txt", "new a");
    EXPECT_TRUE(update::undoMoves(placed));
    EXPECT_EQ(ziptest::readFile(prog / "a.txt"), "old");
    EXPECT_FALSE(fs::exists(prog / "new.txt"));
    // The backup is gone now: undoing again can't put it back, and says so.
    EXPECT_FALSE(update::undoMoves(placed));
}

// Folder names such as "saves" match without regard to case, but only as a whole first part:
// "SAVES/a" is kept and "savesx/a" isn't. settings.txt and the log, dump and picture endings count
// only at the top level, while backup names count at any depth.
TEST(UpdateKeptPaths, UserFilesAreKept) {
    const struct {
        const char* path;
        bool kept;
    } cases[] = {
        {"saves/a", true},          {"SAVES/a", true},           {"saves", true},
        {"screenshots/s.png", true}, {".update/x", true},        {"settings.txt", true},
        {"Settings.TXT", true},     {"game.log", true},          {"crash.DMP", true},
        {"pic.png", true},          {"a/pic.png", false},        {"a/game.log", false},
        {"data/x.update-old", true}, {"x.update-old7", true},    {"varnolet", false},
        {"data/settings.txt", false}, {"savesx/a", false},       {"manifest.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(update::isKeptPath(c.path), c.kept) << c.path;

    // The number is either absent or 2 to 99 without a leading zero, the same names backupName
    // hands out. So "a.update-old1" is no backup, and neither is ".update-old", which has no file
    // name in front.
    const struct {
        const char* name;
        bool backup;
    } names[] = {
        {"a.update-old", true},  {"a.update-old2", true},  {"a.update-old99", true}, {"a.update-old1", false},
        {"a.update-old100", false}, {"a.update-old0", false}, {"a.update-old02", false}, {"a.update-oldx", false},
        {".update-old", false},  {"a.txt", false},
    };
    for (const auto& n : names) EXPECT_EQ(update::isBackupName(n.name), n.backup) << n.name;
}

TEST(UpdateLines, ReadAndWrite) {
    const fs::path dir = vntest::scratchDir();
    update::writeLines(dir / "l.txt", {"one", "two  "});
    // An empty list neither truncates the file nor adds a line, as the expected content below
    // shows.
    update::writeLines(dir / "l.txt", {});
    update::writeLines(dir / "l.txt", {"three\r"});
    EXPECT_EQ(ziptest::readFile(dir / "l.txt"), "one\ntwo  \nthree\r\n");
    // Reading strips trailing blanks and carriage returns, so "two  " comes back as "two". A name
    // that ends in a space doesn't survive this round trip.
    EXPECT_EQ(update::readLines(dir / "l.txt"), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(update::readLines(dir / "missing").empty());
    update::writeLines(dir / "no" / "folder.txt", {"x"}); // silent
}

// backupName does more than compute a name: it deletes a stale file that holds the wanted one.
// Callers must therefore treat the call as a change on disk.
TEST_F(UpdateInstall, BackupNames) {
    const fs::path p = prog / "data/a.txt";
    EXPECT_EQ(update::backupName(p), prog / "data/a.txt.update-old");
    ziptest::writeFile(prog / "data/a.txt.update-old", "stale backup");
    EXPECT_EQ(update::backupName(p), prog / "data/a.txt.update-old");
    EXPECT_FALSE(fs::exists(prog / "data/a.txt.update-old")); // freed for reuse
    // The name was freed just above, so a folder can now take it. With a file inside it can't be
    // removed, and the search moves on to number 2.
    ziptest::writeFile(prog / "data/a.txt.update-old/busy", "x");
    EXPECT_EQ(update::backupName(p), prog / "data/a.txt.update-old2");
}

// One list mixes valid backups with lines that must be refused. Only paths inside the program
// folder, reached without a link or "..", and ending in a backup name may be deleted.
TEST_F(UpdateInstall, CleanupDeletesOnlySetAsideFilesOfThisFolder) {
    EXPECT_TRUE(update::cleanupLeftovers(prog)); // no list: nothing to do
    ziptest::writeFile(prog / "a.update-old", "backup");
    ziptest::writeFile(prog / "data/b.update-old3", "backup");
    ziptest::writeFile(prog / "busy.update-old/inside", "a folder that can't be deleted yet");
    ziptest::writeFile(dir / "elsewhere.update-old", "outside the program folder");
    fs::create_directories(dir / "linked");
    ziptest::writeFile(dir / "linked" / "x.update-old", "behind a link");
    fs::create_directory_symlink(dir / "linked", prog / "link");
    const std::vector<std::string> lines = {
        update::toUtf8(prog / "a.update-old"),
        update::toUtf8(prog / "data/b.update-old3"),
        update::toUtf8(prog / "gone.update-old"),
        update::toUtf8(prog / "busy.update-old"),
        update::toUtf8(dir / "elsewhere.update-old"),
        update::toUtf8(prog / "data/a.txt"),
        update::toUtf8(prog / "settings.txt"),
        update::toUtf8(prog / "../elsewhere.update-old"),
        update::toUtf8(prog / "link/x.update-old"),
        "relative.update-old",
    };
    // The file really exists in the program folder, so a clean-up that resolved relative lines
    // against that folder would delete it and be noticed.
    ziptest::writeFile(prog / "relative.update-old", "relative lines are not ours");
    // writeLines is silent when the folder is missing, so without this the test would run with no
    // list at all.
    fs::create_directories(prog / ".update");
    update::writeLines(prog / ".update/cleanup.txt", lines);

    // False because of busy.update-old alone. Refused lines and the missing gone.update-old don't
    // count as leftovers and simply fall out of the list.
    EXPECT_FALSE(update::cleanupLeftovers(prog));
    EXPECT_FALSE(fs::exists(prog / "a.update-old"));
    EXPECT_FALSE(fs::exists(prog / "data/b.update-old3"));
    EXPECT_TRUE(fs::exists(prog / "busy.update-old/inside"));
    EXPECT_TRUE(fs::exists(dir / "elsewhere.update-old"));
    EXPECT_TRUE(fs::exists(dir / "linked/x.update-old"));
    EXPECT_TRUE(fs::exists(prog / "data/a.txt"));
    EXPECT_TRUE(fs::exists(prog / "settings.txt"));
    EXPECT_TRUE(fs::exists(prog / "relative.update-old"));
    // Only the survivor stays listed for the next run.
    EXPECT_EQ(update::readLines(prog / ".update/cleanup.txt"),
              std::vector<std::string>{update::toUtf8(prog / "busy.update-old")});

    // Once empty, the folder can be deleted. The retry then has no survivors, so the list and
    // ".update" go as well.
    fs::remove_all(prog / "busy.update-old/inside");
    EXPECT_TRUE(update::cleanupLeftovers(prog));
    EXPECT_FALSE(fs::exists(prog / "busy.update-old"));
    EXPECT_FALSE(fs::exists(prog / ".update"));
}

// The flag goes at the end unless an argument already equals it exactly; then the list stays as it
// is, order included. A path that ends in the flag or a longer word that begins with it doesn't
// count.
TEST(UpdateRestart, Arguments) {
    using V = std::vector<std::string>;
    EXPECT_EQ(update::restartArguments({"/p/varnolet"}), (V{"/p/varnolet", "--just-updated"}));
    EXPECT_EQ(update::restartArguments({"/p/varnolet", "--host", "--name", "A B"}),
              (V{"/p/varnolet", "--host", "--name", "A B", "--just-updated"}));
    EXPECT_EQ(update::restartArguments({"/p/varnolet", "--just-updated", "--host"}),
              (V{"/p/varnolet", "--just-updated", "--host"}));
    EXPECT_EQ(update::restartArguments({"/p/--just-updated"}), (V{"/p/--just-updated", "--just-updated"}));
    EXPECT_EQ(update::restartArguments({"/p/v", "--just-updatedx"}), (V{"/p/v", "--just-updatedx", "--just-updated"}));
}

// Copies a probe program into place as "varnolet", starts it through restart() and reads the
// report it leaves beside itself. The report tells which arguments and open descriptors reached
// the new process.
TEST(UpdateRestart, StartsTheNewProgram) {
    const fs::path dir = vntest::scratchDir();
    const fs::path exe = dir / "prog" / "varnolet";
    fs::create_directories(exe.parent_path());
    fs::copy_file(VN_RESTART_PROBE, exe);
    EXPECT_FALSE(update::exePath().empty());
    EXPECT_EQ(update::exePath(), fs::canonical("/proc/self/exe"));
    ASSERT_FALSE(update::startupArguments().empty());

    const int leaked = ::open("/dev/null", O_RDONLY); // not close-on-exec: must still not reach the child
    // 0 to 2 are the standard streams, which the child may keep. The leaked descriptor must lie
    // above them or the check below couldn't notice it.
    ASSERT_GE(leaked, 3);
    std::string error;
    ASSERT_TRUE(update::restart(exe, error)) << error;
    ::close(leaked);

    const fs::path report = exe.parent_path() / "probe.txt";
    // The probe runs as a separate process, so its report is polled for: 6000 rounds of 5 ms, at
    // least 30 seconds before giving up.
    for (int i = 0; i < 6000 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(report));
    std::vector<std::string> args;
    std::vector<int> fds;
    std::istringstream in(ziptest::readFile(report));
    for (std::string line; std::getline(in, line);) {
        // "arg " is four characters and "fd " three, hence the two offsets.
        if (line.starts_with("arg ")) args.push_back(line.substr(4));
        if (line.starts_with("fd ")) fds.push_back(std::stoi(line.substr(3)));
    }
    // restart() takes only the program path, so the arguments must come from this test process's
    // own start, plus the flag.
    EXPECT_EQ(args, update::restartArguments(update::startupArguments()));
    EXPECT_EQ(args.back(), "--just-updated");
    for (int fd : fds) EXPECT_LT(fd, 3) << "descriptor " << fd << " was inherited";

    EXPECT_FALSE(update::restart(dir / "missing", error));
    // Error 2 is ENOENT, no such file, so the failed start is reported back to the caller.
    EXPECT_EQ(error, "can't start the new version (error 2)");
}

} // namespace

namespace {

// The hooks are plain functions without state of their own, so the step to die at is passed
// through this global. It is set before fork(), which gives the child its copy.
std::string gKillAt;
// Must point to a live vector before recordStep is installed as the hook, since recordStep doesn't
// check it.
std::vector<std::string>* gSteps = nullptr;

// SIGKILL can't be caught, so no destructor or error path runs and the files stay exactly as they
// were at that step.
void killAtStep(const std::string& step) {
    if (step == gKillAt) ::raise(SIGKILL);
}
void recordStep(const std::string& step) { gSteps->push_back(step); }

// Rebuilds the same old release for each kill. The master archive lies outside the program folder,
// because a completed installation deletes the copy it was given.
class UpdateInstallKill : public testing::Test {
protected:
    fs::path dir = vntest::scratchDir();
    fs::path archive = dir / "release.zip";

    // Wipes the folder first, so nothing from the previous kill remains. The master archive must
    // have been written before the first call, as it is copied in at the end.
    void makeOld(const fs::path& prog) {
        fs::remove_all(prog);
        ziptest::writeFile(prog / "varnolet", "old program");
        fs::permissions(prog / "varnolet", fs::perms::owner_all);
        ziptest::writeFile(prog / "data/a.txt", "old a");
        ziptest::writeFile(prog / "data/dropped.txt", "old dropped");
        ziptest::writeFile(prog / "manifest.txt", "varnolet\ndata/a.txt\ndata/dropped.txt\n");
        ziptest::writeFile(prog / "settings.txt", "name = Moi");
        fs::create_directories(prog / ".update");
        fs::copy_file(archive, prog / ".update/update.zip");
    }
};

// A first run without a kill records the steps and the finished release. Then each step gets a
// fresh old release and a child that dies there, followed by what the next start would do, and the
// result must equal one of the two snapshots.
TEST_F(UpdateInstallKill, AKillAtEveryStepLeavesTheOldOrTheNewRelease) {
    ziptest::writeFile(archive, ziptest::build({
                                    {.name = "varnolet", .data = "new program", .mode = 0100755},
                                    {.name = "data/a.txt", .data = "new a"},
                                    {.name = "data/new/deep.txt", .data = "new deep"},
                                    {.name = "manifest.txt", .data = "varnolet\ndata/a.txt\ndata/new/deep.txt\n"},
                                }));
    const fs::path prog = dir / "prog";
    makeOld(prog);
    const auto oldRelease = snapshot(prog);

    // Every step in order; the program is replaced last, so a kill before
    // its rename rolls back and one after it completes.
    const struct {
        // The hook fires once a step's work is done: a kill at "journal" already leaves a journal
        // to roll back, and one at "rename varnolet" already has the new program in place.
        const char* step;
        bool becomesNew;
    } table[] = {
        {"extract varnolet", false},
        {"extract data/a.txt", false},
        {"extract data/new/deep.txt", false},
        {"extract manifest.txt", false},
        {"journal", false},
        {"backup data/a.txt", false},
        {"backup manifest.txt", false},
        {"backup varnolet", false},
        {"rename data/a.txt", false}, // the first file
        {"rename data/new/deep.txt", false},
        {"rename manifest.txt", false}, // the last file before the program
        {"drop data/dropped.txt", false},
        {"rename varnolet", true}, // the program
        {"done", true},
        {"cleanup", true},
    };
    std::vector<std::string> steps;
    gSteps = &steps;
    update::setStepHook(recordStep);
    std::string error;
    ASSERT_TRUE(update::installUpdate(prog / ".update/update.zip", prog, "varnolet", error)) << error;
    update::setStepHook(nullptr);
    // Backups lie beside the real files, where snapshot() would count them, so they must be gone
    // before the new release is recorded.
    ASSERT_TRUE(update::cleanupLeftovers(prog));
    const auto newRelease = snapshot(prog);
    // If both releases looked alike, the comparisons per step would prove nothing.
    ASSERT_NE(newRelease, oldRelease);
    std::vector<std::string> listed;
    for (const auto& row : table) listed.push_back(row.step);
    // Ties the table to the installer: a step that is added, renamed or moved fails here until the
    // table names it, so no step goes without a kill.
    ASSERT_EQ(steps, listed);

    for (const auto& row : table) {
        makeOld(prog);
        gKillAt = row.step;
        // The signal ends the whole process, so the installation has to run in a child while the
        // parent inspects what is left.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            update::setStepHook(killAtStep);
            std::string e;
            update::installUpdate(prog / ".update/update.zip", prog, "varnolet", e);
            ::_exit(3); // the step never came
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Exit code 3 would mean the installation ended without reaching the step, and the checks
        // below would then describe a run that wasn't interrupted.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << row.step << " status " << status;
        // The program is whole at every moment.
        const std::string program = ziptest::readFile(prog / "varnolet");
        // This holds even at "backup varnolet", so making the backup must leave the old program
        // under its own name until the new one replaces it.
        EXPECT_TRUE(program == "old program" || program == "new program") << row.step << ": " << program;

        // The next start.
        const std::string said = update::recoverInstall(prog);
        // No journal exists while files are being extracted, so recovery has nothing to report.
        // After the program's rename it may report a completion or stay silent; in between it must
        // say it rolled back.
        if (std::string(row.step).starts_with("extract")) EXPECT_EQ(said, "") << row.step;
        else if (row.becomesNew) EXPECT_TRUE(said.empty() || said.find("completed") != std::string::npos) << said;
        else EXPECT_NE(said.find("rolled back"), std::string::npos) << row.step << ": " << said;
        // A completed installation still has its backups at this point, and they would spoil the
        // comparison with newRelease.
        update::cleanupLeftovers(prog);
        EXPECT_EQ(snapshot(prog), row.becomesNew ? newRelease : oldRelease) << row.step;
        EXPECT_FALSE(fs::exists(prog / ".update/journal.txt")) << row.step;
        EXPECT_FALSE(fs::exists(prog / ".update/new")) << row.step;
    }

    // A journal cut off while it was written: nothing had been moved.
    makeOld(prog);
    // The last field breaks off inside a path. The journal is written before the first backup or
    // rename, so an incomplete one means the release files are untouched and it can be dropped.
    ziptest::writeFile(prog / ".update/journal.txt", "varnolet update journal\nplace\tdata/a.txt\t\t.update/new/da");
    EXPECT_EQ(update::recoverInstall(prog),
              "update: an unreadable installation journal was removed (nothing had been moved)");
    EXPECT_EQ(snapshot(prog), oldRelease);
    EXPECT_FALSE(fs::exists(prog / ".update/journal.txt"));
}

} // namespace
