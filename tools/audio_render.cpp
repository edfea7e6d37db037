// Renders sound to WAV files for listening: a stretch of one song's music
// bus (synthesized guide voices, optionally the knocks, the fiddler and the
// under-water muffle) and every slot of the sound-effect bank.
//
//   audio_render --out DIR [--songs DIR] [--song N|ID] [--from S] [--seconds S]
//                [--fiddle] [--knocks] [--no-guide] [--muffle] [--creak FILE]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/clip.hpp"
#include "audio/music_mixer.hpp"
#include "audio/sfx_bank.hpp"
#include "song/song.hpp"

namespace {

// Turns command-line options into WAV files: main parses them into one Options value, makes the
// output folder and hands both to two renderers. The music renderer loads the song folder, picks
// one song and pulls the mixer block by block into a float buffer, which is then converted to
// 16-bit samples. The bank renderer synthesizes the effect slots and writes the ones that hold
// sound. Both end in the same write helper, which reports each path and its length. The exit
// status is 2 for bad arguments, 1 when a step fails and 0 otherwise.
struct Options {
    std::string out;
    std::string songs = VN_SOURCE_DIR "/data/shanties";
    std::string song = "0";
    double from = 0;
    double seconds = 20;
    bool fiddle = false;
    bool knocks = false;  // the game's own mix leaves them off
    bool guide = true;
    bool muffle = false;
    std::string creak = VN_SOURCE_DIR "/data/sfx/creak.wav";
};

int usage() {
    std::fprintf(stderr,
                 "usage: audio_render --out DIR [--songs DIR] [--song N|ID] [--from S] [--seconds S]\n"
                 "                    [--fiddle] [--knocks] [--no-guide] [--muffle] [--creak FILE]\n");
    return 2;
}

// Accepts the text only if strtod consumes it to the end and the value lies in lo..hi; on failure
// out keeps its old value. The range test is written as a negated "inside", because comparisons
// with NaN are false and "nan" must be refused too.
bool number(const char* text, double& out, double lo, double hi) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != 0 || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A value flag that comes last has no value, so it matches no branch and ends in the final
        // else, which rejects the command line.
        const bool hasValue = i + 1 < argc;
        if (a == "--out" && hasValue) o.out = argv[++i];
        else if (a == "--songs" && hasValue) o.songs = argv[++i];
        else if (a == "--song" && hasValue) o.song = argv[++i];
        else if (a == "--creak" && hasValue) o.creak = argv[++i];
        else if (a == "--from" && hasValue) {
            if (!number(argv[++i], o.from, 0, 3600)) return false;
        } else if (a == "--seconds" && hasValue) {
            if (!number(argv[++i], o.seconds, 0.01, 600)) return false;
        } else if (a == "--fiddle") o.fiddle = true;
        else if (a == "--knocks") o.knocks = true;
        else if (a == "--no-guide") o.guide = false;
        else if (a == "--muffle") o.muffle = true;
        else return false;
    }
    // The output folder is the one option without a usable default.
    return !o.out.empty();
}

// Clamps before scaling, so a loud mix flattens at the limit instead of wrapping around in 16
// bits. 1.5 becomes 1.0 and then 32767, -1.0 becomes -32767, and 0.5 gives 16383.5, rounded to
// 16384.
audio::Clip toClip(const std::vector<float>& x) {
    audio::Clip c(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        c[i] = static_cast<std::int16_t>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, x[i])) * 32767.0f));
    return c;
}

bool write(const std::filesystem::path& path, const audio::Clip& clip) {
    if (!audio::writeWav(path.string(), clip, audio::kClipRate)) {
        std::fprintf(stderr, "can't write %s\n", path.string().c_str());
        return false;
    }
    std::printf("%s  %.2f s\n", path.string().c_str(), static_cast<double>(clip.size()) / audio::kClipRate);
    return true;
}

