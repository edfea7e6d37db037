#include "update/install.hpp"

#include "platform/replace_file.hpp"
#include "update/paths.hpp"
#include "update/zip.hpp"

#include <fcntl.h>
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

bool installUpdate(const fs::path& archive, const fs::path& installDir, const std::string& exeName,
                   std::string& error) {
    std::error_code ec;
    const fs::path work = installDir / ".update";
    const fs::path staging = work / "new";
    // A linked working folder would put the staging folder somewhere else.
    if (fs::is_symlink(fs::symlink_status(work, ec))) {
        error = "can't write " + toUtf8(staging) + " (.update is a link)";
        return false;
    }
    fs::remove_all(staging, ec);

    if (!extractZip(archive, staging, error)) {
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
    const std::set<std::string> newNames(newFiles.begin(), newFiles.end());

    PlacedList placed;
    fs::path oldManifest;
    for (const std::string& rel : newFiles) {
        const fs::path dest = installDir / u8path(rel);
        const fs::path staged = root / u8path(rel);
        if (behindLink(installDir, rel)) {
            const bool restored = undoMoves(placed);
            error = "can't replace " + rel + " (a folder on its way is a link)" + (restored ? "" : kNotRestored);
            return false;
        }
        fs::create_directories(dest.parent_path(), ec);
        const fs::file_status destStatus = fs::symlink_status(dest, ec);
        keepExecBits(staged, destStatus, rel == exeName);
        fs::path backup;
        if (fs::exists(destStatus)) {
            backup = backupName(dest);
            bool moved = false;
            if (!backup.empty()) {
                fs::rename(dest, backup, ec);
                moved = !ec;
            }
            if (!moved) {
                const bool restored = undoMoves(placed);
                error = "can't replace " + rel + " (is it open?)" + (restored ? "" : kNotRestored);
                return false;
            }
        }
        fs::rename(staged, dest, ec);
        if (ec) {
            bool restored = true;
            if (!backup.empty()) {
                fs::rename(backup, dest, ec);
                restored = !ec;
            }
            restored = undoMoves(placed) && restored;
            error = "can't move the new " + rel + " into place" + (restored ? "" : kNotRestored);
            return false;
        }
        placed.emplace_back(dest, backup);
        if (rel == "manifest.txt") oldManifest = backup;
    }

    std::vector<std::string> cleanup;
    for (const auto& [dest, backup] : placed) {
        if (!backup.empty()) cleanup.push_back(absoluteUtf8(backup));
    }
    // Files of the old release that the new one no longer has are set aside too.
    if (!oldManifest.empty()) {
        for (const std::string& line : readLines(oldManifest)) {
            if (newNames.count(line) || !isSafeRelativePath(line) || isKeptPath(line) || behindLink(installDir, line)) {
                continue;
            }
            const fs::path old = installDir / u8path(line);
            if (!isRegularFile(old)) continue;
            const fs::path backup = backupName(old);
            if (backup.empty()) continue;
            fs::rename(old, backup, ec);
            if (!ec) cleanup.push_back(absoluteUtf8(backup));
        }
    }
    writeLines(work / "cleanup.txt", cleanup);
    fs::remove_all(staging, ec);
    fs::remove(archive, ec);
    return true;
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
        fs::remove_all(work, ec);
        return true;
    }
    // Replaced whole: never truncated or written through a link in its place,
    // and a failed write keeps the old list for the next run.
    std::string error;
    platform::replaceFile(list, joinLines(survivors), error);
    return false;
}

} // namespace update
