/*
 * Carries packets over one TCP connection by putting a 16-bit length before each, behind the same
 * kind of operation table as the datagram transport. A listen or connect opens the socket, and its
 * 100 ms service callback finishes the connection, cuts the incoming stream into receive-ring
 * entries and drains the send ring. Both directions can stop in the middle of a packet, so byte
 * counts kept between passes say where to go on. Callers and the worker thread share everything
 * under one recursive lock, and a closed transport has to be stopped before it can be opened
 * again.
 */
#include "net/net_tcp.h"

#include <cstring>

#include "net/net_packet_ring.h"
#include "net/net_transport.h"
#include "platform/byte_order.h"

namespace {

constexpr uint32_t kTcpServiceMs = 100;
constexpr uint32_t kTcpKeepAliveMs = 50;
// An entry: 32-bit time, 16-bit little-endian length, the data. The length and data together
// are the packet as it travels, so a send goes out straight from its entry.
constexpr int kTcpEntryHeader = 6;

struct NetTcp {
    // Must come first, as asTcp casts the base pointer back to the whole object.
    NetTransport base;
    NetSocket* socket;
    int state;
    NetLock lock;
    NetPacketRing receiveRing;
    NetPacketRing sendRing;
    int received; // bytes of the arriving packet so far (its length field included)
    int sent;     // bytes of the leaving packet so far, -1 when none is under way
    uint32_t lastSend;
    uint32_t raise;
    uint32_t keepAlives;
    uint32_t refusedLength;
};

NetTcp* asTcp(NetTransport* t) {
    return reinterpret_cast<NetTcp*>(t);
}

// Two bytes less than tcpReceiveRoom: for maxPacket 254 an entry is 264 bytes, so up to 256 are
// sent and up to 258 accepted.
int tcpSendRoom(const NetTcp* c) {
    return c->sendRing.entrySize - 8;
}
// What a received entry holds; a sender of this kind never sends more than tcpSendRoom.
int tcpReceiveRoom(const NetTcp* c) {
    return c->receiveRing.entrySize - kTcpEntryHeader;
}

void tcpRecordAddresses(NetTcp* c) {
    WsockAddr peer{}, local{};
    NET_socketQuery(c->socket, NET_QUERY_PEER, &peer, sizeof peer);
    NET_socketQuery(c->socket, NET_QUERY_BIND, &local, sizeof local);
    c->base.peerAddress = NET_sockaddrAddress(peer);
    c->base.peerPort = NET_sockaddrPort(peer);
    c->base.localAddress = NET_sockaddrAddress(local);
    c->base.localPort = NET_sockaddrPort(local);
}

// The partial byte counts have to go with the rings; a leftover count would make the new stream
// start in the middle of a packet.
void tcpReset(NetTcp* c) {
    c->receiveRing.reset();
    c->sendRing.reset();
    c->received = 0;
    c->sent = -1;
    c->lastSend = NET_now();
}

void tcpService(NetSocket*, int, void* user);

// Builds a packet in the entry at the write index, which counts as used only when complete, so a
// partial one stays there between passes. It asks first for the 2 length bytes, then for just the
// rest: with length 5 and 2 bytes in, want is 5. No read runs into the next packet. While the ring
// is full nothing is read, and the bytes wait in the socket.
void tcpReceive(NetTcp* c, uint32_t now) {
    NetPacketRing& r = c->receiveRing;
    while (c->state == NETTCP_CONNECTED && !r.full()) {
        uint8_t* e = r.at(r.write);
        int want;
        if (c->received < 2) {
            want = 2 - c->received;
        } else {
            const int length = int(BYTES_getLe16(e + 4));
            want = 2 + length - c->received;
        }
        int n = want > 0 ? NET_socketRecv(c->socket, e + 4 + c->received, want, 0, nullptr, nullptr)
                         : 0;
        if (n < 0) {
            c->state = NETTCP_CLOSED;
            return;
        }
        if (want > 0 && n == 0) return;
        // The arrival time is that of the packet's first byte, not of its completion.
        if (c->received == 0) BYTES_putLe32(e, now);
        c->received += n;
        c->base.bytesReceived += uint32_t(n);
        if (c->received < 2) continue;
        const int length = int(BYTES_getLe16(e + 4));
        // Has to be tested as soon as the length is known, because the next turn would read that
        // many bytes into the entry.
        if (length > tcpReceiveRoom(c)) {
            // No entry holds it, and the rest of the stream cannot be framed without reading it:
            // the connection is given up.
            NetTransport_refuse(&c->base, &c->refusedLength,
                                "a packet longer than any the stream carries; it is closed");
            c->state = NETTCP_CLOSED;
            return;
        }
        if (c->received < 2 + length) continue;
        c->received = 0;
        // A zero length is a keep-alive: write does not advance, so the entry is used again for
        // the next packet.
        if (length == 0) {
            ++c->keepAlives;
            continue;
        }
        ++r.write;
        ++c->base.packetsReceived;
        c->raise |= NET_NOTIFY_DATA;
    }
}

// The caller makes sure the ring has a free entry and the length fits. Data may be null when the
// length is 0, which queues a keep-alive.
void tcpQueue(NetTcp* c, const void* data, int length, uint32_t now) {
    uint8_t* e = c->sendRing.at(c->sendRing.write);
    BYTES_putLe32(e, now);
    BYTES_putLe16(e + 4, uint32_t(length));
    if (length) std::memcpy(e + kTcpEntryHeader, data, size_t(length));
    ++c->sendRing.write;
}

// Sends until the ring is empty or the socket takes no more. After a partial send the entry stays
// at the head and sent keeps the offset: with 5 of 12 bytes gone, the next pass sends the last 7.
// A result of zero or less just ends the pass, leaving the packet queued.
void tcpTransmit(NetTcp* c) {
    NetPacketRing& r = c->sendRing;
    while (c->state == NETTCP_CONNECTED && !r.empty()) {
        if (c->sent < 0) c->sent = 0;
        uint8_t* e = r.at(r.read);
        const int total = 2 + int(BYTES_getLe16(e + 4));
        int n = NET_socketSend(c->socket, e + 4 + c->sent, total - c->sent, 0, nullptr, 0);
        if (n <= 0) return;
        c->sent += n;
        c->lastSend = NET_now();
        c->base.bytesSent += uint32_t(n);
        if (c->sent < total) return;
        c->sent = -1;
        ++r.read;
        ++c->base.packetsSent;
    }
}

void tcpUpdateLocked(NetTcp* c) {
    const uint32_t now = NET_now();
    if (c->state == NETTCP_CONNECTING &&
        NET_socketQuery(c->socket, NET_QUERY_STAT, nullptr, 0) == 1) {
        c->state = NETTCP_CONNECTED;
        tcpRecordAddresses(c);
    }
    if (c->state == NETTCP_LISTENING) {
        WsockAddr from{};
        int fromLength = sizeof from;
        NetSocket* s = NET_socketAccept(c->socket, &from, &fromLength);
        if (s) {
            // One transport serves one peer, so the listening socket is closed once a connection
            // is accepted. Its service callback goes with it, so the new socket needs its own or
            // no further pass would be run for it.
            NET_socketClose(c->socket);
            c->socket = s;
            NET_socketSetCallback(s, 1, kTcpServiceMs, c, &tcpService);
            c->state = NETTCP_CONNECTED;
            tcpRecordAddresses(c);
        }
    }
    tcpReceive(c, now);
    // Skipped while anything is queued, since that is traffic already. With a pass about every 100
    // ms, an idle connection sends a keep-alive on nearly each one.
    if (c->state == NETTCP_CONNECTED && c->sent < 0 && c->sendRing.empty() &&
        now - c->lastSend > kTcpKeepAliveMs)
        tcpQueue(c, nullptr, 0, now);
    tcpTransmit(c);
    // The bits are taken and cleared before notifying, so those raised during the call are kept
    // for a later pass.
    const uint32_t flags = c->raise;
    c->raise = 0;
    if (flags || c->base.notify.pending) NetTransport_notify(&c->base, flags);
}

// Serialised by the transport's lock; a caller that finds it busy leaves the work to its holder.
void tcpUpdate(NetTcp* c) {
    if (!NetLock_tryEnter(&c->lock)) return;
    if (c->socket) tcpUpdateLocked(c);
    NetLock_leave(&c->lock);
}

void tcpService(NetSocket*, int, void* user) {
    tcpUpdate(static_cast<NetTcp*>(user));
}

void tcpCloseSocket(NetTcp* c) {
    if (c->socket) NET_socketClose(c->socket);
    c->socket = nullptr;
}

// The socket closes before the rings and the object are freed, because its callback was registered
// with this object. The lock was constructed in place, so its destructor is called by hand.
void tcpDestroy(NetTransport* t) {
    NetTcp* c = asTcp(t);
    NetLock_enter(&c->lock);
    if (c->state == NETTCP_CONNECTED) c->state = NETTCP_CLOSED;
    tcpCloseSocket(c);
    NetLock_leave(&c->lock);
    c->receiveRing.release();
    c->sendRing.release();
    NetLock_delete(&c->lock);
    c->lock.~NetLock();
    NetTransport_releaseBase(&c->base);
    NET_free(c);
}

int tcpListDevices(NetTransport*, const char*, char*, int, int) {
    return -1;
}

void tcpUnused(NetTransport*) {}

// Opens the stream socket of a listen or connect: -2 when the transport is not idle, -4 when no
// socket can be had.
int tcpOpen(NetTcp* c) {
    if (c->state != NETTCP_IDLE || c->socket) return -2;
    tcpReset(c);
    c->socket = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_STREAM, WSOCK_IPPROTO_TCP);
    return c->socket ? 0 : -4;
}

