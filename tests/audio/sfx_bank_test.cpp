// The synthesised sound bank: slot lengths, peaks, seamless loops, windows
// that end where they should, and the same bank on every run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "audio/clip.hpp"
#include "audio/sfx_bank.hpp"

namespace {

const audio::SfxBank& bank() {
    static const audio::SfxBank* b = [] {
        auto* made = new audio::SfxBank;
        audio::synthesizeSfxBank(*made);
        return made;
    }();
    return *b;
}

int peakOf(const audio::Clip& c, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    int p = 0;
    for (std::size_t i = from; i < std::min(to, c.size()); ++i) p = std::max(p, std::abs(static_cast<int>(c[i])));
    return p;
}

}  // namespace

TEST(SfxBank, LengthsAndPeaks) {
    const std::size_t lengths[28] = {144000, 67200, 0,     105600, 168000, 62400, 24000, 144000, 96000, 115200,
                                     16800,  24000, 28800, 24000,  43200,  28800, 33600, 62400,  86400, 240000,
                                     96000,  14400, 43200, 5760,   38400,  14400, 336000, 336000};
    const float levels[28] = {0.8f, 0.7f,  0,    0.9f, 0.9f, 0.6f,  0.85f, 0.9f, 0.5f, 0.45f,
                              0.7f, 0.6f,  0.8f, 0.5f, 0.5f, 0.7f,  0.7f,  0.6f, 0.55f, 0.8f,
                              0.7f, 0.6f,  0.35f, 0.5f, 0.5f, 0.8f, 0.5f,  0.45f};
    for (int s = 0; s < audio::SfxBank::kSlots; ++s) {
        EXPECT_EQ(bank()[s].size(), lengths[s]) << "slot " << s;
        if (s == audio::SfxBank::kCreak) continue;
        EXPECT_NEAR(peakOf(bank()[s]), levels[s] * 32767.0f, 1.0) << "slot " << s;
    }
    EXPECT_TRUE(bank()[audio::SfxBank::kCreak].empty()) << "the creak is loaded, not made";
    EXPECT_EQ(peakOf(bank()[0]), 26213);
    EXPECT_EQ(peakOf(bank()[22]), 11468);
}

TEST(SfxBank, LoopBedsAreSeamless) {
    for (int s : {audio::SfxBank::kAmbience, audio::SfxBank::kUnderwater}) {
        const audio::Clip& c = bank()[s];
        double meanStep = 0;
        int worst = 0;
        for (std::size_t i = 1; i < c.size(); ++i) {
            const int d = std::abs(c[i] - c[i - 1]);
            meanStep += d;
            worst = std::max(worst, d);
        }
        meanStep /= static_cast<double>(c.size() - 1);
        // The wrap from the last sample to the first is an ordinary step.
        const int wrap = std::abs(c.front() - c.back());
        EXPECT_LE(wrap, std::max(4.0 * meanStep, 2.0)) << "slot " << s;
        EXPECT_LE(wrap, worst) << "slot " << s;
    }
}

TEST(SfxBank, WindowsEndWhereTheyShould) {
    // Slot 14: the sixth bell ends at 0.8 s; slot 17: the last note has faded by 1.03 s.
    EXPECT_GT(peakOf(bank()[14], 37000, 38400), 0);
    EXPECT_EQ(peakOf(bank()[14], 38400), 0);
    EXPECT_GT(peakOf(bank()[17], 48000, 49400), 0);
    EXPECT_EQ(peakOf(bank()[17], 49440), 0);
    // Slot 7: the last pulse at 2.7 s still sounds at the end of the buffer.
    EXPECT_GT(peakOf(bank()[7], 143000), 0);
    // Slot 25 is slot 3's first knock, at its own level.
    EXPECT_EQ(peakOf(bank()[25]), static_cast<int>(0.8f * 32767.0f));
}

TEST(SfxBank, SameBankEveryRun) {
    audio::SfxBank again;
    again[audio::SfxBank::kCreak] = {1, 2, 3};
    audio::synthesizeSfxBank(again);
    for (int s = 0; s < audio::SfxBank::kSlots; ++s) {
        if (s == audio::SfxBank::kCreak) continue;
        EXPECT_EQ(again[s], bank()[s]) << "slot " << s;
    }
    EXPECT_EQ(again[audio::SfxBank::kCreak], (audio::Clip{1, 2, 3})) << "the creak slot is left alone";
}

TEST(SfxBank, ShippedCreakLoadsIntoItsSlot) {
    audio::SfxBank b;
    ASSERT_TRUE(audio::loadClip(VN_SOURCE_DIR "/data/sfx/creak.wav", b[audio::SfxBank::kCreak]));
    const audio::Clip& creak = b[audio::SfxBank::kCreak];
    EXPECT_GT(creak.size(), 24000u) << "at least half a second of timber";
    EXPECT_LT(creak.size(), 3u * 48000u);
    EXPECT_GT(peakOf(creak), 16000);
    EXPECT_EQ(std::abs(creak.front()), 0) << "starts from silence";
    EXPECT_FALSE(audio::loadClip(VN_SOURCE_DIR "/data/sfx/no-such.wav", b[0]));
    EXPECT_TRUE(b[0].empty());
}
