// FLAC and MP3 clips, decoded by libsndfile.
#include <sndfile.h>

#include <algorithm>
#include <memory>

#include "audio/clip.hpp"
#include "audio/clip_util.hpp"
#include "platform/read_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace audio {

namespace {

// A header may give no length or a false one, so nothing is sized from it:
// the stream is decoded piece by piece and stops at a bound taken from the
// file's size (even digital silence packs fewer samples per byte).
constexpr long long kMaxSamplesPerByte = 1024;

enum class Codec { Flac, Mp3 };

// Lets the unique_ptr in loadCompressed close the stream on each way out, exceptions included.
struct SfClose {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// Reports the stored width for ClipInfo alone; decoding does not depend on it, since libsndfile
// hands over 32-bit integers whatever the width. A subtype outside the three listed counts as 32.
std::uint32_t flacBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    default: return 32;
    }
}

// Shared path of loadFlac and loadMp3: open, check the container, decode in pieces, average the
// channels to mono in 16-bit units, then let resampleTo48k fill `out`. Failures, exceptions among
// them, come back as false.
bool loadCompressed(const std::string& path, Codec codec, Clip& out, ClipInfo* info) {
    try {
        std::string why;
        const int fd = platform::openRegularFile(path, kMaxClipFileBytes, why);
        if (fd < 0) return false;
        struct stat st {};
        // A failed fstat counts as 0 bytes, so it takes the same exit as an empty file. The
        // descriptor still belongs to this function here and has to be closed by hand.
        const long long bytes = ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
        if (bytes <= 0) {
            ::close(fd);
            return false;
        }
        // libsndfile wants the format field zero when it opens a file for reading.
        SF_INFO si{};
        // libsndfile closes the descriptor with the file, also when the open fails.
        std::unique_ptr<SNDFILE, SfClose> file(sf_open_fd(fd, SFM_READ, &si, SF_TRUE));
        if (!file) return false;
        // The content decides, not the file's name: a WAV stream passed to loadMp3 opens without
        // trouble but is turned away here.
        const int major = si.format & SF_FORMAT_TYPEMASK;
        if (major != (codec == Codec::Flac ? SF_FORMAT_FLAC : SF_FORMAT_MPEG)) return false;
        const long long channels = si.channels;
        const long long rate = si.samplerate;
        // Both values are divisors further down, so zero must not get past this point.
        if (channels < 1 || rate < 1) return false;

        // Upper bound in frames: a 1000-byte stereo file gives 1000 * 1024 / 2 = 512000.
        const long long bySize = bytes * kMaxSamplesPerByte / channels;
        // Source frames that would fill kMaxClipSamples after resampling; a source at half of
        // kClipRate may supply half as many. A longer stream is cut off there, whereas decodeWav
        // refuses one.
        const long long byLength = static_cast<long long>(kMaxClipSamples) * rate / kClipRate;
        const long long maxFrames = std::max(1LL, std::min(bySize, byLength));

        // Counted in frames so that the buffer holds about 65536 samples: 32768 frames for stereo,
        // 10922 for six channels.
        const long long piece = std::max(1LL, 65536 / channels);
        std::vector<float> mono;
        std::vector<int> ints;
        std::vector<float> floats;
        if (codec == Codec::Flac)
            ints.resize(static_cast<std::size_t>(piece * channels));
        else
            floats.resize(static_cast<std::size_t>(piece * channels));
        // Each decoded frame adds one value to `mono`, so its size doubles as the frame count.
        while (static_cast<long long>(mono.size()) < maxFrames) {
            const long long want = std::min(piece, maxFrames - static_cast<long long>(mono.size()));
            const sf_count_t got = codec == Codec::Flac ? sf_readf_int(file.get(), ints.data(), want)
                                                        : sf_readf_float(file.get(), floats.data(), want);
            // Zero or less ends decoding, and what was decoded before it is kept.
            if (got <= 0) break;
            for (sf_count_t f = 0; f < got; ++f) {
                double sum = 0;
                for (long long c = 0; c < channels; ++c) {
                    // Both codecs end up in 16-bit units: a 16-bit FLAC sample of 1000 arrives as
                    // 65536000 and is divided back to 1000, while an MP3 sample of 0.5 becomes
                    // 16383.5.
                    const std::size_t k = static_cast<std::size_t>(f * channels + c);
                    // FLAC comes left-justified in 32 bits, MP3 as floats of full scale 1.
                    sum += codec == Codec::Flac ? ints[k] / 65536.0
                                                : static_cast<double>(finiteSample(floats[k])) * 32767.0;
                }
                mono.push_back(clampIntermediate(sum / static_cast<double>(channels)));
            }
        }
        // Frees the decoder and its descriptor before the resampling, which no longer needs them.
        file.reset();
        if (info) {
            info->sampleRate = static_cast<std::uint32_t>(rate);
            info->channels = static_cast<std::uint32_t>(channels);
            info->bitsPerSample = codec == Codec::Flac ? flacBits(si.format) : 0;
            info->isFloat = codec == Codec::Mp3;
            info->isMp3 = codec == Codec::Mp3;
            // The length comes from the frames really decoded, not from the header's claim.
            info->seconds = static_cast<double>(mono.size()) / static_cast<double>(rate);
            info->isFlac = codec == Codec::Flac;
        }
        // `info` is already filled by now, so a caller may find it set although the result is
        // false.
        if (mono.empty()) return false;
        return resampleTo48k(mono, static_cast<std::uint32_t>(rate), out);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool loadFlac(const std::string& path, Clip& out, ClipInfo* info) {
    return loadCompressed(path, Codec::Flac, out, info);
}

bool loadMp3(const std::string& path, Clip& out, ClipInfo* info) {
    return loadCompressed(path, Codec::Mp3, out, info);
}

}  // namespace audio
