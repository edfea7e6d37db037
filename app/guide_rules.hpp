#pragma once
// The rules of guide practice and ear tuning that need no App: song choice,
// latency samples and their result, and the guide's mix (the countdown is
// the screen's: ui::guideCountdown).

#include "audio/music_mixer.hpp"
#include "song/schedule.hpp"
#include "song/song.hpp"

#include <cstdint>
#include <vector>

namespace guide {

// The game's final story song; never a guide song while another exists.
inline constexpr const char* kStorySongId = "calamitys_bell";
// Shouts needed before ear tuning gives its result.
inline constexpr int kLatencyShouts = 12;

// The guide song for a first run: practice takes the first song other than
// the story song, ear tuning the one whose tempo is nearest 100 (earliest on
// a tie). The story song only when it is the only one; -1 for no songs.
int chooseGuideSong(const std::vector<song::Song>& songs, bool tuneEar);

// The next (+1) or previous (-1) song from `current`, wrapping and stepping
// over the story song, at most as many steps as there are songs. -1 for no
// songs.
int stepGuideSong(const std::vector<song::Song>& songs, int current, int direction);

// One shout's offset: among the beats in [onset - 0.8, onset + 0.3) taken to
// the local clock, the offset in (-0.15, 0.5) nearest 0.12 s (a later beat
// replaces the kept one only when strictly nearer). False when none fits.
bool latencySample(const song::Schedule& schedule, double onset, double clockOffset,
                   std::vector<song::Beat>& scratch, double& offset);

// The upper median of the samples, clamped to 0..0.4 s.
float finalLatency(const std::vector<double>& samples);

// The music mix of the guide: knocks alone in ear tuning; in practice the
// guide voice sings the other part in full and mine softly (0.4), or not at
// all with the guide tune off.
audio::MixParams guideMix(bool tuneEar, float pump, std::uint8_t part, bool guideTune);


}  // namespace guide
