// The App's side of the settings file: which member each key fills, and the
// one-run command-line overrides that must never reach the file.

#include "app/app.hpp"

#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

// Only a readable regular file is read; anything else (a folder, a device,
// a file that can't be opened) leaves the defaults. A missing file is the
// first run and needs no word (why stays empty).
bool readSettingsText(const std::filesystem::path& file, std::string& text, std::string& why) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) why = file.string() + " can't be read (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = file.string() + " is not a file";
        ::close(fd);
        return false;
    }
    char buf[4096];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = file.string() + " can't be read (" + std::strerror(errno) + ")";
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

SettingsValues App::settingsValues() const {
    SettingsValues v;
    v.name = menuSettings.name;
    v.volume = menuSettings.masterVolume;
    v.mouse = menuSettings.mouseSensitivity;
    v.fullscreen = menuSettings.fullscreen;
    v.monitor = menuSettings.screen;
    v.voiceLatency = voiceLatency;
    v.calibrated = calibrated;
    v.guideTune = guideTune;
    v.lyricsSize = lyricsSize;
    v.join = menuSettings.join;
    v.rendezvous = rendezvous;
    return v;
}

void App::applySettingsValues(const SettingsValues& v) {
    menuSettings.name = v.name;
    menuSettings.masterVolume = v.volume;
    menuSettings.mouseSensitivity = v.mouse;
    menuSettings.fullscreen = v.fullscreen;
    menuSettings.screen = v.monitor;
    voiceLatency = v.voiceLatency;
    calibrated = v.calibrated;
    guideTune = v.guideTune;
    lyricsSize = v.lyricsSize;
    lyricsSlider = static_cast<float>(v.lyricsSize);
    menuSettings.join = v.join;
    rendezvous = v.rendezvous;
    mouseSensitivity = menuSettings.mouseSensitivity;
}

void App::loadSettings() {
    SettingsValues v = settingsValues();
    // Only the file turns full screen on.
    v.fullscreen = false;
    std::string text;
    std::string why;
    if (readSettingsText(settingsFile, text, why))
        parseSettings(text, v);
    else if (!why.empty())
        std::cerr << "settings: " << why << ", the defaults are used" << std::endl;
    applySettingsValues(v);
}

void App::saveSettings() {
    SettingsValues v = settingsValues();
    // One-run overrides write the file's own value back.
    if (!args.name.empty() && menuSettings.name == cutName(args.name)) v.name = fileName;
    if (args.windowed) v.fullscreen = fileFullscreen;
    if (args.rendezvous != "-") v.rendezvous = fileRendezvous;
    std::string error;
    if (!platform::replaceFile(settingsFile, formatSettings(v), error))
        std::cerr << "settings: not saved: " << error << std::endl;
}
