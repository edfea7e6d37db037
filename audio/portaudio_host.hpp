#pragma once
// PortAudio is opened by the output engines on the main thread and by the
// microphone on its capture thread. Its initialise/terminate count is not
// thread-safe, so every user goes through these two calls.

namespace audio {

// Initialises PortAudio (quieting ALSA's and JACK's probe messages first).
// Returns PortAudio's error code, 0 on success; only a success must be
// matched by releasePortAudio().
int acquirePortAudio();
void releasePortAudio();

}  // namespace audio
