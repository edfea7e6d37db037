/*
 * Builds one fixed game state per HUD screen and packs it into a ui::HudView. Stage::set() starts
 * from crew(), changes what the chosen Screen needs, hands the lobby to StateLink and stores the
 * snapshot; Stage::view() then points a view at the link and at the lists kept in Stage. Call
 * set() first and take a new view after it, because slot and posts are copied while lobby and
 * snapshot are pointed to. Deadlines, winch taps and the song schedule are offsets from kClock.
 */
#pragma once
// Busy game states for each HUD screen, the kind a crew of long names meets:
// a lobby full of posts, a briefing with every warning, a diver at the bottom
// with full hands, one sailor holding every boat post, a tally vote and a
// long ballad. A stand-in link holds them; the view is what the App would
// fill from it.

#include "game/link.hpp"
#include "text/texts.hpp"
#include "ui/hud.hpp"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace hudstates {

// Answers from public fields that a test may change at will and drops whatever is sent. Host time
// equals local time, so times built on kClock need no conversion.
class StateLink final : public game::Link {
public:
    explicit StateLink(const std::vector<song::Song>& songs) : game::Link(songs) {}
    bool isHost() const override { return host; }
    int localSlot() const override { return slot; }
    const game::LobbyState& lobby() const override { return lobbyState; }
    const game::Snapshot& snapshot() const override { return snap; }
    double hostTime(double localTime) const override { return localTime; }
    bool clockSynced() const override { return true; }
    void setControl(const game::Control&) override {}
    void sendCommand(const game::Command&) override {}
    void sendSingResults(const std::vector<voice::BeatScore>&, const std::vector<voice::LineScore>&) override {}
    void sendVoice(const std::vector<uint8_t>&) override {}
    void update(const std::vector<net::SessionEvent>&, double, float) override {}

    // The base class must hear of the lobby too: wreck and schedule, which Stage reads through the
    // link, are its members, and assigning lobbyState alone would leave them untouched.
    void setLobby(const game::LobbyState& l) {
        lobbyState = l;
        onLobby(l);
    }

    bool host = true;
    int slot = 0;
    game::LobbyState lobbyState;
    game::Snapshot snap;
};

// One song of two long lines at 100 beats a minute.
inline std::vector<song::Song> songs() {
    song::Song s;
    s.id = "haul_away";
    s.title = "Haul Away Joe";
    s.tempo = 100;
    s.pace = song::Pace::Steady;
    const std::vector<std::string> words[2] = {
        {"Way", "haul", "a-", "way,", "we'll", "haul", "a-", "way", "to-", "ge-", "ther"},
        {"Way", "haul", "a-", "way,", "we'll", "haul", "a-", "way", "Joe"}};
    for (int l = 0; l < 2; ++l) {
        song::Line line;
        line.part = l == 0 ? song::Part::Solo : song::Part::Chorus;
        line.beats = 8;
        line.syllables = words[l];
        // One note per syllable, 0.6 long and starting every 0.7, so a gap of 0.1 follows each;
        // the pitch cycles from 60 to 64.
        for (std::size_t n = 0; n < words[l].size(); ++n)
            line.notes.push_back(song::Note{float(n) * 0.7f, 0.6f, 60.0f + float(n % 5), int(n)});
        line.firstNote = 0;
        // 7.7 for the eleven syllables and 6.3 for the nine, both inside the 8 beats of the line.
        line.lastNoteEnd = float(words[l].size()) * 0.7f;
        s.lines.push_back(line);
    }
    return {s};
}

// LobbyPair: two sailors, the one who is not the diver holding every boat post.
enum Screen { Lobby, LobbyPair, Briefing, Diver, Boat, Tally, Ending };
inline constexpr Screen kScreens[] = {Lobby, LobbyPair, Briefing, Diver, Boat, Tally, Ending};
inline const char* screenName(Screen s) {
    // Indexed by the enum value, so the order must match Screen: Boat is 4 and gives "dive_boat".
    // A new screen needs an entry here and in kScreens.
    static const char* const names[] = {"lobby", "lobby_pair", "briefing", "dive_diver", "dive_boat", "tally", "ending"};
    return names[s];
}

