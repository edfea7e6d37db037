// Crew members as real processes (the headless crew program), killed with
// SIGKILL in the middle of a dive. A killed client: the host sails on and
// the dive's rules for a leaving player apply. A killed host: every client
// takes the lost-connection path back to the title view. Nothing hangs, and
// every process left exits 0 when asked to quit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <thread>

#include "tests/platform/support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Proc {
    pid_t pid = -1;
    fs::path out, err;
    bool reaped = false;

    Proc(const fs::path& dir, const std::string& name, std::vector<std::string> args) {
        out = dir / (name + ".out");
        err = dir / (name + ".err");
        args.insert(args.begin(), VN_CREW_PEER);
        std::string error;
        pid = vntest::spawnChild(args, out, err, {"ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"}, {}, &error);
        EXPECT_GT(pid, 0) << error;
    }
    ~Proc() {
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            vntest::waitChild(pid);
        }
    }
    Proc(const Proc&) = delete;
    Proc& operator=(const Proc&) = delete;

    std::string text() const { return vntest::readFile(out); }
    // Waits for a line holding `what` after byte `from`; its end offset, or npos.
    size_t waitFor(const std::string& what, double seconds, size_t from = 0) const {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const std::string t = text();
            const size_t at = t.find(what, std::min(from, t.size()));
            if (at != std::string::npos) {
                const size_t eol = t.find('\n', at);
                if (eol != std::string::npos) return eol + 1;
            }
            if (Clock::now() > end) return std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void killHard() {
        ::kill(pid, SIGKILL);
        vntest::waitChild(pid);
        reaped = true;
    }
    // Asks it to quit; its exit code, or -1 when it did not end in time.
    int quit(double seconds = 30.0) {
        ::kill(pid, SIGTERM);
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (Clock::now() < end) {
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
};

struct Lobby {
    std::string phase;
    int diver = -1;
    std::vector<int> present;
    std::vector<int> posts;
};

// The first "lobby ..." line at or after `from`.
bool lobbyAfter(const std::string& t, size_t from, Lobby& l) {
    static const std::regex line(R"(lobby phase=(\w+) diver=(-?\d+) present=([\d,]*) posts=([\d/]+))");
    std::smatch m;
    const std::string rest = t.substr(std::min(from, t.size()));
    if (!std::regex_search(rest, m, line)) return false;
    l.phase = m[1];
    l.diver = std::stoi(m[2]);
    l.present.clear();
    l.posts.clear();
    std::string p = m[3];
    for (size_t i = 0; i < p.size();) {
        const size_t c = p.find(',', i);
        l.present.push_back(std::stoi(p.substr(i, c - i)));
        i = c == std::string::npos ? p.size() : c + 1;
    }
    std::string q = m[4];
    for (size_t i = 0; i < q.size();) {
        const size_t c = q.find('/', i);
        l.posts.push_back(std::stoi(q.substr(i, c - i)));
        i = c == std::string::npos ? q.size() : c + 1;
    }
    return true;
}

struct Crew {
    fs::path dir = vntest::scratchDir();
    std::unique_ptr<Proc> host, anne, bertrand;
    int anneSlot = -1, bertrandSlot = -1;

    static int slotOf(const Proc& p) {
        static const std::regex slotLine(R"(slot (-?\d+))");
        const std::string t = p.text();
        int slot = -1;
        for (auto it = std::sregex_iterator(t.begin(), t.end(), slotLine); it != std::sregex_iterator(); ++it)
            slot = std::stoi((*it)[1]);
        return slot;
    }

    void sailIntoADive() {
        host = std::make_unique<Proc>(dir, "host", std::vector<std::string>{"--host", "--crew", "3", "--speed", "5",
                                                                          "--seed", "5", "--quit-after", "120"});
        ASSERT_NE(host->waitFor("port ", 60), std::string::npos) << vntest::readFile(host->err);
        std::smatch m;
        const std::string t = host->text();
        ASSERT_TRUE(std::regex_search(t, m, std::regex(R"(port (\d+))")));
        const std::string target = "127.0.0.1:" + std::string(m[1]);
        anne = std::make_unique<Proc>(dir, "anne", std::vector<std::string>{"--join", target, "--name", "Anne",
                                                                          "--seed", "11", "--speed", "5",
                                                                          "--quit-after", "120"});
        bertrand = std::make_unique<Proc>(dir, "bertrand",
                                          std::vector<std::string>{"--join", target, "--name", "Bertrand", "--seed",
                                                                   "23", "--speed", "5", "--quit-after", "120"});
        ASSERT_NE(bertrand->waitFor("slot ", 60), std::string::npos) << bertrand->text();
        ASSERT_NE(anne->waitFor("slot ", 60), std::string::npos) << anne->text();
        anneSlot = slotOf(*anne);
        bertrandSlot = slotOf(*bertrand);
        ASSERT_GE(anneSlot, 1);
        ASSERT_GE(bertrandSlot, 1);
        ASSERT_NE(host->waitFor("lobby phase=DIVE", 90), std::string::npos) << host->text();
    }
};

}  // namespace

namespace {

// Kills the diver's client, or a crew member's; the other client stays.
void killClientMidDive(bool diver) {
    Crew crew;
    crew.sailIntoADive();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Lobby before;
    const std::string t0 = crew.host->text();
    // The lobby as it stood: the last line printed so far.
    size_t lastLine = t0.rfind("lobby phase=");
    ASSERT_TRUE(lobbyAfter(t0, lastLine, before));
    ASSERT_EQ(before.phase, "DIVE");
    const bool anneDives = before.diver == crew.anneSlot;
    const bool bertrandDives = before.diver == crew.bertrandSlot;
    if (diver && !anneDives && !bertrandDives) GTEST_SKIP() << "the host dives with this seed";
    // The victim is the diver, or a crew member; the name Bertrand stands for it.
    if (diver ? !bertrandDives : bertrandDives) {
        std::swap(crew.anne, crew.bertrand);
        std::swap(crew.anneSlot, crew.bertrandSlot);
    }
    crew.bertrand->killHard();

    // ENet's time-out tells the host (5 s on a quiet loopback).
    const size_t left = crew.host->waitFor("left peer", 35, t0.size());
    ASSERT_NE(left, std::string::npos) << crew.host->text();
    ASSERT_NE(crew.host->waitFor("lobby phase=", 30, left), std::string::npos) << crew.host->text();
    Lobby after;
    ASSERT_TRUE(lobbyAfter(crew.host->text(), left, after));
    const int gone = crew.bertrandSlot;
    EXPECT_EQ(std::count(after.present.begin(), after.present.end(), gone), 0) << "the slot is free";
    if (before.diver == gone) {
        // The diver left: the dive ends at once.
        EXPECT_NE(after.phase, "DIVE");
        std::printf("the killed client was the diver: the dive ended (%s)\n", after.phase.c_str());
    } else {
        // A crew member left: the dive goes on and its posts are handed over.
        EXPECT_EQ(after.phase, "DIVE");
        EXPECT_EQ(after.posts[size_t(gone)], 0);
        int held = 0;
        for (int s : after.present) held |= after.posts[size_t(s)];
        EXPECT_EQ(before.posts[size_t(gone)] & ~held, 0) << "every post of the leaver has a holder";
        std::printf("the killed client held posts %d: the dive goes on, posts handed over\n", before.posts[size_t(gone)]);
    }
    // The other client stays, and sees the same.
    EXPECT_EQ(crew.anne->text().find("connection lost"), std::string::npos);
    EXPECT_EQ(crew.host->quit(), 0) << crew.host->text();
    EXPECT_EQ(crew.anne->quit(), 0);
    EXPECT_NE(crew.host->text().find("bye"), std::string::npos);
    EXPECT_NE(crew.anne->text().find("bye"), std::string::npos);
}

}  // namespace

TEST(Kill, CrewMemberKilledMidDiveLeavesTheHostSailing) { killClientMidDive(false); }

TEST(Kill, DiverKilledMidDiveEndsTheDive) { killClientMidDive(true); }

TEST(Kill, HostKilledMidDiveSendsEveryClientToTheTitle) {
    Crew crew;
    crew.sailIntoADive();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto killedAt = Clock::now();
    crew.host->killHard();
    // The joined side's time-outs are 3 to 6 s; a client that never
    // notices waits for ever.
    for (Proc* p : {crew.anne.get(), crew.bertrand.get()}) {
        const size_t lost = p->waitFor("connection lost: connection lost or timed out", 60);
        ASSERT_NE(lost, std::string::npos) << p->text();
        EXPECT_NE(p->waitFor("title view", 30, lost - 1), std::string::npos) << p->text();
    }
    std::printf("both clients back at the title view %.1f s after the host was killed\n",
                std::chrono::duration<double>(Clock::now() - killedAt).count());
    EXPECT_EQ(crew.anne->quit(), 0);
    EXPECT_EQ(crew.bertrand->quit(), 0);
}
