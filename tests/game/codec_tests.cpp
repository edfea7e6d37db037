/*
 * Checks the record codec from both sides: what the writers produce, byte for byte and in size,
 * and what the readers make of whole, cut, oversized or out-of-range input. Two tests walk a table
 * that pairs each record's writer with a reader that encodes its result again, so a new record
 * kind added there gets the round-trip and the cut test together. The others patch encoded bytes
 * at computed offsets, which tie them to the field order and widths of the format. Nothing is
 * shared between tests except the fixtures, which are built afresh on each call.
 */
#include "game/codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "codec_fixtures.hpp"
#include "net/session.hpp"

using namespace game;
namespace fx = codec_fixtures;

namespace {

// Encodes a record without the leading message id, so offsets into the result count from the
// record's first field.
template <class T, class W>
Bytes written(const T& v, W write) {
    Bytes b;
    write(b, v);
    return b;
}

// Every record kind: a writer of the populated fixture and a reader that
// writes back what it read.
struct Kind {
    const char* name;
    std::function<Bytes()> write;
    // Returns the reader's verdict. It encodes the record even after a failed read, so the output
    // means something only when the result is true.
    std::function<bool(ByteReader&, Bytes&)> readBack;
};

std::vector<Kind> kinds() {
    return {
        {"event", [] { return written(fx::event(), writeEvent); },
         [](ByteReader& r, Bytes& out) {
             Event e;
             const bool ok = readEvent(r, e);
             writeEvent(out, e);
             return ok;
         }},
        {"control", [] { return written(fx::control(), writeControl); },
         [](ByteReader& r, Bytes& out) {
             Control c;
             const bool ok = readControl(r, c);
             writeControl(out, c);
             return ok;
         }},
        {"command", [] { return written(fx::command(), writeCommand); },
         [](ByteReader& r, Bytes& out) {
             Command c;
             const bool ok = readCommand(r, c);
             writeCommand(out, c);
             return ok;
         }},
        {"sing results",
         [] {
             Bytes b;
             writeSingResults(b, fx::beats(), fx::lines());
             return b;
         },
         [](ByteReader& r, Bytes& out) {
             std::vector<voice::BeatScore> bs;
             std::vector<voice::LineScore> ls;
             // Beat scores lose precision on the wire, but the loss happens once: 0.5 is sent as
             // 128, read as 0.50196 and sent as 128 again, so the bytes still match.
             const bool ok = readSingResults(r, bs, ls);
             writeSingResults(out, bs, ls);
             return ok;
         }},
        {"wreck spec", [] { return written(fx::spec(5, "Le Goéland"), writeWreckSpec); },
         [](ByteReader& r, Bytes& out) {
             WreckSpec w;
             const bool ok = readWreckSpec(r, w);
             writeWreckSpec(out, w);
             return ok;
         }},
        {"lobby", [] { return written(fx::lobby(), writeLobbyState); },
         [](ByteReader& r, Bytes& out) {
             LobbyState l;
             const bool ok = readLobbyState(r, l);
             writeLobbyState(out, l);
             return ok;
         }},
        {"snapshot", [] { return written(fx::snapshot(), writeSnapshot); },
         [](ByteReader& r, Bytes& out) {
             Snapshot s;
             const bool ok = readSnapshot(r, s);
             writeSnapshot(out, s);
             return ok;
         }},
    };
}

}  // namespace

TEST(Codec, EveryRecordRoundTripsByteExact) {
    for (const Kind& k : kinds()) {
        const Bytes first = k.write();
        ByteReader r(first);
        Bytes again;
        EXPECT_TRUE(k.readBack(r, again)) << k.name;
        EXPECT_EQ(again, first) << k.name;
        // Nothing may be left over: a reader that stopped early could otherwise pass unnoticed.
        EXPECT_EQ(r.remaining(), 0u) << k.name;
    }
    // A few fields checked by value, the signed narrow ones especially.
    const Bytes b = written(fx::lobby(), writeLobbyState);
    // Equal bytes alone would not reveal two fields swapped alike in writer and reader, so some
    // are compared by value. A one-byte -1 read without its sign would come back as 255.
    ByteReader r(b);
    LobbyState l;
    ASSERT_TRUE(readLobbyState(r, l));
    EXPECT_EQ(l.diverSlot, -1);
    EXPECT_EQ(l.diverChoice, -2);
    EXPECT_EQ(l.campaignLength, -3);
    EXPECT_EQ(l.curse, -4);
    EXPECT_EQ(l.offers[1].name, "Le Cormoran");
    // Slot 5 is marked absent in the fixture, yet its counters are carried.
    EXPECT_EQ(l.players[5].rescuePulls, 5000);
    EXPECT_FLOAT_EQ(l.players[2].lineScoreSum, 6.5f);
    EXPECT_EQ(l.schedule, fx::lobby().schedule);
    EXPECT_EQ(l.balladLines, fx::lobby().balladLines);
}

