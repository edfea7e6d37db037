// The App's side of the settings file: which member each key fills, and the
// one-run command-line overrides that must never reach the file.

#include "app/app.hpp"

#include "platform/replace_file.hpp"

#include <fstream>
#include <iostream>
#include <iterator>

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
    std::ifstream in(settingsFile, std::ios::binary);
    if (in) {
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        parseSettings(text, v);
    }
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