// An exact id wins over a position, so a song whose id is "2" is found before the third song. A
// position must be the whole text and inside the list: "2x", "-1" and an empty key give -1.
int findSong(const std::vector<song::Song>& songs, const std::string& key) {
    for (std::size_t i = 0; i < songs.size(); ++i)
        if (songs[i].id == key) return static_cast<int>(i);
    char* end = nullptr;
    const long n = std::strtol(key.c_str(), &end, 10);
    if (end != key.c_str() && *end == 0 && n >= 0 && static_cast<std::size_t>(n) < songs.size())
        return static_cast<int>(n);
    return -1;
}

bool renderMusic(const Options& o, const std::filesystem::path& dir) {
    std::vector<std::string> errors;
    const std::vector<song::Song> songs = song::loadFolder(o.songs, &errors);
    // Load errors are only printed; rendering goes on with whatever songs were loaded.
    for (const auto& e : errors) std::fprintf(stderr, "shanty: %s\n", e.c_str());
    const int s = findSong(songs, o.song);
    if (s < 0) {
        std::fprintf(stderr, "no song %s among the %zu in %s\n", o.song.c_str(), songs.size(), o.songs.c_str());
        return false;
    }
    audio::MusicMixer mixer;
    mixer.setSongs(&songs);
    // Stems are indexed like the songs, so the list has an entry for each song although only the
    // chosen one is built. With --no-guide all entries stay empty.
    audio::GuideStems stems(songs.size());
    if (o.guide) stems[static_cast<std::size_t>(s)] = audio::buildGuideStems(songs, s);
    mixer.setStems(std::move(stems));
    mixer.setSchedule({{s, 0, 0, 0}});

    audio::MixParams p;
    p.knocks = o.knocks;
    p.pump = 0.6f;
    p.stemGain[0] = 1;
    p.stemGain[1] = 0.35f;
    p.fiddle = o.fiddle;
    if (o.muffle) {
        p.gain = 0.6f;
        p.filterMix = 1;
        p.filterCentre = 500;
        p.filterQ = 0.7f;
    }
    mixer.setParams(p);

    constexpr int kFrames = 480;
    const auto total = static_cast<std::size_t>(o.seconds * audio::kClipRate);
    // Rounded up to whole blocks because render writes kFrames samples at a time: 1000 samples
    // need (1000 + 479) / 480 = 3 blocks, 1440 samples. The resize after the loop cuts the
    // surplus.
    std::vector<float> bus((total + kFrames - 1) / kFrames * kFrames);
    for (std::size_t f = 0; f < bus.size(); f += kFrames)
        mixer.render(o.from + static_cast<double>(f) / audio::kClipRate, bus.data() + f, kFrames);
    bus.resize(total);
    return write(dir / ("music_" + songs[static_cast<std::size_t>(s)].id + ".wav"), toClip(bus));
}

bool renderBank(const Options& o, const std::filesystem::path& dir) {
    audio::SfxBank bank;
    audio::synthesizeSfxBank(bank);
    // A creak that can't be read is reported but leaves the result true.
    if (!audio::loadClip(o.creak, bank[audio::SfxBank::kCreak]))
        std::fprintf(stderr, "can't read %s: slot 2 stays empty\n", o.creak.c_str());
    bool ok = true;
    for (int slot = 0; slot < audio::SfxBank::kSlots; ++slot) {
        if (bank[slot].empty()) continue;
        char name[32];
        std::snprintf(name, sizeof name, "sfx_%02d.wav", slot);
        // write stands before ok in the test, so the remaining slots are still written after one
        // has failed.
        ok = write(dir / name, bank[slot]) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return usage();
    const std::filesystem::path dir = o.out;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "can't make %s: %s\n", o.out.c_str(), ec.message().c_str());
        return 1;
    }
    // Both results are stored before they are combined, so the bank is rendered even when the
    // music fails.
    const bool music = renderMusic(o, dir);
    const bool bank = renderBank(o, dir);
    return music && bank ? 0 : 1;
}
