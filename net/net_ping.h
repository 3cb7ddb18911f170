// The echo probe: ICMP echo requests from a raw socket, and the replies with their round trips.
//
// A raw socket needs the system's permission; where it is refused the probe cannot open and
// says so by returning null.
#pragma once
#include <cstdint>

#include "net/net_socket.h"

constexpr int NETPING_MAX_PAYLOAD = 1024;
constexpr int NETPING_REPLY_SLOTS = 8;

struct NetPingReply {
    NetPingReply* next;
    uint16_t sequence;
    uint32_t sender;    // host order
    uint32_t roundTrip; // ms; never 0 for an echo reply, 0 for a time-exceeded report
    int payloadLength;
    int type; // 0 echo reply, 11 time exceeded
    uint8_t payload[1];
};

struct NetPing {
    NetSocket* socket;
    uint16_t counter;
    uint32_t spare;
    NetLock lock;
    NetPingReply* queue; // oldest first
    int freeSlots;
    uint8_t ttl;
};

// What NetPing_receive tells about a reply (40 bytes).
struct NetPingInfo {
    char text[20]; // "$%08x" of the sender with its bytes in reverse order
    uint32_t address;
    uint32_t roundTrip;
    uint32_t sequence;
    uint32_t type;
    uint32_t isTarget; // the sender is the last address a request went to
};
static_assert(sizeof(NetPingInfo) == 40, "the reply information is 40 bytes");

NetPing* NetPing_open();
void NetPing_close(NetPing* ping);
// The new counter value (its low 16 bits are the sequence number), -1 when the ping is null or
// the send fails. A negative length takes the payload as text with its terminator.
int NetPing_send(NetPing* ping, uint32_t address, const void* payload, int length);
// The oldest reply's round trip in ms, 0 when none is queued (the outputs then stay untouched).
uint32_t NetPing_receive(NetPing* ping, void* payload, int* length, NetPingInfo* info);
// The Internet checksum (RFC 1071) of the bytes.
uint16_t NetPing_checksum(const uint8_t* data, int length);
