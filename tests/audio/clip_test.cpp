// Clip loading: the WAV reader's accepted and refused layouts, FLAC and MP3
// through the same entry point, resampling, and the clip tools.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "audio/clip.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds WAV files byte by byte and encodes FLAC and MP3 fixtures with libsndfile, then checks
// that loading turns them into mono 16-bit samples at 48 kHz. The small builders nest: fmtChunk
// and chunk make chunks, riff wraps them, and decode hands the bytes to the reader without a file.
// The loading tests write such bytes to a scratch folder and go through the file functions. On
// most failures the output clip must keep its old contents, so tests put known samples in it
// beforehand.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, which with put16 gives little-endian order: 0x12345678 becomes 78 56 34 12.
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Reads exactly four characters, so a shorter id needs its padding spaces, as in "fmt ".
void putId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}

// A subTag other than 0 gives the extensible layout, where the real format code sits in the
// sub-format and tag should be 0xFFFE. Nothing is checked here, so the tests can ask for 0
// channels or 12 bits.
Bytes fmtChunk(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
               std::uint32_t subTag = 0) {
    Bytes c;
    putId(c, "fmt ");
    // Extensible: the 16 plain bytes, 2 for the extension size, 2 for valid bits, 4 for the
    // speaker mask and 16 for the sub-format make 40.
    put32(c, subTag ? 40 : 16);
    put16(c, tag);
    put16(c, channels);
    put32(c, rate);
    put32(c, rate * channels * bits / 8);
    put16(c, channels * bits / 8);
    put16(c, bits);
    if (subTag) {
        put16(c, 22);
        put16(c, bits);
        put32(c, 0);
        put16(c, subTag);
        // The rest of the 16-byte sub-format is left zero. The extensible cases below must still
        // decode, so the reader goes by its first two bytes.
        for (int i = 0; i < 14; ++i) c.push_back(0);
    }
    return c;
}

