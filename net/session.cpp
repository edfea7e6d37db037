/*
 * Runs one ENet host at a time, either as a game host with numbered player slots or as a client
 * with a single peer, and reports what happens as SessionEvents. Each poll ticks the join-code
 * client, services ENet within a time limit, watches the peers when hosting, and then hands over
 * queued events. Datagrams pass interceptDatagram before ENet parses them; it finds the polling
 * session through a thread-local pointer. Slots and the marks stored in the peers must agree, and
 * an event counts for a player only when they do. Closing tells the peers first and then destroys
 * the host.
 */
#include "net/session.hpp"

#include "net/address.hpp"
#include "net/enet_init.hpp"
#include "net/join_code.hpp"
#include "net/join_code_client.hpp"
#include "net/log.hpp"
#include "net/name_lookup.hpp"

#include <enet/enet.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <random>

namespace net {
namespace {

// Marks a peer that was refused or dropped while its disconnect is still under way. With at most
// 64 players it cannot equal a slot number.
constexpr uintptr_t kRefusedMark = 255;
// Channel 0 carries reliable packets and channel 1 unreliable ones; see Impl::send.
constexpr size_t kChannels = 2;

// The peer's data pointer holds a small integer, not an address, so there is nothing to free. 0
// means no slot.
uint8_t slotMark(const ENetPeer* p) { return static_cast<uint8_t>(reinterpret_cast<uintptr_t>(p->data)); }
void setSlotMark(ENetPeer* p, uintptr_t slot) { p->data = reinterpret_cast<void*>(slot); }

std::string peerText(const ENetPeer* p) {
    return addressText(Address{p->address.host, p->address.port});
}

// Starts ENet's throttle at full scale and sets its deceleration to 0, so a rising round-trip time
// does not make ENet discard unreliable packets.
void configurePeer(ENetPeer* p) {
    enet_peer_throttle_configure(p, 5000, 2, 0);
    p->packetThrottle = ENET_PEER_PACKET_THROTTLE_SCALE;
}

// The 0 keeps ENet's default retry limit; the other two values bound how long an unacknowledged
// reliable command may wait before the peer counts as gone.
void setJoinTimeouts(ENetPeer* p) { enet_peer_timeout(p, 0, 3000, Session::kJoinTimeoutMs); }

SessionEvent closedEvent(const std::string& address, Reason r, bool neverConnected) {
    SessionEvent ev;
    ev.type = SessionEvent::Closed;
    ev.text = address;
    ev.reason = r;
    ev.neverConnected = neverConnected;
    return ev;
}

// The join nonce only has to be unguessable; it comes from the system's
// random source.
uint32_t randomNonce() {
    uint32_t v = 0;
    for (;;) {
        const ssize_t n = getrandom(&v, sizeof v, 0);
        if (n == static_cast<ssize_t>(sizeof v)) return v;
        // A signal can interrupt the call before it gives any bytes; that is worth another try,
        // while other failures fall through to random_device.
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    std::random_device rd;
    return rd();
}

} // namespace

int ENET_CALLBACK interceptDatagram(ENetHost* host, ENetEvent* event);

// Holds everything a session owns. host is null when idle and also while a join by name is still
// being looked up, so Joining does not imply an open host. hostPeer belongs to a client and slots
// to a game host; both point into memory owned by host and must be cleared before or together with
// it.
struct Session::Impl final : JoinCodeClient::Wire {
    int32_t maxPlayers;
    uint32_t version;
    std::string rendezvous;
    bool forceRelay;
    size_t maxPacketSize;
    int32_t enetPeers;

    int32_t state = Session::Idle;
    ENetHost* host = nullptr;
    ENetPeer* hostPeer = nullptr;
    // Indexed by player number. Entry 0 stays null, since freeSlot hands out numbers from 1.
    std::vector<ENetPeer*> slots;
    std::vector<std::string> slotText;
    std::string address;
    // Filled by the join-code client through queueEvent and emptied by flush, because the client
    // has no access to poll's output list.
    std::vector<SessionEvent> queued;
    JoinCodeClient join;
    FloodGuard guard;
    Resolver resolver;
    uint32_t lookupMs;
    // A join by host name: the name being looked up, and the port to join.
    NameLookup lookup;
    uint16_t lookupPort = 0;
    // Per ENet peer of a host: since when it is half-open, leaving, or
    // holding too much, and which connection that was.
    struct PeerWatch {
        // ENet reuses its peer structs, so the connection id tells a new connection from the one
        // watched before.
        uint32_t connectId = 0;
        int32_t phase = 0;      // 1 half-open, 2 leaving
        uint32_t since = 0;
        // 0 means the peer is not holding too much at present.
        uint32_t heldSince = 0;
    };
    std::vector<PeerWatch> watch;
    uint32_t lastNotice = 0;
    int32_t quietNotices = 0;

