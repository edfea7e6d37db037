#include "update/install.hpp"

#include "platform/replace_file.hpp"
#include "update/paths.hpp"
#include "update/steps.hpp"
#include "update/zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>

namespace update {

namespace fs = std::filesystem;

namespace {

const char* const kBackupSuffix = ".update-old";
const char* const kNotRestored = "; the old files could not all be put back";
const char* const kInstalledName = "installed.txt";

bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

// The clean-up list holds the exact path: on Linux a backslash is part of a name,
// not a separator, so toUtf8's conversion would name another file.
std::string absoluteUtf8(const fs::path& p) {
    std::error_code ec;
    const fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).string();
}

// True when a folder between installDir and the file rel names is a link:
// writing through it would put the file outside the program's folder.
bool behindLink(const fs::path& installDir, const std::string& rel) {
    const fs::path r = u8path(rel);
    fs::path p = installDir;
    for (auto it = r.begin(); it != r.end();) {
        const fs::path part = *it;
        if (++it == r.end()) break; // the file itself is moved aside, never followed
        p /= part;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(p, ec))) return true;
    }
    return false;
}

// A file from a release that carried no Unix modes keeps the execute bits of
// the file it replaces (old: its status, links not followed); the program
// itself is always executable.
void keepExecBits(const fs::path& staged, const fs::file_status& old, bool isProgram) {
    using fs::perms;
    std::error_code ec;
    const perms exec = perms::owner_exec | perms::group_exec | perms::others_exec;
    const perms now = fs::status(staged, ec).permissions();
    if (ec || (now & exec) != perms::none) return;
    perms add = perms::none;
    if (fs::is_regular_file(old)) add = old.permissions() & exec;
    if (isProgram) {
        if ((now & perms::owner_read) != perms::none) add |= perms::owner_exec;
        if ((now & perms::group_read) != perms::none) add |= perms::group_exec;
        if ((now & perms::others_read) != perms::none) add |= perms::others_exec;
    }
    if (add != perms::none) fs::permissions(staged, add, fs::perm_options::add, ec);
}

// The root of the release inside the staging folder: the folder itself, or
// its only entry when that is a folder.
fs::path releaseRoot(const fs::path& staging) {
    std::error_code ec;
    fs::directory_iterator it(staging, ec);
    if (ec || it == fs::directory_iterator()) return staging;
    const fs::path first = it->path();
    it.increment(ec);
    if (ec || it != fs::directory_iterator()) return staging;
    return fs::is_directory(fs::symlink_status(first, ec)) ? first : staging;
}

// Regular files below root as relative UTF-8 names, kept paths left out.
bool listNewFiles(const fs::path& root, std::vector<std::string>& files, std::string& error) {
    std::error_code ec;
    const fs::path base = fs::canonical(root, ec);
    if (!ec) {
        for (fs::recursive_directory_iterator it(base, fs::directory_options::none, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code sec;
            if (!fs::is_regular_file(it->symlink_status(sec))) continue;
            const std::string rel = toUtf8(it->path().lexically_relative(base));
            if (!isKeptPath(rel)) files.push_back(rel);
        }
    }
    if (ec) {
        error = "can't list the update's files (" + ec.message() + ")";
        return false;
    }
    // A fixed order, whatever the file system's listing order.
    std::sort(files.begin(), files.end());
    return true;
}

// The folder with links resolved, for comparing paths against; empty when it
// can't be resolved.
fs::path resolvedFolder(const fs::path& folder) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    return ec ? fs::path() : base;
}

// base as given by resolvedFolder.
bool insideFolder(const fs::path& base, const fs::path& p) {
    if (base.empty()) return false;
    std::error_code ec;
    const fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
    if (ec) return false;
    const fs::path rel = parent.lexically_relative(base);
    return !rel.empty() && *rel.begin() != "..";
}

