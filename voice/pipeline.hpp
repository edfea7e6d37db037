#pragma once
// The local singer's voice as the rest of the program sees it: the source
// (microphone, audio file or synthetic singer), the analyzer and the judge.
// Once per frame `update` takes the new audio, analyses it, moves the level
// meter and the voice hold, cuts voice-chat packets while the player sings
// and lets the judge score the player's part. Main thread only (the capture
// worker aside).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "song/schedule.hpp"
#include "voice/analyzer.hpp"
#include "voice/capture.hpp"
#include "voice/codec.hpp"
#include "voice/judge.hpp"
#include "voice/synth.hpp"

namespace voice {

class Pipeline {
public:
    Pipeline();
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Sources. Each stops the one before.
    bool useMicrophone(std::string* error = nullptr);
    bool useFile(const std::string& path, std::string* error = nullptr);
    // The synthetic singer: `settings` with `seed` and phase 0. The judge's
    // latency becomes the 0.06 s the singer's chunks are stamped with.
    void useBot(const Synth::Settings& settings, std::uint32_t seed);
    // Stops the capture and the singer (shutdown).
    void stopInput();
    // A voice is heard now (the analyzer's voice states).
    bool voiceActive() const { return isVoiceState(analyzer.state()); }
    // Whether the capture runs (microphone or file) or the synthetic singer sings.
    bool hasInput() const { return capture.isRunning() || botSettings != nullptr; }
    // "a synthetic singer (--bot-sing)", else the capture's source name.
    std::string sourceLabel() const;

    // Song binding. Pass null before the schedule's holder goes away: the
    // pipeline and the judge never keep a pointer to a schedule that is gone.
    void setSchedule(const song::Schedule* schedule);
    // 0 none, 1 solo, 2 chorus.
    void setPart(std::uint8_t part);
    // Ignored while the synthetic singer sings.
    void setVoiceLatency(float seconds);
    // Resets the judge for a new song, keeping the latency it learned.
    void resetForSong();

    // One frame; `now` is the frame's steady-clock time (audio::nowSeconds).
    // The caller sets clockOffset and judge.clockOffset first.
    void update(double now);
    // One captured chunk: analysis, level meter, voice hold, packet cutting.
    // Part of update; open for callers that feed audio themselves.
    void onChunk(const Chunk& chunk);

    Capture capture;
    std::unique_ptr<Synth::Settings> botSettings;
    double botRenderedUntil = -1;
    const song::Schedule* schedule = nullptr;  // not owned
    std::uint8_t part = 0;
    double clockOffset = 0;                    // song time minus steady-clock time
    Analyzer analyzer;
    Judge judge;

    // Outputs of the last update; the caller moves them out.
    std::vector<BeatScore> beatScores;
    std::vector<LineScore> lineScores;
    std::vector<Onset> onsetHistory;           // steady-clock times
    std::vector<Packet> packets;

    std::vector<float> backlog;                // samples not yet cut into blocks
    Packet packet;                             // the packet being built
    std::int32_t packetBlocks = 0;
    std::uint16_t sequence = 0;
    float voiceHold = 0;                       // seconds of audio still sent
    float levelMeter = 0;                      // 0..1
    std::vector<Chunk> chunks;                 // this frame's audio

    static constexpr std::size_t kOnsetHistoryLimit = 400, kOnsetHistoryDrop = 200;

private:
    void renderBot(double now);
    std::vector<AnalysisFrame> frames_;        // scratch
    std::vector<Onset> onsets_;                // scratch
};

}  // namespace voice