    // Members are initialised in the order of their declaration, so maxPlayers must stay declared
    // ahead of slots and slotText, which take its clamped value as their size. The upper bound of
    // 4095 is the most peers enet_host_create accepts.
    explicit Impl(const Session::Config& c)
        : maxPlayers(std::clamp<int32_t>(c.maxPlayers, 1, 64)),
          version(c.version),
          rendezvous(c.rendezvous),
          forceRelay(c.forceRelay),
          maxPacketSize(c.maxPacketSize),
          enetPeers(std::clamp<int32_t>(c.enetPeers, 1, 4095)),
          slots(static_cast<size_t>(maxPlayers), nullptr),
          slotText(static_cast<size_t>(maxPlayers)),
          join(*this, c.version, c.rendezvous, c.forceRelay, c.resolver, c.lookupMs),
          guard(c.flood),
          resolver(c.resolver),
          lookupMs(c.lookupMs) {}

    ENetHost* makeHost(const ENetAddress* bind, size_t peers) {
        // The two zeros leave bandwidth unlimited in both directions.
        ENetHost* h = enet_host_create(bind, peers, kChannels, 0, 0);
        if (h == nullptr) return nullptr;
        h->maximumPacketSize = maxPacketSize;
        // Room for one whole largest message while the next is coming in;
        // ENet's default lets a peer park 32 MB with us.
        h->maximumWaitingData = 2 * maxPacketSize;
        // A crew may share one NAT, and every relayed player comes from the
        // relay's address; a couple more for players just leaving.
        h->duplicatePeers = static_cast<size_t>(maxPlayers) + 2;
        return h;
    }

    // Lines about strangers: at most one a second, however many there are.
    // A state line (not an event) is not counted among those left out.
    void notice(const std::string& line, bool event = true) {
        const uint32_t now = enet_time_get();
        if (lastNotice != 0 && !atOrAfter(now, lastNotice + 1000)) {
            // Adds 1 for an event and 0 for a state line.
            quietNotices += event;
            return;
        }
        // 0 stands for "no line yet", so a clock that reads exactly 0 is stored as 1.
        lastNotice = now == 0 ? 1 : now;
        logLine(quietNotices > 0 ? line + " (" + std::to_string(quietNotices) + " more like it not shown)" : line);
        quietNotices = 0;
    }

    // Ends a peer at once: its slot, if it had one, is reported as left.
    void resetPeer(ENetPeer* p, const char* why, std::vector<SessionEvent>& out) {
        const uint8_t slot = slotMark(p);
        if (slot >= 1 && holds(slot, p)) {
            slots[slot] = nullptr;
            logLine("Player " + std::to_string(slot) + " reset (" + why + ")");
            SessionEvent ev;
            ev.type = SessionEvent::Left;
            ev.player = slot;
            ev.text = slotText[slot];
            ev.reason = Reason::ConnectionLost;
            out.push_back(std::move(ev));
        } else {
            notice("Reset a connection from " + peerText(p) + " (" + why + ")");
        }
        setSlotMark(p, 0);
        enet_peer_disconnect_now(p, static_cast<uint32_t>(Reason::ConnectionLost));
    }

    // Counts the commands ENet keeps back on each channel because something before them, or a
    // fragment of them, has not arrived. enet_list_size walks its list, so the cost grows with
    // what is held.
    static size_t heldCommands(const ENetPeer* p) {
        size_t n = 0;
        for (size_t c = 0; c < p->channelCount; ++c) {
            ENetChannel& ch = p->channels[c];
            n += enet_list_size(&ch.incomingReliableCommands) + enet_list_size(&ch.incomingUnreliableCommands);
        }
        return n;
    }

