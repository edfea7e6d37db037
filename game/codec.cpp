/*
 * Turns events, controls, commands, sing results, lobby states and snapshots into bytes appended
 * to a growing buffer, and reads them back through a ByteReader. Nothing in the bytes names or
 * tags a field, so a writer and its reader must handle the same fields in the same order and
 * widths. Lists travel as a count followed by their elements, and writers cut long lists so that
 * the count fits. Readers don't stop at the first missing field: the failure stays in the
 * ByteReader and is returned at the end, so a record may be half filled when false comes back.
 * Some readers also replace unusable numbers with zero, which doesn't fail the read.
 */
#include "game/codec.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace game {

// A 16-bit byte count, then the bytes with no terminator. The cut at kMaxStringBytes counts bytes,
// not characters.
void writeString(Bytes& out, const std::string& s) {
    const size_t n = std::min(s.size(), kMaxStringBytes);
    put(out, static_cast<uint16_t>(n));
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

// The length is checked against what is left before any byte is touched. On a bad length the
// reader is failed and moved to its end, so that later fields aren't taken from the middle of the
// text.
std::string readString(ByteReader& r) {
    const uint16_t n = r.u16();
    if (!r.ok() || n > r.remaining()) {
        r.fail();
        r.toEnd();
        return {};
    }
    std::string s(reinterpret_cast<const char*>(r.here()), n);
    r.skip(n);
    return s;
}

// A negative leadByte means there is none, so 0 is still a real lead byte. With lead byte 3 and a
// tail of 5 bytes, head is 2 and the message is 7 bytes long.
Bytes messageWithBytes(MsgId id, const std::vector<uint8_t>& tail, int leadByte) {
    const size_t head = leadByte >= 0 ? 2 : 1;
    Bytes m(head + tail.size());
    m[0] = static_cast<uint8_t>(id);
    if (leadByte >= 0) m[1] = static_cast<uint8_t>(leadByte);
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!tail.empty()) std::memcpy(m.data() + head, tail.data(), tail.size());
    return m;
}

namespace {

// Caps at 255 before narrowing. A plain cast would turn 256 elements into a count of 0, and the
// reader would take the elements for the fields that follow.
uint8_t listCount(size_t n) { return static_cast<uint8_t>(std::min(n, kMaxListCount)); }

// The capped count is used for both the prefix and the copy, so the two agree even when the tail
// of a long list is dropped.
void writeBytes(Bytes& out, const std::vector<uint8_t>& v) {
    const uint8_t n = listCount(v.size());
    out.push_back(n);
    out.insert(out.end(), v.begin(), v.begin() + n);
}

// The count is one byte, so a damaged message can make the vector grow to 255 elements at most.
// readSnapshot ignores this result and relies on its own final r.ok().
bool readBytes(ByteReader& r, std::vector<uint8_t>& v) {
    const uint8_t n = r.u8();
    v.resize(n);
    if (n > 0) r.take(v.data(), n);
    return r.ok();
}

void writeFloats(Bytes& out, const std::vector<float>& v) {
    const uint8_t n = listCount(v.size());
    out.push_back(n);
    for (size_t i = 0; i < n; ++i) put(out, v[i]);
}

// Runs through the whole count even when the data gives out; the caller finds the failure in the
// reader afterwards.
void readFloats(ByteReader& r, std::vector<float>& v) {
    const uint8_t n = r.u8();
    v.resize(n);
    for (float& f : v) f = r.f32();
}

void writeVecs(Bytes& out, const std::vector<Vec2>& v) {
    const uint8_t n = listCount(v.size());
    out.push_back(n);
    for (size_t i = 0; i < n; ++i) putVec2(out, v[i]);
}

void readVecs(ByteReader& r, std::vector<Vec2>& v) {
    const uint8_t n = r.u8();
    v.resize(n);
    for (Vec2& p : v) p = r.vec2();
}

// The deed counters in their wire order.
template <class P, class Fn>
void forEachDeed(P& p, Fn&& fn) {
    // Taking the pointer type from a member of p gives const pointers when writing and mutable
    // ones when reading.
    decltype(&p.lost) ints[] = {&p.divesAsDiver, &p.itemsBasketed, &p.valueBasketed, &p.passedOut, &p.lost,
                       &p.bellsRung,    &p.markersPlaced, &p.winchStrokes,  &p.goodStrokes, &p.linesSung};
    for (auto* v : ints) fn(v);
    // Handed over by itself, so its type need not match the element type of the arrays around it.
    fn(&p.lineScoreSum);
    decltype(&p.lost) rest[] = {&p.linesOnTime,  &p.mapPiecesFound, &p.equipmentFound,    &p.cursedGoldFound,
                       &p.eelsCalmed,   &p.eelBites,       &p.sharkBites,        &p.ghostTouches,
                       &p.surprisesAnswered, &p.repairs,   &p.basketUnloads,     &p.rescuePulls};
    for (auto* v : rest) fn(v);
}

// An absent player is written in full as well, since the reader expects a complete record for each
// slot.
void writePlayer(Bytes& out, const PlayerSlot& p) {
    putBool(out, p.present);
    writeString(out, p.name);
    put(out, p.posts);
    put(out, p.voice);
    putBool(out, p.ready);
    put(out, p.vote);
    forEachDeed(p, [&](auto* v) { put(out, *v); });
}

void readPlayer(ByteReader& r, PlayerSlot& p) {
    p.present = r.boolean();
    p.name = readString(r);
    p.posts = r.u8();
    p.voice = r.u8();
    p.ready = r.boolean();
    p.vote = r.i8();
    // The deed block is read whole or not at all. If it is cut short the counters are cleared, so
    // no mix of new and old values remains.
    if (r.remaining() < kDeedBlockBytes) {
        p.clearDeeds();
        r.skip(kDeedBlockBytes);   // fails the read
        return;
    }
    // The width and type of each read come from the field's own type, which mirrors the put() in
    // writePlayer.
    forEachDeed(p, [&](auto* v) { *v = r.get<std::remove_pointer_t<decltype(v)>>(); });
}

}  // namespace