// Only a backup file that an installation made in this folder (base, as
// given by resolvedFolder) is deleted.
bool isSetAsideFile(const fs::path& base, const fs::path& p) {
    if (!p.is_absolute() || !isBackupName(p.filename().string())) return false;
    for (const fs::path& part : p) {
        if (part == "." || part == "..") return false;
    }
    return insideFolder(base, p);
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + '\n';
    return all;
}

} // namespace

bool isBackupName(const std::string& name) {
    const size_t at = name.rfind(kBackupSuffix);
    if (at == std::string::npos || at == 0) return false;
    const std::string number = name.substr(at + std::char_traits<char>::length(kBackupSuffix));
    if (number.empty()) return true;
    if (number.size() > 2 || number[0] < '1' || number[0] > '9') return false;
    if (number.size() == 2 && (number[1] < '0' || number[1] > '9')) return false;
    const int n = std::stoi(number);
    return n >= 2 && n <= 99;
}

bool isKeptPath(const std::string& relative) {
    const std::string r = toLower(relative);
    const std::string first = r.substr(0, r.find('/'));
    if (first == "saves" || first == "screenshots" || first == ".update") return true;
    if (r == "settings.txt") return true;
    if (r.find('/') == std::string::npos &&
        (r.ends_with(".log") || r.ends_with(".dmp") || r.ends_with(".png"))) {
        return true;
    }
    return r.find(kBackupSuffix) != std::string::npos;
}

fs::path backupName(const fs::path& p) {
    for (int i = 1; i <= 99; ++i) {
        fs::path candidate = p;
        candidate += i == 1 ? std::string(kBackupSuffix) : kBackupSuffix + std::to_string(i);
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(candidate, ec);
        if (ec || !fs::exists(st)) return candidate;
        if (fs::remove(candidate, ec) && !ec) return candidate;
    }
    return {};
}

void writeLines(const fs::path& p, const std::vector<std::string>& lines) {
    // A link in the list's place is not written through.
    const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string all = joinLines(lines);
    for (size_t done = 0; done < all.size();) {
        const ssize_t n = ::write(fd, all.data() + done, all.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

std::vector<std::string> readLines(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

bool undoMoves(const PlacedList& placed) {
    bool restored = true;
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        std::error_code ec;
        fs::remove(it->first, ec);
        if (it->second.empty()) {
            if (ec) restored = false;
            continue;
        }
        fs::rename(it->second, it->first, ec);
        if (ec) restored = false;
    }
    return restored;
}

namespace {

const char* const kJournalHeader = "varnolet update journal";
const char* const kJournalName = "journal.txt";

// One step of an installation, as the journal holds it: every path is
// relative to the program folder.
struct Move {
    bool drop = false;  // an old file the new release no longer has
    std::string dest;   // the program's file
    std::string backup; // where the old file is kept; empty when none was there
    std::string staged; // the new file (places only)
};

struct Journal {
    std::vector<std::string> folders; // made for new files, parents first
    std::vector<Move> moves;          // in the order they are done
    bool done = false;
};

std::string journalText(const Journal& j) {
    std::string t = std::string(kJournalHeader) + '\n';
    for (const std::string& f : j.folders) t += "folder\t" + f + '\n';
    for (const Move& m : j.moves) {
        if (m.drop) t += "drop\t" + m.dest + '\t' + m.backup + '\n';
        else t += "place\t" + m.dest + '\t' + m.backup + '\t' + m.staged + '\n';
    }
    // Written with the rest: a journal without it was cut off before any move.
    return t + "ready\n";
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (true) {
        const size_t tab = line.find('\t', from);
        parts.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) return parts;
        from = tab + 1;
    }
}

// A backup name that an installation of dest makes.
bool isBackupOf(const std::string& backup, const std::string& dest) {
    return backup.size() > dest.size() && backup.compare(0, dest.size(), dest) == 0 &&
           isBackupName(u8path(backup).filename().string()) &&
           backup.find('/', dest.size()) == std::string::npos;
}

// Reads a journal back. The file is ours, but a line that does not name
// paths an installation makes is left alone rather than acted on.
bool readJournal(const fs::path& file, Journal& j) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != kJournalHeader) return false;
    bool ready = false;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = splitTabs(line);
        if (f.size() == 1 && f[0] == "ready") {
            ready = true;
        } else if (f.size() == 1 && f[0] == "done") {
            j.done = ready;
        } else if (ready) {
            continue;
        } else if (f.size() == 2 && f[0] == "folder" && isSafeRelativePath(f[1]) && !isKeptPath(f[1])) {
            j.folders.push_back(f[1]);
        } else if (f.size() >= 3 && (f[0] == "drop" || f[0] == "place") && isSafeRelativePath(f[1]) &&
                   !isKeptPath(f[1]) && (f[2].empty() || isBackupOf(f[2], f[1]))) {
            Move m;
            m.drop = f[0] == "drop";
            m.dest = f[1];
            m.backup = f[2];
            if (m.drop && (f.size() != 3 || m.backup.empty())) continue;
            if (!m.drop) {
                if (f.size() != 4 || !isSafeRelativePath(f[3]) || !f[3].starts_with(".update/new/")) continue;
                m.staged = f[3];
            }
            j.moves.push_back(std::move(m));
        }
    }
    return ready;
}

