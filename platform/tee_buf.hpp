#pragma once
// The log file and the stream buffer that copies a console stream into it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

namespace platform {

// The steady-clock moment the process started (taken during static
// initialisation); log prefixes count seconds from it.
std::chrono::steady_clock::time_point processStart();

// One log file shared by every thread. Text is gathered per line and written
// at each line end, so the file is complete up to the last finished line.
class LogFile {
public:
    explicit LogFile(std::chrono::steady_clock::time_point start = processStart());
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Creates a new file dir/prefix_stamp.log (or _2, _3... when that name is
    // taken: another instance started in the same second). Returns the path,
    // or an empty path when no file could be created.
    std::filesystem::path create(const std::filesystem::path& dir, const std::string& prefix,
                                 const std::string& stamp);
    bool good() const { return fd_.load(std::memory_order_relaxed) >= 0; }
    int fd() const { return fd_.load(std::memory_order_relaxed); }
    std::chrono::steady_clock::time_point start() const { return start_; }

    // The one mutex guarding every write to this file.
    std::mutex& mutex() { return mutex_; }
    // With the mutex held: append bytes; flush writes what is pending.
    void appendLocked(std::string_view s);
    void flushLocked();
    // Takes the mutex, writes s unchanged and flushes.
    void writeRaw(std::string_view s);
    // For the crash paths: writes what is pending and then s, without the
    // mutex (the faulting thread may hold it). Async-signal-safe.
    void writeRawUnlocked(const char* s);

private:
    std::atomic<int> fd_{-1};
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    static constexpr std::size_t kPending = 8192;
    char pending_[kPending];
    std::atomic<std::size_t> pendingLen_{0};
};

// Stream buffer that passes every character to the console buffer it
// replaced and copies it into the log file, each line behind
// "[seconds since start]tag ". It keeps no buffer of its own.
class TeeBuf : public std::streambuf {
public:
    TeeBuf(std::streambuf* previous, const char* tag, LogFile& file);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    std::streambuf* previous_;
    const char* tag_;
    LogFile& file_;
    bool atLineStart_ = true;
};

}  // namespace platform