// 1 + 1 + 2 + 8 bytes, the 12 of kEventBytes.
void writeEvent(Bytes& out, const Event& e) {
    put(out, e.type);
    put(out, e.slot);
    put(out, e.arg);
    putVec2(out, e.pos);
}

bool readEvent(ByteReader& r, Event& e) {
    e.type = r.u8();
    e.slot = r.u8();
    e.arg = r.i16();
    e.pos.x = r.f32();
    e.pos.y = r.f32();
    return r.ok();
}

// Two stick floats, facing, flags and voice level: 8 + 4 + 1 + 1 = 14 bytes, as in kControlBytes.
void writeControl(Bytes& out, const Control& c) {
    putVec2(out, c.stick);
    put(out, c.facing);
    // One bit per held input. Lamp and lower together give 1 + 16 = 17, and readControl shifts the
    // same positions back out.
    const uint8_t flags = static_cast<uint8_t>((c.lamp ? 1 : 0) | (c.hold ? 2 : 0) | (c.slack ? 4 : 0) |
                                               (c.take ? 8 : 0) | (c.lower ? 16 : 0) | (c.patch ? 32 : 0));
    put(out, flags);
    put(out, c.voiceLevel);
}

bool readControl(ByteReader& r, Control& c) {
    c.stick.x = r.f32();
    c.stick.y = r.f32();
    c.facing = r.f32();
    const uint8_t flags = r.u8();
    c.voiceLevel = r.u8();
    const float len = std::sqrt(c.stick.x * c.stick.x + c.stick.y * c.stick.y);
    // The test is negated so that a NaN length fails it too. The extra 0.01 allows for rounding in
    // a unit stick. A longer stick is zeroed, not shortened: (1, 1) has length 1.41 and becomes no
    // movement.
    if (!(len <= 1.01f)) c.stick = Vec2{};
    // Facing can become the diver's heading in moveOnBottom, so infinity and NaN stop here.
    if (!std::isfinite(c.facing)) c.facing = 0.0f;
    c.lamp = flags & 1;
    c.hold = (flags >> 1) & 1;
    c.slack = (flags >> 2) & 1;
    c.take = (flags >> 3) & 1;
    c.lower = (flags >> 4) & 1;
    c.patch = (flags >> 5) & 1;
    // Reports missing bytes alone; a stick or facing replaced above still counts as a good read.
    return r.ok();
}

void writeCommand(Bytes& out, const Command& c) {
    put(out, c.kind);
    put(out, c.arg);
    put(out, c.value);
    putVec2(out, c.pos);
    writeString(out, c.text);
}

