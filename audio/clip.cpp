/*
 * Picks a loader by file ending and offers three steps on samples: resampling to 48 kHz, scaling
 * to a peak and cutting at silences. Resampling takes floats in 16-bit units and is where they
 * become clip samples. Scaling works in place, while cutting copies its pieces and leaves the
 * source clip alone.
 */
#include "audio/clip.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace audio {

namespace {

bool endsWithNoCase(const std::string& path, const char* tail) {
    const std::string t(tail);
    if (path.size() < t.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[path.size() - t.size() + i]);
        // Only the path is lowered, so the tail must be given in lower case. The unsigned char
        // above matters because tolower is undefined for negative values other than EOF.
        if (std::tolower(c) != t[i]) return false;
    }
    return true;
}

}  // namespace

bool loadClip(const std::string& path, Clip& out, ClipInfo* info) {
    if (endsWithNoCase(path, ".mp3")) return loadMp3(path, out, info);
    if (endsWithNoCase(path, ".flac")) return loadFlac(path, out, info);
    return loadWav(path, out, info);
}

bool resampleTo48k(const std::vector<float>& x, std::uint32_t rate, Clip& out) {
    const std::size_t n = x.size();
    if (n == 0 || rate == 0) return false;
    // Source samples per output sample. At 24000 Hz this is 0.5, so 100 samples become 200, and
    // output 3 lies at 1.5, halfway between inputs 1 and 2.
    const double r = static_cast<double>(rate) / kClipRate;
    const double length = std::floor(static_cast<double>(n) / r);
    // A tiny rate would ask for an absurd clip: refuse it before allocating.
    if (!(length <= static_cast<double>(kMaxClipSamples))) return false;
    const auto m = static_cast<std::size_t>(length);
    try {
        out.resize(m);
    } catch (...) {
        return false;
    }
    for (std::size_t i = 0; i < m; ++i) {
        const double p = static_cast<double>(i) * r;
        // Both indices are held at the last sample, so the end of the clip repeats it instead of
        // reading past the input.
        const auto k = std::min(static_cast<std::size_t>(p), n - 1);
        const float a = x[k];
        const float b = x[std::min(k + 1, n - 1)];
        const float frac = static_cast<float>(p - static_cast<double>(k));
        float y = a + (b - a) * frac;
        if (!(y == y)) y = 0;  // garbage in must not become undefined behaviour
        y = std::clamp(y, -32768.0f, 32767.0f);
        out[i] = static_cast<std::int16_t>(y);
    }
    // One sample at 96000 Hz gives floor(0.5) = 0: the output is emptied and the result is false.
    return m > 0;
}

void normalizeClip(Clip& clip, float level) {
    if (clip.empty()) return;
    // Starting at 1 keeps the division below defined for a silent clip, which then stays silent.
    int peak = 1;
    for (const std::int16_t s : clip) peak = std::max(peak, std::abs(static_cast<int>(s)));
    const float factor = level * 32767.0f / static_cast<float>(peak);
    for (auto& s : clip) {
        float v = static_cast<float>(s) * factor;
        if (!(v == v)) v = 0;
        s = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
}

std::vector<Clip> splitClip(const Clip& clip, float minGap, int maxPieces, std::string* report) {
    std::vector<Clip> pieces;
    const std::size_t n = clip.size();
    if (n == 0) return pieces;

    constexpr std::size_t kBlock = 480;  // 10 ms
    // The extra block takes a partial tail; when the length divides evenly it stays at level 0.
    const std::size_t blocks = n / kBlock + 1;
    std::vector<int> level(blocks, 0);
    int peak = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const int a = std::abs(static_cast<int>(clip[i]));
        level[i / kBlock] = std::max(level[i / kBlock], a);
        peak = std::max(peak, a);
    }
    const float threshold = 0.1f * static_cast<float>(peak);
    const double gapBlocks = std::floor(static_cast<double>(minGap) * 100.0);
    std::size_t gap = 2;
    // The gap is counted in 10 ms blocks: 0.25 s gives 25, and anything shorter than 20 ms is
    // raised to 2. Capping at the block count before the cast keeps a huge gap in range and means
    // no silence can split the clip.
    if (gapBlocks > 2) gap = gapBlocks >= static_cast<double>(blocks) ? blocks : static_cast<std::size_t>(gapBlocks);

    auto offer = [&](std::size_t first, std::size_t last) {
        // Runs under 6 blocks (60 ms) are dropped, as are those whose peak is below a fifth of the
        // clip's.
        if (last - first + 1 < 6) return;
        if (maxPieces <= 0 || pieces.size() >= static_cast<std::size_t>(maxPieces)) return;
        int runPeak = 0;
        for (std::size_t b = first; b <= last; ++b) runPeak = std::max(runPeak, level[b]);
        if (static_cast<float>(runPeak) < 0.2f * static_cast<float>(peak)) return;
        // The cut is widened to keep the attack and the decay: blocks 10 to 20 give samples 3840
        // to 13440, 80 ms to 280 ms. With short gaps, neighbouring pieces can share samples.
        const std::size_t begin = first < 3 ? 0 : (first - 2) * kBlock;
        const std::size_t end = std::min((last + 8) * kBlock, n);
        pieces.emplace_back(clip.begin() + static_cast<std::ptrdiff_t>(begin),
                            clip.begin() + static_cast<std::ptrdiff_t>(end));
        if (report) {
            *report += " [" + std::to_string(begin * 1000 / kClipRate) + " ms +" +
                       std::to_string((end - begin) * 1000 / kClipRate) + " ms, peak " +
                       std::to_string(static_cast<long long>(runPeak) * 100 / peak) + "%]";
        }
    };

    bool open = false;
    std::size_t first = 0, last = 0;
    // A run opens at a loud block and closes once the quiet since its last loud block reaches the
    // gap, so shorter dips stay inside the piece.
    for (std::size_t b = 0; b < blocks; ++b) {
        if (static_cast<float>(level[b]) >= threshold) {
            if (!open) {
                open = true;
                first = b;
            }
            last = b;
        } else if (open && b - last >= gap) {
            offer(first, last);
            open = false;
        }
    }
    // A sound that lasts to the end never meets its closing gap, so it is offered here.
    if (open) offer(first, last);

    if (pieces.empty()) pieces.push_back(clip);
    return pieces;
}

}  // namespace audio
