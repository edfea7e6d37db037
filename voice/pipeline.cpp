/*
 * Carries audio from the current source to the analyzer, the voice-chat packets and the judge.
 * update gathers the frame's chunks from the capture or from renderBot, runs onChunk on each, then
 * passes the analyzer's events to the judge and collects its scores. botSettings being set is what
 * selects the synthetic singer. schedule and part are held here and in the judge, and the setters
 * keep both in step.
 */
#include "voice/pipeline.hpp"

#include <algorithm>
#include <cmath>

namespace voice {

namespace {
// The singer's chunks are stamped this much late, and the judge told to
// expect it, so the synthetic voice lands exactly on song time.
constexpr float kBotLatency = 0.06f;
// The length of one sample, not of a codec block.
constexpr double kBlockSeconds = 1.0 / kCodecSampleRate;
}  // namespace

Pipeline::Pipeline() = default;

Pipeline::~Pipeline() { stopInput(); }

bool Pipeline::useMicrophone(std::string* error) {
    // Cleared first, because update ignores the capture while these are set; the singer is gone
    // even if the start fails.
    botSettings.reset();
    return capture.startMicrophone(error);
}

bool Pipeline::useFile(const std::string& path, std::string* error) {
    botSettings.reset();
    return capture.startFile(path, error);
}

void Pipeline::useBot(const Synth::Settings& settings, std::uint32_t seed) {
    capture.stop();
    botSettings = std::make_unique<Synth::Settings>(settings);
    botSettings->seed = seed;
    botSettings->phase = 0;
    // A negative value makes renderBot begin near the current song time.
    botRenderedUntil = -1;
    judge.latency = kBotLatency;
    judge.configuredLatency = kBotLatency;
}

void Pipeline::stopInput() {
    capture.stop();
    botSettings.reset();
}

std::string Pipeline::sourceLabel() const {
    if (botSettings) return "a synthetic singer (--bot-sing)";
    return capture.sourceName();
}

void Pipeline::setSchedule(const song::Schedule* s) {
    schedule = s;
    judge.schedule = s;
}

void Pipeline::setPart(std::uint8_t p) {
    if (p == part) return;
    part = p;
    judge.part = p;
}

void Pipeline::setVoiceLatency(float seconds) {
    if (botSettings) return;
    // The judge subtracts the latency from its times, so a non-finite one would make it discard
    // all frames.
    if (!std::isfinite(seconds)) return;
    judge.latency = seconds;
    judge.configuredLatency = seconds;
}

void Pipeline::resetForSong() {
    // Read before judge.reset, which overwrites the latency. As it also becomes the configured
    // value, tuning is centred on it: with the default range, a learned 0.10 may next move between
    // -0.02 and 0.22.
    const float kept = botSettings ? kBotLatency : judge.latency;
    judge.reset();
    judge.configuredLatency = kept;
    judge.latency = kept;
    judge.schedule = schedule;
    judge.part = part;
    judge.clockOffset = clockOffset;
}

void Pipeline::renderBot(double now) {
    const double songNow = now + clockOffset;
    if (!std::isfinite(songNow)) return;
    const double behind = songNow - 0.02;
    // Restart just behind song time after a pause instead of catching up.
    if (botRenderedUntil < 0 || songNow - botRenderedUntil > 1.0) botRenderedUntil = behind;
    const bool sings = schedule && !schedule->entries.empty() && part != 0;
    // Renders pieces of up to 0.1 s: from 10.00 with song time 10.25, they end at 10.10, 10.20 and
    // 10.25.
    while (behind > botRenderedUntil) {
        const double a = botRenderedUntil;
        const double b = std::min(a + 0.1, songNow);
        Chunk chunk;
        if (sings) {
            Synth::render(*botSettings, schedule, part, a, b, chunk.samples);
        } else {
            chunk.samples.assign(static_cast<std::size_t>((b - a) * kCodecSampleRate), 0.0f);
        }
        // An empty piece would not advance the time, and the loop would never end.
        if (chunk.samples.empty()) break;
        // Advances by the samples really made, so rounding leaves no gaps.
        botRenderedUntil += static_cast<double>(chunk.samples.size()) * kBlockSeconds;
        chunk.time = a - clockOffset + static_cast<double>(kBotLatency);
        chunks.push_back(std::move(chunk));
    }
}

void Pipeline::onChunk(const Chunk& chunk) {
    analyzer.feed(chunk.samples.data(), chunk.samples.size(), chunk.time);

    const float above = analyzer.level() - analyzer.noiseFloor();
    // Rises at once and falls by at most 15% a chunk; 15 above the noise floor shows as 0.5.
    levelMeter = std::max(std::clamp(above / 30.0f, 0.0f, 1.0f), levelMeter * 0.85f);

    if (isVoiceState(analyzer.state()) || above > 9.0f) {
        voiceHold = 0.45f;
    } else {
        // The hold runs down by the chunk's own length, so it counts audio, not wall time.
        voiceHold = std::max(voiceHold - static_cast<float>(chunk.samples.size()) / kCodecSampleRate, 0.0f);
    }

    backlog.insert(backlog.end(), chunk.samples.begin(), chunk.samples.end());
    std::size_t used = 0;
    while (backlog.size() - used >= kBlockSamples) {
        // Blocks without voice are still consumed, just not sent, so the backlog keeps under one
        // block between calls.
        if (voiceHold > 0) {
            if (packetBlocks == 0) {
                // Numbers are taken only when a packet starts, so silence leaves no gap in the
                // sequence.
                packetStart(packet, sequence);
                ++sequence;  // wraps at 65536
            }
            packetAddBlock(packet, backlog.data() + used);
            // Qualified because the member of the same name hides the function.
            packetBlocks = voice::packetBlocks(packet);
            if (packetBlocks >= kMaxPacketBlocks) {
                packets.push_back(packet);
                packetBlocks = 0;
            }
        } else if (packetBlocks == 1) {
            // The talk spurt ended on an odd block.
            packets.push_back(packet);
            packetBlocks = 0;
        }
        used += kBlockSamples;
    }
    backlog.erase(backlog.begin(), backlog.begin() + static_cast<std::ptrdiff_t>(used));
}

void Pipeline::update(double now) {
    chunks.clear();
    if (botSettings) {
        renderBot(now);
    } else {
        capture.drain(chunks);
    }
    for (const Chunk& chunk : chunks) onChunk(chunk);

    frames_.clear();
    onsets_.clear();
    analyzer.takeEvents(frames_, onsets_);
    // Copied before the judge shifts its own copies to song time.
    onsetHistory.insert(onsetHistory.end(), onsets_.begin(), onsets_.end());
    if (onsetHistory.size() > kOnsetHistoryLimit)
        onsetHistory.erase(onsetHistory.begin(), onsetHistory.begin() + kOnsetHistoryDrop);

    // Fed even when nothing is being judged, so the history is there once a part is set.
    judge.feed(frames_, onsets_);
    if (schedule && !schedule->entries.empty() && part != 0) {
        judge.update();
        std::vector<BeatScore> beats = judge.takeBeatScores();
        beatScores.insert(beatScores.end(), beats.begin(), beats.end());
        for (const LineResult& r : judge.takeLineResults()) lineScores.push_back(toLineScore(r));
    } else {
        // Thrown away so that old scores do not surface when judging resumes.
        judge.takeBeatScores();
        judge.takeLineResults();
    }
}

}  // namespace voice