bool writeAllTo(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes (or appends to) a file and flushes it and its folder to the disk;
// a link in its place is not written through.
bool writeDurable(const fs::path& p, const std::string& text, bool append) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) return false;
    bool ok = writeAllTo(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    syncFolder(p.parent_path());
    return ok;
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Keeps the old file under its backup name while it stays in place: a hard
// link, or on a file system without them a flushed copy that only gets the
// backup name once whole.
bool keepOld(const fs::path& dest, const fs::path& backup) {
    if (::linkat(AT_FDCWD, dest.c_str(), AT_FDCWD, backup.c_str(), 0) == 0) return true;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != EXDEV) return false;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(dest, ec))) return false;
    fs::path part = backup;
    part += ".copy";
    fs::remove(part, ec);
    if (!fs::copy_file(dest, part, ec) || ec) {
        fs::remove(part, ec);
        return false;
    }
    fs::permissions(part, fs::status(dest, ec).permissions(), ec);
    const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    fs::rename(part, backup, ec);
    if (!synced || ec) {
        fs::remove(part, ec);
        fs::remove(backup, ec);
        return false;
    }
    return true;
}

std::set<fs::path> foldersOf(const fs::path& installDir, const Journal& j) {
    std::set<fs::path> folders{installDir};
    for (const Move& m : j.moves) folders.insert((installDir / u8path(m.dest)).parent_path());
    return folders;
}

void syncFolders(const std::set<fs::path>& folders) {
    for (const fs::path& f : folders) syncFolder(f);
}

// Puts the program folder back as the journal found it, whatever step the
// installation reached; doing it again after an interruption is harmless.
// False when something could not be put back.
bool rollBack(const fs::path& installDir, const Journal& j, int& putBack) {
    bool restored = true;
    putBack = 0;
    for (auto it = j.moves.rbegin(); it != j.moves.rend(); ++it) {
        const fs::path dest = installDir / u8path(it->dest);
        const fs::path backup = it->backup.empty() ? fs::path() : installDir / u8path(it->backup);
        if (behindLink(installDir, it->dest)) continue;
        std::error_code ec;
        if (it->drop) {
            if (present(backup) && !present(dest)) {
                fs::rename(backup, dest, ec);
                if (ec) restored = false;
                else ++putBack;
            }
            continue;
        }
        if (!backup.empty()) {
            if (!present(backup)) continue; // never set aside: the old file is still in place
            if (sameFile(backup, dest)) {
                fs::remove(backup, ec); // the new file never came
                continue;
            }
            fs::rename(backup, dest, ec);
            if (ec) {
                // A folder can't be renamed over a file: the new file goes first.
                std::error_code ec2;
                if (!fs::is_directory(fs::symlink_status(dest, ec2))) fs::remove(dest, ec2);
                fs::rename(backup, dest, ec);
            }
            if (ec) restored = false;
            else ++putBack;
            continue;
        }
        // Nothing was there before: a new file that was moved in goes again.
        if (!present(installDir / u8path(it->staged)) && present(dest)) {
            fs::remove(dest, ec);
            if (ec) restored = false;
            else ++putBack;
        }
    }
    for (auto it = j.folders.rbegin(); it != j.folders.rend(); ++it) {
        std::error_code ec;
        if (!behindLink(installDir, *it)) fs::remove(installDir / u8path(*it), ec); // only when empty
    }
    syncFolders(foldersOf(installDir, j));
    return restored;
}

