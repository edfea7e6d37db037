#pragma once

// The link of the hosting player: owns the authoritative game, admits joining
// players by their hello, feeds it their messages and sends its state to the
// admitted players only.

#include <map>
#include <memory>
#include <string>

#include "game/byte_reader.hpp"
#include "game/game.hpp"
#include "game/link.hpp"

namespace game {

class HostLink : public Link {
public:
    // A connected peer must say a valid hello within this time.
    static constexpr double kHelloDeadline = 5.0;
    // Relayed voice packets per peer and second (with a short burst).
    static constexpr float kVoicePerSecond = 60.0f;
    static constexpr float kVoiceBurst = 30.0f;
    // Renames and ready toggles a peer may make: this many a second, with a
    // burst as large. More are dropped, so no player can keep the whole
    // lobby going out to everyone on every frame.
    static constexpr double kLobbyChangesPerSecond = 4.0;
    static constexpr double kLobbyChangeBurst = 4.0;

    HostLink(net::Session& session, const std::vector<song::Song>& songs, const std::string& hostName,
             const GameOptions& options);

    bool isHost() const override { return true; }
    int localSlot() const override { return 0; }
    const LobbyState& lobby() const override { return game_.lobby(); }
    const Snapshot& snapshot() const override { return game_.snapshot(); }
    double hostTime(double localTime) const override { return localTime; }
    bool clockSynced() const override { return true; }
    void setControl(const Control& c) override { game_.setControl(0, c); }
    void sendCommand(const Command& c) override { game_.handleCommand(0, c, lastNow_); }
    void sendSingResults(const std::vector<voice::BeatScore>& beats,
                         const std::vector<voice::LineScore>& lines) override {
        game_.handleSingResults(0, beats, lines);
    }
    void sendVoice(const std::vector<uint8_t>& packet) override;
    void update(const std::vector<net::SessionEvent>& events, double now, float dt) override;

    // The whole lobby state to one session player, or to every admitted one
    // when peer is negative.
    void sendLobby(int peer);

    Game& game() { return game_; }
    const Game& game() const { return game_; }
    // Session player to game slot, one entry per admitted peer.
    const std::map<int, int>& admitted() const { return peerToSlot_; }
    size_t pendingPeers() const { return pending_.size(); }

private:
    bool hosting() const { return session_.state() == net::Session::Hosting; }
    void toAdmitted(const Bytes& m, bool reliable, int exceptPeer = -1);
    void onPacket(int peer, const std::vector<uint8_t>& data, double now);
    void onHello(int peer, ByteReader& r, double now);
    void onVoice(int peer, int slot, const std::vector<uint8_t>& data);
    void refillVoice(float dt);
    // Takes one of the peer's lobby changes; false when none is left.
    bool takeLobbyChange(int peer, double now);

    net::Session& session_;
    Game game_;
    std::map<int, int> peerToSlot_;
    // Connected peers that have not said a valid hello yet, with the time they
    // were first seen.
    std::map<int, double> pending_;
    std::map<int, float> voiceTokens_;
    struct ChangeBudget {
        double tokens = kLobbyChangeBurst;
        double at = 0.0;
    };
    std::map<int, ChangeBudget> lobbyChanges_;
    int32_t lastLobbyCounter_ = 0;
    RateTimer snapshotTimer_{20.0f};
    double lastNow_ = 0.0;
};

}  // namespace game
