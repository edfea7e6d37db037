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
    v.name = menus.settings.name;
    v.volume = menus.settings.masterVolume;
    v.mouse = menus.settings.mouseSensitivity;
    v.fullscreen = menus.settings.fullscreen;
    v.monitor = menus.settings.screen;
    v.voiceLatency = voiceLatency;
    v.calibrated = calibrated;
    v.guideTune = guideTune;
    v.lyricsSize = lyricsSize;
    v.join = menus.settings.join;
    v.rendezvous = rendezvous;
    return v;
}

void App::applySettingsValues(const SettingsValues& v) {
    menus.settings.name = v.name;
    menus.settings.masterVolume = v.volume;
    menus.settings.mouseSensitivity = v.mouse;
    menus.settings.fullscreen = v.fullscreen;
    menus.settings.screen = v.monitor;
    voiceLatency = v.voiceLatency;
    calibrated = v.calibrated;
    guideTune = v.guideTune;
    lyricsSize = v.lyricsSize;
    lyricsSlider = static_cast<float>(v.lyricsSize);
    menus.settings.join = v.join;
    rendezvous = v.rendezvous;
    mouseSensitivity = menus.settings.mouseSensitivity;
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
    if (!args.name.empty() && menus.settings.name == cutName(args.name)) v.name = fileName;
    if (args.windowed) v.fullscreen = fileFullscreen;
    if (args.rendezvous != "-") v.rendezvous = fileRendezvous;
    std::string error;
    if (!platform::replaceFile(settingsFile, formatSettings(v), error))
        std::cerr << "settings: not saved: " << error << std::endl;
}
