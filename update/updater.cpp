/*
 * Checks for, downloads and installs an update on a worker thread, while other threads can read
 * how far it is. check() and startUpdate() set a busy state and start doCheck or doUpdate, which
 * ends by setting the resulting state. The atomic state is the signal between the threads, and the
 * mutex guards the message and the release that go with it. A second thread clears leftovers from
 * the installation folder and is stopped for good before an update starts.
 */
#include "update/updater.hpp"

#include "platform/crash.hpp"
#include "update/download.hpp"
#include "update/install.hpp"
#include "update/paths.hpp"
#include "update/version.hpp"

#include <chrono>
#include <exception>

#ifndef VN_RELEASE_SITE
// A build can define another address.
#define VN_RELEASE_SITE "https://releases.varnolet.invalid"
#endif

namespace update {

namespace {
// 40 passes with pauses of 250 ms keep the clean-up trying for about ten seconds.
constexpr int kCleanupPasses = 40;
constexpr std::chrono::milliseconds kCleanupPause(250);

// The release's own name when it is a plain file name that is not one of the
// installer's own entries in ".update" (the staging folder, the clean-up list).
std::string archiveName(const std::string& file) {
    // An empty name, as from a release without "file", isn't a plain name and gets the default
    // too.
    if (!isPlainFileName(file) || file == "new" || file == "cleanup.txt" || file == "journal.txt" ||
        file == "installed.txt") {
        return "update.zip";
    }
    return file;
}
} // namespace

const char* defaultReleaseSite() { return VN_RELEASE_SITE; }

// installDir is computed from the member exePath, so exePath must be declared before it. The
// thread starts in the body, when these members are ready.
Updater::Updater(std::string url, std::string version, std::filesystem::path exe)
    : serverUrl(std::move(url)), currentVersion(std::move(version)), exePath(std::move(exe)),
      installDir(exePath.parent_path()) {
    cleanupThread = std::thread([this] {
        platform::installCrashStack();
        cleanupLoop();
    });
}

// Destroying a std::thread that is still joinable ends the program, so both are joined. The cancel
// flag goes first to shorten the wait for the worker.
Updater::~Updater() {
    cancelRequested.store(true);
    stopCleanupThread();
    if (worker.joinable()) worker.join();
}

// Ignored while a worker is busy and after an installation. This and startUpdate() use the worker
// without a lock, so they belong on one thread.
void Updater::check() {
    const int s = state.load();
    if (s == Checking || s == Downloading || s == Installing || s == Installed) return;
    // Set before the worker starts; set later, it could overwrite the worker's own result.
    state.store(Checking);
    try {
        startWorker(&Updater::doCheck);
    } catch (...) {
        state.store(s); // no worker: a later check may try again
        throw;
    }
}

void Updater::startUpdate() {
    const int s = state.load();
    // A retry after Failed needs a release known from an earlier check.
    if (s != Available && !(s == Failed && !release().version.empty())) return;
    // Joined first, so the clean-up and the update never work in the installation folder at the
    // same time.
    stopCleanupThread();
    state.store(Downloading);
    progress.store(0.0f);
    try {
        startWorker(&Updater::doUpdate);
    } catch (...) {
        state.store(s); // no worker: a retry may try again
        throw;
    }
}

void Updater::cancel() { cancelRequested.store(true); }

void Updater::decline() {
    int expected = Available;
    // Changes the state only if it still is Available, so a download already under way is not
    // disturbed.
    state.compare_exchange_strong(expected, UpToDate);
}

std::string Updater::message() const {
    std::lock_guard<std::mutex> lock(mutex);
    return statusMessage;
}

Release Updater::release() const {
    std::lock_guard<std::mutex> lock(mutex);
    return currentRelease;
}

void Updater::stopCleanupThread() {
    stopCleanup.store(true);
    {
        // The empty lock waits until the clean-up thread is either before its test of the flag or
        // truly asleep. Without it the notification could fall between the two and be lost, and
        // the join would last a whole pause longer.
        std::lock_guard<std::mutex> lock(cleanupMutex);
    }
    cleanupWake.notify_all();
    if (cleanupThread.joinable()) cleanupThread.join();
}

void Updater::startWorker(void (Updater::*operation)()) {
    // A thread stays joinable after its function has returned, and assigning over a joinable one
    // ends the program. The cancel flag is cleared only afterwards, so the old worker can't miss
    // it.
    if (worker.joinable()) worker.join();
    cancelRequested.store(false);
    worker = std::thread([this, operation] {
        platform::installCrashStack();
        (this->*operation)();
    });
}

// The text is stored before the state, so whoever sees the failed state finds its message.
void Updater::setFailed(int failedState, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        statusMessage = text;
    }
    state.store(failedState);
}