// Frame clock of every state: the song has run 3 s.
inline constexpr double kClock = 1003.0;

// Six sailors with names of the longest kind; slot 0 is me.
inline game::LobbyState crew(std::uint8_t phase) {
    static const char* const names[6] = {"MARIE-MADELEINE", "JEAN-BAPTISTE LE", "GWENAËL KERGUEN",
                                         "ANNE BONNY", "BARTHOLOMÉE ROB", "YVONNE TRÉGUIER"};
    game::LobbyState l;
    l.phase = phase;
    for (int i = 0; i < 6; ++i) {
        game::PlayerSlot& p = l.players[std::size_t(i)];
        p.present = 1;
        p.name = names[i];
        p.voice = game::VOICE_RESPONSE;
    }
    l.campaignSeed = 77;
    l.campaignLength = 4;
    l.divesDone = 1;
    l.wreck = game::makeRandomWreck(77, 1, 0, 4);
    // Set after the wreck is generated, which would otherwise overwrite it; the four warnings then
    // don't depend on the generator.
    l.wreck.hazards = game::HAZARD_MURKY | game::HAZARD_SHARKS | game::HAZARD_EELS | game::HAZARD_UNSTABLE;
    l.equipment = 0x05;
    l.curse = 2;
    l.mapPieces = 2;
    l.score = 1240;
    l.cursedGoldValue = 80;
    // Slot 1 is the diver, so the cases below that name the posts give DIVER to that slot.
    l.diverSlot = 1;
    l.diverChoice = 1;
    // Song 0 starts at 1000.0, which puts kClock 3 s into it: 5 beats of 0.6 s.
    l.schedule = {{0, kClock - 3.0, 0, 0}};
    return l;
}

// What the App's client state holds beside the link, and the view it fills.
struct Stage {
    // Keeps a reference to songList, not a copy, so the list must outlive the Stage; a temporary
    // passed here would dangle.
    explicit Stage(const std::vector<song::Song>& songList) : songs(songList) {
        auto l = std::make_unique<StateLink>(songs);
        // Taken before ownership moves on. The object itself stays where it is, so link remains
        // valid after owned is handed to an App, for as long as that new owner keeps it.
        link = l.get();
        owned = std::move(l);
    }

