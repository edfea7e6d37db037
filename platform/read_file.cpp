/*
 * Loads a regular file of limited size into memory, or says in a short phrase why it did not.
 * openRegularFile checks type and size and returns a descriptor that its caller must close;
 * readFile builds on it and applies the limit again to the bytes that arrive. Both report failures
 * through one helper, which sets the phrase and the optional kind together.
 */
#include "platform/read_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Returns -1 so that openRegularFile can fail in a single return statement; failure may be null.
int fail(std::string& why, ReadFailure* failure, ReadFailure kind, std::string text) {
    why = std::move(text);
    if (failure) *failure = kind;
    return -1;
}

std::string cantRead(int error) { return std::string("can't be read (") + std::strerror(error) + ")"; }

}  // namespace

std::string sizeText(std::size_t bytes) {
    // A larger unit is used only when it divides exactly: 1048576 gives "1 MB", but 1536 gives
    // "1536 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

int openRegularFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& why,
                    ReadFailure* failure) {
    // Looked at before it is opened, so no device is ever opened; then again
    // through the descriptor, in case the name changed in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Saved at once, because later library calls may change errno.
        const int e = errno;
        return fail(why, failure, e == ENOENT ? ReadFailure::Missing : ReadFailure::Unreadable, cantRead(e));
    }
    if (!S_ISREG(st.st_mode)) return fail(why, failure, ReadFailure::NotAFile, "is not a file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        return fail(why, failure, e == ENOENT ? ReadFailure::Missing : ReadFailure::Unreadable, cantRead(e));
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(why, failure, ReadFailure::NotAFile, "is not a file");
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return fail(why, failure, ReadFailure::TooLarge, "is larger than " + sizeText(maxBytes));
    }
    return fd;
}

bool readFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& bytes, std::string& why,
              ReadFailure* failure) {
    const int fd = openRegularFile(path, maxBytes, why, failure);
    if (fd < 0) return false;
    std::string text;
    char buf[65536];
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(why, failure, ReadFailure::Unreadable, cantRead(errno));
            ok = false;
            break;
        }
        if (n == 0) break;
        // text never exceeds maxBytes, so the subtraction cannot wrap, whereas adding the sizes
        // could. With a limit of 100 and 90 bytes held, a read of 10 fits and 11 is refused.
        if (static_cast<std::size_t>(n) > maxBytes - text.size()) {
            fail(why, failure, ReadFailure::TooLarge, "is larger than " + sizeText(maxBytes));
            ok = false;
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Assigned only on success; after a failure the caller's bytes keep their old content.
    if (ok) bytes = std::move(text);
    return ok;
}

}  // namespace platform