void Updater::doCheck() {
    try {
        Release found;
        std::string error;
        if (!fetchRelease(serverUrl, found, error, &cancelRequested)) {
            setFailed(CheckFailed, error);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            currentRelease = found;
            statusMessage.clear();
        }
        // Comes after the release is stored, so Available is never seen with an older release.
        state.store(compareVersions(found.version, currentVersion) > 0 ? Available : UpToDate);
    } catch (const std::exception& e) {
        setFailed(CheckFailed, std::string("unexpected error: ") + e.what());
    } catch (...) {
        setFailed(CheckFailed, "unexpected error");
    }
}

void Updater::doUpdate() {
    try {
        // Without the program's own path nothing is known to replace, and a
        // relative folder would put the release wherever the game was started.
        if (!installDir.is_absolute()) {
            setFailed(Failed, "can't find the program's folder");
            return;
        }
        // A copy, so the mutex isn't held during the download.
        const Release rel = release();
        const std::filesystem::path archive = installDir / ".update" / u8path(archiveName(rel.file));
        makeWorkFolder(installDir); // a failure shows when the archive is opened
        std::error_code ec;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(archive, ec))) {
            std::filesystem::remove(archive, ec); // the download writes a file of its own there
        }
        const ProgressFn onProgress = [this](uint64_t done, uint64_t total) {
            // 512 of 1024 bytes gives 0.5; an unknown total of 0 must not be divided by.
            progress.store(total == 0 ? 0.0f : static_cast<float>(static_cast<double>(done) / static_cast<double>(total)));
        };
        std::string error;
        const DownloadResult result = download(rel, archive, error, onProgress, &cancelRequested);
        if (result != DownloadResult::Ok) {
            if (cancelRequested.load()) {
                // A cancelled download is no failure: the release stays on offer and can be
                // started again.
                state.store(Available);
            } else {
                setFailed(Failed, result == DownloadResult::Rejected ? "the download was damaged (" + error + ")" : error);
            }
            return;
        }
        state.store(Installing);
        if (installUpdate(archive, installDir, toUtf8(exePath.filename()), error, &cancelRequested)) {
            recordInstalledVersion(installDir, rel.version);
            state.store(Installed);
            return;
        }
        // Removed so that a retry starts with a fresh download.
        std::filesystem::remove(archive, ec);
        setFailed(Failed, error);
    } catch (const std::exception& e) {
        setFailed(Failed, std::string("unexpected error: ") + e.what());
    } catch (...) {
        setFailed(Failed, "unexpected error");
    }
}

void Updater::cleanupLoop() {
    if (!installDir.is_absolute()) return;
    try {
        for (int pass = 0; pass < kCleanupPasses; ++pass) {
            if (stopCleanup.load()) return;
            // A true result ends the work; false leads to another pass after the pause.
            if (cleanupLeftovers(installDir)) return;
            std::unique_lock<std::mutex> lock(cleanupMutex);
            // Woken at once by a stop, so a download never waits for a pause.
            if (cleanupWake.wait_for(lock, kCleanupPause, [this] { return stopCleanup.load(); })) return;
        }
    } catch (...) {
        // A clean-up that failed is taken up again at the next start.
    }
}

} // namespace update