// Tries every length from 0 to one byte short of the whole. Each must fail, so a field added at
// the end of a record cannot be optional without breaking this test.
TEST(Codec, EveryCutFailsWithoutReadingPastTheEnd) {
    for (const Kind& k : kinds()) {
        const Bytes whole = k.write();
        for (size_t n = 0; n < whole.size(); ++n) {
            // An allocation of exactly n bytes, so a sanitizer sees any overread.
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            cut.shrink_to_fit();
            ByteReader r(cut.data(), cut.size());
            Bytes out;
            EXPECT_FALSE(k.readBack(r, out)) << k.name << " cut at " << n;
            // The position must stay within the cut even after the failure.
            EXPECT_LE(r.position(), n);
        }
    }
}

TEST(Codec, SnapshotSizeFormula) {
    Snapshot empty;
    Bytes m = message(MsgId::Snapshot);
    writeSnapshot(m, empty);
    // 116 bytes is the fixed part, message id and list counts included, with all lists empty.
    EXPECT_EQ(m.size(), 116u);
    EXPECT_EQ(snapshotMessageBytes(empty), 116u);
    const Snapshot s = fx::snapshot();
    m = message(MsgId::Snapshot);
    writeSnapshot(m, s);
    // In order: 2 basket bytes, 4 items of 11, 3 eels of 5, 2 ghosts of 8, 1 room, 2 leaks and 1
    // marker of 8. That is 88 more, 204 in all.
    EXPECT_EQ(m.size(), 116u + 2 + 11 * 4 + 5 * 3 + 8 * 2 + 1 + 2 + 8 * 1);
    // snapshotMessageBytes() has to follow any change to what writeSnapshot() emits.
    EXPECT_EQ(snapshotMessageBytes(s), m.size());
}

TEST(Codec, MessageSizes) {
    Bytes e = message(MsgId::Event);
    writeEvent(e, fx::event());
    EXPECT_EQ(e.size(), 13u);
    Bytes c = message(MsgId::Control);
    writeControl(c, fx::control());
    EXPECT_EQ(c.size(), 15u);
    Bytes cmd = message(MsgId::Command);
    writeCommand(cmd, fx::command());
    // One id byte, 17 fixed bytes including the text's length, and the 4 letters of "Yann".
    EXPECT_EQ(cmd.size(), 1u + 17u + 4u);
    // The extra argument costs one byte: 1 + 1 + 167 here, against 1 + 167 without it.
    EXPECT_EQ(messageWithBytes(MsgId::VoiceRelay, Bytes(167, 1), 3).size(), 169u);
    EXPECT_EQ(messageWithBytes(MsgId::Voice, Bytes(167, 1)).size(), 168u);
}

