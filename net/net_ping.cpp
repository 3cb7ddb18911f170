/*
 * Sends ICMP echo requests with a hand-built IPv4 header and queues what comes back. NetPing_send
 * stamps a magic value and the send time into each request, so receiveAll can pick out matching
 * echoes and compute their round trip without a table of outstanding requests. The socket callback
 * and NetPing_receive both run receiveAll under the ping's lock, and NetPing_receive then unlinks
 * the oldest entry. The last target address is shared by all pings.
 */
#include "net/net_ping.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

std::atomic<uint32_t> gPingTarget{0};

constexpr int kHeader = 36; // IPv4 header, ICMP header, magic, send time
const uint8_t kPingMagic[4] = {'s', 'P', 'S', 'g'};

// Appends at the tail so that replies leave in arrival order; the caller holds the lock and has
// checked that a slot is free.
void queueReply(NetPing* ping, NetPingReply* r) {
    NetPingReply** tail = &ping->queue;
    while (*tail)
        tail = &(*tail)->next;
    *tail = r;
    --ping->freeSlots;
}

NetPingReply* makeReply(int payloadLength) {
    return static_cast<NetPingReply*>(
        NET_alloc(int(offsetof(NetPingReply, payload)) + (payloadLength > 0 ? payloadLength : 1)));
}

// Reads every waiting datagram; the caller holds the ping's lock.
void receiveAll(NetPing* ping) {
    // Holds the largest request: 36 header bytes plus 1024 of payload.
    uint8_t b[1060];
    for (;;) {
        WsockAddr from{};
        int fromLength = sizeof from;
        int n = NET_socketRecv(ping->socket, b, sizeof b, 0, &from, &fromLength);
        if (n <= 0) return;
        // With every slot taken the loop still drains the socket, so surplus datagrams are dropped
        // rather than kept for later.
        if (ping->freeSlots <= 0 || n < 28) continue;
        uint32_t arrival = uint32_t(from.spare[0]) << 24 | uint32_t(from.spare[1]) << 16 |
                           uint32_t(from.spare[2]) << 8 | from.spare[3];
        uint32_t sender =
            uint32_t(b[12]) << 24 | uint32_t(b[13]) << 16 | uint32_t(b[14]) << 8 | b[15];
        uint16_t sequence = uint16_t(b[26] << 8 | b[27]);
        NetPingReply* r;
        if (b[20] == 0) {
            int payload = n - kHeader;
            if (payload < 0 || payload > NETPING_MAX_PAYLOAD ||
                std::memcmp(b + 28, kPingMagic, 4) != 0)
                continue;
            uint32_t sent = uint32_t(b[32]) | uint32_t(b[33]) << 8 | uint32_t(b[34]) << 16 |
                            uint32_t(b[35]) << 24;
            r = makeReply(payload);
            // Unsigned subtraction survives a wrap of the clock: sent 0xFFFFFFF0 and arrival 0x10
            // give 32.
            r->roundTrip = arrival - sent;
            if (r->roundTrip == 0) r->roundTrip = 1;
            r->payloadLength = payload;
            std::memcpy(r->payload, b + kHeader, size_t(payload));
            r->type = 0;
        } else if (b[20] == 11) {
            r = makeReply(0);
            r->type = 11;
        } else {
            continue;
        }
        r->sequence = sequence;
        r->sender = sender;
        queueReply(ping, r);
    }
}

void pingCallback(NetSocket*, int, void* user) {
    auto* ping = static_cast<NetPing*>(user);
    // Does not wait for a busy lock; datagrams left unread stay for a later pass.
    if (!NetLock_tryEnter(&ping->lock)) return;
    receiveAll(ping);
    NetLock_leave(&ping->lock);
}

} // namespace

uint16_t NetPing_checksum(const uint8_t* data, int length) {
    uint32_t sum = 0;
    for (int i = 0; i + 1 < length; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (length & 1) sum += uint32_t(data[length - 1]) << 8;
    // Two folds are needed because the first can carry again: 0x1FFFF becomes 0x10000, then 1, and
    // the result is 0xFFFE.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum = (sum >> 16) + (sum & 0xFFFF);
    return uint16_t(~sum);
}

NetPing* NetPing_open() {
    NetSocket* s = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_RAW, WSOCK_IPPROTO_ICMP);
    if (!s) return nullptr;
    WsockAddr any = NET_makeSockaddr(0, 1);
    NET_socketBind(s, &any, sizeof any);
    auto* ping = new (NET_alloc(sizeof(NetPing))) NetPing{};
    ping->socket = s;
    ping->counter = 1;
    ping->freeSlots = NETPING_REPLY_SLOTS;
    ping->ttl = 64;
    NET_socketSetCallback(s, 2, 5000, ping, &pingCallback);
    return ping;
}

