/*
 * Writes the new bytes to a uniquely named sibling of the target, gives it its permissions,
 * flushes and closes it, and only then renames it over the target. Until that rename succeeds the
 * target is untouched. Each failure after creation removes the sibling and reports the system's
 * reason.
 */
#include "platform/replace_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool replaceFile(const std::filesystem::path& path, std::string_view bytes, std::string& error,
                 ReplaceFailure* failure) {
    if (failure) *failure = ReplaceFailure::Failed;
    // mkostemp fills in the six X's in place, so once it succeeds tmp holds the real name.
    std::string tmp = path.string() + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "can't create " + tmp + ": " + std::strerror(errno);
        if (failure) *failure = ReplaceFailure::CantCreate;
        return false;
    }
    auto fail = [&](const char* what) {
        // Saved first, since close and unlink can overwrite errno.
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        error = std::string(what) + " " + tmp + ": " + std::strerror(e);
        return false;
    };
    // Keep the old file's permissions; a new file gets the usual rw-r--r--.
    struct stat st{};
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) return fail("can't set permissions of");
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail("can't write");
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    if (::fsync(fd) != 0) return fail("can't flush");
    // From here on errors bypass fail, which would close fd a second time and could hit a
    // descriptor another thread has just been given.
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        error = "can't close " + tmp + ": " + std::strerror(e);
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        error = "can't replace " + path.string() + ": " + std::strerror(e);
        return false;
    }
    return true;
}

}  // namespace platform
