// Guide voices sung by the synthesizer, one buffer per song line, raised
// from the synthesizer's 16 kHz to the mixer's 48 kHz.
#include "audio/music_mixer.hpp"
#include "voice/synth.hpp"

namespace audio {

namespace {

voice::Synth::Settings guideSettings() {
    voice::Synth::Settings s;
    s.levelDb = -16;
    s.timingMean = 0;
    s.timingSpread = 0;
    s.pitchOffset = 0;
    s.pitchWobble = 0;
    s.lastNoteExtra = 0;
    s.cutFraction = 0;
    s.skipChance = 0;
    s.fillGaps = false;
    s.chatter = false;
    s.noiseDb = -120;
    s.humDb = -120;
    s.clickRate = 0;
    s.formantScale = 0.92f;
    s.seed = 7;
    return s;
}

// Linear interpolation by three, the sample after the last taken as 0.
std::vector<float> upsample3(const std::vector<float>& x) {
    std::vector<float> out;
    out.reserve(x.size() * 3);  // filled once, not zeroed first: the stems are large
    for (std::size_t j = 0; j < x.size(); ++j) {
        const float a = x[j];
        const float b = j + 1 < x.size() ? x[j + 1] : 0.0f;
        out.push_back(a);
        out.push_back(a + (b - a) / 3);
        out.push_back(a + 2 * (b - a) / 3);
    }
    return out;
}

}  // namespace

std::vector<std::vector<float>> buildGuideStems(const std::vector<song::Song>& songs, int s) {
    std::vector<std::vector<float>> stems;
    if (s < 0 || static_cast<std::size_t>(s) >= songs.size()) return stems;
    song::Schedule schedule(&songs);
    schedule.reset(s, 0);
    const voice::Synth::Settings settings = guideSettings();
    const std::size_t lines = songs[static_cast<std::size_t>(s)].lines.size();
    stems.reserve(lines);
    std::vector<float> voice;
    for (std::size_t i = 0; i < lines; ++i) {
        song::LineOccurrence o;
        if (!schedule.lineAtCounter(static_cast<std::int64_t>(i), o)) {
            stems.emplace_back();
            continue;
        }
        const std::uint8_t part = o.part == static_cast<int>(song::Part::Chorus) ? 2 : 1;
        voice.clear();
        voice::Synth::renderWith(&schedule, part, settings, o.start, o.end, voice, 7);
        stems.push_back(upsample3(voice));
    }
    return stems;
}

}  // namespace audio
