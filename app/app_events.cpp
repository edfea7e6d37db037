// Game events to sounds, flashes, toasts and popups. The diver is under
// water and the crew on deck, so most sounds are heard by one of three
// rules: alike for everyone, quietly on the boat, or from the boat through
// the water. The table below says what each event type does.

#include "app/app.hpp"

#include "text/texts.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>

namespace {

#define NB "\u00a0"

// How a sound is heard, by the diver and by everyone else.
enum class Heard : std::uint8_t {
    None,
    Plain,       // the same for everyone, muffle 0
    DiverQuiet,  // full for the diver; a quarter, muffled, on the boat
    AtDepth,     // from the boat: fainter and muffled with the diver's depth
    CrewOnly,    // plain, everyone but the diver
    DiverOnly,   // plain, the diver only
    Split,       // the diver and the crew each at their own volume and muffle
};

struct Cue {
    Heard heard = Heard::None;
    int clip = -1;       // sound-bank slot
    float volume = 0;    // for Split the crew's
    float muffle = 0;    // Split: the crew's
    float diverVolume = 0, diverMuffle = 0;  // Split only
};

struct Feedback {
    Cue first, second;
    float App::*flash = nullptr;  // set to flashValue after the sounds
    float flashValue = 0;
    // Strokes: the flash, the popup and mineVolume only for my own.
    bool mine = false;
    float mineVolume = 0;
    const char* popup = nullptr;
    std::array<float, 4> popupColour{};
    const char* toast = nullptr;
    int toastKey = 0;  // a key label follows the toast after two spaces
    std::string (*toastOf)(int arg) = nullptr;
};

constexpr Cue plain(int clip, float v) { return {Heard::Plain, clip, v}; }
constexpr Cue quiet(int clip, float v) { return {Heard::DiverQuiet, clip, v}; }
constexpr Cue depth(int clip, float v) { return {Heard::AtDepth, clip, v}; }
constexpr Cue crew(int clip, float v) { return {Heard::CrewOnly, clip, v}; }
constexpr Cue diverOnly(int clip, float v) { return {Heard::DiverOnly, clip, v}; }
constexpr Cue split(int clip, float diverV, float diverM, float crewV, float crewM) {
    return {Heard::Split, clip, crewV, crewM, diverV, diverM};
}

using Table = std::array<Feedback, game::kLastEventType + 1>;

Table makeTable() {
    using namespace game;
    Table t{};
    auto danger = [&t](int type, float v) {
        t[static_cast<std::size_t>(type)].flash = &App::dangerFlash;
        t[static_cast<std::size_t>(type)].flashValue = v;
    };
    auto at = [&t](int type) -> Feedback& { return t[static_cast<std::size_t>(type)]; };
    at(EV_BELL).first = split(0, 0.9f, 0.3f, 0.7f, 0.0f);
    at(EV_BELL).flash = &App::bellFlash;
    at(EV_BELL).flashValue = 1;
    at(EV_ROPE_SIGNAL).first = crew(12, 0.7f);  // played once for each pull
    at(EV_GRAB).first = quiet(13, 0.7f);
    at(EV_BASKETED).first = quiet(13, 0.9f);
    at(EV_DROPPED).first = quiet(25, 0.7f);
    at(EV_TREASURE_UNLOADED).first = depth(13, 0.8f);
    at(EV_UNUSED_7).first = depth(1, 0.8f);
    at(EV_UNUSED_7).second = depth(17, 0.5f);
    at(EV_INTO_WATER).first = depth(1, 1.0f);
    at(EV_BACK_ON_DECK).first = depth(1, 0.9f);
    at(EV_BACK_ON_DECK).second = plain(17, 0.6f);
    at(EV_PASSED_OUT).first = quiet(23, 1.0f);
    danger(EV_PASSED_OUT, 1);
    at(EV_CAME_TO).first = quiet(23, 0.7f);
    at(EV_DIVER_LOST).first = plain(18, 0.8f);
    danger(EV_DIVER_LOST, 1);
    at(EV_RESCUED).first = depth(1, 1.0f);
    at(EV_SHARK_STALKS).first = quiet(7, 0.8f);
    at(EV_SHARK_STALKS).toast = "REQUIN" NB "!";
    at(EV_SHARK_ATTACKS).first = quiet(7, 1.0f);
    danger(EV_SHARK_ATTACKS, 0.6f);
    at(EV_SHARK_BITE).first = quiet(6, 1.0f);
    danger(EV_SHARK_BITE, 1);
    at(EV_EEL_SHOWS).first = quiet(5, 0.9f);
    at(EV_EEL_STRIKES).first = quiet(6, 0.9f);
    danger(EV_EEL_STRIKES, 0.8f);
    at(EV_EEL_CALMED).first = quiet(15, 0.6f);
    at(EV_GHOST_TOUCH).first = quiet(8, 0.9f);
    danger(EV_GHOST_TOUCH, 0.6f);
    at(EV_GHOSTS_CALMED).first = quiet(9, 0.8f);
    at(EV_SURGE_WARN_8).first = crew(22, 0.5f);
    at(EV_SURGE_WARN_4).first = split(4, 1.0f, 0.0f, 0.4f, 0.7f);
    at(EV_SURGE_RUNS).first = quiet(4, 0.8f);
    at(EV_SURGE_TEARS_ITEM).first = quiet(25, 0.9f);
    danger(EV_SURGE_TEARS_ITEM, 0.5f);
    at(EV_ROOM_CREAKS).first = quiet(2, 1.0f);
    at(EV_ROOM_COLLAPSES).first = quiet(3, 1.0f);
    at(EV_COLLAPSE_HITS).first = quiet(3, 1.0f);
    danger(EV_COLLAPSE_HITS, 1);
    at(EV_HOSE_SNAGS).first = depth(10, 0.6f);
    at(EV_HOSE_SNAGS).toast = "TUYAU ACCROCHÉ" NB "!";
    at(EV_HOSE_FREED).first = depth(10, 0.5f);
    at(EV_SPECTRAL_HAND).first = depth(18, 0.8f);
    at(EV_SPECTRAL_HAND).toast = "MAIN SPECTRALE" NB "!";
    at(EV_SPECTRAL_HAND).toastKey = GLFW_KEY_X;
    at(EV_GHOST_FIDDLER).first = depth(18, 0.8f);
    at(EV_GHOST_FIDDLER).toast = "VIOLONEUX" NB "!";
    at(EV_GHOST_FIDDLER).toastKey = GLFW_KEY_X;
    at(EV_SURPRISE_ANSWERED).first = depth(14, 0.6f);
    at(EV_LEAK_OPENS).first = depth(24, 0.7f);
    at(EV_LEAK_OPENS).toast = "FUITE" NB "!";
    at(EV_LEAK_OPENS).toastKey = GLFW_KEY_P;
    at(EV_LEAK_PATCHED).first = depth(16, 0.6f);
    at(EV_TIME_UP).first = split(20, 0.7f, 0.6f, 0.7f, 0.0f);
    at(EV_TIME_UP).toast = "MARÉE" NB "!";
    at(EV_SILENCE_ON).toast = "SILENCE" NB "!";
    at(EV_GOOD_STROKE) = {.first = crew(10, 0.4f),
                          .flash = &App::haulFlash,
                          .flashValue = 1,
                          .mine = true,
                          .mineVolume = 0.7f,
                          .popup = "HISSE" NB "!",
                          .popupColour = {0.5f, 1.0f, 0.5f, 1.0f}};
    at(EV_MISSED_STROKE) = {.first = crew(11, 0.4f),
                            .flash = &App::missFlash,
                            .flashValue = 1,
                            .mine = true,
                            .mineVolume = 0.8f,
                            .popup = "RATÉ" NB "!",
                            .popupColour = {1.0f, 0.5f, 0.3f, 1.0f}};
    at(EV_OWN_PULL).first = diverOnly(21, 0.7f);
    at(EV_MAP_PIECE).first = plain(17, 0.7f);
    at(EV_MAP_PIECE).toastOf = [](int arg) { return text::mapPieces(arg); };
    at(EV_EQUIPMENT).first = plain(14, 0.8f);
    at(EV_EQUIPMENT).toastOf = [](int arg) { return text::equipmentLine(arg); };
    at(EV_CURSED_GOLD).first = plain(18, 0.9f);
    at(EV_CURSED_GOLD).toast = "OR MAUDIT" NB "!";
    at(EV_BELL_UNLOADED).first = plain(19, 1.0f);
    at(EV_BELL_UNLOADED).toast = "LA CLOCHE" NB "!";
    at(EV_MARKER_SET).first = depth(1, 0.4f);
    return t;
}

const Table& eventTable() {
    static const Table table = makeTable();
    return table;
}

}  // namespace

