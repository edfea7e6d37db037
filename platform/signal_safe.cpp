/*
 * Turns epoch seconds into date text, and creates and fills files by direct system calls. Both
 * format functions run the same calendar conversion, build the text in a larger Text and then cut
 * it to the caller's array. createUnique takes a ready-made stamp and hands back a descriptor that
 * writeAll can fill and the caller must close.
 */
#include "platform/signal_safe.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::sigsafe {

void writeAll(int fd, const char* s, std::size_t n) {
    if (fd < 0 || !s) return;
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

void writeAll(int fd, const char* s) {
    if (s) writeAll(fd, s, std::strlen(s));
}

namespace {

struct Civil {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
Civil civil(std::int64_t unixSeconds, long utcOffset) {
    std::int64_t t = unixSeconds + utcOffset;
    std::int64_t days = t / 86400;
    std::int64_t secs = t % 86400;
    // Division truncates toward zero, so times before the epoch need a borrow: t = -1 gives day 0
    // and second -1, which becomes day -1 and second 86399, or 23:59:59 on 1969-12-31.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Counts from 1 March of year 0, which puts the leap day last in each counted year. Day 0
    // gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, hence 1 January 1970.
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    Civil c;
    c.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the counted year that began the March before, so they need
    // one more.
    c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
    c.hour = static_cast<unsigned>(secs / 3600);
    c.minute = static_cast<unsigned>(secs / 60 % 60);
    c.second = static_cast<unsigned>(secs % 60);
    return c;
}

template <std::size_t N>
void copyOut(const Text<N>& t, char* out, std::size_t cap) {
    // One byte is kept for the terminator; cap must be at least 1, or cap - 1 wraps around.
    std::size_t n = t.size() < cap - 1 ? t.size() : cap - 1;
    std::memcpy(out, t.c_str(), n);
    out[n] = '\0';
}

}  // namespace

void formatStamp(std::int64_t unixSeconds, long utcOffset, char out[16]) {
    Civil c = civil(unixSeconds, utcOffset);
    Text<32> t;
    t.udec(static_cast<std::uint64_t>(c.year), 4).udec(c.month, 2).udec(c.day, 2).add("_");
    t.udec(c.hour, 2).udec(c.minute, 2).udec(c.second, 2);
    copyOut(t, out, 16);
}

void formatDateTime(std::int64_t unixSeconds, long utcOffset, char out[20]) {
    Civil c = civil(unixSeconds, utcOffset);
    Text<32> t;
    t.udec(static_cast<std::uint64_t>(c.year), 4).add("-").udec(c.month, 2).add("-").udec(c.day, 2);
    t.add(" ").udec(c.hour, 2).add(":").udec(c.minute, 2).add(":").udec(c.second, 2);
    copyOut(t, out, 20);
}

int createUnique(PathText& path, const char* dir, const char* prefix, const char* stamp,
                 const char* ext) {
    // Enough for many instances started in one second; past that we give up
    // rather than replace another run's file.
    constexpr int kMaxTries = 100;
    PathText first;
    for (int n = 1; n <= kMaxTries; ++n) {
        path.clear();
        path.add(dir);
        if (path.size() > 0 && path.c_str()[path.size() - 1] != '/') path.add("/");
        path.add(prefix).add("_").add(stamp);
        if (n > 1) path.add("_").udec(static_cast<std::uint64_t>(n));
        path.add(ext);
        if (n == 1) first.add(path.c_str());
        // A cut path would name some other file, so it is never opened.
        if (path.overflowed) break;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        if (errno == EINTR) {
            --n;
            continue;
        }
        // Only a taken name is worth another number; a missing folder or denied access would fail
        // the same way again.
        if (errno != EEXIST) break;
    }
    path.clear();
    path.add(first.c_str());
    return -1;
}

// The result points into path and lives as long as it does; a path ending in '/' gives an empty
// string.
const char* baseName(const char* path) {
    if (!path) return "";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace platform::sigsafe
