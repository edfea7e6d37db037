#pragma once

#include "net/address.hpp"
#include "net/join_code.hpp"
#include "net/name_lookup.hpp"
#include "net/reason.hpp"
#include "net/session.hpp"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace net {

// The join-code side of a session: registration while hosting, lookup,
// punching and relay while joining. It works on ENet's millisecond clock as
// given by the caller and reaches the socket through its Wire, so it can be
// driven by synthetic time.
class JoinCodeClient {
public:
    class Wire {
    public:
        virtual ~Wire() = default;
        virtual void sendDatagram(const Address& to, const std::vector<uint8_t>& bytes) = 0;
        // The local address toward the server, with the ENet host's own port.
        virtual Address localAddressToward(const Address& server) = 0;
        // Opens the ENet connection; false when ENet cannot start it.
        virtual bool connect(const Address& to) = 0;
        virtual void queueEvent(SessionEvent ev) = 0;
    };

    // A punch from a sender that is not an announced target counts only after
    // this long, so a stranger cannot win the race with the host.
    static constexpr uint32_t kPunchGraceMs = 1000;
    static constexpr size_t kMaxRecentTickets = 256;
    static constexpr size_t kMaxEntries = 256;

    // The resolver and the deadline are those of host names (an empty
    // resolver: the system's).
    JoinCodeClient(Wire& wire, uint32_t version, std::string server, bool forceRelay, Resolver resolver = {},
                   uint32_t lookupMs = NameLookup::kDefaultDeadlineMs);

    // Reads the server text (default port 47800): a dotted address is the
    // server at once, a name is looked up off the main thread while tick
    // runs, and nothing is sent to the server before it is known. False when
    // the text is no "host[:port]".
    bool resolveServer(uint32_t now = 0);
    bool serverKnown() const { return server_.valid(); }
    // After the ENet host is open; true when the client runs (the caller then
    // installs the intercept hook). A server name that is not found ends it
    // later, at a tick, as a server text that does not read ends it here.
    bool startHosting(uint32_t now);
    // After resolveServer and the ENet host; the code is normalised. A
    // server name that is not found fails the join (CodeServerNotFound,
    // NameServerSilent).
    void startJoin(const std::string& code, uint32_t nonce, uint32_t now);
    // The body of a datagram that carries the magic; data/size hold the whole
    // datagram. Drops anything that does not fit the state.
    void handle(const uint8_t* data, size_t size, const Address& from, uint32_t now);
    void tick(uint32_t now);
    // Unregisters a hosting registration and resets every field.
    void close();

    bool active() const { return active_; }
    bool hosting() const { return mode_ == Mode::Hosting; }
    Reason failure() const { return failure_; }
    const std::string& code() const { return code_; }
    const std::string& serverText() const { return serverText_; }
    const Address& serverAddress() const { return server_; }
    bool serverLost() const { return serverLost_; }
    int32_t step() const { return step_; }
    bool joinedThroughRelay() const { return joinedThroughRelay_; }
    bool isRelayAddress(const Address& a) const;
    size_t punchEntryCount() const { return punches_.size(); }
    size_t recentTicketCount() const { return recent_.size(); }
    size_t relayEntryCount() const { return relays_.size(); }
    const std::vector<Address>& punchTargets() const { return targets_; }

private:
    enum class Mode { None, Hosting, Joining };

    struct PunchEntry {
        uint32_t ticket;
        std::vector<Address> targets;
        uint32_t deadline;
        uint32_t nextSend;
    };
    struct RelayEntry {
        uint32_t ticket;
        Address relay;
        uint64_t token;
        bool ready;
        uint32_t deadline;
        uint32_t nextHello;
    };

    void fail(Reason r);
    void send(const Address& to, const std::vector<uint8_t>& bytes) { wire_.sendDatagram(to, bytes); }
    static std::vector<Address> targetsOf(const Address& pub, const Address& local);
    bool isRecent(uint32_t ticket) const;
    void tickHosting(uint32_t now);
    void tickJoining(uint32_t now);
    // False while the server's name is still being looked up or was not found.
    bool serverLookedUp(uint32_t now);
    void serverNotFound(bool nameServerSilent);

    Wire& wire_;
    uint32_t version_;
    std::string serverText_;
    bool forceRelay_;
    Resolver resolver_;
    uint32_t lookupMs_;
    NameLookup lookup_;
    uint16_t serverPort_ = 0;

    bool active_ = false;
    Mode mode_ = Mode::None;
    Address server_;
    // hosting
    std::string code_;
    uint64_t token_ = 0;
    uint32_t hostingStart_ = 0;
    uint32_t nextRegister_ = 0;
    uint32_t lastAnswer_ = 0;
    bool serverLost_ = false;
    std::vector<PunchEntry> punches_;
    std::deque<uint32_t> recent_;
    // both
    std::vector<RelayEntry> relays_;
    // joining
    int32_t step_ = 0;
    std::string joinCode_;
    uint32_t nonce_ = 0;
    uint32_t ticket_ = 0;
    uint32_t stepStart_ = 0;
    uint32_t nextSend_ = 0;
    std::vector<Address> targets_;
    bool pathFound_ = false;
    bool pathRelay_ = false;
    bool joinedThroughRelay_ = false;
    Address path_;
    Reason failure_ = Reason::ConnectionLost;
};

} // namespace net
