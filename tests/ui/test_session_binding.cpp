// The session binding over real sessions on loopback, with a clock of its own.

#include "ui/session_binding.hpp"

#include "net/session.hpp"
#include "tests/net/net_test_util.hpp"
#include "text/to_french.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace P = ui::pages;
namespace I = ui::items;

// Host and client sessions in these tests both come from here, so the two ends carry the same
// version and player limit. With the default arguments there is neither a join-code server nor a
// custom resolver.
net::Session::Config config(const std::string& rendezvous = "", net::Resolver resolver = {}) {
    net::Session::Config c;
    c.maxPlayers = 6;
    c.version = 1234;
    c.rendezvous = rendezvous;
    c.resolver = std::move(resolver);
    return c;
}

// One player's side: a real session, the menus and the binding between them. The order of the
// members matters: the binding is handed the menus and the session, and being declared last it is
// destroyed first. The lambdas set up below capture this, so a Bound must stay where it was built
// and must not be copied.
struct Bound {
    net::Session session;
    ui::GameMenus menus;
    ui::SessionBinding binding;
    // Time stands still unless a test changes this. The fraction .25 matters, because the blinking
    // dots of the joining line are visible at that moment.
    double now = 100.25;
    // The callbacks in the order they ran. Tests compare the whole list or its last entry, so a
    // callback too many fails as well as a missing one.
    std::vector<std::string> calls;

    explicit Bound(const std::string& rendezvous = "", bool showCode = false, net::Resolver resolver = {})
        : session(config(rendezvous, std::move(resolver))) {
        // The menus and the binding read the same variable through this, so a new value of now
        // counts for both from the next call on.
        menus.clock = [this] { return now; };
        binding.clock = [this] { return now; };
        ui::GameMenuHooks hooks;
        // The session state and the connected flag are written down at the moment the hook runs,
        // not afterwards. That is how the last test can tell that the session was closed before
        // the App heard of it.
        hooks.mainMenu = [this] {
            calls.push_back(std::string("app main menu, session ") + std::to_string(session.state()) +
                            (binding.connected ? ", connected" : ""));
        };
        menus.setup("VARNOLET", "V0.1.0", std::move(hooks));
        menus.statusLine = [] { return ui::StatusLine{"APP LINE", {0, 1, 0}}; };
        ui::SessionBindingDesc desc;
        desc.port = 0;  // a free port for hosting
        desc.showCode = showCode;
        desc.onHostStarted = [this] { calls.push_back("host started"); };
        desc.onJoined = [this] { calls.push_back("joined"); };
        desc.onClosed = [this](net::Reason r) { calls.push_back("closed " + std::to_string(static_cast<int>(r))); };
        // Attaching comes after the App's hooks and status line are in place. Later status() reads
        // the binding's texts through menus.statusLine and gets APP LINE back when the binding has
        // nothing to show, so the App's line has to exist first.
        binding.attach(menus, session, std::move(desc));
        menus.showMain();
    }
    std::string status() {
        const std::optional<ui::StatusLine> line = menus.statusLine();
        return line ? line->text : std::string("<none>");
    }
    // Looks the item up on a freshly built page, as its pointer is good only while that local page
    // lives. A failed ASSERT here leaves this helper alone; the calling test goes on.
    void activate(int id) {
        ui::Page page = menus.buildCurrent();
        ui::Item* item = page.find(id);
        ASSERT_NE(item, nullptr) << id;
        menus.activate(*item);
    }
    // Nothing in the fixture polls by itself: what the session noticed reaches the binding only
    // when a test calls this or passes an event in by hand.
    void poll() {
        std::vector<net::SessionEvent> events;
        session.poll(events);
        binding.onSessionEvents(events);
    }
};

