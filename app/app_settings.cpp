// The App's side of the settings file: which member each key fills, and the
// one-run command-line overrides that must never reach the file.

#include "app/app.hpp"

#include "platform/log.hpp"
#include "platform/read_file.hpp"
#include "platform/replace_file.hpp"

#include <iostream>

namespace {

// Far above any file the game writes, yet small enough to hold: a larger one
// is refused whole.
constexpr std::size_t kMaxSettingsBytes = 16u << 20;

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
    platform::ReadFailure failure{};
    // A missing file is the first run and needs no word.
    if (platform::readFile(settingsFile, kMaxSettingsBytes, text, why, &failure))
        parseSettings(text, v);
    else if (failure != platform::ReadFailure::Missing)
        std::cerr << "settings: " << platform::printable(settingsFile.string()) << " " << why
                  << ", the defaults are used" << std::endl;
    applySettingsValues(v);
}

void App::saveSettings() {
    SettingsValues v = settingsValues();
    // One-run overrides write the file's own value back.
    if (!args.name.empty() && menus.settings.name == game::cleanPlayerName(args.name)) v.name = fileName;
    if (args.windowed) v.fullscreen = fileFullscreen;
    if (args.rendezvous != "-") v.rendezvous = fileRendezvous;
    std::string error;
    if (!platform::replaceFile(settingsFile, formatSettings(v), error))
        std::cerr << "settings: not saved: " << platform::printable(error) << std::endl;
}
