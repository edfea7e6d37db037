#pragma once
// The self-updater: checks the release site, downloads and installs a newer
// release on its worker thread, and deletes what an earlier installation set
// aside on its clean-up thread. The main thread only starts operations and
// polls; the updater writes nothing to the console or the log.

#include "update/release.hpp"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace update {

// The built-in release-site base address (a build setting).
const char* defaultReleaseSite();

class Updater {
public:
    enum State : int {
        Idle = 0,
        Checking = 1,
        CheckFailed = 2,
        UpToDate = 3,
        Available = 4,
        Downloading = 5,
        Installing = 6,
        Installed = 7, // the program should restart
        Failed = 8,
    };

    // Starts the clean-up thread at once; throws std::system_error when a
    // thread cannot be started.
    Updater(std::string serverUrl, std::string currentVersion, std::filesystem::path exePath);
    // Stops both threads; a running download stops at its next read.
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Starts a check unless a check, download or installation runs or is done.
    void check();
    // In Available, or in Failed with a known release: download and install.
    void startUpdate();
    void cancel();
    // The offered release is not to be installed in this run (it was just
    // installed, and its program reports another version): Available
    // becomes UpToDate, so nothing offers it again.
    void decline();
    std::string message() const;
    Release release() const;

private:
    const std::string serverUrl;
    const std::string currentVersion;

public:
    const std::filesystem::path exePath;

private:
    const std::filesystem::path installDir;

public:
    std::atomic<int> state{Idle};
    std::atomic<float> progress{0.0f};

private:
    std::atomic<bool> cancelRequested{false};
    mutable std::mutex mutex; // currentRelease and statusMessage only
    Release currentRelease;
    std::string statusMessage;
    std::thread worker;
    std::thread cleanupThread;
    std::atomic<bool> stopCleanup{false};
    std::mutex cleanupMutex;
    std::condition_variable cleanupWake;

    void doCheck();
    void doUpdate();
    void setFailed(int failedState, const std::string& text);
    void startWorker(void (Updater::*operation)());
    void cleanupLoop();
    void stopCleanupThread();
};

} // namespace update