TEST(Codec, ControlStickLimit) {
    struct Case {
        Vec2 in;
        Vec2 out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A stick slightly over length 1 passes unchanged: (1.0, 0.1) is about 1.005 long. (1.0, 0.2),
    // about 1.020, is replaced by zero rather than scaled back, and so is one holding a NaN.
    const Case cases[] = {{{0.8f, 0.6f}, {0.8f, 0.6f}},
                          {{1.0f, 0.1f}, {1.0f, 0.1f}},
                          {{1.0f, 0.2f}, {0.0f, 0.0f}},
                          {{nan, 0.0f}, {0.0f, 0.0f}}};
    for (const Case& c : cases) {
        Control in = fx::control();
        in.stick = c.in;
        const Bytes b = written(in, writeControl);
        ByteReader r(b);
        Control out;
        // A bad stick does not fail the read; it alone is zeroed and the other fields keep their
        // values.
        ASSERT_TRUE(readControl(r, out));
        EXPECT_EQ(out.stick.x, c.out.x);
        EXPECT_EQ(out.stick.y, c.out.y);
        EXPECT_EQ(out.facing, in.facing);
        EXPECT_EQ(out.lamp, 1);
        EXPECT_EQ(out.hold, 0);
        EXPECT_EQ(out.slack, 1);
        EXPECT_EQ(out.lower, 1);
        EXPECT_EQ(out.voiceLevel, 200);
    }
    // Bits 6 and 7 are ignored.
    Bytes b = written(Control{}, writeControl);
    // Byte 12 holds the flags: it follows two 4-byte stick floats and the 4-byte facing.
    b[12] = 0xC0;
    ByteReader r(b);
    Control out;
    ASSERT_TRUE(readControl(r, out));
    EXPECT_EQ(out, Control{});
}

// Out of range means zero, not the nearest limit: 1.5 becomes 0, not 1. NaN goes the same way,
// while both ends of the range pass.
TEST(Codec, CommandValueOutOfRangeBecomesZero) {
    const std::pair<float, float> cases[] = {
        {1.5f, 0.0f}, {-0.1f, 0.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& [in, want] : cases) {
        Command c = fx::command();
        c.value = in;
        const Bytes b = written(c, writeCommand);
        ByteReader r(b);
        Command out;
        ASSERT_TRUE(readCommand(r, out));
        EXPECT_EQ(out.value, want) << in;
        // The text comes after the value on the wire, so this shows that reading went on normally.
        EXPECT_EQ(out.text, "Yann");
    }
}

// The writer silently drops what exceeds its caps, keeping the first 64 of 70 beats and 16 of 20
// lines. Unlike a command's value, a beat score outside 0 to 1 is clamped to the nearer limit.
TEST(Codec, SingResultsBytesAndCaps) {
    std::vector<voice::BeatScore> beats(70);
    for (size_t i = 0; i < beats.size(); ++i) beats[i] = {static_cast<int64_t>(i), 0.5f};
    beats[0].score = -1.0f;
    beats[1].score = 2.0f;
    std::vector<voice::LineScore> lines(20, voice::LineScore{3, 0.25f, 0.01f, true});
    Bytes b;
    writeSingResults(b, beats, lines);
    EXPECT_EQ(b[0], 64);
    // Two count bytes, 9 bytes per beat and 14 per line: 1 + 576 + 1 + 224 = 802.
    EXPECT_EQ(b.size(), 1u + 64 * 9 + 1 + 16 * 14);
    // A beat is 8 index bytes followed by its score, so score k sits at 1 + 9k + 8: bytes 9, 18
    // and 27 for the first three.
    EXPECT_EQ(b[9], 0);       // below 0
    EXPECT_EQ(b[18], 255);    // above 1
    EXPECT_EQ(b[27], 128);    // 0.5
    ByteReader r(b);
    std::vector<voice::BeatScore> bs;
    std::vector<voice::LineScore> ls;
    ASSERT_TRUE(readSingResults(r, bs, ls));
    ASSERT_EQ(bs.size(), 64u);
    ASSERT_EQ(ls.size(), 16u);
    // 128 / 255 is 0.50196; the original 0.5 cannot come back exactly.
    EXPECT_NEAR(bs[2].score, 0.50196f, 1e-5f);
    EXPECT_TRUE(ls[0].onsetFound);
    EXPECT_FLOAT_EQ(ls[0].offset, 0.01f);
}

TEST(Codec, Strings) {
    Bytes b;
    writeString(b, std::string(5000, 'x'));
    ByteReader r(b);
    // An overlong string is shortened to its first 4000 bytes without counting as an error.
    EXPECT_EQ(readString(r), std::string(4000, 'x'));
    EXPECT_TRUE(r.ok());
    // A length of 10 with 4 bytes left: empty, at the end, failed.
    const Bytes cut = {10, 0, 'a', 'b', 'c', 'd'};
    // The length is two bytes, low byte first. Moving to the end on failure keeps the leftover
    // letters from being read as later fields.
    ByteReader c(cut);
    EXPECT_EQ(readString(c), "");
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(c.remaining(), 0u);
}

// timeUp is written twice, as a byte of its own and as bit 16 of the flag byte. Clearing only the
// first, at offset 41, and leaving the bit at offset 60 set shows that the reader goes by the
// first.
TEST(Codec, SnapshotTimeUpTravelsInField11) {
    Snapshot s;
    s.timeUp = 1;
    Bytes b = written(s, writeSnapshot);
    const size_t flags = 8 + 7 * 4 + 1 + 4 + 1 + 1 + 8 + 4 + 4 + 1;   // offset of the flag byte
    const size_t field11 = 8 + 7 * 4 + 1 + 4;
    EXPECT_EQ(b[field11], 1);
    EXPECT_EQ(b[flags] & 16, 16);
    b[field11] = 0;
    ByteReader r(b);
    Snapshot out;
    ASSERT_TRUE(readSnapshot(r, out));
    EXPECT_EQ(out.timeUp, 0);
    EXPECT_EQ(out.onLine, 1);
}

TEST(Codec, ShortEventReadsWhatIsThere) {
    Bytes m = message(MsgId::Event);
    writeEvent(m, fx::event());
    // Leaves 3 of the 4 bytes of pos.y. The fields before it are still filled in and y stays 0, so
    // a caller has to look at the result, not at the fields.
    m.pop_back();
    ByteReader r(m);
    // Skips the message id, which readEvent() does not expect.
    r.u8();
    Event e;
    EXPECT_FALSE(readEvent(r, e));
    EXPECT_EQ(e.type, EV_GRAB);
    EXPECT_EQ(e.slot, 3);
    EXPECT_EQ(e.arg, 2);
    EXPECT_EQ(e.pos.x, 1.5f);
    EXPECT_EQ(e.pos.y, 0.0f);
}

TEST(Codec, LongScheduleIsConsumedWhole) {
    LobbyState l = fx::lobby();
    l.schedule.clear();
    for (int i = 0; i < 64; ++i) l.schedule.push_back({0, static_cast<double>(i), i, i});
    Bytes b = written(l, writeLobbyState);
    // Hand-made: a host claiming 70 entries; the reader keeps 64 and still
    // finds the texts after them.
    const size_t countAt = b.size() - (2 + l.resultText.size()) - 1 - (2 + l.balladLines[0].size()) -
                           (2 + l.balladLines[1].size()) - (2 + l.balladLines[2].size()) -
                           (2 + l.balladTitle.size()) - 64 * kScheduleEntryBytes - 2;
    // Confirms the offset, worked out backwards from the end, before anything is patched; a
    // changed layout stops the test here.
    ASSERT_EQ(b[countAt] | (b[countAt + 1] << 8), 64);
    // The low byte is enough, since the high byte of 64 and of 70 is 0.
    b[countAt] = 70;
    const size_t after = countAt + 2 + 64 * kScheduleEntryBytes;
    // Six zeroed entries make the claim of 70 true. A reader that stopped after 64 would take
    // these zeros for the length of resultText and return it empty.
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(after), 6 * kScheduleEntryBytes, 0);
    ByteReader r(b);
    LobbyState out;
    ASSERT_TRUE(readLobbyState(r, out));
    EXPECT_EQ(out.schedule.size(), 64u);
    EXPECT_EQ(out.resultText, l.resultText);
    EXPECT_EQ(out.balladTitle, l.balladTitle);

    // The writer caps at 64.
    l.schedule.resize(80);
    Bytes capped = written(l, writeLobbyState);
    ByteReader rc(capped);
    ASSERT_TRUE(readLobbyState(rc, out));
    EXPECT_EQ(out.schedule.size(), 64u);
}

TEST(Codec, ShortDeedBlockFails) {
    // A lobby cut inside the last player's deed counters.
    LobbyState l = fx::lobby();
    Bytes b = written(l, writeLobbyState);
    // Everything behind the player table: schedule count and entries, result text, ballad line
    // count, lines and title. Dropping it and 10 bytes more ends the record within the last slot.
    const size_t tail = 2 + 3 * kScheduleEntryBytes + (2 + l.resultText.size()) + 1 +
                        (2 + l.balladLines[0].size()) + (2 + l.balladLines[1].size()) +
                        (2 + l.balladLines[2].size()) + (2 + l.balladTitle.size());
    b.resize(b.size() - tail - 10);
    ByteReader r(b);
    LobbyState out;
    EXPECT_FALSE(readLobbyState(r, out));
    // The fixture gives this slot 6 and 5000; after the failed read both counters are 0.
    EXPECT_EQ(out.players[5].divesAsDiver, 0);
    EXPECT_EQ(out.players[5].rescuePulls, 0);
}

TEST(Codec, LargestLobbyFitsTheSessionLimit) {
    // As large as the rules make it: six full names, 64 schedule entries, a
    // long ballad and long wreck texts.
    LobbyState l = fx::lobby();
    for (PlayerSlot& p : l.players) p.name = std::string(kMaxNameBytes, 'N');
    // Entries have a fixed encoded size, so blank ones take as much room as real ones.
    l.schedule.assign(64, song::Schedule::Entry{});
    l.balladLines.assign(60, std::string(100, 'b'));
    l.resultText = std::string(300, 'r');
    l.wreck.blurb = l.offers[0].blurb = l.offers[1].blurb = std::string(200, 'w');
    Bytes m = message(MsgId::Lobby);
    writeLobbyState(m, l);
    // Measured with the message id and against the session's default settings. Raising a cap or
    // adding a lobby field eats into this margin.
    EXPECT_LT(m.size(), net::Session::Config{}.maxPacketSize);
}
