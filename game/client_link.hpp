#pragma once

// The link of a player who joined a game hosted elsewhere: mirrors the host's
// lobby state and snapshot, sends the local player's input, and keeps the
// offset between the local clock and the host's.

#include <deque>
#include <string>

#include "game/link.hpp"

namespace game {

struct ClockSample {
    double roundTrip = 0;
    double offset = 0;     // host clock minus local clock
    double localTime = 0;  // when the answer arrived
};

class ClientLink : public Link {
public:
    static constexpr size_t kMaxClockSamples = 24;
    static constexpr double kClockSampleLife = 60.0;
    // Once the clock is synced, a snapshot stamped further than this from the
    // host clock as measured is refused: the host keeps no such time, and
    // taken it would make every honest snapshot after it look old.
    static constexpr double kHostTimeSlack = 5.0;

    ClientLink(net::Session& session, const std::vector<song::Song>& songs, std::string playerName);

    bool isHost() const override { return false; }
    int localSlot() const override { return slot_; }
    const LobbyState& lobby() const override { return lobby_; }
    const Snapshot& snapshot() const override { return snapshot_; }
    double hostTime(double localTime) const override { return localTime + clockOffset; }
    bool clockSynced() const override { return synced_; }
    void setControl(const Control& c) override { control_ = c; }
    void sendCommand(const Command& c) override;
    void sendSingResults(const std::vector<voice::BeatScore>& beats,
                         const std::vector<voice::LineScore>& lines) override;
    void sendVoice(const std::vector<uint8_t>& packet) override;
    void update(const std::vector<net::SessionEvent>& events, double now, float dt) override;

    // Host clock minus local clock, seconds.
    double clockOffset = 0.0;
    const std::deque<ClockSample>& clockSamples() const { return samples_; }

private:
    bool connected() const { return session_.state() == net::Session::ConnectedState; }
    void onPacket(const std::vector<uint8_t>& data, double now);
    void onLobbyState(LobbyState l);
    void onSnapshot(Snapshot s, double now);
    void onPong(double sent, double hostNow, double now);
    bool plausibleHostTime(double t, double now) const;

    net::Session& session_;
    std::string name_;
    int slot_ = -1;
    LobbyState lobby_;
    Snapshot snapshot_;
    Control control_;
    RateTimer controlTimer_{30.0f};
    float pingTimer_ = 0.0f;
    int pingCount_ = 0;
    std::deque<ClockSample> samples_;
    bool synced_ = false;
    bool helloSent_ = false;
    // The next snapshot is taken whatever its time: a new dive began.
    bool freshOrder_ = false;
};

}  // namespace game