void NetPing_close(NetPing* ping) {
    if (!ping) return;
    NET_socketClose(ping->socket); // waits for a running receive pass
    while (ping->queue) {
        NetPingReply* next = ping->queue->next;
        NET_free(ping->queue);
        ping->queue = next;
    }
    // The object was built by placement new in NET_alloc memory, so destruction and freeing are
    // separate steps.
    ping->~NetPing();
    NET_free(ping);
}

int NetPing_send(NetPing* ping, uint32_t address, const void* payload, int length) {
    if (!ping) return -1;
    if (length < 0) length = payload ? int(std::strlen(static_cast<const char*>(payload))) + 1 : 0;
    if (length > NETPING_MAX_PAYLOAD) length = NETPING_MAX_PAYLOAD;
    if (!payload) length = 0;
    gPingTarget = address;
    // Advances even when the send fails, and wraps from 65535 to 0.
    ++ping->counter;
    // Rounds up to a multiple of four, so 5 bytes go out as 8 with zero padding, and the echoed
    // payload length includes that padding.
    int padded = (length + 3) & ~3;
    uint8_t b[kHeader + NETPING_MAX_PAYLOAD] = {};
    b[0] = 0x45;
    b[8] = ping->ttl;
    b[9] = 1;
    b[16] = uint8_t(address >> 24);
    b[17] = uint8_t(address >> 16);
    b[18] = uint8_t(address >> 8);
    b[19] = uint8_t(address);
    b[20] = 8;
    b[24] = b[26] = uint8_t(ping->counter >> 8);
    b[25] = b[27] = uint8_t(ping->counter);
    std::memcpy(b + 28, kPingMagic, 4);
    uint32_t now = NET_now();
    b[32] = uint8_t(now);
    b[33] = uint8_t(now >> 8);
    b[34] = uint8_t(now >> 16);
    b[35] = uint8_t(now >> 24);
    if (length) std::memcpy(b + kHeader, payload, size_t(length));
    // Must come after every ICMP byte is written and while the checksum field is still zero.
    uint16_t sum = NetPing_checksum(b + 20, 16 + padded);
    b[22] = uint8_t(sum >> 8);
    b[23] = uint8_t(sum);
    WsockAddr to = NET_makeSockaddr(address, 0);
    if (NET_socketSend(ping->socket, b, kHeader + padded, 0, &to, sizeof to) <= 0) return -1;
    return ping->counter;
}

uint32_t NetPing_receive(NetPing* ping, void* payload, int* length, NetPingInfo* info) {
    if (!ping) return 0;
    NetLock_enter(&ping->lock);
    receiveAll(ping);
    NetPingReply* r = ping->queue;
    if (!r) {
        NetLock_leave(&ping->lock);
        return 0;
    }
    ping->queue = r->next;
    ++ping->freeSlots;
    // Once unlinked, the entry belongs to this call alone, so copying and freeing need no lock.
    NetLock_leave(&ping->lock);
    if (info) {
        std::memset(info, 0, sizeof *info);
        uint32_t a = r->sender;
        uint32_t reversed = (a & 0xFF) << 24 | (a & 0xFF00) << 8 | (a >> 8 & 0xFF00) | a >> 24;
        std::snprintf(info->text, sizeof info->text, "$%08x", reversed);
        info->address = a;
        info->roundTrip = r->roundTrip;
        info->sequence = r->sequence ? r->sequence : 1;
        info->type = uint32_t(r->type);
        info->isTarget = a == gPingTarget.load() ? 1 : 0;
    }
    if (length) {
        // The caller passes its room in length; a 12-byte payload with room for 8 is cut and
        // length stays 8, while room for 100 is lowered to 12.
        int n = *length < r->payloadLength ? *length : r->payloadLength;
        if (payload && n > 0) std::memcpy(payload, r->payload, size_t(n));
        if (r->payloadLength < *length) *length = r->payloadLength;
    }
    uint32_t roundTrip = r->roundTrip;
    NET_free(r);
    return roundTrip;
}