int tcpListen(NetTransport* t, const char* text) {
    NetTcp* c = asTcp(t);
    uint32_t address = 0;
    int port = 0, port2 = 0;
    const int bits = NET_parseHostPort(&address, &port, &port2, text);
    NetLock_enter(&c->lock);
    int result = c->state != NETTCP_IDLE || c->socket ? -2 : !(bits & 2) ? -3 : tcpOpen(c);
    if (result == 0) {
        // The address here is the local one to bind, with 0 for any interface; the datagram
        // transport's listen takes the peer's address instead.
        const WsockAddr at = NET_makeSockaddr((bits & 1) ? address : 0, port);
        if (NET_socketBind(c->socket, &at, sizeof at) != 0 || NET_socketListen(c->socket, 5) != 0) {
            // The state is still idle at this point, so with the socket gone the caller may try
            // again, perhaps on another port.
            tcpCloseSocket(c);
            result = -5;
        } else {
            NET_socketSetCallback(c->socket, 1, kTcpServiceMs, c, &tcpService);
            c->state = NETTCP_LISTENING;
        }
    }
    NetLock_leave(&c->lock);
    return result;
}

int tcpConnect(NetTransport* t, const char* text) {
    NetTcp* c = asTcp(t);
    uint32_t address = 0;
    int port = 0, port2 = 0;
    const int bits = NET_parseHostPort(&address, &port, &port2, text);
    NetLock_enter(&c->lock);
    int result = c->state != NETTCP_IDLE || c->socket ? -2 : (bits & 3) != 3 ? -3 : tcpOpen(c);
    if (result == 0) {
        // A refused connection is not reported here: the state stays connecting and the
        // caller's time-out decides.
        const WsockAddr to = NET_makeSockaddr(address, port);
        NET_socketConnect(c->socket, &to, sizeof to);
        // The worker may fire this callback at once, but its pass gives up while the lock is held
        // here, so it does not see a half-made connection.
        NET_socketSetCallback(c->socket, 1, kTcpServiceMs, c, &tcpService);
        c->state = NETTCP_CONNECTING;
    }
    NetLock_leave(&c->lock);
    return result;
}