bool readCommand(ByteReader& r, Command& c) {
    c.kind = r.u8();
    c.arg = r.i16();
    c.value = r.f32();
    c.pos = r.vec2();
    c.text = readString(r);
    // Out of range means 0 here, not the nearest bound: 1.5 becomes 0. NaN fails both comparisons
    // and ends up as 0 as well.
    if (!(c.value >= 0.0f && c.value <= 1.0f)) c.value = 0.0f;
    // Checks for finite numbers only; the limits of the map are applied where a marker command is
    // handled.
    if (!std::isfinite(c.pos.x) || !std::isfinite(c.pos.y)) c.pos = Vec2{};
    return r.ok();
}

void writeSingResults(Bytes& out, const std::vector<voice::BeatScore>& beats,
                      const std::vector<voice::LineScore>& lines) {
    // The first 64 beats are kept and the rest dropped. The same capped number goes into the count
    // and the loop.
    const size_t b = std::min(beats.size(), kMaxBeatScores);
    out.push_back(static_cast<uint8_t>(b));
    for (size_t i = 0; i < b; ++i) {
        put(out, static_cast<int64_t>(beats[i].beat));
        // Scores shrink to one byte, so the reader gets back a multiple of 1/255, not the exact
        // float.
        out.push_back(voice::scoreByte(beats[i].score));
    }
    const size_t l = std::min(lines.size(), kMaxLineScores);
    out.push_back(static_cast<uint8_t>(l));
    for (size_t i = 0; i < l; ++i) {
        put(out, static_cast<int64_t>(lines[i].counter));
        out.push_back(voice::scoreByte(lines[i].score));
        put(out, lines[i].offset);
        putBool(out, lines[i].onsetFound);
    }
}

bool readSingResults(ByteReader& r, std::vector<voice::BeatScore>& beats, std::vector<voice::LineScore>& lines) {
    // The count is taken as sent, up to 255, and isn't held to the writer's limit of 64; the same
    // goes for the lines below.
    beats.resize(r.u8());
    for (voice::BeatScore& b : beats) {
        b.beat = r.i64();
        // Undoes the one-byte score: 255 gives 1.0 and 51 gives 0.2.
        b.score = static_cast<float>(r.u8()) / 255.0f;
    }
    lines.resize(r.u8());
    for (voice::LineScore& l : lines) {
        l.counter = r.i64();
        l.score = static_cast<float>(r.u8()) / 255.0f;
        l.offset = r.f32();
        l.onsetFound = r.boolean();
        // Keeps NaN and infinity out of whatever is later computed from the offset.
        if (!std::isfinite(l.offset)) l.offset = 0.0f;
    }
    return r.ok();
}

void writeWreckSpec(Bytes& out, const WreckSpec& w) {
    put(out, w.seed);
    put(out, w.hazards);
    putBool(out, w.story);
    writeString(out, w.name);
    writeString(out, w.blurb);
}

bool readWreckSpec(ByteReader& r, WreckSpec& w) {
    w.seed = r.i32();
    w.hazards = r.u16();
    w.story = r.boolean();
    w.name = readString(r);
    w.blurb = readString(r);
    return r.ok();
}

void writeLobbyState(Bytes& out, const LobbyState& l) {
    put(out, l.changeCounter);
    put(out, l.phase);
    put(out, l.deadline);
    put(out, l.campaignSeed);
    // From here several ints are narrowed to 16 or 8 bits. Their values must fit those widths,
    // because nothing is clamped before the cast.
    put(out, static_cast<int16_t>(l.campaignLength));
    put(out, static_cast<int16_t>(l.divesDone));
    putBool(out, l.storyWreck);
    writeWreckSpec(out, l.wreck);
    // The count can go up to 255, but at most two specs follow it. An offerCount of 3 sends the
    // byte 3 and two specs; readLobbyState applies the same limit of 2, and the two must change
    // together.
    const int offers = std::clamp(l.offerCount, 0, 255);
    out.push_back(static_cast<uint8_t>(offers));
    for (int i = 0; i < std::min(offers, 2); ++i) writeWreckSpec(out, l.offers[static_cast<size_t>(i)]);
    put(out, l.equipment);
    put(out, static_cast<int16_t>(l.curse));
    put(out, static_cast<int16_t>(l.mapPieces));
    put(out, l.score);
    put(out, l.cursedGoldValue);
    putBool(out, l.bellRaised);
    put(out, static_cast<int16_t>(l.songIndex));
    putBool(out, l.silence);
    put(out, static_cast<int8_t>(l.diverSlot));
    put(out, static_cast<int8_t>(l.diverChoice));
    putBool(out, l.shortGame);
    // The slots are a fixed array, so no count is sent; both ends must be built with the same
    // number of players.
    for (const PlayerSlot& p : l.players) writePlayer(out, p);
    const size_t entries = std::min(l.schedule.size(), kMaxScheduleEntries);
    put(out, static_cast<uint16_t>(entries));
    for (size_t i = 0; i < entries; ++i) {
        const song::Schedule::Entry& e = l.schedule[i];
        // 4 + 8 + 8 + 8 bytes, matching kScheduleEntryBytes.
        put(out, static_cast<int32_t>(e.song));
        put(out, e.start);
        put(out, static_cast<int64_t>(e.beat));
        put(out, static_cast<int64_t>(e.line));
    }
    writeString(out, l.resultText);
    const size_t lines = std::min(l.balladLines.size(), kMaxListCount);
    out.push_back(static_cast<uint8_t>(lines));
    for (size_t i = 0; i < lines; ++i) writeString(out, l.balladLines[i]);
    writeString(out, l.balladTitle);
}

