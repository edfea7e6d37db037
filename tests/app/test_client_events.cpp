// Game events to sounds, flashes and notices: every event type for the diver
// at 20 m and for the crew on deck, the depth rule, rope signals, winch
// strokes, and the crew and fallback notices.

#include "tests/app/client_fakes.hpp"

#include "game/client_link.hpp"
#include "game/codec.hpp"
#include "tests/net/heap_in_use.hpp"
#include "text/texts.hpp"
#include "ui/recording_canvas.hpp"

#include <gtest/gtest.h>

namespace {

using client_test::Client;

// Feeds game events and lobby states to App::onGameEvents and checks the sounds, flashes, toasts,
// popups and rope signal that result. Most tests use a Client, whose fake link holds the phase,
// slots and diver height the App reads and whose sound seam records what is played. The App only
// records the first lobby state of a link, so a test makes one call with no events before the call
// it checks; inDive does this for dives. One test uses a real ClientLink instead and hands it
// encoded lobby packets.
struct P {
    int clip;
    float volume, muffle;
};

// Many rows follow one of two patterns. A sound from the boat reaches the diver at 20 m with half
// its volume and full muffle, as 0.8 becomes 0.4 in row 6. A sound from the depths reaches the
// deck with a quarter of its volume and muffle 0.85, as 0.7 becomes 0.175 in row 3. Other rows
// differ, such as 24 and 37, so work out a new row from the event and not from its neighbours.
struct Row {
    int type;
    std::vector<P> diver;  // heard by the diver at 20 m
    std::vector<P> crew;   // heard on deck
    float danger;          // 0: the red edge stays dark
    std::string toast;     // empty: none
};

// A no-break space. As a macro it joins with the literals beside it, so "REQUIN" NB "!" is a
// single string.
#define NB "\u00a0"

// Event 43 carries 2 map pieces, event 44 equipment 3.
const Row kRows[] = {
    {1, {{0, 0.9f, 0.3f}}, {{0, 0.7f, 0}}, 0, ""},
    {3, {{13, 0.7f, 0}}, {{13, 0.175f, 0.85f}}, 0, ""},
    {4, {{13, 0.9f, 0}}, {{13, 0.225f, 0.85f}}, 0, ""},
    {5, {{25, 0.7f, 0}}, {{25, 0.175f, 0.85f}}, 0, ""},
    {6, {{13, 0.4f, 1}}, {{13, 0.8f, 0}}, 0, ""},
    {7, {{1, 0.4f, 1}, {17, 0.25f, 1}}, {{1, 0.8f, 0}, {17, 0.5f, 0}}, 0, ""},
    {8, {{1, 0.5f, 1}}, {{1, 1.0f, 0}}, 0, ""},
    {9, {{1, 0.45f, 1}, {17, 0.6f, 0}}, {{1, 0.9f, 0}, {17, 0.6f, 0}}, 0, ""},
    {10, {{23, 1.0f, 0}}, {{23, 0.25f, 0.85f}}, 1, ""},
    {11, {{23, 0.7f, 0}}, {{23, 0.175f, 0.85f}}, 0, ""},
    {12, {{18, 0.8f, 0}}, {{18, 0.8f, 0}}, 1, ""},
    {13, {{1, 0.5f, 1}}, {{1, 1.0f, 0}}, 0, ""},
    {14, {{7, 0.8f, 0}}, {{7, 0.2f, 0.85f}}, 0, "REQUIN" NB "!"},
    {15, {{7, 1.0f, 0}}, {{7, 0.25f, 0.85f}}, 0.6f, ""},
    {16, {{6, 1.0f, 0}}, {{6, 0.25f, 0.85f}}, 1, ""},
    {17, {}, {}, 0, ""},
    {18, {{5, 0.9f, 0}}, {{5, 0.225f, 0.85f}}, 0, ""},
    {19, {{6, 0.9f, 0}}, {{6, 0.225f, 0.85f}}, 0.8f, ""},
    {20, {{15, 0.6f, 0}}, {{15, 0.15f, 0.85f}}, 0, ""},
    {21, {{8, 0.9f, 0}}, {{8, 0.225f, 0.85f}}, 0.6f, ""},
    {22, {{9, 0.8f, 0}}, {{9, 0.2f, 0.85f}}, 0, ""},
    {23, {}, {{22, 0.5f, 0}}, 0, ""},
    {24, {{4, 1.0f, 0}}, {{4, 0.4f, 0.7f}}, 0, ""},
    {25, {{4, 0.8f, 0}}, {{4, 0.2f, 0.85f}}, 0, ""},
    {26, {{25, 0.9f, 0}}, {{25, 0.225f, 0.85f}}, 0.5f, ""},
    {27, {{2, 1.0f, 0}}, {{2, 0.25f, 0.85f}}, 0, ""},
    {28, {{3, 1.0f, 0}}, {{3, 0.25f, 0.85f}}, 0, ""},
    {29, {{3, 1.0f, 0}}, {{3, 0.25f, 0.85f}}, 1, ""},
    {30, {{10, 0.3f, 1}}, {{10, 0.6f, 0}}, 0, "TUYAU ACCROCHÉ" NB "!"},
    {31, {{10, 0.25f, 1}}, {{10, 0.5f, 0}}, 0, ""},
    {32, {{18, 0.4f, 1}}, {{18, 0.8f, 0}}, 0, "MAIN SPECTRALE" NB "!  [X]"},
    {33, {{18, 0.4f, 1}}, {{18, 0.8f, 0}}, 0, "VIOLONEUX" NB "!  [X]"},
    {34, {{14, 0.3f, 1}}, {{14, 0.6f, 0}}, 0, ""},
    {35, {{24, 0.35f, 1}}, {{24, 0.7f, 0}}, 0, "FUITE" NB "!  [P]"},
    {36, {{16, 0.3f, 1}}, {{16, 0.6f, 0}}, 0, ""},
    {37, {{20, 0.7f, 0.6f}}, {{20, 0.7f, 0}}, 0, "MARÉE" NB "!"},
    {38, {}, {}, 0, "SILENCE" NB "!"},
    {39, {}, {}, 0, ""},
    {40, {}, {{10, 0.4f, 0}}, 0, ""},  // another player's stroke
    {41, {}, {{11, 0.4f, 0}}, 0, ""},
    {42, {{21, 0.7f, 0}}, {}, 0, ""},
    {43, {{17, 0.7f, 0}}, {{17, 0.7f, 0}}, 0, "CARTE 2/3" NB "!"},
    {44, {{14, 0.8f, 0}}, {{14, 0.8f, 0}}, 0, text::equipmentLine(3)},
    {45, {{18, 0.9f, 0}}, {{18, 0.9f, 0}}, 0, "OR MAUDIT" NB "!"},
    {46, {{19, 1.0f, 0}}, {{19, 1.0f, 0}}, 0, "LA CLOCHE" NB "!"},
    {47, {{1, 0.2f, 1}}, {{1, 0.4f, 0}}, 0, ""},
};

// Me in slot 0 during a dive, as the diver 20 m down or on deck; the first
// lobby state has been seen.
void inDive(Client& c, bool diver, float height = -20.0f) {
    // Set before the call below, so that the App records DIVE as the phase it has seen and the
    // later call brings no phase change.
    c.link->state.phase = game::DIVE;
    // The local slot is 0, so naming slot 1 as diver puts me on deck.
    c.link->state.diverSlot = diver ? 0 : 1;
    c.link->snap.diverHeight = height;
    // Uses up the silent first lobby state; without it the call under test would be the one that
    // only records the crew.
    c.app.onGameEvents({});
    // Counts made after this helper then cover only the events under test.
    c.sound.plays.clear();
    c.app.toasts.clear();
}

// The slot defaults to no player, which suits events that nobody in particular caused. The
// argument is signed, so a test can send a negative count such as -5.
game::Event event(int type, int slot = game::kNoSlot, int arg = 0) {
    return {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(slot), static_cast<std::int16_t>(arg), {}};
}

TEST(ClientEvents, EveryEventTypeSoundsAndShowsAsItsRowSays) {
    for (const Row& row : kRows) {
        for (bool diver : {true, false}) {
            // A new Client for each row and listener, since a flash or toast left from one event
            // would spoil the checks for the next.
            Client c;
            inDive(c, diver);
            // Only these two rows word their toast from the argument: 2 gives "CARTE 2/3" and 3
            // picks the equipment line.
            const int arg = row.type == 43 ? 2 : row.type == 44 ? 3 : 0;
            c.app.onGameEvents({event(row.type, game::kNoSlot, arg)});
            const std::vector<P>& want = diver ? row.diver : row.crew;
            const std::string who = std::string(diver ? "diver" : "crew") + " event " + std::to_string(row.type);
            // Stops the test on a wrong count, because the loop below indexes plays by the
            // expected size.
            ASSERT_EQ(c.sound.plays.size(), want.size()) << who;
            for (std::size_t i = 0; i < want.size(); ++i) {
                const client_test::Play& got = c.sound.plays[i];
                EXPECT_EQ(got.clip, want[i].clip) << who;
                EXPECT_NEAR(got.volume, want[i].volume, 1e-5) << who;
                EXPECT_NEAR(got.muffle, want[i].muffle, 1e-5) << who;
                EXPECT_EQ(got.pan, 0.0f) << who;
                EXPECT_EQ(got.pitch, 1.0f) << who;
            }
            EXPECT_FLOAT_EQ(c.app.dangerFlash, row.danger) << who;
            EXPECT_EQ(c.app.bellFlash, row.type == 1 ? 1.0f : 0.0f) << who;
            if (row.toast.empty()) {
                EXPECT_TRUE(c.app.toasts.empty()) << who;
            } else {
                ASSERT_EQ(c.app.toasts.size(), 1u) << who;
                EXPECT_EQ(c.app.toasts[0].text, row.toast) << who;
            }
            EXPECT_TRUE(c.app.popups.empty()) << who;
            // No stroke here belongs to me, as the events carry no slot, so rows 40 and 41 must
            // leave both winch flashes dark.
            EXPECT_EQ(c.app.haulFlash + c.app.missFlash, 0.0f) << who;
        }
    }

    // Types outside 1..47 are skipped.
    Client c;
    inDive(c, false);
    c.app.onGameEvents({event(0), event(48), event(255)});
    EXPECT_TRUE(c.sound.plays.empty());
    EXPECT_TRUE(c.app.toasts.empty());
    // Destroys the fake link that c.link points to, so the raw pointer is cleared on the next
    // line.
    c.app.link.reset();
    c.link = nullptr;
    // Type 14 plays a sound and shows a toast when there is a link, so silence here comes from the
    // missing link.
    c.app.onGameEvents({event(14)});
    EXPECT_TRUE(c.sound.plays.empty()) << "nothing without a link";
}

// The expected volumes fit a factor of 1 - depth / 40 that stops at 0.15: at 4 m 0.8 * 0.9 = 0.72,
// at 20 m 0.8 * 0.5 = 0.4, and at 40 m and 60 m 0.8 * 0.15 = 0.12. Muffle is half at 4 m and full
// by 20 m. Above the water, at 1.5, nothing changes.
TEST(ClientEvents, FromTheBoatTheDiverHearsFainterAndMoreMuffledWithDepth) {
    struct Case {
        float height, volume, muffle;
    };
    // An at-depth sound of volume 0.8 (a treasure unloaded on deck).
    const Case cases[] = {{1.5f, 0.8f, 0}, {0, 0.8f, 0}, {-4, 0.72f, 0.5f}, {-20, 0.4f, 1}, {-40, 0.12f, 1},
                          {-60, 0.12f, 1}};
    for (const Case& k : cases) {
        for (bool diver : {true, false}) {
            Client c;
            inDive(c, diver, k.height);
            c.app.onGameEvents({event(game::EV_TREASURE_UNLOADED)});
            ASSERT_EQ(c.sound.plays.size(), 1u);
            EXPECT_NEAR(c.sound.plays[0].volume, diver ? k.volume : 0.8f, 1e-5) << k.height;
            EXPECT_NEAR(c.sound.plays[0].muffle, diver ? k.muffle : 0.0f, 1e-5) << k.height;
        }
    }
}

TEST(ClientEvents, RopeSignalsPullOnceForEachSignalUpToFour) {
    struct Case {
        int arg;
        int pulls;  // heard and shown on deck
    };
    // The argument is clamped to 0 to 4: 9 gives four pulls, and -5 gives none instead of wrapping
    // to a large count.
    const Case cases[] = {{3, 3}, {1, 1}, {4, 4}, {9, 4}, {0, 0}, {-5, 0}};
    for (const Case& k : cases) {
        Client c;
        inDive(c, false);
        // Starting both ages at 3 shows that the event resets them to 0, even when its count is 0.
        c.app.ropeSignalAge = c.app.ropeSignalShownAge = 3;
        c.app.onGameEvents({event(game::EV_ROPE_SIGNAL, 1, k.arg)});
        ASSERT_EQ(c.sound.plays.size(), static_cast<std::size_t>(k.pulls)) << k.arg;
        for (int i = 0; i < k.pulls; ++i) {
            EXPECT_EQ(c.sound.plays[i].clip, 12);
            EXPECT_FLOAT_EQ(c.sound.plays[i].volume, 0.7f);
            // Four pulls play at pitches 1.00, 1.04, 1.08 and 1.12.
            EXPECT_FLOAT_EQ(c.sound.plays[i].pitch, 1.0f + 0.04f * static_cast<float>(i)) << "all at once, rising";
        }
        EXPECT_EQ(c.app.ropeSignal, k.pulls);
        EXPECT_EQ(c.app.ropeSignalShown, k.pulls);
        EXPECT_EQ(c.app.ropeSignalAge, 0.0f);
        EXPECT_EQ(c.app.ropeSignalShownAge, 0.0f);
    }
    // The diver who pulled hears nothing and keeps what the panel shows.
    Client c;
    inDive(c, true);
    // A value other than the 3 sent below, so that an overwrite would show. For the diver
    // ropeSignal changes while ropeSignalShown stays.
    c.app.ropeSignalShown = 2;
    c.app.onGameEvents({event(game::EV_ROPE_SIGNAL, 0, 3)});
    EXPECT_TRUE(c.sound.plays.empty());
    EXPECT_EQ(c.app.ropeSignal, 3);
    EXPECT_EQ(c.app.ropeSignalShown, 2);
}

TEST(ClientEvents, MyOwnWinchStrokesFlashAndPopUp) {
    struct Case {
        int type, slot;
        int clip;
        float volume;
        const char* popup;  // null: none
        float r, g, b;
    };
    const Case cases[] = {
        {game::EV_GOOD_STROKE, 0, 10, 0.7f, "HISSE" NB "!", 0.5f, 1.0f, 0.5f},
        {game::EV_GOOD_STROKE, 2, 10, 0.4f, nullptr, 0, 0, 0},
        {game::EV_GOOD_STROKE, game::kNoSlot, 10, 0.4f, nullptr, 0, 0, 0},
        {game::EV_MISSED_STROKE, 0, 11, 0.8f, "RATÉ" NB "!", 1.0f, 0.5f, 0.3f},
        {game::EV_MISSED_STROKE, 3, 11, 0.4f, nullptr, 0, 0, 0},
    };
    for (const Case& k : cases) {
        Client c;
        inDive(c, false);
        c.app.onGameEvents({event(k.type, k.slot)});
        ASSERT_EQ(c.sound.plays.size(), 1u);
        EXPECT_EQ(c.sound.plays[0].clip, k.clip);
        EXPECT_FLOAT_EQ(c.sound.plays[0].volume, k.volume) << k.slot;
        // Picks the flash that belongs to the stroke type, so one check serves both.
        float& flash = k.type == game::EV_GOOD_STROKE ? c.app.haulFlash : c.app.missFlash;
        EXPECT_EQ(flash, k.popup ? 1.0f : 0.0f) << k.slot;
        if (!k.popup) {
            EXPECT_TRUE(c.app.popups.empty()) << k.slot;
            continue;
        }
        ASSERT_EQ(c.app.popups.size(), 1u);
        EXPECT_EQ(c.app.popups[0].text, k.popup);
        EXPECT_EQ(c.app.popups[0].age, 0.0f);
        const float want[4] = {k.r, k.g, k.b, 1.0f};
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c.app.popups[0].colour[i], want[i]);
        // Before the host has named my slot no stroke is mine.
        Client early;
        inDive(early, false);
        // Set after inDive, so only the stroke itself meets an unknown local slot. The event has
        // no slot either, and two missing slots must not count as a match.
        early.link->slot = -1;
        early.app.onGameEvents({event(k.type, game::kNoSlot)});
        EXPECT_TRUE(early.app.popups.empty());
        // Like the toasts, only the newest few stay.
        for (int i = 0; i < 6; ++i) c.app.onGameEvents({event(k.type, k.slot)});
        // With the first stroke that makes seven, and the popups must still stop at the cap.
        EXPECT_EQ(c.app.popups.size(), App::kMaxPopups);
    }
}