// True when every file had been moved: only the bookkeeping was left.
bool allMoved(const fs::path& installDir, const Journal& j) {
    for (const Move& m : j.moves) {
        if (m.drop) continue; // an old file that stayed costs nothing
        if (present(installDir / u8path(m.staged)) || !present(installDir / u8path(m.dest))) return false;
    }
    return true;
}

// After "done": the backups are listed for the clean-up, the working files go.
void finish(const fs::path& installDir, const Journal& j, const fs::path& archive) {
    const fs::path work = installDir / ".update";
    // Replaced files in the order they were placed, then the dropped ones.
    std::vector<std::string> cleanup;
    for (const bool drops : {false, true}) {
        for (const Move& m : j.moves) {
            const fs::path backup = installDir / u8path(m.backup);
            if (m.drop == drops && !m.backup.empty() && present(backup)) cleanup.push_back(absoluteUtf8(backup));
        }
    }
    writeDurable(work / "cleanup.txt", joinLines(cleanup), true);
    reachedStep("cleanup");
    std::error_code ec;
    fs::remove_all(work / "new", ec);
    if (!archive.empty()) fs::remove(archive, ec);
    fs::remove(work / kJournalName, ec);
    syncFolder(work);
}

// The files that take part, in order: everything but the program, the old
// files the release drops, the program last.
bool plan(const fs::path& installDir, const fs::path& root, const std::vector<std::string>& newFiles,
          const std::string& exeName, Journal& j, std::string& error) {
    std::error_code ec;
    const std::set<std::string> newNames(newFiles.begin(), newFiles.end());
    std::set<std::string> folders;
    Move program;
    bool replacesManifest = false;
    for (const std::string& rel : newFiles) {
        if (behindLink(installDir, rel)) {
            error = "can't replace " + rel + " (a folder on its way is a link)";
            return false;
        }
    }
    std::vector<Move> places;
    for (const std::string& rel : newFiles) {
        const fs::path dest = installDir / u8path(rel);
        const fs::path staged = root / u8path(rel);
        const fs::file_status destStatus = fs::symlink_status(dest, ec);
        keepExecBits(staged, destStatus, rel == exeName);
        Move m;
        m.dest = rel;
        m.staged = toUtf8(staged.lexically_relative(installDir));
        if (fs::exists(destStatus)) {
            const fs::path backup = backupName(dest);
            if (backup.empty()) {
                error = "can't replace " + rel + " (is it open?)";
                return false;
            }
            m.backup = toUtf8(backup.lexically_relative(installDir));
            if (rel == "manifest.txt") replacesManifest = true;
        }
        // Folders that don't exist yet, each once, parents first.
        std::vector<std::string> missing;
        for (fs::path f = u8path(rel).parent_path(); !f.empty(); f = f.parent_path()) {
            if (!present(installDir / f)) missing.push_back(toUtf8(f));
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (folders.insert(*it).second) j.folders.push_back(*it);
        }
        if (rel == exeName) program = m;
        else places.push_back(m);
    }
    j.moves = places;
    // Files of the old release that the new one no longer has are set aside too.
    if (replacesManifest) {
        std::set<std::string> seen;
        for (const std::string& line : readLines(installDir / "manifest.txt")) {
            if (newNames.count(line) || !isSafeRelativePath(line) || isKeptPath(line) ||
                behindLink(installDir, line) || !seen.insert(line).second) {
                continue;
            }
            const fs::path old = installDir / u8path(line);
            if (!isRegularFile(old)) continue;
            const fs::path backup = backupName(old);
            if (backup.empty()) continue;
            Move m;
            m.drop = true;
            m.dest = line;
            m.backup = toUtf8(backup.lexically_relative(installDir));
            j.moves.push_back(m);
        }
    }
    j.moves.push_back(program);
    return true;
}

} // namespace

