// One bot member of a crew as a process of its own, without a window: the
// host, or a client joining it, every player a bot singing. It writes what
// tests and the soak script read on standard output, one fact a line, and
// exits 0 when asked to quit (SIGTERM or SIGINT).
//
//   crew_peer --host [--port N] [--crew N] [--voyages N] [--speed K] [--seed S] [--quit-after S]
//   crew_peer --join ADDRESS [--name NAME] [--speed K] [--seed S] [--quit-after S]
//
// --speed runs the frame clock K times faster than real time once the crew
// is aboard; the network's own delays and time-outs stay real.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/tools/bot_crew.hpp"
#include "tests/tools/udp_proxy.hpp"

using namespace game;

namespace {

// The handler only sets this flag; the main loop tests it once per turn, so the session is closed
// in ordinary code and not inside a signal handler.
volatile std::sig_atomic_t gQuit = 0;
void onQuit(int) { gQuit = 1; }

// A phase outside the table prints as "?" instead of reading past its end.
const char* phaseName(uint8_t p) {
    static const char* names[] = {"LOBBY", "BRIEFING", "DIVE", "TALLY", "ENDING"};
    return p < 5 ? names[p] : "?";
}

// The second field of statm counts resident pages, so it is scaled by the page size in KiB: 300
// pages of 4096 bytes give 1200. Returns -1 when the file can't be opened or parsed.
long residentKb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return -1;
    long size = 0, resident = 0;
    const int n = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Flushed at every line because the tests poll the output file while this process runs, and stdout
// sent to a file would otherwise hold lines back in its buffer.
void say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// "phase=DIVE diver=1 present=0,1,2 posts=3/12/0/0/0/0 counter=17"
std::string lobbyLine(const LobbyState& l) {
    // `present` lists only the occupied slots, but `posts` has an entry for every slot, empty ones
    // too, so a reader can index it by slot number.
    std::string present, posts;
    for (int s = 0; s < kMaxPlayers; ++s) {
        const PlayerSlot& p = l.players[size_t(s)];
        if (p.present) present += (present.empty() ? "" : ",") + std::to_string(s);
        posts += (s ? "/" : "") + std::to_string(p.posts);
    }
    return std::string("lobby phase=") + phaseName(l.phase) + " diver=" + std::to_string(l.diverSlot) +
           " present=" + present + " posts=" + posts + " dives=" + std::to_string(l.divesDone) +
           " counter=" + std::to_string(l.changeCounter);
}

}  // namespace