void App::playCueDiverQuiet(int clip, float volume) {
    if (isLocalDiver())
        sound->playOneShot(clip, volume, 0, 0, 1);
    else
        sound->playOneShot(clip, volume * 0.25f, 0, 0.85f, 1);
}

void App::playCueAtDepth(int clip, float volume) {
    if (!isLocalDiver()) {
        sound->playOneShot(clip, volume, 0, 0, 1);
        return;
    }
    const float depth = std::max(0.0f, -link->snapshot().diverHeight);
    sound->playOneShot(clip, volume * std::clamp(1.0f - depth / 40.0f, 0.15f, 1.0f), 0, std::clamp(depth / 8.0f, 0.0f, 1.0f),
                       1);
}

void App::onGameEvents(const std::vector<game::Event>& events) {
    if (!link) return;
    const game::LobbyState& lobby = link->lobby();
    const bool diver = isLocalDiver();
    const int me = link->localSlot();

    // Players who came aboard or left since the last lobby state; the first
    // one of a link only records them.
    for (int i = 0; i < game::kMaxPlayers; ++i) {
        const game::PlayerSlot& p = lobby.players[static_cast<std::size_t>(i)];
        const std::string name = p.present ? p.name : std::string();
        std::string& known = crewNames[i];
        if (lobbySeen && name != known) {
            if (!known.empty()) pushToast(text::leftShipNotice(known));
            if (!name.empty()) pushToast(text::boardedNotice(name));
        }
        known = name;
    }
    // Back in the lobby from a voyage under way: too few players were left.
    if (lobbySeen && lobby.phase == game::LOBBY && eventPhase != game::LOBBY && eventPhase != game::ENDING)
        pushToast("PAS ASSEZ DE JOUEURS");
    lobbySeen = true;
    eventPhase = lobby.phase;

    auto play = [&](const Cue& cue, float volume, float pitch) {
        switch (cue.heard) {
        case Heard::None:
            break;
        case Heard::Plain:
            sound->playOneShot(cue.clip, volume, 0, 0, pitch);
            break;
        case Heard::DiverQuiet:
            playCueDiverQuiet(cue.clip, volume);
            break;
        case Heard::AtDepth:
            playCueAtDepth(cue.clip, volume);
            break;
        case Heard::CrewOnly:
            if (!diver) sound->playOneShot(cue.clip, volume, 0, 0, pitch);
            break;
        case Heard::DiverOnly:
            if (diver) sound->playOneShot(cue.clip, volume, 0, 0, pitch);
            break;
        case Heard::Split:
            if (diver)
                sound->playOneShot(cue.clip, cue.diverVolume, 0, cue.diverMuffle, pitch);
            else
                sound->playOneShot(cue.clip, volume, 0, cue.muffle, pitch);
            break;
        }
    };

    const Table& table = eventTable();
    for (const game::Event& e : events) {
        if (e.type < 1 || e.type > game::kLastEventType) continue;
        const Feedback& f = table[e.type];
        // 255 (no player) reads as -1, never as my slot, even before I have one.
        const bool mine = me >= 0 && static_cast<std::int8_t>(e.slot) == me;

        if (e.type == game::EV_ROPE_SIGNAL) {
            // At most four pulls, whatever the argument says.
            const int pulls = std::clamp<int>(e.arg, 0, 4);
            for (int i = 0; i < pulls; ++i) play(f.first, f.first.volume, 1.0f + 0.04f * static_cast<float>(i));
            ropeSignal = pulls;
            ropeSignalAge = 0;
            if (!diver) {
                ropeSignalShown = pulls;
                ropeSignalShownAge = 0;
            }
            continue;
        }

        play(f.first, f.mine && mine ? f.mineVolume : f.first.volume, 1.0f);
        play(f.second, f.second.volume, 1.0f);
        if (f.flash && (!f.mine || mine)) this->*f.flash = f.flashValue;
        if (f.popup && mine)
            pushPopup(Popup{0.0f, f.popup, {f.popupColour[0], f.popupColour[1], f.popupColour[2], f.popupColour[3]}});
        if (f.toast) pushToast(f.toastKey ? std::string(f.toast) + "  " + keyLabel(f.toastKey) : std::string(f.toast));
        if (f.toastOf) pushToast(f.toastOf(e.arg));
    }
}