Bytes chunk(const char* id, const Bytes& body) {
    Bytes c;
    putId(c, id);
    put32(c, static_cast<std::uint32_t>(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets. The pad byte is not counted in the size field, so a
    // reader has to skip it by itself.
    if (body.size() & 1) c.push_back(0);
    return c;
}

Bytes riff(const std::vector<Bytes>& chunks) {
    Bytes b;
    putId(b, "RIFF");
    put32(b, 0);  // not consulted
    putId(b, "WAVE");
    for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

Bytes pcm16(const std::vector<int>& v) {
    Bytes b;
    // The cast wraps negative samples to two's complement: -1000 becomes 0xFC18, stored as 18 FC.
    for (int s : v) put16(b, static_cast<std::uint16_t>(s));
    return b;
}

Bytes floats(const std::vector<float>& v) {
    Bytes b;
    for (float f : v) {
        std::uint32_t u;
        // Copies the bit pattern, so NaN and infinities reach the file unchanged.
        std::memcpy(&u, &f, 4);
        put32(b, u);
    }
    return b;
}

bool decode(const Bytes& b, audio::Clip& out, audio::ClipInfo* info = nullptr) {
    return audio::decodeWav(b.data(), b.size(), out, info);
}

std::string scratch(const std::string& name) {
    // The process id keeps test processes that run at the same time out of each other's files.
    const fs::path dir = fs::path(VN_TEST_TMP) / ("audio_clip_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return (dir / name).string();
}

void writeBytes(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Writes a fixture through libsndfile's encoders (FLAC, MPEG layer III).
void writeSndfile(const std::string& path, int format, int rate, int channels,
                  const std::vector<float>& interleaved) {
    SF_INFO si{};
    si.samplerate = rate;
    si.channels = channels;
    si.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &si);
    // The fatal checks leave just this helper, not the test that called it; the test goes on and
    // fails when it loads the fixture.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // A frame is one sample for each channel, so the interleaved length is divided by the channel
    // count.
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    ASSERT_EQ(sf_writef_float(f, interleaved.data(), frames), frames);
    sf_close(f);
}

// Interleaved, with the same value in each channel, so a mixdown by averaging keeps the amplitude.
std::vector<float> sine(int rate, int channels, double seconds, double hz, float amp) {
    std::vector<float> v;
    const int n = static_cast<int>(seconds * rate);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            v.push_back(amp * static_cast<float>(std::sin(2 * M_PI * hz * i / rate)));
    return v;
}

int peakOf(const audio::Clip& c) {
    int p = 0;
    // Widened to int before abs, since 32768 doesn't fit in 16 bits.
    for (auto s : c) p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
}

}  // namespace

TEST(WavReader, FormatTable) {
    const std::vector<int> samples = {0, 1000, -1000, 32767};
    struct Case {
        const char* name;
        Bytes file;
        bool ok;
    };
    Bytes b8 = {128, 228, 28, 255};  // 8-bit unsigned
    // Four little-endian samples: 0, the largest value 0x7FFFFF, the smallest 0x800000, and
    // 0x001000.
    Bytes b24 = {0, 0, 0, 0xFF, 0xFF, 0x7F, 0, 0, 0x80, 0, 0x10, 0};
    Bytes b32;
    for (std::int32_t v : {0, 65536000, -65536000, std::numeric_limits<std::int32_t>::max()})
        put32(b32, static_cast<std::uint32_t>(v));
    // The 12-bit fmt chunk fails by itself but not when a good one follows, so a format is judged
    // when the data chunk is reached. That also explains why data before fmt fails. In the last
    // case 3 bytes of data don't fill one 4-byte stereo frame.
    const Case cases[] = {
        {"pcm16", riff({fmtChunk(1, 1, 48000, 16), chunk("data", pcm16(samples))}), true},
        {"pcm8", riff({fmtChunk(1, 1, 48000, 8), chunk("data", b8)}), true},
        {"pcm24", riff({fmtChunk(1, 1, 48000, 24), chunk("data", b24)}), true},
        {"pcm32", riff({fmtChunk(1, 1, 48000, 32), chunk("data", b32)}), true},
        {"float32", riff({fmtChunk(3, 1, 48000, 32), chunk("data", floats({0, 0.5f, -0.5f, 1}))}), true},
        {"extensible pcm", riff({fmtChunk(0xFFFE, 1, 48000, 16, 1), chunk("data", pcm16(samples))}), true},
        {"extensible float", riff({fmtChunk(0xFFFE, 1, 48000, 32, 3), chunk("data", floats({0.25f}))}), true},
        {"odd chunk padded", riff({chunk("LIST", Bytes(3, 7)), fmtChunk(1, 1, 48000, 16),
                                   chunk("data", pcm16(samples))}), true},
        {"later fmt wins", riff({fmtChunk(1, 1, 48000, 12), fmtChunk(1, 1, 48000, 16),
                                 chunk("data", pcm16(samples))}), true},
        {"data before fmt", riff({chunk("data", pcm16(samples)), fmtChunk(1, 1, 48000, 16)}), false},
        {"8-bit float", riff({fmtChunk(3, 1, 48000, 8), chunk("data", b8)}), false},
        {"12-bit pcm", riff({fmtChunk(1, 1, 48000, 12), chunk("data", pcm16(samples))}), false},
        {"0 channels", riff({fmtChunk(1, 0, 48000, 16), chunk("data", pcm16(samples))}), false},
        {"rate 0", riff({fmtChunk(1, 1, 0, 16), chunk("data", pcm16(samples))}), false},
        {"adpcm", riff({fmtChunk(2, 1, 48000, 16), chunk("data", pcm16(samples))}), false},
        {"extensible adpcm", riff({fmtChunk(0xFFFE, 1, 48000, 16, 2), chunk("data", pcm16(samples))}), false},
        {"fmt too short", riff({chunk("fmt ", Bytes(14, 1)), chunk("data", pcm16(samples))}), false},
        {"no data", riff({fmtChunk(1, 1, 48000, 16)}), false},
        {"no frames", riff({fmtChunk(1, 2, 48000, 16), chunk("data", Bytes(3, 0))}), false},
    };
    for (const auto& c : cases) {
        audio::Clip out;
        EXPECT_EQ(decode(c.file, out), c.ok) << c.name;
        // A decode that succeeds must also have produced samples, and a refused one must leave the
        // fresh clip empty.
        EXPECT_EQ(out.empty(), !c.ok) << c.name;
    }

    // Truncated and foreign files.
    Bytes good = riff({fmtChunk(1, 1, 48000, 16), chunk("data", pcm16(samples))});
    audio::Clip out;
    // The data chunk now claims one byte more than the file has.
    Bytes cut(good.begin(), good.end() - 1);
    EXPECT_FALSE(decode(cut, out)) << "data past the end";
    Bytes notRiff = good;
    notRiff[0] = 'X';
    EXPECT_FALSE(decode(notRiff, out));
    Bytes notWave = good;
    notWave[8] = 'X';
    EXPECT_FALSE(decode(notWave, out));
    // The RIFF header takes 12 bytes, so 11 can't hold it.
    EXPECT_FALSE(decode(Bytes(good.begin(), good.begin() + 11), out));
    Bytes trailing = riff({chunk("LIST", Bytes(4, 0))});
    trailing.push_back(1);  // a header that does not fit ends the walk
    EXPECT_FALSE(decode(trailing, out));
    // A size near 4 GiB must not wrap the walk around.
    Bytes huge = riff({fmtChunk(1, 1, 48000, 16)});
    putId(huge, "junk");
    // With the 8-byte chunk header the size comes to exactly 2^32, which is 0 in 32 bits. A walk
    // that added them so would stay on this chunk forever.
    put32(huge, 0xFFFFFFF8u);
    huge.insert(huge.end(), 16, 0);
    EXPECT_FALSE(decode(huge, out));
    // out has been through every refused decode since its declaration, so this covers them all.
    EXPECT_TRUE(out.empty());
}

TEST(WavReader, SampleValuesAndInfo) {
    audio::Clip out;
    audio::ClipInfo info;
    // At 48 kHz mono nothing is mixed or resampled, so the samples must come back exactly.
    ASSERT_TRUE(decode(riff({fmtChunk(1, 1, 48000, 16), chunk("data", pcm16({0, 1000, -1000, 32767}))}), out, &info));
    EXPECT_EQ(out, (audio::Clip{0, 1000, -1000, 32767}));
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.channels, 1u);
    EXPECT_EQ(info.bitsPerSample, 16u);
    EXPECT_FALSE(info.isFloat);
    EXPECT_FALSE(info.isMp3);
    EXPECT_FALSE(info.isFlac);
    EXPECT_DOUBLE_EQ(info.seconds, 4.0 / 48000);

    // 8-bit: (byte - 128) x 256.
    ASSERT_TRUE(decode(riff({fmtChunk(1, 1, 48000, 8), chunk("data", Bytes{0, 128, 255})}), out));
    // The scale is lopsided: byte 0 reaches -32768 but byte 255 just 127 * 256 = 32512.
    EXPECT_EQ(out, (audio::Clip{-32768, 0, 32512}));
    // 24-bit full-scale positive is 32767.996, clamped to 32767.
    ASSERT_TRUE(decode(riff({fmtChunk(1, 1, 48000, 24), chunk("data", Bytes{0xFF, 0xFF, 0x7F, 0, 0, 0x80})}), out));
    EXPECT_EQ(out, (audio::Clip{32767, -32768}));
    // 32-bit integer / 65536.
    Bytes b32;
    put32(b32, 65536u * 1234u);
    ASSERT_TRUE(decode(riff({fmtChunk(1, 1, 48000, 32), chunk("data", b32)}), out));
    EXPECT_EQ(out, (audio::Clip{1234}));
    // Float x 32767; not-a-number and infinities become silence.
    ASSERT_TRUE(decode(riff({fmtChunk(3, 1, 48000, 32),
                             chunk("data", floats({0.5f, -1.0f, std::nanf(""),
                                                   std::numeric_limits<float>::infinity(),
                                                   -std::numeric_limits<float>::infinity(), 3e38f}))}),
                       out, &info));
    // 0.5 * 32767 is 16383.5 and loses its fraction. 3e38 is finite, so it is clamped to the top
    // instead of being silenced like the infinities, although the scaled value is beyond the range
    // of a float.
    EXPECT_EQ(out, (audio::Clip{16383, -32767, 0, 0, 0, 32767}));
    EXPECT_TRUE(info.isFloat);
    // A stereo file whose channels cancel is silence.
    ASSERT_TRUE(decode(riff({fmtChunk(1, 2, 48000, 16), chunk("data", pcm16({5000, -5000, -300, 300}))}), out, &info));
    // Channels are averaged: (5000 - 5000) / 2 and (-300 + 300) / 2.
    EXPECT_EQ(out, (audio::Clip{0, 0}));
    EXPECT_EQ(info.channels, 2u);
    // A partial last frame is ignored.
    ASSERT_TRUE(decode(riff({fmtChunk(1, 2, 48000, 16), chunk("data", pcm16({100, 300, 7}))}), out));
    // One whole frame, (100 + 300) / 2; the 7 has no partner.
    EXPECT_EQ(out, (audio::Clip{200}));
}

TEST(WavReader, ResamplingLengthsAndFailures) {
    audio::Clip out;
    std::vector<int> ramp(160);
    for (int i = 0; i < 160; ++i) ramp[i] = i * 100;
    // 16 kHz: three times as many samples, linearly interpolated.
    ASSERT_TRUE(decode(riff({fmtChunk(1, 1, 16000, 16), chunk("data", pcm16(ramp))}), out));
    ASSERT_EQ(out.size(), 480u);
    EXPECT_EQ(out[3], 100);
    // Output 4 lies at input position 4 / 3, between 100 and 200: 133.33, cut to 133. Output 3
    // falls exactly on input 1.
    EXPECT_EQ(out[4], 133);
    EXPECT_EQ(out[479], 15900);  // the last input sample repeats at the end
    // 44.1 kHz: 441 samples make 480.
    ASSERT_TRUE(decode(riff({fmtChunk(1, 1, 44100, 16), chunk("data", pcm16(std::vector<int>(441, 7)))}), out));
    // 441 * 48000 / 44100 is exactly 480.
    EXPECT_EQ(out.size(), 480u);

    // One sample at 96 kHz resamples to nothing: a failure that empties the output.
    out = {1, 2, 3};
    // Half an output sample rounds down to none. This is the one failure here that clears the
    // clip.
    EXPECT_FALSE(decode(riff({fmtChunk(1, 1, 96000, 16), chunk("data", pcm16({5}))}), out));
    EXPECT_TRUE(out.empty());
    // Any other failure leaves the output alone.
    out = {1, 2, 3};
    EXPECT_FALSE(decode(riff({fmtChunk(1, 0, 48000, 16), chunk("data", pcm16({5}))}), out));
    EXPECT_EQ(out, (audio::Clip{1, 2, 3}));
    // A rate of 1 Hz would ask for an absurd clip; it is refused, not allocated.
    EXPECT_FALSE(decode(riff({fmtChunk(1, 1, 1, 16), chunk("data", pcm16(std::vector<int>(20000, 1)))}), out));
    EXPECT_EQ(out, (audio::Clip{1, 2, 3}));

    // No input and a rate of 0 are both refused without touching the output.
    EXPECT_FALSE(audio::resampleTo48k({}, 48000, out));
    EXPECT_FALSE(audio::resampleTo48k({1.0f}, 0, out));
    EXPECT_EQ(out, (audio::Clip{1, 2, 3}));
    ASSERT_TRUE(audio::resampleTo48k({-40000.0f, 40000.0f, -12.7f}, 48000, out));
    // Values outside 16 bits are clamped, and fractions are cut toward zero: -12.7 gives -12, not
    // -13.
    EXPECT_EQ(out, (audio::Clip{-32768, 32767, -12}));
}

TEST(ClipLoading, DispatchByEndingAndFiles) {
    const Bytes wav = riff({fmtChunk(1, 1, 48000, 16), chunk("data", pcm16({10, 20, 30}))});
    const std::string asOgg = scratch("tone.ogg");
    const std::string bare = scratch("tone");
    writeBytes(asOgg, wav);
    writeBytes(bare, wav);
    audio::Clip out;
    // An ending that is neither FLAC nor MP3, or no ending, goes to the WAV reader, which looks at
    // the bytes and not at the name.
    EXPECT_TRUE(audio::loadClip(asOgg, out));
    EXPECT_EQ(out, (audio::Clip{10, 20, 30}));
    EXPECT_TRUE(audio::loadClip(bare, out));
    // The WAV named .FLAC or .Mp3 goes to those decoders, which refuse it.
    const std::string asFlac = scratch("tone.FLAC");
    const std::string asMp3 = scratch("tone.Mp3");
    writeBytes(asFlac, wav);
    writeBytes(asMp3, wav);
    out = {9};
    EXPECT_FALSE(audio::loadClip(asFlac, out));
    EXPECT_FALSE(audio::loadClip(asMp3, out));
    EXPECT_EQ(out, (audio::Clip{9}));
    EXPECT_FALSE(audio::loadClip(scratch("missing.wav"), out));
    EXPECT_FALSE(audio::loadClip(scratch("missing.flac"), out));
    // The parent of any scratch path is the scratch folder itself, which exists but is no regular
    // file.
    EXPECT_FALSE(audio::loadClip(fs::path(scratch("x")).parent_path().string(), out)) << "a folder";
    EXPECT_EQ(out, (audio::Clip{9}));
    // Only regular files are opened: a pipe would wait for a writer forever,
    // a device would be read without end. Every decoder refuses them at once.
    for (const char* ending : {".wav", ".flac", ".mp3"}) {
        const std::string pipe = scratch(std::string("pipe") + ending);
        const std::string zero = scratch(std::string("zero") + ending);
        // mkfifo and create_symlink both fail on a name that exists. Removing the link leaves its
        // target alone.
        fs::remove(pipe);
        fs::remove(zero);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
        // The link points to a device, so the check has to look at what the link leads to and not
        // at the link.
        fs::create_symlink("/dev/zero", zero);
        EXPECT_FALSE(audio::loadClip(pipe, out)) << pipe;
        EXPECT_FALSE(audio::loadClip(zero, out)) << zero;
    }
    EXPECT_EQ(out, (audio::Clip{9}));
}

TEST(ClipLoading, FlacFixtures) {
    // 16-bit stereo at 44.1 kHz, written by libsndfile's FLAC encoder.
    const std::string path = scratch("tone.Flac");
    const auto src = sine(44100, 2, 0.5, 440, 0.5f);
    writeSndfile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, src);
    audio::Clip out;
    audio::ClipInfo info;
    ASSERT_TRUE(audio::loadClip(path, out, &info));
    EXPECT_TRUE(info.isFlac);
    EXPECT_FALSE(info.isMp3);
    EXPECT_FALSE(info.isFloat);
    EXPECT_EQ(info.sampleRate, 44100u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.bitsPerSample, 16u);
    EXPECT_DOUBLE_EQ(info.seconds, 22050.0 / 44100);
    // Each output sample advances 0.91875 input frames, so 22050 frames make 24000 samples.
    EXPECT_EQ(out.size(), static_cast<std::size_t>(std::floor(22050 / (44100.0 / 48000))));
    // Half scale is 16383.5. The margin is for peaks that fall between two resampled points.
    EXPECT_NEAR(peakOf(out), 16383, 40);
    // Lossless: the first samples match the source through the resampler.
    EXPECT_EQ(out[0], 0);
    // Sample 48 is 1 ms into the tone at 48 kHz, which falls between two source frames. The margin
    // covers linear interpolation and the rounding to 16 bits.
    EXPECT_NEAR(out[48], std::trunc(0.5 * 32767 * std::sin(2 * M_PI * 440 * 48 / 48000.0)), 20);

    // 24-bit mono at 48 kHz comes through unchanged in 16-bit units.
    const std::string p24 = scratch("tone24.flac");
    writeSndfile(p24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 1, sine(48000, 1, 0.1, 1000, 0.25f));
    ASSERT_TRUE(audio::loadFlac(p24, out, &info));
    // The info describes the file, so it says 24 although the clip holds 16-bit samples.
    EXPECT_EQ(info.bitsPerSample, 24u);
    EXPECT_EQ(out.size(), 4800u);
    // 0.25 * 32767 is 8191.75. At 1000 Hz a cycle is 48 samples, so a sample lands on the peak
    // itself and the margin can be small.
    EXPECT_NEAR(peakOf(out), 8191, 3);
}

TEST(ClipLoading, FlacWithoutOrWithHugeLengthIsDecodedByPieces) {
    const std::string path = scratch("length.flac");
    writeSndfile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, sine(48000, 1, 0.3, 300, 0.4f));
    audio::Clip reference;
    ASSERT_TRUE(audio::loadFlac(path, reference));
    ASSERT_EQ(reference.size(), 14400u);
    Bytes bytes = readBytes(path);
    // 4 bytes of marker, a 4-byte block header and the 34 bytes of STREAMINFO. The patch below
    // writes inside this range.
    ASSERT_GE(bytes.size(), 42u);
    ASSERT_EQ(std::memcmp(bytes.data(), "fLaC", 4), 0);
    // STREAMINFO's 36-bit total sample count starts at bit 108 of its data.
    const std::size_t at = 8 + 13;
    for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        Bytes patched = bytes;
        // Bit 108 is the middle of byte 13. The upper four bits belong to the sample size field
        // and must survive; the lower four and the next 4 bytes are the 36-bit count.
        patched[at] = static_cast<std::uint8_t>((patched[at] & 0xF0) | (fill & 0x0F));
        for (int i = 1; i <= 4; ++i) patched[at + i] = fill;
        const std::string p = scratch(fill ? "huge.flac" : "unknown.flac");
        writeBytes(p, patched);
        audio::Clip out;
        ASSERT_TRUE(audio::loadFlac(p, out)) << p;
        // A count of 0 means unknown in FLAC, and all ones claims 68719476735 samples. Neither may
        // change the result, so the decoder has to go by the audio it finds.
        EXPECT_EQ(out, reference) << p;
    }
    // A cut file decodes what is there, or fails; it never reads past it.
    Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    const std::string pc = scratch("cut.flac");
    writeBytes(pc, cut);
    audio::Clip out;
    // Both outcomes are accepted, but a successful load must be shorter than the whole clip.
    if (audio::loadFlac(pc, out)) {
        EXPECT_LT(out.size(), reference.size());
    }
}

