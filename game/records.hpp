#pragma once

// The plain records every part of the game shares: the host's rules fill them,
// the links carry them, the HUD, the scene and the bot read them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/vec2.hpp"
#include "song/schedule.hpp"

namespace game {

// ---------------------------------------------------------------- enumerations
// Unscoped with a fixed underlying type: the records hold them as plain bytes.

enum Phase : uint8_t { LOBBY = 0, BRIEFING = 1, DIVE = 2, TALLY = 3, ENDING = 4 };

// Bits of a player slot's post mask; no bit at all is a deckhand.
enum Post : uint8_t {
    DIVER = 1,
    CAPTAIN = 2,
    WINCH = 4,
    HOSE = 8,
    LOOKOUT = 16,
    BOSUN = 32,
};

enum ItemKind : uint8_t {
    PURSE = 0,
    CHANDELIER = 1,
    CHALICE = 2,
    CHEST = 3,
    CURSED_GOLD = 4,
    MAP_PIECE = 5,
    EQUIPMENT = 6,
    BELL = 7,
};

enum ItemState : uint8_t {
    ITEM_FREE = 0,        // on the seabed
    ITEM_CARRIED = 1,
    ITEM_IN_BASKET = 2,
    ITEM_BROUGHT_UP = 3,  // unloaded on deck
    ITEM_LOST = 4,        // still carried when the dive ended
};

enum DiverState : uint8_t {
    DIVER_ON_DECK = 0,
    DIVER_ON_LINE = 1,
    DIVER_ON_BOTTOM = 2,
    DIVER_UNCONSCIOUS = 3,
    DIVER_DIVE_OVER = 4,
};

enum EndReason : uint8_t {
    END_ANCHOR_WEIGHED = 0,
    END_RESCUED = 1,
    END_DIVER_LOST = 2,
    END_DIVER_LEFT = 3,
};

// Bits of WreckSpec::hazards.
enum HazardBit : uint16_t {
    HAZARD_MURKY = 1,
    HAZARD_CURRENTS = 2,
    HAZARD_SHARKS = 4,
    HAZARD_EELS = 8,
    HAZARD_HAUNTED = 16,
    HAZARD_DEEP = 32,
    HAZARD_UNSTABLE = 64,
};

// Equipment indices: an equipment item's sub-kind and its bit number in
// LobbyState::equipment.
enum Equipment : uint8_t {
    EQUIP_AIR_CYLINDER = 0,
    EQUIP_LONG_HOSE = 1,
    EQUIP_LANTERN = 2,
    EQUIP_LEAD_BOOTS = 3,
    EQUIP_SHARK_TOOTH = 4,
    EQUIP_MEDAL = 5,
};
constexpr int kEquipmentCount = 6;

enum RopeSignal : int16_t {
    SIGNAL_ALL_WELL = 1,
    SIGNAL_GIVE_SLACK = 2,
    SIGNAL_TAKE_IN = 3,
    SIGNAL_HAUL_UP = 4,
};

// Which part of each sung line a slot is expected to sing.
enum VoiceState : uint8_t {
    VOICE_SILENT = 0,    // absent, or the diver
    VOICE_CALL = 1,      // the captain, with two or more crew members
    VOICE_RESPONSE = 2,  // everyone else
};

enum CommandKind : uint8_t {
    CMD_READY = 0,
    CMD_VOTE = 1,
    CMD_SILENCE = 2,
    CMD_WINCH_STROKE = 3,
    CMD_RESCUE_PULL = 4,
    CMD_ROPE_SIGNAL = 5,
    CMD_TAKE_OR_DROP = 6,
    CMD_TOGGLE_LINE = 7,
    CMD_BELL = 8,
    CMD_MARKER = 9,
    CMD_ANSWER = 10,
    CMD_UNLOAD = 11,
    CMD_START = 12,
    CMD_RENAME = 13,
    CMD_DIVER_CHOICE = 14,
    CMD_WEIGH_ANCHOR = 15,
};

enum EventType : uint8_t {
    EV_BELL = 1,
    EV_ROPE_SIGNAL = 2,
    EV_GRAB = 3,
    EV_BASKETED = 4,
    EV_DROPPED = 5,
    EV_TREASURE_UNLOADED = 6,
    EV_UNUSED_7 = 7,  // never raised; clients still accept it
    EV_INTO_WATER = 8,
    EV_BACK_ON_DECK = 9,
    EV_PASSED_OUT = 10,
    EV_CAME_TO = 11,
    EV_DIVER_LOST = 12,
    EV_RESCUED = 13,
    EV_SHARK_STALKS = 14,
    EV_SHARK_ATTACKS = 15,
    EV_SHARK_BITE = 16,
    EV_SHARK_GIVES_UP = 17,
    EV_EEL_SHOWS = 18,
    EV_EEL_STRIKES = 19,
    EV_EEL_CALMED = 20,
    EV_GHOST_TOUCH = 21,
    EV_GHOSTS_CALMED = 22,
    EV_SURGE_WARN_8 = 23,
    EV_SURGE_WARN_4 = 24,
    EV_SURGE_RUNS = 25,
    EV_SURGE_TEARS_ITEM = 26,
    EV_ROOM_CREAKS = 27,
    EV_ROOM_COLLAPSES = 28,
    EV_COLLAPSE_HITS = 29,
    EV_HOSE_SNAGS = 30,
    EV_HOSE_FREED = 31,
    EV_SPECTRAL_HAND = 32,
    EV_GHOST_FIDDLER = 33,
    EV_SURPRISE_ANSWERED = 34,
    EV_LEAK_OPENS = 35,
    EV_LEAK_PATCHED = 36,
    EV_TIME_UP = 37,
    EV_SILENCE_ON = 38,
    EV_SILENCE_OFF = 39,
    EV_GOOD_STROKE = 40,
    EV_MISSED_STROKE = 41,
    EV_OWN_PULL = 42,
    EV_MAP_PIECE = 43,
    EV_EQUIPMENT = 44,
    EV_CURSED_GOLD = 45,
    EV_BELL_UNLOADED = 46,
    EV_MARKER_SET = 47,
};
constexpr int kLastEventType = 47;

constexpr int kMaxPlayers = 6;
constexpr int kMaxMarkers = 3;
constexpr int kMaxLeaks = 3;
constexpr int kMaxNameBytes = 16;
// The basket takes items while their weights add up to this.
constexpr float kBasketCapacity = 3.0f;
constexpr uint8_t kNoSlot = 255;

// ---------------------------------------------------------------- records

// Options of a new host game.
struct GameOptions {
    float diveSeconds = 300.0f;     // x 1.6 on the story wreck
    float briefingSeconds = 25.0f;
    float tallySeconds = 30.0f;
    uint8_t shortGame = 0;          // the campaign is not doubled for small crews
    uint32_t seed = 0;              // 0: the steady clock's nanoseconds