    void set(Screen screen) {
        shown = screen;
        game::Snapshot snap;
        // A test that wants toasts or a bell flash on a screen has to add them after set().
        toasts.clear();
        winchTaps.clear();
        beatScores.clear();
        ropeSignalShown = 0;
        bellFlash = 0;
        // Back to the host's seat before the switch, since Diver changes both and the next screen
        // would inherit them.
        link->host = true;
        link->slot = 0;
        voiceLevel = 0.6f;
        switch (screen) {
        case Lobby: {
            // Six aboard: a diver and one post each.
            game::LobbyState l = crew(game::LOBBY);
            const std::uint8_t posts[6] = {game::CAPTAIN, game::DIVER, game::WINCH, game::HOSE, game::LOOKOUT,
                                           game::BOSUN};
            for (int i = 0; i < 6; ++i) l.players[std::size_t(i)].posts = posts[i];
            link->setLobby(l);
            break;
        }
        case LobbyPair: {
            game::LobbyState l = crew(game::LOBBY);
            // Only the presence flag goes; names and voices stay in the empty slots.
            for (int i = 2; i < 6; ++i) l.players[std::size_t(i)].present = 0;
            l.players[0].posts = game::CAPTAIN | game::WINCH | game::HOSE | game::LOOKOUT | game::BOSUN;
            l.players[1].posts = game::DIVER;
            l.diverChoice = -2;
            link->setLobby(l);
            break;
        }
        case Briefing: {
            game::LobbyState l = crew(game::BRIEFING);
            l.deadline = kClock + 25.0;
            l.players[0].posts = game::CAPTAIN | game::BOSUN;
            l.players[0].voice = game::VOICE_CALL;
            l.players[1].posts = game::DIVER;
            // Winch and hose are each held twice, here and by slots 5 and 4, so the screen has to
            // show shared posts.
            l.players[2].posts = game::WINCH | game::HOSE;
            l.players[3].posts = game::LOOKOUT;
            l.players[4].posts = game::HOSE;
            l.players[5].posts = game::WINCH;
            l.players[2].ready = l.players[3].ready = 1;
            link->setLobby(l);
            break;
        }
        // Both views share one dive and differ only in the seat and the local feedback set at the
        // end.
        case Diver:
        case Boat: {
            game::LobbyState l = crew(game::DIVE);
            l.deadline = kClock + 140.0;
            for (int i = 2; i < 6; ++i) l.players[std::size_t(i)].present = 0;
            l.players[0].posts = game::CAPTAIN | game::WINCH | game::HOSE | game::LOOKOUT | game::BOSUN;
            l.players[1].posts = game::DIVER;
            l.players[1].voice = game::VOICE_SILENT;
            link->setLobby(l);
            // Read from the link after setLobby(), so positions and depth below match the wreck
            // that view() hands out.
            const game::Wreck& w = link->wreck;
            snap.air = 46;
            snap.airSupply = 1.0f;
            snap.airUse = 1.4f;
            snap.pumpRate = 0.55f;
            snap.diverState = game::DIVER_ON_BOTTOM;
            snap.diverPos = w.boatPoint + game::Vec2{1.0f, 0.5f};
            // Heights count up from the surface, so the bottom is minus the depth.
            snap.diverHeight = -w.depth;
            snap.rope = w.depth;
            snap.hoseLength = w.depth + 4;
            snap.hoseSlack = 0.0f;
            snap.onLine = 0;
            // The wreck's own items come first and keep their indices; the four extras follow.
            for (const game::WreckItem& it : w.items) snap.items.push_back({it.kind, it.sub, game::ITEM_FREE, it.pos});
            snap.items.push_back({game::CHEST, 0, game::ITEM_IN_BASKET, w.boatPoint});
            snap.items.push_back({game::CHALICE, 0, game::ITEM_IN_BASKET, w.boatPoint});
            snap.items.push_back({game::PURSE, 0, game::ITEM_CARRIED, snap.diverPos});
            snap.items.push_back({game::CHANDELIER, 0, game::ITEM_FREE, snap.diverPos + game::Vec2{0.8f, 0}});
            // Counted back from the end, so the order of the four pushes above matters. With 10
            // wreck items the chest is 10, the chalice 11, the purse 12 and the chandelier 13:
            // size 14 gives a basket of 10 and 11, and carried 12. As carried is a signed byte,
            // the wreck may hold at most 125 items.
            snap.basket = {std::uint8_t(snap.items.size() - 4), std::uint8_t(snap.items.size() - 3)};
            snap.carried = std::int8_t(snap.items.size() - 2);
            snap.markers = {w.boatPoint + game::Vec2{4, -3}};
            snap.leaks = {0};
            snap.patchProgress = 0.3f;
            snap.sharkPos = w.boatPoint + game::Vec2{-6, 5};
            snap.sharkState = 1;
            snap.sharkInterest = 0.8f;
            snap.roomIndex = -1;
            if (screen == Diver) {
                // Matches diverSlot from crew(), which is what makes view() set localDiver.
                link->slot = 1;
                link->host = false;
                ropeSignalShown = 4;
            } else {
                // One tap per 0.6 s beat, oldest first; only the last, at kClock - 0.6, passes the
                // test and gets 2.
                for (double t : {kClock - 2.4, kClock - 1.8, kClock - 1.2, kClock - 0.6})
                    winchTaps.push_back({t, t > kClock - 1.0 ? 2 : 1});
                // Beats 0 to 4 are those completed in 3 s, scored 0.5 and 0.9 in turn.
                for (int b = 0; b < 5; ++b) beatScores.push_back({b, b % 2 ? 0.9f : 0.5f});
            }
            break;
        }
        case Tally: {
            game::LobbyState l = crew(game::TALLY);
            l.deadline = kClock + 18.0;
            l.resultText = text::diveOutcome(0, {"COFFRE", "CALICE", "BOURSE", "LUSTRE"}, false);
            l.offerCount = 2;
            l.offers[0] = game::makeRandomWreck(77, 2, 0, 4);
            l.offers[1] = game::makeRandomWreck(77, 2, 1, 4);
            l.offers[0].hazards = game::HAZARD_MURKY | game::HAZARD_CURRENTS | game::HAZARD_HAUNTED;
            l.offers[1].hazards = game::HAZARD_DEEP | game::HAZARD_SHARKS | game::HAZARD_UNSTABLE;
            for (int i = 0; i < 6; ++i) {
                // A different single bit for each sailor, from 1 up to 32.
                l.players[std::size_t(i)].posts = std::uint8_t(1u << (i % 6));
                // Votes alternate between 0 and 1, three each, so neither offer leads.
                l.players[std::size_t(i)].vote = std::int8_t(i % 2);
            }
            l.players[0].ready = 1;
            link->setLobby(l);
            break;
        }
        case Ending: {
            game::LobbyState l = crew(game::ENDING);
            l.divesDone = 4;
            l.bellRaised = 1;
            l.storyWreck = 1;
            for (int i = 0; i < 6; ++i) {
                // Figures differ by slot so the sailors can be told apart; good strokes are three
                // quarters of all strokes, and only slot 4 rang bells.
                game::PlayerSlot& p = l.players[std::size_t(i)];
                p.divesAsDiver = i % 3;
                p.itemsBasketed = i;
                p.bellsRung = i == 4 ? 6 : 0;
                p.linesSung = 20 + i;
                p.lineScoreSum = float(10 + i);
                p.winchStrokes = i * 12;
                p.goodStrokes = i * 9;
            }
            // Needs the figures above in place, and must precede setLobby(), which copies l.
            l.composeBallad();
            link->setLobby(l);
            break;
        }
        }
        // Done for every screen: outside a dive this puts back a default snapshot, so nothing of
        // an earlier dive remains.
        link->snap = snap;
        diverShown.pos = snap.diverPos;
        diverShown.height = snap.diverHeight;
    }