TEST(ClientEvents, AFloodOfMyStrokesKeepsThePopupsWithinTheirCap) {
    Client c;
    inDive(c, false);
    const std::vector<game::Event> flood(10000, event(game::EV_GOOD_STROKE, 0));
    c.app.onGameEvents(flood);
    // clear() keeps the vector's capacity, so later floods reuse the storage and the recorder adds
    // no growth to the heap measured below.
    c.sound.plays.clear();
    ASSERT_EQ(c.app.popups.size(), App::kMaxPopups);
    // Taken after the first flood, when the popup and sound lists have already grown to their
    // working size.
    const std::size_t before = heapInUse();
    for (int frame = 0; frame < 5; ++frame) {
        c.app.onGameEvents(flood);
        c.sound.plays.clear();
    }
    EXPECT_EQ(c.app.popups.size(), App::kMaxPopups);
    // Five more frames of it take no more memory than the first did.
    EXPECT_LT(heapInUse(), before + 64 * 1024);

    // Risen near their end on a low window, the highest has left the
    // screen: it is not drawn, the others are.
    for (ui::Popup& p : c.app.popups) p.age = 2.4f;
    ui::RecordingCanvas canvas({1600, 150});
    c.app.drawHudOn(canvas);
    int shown = 0;
    for (const ui::CanvasOp* op : canvas.texts()) {
        // The HUD draws other texts too; only the stroke popups are counted.
        if (op->text != "HISSE\u00a0!") continue;
        ++shown;
        EXPECT_GT(op->y + op->size, 0.0f) << op->y;
    }
    // The count depends on the popup cap, their spacing and rise, and the window height of 150, so
    // a change to any of these means working it out again.
    EXPECT_EQ(shown, 3);
}

