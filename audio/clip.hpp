#pragma once
// Sound clips: mono signed 16-bit samples at 48 kHz (full scale +-32767),
// the format the sound-effect engine plays in place. Every recorded sound
// enters through loadClip; the rest are small tools on clips.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace audio {

using Clip = std::vector<std::int16_t>;

constexpr std::uint32_t kClipRate = 48000;

// What a loader found in the source file (filled only when asked for).
struct ClipInfo {
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bitsPerSample = 0;  // 0 for MP3
    bool isFloat = false;             // IEEE-float WAV, and always MP3
    bool isMp3 = false;
    double seconds = 0;               // frames / rate
    bool isFlac = false;
};

// Reads a WAV, FLAC or MP3 file (chosen by the path's ending, in any letter
// case; anything else is read as WAV), mixes it to mono and resamples it to
// 48 kHz. True when a non-empty clip was produced; on failure `out` is left
// as it was (or empty after a resampling to nothing). Never throws, prints
// nothing.
bool loadClip(const std::string& path, Clip& out, ClipInfo* info = nullptr);
bool loadWav(const std::string& path, Clip& out, ClipInfo* info = nullptr);
bool loadFlac(const std::string& path, Clip& out, ClipInfo* info = nullptr);
bool loadMp3(const std::string& path, Clip& out, ClipInfo* info = nullptr);

// The WAV reader on bytes already in memory.
bool decodeWav(const std::uint8_t* data, std::size_t size, Clip& out, ClipInfo* info = nullptr);

// Linear-interpolation resampling of samples in 16-bit units from `rate` to
// 48 kHz. False (output untouched) for no samples or a zero rate; otherwise
// the output is resized and the result is whether it holds any sample.
bool resampleTo48k(const std::vector<float>& samples, std::uint32_t rate, Clip& out);

// Scales the clip so that its peak lands at `level` x 32767.
void normalizeClip(Clip& clip, float level);

// Cuts a recording into its sounded pieces at silences of at least `minGap`
// seconds; appends " [start ms +length ms, peak N%]" per piece to *report.
// A clip without such a piece comes back whole.
std::vector<Clip> splitClip(const Clip& clip, float minGap, int maxPieces,
                            std::string* report = nullptr);

// Writes a 16-bit mono PCM WAV file whole, replacing any file there; false
// (leaving what was there) unless written completely.
bool writeWav(const std::string& path, const Clip& clip, std::uint32_t sampleRate);

// The longest clip a loader makes (30 minutes); longer sources fail or, for
// compressed files, are cut there.
constexpr std::size_t kMaxClipSamples = std::size_t{kClipRate} * 60 * 30;
// Only a regular file up to this size is opened: room for that half hour as
// 16-bit mono at 48 kHz (173 MB). A pipe, a device or anything larger fails.
constexpr std::size_t kMaxClipFileBytes = std::size_t{256} << 20;

}  // namespace audio