    ui::HudView view() {
        ui::HudView v;
        v.mode = 1;
        v.link = link;
        v.lobby = &link->lobby();
        v.snapshot = &link->snapshot();
        v.wreck = &link->wreck;
        v.schedule = &link->schedule;
        v.localSlot = link->slot;
        v.isHost = link->host;
        v.clockSynced = true;
        v.clock = kClock;
        v.hostTime = kClock;
        v.runTime = 40.0f;
        v.songs = &songs;
        v.hostLabel = shown == Lobby || shown == LobbyPair ? std::string_view("K7QX2M") : std::string_view();
        v.voiceLabel = voiceLabel;
        // Asked of the view itself, so lobby and localSlot must be set by now. A null result means
        // no posts and no local diver.
        const game::PlayerSlot* me = v.localPlayer();
        v.localDiver = me && link->lobby().diverSlot == link->slot && link->lobby().phase == game::DIVE;
        v.posts = me ? me->posts : 0;
        v.voiceLevel = voiceLevel;
        v.voiceActive = true;
        v.hasInput = hasInput;
        v.toasts = &toasts;
        v.popups = &popups;
        v.bellFlash = bellFlash;
        v.ropeSignalShown = ropeSignalShown;
        v.ropeSignalShownAge = 1.0f;
        v.winchTaps = &winchTaps;
        v.beatScores = &beatScores;
        v.lookoutMap = &map;
        v.diverShown = diverShown;
        return v;
    }

    const std::vector<song::Song>& songs;
    std::unique_ptr<StateLink> owned;  // until moved into an App
    StateLink* link = nullptr;
    Screen shown = Lobby;
    std::string voiceLabel = text::upperCase(text::noMicNotice("aucune entrée audio"));
    bool hasInput = false;
    float voiceLevel = 0.6f;
    float bellFlash = 0;
    int ropeSignalShown = 0;
    std::deque<ui::Toast> toasts;
    std::deque<ui::Popup> popups;
    std::vector<ui::WinchTap> winchTaps;
    std::deque<voice::BeatScore> beatScores;
    ui::LookoutMap map;
    ui::DiverShown diverShown;
};

}  // namespace hudstates
