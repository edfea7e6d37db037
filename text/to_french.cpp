// English menu keys to the French texts on screen.

#include "text/to_french.hpp"

#include <array>
#include <charconv>
#include <map>
#include <string_view>
#include <utility>

namespace ui {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

const Table& labels() {
    static const Table table = {
        {"MULTIPLAYER", "EN LIGNE"},
        {"DISPLAY NAME", "NOM"},
        {"HOST GAME", "HÉBERGER"},
        {"JOIN GAME", "REJOINDRE"},
        {"SETTINGS", "RÉGLAGES"},
        {"QUIT", "QUITTER"},
        {"RESUME", "REPRENDRE"},
        {"MAIN MENU", "MENU"},
        {"BACK", "RETOUR"},
        {"AUDIO", "SON"},
        {"MASTER VOLUME", "VOLUME"},
        {"MOUSE SENSITIVITY", "SOURIS"},
        {"DISPLAY", "AFFICHAGE"},
        {"FULLSCREEN", "PLEIN ÉCRAN"},
        {"WINDOWED", "FENÊTRE"},
        {"SCREEN", "ÉCRAN"},
        {"ON", "OUI"},
        {"OFF", "NON"},
        {"YOUR CODE", "CODE"},
        {"PLAY", "JOUER"},
        {"CODE OR ADDRESS", "CODE OU ADRESSE"},
        {"JOIN", "REJOINDRE"},
        {"GETTING A CODE...", "..."},
        {"NOT HOSTING", "..."},
        {"PAUSED", "PAUSE"},
    };
    return table;
}

const Table& reasons() {
    static const Table table = {
        {"SERVER FULL", "PARTIE PLEINE"},
        {"DIFFERENT GAME VERSION", "AUTRE VERSION DU JEU"},
        {"HOST CLOSED THE GAME", "L'HÔTE A FERMÉ"},
        {"LEFT", "PARTI"},
        {"NO GAME WITH THAT CODE", "CODE INCONNU"},
        {"THE JOIN-CODE SERVER DIDN'T ANSWER", "SERVEUR DE CODES MUET"},
        {"COULD NOT REACH THE HOST, DIRECTLY OR THROUGH THE RELAY", "HÔTE INJOIGNABLE"},
        {"TOO MANY TRIES, WAIT A MINUTE", "TROP D'ESSAIS, ATTENDS"},
        {"CONNECTION LOST OR TIMED OUT", "CONNEXION PERDUE"},
        {"HOST NOT FOUND", "HÔTE INTROUVABLE"},
        {"NO ANSWER FROM THE NAME SERVER", "SERVEUR DE NOMS MUET"},
        {"JOIN-CODE SERVER NOT FOUND", "SERVEUR DE CODES INTROUVABLE"},
    };
    return table;
}

struct Prefix {
    std::string_view english;
    std::string_view french;
    bool reasonBehind;  // what follows may be a session reason
};

// Tried in this order. An address behind "CONNECTING TO " is shown as it is.
constexpr std::array<Prefix, 5> kPrefixes = {{
    {"COULD NOT HOST: ", "ÉCHEC : ", true},
    {"COULD NOT JOIN: ", "CONNEXION IMPOSSIBLE : ", true},
    {"DISCONNECTED: ", "DÉCONNECTÉ : ", true},
    {"NO JOIN CODE: ", "PAS DE CODE : ", true},
    {"CONNECTING TO ", "CONNEXION À ", false},
}};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skipBlanks(std::string_view s, std::size_t& i) {
    while (i < s.size() && isBlank(s[i])) ++i;
}

// One decimal integer as the formatted scan reads it: blanks, an optional
// sign, at least one digit. False when absent or outside the int range.
bool readInt(std::string_view s, std::size_t& i, int& out) {
    skipBlanks(s, i);
    std::size_t start = i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::size_t digits = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == digits) return false;
    if (!negative) start = digits;  // from_chars takes no '+'
    const auto [end, ec] = std::from_chars(s.data() + start, s.data() + i, out);
    return ec == std::errc() && end == s.data() + i;
}

// "<int> OF <int>" and nothing after it; blanks around the word are free.
bool readCounter(std::string_view s, int& a, int& b) {
    std::size_t i = 0;
    if (!readInt(s, i, a)) return false;
    skipBlanks(s, i);
    if (s.substr(i, 2) != "OF") return false;
    i += 2;
    skipBlanks(s, i);
    if (!readInt(s, i, b)) return false;
    return i == s.size();
}

}  // namespace

std::string toFrench(const std::string& text) {
    const Table& labelTable = labels();
    if (const auto it = labelTable.find(text); it != labelTable.end()) return it->second;

    // Counters start with a blank, a sign or a digit; anything else skips the scan.
    if (!text.empty() && (isBlank(text[0]) || text[0] == '+' || text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
        int a = 0;
        int b = 0;
        if (readCounter(text, a, b)) {
            std::string out = std::to_string(a);
            out += '/';
            out += std::to_string(b);
            return out;
        }
    }

    const std::string_view view(text);
    for (const Prefix& p : kPrefixes) {
        if (view.substr(0, p.english.size()) != p.english) continue;
        std::string_view rest = view.substr(p.english.size());
        if (p.reasonBehind) {
            const Table& reasonTable = reasons();
            if (const auto it = reasonTable.find(rest); it != reasonTable.end()) rest = it->second;
        }
        std::string out;
        out.reserve(p.french.size() + rest.size());
        out += p.french;
        out += rest;
        return out;
    }
    return text;
}

}  // namespace ui