TEST(ClipLoading, Mp3Fixture) {
    const std::string path = scratch("tone.MP3");
    writeSndfile(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, 1, sine(48000, 1, 1.0, 440, 0.5f));
    audio::Clip out;
    audio::ClipInfo info;
    ASSERT_TRUE(audio::loadClip(path, out, &info));
    EXPECT_TRUE(info.isMp3);
    EXPECT_TRUE(info.isFloat);
    EXPECT_FALSE(info.isFlac);
    // MP3 has no fixed sample size, so the info reports 0 bits.
    EXPECT_EQ(info.bitsPerSample, 0u);
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.channels, 1u);
    // Lossy, with the encoder's padding: about one second at about half scale.
    EXPECT_NEAR(static_cast<double>(out.size()), 48000.0, 2400.0);
    EXPECT_NEAR(info.seconds, 1.0, 0.05);
    EXPECT_NEAR(peakOf(out), 16383, 2500);

    // Garbage behind the .mp3 ending is refused.
    const std::string junk = scratch("junk.mp3");
    // An MPEG frame starts with a byte 0xFF, which a run of 0x55 doesn't contain.
    writeBytes(junk, Bytes(5000, 0x55));
    out = {4};
    EXPECT_FALSE(audio::loadClip(junk, out));
    EXPECT_EQ(out, (audio::Clip{4}));
}

