// Fuzz target: the settings file is read at every start and may be damaged
// or hand-edited. Any text must read into values inside their ranges, and
// those values must survive being written and read again.
#include "app/settings.hpp"
#include "song/song.hpp"

#include <cmath>
#include <string_view>

namespace {

// Floats are written with six significant digits.
bool near(float a, float b) {
    return std::fabs(a - b) <= 1e-5f * std::fmax(1.0f, std::fabs(a));
}

// Values are read trimmed, and a name cut to its 16 bytes may end in a blank.
bool same(const SettingsValues& a, const SettingsValues& b) {
    return song::trim(a.name) == b.name && near(a.volume, b.volume) && near(a.mouse, b.mouse) && a.fullscreen == b.fullscreen &&
           a.monitor == b.monitor && near(a.voiceLatency, b.voiceLatency) && a.calibrated == b.calibrated &&
           a.guideTune == b.guideTune && a.lyricsSize == b.lyricsSize && a.join == b.join &&
           a.rendezvous == b.rendezvous;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SettingsValues v;
    parseSettings(std::string_view(reinterpret_cast<const char*>(data), size), v);
    if (!(v.volume >= 0 && v.volume <= 1) || !(v.mouse >= kMouseMin && v.mouse <= kMouseMax) ||
        !(v.voiceLatency >= 0 && v.voiceLatency <= 0.5f) || v.lyricsSize < 0 || v.lyricsSize > 2 ||
        v.name.size() > kMaxNameBytes)
        __builtin_trap();
    SettingsValues again;
    parseSettings(formatSettings(v), again);
    // A value with a line break or a '#' cannot be written back whole; the
    // rest must come back exactly.
    const auto writable = [](const std::string& s) { return s.find_first_of("#\r\n") == std::string::npos; };
    if (writable(v.name) && writable(v.join) && writable(v.rendezvous) && !same(v, again)) __builtin_trap();
    return 0;
}
