// The game audio mix: the music mixer's record, the remote voices and the
// ambience loops for the diver, the crew and the menus; and remote voice
// packets to their slot.

#include "tests/app/client_fakes.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using client_test::Client;
using client_test::StreamSetting;

// Checks what App::updateAudioMix and App::playRemoteVoice hand to a fake mixer and a fake sound
// device. A test builds a Client, shapes the link's state and snapshot, makes one call, then reads
// back the mixer's parameters, the stream settings per slot, the ambience loop volumes or the
// queued voice blocks. The player under test sits in slot 0, so the diver's slot decides which mix
// applies: 0 gives the hose mix, another slot the deck mix. A stream's `set` flag tells a slot
// that was left alone from one that was given plain values.
void expectStream(const StreamSetting& s, float volume, float cutoff, float pan, float band, float oneOverQ,
                  const std::string& what) {
    EXPECT_TRUE(s.set) << what;
    EXPECT_NEAR(s.volume, volume, 1e-4) << what;
    EXPECT_EQ(s.cutoff, cutoff) << what;
    EXPECT_NEAR(s.pan, pan, 1e-5) << what;
    EXPECT_EQ(s.band, band) << what;
    EXPECT_NEAR(s.oneOverQ, oneOverQ, 1e-5) << what;
}

// Spreads six slots evenly around the centre in steps of 0.18: slot 0 gives -2.5 * 0.18 = -0.45,
// slot 2 gives -0.09, slot 5 gives 0.45. The clamp at 0.6 is not reached for these slots.
float pan(int slot) {
    return std::clamp((static_cast<float>(slot) - 2.5f) * 0.18f, -0.6f, 0.6f);
}

// A dive with me in slot 0 and four present players singing solo, chorus, none, chorus.
void dive(Client& c, int diverSlot, float height) {
    c.link->state.phase = game::DIVE;
    c.link->state.diverSlot = diverSlot;
    for (int i = 0; i < 4; ++i) c.link->state.players[static_cast<std::size_t>(i)].present = 1;
    c.link->state.players[0].voice = 1;
    c.link->state.players[1].voice = 2;
    c.link->state.players[3].voice = 2;
    // Heights are measured from the water, so a negative one is a depth. Together with the hose
    // length it sets how much sound is lost on the way to the diver.
    c.link->snap.diverHeight = height;
    c.link->snap.hoseLength = 10;
    c.link->snap.pumpRate = 0.65f;
}

// Runs once with a link in the briefing and once without one, against the same expectations, so
// both ways of being outside a dive must end in the same mix.
TEST(ClientMix, OutsideADiveTheMusicRestsAndEveryVoicePlaysPlain) {
    for (bool withLink : {false, true}) {
        Client c;
        if (withLink) {
            c.link->state.phase = game::BRIEFING;
            c.link->state.diverSlot = 1;  // the diver's voice too
        } else {
            c.app.link.reset();
            // c.link points at the object that c.app.link owned, so it must not outlive the reset.
            c.link = nullptr;
        }
        c.app.updateAudioMix();
        const audio::MixParams p = c.mix.params;
        EXPECT_EQ(c.mix.paramCalls, 1);
        EXPECT_EQ(p.gain, 0.0f) << "the music bus is silent";
        EXPECT_FALSE(p.knocks);
        EXPECT_FLOAT_EQ(p.knockVolume, 0.8f);
        EXPECT_FLOAT_EQ(p.pump, 0.5f);
        EXPECT_EQ(p.stemGain[0], 0.0f);
        EXPECT_EQ(p.stemGain[1], 0.0f);
        EXPECT_TRUE(p.soloSung && p.chorusSung);
        EXPECT_EQ(p.filterMix, 0.0f);
        EXPECT_FLOAT_EQ(p.filterCentre, 1000.0f);
        EXPECT_FLOAT_EQ(p.filterQ, 0.7f);
        // Slot 0 is included: outside a dive my own slot gets the plain setting as well, unlike in
        // the dive tests below.
        for (int i = 0; i < 6; ++i)
            expectStream(c.mix.streams[static_cast<std::size_t>(i)], 1.0f, 7800, pan(i), 0, 1.2f,
                         "slot " + std::to_string(i));
        EXPECT_FLOAT_EQ(c.mix.streams[0].pan, -0.45f);
        EXPECT_FLOAT_EQ(c.mix.streams[5].pan, 0.45f);
        // Loop 0 is the surface ambience and loop 1 the underwater one. 0.12 is the quiet menu
        // level, against 0.35 during a dive.
        EXPECT_FLOAT_EQ(c.sound.loops[0], 0.12f);
        EXPECT_FLOAT_EQ(c.sound.loops[1], 0.0f);
    }
    // Guide practice and ear tuning set their own mix.
    for (int mode : {App::Practice, App::TuneEar}) {
        Client c;
        c.app.link.reset();
        c.link = nullptr;
        c.app.mode = mode;
        c.app.updateAudioMix();
        // In these modes the call must leave the mixer and the loops untouched, or it would
        // overwrite the guide's mix on the next frame.
        EXPECT_EQ(c.mix.paramCalls, 0);
        EXPECT_FALSE(c.mix.streams[0].set);
        EXPECT_TRUE(c.sound.loops.empty());
    }
}

