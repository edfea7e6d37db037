#pragma once
// The guide practice and ear-tuning screen, and the calibration pages.

#include "song/schedule.hpp"
#include "song/song.hpp"
#include "ui/hud.hpp"
#include "voice/judge.hpp"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ui {

// What the guide screen reads; the App fills it each frame.
struct GuideView {
    bool tuneEar = false;
    const song::Schedule* schedule = nullptr;  // nothing is drawn without one
    const std::vector<song::Song>* songs = nullptr;
    int guideSong = -1;
    std::uint8_t guidePart = 2;
    double guideStart = 0;
    float guidePump = 0;
    const std::deque<voice::LineScore>* history = nullptr;
    const std::deque<voice::BeatScore>* beatScores = nullptr;
    const std::vector<double>* latencySamples = nullptr;
    float measuredLatency = -1;
    float voiceLatency = 0.12f;
    bool guideTune = true;
    double now = 0;  // local steady clock; the guide's song time
    int lyricsSize = 1;
    float levelMeter = 0;
    bool voiceActive = false;
    std::string_view voiceLabel;
};

void drawGuide(Hud& hud, const GuideView& view);

// The calibration pages: 0 welcome, 1 explanation, 3 result.
struct CalibrationView {
    int page = 0;
    bool latencyKept = false;
    float voiceLatency = 0.12f;
    std::string_view voiceLabel;  // the App's; a no-microphone notice is shown
};


void drawCalibration(Hud& hud, const CalibrationView& view);

// The countdown shown before the song starts: 3, 2, 1, then 0 (none); never
// 4, even for a guide started after the frame's clock was read.
int guideCountdown(double now, double start);

// A seconds value as whole milliseconds, halves away from zero.
int roundedMs(double seconds);

}  // namespace ui
