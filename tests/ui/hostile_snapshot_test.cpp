// A snapshot of extreme finite values, as a hostile host sends it, taken by
// the real client link and drawn on the dive screen (1600 x 900, scale 1):
// every text stays on the screen, those of the post column inside it.

#include "game/client_link.hpp"
#include "game/codec.hpp"
#include "net/session.hpp"
#include "tests/ui/hud_fixture.hpp"

#include <limits>

namespace {

using ui::CanvasOp;

// The post column: 360 wide, 20 from the right edge.
constexpr float kColumnLeft = 1600 - 380, kColumnRight = 1600 - 20;

// The base constructor points the view at the fixture's own state. This one then sends a lobby and
// a snapshot through the link as encoded packets and turns the view to the link's state, so
// frame() draws decoded values. The session stands before the link, which is built from it.
struct HostileSnapshot : hudtest::HudFixture {
    net::Session session{[] {
        net::Session::Config c;
        c.version = 1;
        return c;
    }()};
    game::ClientLink link{session, songs, "Anne"};

    void deliver(const game::Bytes& m) {
        net::SessionEvent e;
        e.type = net::SessionEvent::Packet;
        e.data = m;
        link.update({e}, 0.0, 0.016f);
    }

    HostileSnapshot() {
        game::LobbyState l = lobby;
        l.changeCounter = 1;
        l.wreck.seed = 11;
        l.wreck.hazards = game::HAZARD_SHARKS | game::HAZARD_EELS | game::HAZARD_CURRENTS;
        game::Bytes m = game::message(game::MsgId::Lobby);
        game::writeLobbyState(m, l);
        deliver(m);

        // The largest finite float, not infinity; doubling it overflows, so sums and products in
        // the drawing code are put under strain too.
        const float big = std::numeric_limits<float>::max();
        game::Snapshot s;
        s.hostTime = 1.0;
        s.items.resize(255);
        for (std::size_t i = 0; i < 255; ++i) s.basket.push_back(static_cast<std::uint8_t>(i % 2));
        s.carried = 7;
        s.diverState = game::DIVER_ON_BOTTOM;
        s.air = s.pumpRate = s.airSupply = s.rope = s.hoseLength = s.hoseSlack = s.diveTime = big;
        s.airUse = s.diverHeight = -big;
        s.diverHeading = s.sharkHeading = big;
        s.rescueTimer = s.rescueProgress = s.sharkInterest = s.surgeTime = s.patchProgress = big;
        s.diverPos = {big, -big};
        s.sharkPos = {-big, big};
        s.leaks = {0, 1, 2};
        s.surgeState = 2;
        m = game::message(game::MsgId::Snapshot);
        game::writeSnapshot(m, s);
        deliver(m);

        // These replace the fixture's pointers; schedule, songs, toasts and map stay the
        // fixture's.
        view.lobby = &link.lobby();
        view.snapshot = &link.snapshot();
        view.wreck = &link.wreck;
    }

    void expectEveryTextInPlace(const char* who) {
        // Without this an empty frame would pass, as the loop would have nothing to measure.
        ASSERT_FALSE(canvas.texts().empty()) << who;
        for (const CanvasOp* op : canvas.texts()) {
            const float right = op->x + canvas.measureText(op->text, op->size);
            EXPECT_GE(op->x, 0.0f) << who << ": " << op->text;
            EXPECT_LE(right, 1600.0f) << who << ": " << op->text;
            EXPECT_GE(op->y, 0.0f) << who << ": " << op->text;
            EXPECT_LE(op->y + op->size, 900.0f) << who << ": " << op->text;
            // The column test goes by the left edge: text starting at 1220 or beyond must end by
            // 1580, other text by 1600.
            if (op->x >= kColumnLeft) {
                EXPECT_LE(right, kColumnRight) << who << ": " << op->text;
            }
        }
    }
};

TEST_F(HostileSnapshot, EveryTextStaysOnTheScreenAndInItsPanel) {
    ASSERT_EQ(link.snapshot().hostTime, 1.0) << "the snapshot was taken";
    me(game::CAPTAIN | game::WINCH | game::HOSE | game::BOSUN, 2);
    view.localDiver = false;
    frame();
    expectEveryTextInPlace("boat");
    // The lengths were sent as about 3.4e38 either way, so a plain 45,0 here shows a bound applied
    // before the text is made.
    EXPECT_TRUE(drew("MOU 45,0\u00a0m"));

    view.localDiver = true;
    // The fixture's lobby, copied into the one sent, has diverSlot 1.
    view.localSlot = 1;
    frame();
    expectEveryTextInPlace("diver");
    EXPECT_TRUE(drewPart("PANIER 2/3"));
}

}  // namespace