TEST(ClientMix, OnDeckTheGuideSingsTheOpenPartsAndTheDiverComesThroughABand) {
    for (bool guide : {true, false}) {
        Client c;
        c.app.guideTune = guide;
        dive(c, 1, -12.0f);
        c.link->state.players[2].voice = 1;
        c.link->state.players[2].present = 0;  // an absent player's part counts for nothing
        c.link->state.silence = 1;
        c.link->snap.fiddlerActive = 1;
        c.app.updateAudioMix();
        const audio::MixParams p = c.mix.params;
        EXPECT_FLOAT_EQ(p.gain, 1.0f);
        EXPECT_FLOAT_EQ(p.pump, 0.65f);
        EXPECT_TRUE(p.hush);
        EXPECT_TRUE(p.fiddle);
        EXPECT_TRUE(p.soloSung);
        EXPECT_TRUE(p.chorusSung);
        EXPECT_EQ(p.myPart, 1);
        EXPECT_FLOAT_EQ(p.stemGain[0], 1.0f);
        // Stem 1 carries the guide for my own part, so the setting switches it between 0.35 and
        // silence. Stem 0 stays at full volume either way.
        EXPECT_FLOAT_EQ(p.stemGain[1], guide ? 0.35f : 0.0f);
        EXPECT_FALSE(p.knocks) << "a crew game never knocks";
        EXPECT_EQ(p.filterMix, 0.0f);
        EXPECT_FALSE(c.mix.streams[0].set) << "not my own voice";
        // The diver does not get the seat position, which would be pan(1) = -0.27, but the centre,
        // slightly louder and with a lower cutoff.
        expectStream(c.mix.streams[1], 1.1f, 7000, 0, 1600, 1.2f, "the diver, centred through a band");
        // Slot 2 is absent and slots 4 and 5 were never filled, yet they are set too: stream
        // settings do not depend on who is present.
        for (int i = 2; i < 6; ++i)
            expectStream(c.mix.streams[static_cast<std::size_t>(i)], 1.0f, 7800, pan(i), 0, 1.2f,
                         "slot " + std::to_string(i));
        EXPECT_FLOAT_EQ(c.sound.loops[0], 0.35f);
        EXPECT_FLOAT_EQ(c.sound.loops[1], 0.0f);
    }
    // Nobody sings solo.
    Client c;
    dive(c, 1, -12.0f);
    // Slot 0 was the one present soloist, so clearing its part leaves the solo open while slots 1
    // and 3 still cover the chorus.
    c.link->state.players[0].voice = 0;
    c.app.updateAudioMix();
    EXPECT_FALSE(c.mix.params.soloSung);
    EXPECT_TRUE(c.mix.params.chorusSung);
}