bool readLobbyState(ByteReader& r, LobbyState& l) {
    l.changeCounter = r.i32();
    l.phase = r.u8();
    l.deadline = r.f64();
    l.campaignSeed = r.i32();
    l.campaignLength = r.i16();
    l.divesDone = r.i16();
    l.storyWreck = r.boolean();
    readWreckSpec(r, l.wreck);
    l.offerCount = r.u8();
    // Must take as many specs as writeLobbyState wrote, or every later field is read from the
    // wrong place.
    for (int i = 0; i < std::min(l.offerCount, 2); ++i) readWreckSpec(r, l.offers[static_cast<size_t>(i)]);
    l.equipment = r.u8();
    l.curse = r.i16();
    l.mapPieces = r.i16();
    l.score = r.i32();
    l.cursedGoldValue = r.i32();
    l.bellRaised = r.boolean();
    l.songIndex = r.i16();
    l.silence = r.boolean();
    l.diverSlot = r.i8();
    l.diverChoice = r.i8();
    l.shortGame = r.boolean();
    for (PlayerSlot& p : l.players) readPlayer(r, p);
    // Every entry is consumed so the fields after the schedule stay aligned;
    // only the first 64 are kept.
    const uint16_t entries = r.u16();
    l.schedule.clear();
    // The count comes off the wire and can be 65535, so the memory set aside is capped at what
    // will be kept.
    l.schedule.reserve(std::min<size_t>(entries, kMaxScheduleEntries));
    // Stopping at the first failed read keeps a false count from spinning through thousands of
    // empty entries.
    for (uint16_t i = 0; i < entries && r.ok(); ++i) {
        song::Schedule::Entry e;
        e.song = r.i32();
        e.start = r.f64();
        e.beat = r.i64();
        e.line = r.i64();
        if (r.ok() && l.schedule.size() < kMaxScheduleEntries) l.schedule.push_back(e);
    }
    l.resultText = readString(r);
    const uint8_t lines = r.u8();
    l.balladLines.clear();
    // A line whose read fails is still appended, but the loop ends there and the record is
    // reported as bad.
    for (uint8_t i = 0; i < lines && r.ok(); ++i) l.balladLines.push_back(readString(r));
    l.balladTitle = readString(r);
    return r.ok();
}

