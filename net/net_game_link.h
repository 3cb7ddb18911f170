// A game link: laid over a connected transport, it carries the comm layer's records, measures the
// round trip with a timing block carried in the packets, keeps the line alive, answers bounce and
// close records, and keeps the traffic and latency figures the comm layer reads.
#pragma once
#include <cstdint>

struct NetTransport;

struct NetLatencyPeriod {
    uint16_t minimum;
    uint16_t maximum;
    uint16_t mean;
    uint16_t count;
};

struct NetLinkStatus {
    uint32_t clock;
    uint32_t changes;      // bumped by every update and every packet received
    uint32_t roundTrip;    // smoothed round trip plus deviation, ms
    uint32_t otherLatency; // the other side's estimate from its last timing block, ms
    uint32_t created;
    uint32_t bytesSent;
    uint32_t bytesReceived;
    uint32_t lastSend;
    uint32_t lastReceive;
    uint32_t bytesPerSecond;
    uint32_t packetsPerSecond;
    uint32_t lineBytesPerSecond;
    uint32_t lastRateUpdate;
    uint8_t connecting;
    uint8_t up;
    uint32_t lastSample;
    uint32_t period;
    NetLatencyPeriod periods[32];
};

// Record kinds the link gives a meaning to; any other kind is delivered unchanged.
enum : int {
    NETLINK_TIMING = 0,
    NETLINK_BOUNCE = 1,
    NETLINK_CLOSE = 3,
    NETLINK_COMM = 5,
    NETLINK_UNRELIABLE = 6,
    NETLINK_TIMING_FLAG = 0x40,
};

// A record: 32-bit size, 16-bit data length, kind, a spare byte, then the data. A sender leaves
// 13 bytes behind the data; the link writes the size as length + 24 rounded up to 4 (a received
// record's size is length + 8 rounded up to 4).
constexpr int NETLINK_RECORD_HEADER = 8;
constexpr int NETLINK_SEND_SPARE = 13;
constexpr int NETLINK_MAX_DATA = 512;
constexpr int NETLINK_TIMING_BYTES = 12;
// Data bytes one record carries over a transport whose packets hold `transportRoom` bytes.
constexpr int NETLINK_recordRoom(int transportRoom) {
    return transportRoom - NETLINK_SEND_SPARE;
}

struct NetGameLink;

NetGameLink* NetGameLinkCreate(NetTransport* transport, int ownsTransport, int receiveRoom);
void NetGameLinkDestroy(NetGameLink* link);
// Sends records from a buffer of `total` bytes (1: exactly one record); the bytes of the records
// handled, 0 when the first was not sent.
int NetGameLinkSend(NetGameLink* link, void* records, int total);
// Copies whole received records (room 1: exactly one record); the bytes copied, 0 for none.
int NetGameLinkRecv(NetGameLink* link, void* buffer, int room);
const NetLinkStatus* NetGameLinkStatus(NetGameLink* link);
NetTransport* NetGameLinkTransport(NetGameLink* link);
// Runs the link's update as a notification does (tests and the serial kinds, which notify nothing).
void NetGameLinkUpdate(NetGameLink* link);
// Writes a record's header in front of data already placed 8 bytes into `record`.
void NetGameLinkRecordHeader(uint8_t* record, int length, int kind);
