#pragma once

// A plain ENet client for flood tests and benchmarks: it completes the
// handshake like any client, then can send what the game never does.

#include <enet/enet.h>

#include <cstdint>
#include <vector>

namespace floodtest {

// A plain ENet client of its own, from the given loopback address.
struct RawClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;

    RawClient(const char* from, uint16_t port, uint32_t version) {
        ENetAddress bind{};
        enet_address_set_host_ip(&bind, from);
        bind.port = 0;
        host = enet_host_create(&bind, 1, 2, 0, 0);
        if (host == nullptr) return;
        ENetAddress to{};
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = port;
        peer = enet_host_connect(host, &to, 2, version);
    }
    ~RawClient() {
        if (host != nullptr) enet_host_destroy(host);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void service() {
        ENetEvent ev;
        while (host != nullptr && enet_host_service(host, &ev, 0) > 0)
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    }
    bool connected() const { return peer != nullptr && peer->state == ENET_PEER_STATE_CONNECTED; }
    bool gone() const { return peer == nullptr || peer->state == ENET_PEER_STATE_DISCONNECTED; }

    // One datagram of `count` one-byte unreliable commands on the reliable
    // channel, each naming a reliable message the channel never receives,
    // so the host holds every one of them.
    void sendHeld(int count, uint16_t& unreliableSeq) {
        std::vector<uint8_t> d;
        const uint16_t peerField = static_cast<uint16_t>(
            peer->outgoingPeerID | (peer->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT));
        const uint16_t be = ENET_HOST_TO_NET_16(peerField);
        d.insert(d.end(), reinterpret_cast<const uint8_t*>(&be), reinterpret_cast<const uint8_t*>(&be) + 2);
        for (int i = 0; i < count; ++i) {
            ENetProtocolSendUnreliable c{};
            c.header.command = ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE;
            c.header.channelID = 0;
            c.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(static_cast<uint16_t>(peer->outgoingReliableSequenceNumber + 500));
            c.unreliableSequenceNumber = ENET_HOST_TO_NET_16(++unreliableSeq);
            c.dataLength = ENET_HOST_TO_NET_16(1);
            const auto* p = reinterpret_cast<const uint8_t*>(&c);
            d.insert(d.end(), p, p + sizeof c);
            d.push_back(0x42);
        }
        ENetBuffer b;
        b.data = d.data();
        b.dataLength = d.size();
        enet_socket_send(host->socket, &peer->address, &b, 1);
    }
};

} // namespace floodtest