void writeSnapshot(Bytes& out, const Snapshot& s) {
    put(out, s.hostTime);
    put(out, s.air);
    put(out, s.pumpRate);
    put(out, s.airSupply);
    put(out, s.airUse);
    put(out, s.rope);
    put(out, s.hoseLength);
    put(out, s.hoseSlack);
    putBool(out, s.hoseSnagged);
    put(out, s.diveTime);
    putBool(out, s.timeUp);
    put(out, s.diverState);
    putVec2(out, s.diverPos);
    put(out, s.diverHeight);
    put(out, s.diverHeading);
    put(out, s.carried);
    // timeUp travels twice, as its own byte above and as bit 16 here. readSnapshot uses the byte
    // and passes over the bit.
    const uint8_t flags = static_cast<uint8_t>((s.onLine ? 1 : 0) | (s.lampOn ? 2 : 0) | (s.holding ? 4 : 0) |
                                               (s.stunned ? 8 : 0) | (s.timeUp ? 16 : 0) | (s.handActive ? 32 : 0) |
                                               (s.fiddlerActive ? 64 : 0) | (s.entered ? 128 : 0));
    put(out, flags);
    put(out, s.rescueTimer);
    put(out, s.rescueProgress);
    writeBytes(out, s.basket);
    const size_t items = std::min(s.items.size(), kMaxListCount);
    out.push_back(static_cast<uint8_t>(items));
    // Each item takes 3 + 8 = 11 bytes, the factor used in snapshotMessageBytes.
    for (size_t i = 0; i < items; ++i) {
        put(out, s.items[i].kind);
        put(out, s.items[i].sub);
        put(out, s.items[i].state);
        putVec2(out, s.items[i].pos);
    }
    putVec2(out, s.sharkPos);
    put(out, s.sharkHeading);
    put(out, s.sharkState);
    put(out, s.sharkInterest);
    writeBytes(out, s.eelStates);
    writeFloats(out, s.eelCalm);
    writeVecs(out, s.ghosts);
    put(out, s.ghostMood);
    put(out, s.surgeState);
    put(out, s.surgeTime);
    put(out, s.roomIndex);
    put(out, s.roomState);
    writeBytes(out, s.collapsedRooms);
    put(out, s.handAnswers);
    put(out, s.fiddlerAnswers);
    writeBytes(out, s.leaks);
    put(out, s.patchProgress);
    writeVecs(out, s.markers);
    put(out, s.basketAtSurface);
    // Fixed in number, so it has no count and is part of kSnapshotFixedBytes.
    for (uint8_t v : s.voiceLevels) put(out, v);
}

bool readSnapshot(ByteReader& r, Snapshot& s) {
    s.hostTime = r.f64();
    s.air = r.f32();
    s.pumpRate = r.f32();
    s.airSupply = r.f32();
    s.airUse = r.f32();
    s.rope = r.f32();
    s.hoseLength = r.f32();
    s.hoseSlack = r.f32();
    s.hoseSnagged = r.boolean();
    s.diveTime = r.f32();
    s.timeUp = r.boolean();
    s.diverState = r.u8();
    s.diverPos = r.vec2();
    s.diverHeight = r.f32();
    s.diverHeading = r.f32();
    s.carried = r.i8();
    const uint8_t flags = r.u8();
    s.onLine = flags & 1;
    s.lampOn = (flags >> 1) & 1;
    s.holding = (flags >> 2) & 1;
    s.stunned = (flags >> 3) & 1;
    s.handActive = (flags >> 5) & 1;
    s.fiddlerActive = (flags >> 6) & 1;
    s.entered = (flags >> 7) & 1;
    s.rescueTimer = r.f32();
    s.rescueProgress = r.f32();
    readBytes(r, s.basket);
    // Resizing first lets the loop fill the items in place; the one-byte count bounds it at 255.
    s.items.resize(r.u8());
    for (Item& it : s.items) {
        it.kind = r.u8();
        it.sub = r.u8();
        it.state = r.u8();
        it.pos = r.vec2();
    }
    s.sharkPos = r.vec2();
    s.sharkHeading = r.f32();
    s.sharkState = r.u8();
    s.sharkInterest = r.f32();
    readBytes(r, s.eelStates);
    readFloats(r, s.eelCalm);
    readVecs(r, s.ghosts);
    s.ghostMood = r.u8();
    s.surgeState = r.u8();
    s.surgeTime = r.f32();
    s.roomIndex = r.i8();
    s.roomState = r.u8();
    readBytes(r, s.collapsedRooms);
    s.handAnswers = r.u8();
    s.fiddlerAnswers = r.u8();
    readBytes(r, s.leaks);
    s.patchProgress = r.f32();
    readVecs(r, s.markers);
    s.basketAtSurface = r.u8();
    for (uint8_t& v : s.voiceLevels) v = r.u8();
    return r.ok();
}

// Adds up the size without writing anything. With empty lists it is 1 + 115 = 116; three items and
// two markers add 33 and 16, making 165. A change to a field or element in writeSnapshot must be
// carried over here or into kSnapshotFixedBytes.
size_t snapshotMessageBytes(const Snapshot& s) {
    // The same cap as the writers use, so elements that are cut off aren't counted.
    auto n = [](size_t c) { return std::min(c, kMaxListCount); };
    return 1 + kSnapshotFixedBytes + n(s.basket.size()) + 11 * n(s.items.size()) + n(s.eelStates.size()) +
           4 * n(s.eelCalm.size()) +
           8 * n(s.ghosts.size()) + n(s.collapsedRooms.size()) + n(s.leaks.size()) + 8 * n(s.markers.size());
}

}  // namespace game
