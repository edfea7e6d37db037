#pragma once
// The program's one time base: captured audio, the output stream's buffer
// times and the frame clock are all read from it.

namespace audio {

// The steady clock in seconds (its nanosecond count divided by 1e9).
double nowSeconds();

}  // namespace audio