TEST(ClientEvents, TheCrewComingAndGoingIsAnnounced) {
    Client c;
    c.link->state.players[1].name = "Mary";
    // A stale name that the first state must replace without announcing that "Someone" left.
    c.app.crewNames[1] = "Someone";
    c.app.onGameEvents({});
    EXPECT_TRUE(c.app.toasts.empty()) << "the first lobby state of a link only records the crew";
    EXPECT_EQ(c.app.crewNames[1], "Mary");

    // A rename: two toasts in one frame, the old name leaving first.
    c.link->state.players[1].name = "Molly";
    // Names are compared slot by slot, so a new name in an occupied slot reads as one sailor
    // leaving and another boarding.
    c.app.onGameEvents({});
    ASSERT_EQ(c.app.toasts.size(), 2u);
    EXPECT_EQ(c.app.toasts[0].text, "Mary QUITTE LE NAVIRE");
    EXPECT_EQ(c.app.toasts[1].text, "Molly À BORD");
    c.app.toasts.clear();
    c.link->state.players[1].present = 0;
    // Resets the whole slot first, so that only the fields set below differ from an empty one.
    c.link->state.players[4] = {};
    c.link->state.players[4].present = 1;
    c.link->state.players[4].name = "Grace";
    c.app.onGameEvents({});
    ASSERT_EQ(c.app.toasts.size(), 2u);
    EXPECT_EQ(c.app.toasts[0].text, "Molly QUITTE LE NAVIRE");
    EXPECT_EQ(c.app.toasts[1].text, "Grace À BORD");
    EXPECT_EQ(c.app.crewNames[1], "");

    // Five notices in one frame leave the last four.
    c.app.toasts.clear();
    // These five would make five toasts in this order. The oldest, the shark's, is dropped, which
    // leaves the tide notice in front.
    c.app.onGameEvents({event(game::EV_SHARK_STALKS), event(game::EV_TIME_UP), event(game::EV_SILENCE_ON),
                        event(game::EV_CURSED_GOLD), event(game::EV_BELL_UNLOADED)});
    ASSERT_EQ(c.app.toasts.size(), 4u);
    EXPECT_EQ(c.app.toasts[0].text, "MARÉE" NB "!");
}

