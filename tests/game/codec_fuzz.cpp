// One fuzz target per record reader (chosen at build time by VN_FUZZ_READER):
// the input is read as the record itself, and is also used to patch and cut
// a populated record, so the mutations reach the later fields too.
#include <cmath>
#include <cstring>

#include "codec_fixtures.hpp"
#include "game/codec.hpp"

using namespace game;

namespace {

// Reads one record; a record read whole is written again and must read back
// to the same bytes.
template <class Read, class Write>
void check(const uint8_t* data, size_t size, Read read, Write write) {
    ByteReader r(data, size);
    const bool ok = read(r);
    if (r.position() > size) __builtin_trap();
    if (!ok) return;
    Bytes again;
    write(again);
    ByteReader r2(again);
    if (!read(r2)) __builtin_trap();
    Bytes third;
    write(third);
    if (third != again) __builtin_trap();
}

void readOne(const uint8_t* data, size_t size) {
#if VN_FUZZ_READER == 0
    Event e;
    check(data, size, [&](ByteReader& r) { e = Event{}; return readEvent(r, e); },
          [&](Bytes& b) { writeEvent(b, e); });
#elif VN_FUZZ_READER == 1
    Control c;
    check(data, size, [&](ByteReader& r) { c = Control{}; return readControl(r, c); },
          [&](Bytes& b) { writeControl(b, c); });
    if (!(length(c.stick) <= 1.01f)) __builtin_trap();
#elif VN_FUZZ_READER == 2
    Command c;
    check(data, size, [&](ByteReader& r) { c = Command{}; return readCommand(r, c); },
          [&](Bytes& b) { writeCommand(b, c); });
    if (!(c.value >= 0.0f && c.value <= 1.0f)) __builtin_trap();
#elif VN_FUZZ_READER == 3
    std::vector<voice::BeatScore> beats;
    std::vector<voice::LineScore> lines;
    ByteReader r(data, size);
    if (readSingResults(r, beats, lines) && (beats.size() > 255 || lines.size() > 255)) __builtin_trap();
#elif VN_FUZZ_READER == 4
    WreckSpec w;
    check(data, size, [&](ByteReader& r) { w = WreckSpec{}; return readWreckSpec(r, w); },
          [&](Bytes& b) { writeWreckSpec(b, w); });
#elif VN_FUZZ_READER == 5
    LobbyState l;
    check(data, size, [&](ByteReader& r) { l = LobbyState{}; return readLobbyState(r, l); },
          [&](Bytes& b) { writeLobbyState(b, l); });
    if (l.schedule.size() > kMaxScheduleEntries) __builtin_trap();
#elif VN_FUZZ_READER == 6
    Snapshot s;
    check(data, size, [&](ByteReader& r) { s = Snapshot{}; return readSnapshot(r, s); },
          [&](Bytes& b) { writeSnapshot(b, s); });
#endif
}

Bytes fixture() {
    Bytes b;
#if VN_FUZZ_READER == 0
    writeEvent(b, codec_fixtures::event());
#elif VN_FUZZ_READER == 1
    writeControl(b, codec_fixtures::control());
#elif VN_FUZZ_READER == 2
    writeCommand(b, codec_fixtures::command());
#elif VN_FUZZ_READER == 3
    writeSingResults(b, codec_fixtures::beats(), codec_fixtures::lines());
#elif VN_FUZZ_READER == 4
    writeWreckSpec(b, codec_fixtures::spec(7, "La Mouette"));
#elif VN_FUZZ_READER == 5
    writeLobbyState(b, codec_fixtures::lobby());
#elif VN_FUZZ_READER == 6
    writeSnapshot(b, codec_fixtures::snapshot());
#endif
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as the record.
    readOne(data, size);
    // The input as patches on a populated record: a cut length, then
    // (offset, byte) pairs. The copy is exactly as long as the reader may read.
    static const Bytes base = fixture();
    if (size < 2) return 0;
    Bytes b = base;
    const size_t cut = (size_t(data[0]) | size_t(data[1]) << 8) % (b.size() + 1);
    for (size_t i = 2; i + 2 < size && !b.empty(); i += 3)
        b[(size_t(data[i]) | size_t(data[i + 1]) << 8) % b.size()] = data[i + 2];
    b.resize(cut == 0 ? b.size() : cut);
    Bytes exact(b.begin(), b.end());
    exact.shrink_to_fit();
    readOne(exact.data(), exact.size());
    return 0;
}
