// Guide practice and ear tuning: one song looping on the local clock with
// the guide voice, the player's singing judged line by line, or the beat
// knocks alone and a shout timed against each.

#include "app/app.hpp"
#include "app/guide_rules.hpp"

#include "audio/clock.hpp"
#include "ui/guide_screen.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>

// Runs a song on a schedule of its own, judges the voice against it and keeps the results for the
// screen. Entering a mode, the restart key and a change of song or part all go through
// restartGuide, which rebuilds the schedule. While one exists, updateGuide moves the voice
// pipeline's results into the guide's lists each frame and drawGuide lends those lists to the
// screen; with none, both return at once. stopGuide hands voice and mixer back, and openLink calls
// it before a game takes them over.
void App::startGuide(bool tuneEar) {
    mode = tuneEar ? TuneEar : Practice;
    if (guideSong < 0 || guideSong >= static_cast<int>(songs.size()))
        guideSong = guide::chooseGuideSong(songs, tuneEar);
    latencySamples.clear();
    measuredLatency = -1;
    restartGuide();
}

void App::restartGuide() {
    // The pipeline and the mixer move to the new schedule before the old one
    // goes, so neither ever holds a freed one.
    auto next = std::make_unique<song::Schedule>(&songs);
    guideStart = audio::nowSeconds() + 3.0;
    if (guideSong >= 0 && guideSong < static_cast<int>(songs.size())) next->reset(guideSong, guideStart);
    // A game leaves the host's clock offset in the voice pipeline and its judge. This schedule is
    // laid out in local time, so an old offset would shift every beat and score.
    mixer.setClockOffset(0);
    mixer.setSchedule(next->entries);
    voice.clockOffset = 0;
    voice.judge.clockOffset = 0;
    // The raw pointer stays good after the move below, which changes the owner but not the
    // object's address.
    voice.setSchedule(next.get());
    voice.setPart(mode == TuneEar ? 0 : guidePart);
    voice.setVoiceLatency(voiceLatency);
    voice.resetForSong();
    guideSchedule = std::move(next);
    voice.beatScores.clear();
    voice.lineScores.clear();
    voice.onsetHistory.clear();
    guidePump = 0;
    guideHistory.clear();
    beatScores.clear();
}

void App::stopGuide() {
    // openLink calls this in any mode; without the check it would throw a running game back to
    // Menus and silence its schedule.
    if (mode != Practice && mode != TuneEar) return;
    mode = Menus;
    voice.setSchedule(nullptr);
    voice.setPart(0);
    mixer.setSchedule({});
    guideSchedule.reset();
}

void App::updateGuide(float /*dt*/) {
    if (!guideSchedule) return;
    voice.update(frameClock);
    for (const voice::BeatScore& b : voice.beatScores) {
        // Each beat closes a fifth of the gap to its score: from 0, three beats scored 1 give 0.2,
        // 0.36 and 0.488.
        guidePump += (b.score - guidePump) * 0.2f;
        beatScores.push_back(b);
        while (beatScores.size() > 64) beatScores.pop_front();
    }
    voice.beatScores.clear();
    for (const voice::LineScore& l : voice.lineScores) {
        guideHistory.push_back(l);
        while (guideHistory.size() > 6) guideHistory.pop_front();
    }
    voice.lineScores.clear();
    voice.packets.clear();  // nothing is sent
    // A negative latency means not measured yet. Once enough shouts are in, the result stands
    // until R or a new start sets it back to -1.
    if (mode == TuneEar && measuredLatency < 0) {
        const double clockOffset = -mixer.toLocalTime(0.0);  // song time minus local time
        for (const voice::Onset& onset : voice.onsetHistory) {
            double offset = 0;
            if (guide::latencySample(*guideSchedule, onset.time, clockOffset, guideBeats, offset))
                latencySamples.push_back(offset);
            if (static_cast<int>(latencySamples.size()) >= guide::kLatencyShouts) {
                measuredLatency = guide::finalLatency(latencySamples);
                break;
            }
        }
    }
    // Cleared in Practice too, where nothing reads the onsets, so they don't pile up.
    voice.onsetHistory.clear();
    mixer.setParams(guide::guideMix(mode == TuneEar, guidePump, guidePart, guideTune));
    if (ambienceLoop >= 0) sfx.setLoopTarget(ambienceLoop, 0.3f);
    if (underwaterLoop >= 0) sfx.setLoopTarget(underwaterLoop, 0.0f);
}

// Takes every press, even of a key with no use here; releases and repeats are left to the caller.
bool App::onGuideKey(int key, int action) {
    if (action != GLFW_PRESS) return false;
    if (key == GLFW_KEY_R) {
        latencySamples.clear();
        measuredLatency = -1;
        restartGuide();
        return true;
    }
    if (mode == Practice) {
        if (key == GLFW_KEY_RIGHT || key == GLFW_KEY_LEFT) {
            guideSong = guide::stepGuideSong(songs, guideSong, key == GLFW_KEY_RIGHT ? 1 : -1);
            restartGuide();
        } else if (key == GLFW_KEY_DOWN || key == GLFW_KEY_UP) {
            guidePart = guidePart == 1 ? 2 : 1;
            restartGuide();
        } else if (key == GLFW_KEY_G) {
            guideTune = !guideTune;
            saveSettings();
        }
        return true;
    }
    if (mode == TuneEar && (key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER) && measuredLatency >= 0) {
        voiceLatency = measuredLatency;
        calibrated = true;
        voice.setVoiceLatency(voiceLatency);
        saveSettings();
        // stopGuide sets the mode to Menus, so it has to run before the next page is chosen.
        stopGuide();
        if (calibrationReturn) {
            latencyKept = true;
            setCalibrationPage(3);
        } else {
            showMainMenu();
        }
    }
    return true;
}

void App::drawGuide(ui::Hud& hud) {
    if (!guideSchedule) return;
    ui::GuideView v;
    v.tuneEar = mode == TuneEar;
    v.schedule = guideSchedule.get();
    v.songs = &songs;
    v.guideSong = guideSong;
    v.guidePart = guidePart;
    v.guideStart = guideStart;
    v.guidePump = guidePump;
    v.history = &guideHistory;
    v.beatScores = &beatScores;
    v.latencySamples = &latencySamples;
    v.measuredLatency = measuredLatency;
    v.voiceLatency = voiceLatency;
    v.guideTune = guideTune;
    v.now = frameClock;
    v.lyricsSize = lyricsSize;
    v.levelMeter = voice.levelMeter;
    v.voiceActive = voice.voiceActive();
    v.voiceLabel = voiceLabel;
    ui::drawGuide(hud, v);
}

void App::drawCalibration(ui::Hud& hud) {
    ui::CalibrationView v;
    v.page = calibrationPage;
    v.latencyKept = latencyKept;
    v.voiceLatency = voiceLatency;
    v.voiceLabel = voiceLabel;
    ui::drawCalibration(hud, v);
}