    // Host only, after each poll: floods, half-open and silent leaving peers,
    // and peers whose held data keeps growing.
    void watchPeers(std::vector<SessionEvent>& out) {
        const uint32_t now = enet_time_get();
        for (uint64_t key : guard.takePersistent(now)) {
            const Address a = addressFromKey(key);
            notice("Shut out " + addressText(a) + " for " + std::to_string(guard.budget().banMs / 1000) +
                   " s (sends far more than the game does)");
            for (size_t i = 0; i < host->peerCount; ++i) {
                ENetPeer* p = &host->peers[i];
                // Both address and port must match, so other players behind the same NAT keep
                // their connections.
                if (p->state != ENET_PEER_STATE_DISCONNECTED && p->address.host == a.ip && p->address.port == a.port)
                    resetPeer(p, "flooding", out);
            }
        }
        // host() empties the list, so the first poll of a new host sizes it to that host's peers.
        if (watch.size() != host->peerCount) watch.assign(host->peerCount, PeerWatch{});
        int32_t waiting = 0;
        for (size_t i = 0; i < host->peerCount; ++i) {
            ENetPeer* p = &host->peers[i];
            PeerWatch& w = watch[i];
            const ENetPeerState st = p->state;
            int32_t phase = 0;
            // Relies on the order of ENet's states: connecting, acknowledging, pending and
            // succeeded lie side by side, just before connected.
            if (st >= ENET_PEER_STATE_CONNECTING && st <= ENET_PEER_STATE_CONNECTION_SUCCEEDED) phase = 1;
            if (st == ENET_PEER_STATE_DISCONNECT_LATER || st == ENET_PEER_STATE_DISCONNECTING ||
                st == ENET_PEER_STATE_ACKNOWLEDGING_DISCONNECT)
                phase = 2;
            // The clock restarts for a new connection or a change of phase. A peer half-open since
            // 1000 that starts leaving at 3000 is timed from 3000, not from 1000.
            if (phase == 0 || w.connectId != p->connectID || w.phase != phase) {
                w.connectId = p->connectID;
                w.phase = phase;
                w.since = now;
            }
            if (phase != 0) {
                ++waiting;
                if (atOrAfter(now, w.since + Session::kHandshakeMs)) {
                    // enet_peer_reset leaves the data pointer alone, so the mark is cleared by
                    // hand; otherwise the next connection in this struct would begin with an old
                    // one.
                    setSlotMark(p, 0);
                    enet_peer_reset(p);
                    w = PeerWatch{};
                }
                continue;
            }
            // Peers that are unused or already disconnected on ENet's side hold nothing worth
            // timing.
            if (st != ENET_PEER_STATE_CONNECTED) {
                w.heldSince = 0;
                continue;
            }
            const size_t held = heldCommands(p);
            // maximumWaitingData is twice the largest packet, so half of it is one whole packet:
            // with a 1 MB limit per packet, a peer is heavy once more than 1 MB is waiting.
            const bool heavy = held > Session::kHeldSoft || p->totalWaitingData > host->maximumWaitingData / 2;
            if (!heavy) {
                w.heldSince = 0;
                continue;
            }
            if (w.heldSince == 0) w.heldSince = now == 0 ? 1 : now;
            // Passing the hard limit ends the peer at once. Below it, being heavy has to last
            // persistMs without a break, since one lighter poll sets heldSince back to 0.
            if (held > Session::kHeldHard || atOrAfter(now, w.heldSince + guard.budget().persistMs)) {
                guard.ban(addressKey(Address{p->address.host, p->address.port}), now);
                resetPeer(p, "holds ever more unfinished data", out);
                w = PeerWatch{};
            }
        }
        if (waiting >= 4) notice(std::to_string(waiting) + " connections half-open or being refused", false);
    }