namespace {

// keep: a file in the working folder that must stay (a fresh archive).
std::string recover(const fs::path& installDir, const fs::path& keep) {
    const fs::path work = installDir / ".update";
    const fs::path file = work / kJournalName;
    std::error_code ec;
    // A linked working folder is not ours to read or clean.
    if (!fs::is_directory(fs::symlink_status(work, ec))) return {};
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) {
        // An extraction that was cut off: nothing had been moved.
        fs::remove_all(work / "new", ec);
        return {};
    }
    Journal j;
    if (!readJournal(file, j)) {
        // Cut off while the journal itself was written: nothing was moved yet.
        fs::remove(file, ec);
        fs::remove_all(work / "new", ec);
        return "update: an unreadable installation journal was removed (nothing had been moved)";
    }
    if (j.done || allMoved(installDir, j)) {
        if (!j.done) writeDurable(file, "done\n", true);
        finish(installDir, j, {});
        return "update: an interrupted installation was completed (every file had been moved)";
    }
    int putBack = 0;
    const bool restored = rollBack(installDir, j, putBack);
    // The staging folder, the archive and the journal go; the clean-up list
    // and the record of the installed version stay.
    for (fs::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code rec;
        if (name != "cleanup.txt" && name != kInstalledName && name != kJournalName && it->path() != keep)
            fs::remove_all(it->path(), rec);
    }
    fs::remove(file, ec);
    syncFolder(work);
    return "update: an interrupted installation was rolled back (" + std::to_string(putBack) + " of " +
           std::to_string(j.moves.size()) + " files put back" + (restored ? ")" : "; some could not be)");
}

} // namespace

std::string recoverInstall(const fs::path& installDir) { return recover(installDir, {}); }

