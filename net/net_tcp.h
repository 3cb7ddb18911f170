// The stream transport ("TCP"): packets framed by a 16-bit little-endian length over one TCP
// connection, with an empty packet sent as a keep-alive while the line is idle.
#pragma once
#include <cstdint>

struct NetTransport;

// Transport states.
enum : int {
    NETTCP_IDLE = 1,
    NETTCP_CONNECTING = 2,
    NETTCP_LISTENING = 3,
    NETTCP_CONNECTED = 4,
    NETTCP_CLOSED = 5,
};

// A packet carries at most ((maxPacket + 11) & ~3) - 8 data bytes (256 for 254). Null for sizes
// out of range.
NetTransport* NetTcp_create(int maxPacket, int receiveEntries, int sendEntries);
// Registers the kind with the connection set-up (idempotent).
void NetTcp_register();
// Runs the transport's update once, as its socket service does every 100 ms.
void NetTcp_update(NetTransport* t);

struct NetTcpInfo {
    int state;
    int boundPort;          // the local port of the transport's socket, 0 without one
    uint32_t keepAlives;    // empty packets received (never delivered)
    uint32_t refusedLength; // connections closed for a length prefix no entry holds
};
NetTcpInfo NetTcp_info(NetTransport* t);