    // JoinCodeClient::Wire
    void sendDatagram(const Address& to, const std::vector<uint8_t>& bytes) override {
        if (host == nullptr) return;
        ENetAddress a{};
        a.host = to.ip;
        a.port = to.port;
        ENetBuffer b;
        // ENetBuffer has no const pointer, but sending only reads the bytes.
        b.data = const_cast<uint8_t*>(bytes.data());
        b.dataLength = bytes.size();
        enet_socket_send(host->socket, &a, &b, 1);
    }
    Address localAddressToward(const Address& server) override {
        // The net:: is needed: without it the name would find this member function again.
        return net::localAddressToward(server, host ? host->address.port : 0);
    }
    bool connect(const Address& to) override {
        if (host == nullptr) return false;
        ENetAddress a{};
        a.host = to.ip;
        a.port = to.port;
        // The version travels as the connect data, which the host compares with its own in
        // onConnect. Success here means only that the handshake has begun; its outcome arrives as
        // an event in poll.
        hostPeer = enet_host_connect(host, &a, kChannels, version);
        if (hostPeer == nullptr) return false;
        setJoinTimeouts(hostPeer);
        return true;
    }
    void queueEvent(SessionEvent ev) override { queued.push_back(std::move(ev)); }

    // Opens the client host and starts ENet's connection to the host.
    bool connectTo(const Address& to, std::string& error) {
        // One peer is enough for a client. With no address given, the system picks a port when the
        // first datagram is sent.
        host = makeHost(nullptr, 1);
        if (host == nullptr) {
            error = "could not create network client";
            return false;
        }
        ENetAddress a{};
        a.host = to.ip;
        a.port = to.port;
        hostPeer = enet_host_connect(host, &a, kChannels, version);
        if (hostPeer == nullptr) {
            error = "could not start connection";
            // Destroys the host just made and returns the state to Idle, so a failed start leaves
            // nothing behind.
            close();
            return false;
        }
        setJoinTimeouts(hostPeer);
        state = Session::Joining;
        logLine("Connecting to " + address);
        return true;
    }

    // A join by name: once the lookup has ended, the connection starts or
    // the join ends as a host that never answered would.
    void finishLookup(std::vector<SessionEvent>& out) {
        uint32_t ip = 0;
        const LookupResult r = lookup.poll(enet_time_get(), ip);
        if (r == LookupResult::Pending) return;
        Reason why = r == LookupResult::NotFound ? Reason::HostNotFound : Reason::NameServerSilent;
        std::string error;
        if (r == LookupResult::Found) {
            // On success the state stays Joining and the connect or disconnect event decides the
            // rest.
            if (connectTo(Address{ip, lookupPort}, error)) return;
            // The name was found but ENet could not start, so neither lookup reason fits; the log
            // line uses the error text instead.
            why = Reason::ConnectionLost;
        }
        logLine("Could not join " + address + " (" + (error.empty() ? reasonText(why) : error.c_str()) + ")");
        close();
        // close leaves address as it was, so it can still name the target here.
        out.push_back(closedEvent(address, why, true));
    }

    void flush(std::vector<SessionEvent>& out, bool checkFailure) {
        for (SessionEvent& e : queued) out.push_back(std::move(e));
        queued.clear();
        // ConnectionLost is the join-code client's value for "nothing has failed", so any other
        // reason means that the join is over.
        if (!checkFailure || join.failure() == Reason::ConnectionLost || host == nullptr) return;
        // Copied before close, which resets the join-code client and its failure with it.
        const Reason r = join.failure();
        logLine("Could not join " + address + " (" + reasonText(r) + ")");
        close();
        out.push_back(closedEvent(address, r, true));
    }

    // Gives the lowest free number from 1 up: with maxPlayers 4 that is 1, 2 or 3, so three guests
    // fit. Returns -1 when all are taken.
    int32_t freeSlot() const {
        for (int32_t s = 1; s < maxPlayers; ++s)
            if (slots[static_cast<size_t>(s)] == nullptr) return s;
        return -1;
    }

    bool holds(uint8_t slot, const ENetPeer* p) const {
        // The range check must come first, because the mark 255 would index past the end.
        // Comparing the pointer as well rejects a mark whose slot has been emptied or given to
        // another peer.
        return slot < maxPlayers && slots[slot] == p;
    }

