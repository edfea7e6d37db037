// Random messages into the links, as a host's or a peer's packets: the client
// link's state must stay usable (indices inside the lists and the wreck), and
// the host link's game must survive anything its peers send.
#include "codec_fixtures.hpp"
#include "game/client_link.hpp"
#include "game/codec.hpp"
#include "game/host_link.hpp"
#include "game/wreck.hpp"
#include "link_test_util.hpp"

using namespace game;

namespace {

net::SessionEvent packet(int player, const uint8_t* d, size_t n) {
    net::SessionEvent e;
    e.type = net::SessionEvent::Packet;
    e.player = static_cast<uint8_t>(player);
    e.data.assign(d, d + n);
    return e;
}

// Traps when an index in the client's copies points outside its list, which ends the process so
// that the fuzzer keeps the input. Negative carried and roomIndex values pass, since they index
// nothing.
void checkClient(const ClientLink& c) {
    const Snapshot& s = c.snapshot();
    if (c.localSlot() >= kMaxPlayers) __builtin_trap();
    if (s.carried >= 0 && static_cast<size_t>(s.carried) >= s.items.size()) __builtin_trap();
    for (uint8_t i : s.basket)
        if (i >= s.items.size()) __builtin_trap();
    if (s.roomIndex >= 0 && static_cast<size_t>(s.roomIndex) >= c.wreck.rooms.size()) __builtin_trap();
    if (s.eelStates.size() > c.wreck.eelLairs.size()) __builtin_trap();
    if (c.lobby().diverSlot >= kMaxPlayers || c.lobby().schedule.size() > kMaxScheduleEntries) __builtin_trap();
}

}  // namespace

// The first byte picks the setup: bit 0 chooses the host link over the client link, and on the
// host bit 1 also gives the start command, so 3 is a host told to start and 0 a client. The
// remaining bytes are replayed as messages.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<song::Song> songs = link_test::songs();
    // Session and songs are built once and shared by all inputs, while the links are made anew for
    // each one.
    static net::Session session(link_test::sessionConfig());
    if (size < 1) return 0;
    const bool host = data[0] & 1;
    std::unique_ptr<HostLink> h;
    std::unique_ptr<ClientLink> c;
    double now = 10.0;
    std::vector<net::SessionEvent> first;
    if (host) {
        GameOptions o = GameOptions::shortVoyage();
        o.seed = 3;
        h = std::make_unique<HostLink>(session, songs, "Capitaine", o);
        for (int peer = 1; peer <= 2; ++peer) {
            Bytes hello = message(MsgId::Hello);
            put(hello, kProtocolVersion);
            writeString(hello, "Anne");
            first.push_back(packet(peer, hello.data(), hello.size()));
        }
        if (data[0] & 2) {
            Command start;
            start.kind = CMD_START;
            h->sendCommand(start);
        }
        h->update(first, now, 0.02f);
    } else {
        c = std::make_unique<ClientLink>(session, songs, "Anne");
        LobbyState l;
        l.phase = DIVE;
        // With a wreck in the first lobby, later snapshots are checked against a real layout
        // instead of an empty one.
        l.wreck = makeRandomWreck(5, 0, 0, 3);
        Bytes m = message(MsgId::Lobby);
        writeLobbyState(m, l);
        first.push_back(packet(0, m.data(), m.size()));
        c->update(first, now, 0.02f);
    }
    // Messages: a length byte, a peer byte, then the bytes.
    size_t i = 1;
    while (i + 2 <= size) {
        const size_t n = data[i];
        // Peers run from 0 to 6, one past the last of the six slots, so an out-of-range sender is
        // tried too.
        const int peer = data[i + 1] % 7;
        i += 2;
        // A length past the end is cut to what is left: with 6 bytes in total and a length of 10
        // at index 1, the body starts at index 3 and take is 3.
        const size_t take = n < size - i ? n : size - i;
        std::vector<net::SessionEvent> evs{packet(peer, data + i, take)};
        // An empty body becomes a connection change: odd peers leave and even ones join, in the
        // middle of the stream.
        if (take == 0) evs[0].type = (peer & 1) ? net::SessionEvent::Left : net::SessionEvent::Joined;
        i += take;
        now += 0.05;
        if (h) {
            h->update(evs, now, 0.05f);
            h->events.clear();
        } else {
            c->update(evs, now, 0.05f);
            checkClient(*c);
            c->events.clear();
        }
    }
    return 0;
}
