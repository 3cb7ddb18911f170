// The datagram transport ("UDP "): a reliable, ordered packet service over UDP with an
// unsequenced side channel. Several transports of this kind share one process-wide list and may
// share one bound socket, so that a host can listen for several machines on one port.
#pragma once
#include <cstdint>

struct NetTransport;

// Datagram codes (word A); numbers from 101 up to kNetUdpGroupBase are sequenced packets, above
// it a group of consecutive sequenced packets.
enum : uint32_t {
    NETUDP_CONNECT = 1,
    NETUDP_ACCEPT = 2,
    NETUDP_DISCONNECT = 3,
    NETUDP_RESEND = 4,
    NETUDP_PRESENCE = 5,
    NETUDP_UNSEQUENCED = 6,
    NETUDP_FIRST_SEQUENCE = 101,
    NETUDP_GROUP_BASE = 0x10000000u,
};

// Transport states.
enum : int {
    NETUDP_BIND_FAILED = 0,
    NETUDP_IDLE = 1,
    NETUDP_CONNECTING = 2,
    NETUDP_LISTENING = 3,
    NETUDP_CONNECTED = 4,
    NETUDP_DISCONNECTED = 5,
};

// Creates a transport whose packets carry up to ((maxPacket + 19) & ~3) - 16 data bytes, with
// ring entries for receiveEntries and sendEntries packets. Null for sizes out of range.
NetTransport* NetUdp_create(int maxPacket, int receiveEntries, int sendEntries);
// Registers the kind with the connection set-up (idempotent).
void NetUdp_register();

// What a maintainer or a test reads of one transport.
struct NetUdpInfo {
    int state;
    uint32_t session;
    int boundPort;         // the local port of the transport's socket, 0 without one
    int unacknowledged;    // sent and not yet acknowledged
    int queued;            // queued and not yet sent
    uint32_t nextExpected; // next sequence number wanted from the peer
    int lastSendError;
    uint32_t refusedDatagrams; // malformed datagrams from the peer, not stored
};
NetUdpInfo NetUdp_info(NetTransport* t);
// The redundancy level shared by every datagram transport (2, 4, 8 or 15).
int NetUdp_redundancy();
// Runs the shared pump once on the calling thread (what the socket service does every 100 ms).
void NetUdp_pump();
// Pumps missed because the list lock was busy.
uint32_t NetUdp_missedPumps();
