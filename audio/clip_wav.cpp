// Our own WAV reader (RIFF chunks, integer PCM and IEEE float) and writer.
#include <cstring>
#include <limits>

#include "audio/clip.hpp"
#include "audio/clip_util.hpp"
#include "platform/read_file.hpp"
#include "platform/replace_file.hpp"

namespace audio {

namespace {

// Assembles the value from bytes, so neither the host's byte order nor the alignment of `p`
// matters.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The casts come before the shifts because a top byte of 128 or more, shifted by 24 as an int,
// would reach the sign bit.
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One sample in 16-bit units.
double sampleValue(const std::uint8_t* p, std::uint32_t tag, std::uint32_t bits) {
    // Tag 3 is IEEE float; decodeWav lets it through with 32 bits only, hence the fixed four
    // bytes. memcpy copes with an unaligned address.
    if (tag == 3) {
        float f;
        std::memcpy(&f, p, 4);
        return static_cast<double>(finiteSample(f)) * 32767.0;
    }
    switch (bits) {
    // 8-bit WAV is unsigned around 128: 0 becomes -32768 and 255 becomes 32512.
    case 8: return (static_cast<int>(p[0]) - 128) * 256.0;
    case 16: return static_cast<std::int16_t>(u16(p));
    case 24: {
        // Sign extension by hand: bytes 00 FF FF give 0xFFFF00, less 0x1000000 is -256, and
        // divided by 256 that is -1.
        std::int32_t v = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
        if (v & 0x800000) v -= 0x1000000;
        return v / 256.0;
    }
    default: return static_cast<std::int32_t>(u32(p)) / 65536.0;
    }
}

void putU16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Low half first, which together with putU16 gives little-endian order.
void putU32(std::uint8_t* p, std::uint32_t v) {
    putU16(p, v);
    putU16(p + 2, v >> 16);
}

}  // namespace

// Walks the RIFF chunks until the first "data" chunk, which it decodes to mono in 16-bit units and
// passes to resampleTo48k. The "fmt " chunk has to come before it. Running out of bytes without
// finding "data" gives false.
bool decodeWav(const std::uint8_t* data, std::size_t size, Clip& out, ClipInfo* info) {
    try {
        if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
            return false;
        std::uint32_t tag = 0, channels = 0, rate = 0, bits = 0;
        bool haveFormat = false;
        // Offsets are 64-bit so that a chunk size near 4 GiB cannot wrap.
        std::uint64_t off = 12;
        const std::uint64_t end = size;
        while (true) {
            if (off + 8 > end) return false;
            const std::uint8_t* h = data + off;
            const std::uint64_t chunk = u32(h + 4);
            const std::uint64_t body = off + 8;
            // A chunk that claims more bytes than remain fails the whole file, so the reads below
            // stay inside `data`.
            if (body + chunk > end) return false;
            const std::uint8_t* d = data + body;
            // A "fmt " chunk under 16 bytes is skipped like an unknown one; if several are long
            // enough, the last before "data" counts.
            if (std::memcmp(h, "fmt ", 4) == 0 && chunk >= 16) {
                tag = u16(d);
                channels = u16(d + 2);
                rate = u32(d + 4);
                bits = u16(d + 14);
                // 0xFFFE marks the extensible format, where the real tag is in the first two bytes
                // of the subformat field at offset 24.
                if (tag == 0xFFFE && chunk >= 40) tag = u16(d + 24);
                haveFormat = true;
            } else if (std::memcmp(h, "data", 4) == 0) {
                // sampleValue treats any integer width it does not list as 32-bit, so the widths
                // are restricted here.
                const bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
                const bool flt = tag == 3 && bits == 32;
                // This also keeps frameBytes and rate from being zero in the divisions that
                // follow.
                if (!haveFormat || !(pcm || flt) || channels < 1 || rate == 0) return false;
                const std::uint64_t frameBytes = std::uint64_t{bits / 8} * channels;
                // An incomplete last frame is dropped: 100 bytes of 24-bit stereo, 6 bytes a
                // frame, give 16 frames and 4 unused bytes.
                const std::uint64_t frames = chunk / frameBytes;
                // Refuse what resampling would refuse before decoding it.
                if (static_cast<double>(frames) * kClipRate / rate > static_cast<double>(kMaxClipSamples))
                    return false;
                std::vector<float> mono(static_cast<std::size_t>(frames));
                const std::uint32_t step = bits / 8;
                for (std::uint64_t f = 0; f < frames; ++f) {
                    const std::uint8_t* p = d + f * frameBytes;
                    double sum = 0;
                    for (std::uint32_t c = 0; c < channels; ++c) sum += sampleValue(p + c * step, tag, bits);
                    mono[static_cast<std::size_t>(f)] = clampIntermediate(sum / channels);
                }
                if (info) {
                    info->sampleRate = rate;
                    info->channels = channels;
                    info->bitsPerSample = bits;
                    info->isFloat = tag == 3;
                    info->seconds = static_cast<double>(frames) / rate;
                    info->isMp3 = false;
                    info->isFlac = false;
                }
                return resampleTo48k(mono, rate, out);
            }
            // Chunks are padded to even length: a body at 20 with 5 bytes puts the next header at
            // 26. If that lands past the end, the check at the top of the loop stops the walk.
            off = body + chunk + (chunk & 1);
        }
    } catch (...) {
        return false;
    }
}

bool loadWav(const std::string& path, Clip& out, ClipInfo* info) {
    std::string bytes;
    std::string why;
    if (!platform::readFile(path, kMaxClipFileBytes, bytes, why)) return false;
    return decodeWav(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out, info);
}

// Builds a 44-byte header and mono 16-bit PCM in memory, then hands the whole to replaceFile. The
// rate is recorded as given; nothing is resampled.
bool writeWav(const std::string& path, const Clip& clip, std::uint32_t sampleRate) {
    const std::uint64_t dataBytes = std::uint64_t{clip.size()} * 2;
    // The RIFF size field holds 36 + dataBytes and has only 32 bits.
    if (dataBytes > std::numeric_limits<std::uint32_t>::max() - 36) return false;
    std::string bytes;
    try {
        bytes.resize(44 + static_cast<std::size_t>(dataBytes));
    } catch (...) {
        return false;
    }
    auto* h = reinterpret_cast<std::uint8_t*>(bytes.data());
    std::memcpy(h, "RIFF", 4);
    // The size leaves out the first 8 bytes: 100 samples make 200 data bytes, a field of 236 and a
    // file of 244 bytes.
    putU32(h + 4, static_cast<std::uint32_t>(36 + dataBytes));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putU32(h + 16, 16);
    putU16(h + 20, 1);
    putU16(h + 22, 1);
    putU32(h + 24, sampleRate);
    // Bytes per second, then bytes per frame and bits per sample; the three must agree with mono
    // 16-bit data.
    putU32(h + 28, sampleRate * 2);
    putU16(h + 32, 2);
    putU16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putU32(h + 40, static_cast<std::uint32_t>(dataBytes));
    // Little-endian on disk whatever the host.
    for (std::size_t k = 0; k < clip.size(); ++k) putU16(h + 44 + 2 * k, static_cast<std::uint16_t>(clip[k]));
    // All or nothing: a failed write leaves no half file behind.
    std::string error;
    return platform::replaceFile(path, bytes, error);
}

}  // namespace audio