    // The "--short" voyage.
    static GameOptions shortVoyage();
};

// The wreck description that travels; every peer expands it alike.
struct WreckSpec {
    int32_t seed = 0;
    uint16_t hazards = 0;  // HazardBit
    uint8_t story = 0;
    std::string name;
    std::string blurb;

    friend bool operator==(const WreckSpec&, const WreckSpec&) = default;
};

// One item of the running dive.
struct Item {
    uint8_t kind = PURSE;  // ItemKind
    uint8_t sub = 0;       // equipment index for EQUIPMENT
    uint8_t state = ITEM_FREE;
    Vec2 pos;

    friend bool operator==(const Item&, const Item&) = default;
};

struct PlayerSlot {
    uint8_t present = 0;
    std::string name;  // at most 16 bytes
    uint8_t posts = 0;  // Post bits
    uint8_t voice = VOICE_SILENT;
    uint8_t ready = 0;
    int8_t vote = -1;   // offer voted for in TALLY, -1 none

    // Deed counters, in their wire order; kept through a voyage.
    int32_t divesAsDiver = 0;
    int32_t itemsBasketed = 0;
    int32_t valueBasketed = 0;
    int32_t passedOut = 0;
    int32_t lost = 0;
    int32_t bellsRung = 0;
    int32_t markersPlaced = 0;
    int32_t winchStrokes = 0;
    int32_t goodStrokes = 0;
    int32_t linesSung = 0;
    float lineScoreSum = 0.0f;
    int32_t linesOnTime = 0;
    int32_t mapPiecesFound = 0;
    int32_t equipmentFound = 0;
    int32_t cursedGoldFound = 0;
    int32_t eelsCalmed = 0;
    int32_t eelBites = 0;
    int32_t sharkBites = 0;
    int32_t ghostTouches = 0;
    int32_t surprisesAnswered = 0;
    int32_t repairs = 0;
    int32_t basketUnloads = 0;
    int32_t rescuePulls = 0;

    // Zeroes the 23 deed counters only.
    void clearDeeds();

    friend bool operator==(const PlayerSlot&, const PlayerSlot&) = default;
};
constexpr int kDeedCounters = 23;

// Everything every player sees outside the dive's moment-to-moment state.
struct LobbyState {
    int32_t changeCounter = 0;
    uint8_t phase = LOBBY;
    double deadline = 0.0;       // host time the phase ends; 0 in LOBBY and ENDING
    int32_t campaignSeed = 0;    // odd
    int32_t campaignLength = 0;  // random dives of the voyage
    int32_t divesDone = 0;
    uint8_t storyWreck = 0;
    WreckSpec wreck;
    std::array<WreckSpec, 2> offers{};
    int32_t offerCount = 0;
    uint8_t equipment = 0;       // bit i: equipment index i is owned
    int32_t curse = 0;
    int32_t mapPieces = 0;       // 0 to 3
    int32_t score = 0;
    int32_t cursedGoldValue = 0; // also counted in score
    uint8_t bellRaised = 0;
    int32_t songIndex = 0;
    uint8_t silence = 0;
    int32_t diverSlot = -1;
    int32_t diverChoice = -1;    // -2 in turn, -1 random, 0 to 5 that slot
    std::array<PlayerSlot, kMaxPlayers> players{};
    std::vector<song::Schedule::Entry> schedule;
    std::string resultText;
    std::vector<std::string> balladLines;
    std::string balladTitle;
    uint8_t shortGame = 0;

