/*
 * Sings the local player's part in software and scores it. Each update picks the part from the
 * lobby, renders the audio due since the last call, runs it through the analyzer and the judge,
 * and sends the gathered scores over the link in one call. A changed part or schedule start resets
 * the whole chain first.
 */
#include "game/bot_singer.hpp"

#include <algorithm>
#include <cmath>

namespace game {

BotSinger::BotSinger(const voice::Synth::Settings& settings, uint32_t seed) : synth_(settings) {
    synth_.seed = seed;
    synth_.phase = 0.0;
    restart(nullptr, 0.0);
}

void BotSinger::restart(const song::Schedule* schedule, double now) {
    analyzer_ = voice::Analyzer(analyzer_.settings());
    judge_ = voice::Judge(voice::Judge::Settings{});
    judge_.latency = 0.06f;
    judge_.configuredLatency = 0.06f;
    judge_.autoLatencyRange = 0.2f;
    judge_.autoLatency = false;
    judge_.part = part_;
    judge_.schedule = schedule;
    // Judging starts half a second after the restart, while rendering resumes from now, so time
    // already past is not sung.
    judge_.judgeFrom = now + 0.5;
    renderedUntil_ = now;
}

void BotSinger::update(Link& link, double now) {
    const LobbyState& lobby = link.lobby();
    const int slot = link.localSlot();
    uint8_t part = 0;
    if (lobby.phase == DIVE && slot >= 0 && slot < kMaxPlayers && slot != lobby.diverSlot &&
        !link.schedule.entries.empty())
        part = lobby.players[static_cast<size_t>(slot)].voice;
    if (part > VOICE_RESPONSE) part = 0;
    // An empty schedule gives -1, the initial scheduleStart_, so idling without a song causes no
    // restart.
    const double start = link.schedule.entries.empty() ? -1.0 : link.schedule.entries.front().start;
    if (part != part_ || start != scheduleStart_) {
        part_ = part;
        scheduleStart_ = start;
        restart(&link.schedule, now);
    }
    if (part_ == 0) {
        level_ = 0.0f;
        return;
    }

    // Song time is the host's clock; the singer's audio is stamped on the
    // local one, as a microphone's would be.
    const double offset = link.hostTime(now) - now;
    judge_.clockOffset = offset;
    std::vector<voice::BeatScore> beats;
    std::vector<voice::LineScore> lines;
    // Catches up in blocks of at most 0.5 s: 1.2 s behind renders 0.5, 0.5 and 0.2. A remainder of
    // 0.03 s or less waits for a later frame.
    while (renderedUntil_ < now - 0.03) {
        const double end = std::min(renderedUntil_ + 0.5, now);
        samples_.clear();
        voice::Synth::render(synth_, &link.schedule, part_, renderedUntil_ + offset, end + offset, samples_);
        // Without samples renderedUntil_ would not advance and the loop would never end.
        if (samples_.empty()) break;
        // Stamped 0.06 s late to match the latency restart() gives the judge.
        analyzer_.feed(samples_.data(), samples_.size(), renderedUntil_ + 0.06);
        // Advances by the samples really rendered, so rounding in a block's length does not build
        // up.
        renderedUntil_ += static_cast<double>(samples_.size()) / voice::Synth::kSampleRate;
        frames_.clear();
        onsets_.clear();
        analyzer_.takeEvents(frames_, onsets_);
        judge_.feed(frames_, onsets_);
        judge_.update();
        for (const voice::BeatScore& b : judge_.takeBeatScores()) beats.push_back(b);
        for (const voice::LineResult& r : judge_.takeLineResults()) lines.push_back(voice::toLineScore(r));
        float peak = 0.0f;
        for (float v : samples_) peak = std::max(peak, std::abs(v));
        level_ = std::min(4.0f * peak, 1.0f);
    }
    if (beats.empty() && lines.empty()) return;
    beatsSent_ += static_cast<int64_t>(beats.size());
    linesSent_ += static_cast<int64_t>(lines.size());
    link.sendSingResults(beats, lines);
}

}  // namespace game
