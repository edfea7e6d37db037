// Fuzz target: song files come from other players, so the parser must refuse
// or read any text, and what it reads must hold the song's own limits and
// give a schedule that answers without running away.
#include "song/schedule.hpp"
#include "song/song.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    song::Song s;
    std::string error;
    if (!song::parse(text, s, &error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (!(s.tempo >= 30 && s.tempo <= 240) || s.lines.empty()) __builtin_trap();
    for (const song::Line& line : s.lines) {
        if (!(line.beats >= 1 && line.beats <= 32)) __builtin_trap();
        for (const song::Note& n : line.notes) {
            if (!(n.length > 0) || !std::isfinite(n.start) || !(n.pitch >= 0 && n.pitch <= 127)) __builtin_trap();
            if (n.syllable >= static_cast<int>(line.syllables.size())) __builtin_trap();
        }
        (void)line.displayText();
    }
    // A few seconds of the song through the schedule.
    std::vector<song::Song> list{s};
    song::Schedule schedule(&list);
    schedule.reset(0, 0.0);
    std::vector<song::LineOccurrence> lines;
    schedule.linesIn(0.0, 20.0, lines);
    return 0;
}
