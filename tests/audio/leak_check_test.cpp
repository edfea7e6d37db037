// Leaks on purpose, through our own code, after PortAudio has started. The
// sanitizer build runs it under the sound leak rules and passes only when
// LeakSanitizer reports this leak: a rule that ever hid leaks of ours would
// make it fail.
#include <gtest/gtest.h>

#include "audio/output_device.hpp"
#include "audio/sfx_engine.hpp"

namespace {

audio::SfxEngine* volatile gKept = nullptr;

// An engine whose record is never freed: the pointer to it is dropped.
[[gnu::noinline]] void leakAnEngine() {
    gKept = new audio::SfxEngine();
    gKept = nullptr;
}

}  // namespace

TEST(LeakCheck, OurLeakAfterPortAudioStartedIsStillCaught) {
    audio::OutputError why = audio::OutputError::None;
    auto device = audio::openDefaultOutput(why);  // starts PortAudio, with or without a device
    leakAnEngine();
    device.reset();
    SUCCEED();
}
