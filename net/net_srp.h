// The simple datagram transport ("SRP"): one reliable packet in flight at a time (stop and
// wait, resent every 250 ms until acknowledged), an unreliable side channel, and one-byte control
// datagrams. Each datagram is a kind byte followed by the packet.
#pragma once
#include <cstdint>

struct NetTransport;

// Transport states.
enum : int {
    NETSRP_IDLE = 0,
    NETSRP_CONNECTING = 1,
    NETSRP_LISTENING = 2,
    NETSRP_CONNECTED = 3,
    NETSRP_CLOSED = 4,
};

// Kind bytes.
enum : uint8_t {
    NETSRP_CONNECT = 16,
    NETSRP_PRESENT = 17,
    NETSRP_ACCEPT = 18,
    NETSRP_KEEPALIVE = 19,
    NETSRP_DISCONNECT = 20,
    NETSRP_UNRELIABLE = 64,
    NETSRP_RELIABLE = 128,
    NETSRP_ACK = 192,
};

// A packet carries at most ((maxPacket + 14) & ~3) - 11 data bytes (257 for 254). Null for sizes
// out of range.
NetTransport* NetSrp_create(int maxPacket, int receiveEntries, int sendEntries);
void NetSrp_register();
// Runs the transport's update once, as its socket service does every 100 ms.
void NetSrp_update(NetTransport* t);

struct NetSrpInfo {
    int state;
    int boundPort;
    int queued;          // reliable packets waiting, the one in flight included
    uint32_t resends;    // reliable packets sent again after 250 ms
    uint32_t duplicates; // repeated reliable packets acknowledged and not stored
    uint32_t strangers;  // datagrams from a machine that is not the peer, ignored
    uint32_t oversized;  // datagrams too long for a receive entry, dropped
};
NetSrpInfo NetSrp_info(NetTransport* t);
