#include "audio/portaudio_host.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <mutex>

namespace audio {

namespace {

std::mutex gMutex;

// ALSA and JACK describe every probe that fails on stderr while PortAudio
// looks for devices; a machine without sound would print dozens of lines.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
void quietJack(const char*) {}

}  // namespace

int acquirePortAudio() {
    std::lock_guard<std::mutex> lock(gMutex);
    snd_lib_error_set_handler(quietAlsa);
    jack_set_error_function(quietJack);
    jack_set_info_function(quietJack);
    return Pa_Initialize();
}

void releasePortAudio() {
    std::lock_guard<std::mutex> lock(gMutex);
    Pa_Terminate();
}

}  // namespace audio