TEST(ClipTools, Normalize) {
    audio::Clip c = {0, 1000, -2000, 500};
    audio::normalizeClip(c, 0.5f);
    // The peak, 2000, is raised to 0.5 * 32767 = 16383.5, a gain of 8.19175. Results are cut
    // toward zero: 1000 gives 8191.75 and is stored as 8191.
    EXPECT_EQ(c, (audio::Clip{0, 8191, -16383, 4095}));
    audio::Clip quiet = {0, 0};
    audio::normalizeClip(quiet, 1.0f);
    // Silence has a peak of 0, so there is no gain to compute and the clip stays as it is.
    EXPECT_EQ(quiet, (audio::Clip{0, 0}));
    audio::Clip loud = {-32768, 100};
    audio::normalizeClip(loud, 1.0f);
    // The gain is 32767 / 32768, just under 1, so 100 becomes 99.997 and is cut to 99. The peak of
    // -32768 counts as 32768, which 16 bits can't hold.
    EXPECT_EQ(loud, (audio::Clip{-32767, 99}));
    audio::Clip empty;
    audio::normalizeClip(empty, 1.0f);
    EXPECT_TRUE(empty.empty());
}

TEST(ClipTools, Split) {
    // Blocks of 480 samples, each at one level.
    auto build = [](const std::vector<std::pair<int, int>>& runs, int blocks, int level = 10000) {
        // A block is 10 ms at 48 kHz. One loud sample inside it is enough to make the whole block
        // loud.
        audio::Clip c(static_cast<std::size_t>(blocks) * 480, 0);
        for (auto [a, b] : runs)
            for (int k = a; k <= b; ++k) c[static_cast<std::size_t>(k) * 480 + 100] = static_cast<std::int16_t>(level);
        return c;
    };
    // The example: a piece from 48000 to 72000 at 60 % of the peak.
    audio::Clip c = build({{200, 230}}, 300);
    for (int k = 102; k <= 142; ++k) c[static_cast<std::size_t>(k) * 480] = 6000;
    std::string report;
    auto pieces = audio::splitClip(c, 0.3f, 8, &report);
    ASSERT_EQ(pieces.size(), 2u);
    // Blocks 102 to 142 are loud. The piece starts 2 blocks earlier, at 100, and ends 7 blocks
    // after the last loud one, before block 150: 50 * 480 = 24000 samples.
    EXPECT_EQ(pieces[0].size(), 24000u);
    EXPECT_EQ(pieces[0][0], c[48000]);
    // The second piece follows the same rule: it starts at block 198, or 1980 ms, and ends before
    // block 238, 400 ms later.
    EXPECT_EQ(report, " [1000 ms +500 ms, peak 60%] [1980 ms +400 ms, peak 100%]");
    EXPECT_EQ(audio::splitClip(c, 0.3f, 1).size(), 1u) << "the count limit";

    // A gap of 0.005 s still waits for two quiet blocks.
    EXPECT_EQ(audio::splitClip(build({{10, 19}, {21, 30}}, 60), 0.005f, 8).size(), 1u);
    EXPECT_EQ(audio::splitClip(build({{10, 19}, {22, 31}}, 60), 0.005f, 8).size(), 2u);
    // Five loud blocks are never a piece: the whole clip comes back.
    const audio::Clip five = build({{10, 14}}, 60);
    pieces = audio::splitClip(five, 0.1f, 8);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], five);
    // A piece at the very start has no lead-in; the tail stops at the end.
    pieces = audio::splitClip(build({{1, 9}}, 12), 0.1f, 8);
    ASSERT_EQ(pieces.size(), 1u);
    // Two blocks before block 1 would start outside the clip and seven after block 9 would end
    // outside it. Both ends are clamped, which leaves all 12 blocks.
    EXPECT_EQ(pieces[0].size(), 12u * 480);
    // Silent throughout: whole. Empty: nothing.
    const audio::Clip silent(5000, 0);
    pieces = audio::splitClip(silent, 0.1f, 8);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], silent);
    EXPECT_TRUE(audio::splitClip({}, 0.1f, 8).empty());
    // A gap that is not a number must still give an answer, here the whole clip.
    EXPECT_EQ(audio::splitClip(five, std::nanf(""), 8).size(), 1u);
}