    void onConnect(ENetPeer* p, uint32_t data, std::vector<SessionEvent>& out) {
        if (state == Session::Hosting) {
            const int32_t slot = freeSlot();
            // ConnectionLost stands for "not refused" here. A full host answers ServerFull even to
            // a different version, as that is tested first.
            Reason refuse = Reason::ConnectionLost;
            if (slot < 0)
                refuse = Reason::ServerFull;
            else if (data != version)
                refuse = Reason::DifferentVersion;
            const std::string text = peerText(p);
            if (refuse != Reason::ConnectionLost) {
                notice("Refused a connection from " + text + " (" + reasonText(refuse) + ")");
                SessionEvent ev;
                ev.type = SessionEvent::Refused;
                ev.text = text;
                ev.reason = refuse;
                out.push_back(std::move(ev));
                // This disconnect is a handshake: the reason reaches the peer over later polls,
                // and the peer stays in ENet's table until then. watchPeers ends it if the other
                // side keeps silent.
                enet_peer_disconnect(p, static_cast<uint32_t>(refuse));
                setSlotMark(p, kRefusedMark);
                return;
            }
            slots[static_cast<size_t>(slot)] = p;
            configurePeer(p);
            slotText[static_cast<size_t>(slot)] = text;
            setSlotMark(p, static_cast<uintptr_t>(slot));
            logLine("Player " + std::to_string(slot) + " joined from " + text);
            const bool relay = join.isRelayAddress(Address{p->address.host, p->address.port});
            if (relay) logLine("  (through the relay)");
            SessionEvent ev;
            ev.type = SessionEvent::Joined;
            ev.player = static_cast<uint8_t>(slot);
            ev.text = text;
            ev.viaRelay = relay;
            out.push_back(std::move(ev));
        } else if (p == hostPeer) {
            state = Session::ConnectedState;
            configurePeer(p);
            logLine("Connected to " + address);
            SessionEvent ev;
            ev.type = SessionEvent::Connected;
            ev.text = address;
            ev.viaRelay = join.joinedThroughRelay();
            out.push_back(std::move(ev));
        }
    }

    void onDisconnect(ENetPeer* p, uint32_t data, std::vector<SessionEvent>& out) {
        const Reason r = reasonFromWire(data);
        if (state == Session::Hosting) {
            const uint8_t slot = slotMark(p);
            // Cleared at once because ENet will use this peer struct again.
            setSlotMark(p, 0);
            // Refused and dropped peers end here too, with mark 255. They hold no slot, so no Left
            // event is sent for them.
            if (slot < 1 || !holds(slot, p)) return;
            slots[slot] = nullptr;
            logLine("Player " + std::to_string(slot) + " disconnected (" + reasonText(r) + ")");
            SessionEvent ev;
            ev.type = SessionEvent::Left;
            ev.player = slot;
            ev.text = slotText[slot];
            ev.reason = r;
            out.push_back(std::move(ev));
            return;
        }
        if (p != hostPeer) return;
        const bool joining = state == Session::Joining;
        logLine(std::string(joining ? "Could not connect to " : "Disconnected from ") + address + " (" +
                (joining ? "no answer" : reasonText(r)) + ")");
        // With joining true the event says that no connection was ever made, so the receiver can
        // tell a failed join from a lost game.
        out.push_back(closedEvent(address, r, joining));
        // The peer is already gone on ENet's side; the join-code part resets
        // without a word to the server.
        hostPeer = nullptr;
        join.close();
        enet_host_destroy(host);
        // This runs inside poll's event loop, which tests host for null before it services ENet
        // again.
        host = nullptr;
        state = Session::Idle;
    }

    // A client's packets carry player 0, the host. On a host, packets from peers without a slot
    // are discarded, such as late ones from a dropped player.
    void onReceive(ENetPeer* p, ENetPacket* packet, std::vector<SessionEvent>& out) {
        uint8_t player = 0;
        bool keep = true;
        if (state == Session::Hosting) {
            player = slotMark(p);
            keep = holds(player, p);
        } else {
            keep = p == hostPeer;
        }
        if (keep) {
            SessionEvent ev;
            ev.type = SessionEvent::Packet;
            ev.player = player;
            ev.data.assign(packet->data, packet->data + packet->dataLength);
            out.push_back(std::move(ev));
        }
        // The receive event passes the packet to us, so it is freed whether it was kept or not;
        // its bytes have been copied by now.
        enet_packet_destroy(packet);
    }

