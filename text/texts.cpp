/*
 * Turns game values into the French text shown to players. The append functions write at the end
 * of a string the caller owns and keep what is already there; many of the functions returning a
 * std::string just run one of them on an empty string through wrap. Fixed names sit in tables,
 * mostly read through pick, which replaces an index outside the table with a fallback. No function
 * changes shared state, so calls need no order. All text is UTF-8, which matters wherever bytes
 * are edited in place.
 */
#include "text/texts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

// French typography: a no-break space before ":", "!", ";", "%", "»" and units,
// and after "«".
#define NB "\u00a0"

namespace text {

namespace {

// N is deduced from the array, so the bound follows the table when its size changes. Both ends are
// checked: index 5 of the posts gives "BOSCO", 6 and -1 give the fallback.
template <size_t N>
const char* pick(const char* const (&table)[N], int i, const char* fallback) {
    return i >= 0 && i < int(N) ? table[i] : fallback;
}

std::string n2s(int32_t n) { return std::to_string(n); }

// Runs an append function on an empty string and returns the result, which keeps each wording in a
// single place. Arguments are taken by value with their deduced type, so a std::string passed here
// would be copied; callers pass a view instead. The append functions must stay without overloads,
// or Fn could not be deduced.
template <class Fn, class... A>
std::string wrap(Fn fn, A... args) {
    std::string s;
    fn(s, args...);
    return s;
}

// The position is both the index given to postName and the bit tested in appendRoleSetLabel, so
// reordering changes the meaning of role sets.
const char* const kPostNames[6] = {"PLONGEUR", "CAPITAINE", "TREUIL", "TUYAU", "VIGIE", "BOSCO"};
// Same order as kPostNames. Take care with commas: adjacent literals join, so a lost one merges
// two entries and leaves the last pointer null, which pick would hand out.
const char* const kRoleDescriptions[6] = {
    "Tu remontes le trésor de l'épave.",
    "Tu commandes" NB ": le SILENCE, et le départ une fois le plongeur remonté.",
    "Tu descends et hisses la ligne en rythme.",
    "Tu gères le tuyau d'air du plongeur.",
    "Tu guettes du haut du mât.",
    "Tu colmates la pompe et vides le panier.",
};
// The position is the bit number in the flags of appendConditionsLine, whose loop bound of 7 has
// to follow this size.
const char* const kHazardNames[7] = {"TROUBLE", "COURANT", "REQUINS", "MURÈNES", "HANTÉ", "PROFOND", "INSTABLE"};
const char* const kHazardHints[7] = {
    "bouées, lampe [F]",
    "grondement, puis [MAJ]",
    "pompe forte" NB ": [H] silence",
    "lampe [F] dessus",
    "chantez bien",
    "l'air file",
    "ça craque" NB ": sors",
};
const char* const kEquipmentNames[6] = {"CYLINDRE", "LONG TUYAU", "LANTERNE", "BOTTES DE PLOMB", "DENT DE REQUIN", "MÉDAILLE"};
// Paired by index with kEquipmentNames; equipmentLine prints both halves side by side.
const char* const kEquipmentEffects[6] = {
    "+25" NB "% d'air",
    "+50" NB "% de tuyau",
    "murènes et brume ×2",
    "insensible à la houle",
    "requins moins vifs",
    "fantômes sans effet",
};
const char* const kTreasureNames[8] = {"BOURSE", "CHANDELIER", "CALICE", "COFFRE", "OR MAUDIT", "CARTE", "ÉQUIPEMENT", "CLOCHE"};
const char* const kSizeNames[3] = {"PETIT", "MOYEN", "GRAND"};
const char* const kPaceNames[3] = {"LENT", "MODÉRÉ", "VIF"};
// Entry 0 is empty, so signal 0 reads the same as an unknown signal.
const char* const kLineStates[5] = {"", "ÇA VA", "DU MOU", "REPRENDS", "REMONTE"};

}  // namespace

// Takes a bit number, not a mask: 4 gives "VIGIE". A mask of several posts goes to roleSetLabel.
const char* postName(int bit) { return pick(kPostNames, bit, "?"); }
const char* roleDescription(int post) { return pick(kRoleDescriptions, post, ""); }
const char* hazardName(int bit) { return pick(kHazardNames, bit, "?"); }
const char* hazardHint(int bit) { return pick(kHazardHints, bit, ""); }
const char* equipmentName(int index) { return pick(kEquipmentNames, index, "?"); }
const char* equipmentEffect(int index) { return pick(kEquipmentEffects, index, ""); }
const char* treasureName(int kind) { return pick(kTreasureNames, kind, "?"); }
// Clamps instead of using a fallback: -1 gives "PETIT" and 7 gives "GRAND".
const char* sizeName(int size) { return kSizeNames[size < 0 ? 0 : size > 2 ? 2 : size]; }
const char* paceName(int pace) { return pick(kPaceNames, pace, "?"); }
const char* partName(bool call) { return call ? "APPEL" : "RÉPONSE"; }
const char* lineStateName(int signal) { return pick(kLineStates, signal, ""); }

std::string boardedNotice(const std::string& name) { return name + " À BORD"; }
std::string leftShipNotice(const std::string& name) { return name + " QUITTE LE NAVIRE"; }
// The total of three pieces is part of the text, here and in appendVoyageSummary; both have to
// change together. The count itself is not clamped.
std::string mapPieces(int32_t pieces) { return "CARTE " + n2s(pieces) + "/3" NB "!"; }
std::string equipmentLine(int index) {
    // The std::string conversion makes the first + a concatenation, since two char pointers cannot
    // be added. Index 0 gives "CYLINDRE : +25 % d'air".
    return std::string(equipmentName(index)) + NB ": " + equipmentEffect(index);
}
std::string basketCount(int32_t load, int32_t capacity) { return wrap(appendBasketCount, load, capacity); }
std::string basketLoad(int32_t count) { return wrap(appendBasketLoad, count); }
std::string cursedShare(int32_t n) { return wrap(appendCursedShare, n); }
std::string curseCount(int32_t n) { return wrap(appendCurseCount, n); }
std::string leakCount(int32_t n) { return wrap(appendLeakCount, n); }
std::string diveNumber(int32_t n, int32_t total) { return wrap(appendDiveNumber, int64_t(n), total); }
std::string spectralHandProgress(int32_t answers) { return wrap(appendSpectralHandProgress, answers); }
std::string fiddlerProgress(int32_t answers) { return wrap(appendFiddlerProgress, answers); }
std::string voyageSummary(int32_t haul, int32_t pieces, int32_t curses) {
    return wrap(appendVoyageSummary, haul, pieces, curses);
}
std::string haulLabel(int32_t haul) { return wrap(appendHaulLabel, haul); }
// The view avoids a copy inside wrap and stays valid because code outlives the call.
std::string joinCodeLabel(const std::string& code) { return wrap(appendJoinCodeLabel, std::string_view(code)); }
std::string tideLabel(const std::string& text) { return wrap(appendTideLabel, std::string_view(text)); }
std::string metres(float distance) { return wrap(appendMetres, distance); }
std::string slackLabel(float slack) { return wrap(appendSlackLabel, slack); }
std::string lineSignalLabel(int32_t signal) { return wrap(appendLineSignalLabel, signal); }

std::string roleSetLabel(uint8_t bits) { return wrap(appendRoleSetLabel, bits); }

std::string conditionsLine(uint16_t flags) { return wrap(appendConditionsLine, flags); }

// Joins outcome, finds and retry note. Reason 0 with names A and B and a retry gives "RETOUR À
// BORD : A, B. UN ESSAI DE PLUS"; an empty list reads "RIEN".
std::string diveOutcome(int reason, const std::vector<std::string>& names, bool retry) {
    std::string s;
    switch (reason) {
    case 0: s = "RETOUR À BORD"; break;
    case 1: s = "RETOUR SANS CONNAISSANCE"; break;
    case 2: s = "DAVY JONES N'EN VEUT PAS"; break;
    default: s = "PLONGÉE INTERROMPUE"; break;
    }
    s += NB ": ";
    if (names.empty()) {
        s += "RIEN";
    } else {
        for (size_t i = 0; i < names.size(); ++i) {
            if (i) s += ", ";
            s += names[i];
        }
    }
    if (retry) s += ". UN ESSAI DE PLUS";
    return s;
}

// The first test that applies wins: a missing attack, then timing, then the score. An offset of
// 0.125 with a score of 0.2 therefore shows "+125 ms" and not the advice to hold the note. Offsets
// are in seconds, and up to 0.09 either way counts as in time.
std::string singingFeedback(bool attackFound, float offset, float score) {
    if (!attackFound) return "PAS D'ATTAQUE";
    auto ms = [](double v) {
        double x = v * 1000.0;
        // Written as a negated "less than" so that infinity, and NaN as well, end up at the cap;
        // converting a value outside the int32 range would be undefined.
        if (!(x < 2147483647.0)) x = 2147483647.0;
        return n2s(int32_t(x));
    };
    if (offset > 0.09f) return "+" + ms(double(offset)) + NB "ms";
    // The offset is negated before conversion and the minus written by hand, so ms sees positive
    // values: -0.125 gives "-125 ms". Fractions of a millisecond are cut, not rounded.
    if (offset < -0.09f) return "-" + ms(-double(offset)) + NB "ms";
    if (score < 0.6f) return "TIENS LA NOTE";
    return "EN RYTHME" NB "!";
}

std::string latencyComparison(int32_t newMs, int32_t oldMs) {
    return n2s(newMs) + NB "ms (avant" NB ": " + n2s(oldMs) + NB "ms)";
}
std::string tuningProgress(int32_t taken, int32_t wanted) { return n2s(taken) + "/" + n2s(wanted); }
std::string micNotice(const std::string& device) { return "MICRO" NB ": " + device; }
std::string noMicNotice(const std::string& reason) { return "PAS DE MICRO" NB ": " + reason; }
// Translates the step at which opening the microphone failed. A step without an entry is returned
// untranslated, so its detail is kept, and an empty one becomes "micro introuvable".
std::string micFailureReason(std::string_view step) {
    struct Reason {
        std::string_view step;
        const char* french;
    };
    // The keys are compared in full, letter for letter. Rewording a step where it is produced,
    // without changing it here, makes the English text appear on screen.
    static constexpr Reason kReasons[] = {
        {"no audio devices", "aucun appareil audio"},
        {"no microphone", "aucune entrée audio"},
        {"the microphone won't open", "le micro ne s'ouvre pas"},
        {"the microphone's format", "format du micro inconnu"},
        {"the microphone won't start", "le micro ne démarre pas"},
        {"the microphone's event", "le micro ne répond pas"},
        {"the microphone's capture", "micro débranché"},
    };
    for (const Reason& r : kReasons)
        if (r.step == step) return r.french;
    return step.empty() ? std::string("micro introuvable") : std::string(step);
}
std::string downloadProgress(int32_t percent) { return "TÉLÉCHARGEMENT " + n2s(percent) + NB "%"; }
std::string updateTitle(const std::string& version) { return "MISE À JOUR " + version; }
std::string updateFailed(const std::string& reason) { return "ÉCHEC DE LA MISE À JOUR" NB ": " + reason; }
std::string restartNotice(const std::string& reason) { return "REDÉMARRE LE JEU (" + reason + ")"; }

// The literals on either side of n2s are joined before any + runs. No-break spaces inside the
// guillemets keep « HÉ ! » on one line.
std::string calibrationHowTo(int32_t shouts) {
    return "Comment" NB ": sur l'écran suivant, la pompe bat la mesure. Crie «" NB "HÉ" NB "!" NB
           "» bien sec sur chaque coup, " +
           n2s(shouts) + " fois. Garde le casque ou les haut-parleurs avec lesquels tu joueras.";
}
std::string latencyKept(int32_t ms) {
    return "Ton délai" NB ": " + n2s(ms) + NB "ms. Il est enregistré" NB "; le jeu en tient compte.";
}
std::string latencyNotMeasured(int32_t ms) {
    return "Le délai n'a pas été mesuré" NB ": le jeu garde " + n2s(ms) + NB "ms.";
}

// Raises a to z and the accented letters coded as 0xC3 plus one byte, in place and without
// changing the length. Other characters, such as œ, pass through unchanged.
std::string upperCase(std::string text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'a' && c <= 'z') {
            text[i] = char(c - 0x20);
        } else if (c == 0xc3 && i + 1 < text.size()) {
            unsigned char d = static_cast<unsigned char>(text[i + 1]);
            // Here the capital lies 0x20 below: é is C3 A9 and becomes C3 89, É. 0xB7 is the
            // division sign, which would turn into a multiplication sign; ÿ (0xBF) is left out
            // because its capital lies in another block.
            if (d >= 0xa0 && d <= 0xbe && d != 0xb7) text[i + 1] = char(d - 0x20);
            ++i;
        }
    }
    return text;
}

