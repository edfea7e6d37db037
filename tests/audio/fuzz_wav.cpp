// Fuzz target: the WAV reader on arbitrary bytes must refuse or decode, never
// read outside its input or crash.
#include <cstddef>
#include <cstdint>

#include "audio/clip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    audio::Clip clip;
    audio::ClipInfo info;
    if (audio::decodeWav(data, size, clip, &info)) {
        // A decoded clip is never empty and its description is sane.
        if (clip.empty() || info.sampleRate == 0 || info.channels == 0) __builtin_trap();
    }
    return 0;
}