    // Ends whatever is under way and may be called in any state, also twice. The address is kept
    // for callers that still report it.
    void close() {
        // Comes first because a host's unregistering goes out through sendDatagram, which does
        // nothing once host is null.
        join.close();
        lookup.cancel();
        if (host == nullptr) {
            state = Session::Idle;
            return;
        }
        // The immediate form is used since nobody will poll this host again to finish a handshake;
        // it raises no event either.
        if (hostPeer != nullptr) enet_peer_disconnect_now(hostPeer, static_cast<uint32_t>(Reason::Left));
        for (ENetPeer*& p : slots) {
            if (p == nullptr) continue;
            enet_peer_disconnect_now(p, static_cast<uint32_t>(Reason::HostClosed));
            p = nullptr;
        }
        // Sends what is still queued, as destroying the host would discard it.
        enet_host_flush(host);
        enet_host_destroy(host);
        host = nullptr;
        hostPeer = nullptr;
        // A client host whose connection could not be started from Idle is closed without this
        // line.
        if (state != Session::Idle) logLine("Network session closed");
        state = Session::Idle;
    }

    void send(ENetPeer* p, const std::vector<uint8_t>& bytes, bool reliable) {
        ENetPacket* packet = enet_packet_create(
            bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
        if (packet == nullptr) return;
        // ENet takes over the packet only when the send succeeds; after a failure it is still ours
        // to free.
        if (enet_peer_send(p, reliable ? 0 : 1, packet) != 0) enet_packet_destroy(packet);
    }
};

namespace {
// The session being polled on this thread: the intercept hook finds it here.
thread_local Session::Impl* tCurrent = nullptr;
} // namespace

// Every datagram ENet receives passes here first. A host keeps each source
// within its budget; join-code datagrams are taken out before ENet's
// protocol sees them, and dropped unless they reached the session being
// polled.
int ENET_CALLBACK interceptDatagram(ENetHost* host, ENetEvent*) {
    // The pointer is compared with the host as well, so a datagram for another ENet host on this
    // thread is not handed to the polling session.
    Session::Impl* s = tCurrent != nullptr && tCurrent->host == host ? tCurrent : nullptr;
    const Address from{host->receivedAddress.host, host->receivedAddress.port};
    const bool joinDatagram = joinDatagramType(host->receivedData, host->receivedDataLength) != 0;
    if (s != nullptr && s->state == Session::Hosting) {
        // A join-code datagram costs one command, an ENet datagram as many as it holds. A negative
        // count drops it without charging the sender. Clients skip the budget altogether.
        const int commands = joinDatagram ? 1 : enetCommandCount(host->receivedData, host->receivedDataLength);
        if (commands < 0 || !s->guard.admit(addressKey(from), commands, enet_time_get())) return 1;
    }
    // 0 lets ENet parse the datagram as usual; 1 tells it that the datagram has been dealt with.
    if (!joinDatagram) return 0;
    if (s != nullptr) s->join.handle(host->receivedData, host->receivedDataLength, from, enet_time_get());
    return 1;
}

namespace {

// Sets the session the hook will find and puts the former one back on every way out of poll,
// including its early return. Polling one session from within another on the same thread therefore
// works.
class CurrentSession {
public:
    explicit CurrentSession(Session::Impl* s) : prev_(tCurrent) { tCurrent = s; }
    ~CurrentSession() { tCurrent = prev_; }
    CurrentSession(const CurrentSession&) = delete;
    CurrentSession& operator=(const CurrentSession&) = delete;

private:
    Session::Impl* prev_;
};

} // namespace

Session::Session(const Config& config) {
    ensureEnet();
    impl_ = std::make_unique<Impl>(config);
}

// Closes while impl_ still exists, so peers hear of the end instead of waiting for a timeout.
Session::~Session() { close(); }

bool Session::host(uint16_t port, std::string& error) {
    close();
    Impl& s = *impl_;
    ENetAddress bind{};
    bind.host = ENET_HOST_ANY;
    bind.port = port;
    // Enough peer structs for more than the players, so half-open and refused connections do not
    // use up the places of real ones when enetPeers is the larger.
    s.host = s.makeHost(&bind, static_cast<size_t>(std::max(s.maxPlayers, s.enetPeers)));
    if (s.host == nullptr) {
        error = "could not open UDP port " + std::to_string(port) + " (already in use?)";
        return false;
    }
    s.state = Hosting;
    // Read back from the host rather than from the argument, so that port 0 shows the port the
    // system chose.
    s.address = "port " + std::to_string(s.host->address.port);
    logLine("Hosting on UDP port " + std::to_string(s.host->address.port));
    s.guard.clear();
    s.watch.clear();
    s.host->intercept = interceptDatagram;
    // Follows the opening of the host because registering sends through its socket. The result is
    // not used: players can still join by address without a join-code server.
    if (!s.rendezvous.empty()) s.join.startHosting(enet_time_get());
    return true;
}

bool Session::join(const std::string& target, uint16_t defaultPort, std::string& error) {
    close();
    Impl& s = *impl_;
    std::string code;
    // Text with a dot or colon is taken as an address. Other text is tried as a code first, and if
    // that gives an empty string it goes on below as a host name.
    if (!s.rendezvous.empty() && target.find_first_of(".:") == std::string::npos)
        code = normalizeJoinCode(target);

    if (!code.empty()) {
        if (!s.join.resolveServer(enet_time_get())) {
            error = "join-code server '" + s.rendezvous + "' not found";
            return false;
        }
        ENetAddress bind{};
        bind.host = ENET_HOST_ANY;
        // Bound explicitly, unlike connectTo's host, so the port is known before anything is sent;
        // localAddressToward reports it.
        bind.port = 0;
        s.host = s.makeHost(&bind, 1);
        if (s.host == nullptr) {
            error = "could not create network client";
            return false;
        }
        s.host->intercept = interceptDatagram;
        s.state = Joining;
        s.address = code;
        // No ENet connection exists yet: hostPeer stays null until the join-code client calls
        // connect from a later step.
        s.join.startJoin(code, randomNonce(), enet_time_get());
        return true;
    }

    std::string hostPart;
    uint16_t port = 0;
    if (!splitHostPort(target, defaultPort, hostPart, port) || !wellFormedHostName(hostPart)) {
        error = "bad address '" + target + "'";
        return false;
    }
    // Set before the ways part, because connectTo and finishLookup both use it in their log lines.
    s.address = hostPart + ":" + std::to_string(port);
    uint32_t ip = 0;
    if (parseDottedAddress(hostPart, ip)) return s.connectTo(Address{ip, port}, error);
    // A name server may take many seconds to answer, or never do: the frame
    // goes on while the name is looked up.
    s.lookup.start(hostPart, s.resolver, enet_time_get(), s.lookupMs);
    s.lookupPort = port;
    // Joining without a host yet: poll sees the active lookup and calls finishLookup until it
    // ends.
    s.state = Joining;
    logLine("Looking up " + hostPart);
    return true;
}

// Must be called regularly, as ENet, the lookup and the join-code client advance only here. The
// flush and finishLookup can each close the session, and onDisconnect can destroy the host, hence
// the repeated null tests.
void Session::poll(std::vector<SessionEvent>& out) {
    Impl& s = *impl_;
    CurrentSession current(&s);
    if (s.host != nullptr) s.join.tick(enet_time_get());
    s.flush(out, true);
    if (s.lookup.active()) s.finishLookup(out);
    if (s.host == nullptr) return;
    ENetEvent ev;
    // The limit is tested after each event, so at least one is handled per call even when a single
    // event uses up the time.
    const uint32_t start = enet_time_get();
    while (s.host != nullptr && enet_host_service(s.host, &ev, 0) > 0) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: s.onConnect(ev.peer, ev.data, out); break;
        case ENET_EVENT_TYPE_DISCONNECT: s.onDisconnect(ev.peer, ev.data, out); break;
        case ENET_EVENT_TYPE_RECEIVE: s.onReceive(ev.peer, ev.packet, out); break;
        default: break;
        }
        // What is left waits for the next frame.
        if (atOrAfter(enet_time_get(), start + kPollMs)) break;
    }
    if (s.host != nullptr && s.state == Hosting) s.watchPeers(out);
    // Ticks again so that join-code answers received in the loop can take effect in this frame.
    if (s.host != nullptr) s.join.tick(enet_time_get());
    s.flush(out, true);
}

void Session::close() { impl_->close(); }

int32_t Session::state() const { return impl_->state; }
std::string Session::address() const { return impl_->address; }

std::string Session::joinCode() const {
    return impl_->state == Hosting ? impl_->join.code() : std::string();
}

uint16_t Session::localPort() const { return impl_->host ? impl_->host->address.port : 0; }

void Session::sendTo(uint8_t player, const std::vector<uint8_t>& bytes, bool reliable) {
    Impl& s = *impl_;
    // Player 0 is refused too, since its slot stays null.
    if (s.state != Hosting || player >= s.maxPlayers || s.slots[player] == nullptr) return;
    s.send(s.slots[player], bytes, reliable);
}

void Session::broadcast(const std::vector<uint8_t>& bytes, bool reliable, int32_t exceptPlayer) {
    Impl& s = *impl_;
    if (s.state != Hosting) return;
    // An exceptPlayer outside the slot numbers, such as -1, leaves nobody out.
    for (int32_t i = 1; i < s.maxPlayers; ++i)
        if (i != exceptPlayer && s.slots[static_cast<size_t>(i)] != nullptr)
            s.send(s.slots[static_cast<size_t>(i)], bytes, reliable);
}

void Session::sendToHost(const std::vector<uint8_t>& bytes, bool reliable) {
    Impl& s = *impl_;
    if (s.state != ConnectedState || s.hostPeer == nullptr) return;
    s.send(s.hostPeer, bytes, reliable);
}

// The slot is free as soon as this returns, and no Left event follows: the later disconnect event
// finds the refused mark instead of a slot. Callers must do their own clearing up for the player.
void Session::drop(uint8_t player, Reason reason) {
    Impl& s = *impl_;
    if (s.state != Hosting || player < 1 || player >= s.maxPlayers || s.slots[player] == nullptr) return;
    ENetPeer* p = s.slots[player];
    s.slots[player] = nullptr;
    logLine("Player " + std::to_string(player) + " dropped (" + reasonText(reason) + ")");
    enet_peer_disconnect(p, static_cast<uint32_t>(reason));
    setSlotMark(p, kRefusedMark);
}

// On a client the player number is ignored and the host's figures are given. Without a peer the
// result keeps its default values.
PeerStats Session::peerStats(uint8_t player) const {
    const Impl& s = *impl_;
    const ENetPeer* p = nullptr;
    if (s.state == Hosting) {
        if (player < s.maxPlayers) p = s.slots[player];
    } else {
        p = s.hostPeer;
    }
    PeerStats st;
    if (p == nullptr) return st;
    st.valid = true;
    st.rtt = p->roundTripTime;
    st.rttVariance = p->roundTripTimeVariance;
    // ENet keeps loss as a share of 65536, so 3277 comes out as about 0.05.
    st.packetLoss = static_cast<float>(p->packetLoss) / static_cast<float>(ENET_PEER_PACKET_LOSS_SCALE);
    st.mtu = p->mtu;
    st.packetsSent = p->packetsSent;
    st.packetsLost = p->packetsLost;
    st.throttle = p->packetThrottle;
    st.address = peerText(p);
    st.viaRelay = s.state == Hosting ? s.join.isRelayAddress(Address{p->address.host, p->address.port})
                                     : s.join.joinedThroughRelay();
    return st;
}

int32_t Session::connectedCount() const {
    // The host itself is not counted, as it has no slot; on a client the result is 0.
    return static_cast<int32_t>(std::count_if(impl_->slots.begin(), impl_->slots.end(),
                                              [](const ENetPeer* p) { return p != nullptr; }));
}

uint32_t Session::hostRtt() const { return impl_->hostPeer ? impl_->hostPeer->roundTripTime : 0; }

TrafficCounters Session::takeTrafficCounters() {
    TrafficCounters t;
    ENetHost* h = impl_->host;
    if (h == nullptr) return t;
    t.bytesSent = h->totalSentData;
    t.bytesReceived = h->totalReceivedData;
    t.packetsSent = h->totalSentPackets;
    t.packetsReceived = h->totalReceivedPackets;
    // Zeroing makes each call report the traffic since the last one and keeps ENet's 32-bit totals
    // from running over.
    h->totalSentData = h->totalReceivedData = h->totalSentPackets = h->totalReceivedPackets = 0;
    return t;
}

int32_t Session::enetPeersInUse() const {
    const ENetHost* h = impl_->host;
    if (h == nullptr || impl_->state != Hosting) return 0;
    int32_t n = 0;
    // Also counts half-open and leaving peers, so it can exceed connectedCount.
    for (size_t i = 0; i < h->peerCount; ++i) n += h->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
    return n;
}

uint64_t Session::floodDropped() const { return impl_->guard.dropped(); }

} // namespace net