    int playerCount() const;
    // Present slots other than the diver's.
    int crewCount() const;
    // The crew member holding the captain post, else the first crew member, else -1.
    int captainSlot() const;

    // Replaces the ballad title and lines from the deed counters.
    void composeBallad();

    friend bool operator==(const LobbyState&, const LobbyState&) = default;
};

// The running dive, sent twenty times a second.
struct Snapshot {
    double hostTime = 0.0;
    float air = 100.0f;
    float pumpRate = 0.0f;
    float airSupply = 0.0f;
    float airUse = 0.0f;
    float rope = 0.0f;
    float hoseLength = 6.0f;
    float hoseSlack = 6.0f;
    uint8_t hoseSnagged = 0;
    float diveTime = 0.0f;
    uint8_t timeUp = 0;
    uint8_t diverState = DIVER_ON_DECK;
    Vec2 diverPos;
    float diverHeight = 0.0f;
    float diverHeading = 0.0f;  // faces (sin h, cos h)
    int8_t carried = -1;
    uint8_t onLine = 1;
    uint8_t lampOn = 0;
    uint8_t holding = 0;
    uint8_t stunned = 0;
    uint8_t entered = 0;        // the diver left the deck in this dive
    float rescueTimer = 0.0f;
    float rescueProgress = 0.0f;
    std::vector<uint8_t> basket;  // item indices, in loading order
    std::vector<Item> items;
    Vec2 sharkPos;
    float sharkHeading = 0.0f;
    uint8_t sharkState = 0;     // 0 circling, 1 stalking, 2 attacking, 3 retreating
    float sharkInterest = 0.0f;
    std::vector<uint8_t> eelStates;  // 0 hidden, 1 showing, 2 out, 3 calmed
    std::vector<float> eelCalm;
    std::vector<Vec2> ghosts;
    uint8_t ghostMood = 0;      // 0 restless, 1 angry, 2 calmed
    uint8_t surgeState = 0;     // 0 quiet, 1 in about 8 s, 2 in about 4 s, 3 running
    float surgeTime = 0.0f;
    int8_t roomIndex = -1;
    uint8_t roomState = 0;      // 0 none, 1 creaking, 2 collapsed
    std::vector<uint8_t> collapsedRooms;
    uint8_t handActive = 0;     // surprise A
    uint8_t fiddlerActive = 0;  // surprise B
    uint8_t handAnswers = 0;
    uint8_t fiddlerAnswers = 0;
    std::vector<uint8_t> leaks;  // leak kinds 0 to 3, at most 3
    float patchProgress = 0.0f;
    std::vector<Vec2> markers;   // at most 3, oldest first
    uint8_t basketAtSurface = 0;
    std::array<uint8_t, kMaxPlayers> voiceLevels{};

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

struct Event {
    uint8_t type = 0;
    uint8_t slot = kNoSlot;
    int16_t arg = 0;
    Vec2 pos;

    friend bool operator==(const Event&, const Event&) = default;
};

// A discrete player action, delivered reliably.
struct Command {
    uint8_t kind = CMD_READY;  // CommandKind
    int16_t arg = 0;           // signal, offer, diver choice
    float value = 0.0f;        // 0 to 1: a winch stroke's or a pull's quality
    Vec2 pos;                  // marker position
    std::string text;          // new name

    friend bool operator==(const Command&, const Command&) = default;
};

// A player's held controls, sent thirty times a second.
struct Control {
    Vec2 stick;           // each axis -1 to 1
    float facing = 0.0f;  // radians
    uint8_t lamp = 0;
    uint8_t hold = 0;
    uint8_t slack = 0;
    uint8_t take = 0;
    uint8_t lower = 0;
    uint8_t patch = 0;
    uint8_t voiceLevel = 0;

    friend bool operator==(const Control&, const Control&) = default;
};

// ---------------------------------------------------------------- small functions

// "LOBBY" ... "ENDING", "?" for anything else.
const char* phaseName(int phase);
int itemValue(int kind);
int itemWeight(int kind);
bool isHeavyItem(int kind);
// Posts of the crew member at a position of the shuffled crew order.
uint8_t postMask(int crewCount, int position);

// Name cut to kMaxNameBytes without splitting a UTF-8 character.
std::string cutName(std::string name);
// Name cleaned for display and the wire: control characters removed, then cut.
std::string cleanPlayerName(const std::string& name);
// A present player's name: cleaned, or "MARIN " and the slot counted from 1
// when nothing of it is left.
std::string shownPlayerName(const std::string& name, int slot);

}  // namespace game
