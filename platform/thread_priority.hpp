#pragma once
// Sound threads ahead of the rest: on a busy machine (a software renderer
// keeping every core busy, a build beside the game) a mixing thread that
// wakes 100 ms late empties its device, and behind the sound server's ALSA
// plugin an emptied device stays silent for much longer than that.

namespace platform {

// Gives the calling thread a real-time round-robin priority where the system
// allows one (a privileged user, or a real-time limit such as the audio
// group's). False when it does not: the thread keeps its priority. Only for
// threads that block on a device or sleep between short pieces of work.
bool raiseToSoundPriority();

}  // namespace platform