std::string number(int32_t n) { return n2s(n); }

void appendNumber(std::string& out, int32_t n) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    // to_chars writes no terminating NUL, so the end comes from r.ptr. The longest int32,
    // "-2147483648", takes 11 of the 16 bytes.
    out.append(buf, r.ptr);
}
void appendBasketCount(std::string& out, int32_t load, int32_t capacity) {
    out += "PANIER ";
    appendNumber(out, load);
    out += '/';
    appendNumber(out, capacity);
}
void appendBasketLoad(std::string& out, int32_t count) {
    out += "PANIER (";
    appendNumber(out, count);
    out += ')';
}
void appendLeakCount(std::string& out, int32_t n) {
    appendNumber(out, n);
    // French keeps the singular for zero: "0 FUITE", "1 FUITE", "2 FUITES".
    out += n > 1 ? " FUITES" : " FUITE";
}
void appendSpectralHandProgress(std::string& out, int32_t answers) {
    out += "MAIN SPECTRALE ";
    appendNumber(out, answers);
    out += "/3";
}
void appendFiddlerProgress(std::string& out, int32_t answers) {
    out += "VIOLONEUX ";
    appendNumber(out, answers);
    out += "/3";
}
void appendVoyageSummary(std::string& out, int32_t haul, int32_t pieces, int32_t curses) {
    out += "BUTIN ";
    appendNumber(out, haul);
    out += "   CARTE ";
    appendNumber(out, pieces);
    out += "/3   MALÉDICTIONS ";
    appendNumber(out, curses);
}
void appendTideLabel(std::string& out, std::string_view text) {
    out += "MARÉE ";
    out += text;
}
void appendMetres(std::string& out, float distance) {
    // Callers pass distances that are not negative; keep the conversion defined anyway.
    double x = std::isfinite(distance) ? double(distance) + 0.5 : 0.0;
    // The half added above makes the cast round to nearest: 12.4 gives 12 and 12.5 gives 13. Both
    // limits have to come before the cast, which is undefined outside the int32 range.
    if (x < 0.0) x = 0.0;
    if (x > 2147483647.0) x = 2147483647.0;
    appendNumber(out, int32_t(x));
    out += NB "m";
}
void appendSlackLabel(std::string& out, float slack) {
    // Room for any float: a cut would split the no-break space.
    char buf[80];
    // The largest finite float prints 39 digits before the point, 49 bytes in all with label, sign
    // and unit, well within the buffer.
    int n = std::snprintf(buf, sizeof buf, "MOU %.1f" NB "m", double(slack));
    // A hose taken in fully reads a hair below zero: "-0.0" is shown as zero.
    if (std::strncmp(buf, "MOU -0.0" NB, std::strlen("MOU -0.0" NB)) == 0) {
        // Index 4 holds the minus. The ranges overlap, hence memmove, and the + 1 carries the NUL
        // along: -0.04 goes from "MOU -0.0 m" to "MOU 0.0 m", and n shrinks by one to match.
        std::memmove(buf + 4, buf + 5, std::strlen(buf + 5) + 1);
        --n;
    }
    // Remembers where this label begins, so the change from point to comma leaves dots in the
    // caller's earlier text alone.
    const size_t from = out.size();
    // A negative n means snprintf failed, and nothing is appended. The upper cap matters because
    // snprintf reports the length it wanted, not the length it wrote.
    out.append(buf, n > 0 ? std::min(size_t(n), sizeof buf - 1) : 0);
    for (size_t i = from; i < out.size(); ++i)
        if (out[i] == '.') out[i] = ',';
}
void appendLineSignalLabel(std::string& out, int32_t signal) {
    appendNumber(out, signal);
    out += NB ": ";
    out += lineStateName(signal);
}
void appendConditionsLine(std::string& out, uint16_t flags) {
    // The starting length serves twice: growth past it means a separator is needed, and no growth
    // at the end means no known flag was set. Flags 0x05 give "TROUBLE, REQUINS"; 0x80 lies past
    // the seven names and gives "CALME".
    const size_t from = out.size();
    for (int b = 0; b < 7; ++b) {
        if (!(flags & (1u << b))) continue;
        if (out.size() > from) out += ", ";
        out += kHazardNames[b];
    }
    if (out.size() == from) out += "CALME";
}

