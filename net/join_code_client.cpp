/*
 * Lets a host obtain a join code from the server, and a joiner turn a code into an address to
 * connect to. handle takes in received datagrams and changes state; tick sends, repeats and times
 * out, and both need the same millisecond clock. A joiner's step_ goes from 1 (lookup) to 2
 * (punching), 3 (asking for a relay) and 4 (waiting for that relay), and falls to 0 when the
 * connection is tried. A host keeps registering and holds lists of joiners to punch and relays to
 * greet. close resets this state between sessions.
 */
#include "net/join_code_client.hpp"

#include "net/log.hpp"

#include <algorithm>
#include <cstring>

namespace net {
namespace {

// Marks failure_ as unset, so fail can't report ConnectionLost itself.
constexpr Reason kNoFailure = Reason::ConnectionLost;

constexpr uint32_t kRegisterEveryMs = 1000;      // until a code is held
constexpr uint32_t kRegisterHeldMs = 5000;       // while a code is held
constexpr uint32_t kFirstCodeMs = 5000;          // no code this long: server lost
// A held code is refreshed every 5 s, so the registrations 5, 10 and 15 s after an answer can all
// be lost before the code goes.
constexpr uint32_t kCodeSilenceMs = 16000;       // no answer this long: code withdrawn
constexpr uint32_t kHostPunchMs = 3000;
constexpr uint32_t kPunchEveryMs = 100;
constexpr uint32_t kHostRelayMs = 5000;
constexpr uint32_t kJoinRelayMs = 3000;
constexpr uint32_t kRelayHelloEveryMs = 200;
// Together with kJoinPunchMs, kRelayRequestMs and kJoinRelayMs this bounds a join to about 5 + 3 +
// 4 + 3 = 15 s once the server's address is known.
constexpr uint32_t kLookupMs = 5000;
constexpr uint32_t kLookupEveryMs = 500;
constexpr uint32_t kJoinPunchMs = 3000;
constexpr uint32_t kRelayRequestMs = 4000;
constexpr uint32_t kRelayRequestEveryMs = 500;

// Used for a server name that can't be found as well as for silence, so both carry ServerSilent.
SessionEvent serverLostEvent(const std::string& server) {
    SessionEvent ev;
    ev.type = SessionEvent::ServerLost;
    ev.text = server;
    ev.reason = Reason::ServerSilent;
    return ev;
}

} // namespace

JoinCodeClient::JoinCodeClient(Wire& wire, uint32_t version, std::string server, bool forceRelay, Resolver resolver,
                               uint32_t lookupMs)
    : wire_(wire),
      version_(version),
      serverText_(std::move(server)),
      forceRelay_(forceRelay),
      resolver_(std::move(resolver)),
      lookupMs_(lookupMs) {}

// False means the text holds no usable host name. True means either a dotted address, known at
// once, or a lookup begun, whose result serverLookedUp collects.
bool JoinCodeClient::resolveServer(uint32_t now) {
    server_ = Address{};
    // A lookup left from an earlier call must not fill in server_ later.
    lookup_.cancel();
    std::string host;
    if (!splitHostPort(serverText_, kJoinServerPort, host, serverPort_) || !wellFormedHostName(host)) return false;
    uint32_t ip = 0;
    if (parseDottedAddress(host, ip)) {
        server_ = Address{ip, serverPort_};
        return true;
    }
    lookup_.start(host, resolver_, now, lookupMs_);
    return true;
}

bool JoinCodeClient::serverLookedUp(uint32_t now) {
    if (!lookup_.active()) return server_.valid();
    uint32_t ip = 0;
    const LookupResult r = lookup_.poll(now, ip);
    if (r == LookupResult::Pending) return false;
    if (r != LookupResult::Found) {
        if (mode_ == Mode::Hosting)
            serverNotFound(r == LookupResult::NoAnswer);
        else
            fail(r == LookupResult::NotFound ? Reason::CodeServerNotFound : Reason::NameServerSilent);
        return false;
    }
    server_ = Address{ip, serverPort_};
    // The steps' times count from here, not from the wait for the name.
    hostingStart_ = nextRegister_ = stepStart_ = nextSend_ = now;
    return true;
}

void JoinCodeClient::serverNotFound(bool nameServerSilent) {
    logLine(nameServerSilent ? "No answer from the name server for '" + serverText_ + "': hosting by address only"
                             : "Join-code server '" + serverText_ + "' not found: hosting by address only");
    // Stops tick, so no registrations go out until hosting is started again.
    active_ = false;
    serverLost_ = true;
    wire_.queueEvent(serverLostEvent(serverText_));
}

bool JoinCodeClient::startHosting(uint32_t now) {
    mode_ = Mode::Hosting;
    hostingStart_ = now;
    nextRegister_ = now;
    if (resolveServer(now)) {
        active_ = true;
        return true;
    }
    serverNotFound(false);
    return false;
}

// Doesn't resolve the server's name: until resolveServer has led to an address, tick sends
// nothing. failure_, pathFound_ and relays_ aren't reset here but in close.
void JoinCodeClient::startJoin(const std::string& code, uint32_t nonce, uint32_t now) {
    active_ = true;
    mode_ = Mode::Joining;
    joinCode_ = code;
    nonce_ = nonce;
    step_ = 1;
    stepStart_ = now;
    nextSend_ = now;
    logLine("Joining with code " + code + " (via " + serverText_ + ")");
}

// Keeps the first reason, since a step past its deadline goes on calling this.
void JoinCodeClient::fail(Reason r) {
    if (failure_ == kNoFailure) failure_ = r;
}

// An unknown local address is {0, 0} and fails valid(); one equal to the public address would only
// double each punch.
std::vector<Address> JoinCodeClient::targetsOf(const Address& pub, const Address& local) {
    std::vector<Address> t{pub};
    if (local.valid() && local != pub) t.push_back(local);
    return t;
}

// A ticket outlives its punch entry here, so repeated notices are dropped and late punches still
// answered until newer tickets push it out.
bool JoinCodeClient::isRecent(uint32_t ticket) const {
    return std::find(recent_.begin(), recent_.end(), ticket) != recent_.end();
}

bool JoinCodeClient::isRelayAddress(const Address& a) const {
    return std::any_of(relays_.begin(), relays_.end(), [&](const RelayEntry& e) { return e.relay == a; });
}

// Messages that must come from the server count only when both ip and port match. Punch and
// RelayReady may come from other addresses and are matched by ticket or token. Nothing connects
// here: a path that is found waits for the next tick.
void JoinCodeClient::handle(const uint8_t* data, size_t size, const Address& from, uint32_t now) {
    const uint8_t type = joinDatagramType(data, size);
    const bool fromServer = from == server_;
    switch (static_cast<JoinType>(type)) {
    case JoinType::Registered: {
        RegisteredMsg m;
        if (!fromServer || !decode(data, size, m) || mode_ != Mode::Hosting) return;
        const std::string code(m.code, 3);
        // The code is shown to players: only a code of the alphabet counts.
        if (normalizeJoinCode(code) != code) return;
        token_ = m.token;
        lastAnswer_ = now;
        // A repeated answer only renews token_ and lastAnswer_. After a silence code_ is empty, so
        // even the same code is announced again when the server returns.
        if (code != code_) {
            code_ = code;
            logLine("Join code " + code_);
            SessionEvent ev;
            ev.type = SessionEvent::JoinCode;
            ev.text = code_;
            wire_.queueEvent(std::move(ev));
            serverLost_ = false;
            nextRegister_ = now + kRegisterHeldMs;
        }
        return;
    }
    case JoinType::LookupReply: {
        LookupReplyMsg m;
        // Lookups are repeated with one nonce, so several answers may come; once step 1 is left,
        // the later ones are ignored.
        if (!fromServer || !decode(data, size, m) || mode_ != Mode::Joining || step_ != 1 ||
            m.nonce != nonce_)
            return;
        if (m.status == kLookupNoGame) {
            fail(Reason::NoSuchGame);
        } else if (m.status == kLookupVersion) {
            fail(Reason::DifferentVersion);
        } else if (m.status != kLookupFound) {
            // Status values without a case of their own end up here too.
            fail(Reason::TooManyTries);
        } else {
            ticket_ = m.ticket;
            targets_ = targetsOf(m.hostPublic, m.hostLocal);
            step_ = forceRelay_ ? 3 : 2;
            stepStart_ = now;
            nextSend_ = now;
            logLine("Code " + joinCode_ + ": host at " + addressText(m.hostPublic));
        }
        return;
    }
    case JoinType::JoinNotify: {
        JoinNotifyMsg m;
        if (!fromServer || !decode(data, size, m) || mode_ != Mode::Hosting) return;
        if (isRecent(m.ticket)) return;
        recent_.push_back(m.ticket);
        if (recent_.size() > kMaxRecentTickets) recent_.pop_front();
        // When the list is full the oldest joiner gives way, whereas a full relays_ turns the
        // newcomer down.
        if (punches_.size() >= kMaxEntries) punches_.erase(punches_.begin());
        punches_.push_back(PunchEntry{m.ticket, targetsOf(m.joinerPublic, m.joinerLocal),
                                      now + kHostPunchMs, now});
        logLine("A player is joining by code from " + addressText(m.joinerPublic));
        return;
    }
    case JoinType::Punch: {
        PunchMsg m;
        if (!decode(data, size, m)) return;
        if (mode_ == Mode::Hosting) {
            // Only reply 0 is answered, and with reply 1, so an answer never draws another.
            if (m.reply != 0 || !isRecent(m.ticket)) return;
            // Goes to the address the punch came from, which behind a NAT may differ from the
            // announced ones.
            send(from, encode(PunchMsg{m.ticket, 1}));
            return;
        }
        if (mode_ != Mode::Joining || step_ != 2 || m.ticket != ticket_ || pathFound_) return;
        // A punch from an announced address wins at once. Another sender counts only after
        // kPunchGraceMs in this step, which gives the announced ones time to come first.
        const bool announced = std::find(targets_.begin(), targets_.end(), from) != targets_.end();
        if (!announced && !atOrAfter(now, stepStart_ + kPunchGraceMs)) return;
        path_ = from;
        pathFound_ = true;
        pathRelay_ = false;
        return;
    }
    case JoinType::RelayOffer: {
        RelayOfferMsg m;
        if (!fromServer || !decode(data, size, m)) return;
        // The relay shares the server's ip; the offer carries only its port.
        const Address relay{server_.ip, m.port};
        if (mode_ == Mode::Hosting) {
            for (const RelayEntry& e : relays_)
                if (e.ticket == m.ticket) return;
            if (relays_.size() >= kMaxEntries) return;
            relays_.push_back(RelayEntry{m.ticket, relay, m.token, false, now + kHostRelayMs, now});
            return;
        }
        if (mode_ != Mode::Joining || step_ != 3 || m.ticket != ticket_) return;
        // Replaces the whole list, so step 4 can take an empty list to mean that this offer timed
        // out.
        relays_.assign(1, RelayEntry{m.ticket, relay, m.token, false, now + kJoinRelayMs, now});
        step_ = 4;
        stepStart_ = now;
        logLine("Joining through the relay (port " + std::to_string(m.port) + ")");
        return;
    }
    case JoinType::RelayReady: {
        RelayReadyMsg m;
        if (!decode(data, size, m)) return;
        for (RelayEntry& e : relays_) {
            // The token alone isn't enough: the answer must come from the relay's own address and
            // port. A ready entry gets no more hellos and has no deadline.
            if (e.token != m.token || e.relay != from) continue;
            e.ready = true;
            if (mode_ == Mode::Joining && step_ == 4) {
                path_ = e.relay;
                pathFound_ = true;
                pathRelay_ = true;
            }
        }
        return;
    }
    default:
        // Our own outgoing types and unknown ones.
        return;
    }
}

void JoinCodeClient::tick(uint32_t now) {
    if (!active_ || !serverLookedUp(now)) return;
    for (RelayEntry& e : relays_) {
        if (e.ready || !atOrAfter(now, e.nextHello)) continue;
        send(e.relay, encode(RelayHelloMsg{e.token}));
        e.nextHello = now + kRelayHelloEveryMs;
    }
    // Runs before tickJoining, so an expired relay shows up as an empty list in the same tick.
    relays_.erase(std::remove_if(relays_.begin(), relays_.end(),
                                 [&](const RelayEntry& e) { return !e.ready && atOrAfter(now, e.deadline); }),
                  relays_.end());
    if (mode_ == Mode::Hosting)
        tickHosting(now);
    else if (mode_ == Mode::Joining)
        tickJoining(now);
}

void JoinCodeClient::tickHosting(uint32_t now) {
    if (atOrAfter(now, nextRegister_)) {
        // token_ is 0 until the first answer. It is kept when a code is withdrawn, so registering
        // goes on with the token the server gave.
        send(server_, encode(RegisterMsg{version_, wire_.localAddressToward(server_), token_}));
        nextRegister_ = now + (code_.empty() ? kRegisterEveryMs : kRegisterHeldMs);
    }
    // Before a code is held the wait counts from the start of hosting, afterwards from the last
    // answer. serverLost_ keeps the event to one per outage, while registering continues.
    const uint32_t silence = code_.empty() ? hostingStart_ + kFirstCodeMs : lastAnswer_ + kCodeSilenceMs;
    if (atOrAfter(now, silence) && !serverLost_) {
        std::string line = "The join-code server doesn't answer (" + serverText_ + ")";
        if (!code_.empty()) line += ": code " + code_ + " withdrawn";
        logLine(line);
        // An empty code also brings back the one-second pace of registering.
        code_.clear();
        serverLost_ = true;
        wire_.queueEvent(serverLostEvent(serverText_));
    }
    for (PunchEntry& p : punches_) {
        if (!atOrAfter(now, p.nextSend)) continue;
        for (const Address& t : p.targets) send(t, encode(PunchMsg{p.ticket, 0}));
        p.nextSend = now + kPunchEveryMs;
    }
    punches_.erase(std::remove_if(punches_.begin(), punches_.end(),
                                  [&](const PunchEntry& p) { return atOrAfter(now, p.deadline); }),
                   punches_.end());
}

void JoinCodeClient::tickJoining(uint32_t now) {
    switch (step_) {
    case 1:
        // The timed steps test their deadline first, so nothing is sent once time is up: lookups
        // go out at 0, 500 and so on to 4500 ms, ten at most.
        if (atOrAfter(now, stepStart_ + kLookupMs)) {
            fail(Reason::ServerSilent);
        } else if (atOrAfter(now, nextSend_)) {
            LookupMsg m;
            // A short code is filled up with zeros, a longer one cut to three characters.
            for (size_t i = 0; i < 3; ++i) m.code[i] = i < joinCode_.size() ? joinCode_[i] : 0;
            m.version = version_;
            m.local = wire_.localAddressToward(server_);
            m.nonce = nonce_;
            send(server_, encode(m));
            nextSend_ = now + kLookupEveryMs;
        }
        break;
    case 2:
        if (atOrAfter(now, stepStart_ + kJoinPunchMs)) {
            logLine("No direct path to the host: asking for the relay");
            step_ = 3;
            stepStart_ = now;
            nextSend_ = now;
        } else if (atOrAfter(now, nextSend_)) {
            for (const Address& t : targets_) send(t, encode(PunchMsg{ticket_, 0}));
            nextSend_ = now + kPunchEveryMs;
        }
        break;
    case 3:
        if (atOrAfter(now, stepStart_ + kRelayRequestMs)) {
            fail(Reason::Unreachable);
        } else if (atOrAfter(now, nextSend_)) {
            send(server_, encode(RelayRequestMsg{ticket_}));
            nextSend_ = now + kRelayRequestEveryMs;
        }
        break;
    case 4:
        if (relays_.empty()) fail(Reason::Unreachable);
        break;
    default:
        break;
    }
    // step_ becomes 0 before connecting, so the connection is tried once. A path found just before
    // step 2 ran out is still used, although the switch has moved on to step 3.
    if (step_ != 0 && pathFound_ && failure_ == kNoFailure) {
        step_ = 0;
        if (!wire_.connect(path_)) {
            fail(Reason::Unreachable);
            return;
        }
        joinedThroughRelay_ = pathRelay_;
        logLine("Connecting to " + joinCode_ + (pathRelay_ ? " through the relay" : " directly"));
    }
}

void JoinCodeClient::close() {
    // Has to come before token_ is cleared. A host that never got an answer has nothing to
    // unregister.
    if (active_ && mode_ == Mode::Hosting && token_ != 0) send(server_, encode(UnregisterMsg{token_}));
    lookup_.cancel();
    active_ = false;
    mode_ = Mode::None;
    code_.clear();
    token_ = 0;
    serverLost_ = false;
    punches_.clear();
    recent_.clear();
    relays_.clear();
    targets_.clear();
    step_ = 0;
    joinCode_.clear();
    pathFound_ = false;
    pathRelay_ = false;
    joinedThroughRelay_ = false;
    failure_ = kNoFailure;
}

} // namespace net
