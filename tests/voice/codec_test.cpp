/*
 * Pins down the voice codec's bytes and arithmetic with hand-worked values. adpcmEncode turns
 * float samples into a block that starts from its own predictor and step index, adpcmDecode
 * rebuilds the samples, and adpcmStep is the single-code update. Packets wrap such blocks:
 * packetStart writes the header, packetAddBlock appends a block and raises the count, and
 * decodePacket reads back what the received size really holds.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "voice/codec.hpp"
#include "voice/judge.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Adpcm, HeaderAndSizes) {
    Bytes out;
    // With no samples the four-byte header is still written, all zeros.
    voice::adpcmEncode(nullptr, 0, out);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0}));

    const float one[] = {0.25f};
    out.clear();
    voice::adpcmEncode(one, 1, out);
    // Predictor 8192 (0.25 x 32767 rounded), start index 0, one code of 0.
    EXPECT_EQ(out, (Bytes{0x00, 0x20, 0, 0, 0}));

    const float pair[] = {0.0f, 0.5f};
    out.clear();
    // The start index comes from the first difference: 0.5 x 32767 rounds to 16384, and the first
    // step that large is taken. Both codes share the one byte after the header.
    voice::adpcmEncode(pair, 2, out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[2], 81);  // step 16818 is the first at least 16384

    // Five 4-bit codes need three bytes, low nibble first.
    std::vector<float> five(5, 0.1f);
    out.clear();
    voice::adpcmEncode(five.data(), 5, out);
    ASSERT_EQ(out.size(), 4u + 3u);
    EXPECT_EQ(out.back() >> 4, 0);  // odd count: the last high nibble stays 0

    std::vector<float> block(voice::kBlockSamples, 0.0f);
    out.clear();
    voice::adpcmEncode(block.data(), block.size(), out);
    // 320 samples make 160 bytes of codes, plus the 4 of the header.
    EXPECT_EQ(out.size(), voice::kBlockBytes);
    EXPECT_EQ(voice::kBlockBytes, 164u);
    // Counts the codes alone: 16000 samples a second at 4 bits each, without headers.
    EXPECT_EQ(voice::kPayloadBitsPerSecond, 64000);
}

// Out-of-range samples are clamped while still floats; NaN encodes as 0.
TEST(Adpcm, SampleConversionIsClamped) {
    // The two bytes are the predictor, low byte first. -1 gives -32767, or 0x8001, while -2 is
    // clamped to -32768, or 0x8000.
    struct Case {
        float x;
        std::uint8_t lo, hi;
    };
    const Case cases[] = {
        {2.0f, 0xFF, 0x7F},  {1.0f, 0xFF, 0x7F},   {-1.0f, 0x01, 0x80}, {-2.0f, 0x00, 0x80},
        {1e30f, 0xFF, 0x7F}, {-INFINITY, 0x00, 0x80}, {std::nanf(""), 0, 0}, {-0.5f, 0x00, 0xC0},
    };
    for (const Case& c : cases) {
        Bytes out;
        // One sample is enough, since the first goes into the header unquantised.
        voice::adpcmEncode(&c.x, 1, out);
        EXPECT_EQ(out[0], c.lo) << c.x;
        EXPECT_EQ(out[1], c.hi) << c.x;
    }
    // 0.5 x 255 = 127.5 rounds up to 128.
    EXPECT_EQ(voice::scoreByte(0.5f), 128);
    EXPECT_EQ(voice::scoreByte(-1.0f), 0);
    EXPECT_EQ(voice::scoreByte(2.0f), 255);
    EXPECT_EQ(voice::scoreByte(std::nanf("")), 0);
    EXPECT_EQ(voice::scoreByte(INFINITY), 255);
    EXPECT_EQ(voice::scoreByte(1.0f), 255);
}

TEST(Adpcm, DecodeChecksItsInput) {
    std::vector<float> in(voice::kBlockSamples);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.4f * float(std::sin(0.05 * double(i)));
    Bytes block;
    voice::adpcmEncode(in.data(), in.size(), block);
    // The 7 is a marker: a refused block must leave the output alone, and a good one appends,
    // giving 1 + 320 samples.
    std::vector<float> out{7.0f};
    EXPECT_FALSE(voice::adpcmDecode(block.data(), 163, 320, out));
    EXPECT_EQ(out.size(), 1u);
    EXPECT_FALSE(voice::adpcmDecode(nullptr, 164, 320, out));
    ASSERT_TRUE(voice::adpcmDecode(block.data(), 164, 320, out));
    EXPECT_EQ(out.size(), 321u);

    // A step index beyond the table decodes as its last entry.
    Bytes bad = block, clamped = block;
    bad[2] = 200;
    clamped[2] = 88;
    std::vector<float> a, b;
    ASSERT_TRUE(voice::adpcmDecode(bad.data(), bad.size(), 320, a));
    ASSERT_TRUE(voice::adpcmDecode(clamped.data(), clamped.size(), 320, b));
    EXPECT_EQ(a, b);
}

// The encoder tracks the decoder exactly: decoding gives the encoder's own
// predictor after each step, so the error is only the quantiser's.
TEST(Adpcm, RoundTripSignalToNoise) {
    // The bar drops as the tone rises, because neighbouring samples then differ more and each
    // difference still gets only 4 bits.
    struct Case {
        double hz;
        float amplitude;
        double minSnr;
    };
    for (const Case c : {Case{220, 0.5f, 30}, Case{1000, 0.3f, 20}, Case{3000, 0.05f, 12}}) {
        std::vector<float> in(16000);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = c.amplitude * float(std::sin(2 * M_PI * c.hz * double(i) / 16000.0));
        std::vector<float> out;
        // 16000 samples are exactly 50 blocks. Each carries its own start state, so they decode
        // one by one and pile up in `out`.
        for (std::size_t at = 0; at < in.size(); at += voice::kBlockSamples) {
            Bytes block;
            voice::adpcmEncode(in.data() + at, voice::kBlockSamples, block);
            ASSERT_TRUE(voice::adpcmDecode(block.data(), block.size(), voice::kBlockSamples, out));
        }
        double signal = 0, noise = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            signal += double(in[i]) * in[i];
            noise += (double(in[i]) - out[i]) * (double(in[i]) - out[i]);
        }
        EXPECT_GT(10 * std::log10(signal / noise), c.minSnr) << c.hz;
    }
}

TEST(AdpcmStep, FollowsTheStandardStep) {
    int predictor = 0, index = 0;
    EXPECT_EQ(voice::adpcmStep(predictor, index, 7), 11);  // 7>>3 + 7 + 7>>1 + 7>>2
    // The largest code raises the index by 8, so the steps grow fast after a jump.
    EXPECT_EQ(index, 8);
    predictor = 32760;
    index = 88;
    // Both the predictor and the index stop at their limits instead of wrapping or running off the
    // table.
    EXPECT_EQ(voice::adpcmStep(predictor, index, 7), 32767);
    EXPECT_EQ(index, 88);
    predictor = -32760;
    // 15 is code 7 with the sign bit set, so the same change is subtracted.
    EXPECT_EQ(voice::adpcmStep(predictor, index, 15), -32768);
    index = 0;
    // A small code lowers the index by one, but not below 0.
    voice::adpcmStep(predictor, index, 0);
    EXPECT_EQ(index, 0);
}

TEST(VoicePacket, BuildAndRead) {
    std::vector<float> a(voice::kBlockSamples, 0.2f), b(voice::kBlockSamples, -0.2f);
    voice::Packet p;
    voice::packetStart(p, 0xABCD);
    // The sequence number goes low byte first, then the block count.
    EXPECT_EQ(p, (voice::Packet{0xCD, 0xAB, 0}));
    voice::packetAddBlock(p, a.data());
    // 3 header bytes and one block of 164; the second block brings it to 331.
    EXPECT_EQ(p.size(), 167u);
    EXPECT_EQ(voice::packetBlocks(p), 1);
    voice::packetAddBlock(p, b.data());
    EXPECT_EQ(p.size(), 331u);
    EXPECT_EQ(voice::packetBlocks(p), 2);

    std::vector<float> out;
    EXPECT_EQ(voice::decodePacket(p.data(), p.size(), out), 2);
    ASSERT_EQ(out.size(), 640u);
    // Sample 100 lies in the first block and 500 in the second, which shows that the order is
    // kept.
    EXPECT_NEAR(out[100], 0.2f, 0.01f);
    EXPECT_NEAR(out[500], -0.2f, 0.01f);

    struct Case {
        std::size_t size;
        std::uint8_t count;
        int blocks;
    };
    // The result is the smaller of the stated count and the whole blocks present: 330 bytes hold
    // only one, and a count of 255 with 331 bytes still gives (331 - 3) / 164 = 2.
    const Case cases[] = {{0, 0, 0}, {2, 2, 0}, {3, 2, 0}, {166, 2, 0}, {167, 2, 1},
                          {330, 2, 1}, {331, 255, 2}, {331, 1, 1}, {331, 0, 0}};
    for (const Case& c : cases) {
        voice::Packet q(p.begin(), p.begin() + std::ptrdiff_t(c.size));
        // Shorter packets have no count byte to overwrite.
        if (q.size() > 2) q[2] = c.count;
        out.clear();
        EXPECT_EQ(voice::decodePacket(q.data(), q.size(), out), c.blocks) << c.size;
        EXPECT_EQ(out.size(), std::size_t(c.blocks) * 320u);
    }
}

}  // namespace