// Works like appendConditionsLine with six posts: bits 0x11 give "PLONGEUR + VIGIE", while an
// empty set, or bits 6 and 7 alone, give "MATELOT".
void appendRoleSetLabel(std::string& out, uint8_t bits) {
    const size_t from = out.size();
    for (int b = 0; b < 6; ++b) {
        if (!(bits & (1u << b))) continue;
        if (out.size() > from) out += " + ";
        out += kPostNames[b];
    }
    if (out.size() == from) out += "MATELOT";
}
void appendHaulLabel(std::string& out, int32_t haul) {
    out += "BUTIN ";
    appendNumber(out, haul);
}
void appendCursedShare(std::string& out, int32_t n) {
    out += "dont ";
    appendNumber(out, n);
    out += " maudits";
}
void appendCurseCount(std::string& out, int32_t n) {
    appendNumber(out, n);
    // Same rule as for leaks: zero and one take the singular.
    out += n > 1 ? " MALÉDICTIONS" : " MALÉDICTION";
}
void appendDiveNumber(std::string& out, int64_t n, int32_t total) {
    char buf[24];
    // Has its own buffer because appendNumber takes 32 bits and n has 64; the longest value needs
    // 20 characters.
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out += "PLONGÉE ";
    out.append(buf, r.ptr);
    out += '/';
    appendNumber(out, total);
}
void appendJoinCodeLabel(std::string& out, std::string_view code) {
    out += "CODE" NB ": ";
    out += code;
}

}  // namespace text
