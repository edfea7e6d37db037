/*
 * Turns settings text into values and back. parseSettings hands each line to readLine, which
 * changes at most one field of the values passed in, so the caller's starting values serve as
 * defaults and the last usable line for a key wins. formatSettings writes the same keys in the
 * form readLine takes apart, with notes after a '#' that reading drops.
 */
#include "app/settings.hpp"

#include "app/convert.hpp"

#include "platform/exe_dir.hpp"
#include "song/song.hpp"

#include <algorithm>
#include <locale>
#include <sstream>

namespace {

bool toBool(const std::string& s) {
    // Anything else is false, even an empty value or "yes", so unlike a bad number a bad switch
    // does overwrite its field.
    return s == "1" || s == "true";
}

// Cut to at most n bytes without splitting a UTF-8 character (a character
// is at most four bytes; stray continuation bytes are cut where they fall).
// The cut may leave a blank at the end, which reading would trim: trim it now
// so the value saved is the value read back.
std::string cutText(std::string text, std::size_t n) {
    if (text.size() <= n) return text;
    // text[cut] is the first byte dropped, so a continuation byte there means a character is being
    // split. With n = 64 and a two-byte character at 63 and 64, the cut moves back to 63 and the
    // whole character goes.
    std::size_t cut = n;
    while (cut > 0 && n - cut < 3 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    // Still on a continuation byte after three steps back: no valid character is that long, so the
    // plain byte limit applies.
    if ((static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) cut = n;
    text.resize(cut);
    return song::trim(text);
}

void readLine(std::string_view line, SettingsValues& v) {
    // The '#' goes first, so an '=' inside a comment never counts and a line that is all comment
    // ends up empty and is skipped.
    std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    // Only the first '=' separates; later ones stay in the value, so `join = a=b` gives "a=b".
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string key = song::trim(line.substr(0, eq));
    const std::string value = song::trim(line.substr(eq + 1));
    // Numbers convert into these locals so that a field is touched only after success and within
    // its limits: `volume = 1.7` stores 1, `volume = loud` stores nothing.
    float f = 0;
    int n = 0;
    // Names go through the game's own rule, as a peer's do.
    if (key == "name") v.name = game::cleanPlayerName(value);
    else if (key == "volume") { if (toFloat(value, f)) v.volume = std::clamp(f, 0.0f, 1.0f); }
    else if (key == "mouse") { if (toFloat(value, f)) v.mouse = std::clamp(f, kMouseMin, kMouseMax); }
    else if (key == "fullscreen") v.fullscreen = toBool(value);
    else if (key == "monitor") { if (toInt(value, n)) v.monitor = n; }
    else if (key == "voice_latency") { if (toFloat(value, f)) v.voiceLatency = std::clamp(f, 0.0f, 0.5f); }
    else if (key == "calibrated") v.calibrated = toBool(value);
    else if (key == "guide_tune") v.guideTune = toBool(value);
    else if (key == "lyrics_size") { if (toInt(value, n)) v.lyricsSize = std::clamp(n, 0, 2); }
    else if (key == "join") v.join = cutText(value, kMaxJoinBytes);
    else if (key == "rendezvous") v.rendezvous = cutText(value, kMaxJoinBytes);
}

}  // namespace

std::filesystem::path settingsPath() {
    return platform::exeDir() / "settings.txt";
}


void parseSettings(std::string_view text, SettingsValues& values) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        readLine(text.substr(0, nl), values);
        // A last line without a break must stop here: npos + 1 wraps to 0, so nothing would be
        // removed and the loop would never end.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

std::string formatSettings(const SettingsValues& v) {
    std::ostringstream o;
    // Keeps the decimal point and leaves out digit grouping whatever the global locale is, so a
    // volume of 0.5 is never written as "0,5".
    o.imbue(std::locale::classic());
    const char* br = "\r\n";
    o << "# Varnolet settings (written by the game)" << br;
    o << "name = " << v.name << br;
    o << "volume = " << v.volume << br;
    o << "mouse = " << v.mouse << br;
    // Switches are written as 1 or 0, and toBool reads the 1 back as true.
    o << "fullscreen = " << (v.fullscreen ? 1 : 0) << br;
    o << "monitor = " << v.monitor << br;
    o << "voice_latency = " << v.voiceLatency
      << "   # seconds: the beat's way out plus your voice's way in (CALIBRER)" << br;
    o << "calibrated = " << (v.calibrated ? 1 : 0)
      << "   # a calibration was kept once (until then: the welcome screens at launch and on CALIBRER)"
      << br;
    o << "guide_tune = " << (v.guideTune ? 1 : 0) << "   # GUIDE: the pompiste under the crew's lines"
      << br;
    o << "lyrics_size = " << v.lyricsSize << "   # PAROLES: 0 small, 1 medium, 2 large" << br;
    o << "join = " << v.join << br;
    o << "rendezvous = " << v.rendezvous
      << "   # the join-code server, host[:port]; empty: join by address" << br;
    return o.str();
}