// Serves both as the listen's stop and the connect's. Received packets stay readable until the
// next open resets the rings.
int tcpStop(NetTransport* t) {
    NetTcp* c = asTcp(t);
    NetLock_enter(&c->lock);
    tcpCloseSocket(c);
    c->state = NETTCP_IDLE;
    NetLock_leave(&c->lock);
    return 0;
}

int tcpStatus(NetTransport* t) {
    switch (asTcp(t)->state) {
    case NETTCP_IDLE:
    // A lost connection reads as idle, though tcpOpen refuses it until tcpStop has run.
    case NETTCP_CLOSED:
        return NET_TRANSPORT_IDLE;
    case NETTCP_CONNECTING:
    case NETTCP_LISTENING:
        return NET_TRANSPORT_PENDING;
    case NETTCP_CONNECTED:
        return NET_TRANSPORT_CONNECTED;
    default:
        return NET_TRANSPORT_FAILED;
    }
}

uint32_t tcpNow(NetTransport*) {
    return NET_now();
}

// The last argument is ignored, as everything here travels in order on the stream. A zero length
// queues nothing, since the receiver would take it for a keep-alive, and returns the queue depth
// plus one.
int tcpSend(NetTransport* t, const void* data, int length, int) {
    NetTcp* c = asTcp(t);
    NetLock_enter(&c->lock);
    int result;
    if (c->state != NETTCP_CONNECTED) {
        result = -2;
    } else if (length < 0 || length > tcpSendRoom(c)) {
        result = -6;
    } else if (length == 0) {
        result = c->sendRing.used() + 1;
    } else if (c->sendRing.full()) {
        result = 0;
    } else {
        tcpQueue(c, data, length, NET_now());
        tcpUpdateLocked(c);
        result = c->sendRing.used();
        // The packet has often left completely by now, giving a depth of 0, but 0 tells the caller
        // that the ring was full.
        if (result < 1) result = 1;
    }
    NetLock_leave(&c->lock);
    return result;
}