// Names as a hostile host sends them, through the real client link: every
// toast and every crew row shows the one cleaned name, 16 bytes at most.
TEST(ClientEvents, EveryToastAndRowShowsTheHostsNamesCleaned) {
    // Declared before the Client, so it is destroyed after it and outlives the link built on it.
    net::Session session(link_test::sessionConfig());
    Client c;
    auto owned = std::make_unique<game::ClientLink>(session, c.songs, "Anne");
    // The reference stays valid after the move below, because moving a unique_ptr changes the
    // owner and not the object's address.
    game::ClientLink& link = *owned;
    c.app.link = std::move(owned);
    c.link = nullptr;
    // Takes the path of a real lobby update: the state is encoded into a packet, the link decodes
    // it in update, and a call with no events then lets the App compare the crew names.
    auto deliver = [&](const game::LobbyState& l) {
        net::SessionEvent e;
        e.type = net::SessionEvent::Packet;
        e.data = game::message(game::MsgId::Lobby);
        game::writeLobbyState(e.data, l);
        link.update({e}, 0.0, 0.016f);
        c.app.onGameEvents({});
    };
    game::LobbyState l;
    l.changeCounter = 1;
    l.players[0].present = 1;
    l.players[0].name = "Anne";
    // The first state is recorded in silence, so Anne gets no toast and the four toasts checked
    // later belong to the newcomers.
    deliver(l);
    // The literal is split before "Ed" because E is a hex digit and would otherwise be read as
    // part of the \xfd escape.
    const std::string names[] = {std::string(2300, 'W'), "\x1b[2J\x1b[HMary", "\xff\xfe\xfd" "Ed\x7f",
                                 "\x01\x02\x03"};
    for (size_t i = 0; i < 4; ++i) {
        l.players[i + 1].present = 1;
        l.players[i + 1].name = names[i];
    }
    l.changeCounter = 2;
    deliver(l);
    // Cleaning cuts 2300 letters to 16 and drops control bytes, including 0x7f, but keeps the
    // printable rest of an escape sequence and bytes of 0x80 and above. A name with nothing left
    // becomes "MARIN" and the slot number counted from 1: the last name sits in slot 4, hence 5.
    const std::string shown[] = {std::string(16, 'W'), "[2J[HMary", "\xff\xfe\xfd" "Ed", "MARIN 5"};
    ASSERT_EQ(c.app.toasts.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(c.app.toasts[i].text, text::boardedNotice(shown[i])) << i;

    ui::RecordingCanvas canvas({1600, 900});
    c.app.drawHudOn(canvas);
    for (const std::string& name : shown) EXPECT_NE(canvas.findText(name), nullptr) << name;
    // The cast matters where char is signed: 0xff would be -1, below 0x20, and a name that keeps
    // such bytes would fail.
    for (const ui::CanvasOp* op : canvas.texts())
        for (char ch : op->text) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << op->text;

    // Leaving, they go by the same names.
    for (size_t i = 1; i < 5; ++i) l.players[i].present = 0;
    l.changeCounter = 3;
    deliver(l);
    // The boarding toasts were not cleared, so the four leaving notices have pushed them out.
    ASSERT_EQ(c.app.toasts.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(c.app.toasts[i].text, text::leftShipNotice(shown[i])) << i;
}

// Falling back from BRIEFING, DIVE or TALLY adds the notice; the normal return from ENDING and
// staying in LOBBY do not. Mary leaves in each case, so her toast is expected throughout and comes
// first.
TEST(ClientEvents, AVoyageFallingBackToTheLobbySaysTooFewPlayers) {
    struct Case {
        std::uint8_t from;
        bool notice;
    };
    const Case cases[] = {{game::BRIEFING, true}, {game::DIVE, true}, {game::TALLY, true}, {game::ENDING, false},
                          {game::LOBBY, false}};
    for (const Case& k : cases) {
        Client c;
        // Set before the first call, so the App records this phase as its starting point and the
        // change to LOBBY below is measured from it.
        c.link->state.phase = k.from;
        c.app.onGameEvents({});
        EXPECT_EQ(c.app.eventPhase, k.from);
        // The second player leaves and the game goes back to the lobby.
        c.link->state.players[1].present = 0;
        c.link->state.phase = game::LOBBY;
        c.app.onGameEvents({});
        std::vector<std::string> texts;
        for (const auto& t : c.app.toasts) texts.push_back(t.text);
        std::vector<std::string> want = {"Mary QUITTE LE NAVIRE"};
        if (k.notice) want.push_back("PAS ASSEZ DE JOUEURS");
        EXPECT_EQ(texts, want) << game::phaseName(k.from);
    }
    // A new link's first lobby state says nothing, whatever the phase before.
    Client c;
    // Stands for a phase remembered from an earlier link; the first state of the new one must not
    // be compared with it.
    c.app.eventPhase = game::DIVE;
    c.app.onGameEvents({});
    EXPECT_TRUE(c.app.toasts.empty());
}

}  // namespace
