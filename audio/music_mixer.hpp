#pragma once
// The music bus: one mono 48 kHz stream of wooden beat knocks, the guide
// voices of the song lines, the ghost fiddler's off-beat tune and a muffling
// band-pass, rendered by the stream output's pump thread for the song time
// of each buffer. The main thread feeds it through the setters; one mutex
// guards everything.

#include <cstdint>
#include <mutex>
#include <vector>

#include "song/schedule.hpp"
#include "song/song.hpp"

namespace audio {

// Copied whole; the layout is the one the callers build field by field.
struct MixParams {
    float knockVolume = 0.8f;
    bool knocks = false;
    float pump = 0.5f;          // 0..1: knocks x (pump x 0.25 + 0.75)
    bool hush = false;          // knocks x 0.3 and no guide voices
    float stemGain[2] = {0, 0}; // [0] a part nobody sings, [1] a part somebody sings
    std::uint8_t myPart = 0;    // 0 none, 1 solo, 2 chorus (for the callers)
    bool soloSung = true;
    bool chorusSung = true;
    bool fiddle = false;
    float gain = 1.0f;          // before the clip
    float filterMix = 0;        // wet share 0..1; 0 or less: filter off
    float filterCentre = 1000;  // Hz, 100..8000
    float filterQ = 0.7f;       // at least 0.2
};
static_assert(sizeof(MixParams) == 44);

// Guide voices: per song, per line, 48 kHz mono samples.
using GuideStems = std::vector<std::vector<std::vector<float>>>;

enum class Knock { A, B };

class MusicMixer {
public:
    MusicMixer();

    // Once at start-up; the list is never changed afterwards.
    void setSongs(const std::vector<song::Song>* songs);
    // Keeps the current entries when only beat or line numbers differ.
    void setSchedule(const std::vector<song::Schedule::Entry>& entries);
    // Song time = local time + offset.
    void setClockOffset(double seconds);
    void setStems(GuideStems stems);
    void setParams(const MixParams& params);
    // Song time to local steady-clock time; main thread only (no lock).
    double toLocalTime(double songTime) const { return songTime - clockOffset_; }

    // Fills out[0..frames) for the buffer whose first sample is heard at
    // local time `start` (the stream output's render callback).
    void render(double start, float* out, int frames);

    // For tests and tools.
    MixParams params() const;
    std::vector<song::Schedule::Entry> entries() const;

private:
    mutable std::mutex mutex_;
    song::Schedule schedule_;
    double clockOffset_ = 0;
    MixParams params_;
    std::vector<float> knockA_, knockB_;
    GuideStems stems_;
    float z1_ = 0, z2_ = 0;
    std::vector<song::Beat> beats_;
    std::vector<song::LineOccurrence> lines_;
    // How far back a beat's fiddle tone and a line's stem can still sound.
    double fiddleLookBack_ = 0.45;
    double stemLookBack_ = 12;
};

// One modal knock of wood.
std::vector<float> makeKnock(Knock which, std::uint32_t seed);
// One guide voice per line of song `s`, sung by the synthesizer; empty for
// an index outside the list.
std::vector<std::vector<float>> buildGuideStems(const std::vector<song::Song>& songs, int s);
// 0 outside [0, length + release], a linear attack, full level, a linear release.
double envelope(double e, double length, double attack, double release);
// An octave sine over a sawtooth with a 5.5 Hz vibrato.
float fiddleTone(double e, double f);
double midiToHz(double m);
// The knocks' click noise: one step of the generator, in [-1, 1).
float nextNoise(std::uint32_t& state);

}  // namespace audio
