#include "platform/message_box.hpp"

#include "platform/signal_safe.hpp"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// Plain globals, read by the signal handler without locks: they are set
// during start-up, before anything can crash on another thread.
sigsafe::PathText gDialogPath;
DialogKind gDialogKind = DialogKind::Xmessage;
bool gDialogOn = false;

// Longest text handed to a dialog; a crash text is a few hundred bytes.
constexpr std::size_t kMaxText = 16384;

struct DialogArgs {
    const char* argv[12];
    bool textOnStdin = false;
};

// Builds the dialog's argument list. The text goes in one argument of its
// own (or through standard input for xmessage, which would read a leading
// '-' as an option), so nothing in it is ever parsed as a command.
template <std::size_t A, std::size_t B>
DialogArgs dialogArgs(const char* caption, const char* text, sigsafe::Text<A>& titleArg,
                      sigsafe::Text<B>& textArg) {
    DialogArgs d{};
    int n = 0;
    d.argv[n++] = gDialogPath.c_str();
    switch (gDialogKind) {
    case DialogKind::Zenity:
        titleArg.add("--title=").add(caption);
        textArg.add("--text=").add(text);
        d.argv[n++] = "--error";
        d.argv[n++] = "--no-markup";
        d.argv[n++] = titleArg.c_str();
        d.argv[n++] = textArg.c_str();
        break;
    case DialogKind::Kdialog:
        d.argv[n++] = "--title";
        d.argv[n++] = caption;
        d.argv[n++] = "--error";
        d.argv[n++] = text;
        break;
    case DialogKind::Xmessage:
        d.argv[n++] = "-center";
        d.argv[n++] = "-title";
        d.argv[n++] = caption;
        d.argv[n++] = "-buttons";
        d.argv[n++] = "OK";
        d.argv[n++] = "-default";
        d.argv[n++] = "OK";
        d.argv[n++] = "-file";
        d.argv[n++] = "-";
        d.textOnStdin = true;
        break;
    }
    d.argv[n] = nullptr;
    return d;
}

std::size_t cappedLength(const char* text) {
    std::size_t n = std::strlen(text);
    return n < kMaxText ? n : kMaxText;
}

// Feeds the dialog its text through a pipe that never blocks us.
void feedStdin(int fd, const char* text) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    sigsafe::writeAll(fd, text, cappedLength(text));
    ::close(fd);
}

bool findOnPath(const char* name, std::string& out) {
    const char* path = std::getenv("PATH");
    if (!path || !*path) return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') continue;  // only absolute folders
        std::string candidate = std::string(dir) + "/" + name;
        struct stat st{};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            out = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

bool enableDesktopDialogs() {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wl || !*wl)) return false;
    struct Candidate {
        const char* name;
        DialogKind kind;
    };
    static const Candidate candidates[] = {
        {"zenity", DialogKind::Zenity},
        {"kdialog", DialogKind::Kdialog},
        {"xmessage", DialogKind::Xmessage},
    };
    for (const Candidate& c : candidates) {
        // xmessage needs X itself; on a Wayland-only desktop it cannot show.
        if (c.kind == DialogKind::Xmessage && (!x || !*x)) continue;
        std::string found;
        if (findOnPath(c.name, found)) {
            useDialogProgram(found, c.kind);
            return true;
        }
    }
    return false;
}

void useDialogProgram(const std::string& path, DialogKind kind) {
    gDialogOn = false;
    gDialogPath.clear();
    gDialogPath.add(path.c_str());
    gDialogKind = kind;
    gDialogOn = !path.empty() && !gDialogPath.overflowed;
}

void disableDesktopDialogs() {
    gDialogOn = false;
}

pid_t spawnDialog(const std::string& caption, const std::string& text) {
    if (!gDialogOn) return -1;
    std::string shown = text.substr(0, kMaxText);
    auto titleArg = std::make_unique<sigsafe::Text<512>>();
    auto textArg = std::make_unique<sigsafe::Text<kMaxText + 16>>();
    DialogArgs d = dialogArgs(caption.c_str(), shown.c_str(), *titleArg, *textArg);

    int pipeFd[2] = {-1, -1};
    if (d.textOnStdin && ::pipe2(pipeFd, O_CLOEXEC) != 0) return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (d.textOnStdin)
        posix_spawn_file_actions_adddup2(&actions, pipeFd[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The dialog's own chatter (toolkit warnings) stays off our console.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours goes with it: a box left on screen must not keep
    // the game's sockets or devices busy.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, gDialogPath.c_str(), &actions, nullptr,
                         const_cast<char* const*>(d.argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (d.textOnStdin) {
        ::close(pipeFd[0]);
        if (rc == 0)
            feedStdin(pipeFd[1], shown.c_str());
        else
            ::close(pipeFd[1]);
    }
    return rc == 0 ? pid : -1;
}

void showErrorBox(const std::string& caption, const std::string& text) {
    std::cerr << caption << ": " << text << std::endl;
    spawnDialog(caption, text);
}

namespace detail {

void showErrorBoxFromSignal(const char* caption, const char* text) {
    sigsafe::writeAll(2, caption);
    sigsafe::writeAll(2, ": ");
    sigsafe::writeAll(2, text);
    sigsafe::writeAll(2, "\n");
    if (!gDialogOn) return;

    static constinit sigsafe::Text<512> titleArg;
    static constinit sigsafe::Text<kMaxText + 16> textArg;
    titleArg.clear();
    textArg.clear();
    DialogArgs d = dialogArgs(caption, text, titleArg, textArg);

    int pipeFd[2] = {-1, -1};
    if (d.textOnStdin && ::pipe2(pipeFd, O_CLOEXEC) != 0) return;
    // _Fork, unlike fork, runs no atfork handlers and is async-signal-safe;
    // the child only rearranges descriptors and executes the dialog.
    pid_t pid = _Fork();
    if (pid == 0) {
        if (d.textOnStdin) ::dup2(pipeFd[0], 0);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            if (!d.textOnStdin) ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (null > 2) ::close(null);
        }
        // As above: the crashed program's files stay with it.
        if (::close_range(3, ~0u, 0) != 0)
            for (int fd = 3; fd < 4096; ++fd) ::close(fd);
        ::execve(gDialogPath.c_str(), const_cast<char* const*>(d.argv), environ);
        ::_exit(127);
    }
    if (d.textOnStdin) {
        ::close(pipeFd[0]);
        if (pid > 0)
            feedStdin(pipeFd[1], text);
        else
            ::close(pipeFd[1]);
    }
}

}  // namespace detail

}  // namespace platform