// Expected gain is exp(-(depth + hose) / 40) * 0.7 + 0.3, so it falls with distance but stays
// above 0.3 unless the hose is snagged, which multiplies it by 0.3. The rows sit on both sides of
// two separate switches: the hose filter starts between 0.4 and 0.6 m, the underwater ambience
// between 0.6 and 1.5 m.
TEST(ClientMix, TheDiverHearsTheBoatThroughTheHose) {
    struct Case {
        const char* what;
        float height;
        bool snagged;
        float hose;
        bool deep;
        // These three are read for deep rows alone, hence the zeros in the others.
        float g, centre, width;
        float ambience, underwater;
    };
    const float g10 = std::exp(-0.5f) * 0.7f + 0.3f;  // 10 m down, 10 m of hose
    const Case cases[] = {
        {"0.4 m: plain", -0.4f, false, 10, false, 0, 0, 0, 0.35f, 0.0f},
        {"0.6 m: through the hose", -0.6f, false, 10, true, std::exp(-10.6f / 40) * 0.7f + 0.3f, 1000, 1.5f, 0.35f,
         0.0f},
        {"1.5 m: under water", -1.5f, false, 10, true, std::exp(-11.5f / 40) * 0.7f + 0.3f, 1000, 1.5f, 0.0f, 0.55f},
        {"10 m", -10.0f, false, 10, true, g10, 1000, 1.5f, 0.0f, 0.55f},
        {"10 m, snagged", -10.0f, true, 10, true, g10 * 0.3f, 650, 0.7f, 0.0f, 0.55f},
        {"on deck", 1.5f, false, 6, false, 0, 0, 0, 0.35f, 0.0f},
    };
    // Pins the formula to worked numbers: exp(-0.5) is about 0.6065, times 0.7 plus 0.3 gives
    // 0.7246, and a snag leaves 0.2174.
    EXPECT_NEAR(g10, 0.7246f, 1e-4);
    EXPECT_NEAR(g10 * 0.3f, 0.2174f, 1e-4);
    for (const Case& k : cases) {
        Client c;
        dive(c, 0, k.height);
        // Replaces the 10 m that dive() set, since the row on deck uses 6 m.
        c.link->snap.hoseLength = k.hose;
        c.link->snap.hoseSnagged = k.snagged ? 1 : 0;
        c.app.updateAudioMix();
        const audio::MixParams p = c.mix.params;
        EXPECT_EQ(p.stemGain[0], 0.0f) << k.what << ": the diver hears no guide voice";
        EXPECT_EQ(p.stemGain[1], 0.0f) << k.what;
        EXPECT_EQ(p.myPart, 1) << k.what;
        if (k.deep) {
            EXPECT_NEAR(p.gain, k.g, 1e-5) << k.what;
            EXPECT_EQ(p.filterMix, 1.0f) << k.what;
            EXPECT_EQ(p.filterCentre, k.centre) << k.what;
            // The music filter takes Q while the voice streams take 1/Q, so the same width goes in
            // inverted here and as it is below: 1.5 becomes a Q of about 0.667.
            EXPECT_NEAR(p.filterQ, 1.0f / k.width, 1e-5) << k.what;
        } else {
            EXPECT_EQ(p.gain, 1.0f) << k.what;
            EXPECT_EQ(p.filterMix, 0.0f) << k.what;
        }
        EXPECT_FALSE(c.mix.streams[0].set) << k.what;
        for (int i = 1; i < 6; ++i) {
            const std::string what = std::string(k.what) + " slot " + std::to_string(i);
            // Voices share the music's gain with a 1.3 boost and keep 0.3 of their spread. At 10 m
            // slot 1 has volume 1.3 * 0.7246 = 0.942 and pan 0.3 * -0.27 = -0.081.
            if (k.deep)
                expectStream(c.mix.streams[static_cast<std::size_t>(i)], 1.3f * k.g, 7800, 0.3f * pan(i), k.centre,
                             k.width, what);
            else
                expectStream(c.mix.streams[static_cast<std::size_t>(i)], 1.0f, 7800, pan(i), 0, 1.2f, what);
        }
        EXPECT_FLOAT_EQ(c.sound.loops[0], k.ambience) << k.what;
        EXPECT_FLOAT_EQ(c.sound.loops[1], k.underwater) << k.what;
    }
}

// The samples queued follow from the smaller of the count in the header and the whole blocks
// really held, so a wrong count cannot cause a read past the packet's end. A block is 320 samples.
TEST(ClientMix, RemoteVoicePacketsPlayTheirWholeBlocks) {
    voice::Packet two;
    voice::packetStart(two, 7);
    const std::vector<float> tone(voice::kBlockSamples, 0.25f);
    voice::packetAddBlock(two, tone.data());
    voice::packetAddBlock(two, tone.data());
    voice::Packet one(two.begin(), two.begin() + 3 + 164);  // says 2, holds 1
    voice::Packet many = two;
    // Byte 2, the last of the three header bytes, holds the block count.
    many[2] = 255;
    struct Case {
        const char* what;
        int slot;
        voice::Packet packet;
        int samples;  // 0: nothing queued
    };
    const Case cases[] = {
        {"two blocks", 2, two, 640},
        {"count 2 with one block", 3, one, 320},
        {"count 255 with two", 4, many, 640},
        {"two bytes", 2, {7, 0}, 0},
        {"three bytes, no block", 2, {7, 0, 1}, 0},
        {"count 0", 2, {7, 0, 0}, 0},
        {"slot 6", 6, two, 0},
        {"slot -1", -1, two, 0},
        {"my own slot", 0, two, 0},
    };
    for (const Case& k : cases) {
        Client c;
        c.app.playRemoteVoice(k.slot, k.packet);
        if (k.samples == 0) {
            // A rejected packet must cause no push at all, not a push of zero samples.
            EXPECT_TRUE(c.mix.pushes.empty()) << k.what;
            continue;
        }
        ASSERT_EQ(c.mix.pushes.size(), 1u) << k.what;
        EXPECT_EQ(c.mix.pushes[0], (std::pair<int, int>{k.slot, k.samples})) << k.what;
    }
    // A joined player before the host's welcome has no slot of its own yet.
    Client c;
    c.link->slot = -1;
    c.app.playRemoteVoice(0, two);
    // With my slot at -1, slot 0 matches nobody's own voice, so the packet that was dropped in the
    // table above is now played.
    EXPECT_EQ(c.mix.pushes.size(), 1u);
}

}  // namespace