bool installUpdate(const fs::path& archive, const fs::path& installDir, const std::string& exeName,
                   std::string& error, const std::atomic<bool>* cancel) {
    std::error_code ec;
    const fs::path work = installDir / ".update";
    const fs::path staging = work / "new";
    // A linked working folder would put the staging folder somewhere else.
    if (fs::is_symlink(fs::symlink_status(work, ec))) {
        error = "can't write " + toUtf8(staging) + " (.update is a link)";
        return false;
    }
    // An earlier installation that was cut off is settled first.
    recover(installDir, archive);
    fs::remove_all(staging, ec);

    if (!extractZip(archive, staging, error, cancel)) {
        fs::remove_all(staging, ec);
        return false;
    }
    const fs::path root = releaseRoot(staging);
    if (!isRegularFile(root / u8path(exeName))) {
        error = "the update doesn't hold " + exeName;
        fs::remove_all(staging, ec);
        return false;
    }
    std::vector<std::string> newFiles;
    if (!listNewFiles(root, newFiles, error)) {
        fs::remove_all(staging, ec);
        return false;
    }
    Journal j;
    if (!plan(installDir, root, newFiles, exeName, j, error)) return false;
    const fs::path journal = work / kJournalName;
    if (!writeDurable(journal, journalText(j), false)) {
        fs::remove(journal, ec);
        error = "can't write " + toUtf8(journal) + " (disk full?)";
        return false;
    }
    reachedStep("journal");

    const auto fail = [&](const std::string& text) {
        int putBack = 0;
        const bool restored = rollBack(installDir, j, putBack);
        fs::remove(journal, ec);
        error = text + (restored ? "" : kNotRestored);
        return false;
    };
    // Every old file first gets its backup name beside its own, so each
    // path always names a whole file.
    for (const Move& m : j.moves) {
        if (m.drop || m.backup.empty()) continue;
        if (!keepOld(installDir / u8path(m.dest), installDir / u8path(m.backup)))
            return fail("can't replace " + m.dest + " (is it open?)");
        reachedStep("backup " + m.dest);
    }
    const std::set<fs::path> folders = foldersOf(installDir, j);
    syncFolders(folders);
    for (const Move& m : j.moves) {
        const fs::path dest = installDir / u8path(m.dest);
        if (m.drop) {
            fs::rename(dest, installDir / u8path(m.backup), ec); // a failure leaves the old file
            reachedStep("drop " + m.dest);
            continue;
        }
        fs::create_directories(dest.parent_path(), ec);
        fs::rename(installDir / u8path(m.staged), dest, ec);
        if (ec) return fail("can't move the new " + m.dest + " into place");
        reachedStep("rename " + m.dest);
    }
    syncFolders(foldersOf(installDir, j));
    syncFolders(folders);
    writeDurable(journal, "done\n", true);
    reachedStep("done");
    finish(installDir, j, archive);
    return true;
}

std::string installedVersion(const fs::path& installDir) {
    const fs::path file = installDir / ".update" / kInstalledName;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return {};
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // A version is short and printable; anything else is no record.
    if (line.size() > 64) return {};
    for (const unsigned char c : line) {
        if (c < 0x21 || c > 0x7E) return {};
    }
    return line;
}

bool recordInstalledVersion(const fs::path& installDir, const std::string& version) {
    if (!makeWorkFolder(installDir)) return false;
    std::string error;
    return platform::replaceFile(installDir / ".update" / kInstalledName, version + "\n", error);
}

bool makeWorkFolder(const fs::path& installDir) {
    const fs::path work = installDir / ".update";
    std::error_code ec;
    // The folder is the updater's own: a link in its place is removed (the
    // link only), never written through.
    if (fs::is_symlink(fs::symlink_status(work, ec))) fs::remove(work, ec);
    fs::create_directories(work, ec);
    return fs::is_directory(fs::symlink_status(work, ec));
}

bool cleanupLeftovers(const fs::path& installDir) {
    const fs::path work = installDir / ".update";
    const fs::path list = work / "cleanup.txt";
    std::error_code ec;
    // A backup that an unfinished installation still needs is never deleted.
    recoverInstall(installDir);
    const fs::file_status st = fs::status(list, ec);
    if (!fs::exists(st)) return true;

    const fs::path base = resolvedFolder(installDir);
    std::vector<std::string> survivors;
    for (const std::string& line : readLines(list)) {
        const fs::path p = u8path(line);
        if (!isSetAsideFile(base, p)) continue;
        const fs::file_status s = fs::symlink_status(p, ec);
        if (!fs::exists(s)) {
            if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) survivors.push_back(line);
            continue;
        }
        fs::remove(p, ec);
        if (ec) survivors.push_back(line);
    }
    if (survivors.empty()) {
        // Everything but the record of the installed version goes, and the
        // folder with it when nothing else is left.
        for (fs::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code rec;
            if (it->path().filename() != kInstalledName) fs::remove_all(it->path(), rec);
        }
        fs::remove(work, ec);
        return true;
    }
    // Replaced whole: never truncated or written through a link in its place,
    // and a failed write keeps the old list for the next run.
    std::string error;
    platform::replaceFile(list, joinLines(survivors), error);
    return false;
}

} // namespace update