int main(int argc, char** argv) {
    bool host = false;
    std::string join, name = "Matelot";
    int port = 0, crewSize = 3, voyages = 1;
    double speed = 1.0, quitAfter = 0.0;
    uint32_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it. A flag at the very end gets an empty
        // string, which the numeric options read as 0.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--host") host = true;
        else if (a == "--join") join = value();
        else if (a == "--name") name = value();
        else if (a == "--port") port = std::atoi(value().c_str());
        else if (a == "--crew") crewSize = std::atoi(value().c_str());
        else if (a == "--voyages") voyages = std::atoi(value().c_str());
        else if (a == "--speed") speed = std::atof(value().c_str());
        else if (a == "--seed") seed = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        else if (a == "--quit-after") quitAfter = std::atof(value().c_str());
        else {
            std::fprintf(stderr, "unknown argument: %s\n", a.c_str());
            return 2;
        }
    }
    // The first test is true when both --host and --join are given, or neither. Writing the speed
    // test as a negated >= also turns away NaN.
    if (host == !join.empty() || port < 0 || port > 65535 || !(speed >= 1.0)) {
        std::fprintf(stderr, "usage: crew_peer --host [--port N] ... | --join ADDRESS ...\n");
        return 2;
    }
    std::signal(SIGTERM, onQuit);
    std::signal(SIGINT, onQuit);

    const std::vector<song::Song> songs = link_test::songs();
    // The choice is strict: a speed of 2 still takes the real clock, 5 takes the fast one.
    testtools::BotPlayer me(seed, speed > 2.0 ? link_test::Clock::Fast : link_test::Clock::Real);
    net::Session& session = me.member.session;
    std::string error;
    if (host) {
        if (!session.host(static_cast<uint16_t>(port), error)) {
            std::fprintf(stderr, "host: %s\n", error.c_str());
            return 1;
        }
        GameOptions options = GameOptions::shortVoyage();
        options.seed = seed;
        me.member.link = std::make_unique<HostLink>(session, songs, "Capitaine", options);
        // The port is asked of the session, since the default --port 0 names none; the kill tests
        // read this line to learn where clients must join.
        say("port " + std::to_string(session.localPort()));
    } else {
        if (!session.join(join, 27155, error)) {
            std::fprintf(stderr, "join: %s\n", error.c_str());
            return 1;
        }
        me.member.link = std::make_unique<ClientLink>(session, songs, name);
    }

    const double start = testtools::steadySeconds();
    double last = start, now = 1000.0;
    // Both start at -1, so a slot of -1 is not announced until the link has reported another one.
    int32_t counter = -1;
    int slotSaid = -1;
    int voyagesDone = 0;
    bool connectedSeen = false, lostSaid = false, sailing = false;
    uint8_t phase = LOBBY;
    while (!gQuit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double real = testtools::steadySeconds();
        // Measured in real seconds, so --speed does not shorten it; 0 means no limit.
        if (quitAfter > 0 && real - start > quitAfter) break;
        // The cap applies after scaling: at speed 5 a stall of 0.1 s would give 0.5 and is cut to
        // 0.25. The time cut off is not made up later, as `last` moves on regardless.
        const double step = std::min((real - last) * (sailing ? speed : 1.0), 0.25);
        last = real;
        now += step;
        // Must come before the rest of the turn: it polls the session, whose events are read just
        // below, and may drop the link and set `lost`.
        me.frame(now, static_cast<float>(step));
        for (const net::SessionEvent& e : me.member.frame) {
            if (e.type == net::SessionEvent::Joined) say("joined peer " + std::to_string(e.player));
            if (e.type == net::SessionEvent::Left)
                say("left peer " + std::to_string(e.player) + " (" + net::reasonText(e.reason) + ")");
            if (e.type == net::SessionEvent::Connected) {
                connectedSeen = true;
                say("connected");
            }
        }
        // This has to stay ahead of the dereference of the link below, because a lost client no
        // longer has one.
        if (me.lost) {
            // The App's path: the game is dropped and the title view shows.
            if (!lostSaid) {
                say(std::string(connectedSeen ? "connection lost: " : "could not join: ") + net::reasonText(me.lostReason));
                say("title view");
                lostSaid = true;
            }
            // The process idles here until a signal or --quit-after ends the loop, so a client
            // that lost its host still says bye and exits 0.
            continue;
        }
        Link& link = *me.member.link;
        const LobbyState& l = link.lobby();
        if (link.localSlot() != slotSaid) {
            slotSaid = link.localSlot();
            say("slot " + std::to_string(slotSaid));
        }
        // Printed only when the counter moves, not at every turn of about a millisecond.
        if (l.changeCounter != counter) {
            counter = l.changeCounter;
            say(lobbyLine(l));
        }
        // Comparing with the last phase seen counts each arrival at ENDING once, however many
        // turns the phase lasts. It runs before the start check below, which relies on the updated
        // count.
        if (l.phase != phase) {
            if (l.phase == ENDING && host) {
                ++voyagesDone;
                say("voyage " + std::to_string(voyagesDone) + " ended rss_kb=" + std::to_string(residentKb()));
            }
            phase = l.phase;
        }
        if (host) {
            auto& hostLink = static_cast<HostLink&>(link);
            // Latched: once the crew has been complete the clock stays fast, even if a player
            // leaves afterwards.
            sailing = sailing || l.playerCount() >= crewSize;
            const bool idle = l.phase == LOBBY || l.phase == ENDING;
            // The crew size counts the host, so --crew 3 waits for two clients. The minimum keeps
            // a size above kMaxPlayers from waiting for ever, and the last test wants every player
            // but the host to be among the admitted.
            if (idle && voyagesDone < voyages && l.playerCount() >= std::min(crewSize, kMaxPlayers) &&
                hostLink.admitted().size() + 1 == static_cast<size_t>(l.playerCount())) {
                Command c;
                c.kind = CMD_START;
                hostLink.sendCommand(c);
            }
        } else {
            // A client does not use --crew; it speeds up when it first sees the lobby leave the
            // LOBBY phase, and stays so.
            sailing = sailing || l.phase != LOBBY;
        }
    }
    // Reached by a signal or by --quit-after alike. Exit code 0 is kept for this path; a failed
    // host or join returns 1 and bad arguments return 2.
    session.close();
    say("bye");
    return 0;
}
