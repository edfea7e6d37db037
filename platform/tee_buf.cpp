/*
 * Stream output enters TeeBuf, goes to the console buffer, and is then split into lines whose
 * prefixed text collects in LogFile's pending buffer. That buffer reaches the file at line ends,
 * on sync, when it runs full and on destruction. The log file's mutex covers both copies, and the
 * methods ending in Locked rely on the caller holding it. The crash path takes no lock and claims
 * the pending text through its atomic length instead.
 */
#include "platform/tee_buf.hpp"

#include "platform/signal_safe.hpp"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {
const std::chrono::steady_clock::time_point gProcessStart = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point processStart() {
    return gProcessStart;
}

LogFile::LogFile(std::chrono::steady_clock::time_point start) : start_(start) {}

LogFile::~LogFile() {
    std::lock_guard<std::mutex> lock(mutex_);
    flushLocked();
    // Flushing comes first because it needs the descriptor, which is gone after this exchange.
    int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

std::filesystem::path LogFile::create(const std::filesystem::path& dir, const std::string& prefix,
                                      const std::string& stamp) {
    sigsafe::PathText path;
    int fd = sigsafe::createUnique(path, dir.c_str(), prefix.c_str(), stamp.c_str(), ".log");
    // A failed creation leaves the log file already in use open and unchanged.
    if (fd < 0) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    int old = fd_.exchange(fd);
    if (old >= 0) ::close(old);
    return std::filesystem::path(path.c_str());
}

void LogFile::appendLocked(std::string_view s) {
    if (!good()) return;
    std::size_t len = pendingLen_.load(std::memory_order_relaxed);
    // With 8000 bytes pending, 300 more would pass 8192, so the old bytes are written first and
    // the new ones start at 0. A piece larger than the whole buffer goes straight to the file,
    // still after the older text.
    if (len + s.size() > kPending) {
        flushLocked();
        len = 0;
        if (s.size() > kPending) {
            sigsafe::writeAll(fd(), s.data(), s.size());
            return;
        }
    }
    std::memcpy(pending_ + len, s.data(), s.size());
    // Published only after the copy, so the lock-free reader never counts bytes that are not there
    // yet.
    pendingLen_.store(len + s.size(), std::memory_order_release);
}

void LogFile::flushLocked() {
    std::size_t len = pendingLen_.load(std::memory_order_relaxed);
    if (len == 0) return;
    sigsafe::writeAll(fd(), pending_, len);
    // Reset after the write: a crash between the two repeats the text rather than losing it.
    pendingLen_.store(0, std::memory_order_release);
}

void LogFile::writeRaw(std::string_view s) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!good()) return;
    appendLocked(s);
    flushLocked();
}

void LogFile::writeRawUnlocked(const char* s) {
    int f = fd();
    if (f < 0) return;
    // Taking the length and zeroing it in one step keeps a second crash report from writing the
    // same text again.
    std::size_t len = pendingLen_.exchange(0, std::memory_order_acq_rel);
    if (len > kPending) len = kPending;
    sigsafe::writeAll(f, pending_, len);
    sigsafe::writeAll(f, s);
}

TeeBuf::TeeBuf(std::streambuf* previous, const char* tag, LogFile& file)
    : previous_(previous), tag_(tag), file_(file) {}

std::streamsize TeeBuf::xsputn(const char* s, std::streamsize n) {
    if (n <= 0) return 0;
    // The console copy goes under the same lock: the buffer we replaced need
    // not be thread-safe, and lines from two threads stay whole on screen too.
    std::lock_guard<std::mutex> lock(file_.mutex());
    if (previous_) previous_->sputn(s, n);
    // atLineStart_ follows the log alone, so the first text after a file is opened gets a prefix
    // even if the console is in mid-line.
    if (!file_.good()) return n;
    bool flush = false;
    for (std::streamsize i = 0; i < n; ++i) {
        if (atLineStart_) {
            double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                        file_.start()).count();
            char prefix[64];
            int len = std::snprintf(prefix, sizeof prefix, "[%9.3f]%s ", secs, tag_);
            if (len > 0) file_.appendLocked(std::string_view(prefix, static_cast<std::size_t>(len)));
        }
        // Copy up to and including the next line end in one piece.
        std::streamsize j = i;
        while (j < n && s[j] != '\n') ++j;
        bool lineEnd = j < n;
        std::streamsize end = lineEnd ? j + 1 : n;
        file_.appendLocked(std::string_view(s + i, static_cast<std::size_t>(end - i)));
        atLineStart_ = lineEnd;
        flush = flush || lineEnd;
        // The loop's own increment then moves to end. For "ab\ncd" the first pass takes three
        // characters and the second starts at 'c' with a new prefix.
        i = end - 1;
    }
    if (flush) file_.flushLocked();
    return n;
}

// With no buffer set, single characters arrive here. The lock is left to xsputn, because the mutex
// is not recursive; 0 for end-of-file input means success.
TeeBuf::int_type TeeBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
}

int TeeBuf::sync() {
    std::lock_guard<std::mutex> lock(file_.mutex());
    if (previous_) previous_->pubsync();
    file_.flushLocked();
    return 0;
}

}  // namespace platform