// Polls both sides until the condition holds or ten seconds pass; counts
// the players the host took in.
template <class Condition>
bool pump(net::Session& host, Bound& client, int& joined, Condition done) {
    std::vector<net::SessionEvent> sink;
    for (int i = 0; i < 2000 && !done(); ++i) {
        host.poll(sink);
        for (const net::SessionEvent& e : sink) joined += e.type == net::SessionEvent::Joined;
        // Emptied each round, so that a Joined event already counted isn't counted again.
        sink.clear();
        client.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked once more after the loop, so a condition met in the last round still counts as
    // success.
    return done();
}

TEST(SessionBinding, DetachedDefaults) {
    ui::SessionBinding b;
    EXPECT_EQ(b.port, 7777);
    EXPECT_TRUE(b.showCode);
    EXPECT_FLOAT_EQ(b.statusSeconds, 6.0f);
    net::SessionEvent connected;
    connected.type = net::SessionEvent::Connected;
    b.onSessionEvent(connected);  // ignored while detached
    EXPECT_FALSE(b.connected);
}

TEST(SessionBinding, HostingShowsTheAddressOrTheCodeAndBackCloses) {
    Bound b;
    b.activate(I::HostGame);
    ASSERT_EQ(b.session.state(), net::Session::Hosting);
    ASSERT_EQ(b.menus.currentPageId(), P::Host);
    ui::Page page = b.menus.buildCurrent();
    // Port 0 lets the system choose, so the expected number has to be read back from the session.
    EXPECT_EQ(page.find(I::YourCode)->valueText(false), "PORT " + std::to_string(b.session.localPort()));
    b.activate(I::Play);
    EXPECT_FALSE(b.menus.isOpen());
    EXPECT_EQ(b.calls, (std::vector<std::string>{"host started"}));

    b.menus.showMain();
    b.activate(I::HostGame);
    b.menus.onEscape();
    EXPECT_EQ(b.session.state(), net::Session::Idle) << "going back from the host page stops hosting";
    EXPECT_EQ(b.menus.currentPageId(), P::Main);
    // Pushing the page directly skips HostGame, which would start hosting, and so shows the host
    // page over an idle session.
    b.menus.push(P::Host, -1);
    b.activate(I::Play);
    EXPECT_TRUE(b.menus.isOpen()) << "PLAY does nothing while not hosting";
    EXPECT_EQ(b.menus.buildCurrent().find(I::YourCode)->valueText(false), "NOT HOSTING");

    // With a join-code server the code is on its way.
    Bound coded("127.0.0.1:9", true);
    coded.activate(I::HostGame);
    ASSERT_EQ(coded.session.state(), net::Session::Hosting);
    EXPECT_EQ(coded.menus.buildCurrent().find(I::YourCode)->valueText(false), "GETTING A CODE...");
}

// Neither side is polled here, so the attempt stays at Joining while the test moves the clock by
// hand.
TEST(SessionBinding, JoiningBlinksAndAFailureShowsForSixSeconds) {
    net::Session host(config());
    std::string error;
    ASSERT_TRUE(host.host(0, error)) << error;
    Bound b;
    b.binding.setStatus("old news");
    EXPECT_EQ(b.status(), "OLD NEWS");
    b.activate(I::JoinGame);
    b.menus.settings.join = "127.0.0.1:" + std::to_string(host.localPort());
    b.activate(I::Join);
    ASSERT_EQ(b.session.state(), net::Session::Joining);
    const std::string target = "CONNECTING TO 127.0.0.1:" + std::to_string(host.localPort());
    // The dots follow the fraction of the second: 100.25 and 101.1 show them, 100.75 does not.
    EXPECT_EQ(b.status(), target + " ...") << "overrides the status text and the App's line";
    b.now = 100.75;
    EXPECT_EQ(b.status(), target);
    b.now = 101.1;
    EXPECT_EQ(b.status(), target + " ...");

    // Going back from the join page while joining stops the join.
    b.menus.onEscape();
    EXPECT_EQ(b.session.state(), net::Session::Idle);
    // Only 0.85 seconds have passed since "old news" was set, well under the six, so it didn't
    // simply run out.
    EXPECT_EQ(b.status(), "APP LINE") << "the join cleared the old status";
    b.menus.push(P::Join, I::Join);
    b.menus.onEscape();
    EXPECT_EQ(b.menus.currentPageId(), P::Main);

    // A join that fails at once, and one that fails later: six seconds each.
    b.menus.push(P::Join, I::Join);
    // The bracket is never closed, so the address can't be read and the failure shows without a
    // single poll.
    b.menus.settings.join = "[::1";
    b.activate(I::Join);
    const std::string failed = b.status();
    // rfind with position 0 looks at the start only, so a result of 0 means the text begins with
    // the prefix.
    EXPECT_EQ(failed.rfind("COULD NOT JOIN: ", 0), 0u) << failed;
    EXPECT_EQ(failed, ui::toUpperAscii(failed));
    EXPECT_EQ(b.menus.currentPageId(), P::Join) << "the page stays";
    net::SessionEvent lost;
    lost.type = net::SessionEvent::Closed;
    lost.reason = net::Reason::NoSuchGame;
    b.binding.onSessionEvent(lost);
    EXPECT_EQ(b.status(), "COULD NOT JOIN: NO GAME WITH THAT CODE");
    EXPECT_EQ(b.menus.currentPageId(), P::Join) << "a failed attempt changes no page";
    EXPECT_TRUE(b.calls.empty()) << "and never reports a closed game";
    // From 101.1 the clock goes to 107.0, still inside the six seconds, and then to 107.2, which
    // is 6.1 seconds after the event.
    b.now += 5.9;
    EXPECT_EQ(b.status(), "COULD NOT JOIN: NO GAME WITH THAT CODE");
    b.now += 0.2;
    EXPECT_EQ(b.status(), "APP LINE");

    net::SessionEvent serverLost;
    serverLost.type = net::SessionEvent::ServerLost;
    serverLost.reason = net::Reason::ServerSilent;
    b.binding.onSessionEvent(serverLost);
    EXPECT_EQ(b.status(), "NO JOIN CODE: THE JOIN-CODE SERVER DIDN'T ANSWER");
}

TEST(SessionBinding, AHostNameIsLookedUpWhileThePageSaysSoAndEscapeStopsIt) {
    struct Case {
        net::LookupResult answer;
        const char* french;
    };
    const Case cases[] = {{net::LookupResult::NotFound, "CONNEXION IMPOSSIBLE : HÔTE INTROUVABLE"},
                          {net::LookupResult::NoAnswer, "CONNEXION IMPOSSIBLE : SERVEUR DE NOMS MUET"}};
    for (const Case& k : cases) {
        // Declared before the Bound, so it outlives the session that uses its resolver. The answer
        // is given by hand further down, which leaves time to look at the page while the lookup is
        // open.
        GatedResolver nameServer;
        Bound b("", false, nameServer.resolver());
        b.activate(I::JoinGame);
        b.menus.settings.join = "slowhost.example:27155";
        b.activate(I::Join);
        b.poll();
        EXPECT_EQ(b.session.state(), net::Session::Joining);
        EXPECT_EQ(ui::toFrench(b.status()), "CONNEXION À SLOWHOST.EXAMPLE:27155 ...");
        b.menus.onEscape();
        EXPECT_EQ(b.session.state(), net::Session::Idle) << "going back stops the lookup";
        EXPECT_EQ(b.status(), "APP LINE");

        b.menus.push(P::Join, I::Join);
        b.activate(I::Join);
        nameServer.answer(k.answer);
        // Waits two seconds at most. If the session never goes idle, the status check below fails,
        // because the text is still the connecting one.
        for (int i = 0; i < 400 && b.session.state() != net::Session::Idle; ++i) {
            b.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::string status = b.status();
        EXPECT_EQ(ui::toFrench(status), k.french) << status;
        EXPECT_EQ(status.find("BAD ADDRESS"), std::string::npos) << "the name was well formed";
        EXPECT_EQ(b.menus.currentPageId(), P::Join);
    }
}

TEST(SessionBinding, AJoinConnectsAndTheHostLeaving) {
    net::Session host(config());
    std::string error;
    ASSERT_TRUE(host.host(0, error)) << error;
    Bound b;
    b.activate(I::JoinGame);
    b.menus.settings.join = "127.0.0.1:" + std::to_string(host.localPort());
    b.activate(I::Join);
    int joined = 0;
    // Waits for both ends, as either may notice the connection first.
    ASSERT_TRUE(pump(host, b, joined, [&] { return b.binding.connected && joined == 1; }));
    EXPECT_FALSE(b.menus.isOpen());
    EXPECT_EQ(b.calls, (std::vector<std::string>{"joined"}));

    host.close();
    ASSERT_TRUE(pump(host, b, joined, [&] { return !b.binding.connected; }));
    EXPECT_EQ(b.status(), "DISCONNECTED: HOST CLOSED THE GAME");
    EXPECT_EQ(b.menus.currentPageId(), P::Main);
    EXPECT_EQ(b.calls.back(), "closed 3");

    // A refusal after connecting ends on the join page, focused on JOIN.
    b.binding.connected = true;
    // With connected set by hand the closing counts as the end of a game: onClosed is called,
    // unlike for the failed attempt in the earlier test, which left calls empty.
    net::SessionEvent full;
    full.type = net::SessionEvent::Closed;
    full.reason = net::Reason::ServerFull;
    b.binding.onSessionEvent(full);
    EXPECT_EQ(b.status(), "COULD NOT JOIN: SERVER FULL");
    EXPECT_EQ(b.menus.currentPageId(), P::Join);
    EXPECT_EQ(b.menus.focus, I::Join);
    // The main page lies under the join page, so going back still leads somewhere.
    EXPECT_EQ(b.menus.stack.size(), 2u);
    EXPECT_EQ(b.calls.back(), "closed 1");
}

TEST(SessionBinding, MainMenuClosesTheSessionFirst) {
    Bound b;
    b.activate(I::HostGame);
    ASSERT_EQ(b.session.state(), net::Session::Hosting);
    // Set by hand so that the hook would log ", connected" if the flag were still up when the
    // App's hook runs.
    b.binding.connected = true;
    b.menus.showPause();
    b.activate(I::MainMenu);
    EXPECT_EQ(b.calls, (std::vector<std::string>{"app main menu, session 0"}));
    EXPECT_EQ(b.menus.currentPageId(), P::Main);
}

}  // namespace