// An empty ring gets one update first, so bytes already waiting in the socket can complete a
// packet for this call. The result is the packet's full length even if room is smaller, and -7
// when there is none; a removed packet loses what was not copied.
int tcpTake(NetTransport* t, void* buffer, int room, uint32_t* arrival, bool remove) {
    NetTcp* c = asTcp(t);
    if (c->receiveRing.empty()) tcpUpdate(c);
    NetLock_enter(&c->lock);
    NetPacketRing& r = c->receiveRing;
    int result = -7;
    if (!r.empty()) {
        const uint8_t* e = r.at(r.read);
        const int length = int(BYTES_getLe16(e + 4));
        const int n = room < length ? room : length;
        if (buffer && n > 0) std::memcpy(buffer, e + kTcpEntryHeader, size_t(n));
        if (arrival) *arrival = BYTES_getLe32(e);
        result = length;
        if (remove) ++r.read;
    }
    NetLock_leave(&c->lock);
    return result;
}

int tcpPeek(NetTransport* t, void* buffer, int room, uint32_t* arrival) {
    return tcpTake(t, buffer, room, arrival, false);
}

int tcpReceive(NetTransport* t, void* buffer, int room, uint32_t* arrival) {
    return tcpTake(t, buffer, room, arrival, true);
}

// Filled by position, so the order must follow NetTransportOps.
const NetTransportOps kTcpOps = {
    &NetTcp_create, &tcpDestroy, &tcpListDevices,          &tcpUnused, &tcpListen, &tcpStop,
    &tcpConnect,    &tcpStop,    &NetTransport_setHandler, &tcpStatus, &tcpNow,    &tcpSend,
    &tcpPeek,       &tcpReceive,
};

} // namespace

NetTransport* NetTcp_create(int maxPacket, int receiveEntries, int sendEntries) {
    // Rounds maxPacket + 8 up to a multiple of four: 254 gives 262, then 264. The limit keeps
    // every send length within its 16-bit field; 65532 is the largest maxPacket that passes.
    const int entrySize = (maxPacket + 11) & ~3;
    if (maxPacket < 1 || entrySize - 8 > 0xFFFF || receiveEntries < 1 || sendEntries < 1 ||
        receiveEntries > 4096 || sendEntries > 4096)
        return nullptr;
    auto* c = static_cast<NetTcp*>(NET_alloc(sizeof(NetTcp)));
    // Must come before the base and the members are set up, as it would wipe them. NET_alloc does
    // not return on failure, so its result is not tested.
    std::memset(static_cast<void*>(c), 0, sizeof(NetTcp));
    NetTransport_initBase(&c->base, &kTcpOps, "TCP");
    new (&c->lock) NetLock();
    NetLock_init(&c->lock);
    new (&c->receiveRing) NetPacketRing();
    new (&c->sendRing) NetPacketRing();
    c->receiveRing.allocate(entrySize, receiveEntries);
    c->sendRing.allocate(entrySize, sendEntries);
    c->state = NETTCP_IDLE;
    tcpReset(c);
    return &c->base;
}

void NetTcp_register() {
    NetGameUtil_setTransportCreate(NETGAMEUTIL_SLOT_STREAM, &NetTcp_create);
}

void NetTcp_update(NetTransport* t) {
    tcpUpdate(asTcp(t));
}

NetTcpInfo NetTcp_info(NetTransport* t) {
    NetTcp* c = asTcp(t);
    NetLock_enter(&c->lock);
    NetTcpInfo info{};
    info.state = c->state;
    if (c->socket) {
        WsockAddr bound{};
        NET_socketQuery(c->socket, NET_QUERY_BIND, &bound, sizeof bound);
        info.boundPort = NET_sockaddrPort(bound);
    }
    info.keepAlives = c->keepAlives;
    info.refusedLength = c->refusedLength;
    NetLock_leave(&c->lock);
    return info;
}