TEST(ClipTools, WriteWav) {
    const std::string path = scratch("written.wav");
    const audio::Clip clip = {0, 1, -1, 32767, -32768, 1234};
    ASSERT_TRUE(audio::writeWav(path, clip, 16000));
    const Bytes b = readBytes(path);
    // 12 bytes of RIFF header, 24 of fmt chunk, 8 of data header, and 6 samples of 2 bytes.
    ASSERT_EQ(b.size(), 44u + 12u);
    const Bytes expectHeader = [] {
        Bytes h;
        putId(h, "RIFF");
        // The RIFF size counts what follows its own field: 4 for WAVE, 24 for fmt, 8 for the data
        // header and the samples. The reader ignores this number, so just this comparison can
        // catch a wrong one.
        put32(h, 36 + 12);
        putId(h, "WAVE");
        const Bytes fmt = fmtChunk(1, 1, 16000, 16);
        h.insert(h.end(), fmt.begin(), fmt.end());
        putId(h, "data");
        put32(h, 12);
        return h;
    }();
    // Covers the 44 header bytes; the samples are checked by reading the file back.
    EXPECT_TRUE(std::equal(expectHeader.begin(), expectHeader.end(), b.begin()));
    audio::Clip back;
    audio::ClipInfo info;
    ASSERT_TRUE(audio::loadWav(path, back, &info));
    EXPECT_EQ(info.sampleRate, 16000u);
    // 6 samples at 16 kHz become 18 at 48 kHz.
    EXPECT_EQ(back.size(), 18u);
    ASSERT_TRUE(audio::writeWav(path, clip, 48000));
    ASSERT_TRUE(audio::loadClip(path, back));
    // At 48 kHz no resampling is needed, so the values, both extremes among them, must return
    // unchanged.
    EXPECT_EQ(back, clip);
    EXPECT_FALSE(audio::writeWav(scratch("no/such/folder.wav"), clip, 48000));
}
