/*
 * Runs a small reliable-datagram protocol over one UDP socket, behind the transport operation
 * table. A listen or connect opens the socket, whose 100 ms service callback then drives the
 * handshake, reads waiting datagrams into the receive ring and sends the packet at the head of the
 * send ring until it is acknowledged. Callers add to the send ring and take from the receive ring,
 * sharing the state with the worker thread under one recursive lock. Each open resets the rings
 * and sequence numbers, and once a connection has ended a stop is needed before the next listen or
 * connect is accepted.
 */
#include "net/net_srp.h"

#include <cstring>

#include "net/net_packet_ring.h"
#include "net/net_transport.h"
#include "platform/byte_order.h"

namespace {

constexpr uint32_t kSrpServiceMs = 100;
constexpr uint32_t kSrpHelloMs = 1000;
constexpr uint32_t kSrpKeepAliveMs = 5000;
constexpr uint32_t kSrpResendMs = 250;
// Send entry: 32-bit time sent, 16-bit length of the packet, a sent flag, the kind byte, the
// packet (kind byte and packet together are the datagram).
constexpr int kSrpSendHeader = 8;
// Receive entry: 32-bit arrival time, 32-bit datagram length, the datagram.
constexpr int kSrpReceiveHeader = 8;
// Datagrams are read whole into this buffer; one longer than an entry's room is dropped.
constexpr int kSrpReadBytes = 2048;

struct NetSrp {
    // Has to stay the first member: asSrp casts the NetTransport pointer that callers hold
    // straight back to NetSrp.
    NetTransport base;
    NetSocket* socket;
    WsockAddr peer; // family 0 while no peer is known
    int state;
    NetLock lock;
    NetPacketRing receiveRing;
    NetPacketRing sendRing; // read: the reliable packet in flight
    int dropThreshold;
    uint32_t nextUnreliable;
    uint32_t nextReliable;
    int lastUnreliable;
    int lastReliable; // -1 after a reset
    uint32_t lastSend;
    uint32_t lastReceive;
    uint32_t raise;
    uint32_t resends;
    uint32_t duplicates;
    uint32_t strangers;
    uint32_t oversized;
};

NetSrp* asSrp(NetTransport* t) {
    return reinterpret_cast<NetSrp*>(t);
}

// Largest data length srpSendOp accepts. For maxPacket 254 an entry is 268 bytes, so the limit is
// 257; with its kind byte that makes a 258-byte datagram, within the 260 bytes a receive entry of
// the same size holds.
int srpRoom(const NetSrp* s) {
    return s->sendRing.entrySize - 11;
}

bool srpSameAddress(const WsockAddr& a, const WsockAddr& b) {
    return a.family == b.family && std::memcmp(a.port, b.port, 2) == 0 &&
           std::memcmp(a.addr, b.addr, 4) == 0;
}

// A failed or short send leaves lastSend and the counters alone, so a hello stays due and is tried
// again on the next pass. The caller is not told.
void srpSend(NetSrp* s, const uint8_t* bytes, int length) {
    if (!s->socket || s->peer.family == 0) return;
    if (NET_socketSend(s->socket, bytes, length, 0, &s->peer, sizeof s->peer) != length) return;
    s->lastSend = NET_now();
    s->base.bytesSent += uint32_t(length);
    ++s->base.packetsSent;
}

void srpSendKind(NetSrp* s, uint8_t kind) {
    srpSend(s, &kind, 1);
}

void srpReset(NetSrp* s) {
    s->receiveRing.reset();
    s->sendRing.reset();
    const uint32_t now = NET_now();
    // Five seconds back is past the hello interval, so the first update after an open greets a
    // known peer at once.
    s->lastSend = now - 5000;
    s->lastReceive = now;
    // With -1 the next number expected is (-1 + 1) & 63 = 0, which the peer's first reliable
    // packet carries, and no number from 0 to 63 can pass for a repeat.
    s->lastReliable = -1;
    s->lastUnreliable = -1;
    s->nextReliable = s->nextUnreliable = 0;
    s->peer = WsockAddr{};
}

void srpRecordAddresses(NetSrp* s, const WsockAddr& from) {
    s->peer = from;
    s->base.peerAddress = NET_sockaddrAddress(from);
    s->base.peerPort = NET_sockaddrPort(from);
    // srpOpen binds to address 0, so the socket is asked just for its port, which may be one the
    // system chose.
    s->base.localAddress = NET_localAddress();
    WsockAddr bound{};
    NET_socketQuery(s->socket, NET_QUERY_BIND, &bound, sizeof bound);
    s->base.localPort = NET_sockaddrPort(bound);
}

// The caller must have checked that the ring has a free entry and that the datagram fits. The kind
// byte is stored too; srpTake strips it.
void srpStore(NetSrp* s, const uint8_t* d, int length, uint32_t now) {
    NetPacketRing& r = s->receiveRing;
    uint8_t* e = r.at(r.write);
    BYTES_putLe32(e, now);
    BYTES_putLe32(e + 4, uint32_t(length));
    std::memcpy(e + kSrpReceiveHeader, d, size_t(length));
    ++r.write;
    ++s->base.packetsReceived;
    s->raise |= NET_NOTIFY_DATA;
}

// Whether a datagram may be looked at: once a peer is known only the peer is heard. Before that
// a listener takes a connect request from anyone (it becomes the peer), and nothing else.
bool srpFromPeer(const NetSrp* s, const WsockAddr& from, uint8_t kind) {
    if (s->peer.family != 0) {
        if (srpSameAddress(s->peer, from)) return true;
        // A connecting machine learns the listener's port from its presence datagram, but only
        // from the address it is connecting to.
        return kind == NETSRP_PRESENT && s->state == NETSRP_CONNECTING &&
               std::memcmp(s->peer.addr, from.addr, 4) == 0;
    }
    return kind == NETSRP_CONNECT && s->state == NETSRP_LISTENING;
}

void srpControl(NetSrp* s, uint8_t kind, const WsockAddr& from, uint32_t now) {
    s->lastReceive = now - 1000;
    if (kind == NETSRP_CONNECT) {
        if (s->state == NETSRP_LISTENING) {
            srpRecordAddresses(s, from);
            s->state = NETSRP_CONNECTED;
        }
        // Also answers a repeated request once connected: if the first ACCEPT was lost, the other
        // side is still sending CONNECT every second.
        srpSendKind(s, NETSRP_ACCEPT);
    } else if (kind == NETSRP_PRESENT && s->state == NETSRP_CONNECTING) {
        s->peer = from;
    } else if (kind == NETSRP_ACCEPT && s->state == NETSRP_CONNECTING) {
        srpRecordAddresses(s, from);
        s->state = NETSRP_CONNECTED;
    } else if (kind == NETSRP_DISCONNECT && s->state == NETSRP_CONNECTED) {
        s->state = NETSRP_CLOSED;
    }
}

void srpReliable(NetSrp* s, const uint8_t* d, int length, uint32_t now) {
    // A full ring drops the packet without an acknowledgement, so the sender keeps it and tries
    // again 250 ms later.
    if (s->receiveRing.full()) return;
    const int n = d[0] & 63;
    const uint8_t ack = uint8_t(NETSRP_ACK + n);
    if (n == ((s->lastReliable + 1) & 63)) {
        srpStore(s, d, length, now);
        s->lastReliable = n;
        srpSendKind(s, ack);
    } else if (n == s->lastReliable) {
        // A repeat means the acknowledgement was lost or late. It is sent again, or the sender
        // would stay stuck on this packet, but the data is not stored twice.
        ++s->duplicates;
        srpSendKind(s, ack);
    }
}

void srpReadAll(NetSrp* s, uint32_t now) {
    static thread_local uint8_t d[kSrpReadBytes];
    while (s->socket && s->state >= NETSRP_CONNECTING && s->state <= NETSRP_CONNECTED) {
        WsockAddr from{};
        int fromLength = sizeof from;
        const int n = NET_socketRecv(s->socket, d, sizeof d, 0, &from, &fromLength);
        if (n == 0 || n == NET_ERR_REFUSED) return; // nothing waiting, or an earlier send bounced
        if (n < 0) {
            s->state = NETSRP_CLOSED;
            return;
        }
        s->base.bytesReceived += uint32_t(n);
        if (n > s->receiveRing.entrySize - kSrpReceiveHeader) {
            NetTransport_refuse(&s->base, &s->oversized, "a datagram longer than a packet");
            continue;
        }
        const uint8_t kind = d[0];
        if (!srpFromPeer(s, from, kind)) {
            NetTransport_refuse(&s->base, &s->strangers, "it does not come from the peer");
            continue;
        }
        // The order of these tests matters: below 64 is control, 192 and up an acknowledgement,
        // 128 to 191 reliable, and what is left, 64 to 127, unreliable. Data arriving before the
        // handshake is done is skipped.
        if (kind < NETSRP_UNRELIABLE) {
            srpControl(s, kind, from, now);
        } else if (s->state != NETSRP_CONNECTED) {
            continue;
        } else if (kind >= NETSRP_ACK) {
            NetPacketRing& r = s->sendRing;
            // Acknowledgement 192 + n answers packet 128 + n, so 197 releases the entry whose kind
            // byte is 133. A late one for the packet before does not match and leaves the one in
            // flight alone.
            if (!r.empty() && r.at(r.read)[7] == uint8_t(kind - (NETSRP_ACK - NETSRP_RELIABLE))) {
                ++r.read;
                s->lastReceive = now;
            }
        } else if (kind >= NETSRP_RELIABLE) {
            s->lastReceive = now;
            srpReliable(s, d, n, now);
        } else {
            s->lastReceive = now;
            NetPacketRing& r = s->receiveRing;
            // Keeps an eighth of the ring for reliable packets. With 32 entries the threshold is
            // 4, so an unreliable packet is stored while at least 5 are free and dropped
            // otherwise.
            if (r.count - r.used() > s->dropThreshold) {
                s->lastUnreliable = kind & 63;
                srpStore(s, d, n, now);
            }
        }
    }
}

// Needs the lock held and the socket open. Reading comes before sending, so an acknowledgement
// that has just arrived frees the head of the send ring and the next packet leaves in the same
// pass.
void srpUpdateLocked(NetSrp* s) {
    const uint32_t now = NET_now();
    if ((s->state == NETSRP_CONNECTING || s->state == NETSRP_LISTENING) && s->peer.family != 0 &&
        now - s->lastSend >= kSrpHelloMs)
        srpSendKind(s, s->state == NETSRP_CONNECTING ? NETSRP_CONNECT : NETSRP_PRESENT);
    srpReadAll(s, now);
    if (s->state == NETSRP_CONNECTED) {
        NetPacketRing& r = s->sendRing;
        if (r.empty() && now - s->lastSend >= kSrpKeepAliveMs) srpSendKind(s, NETSRP_KEEPALIVE);
        if (!r.empty()) {
            uint8_t* e = r.at(r.read);
            // A new packet goes at once, a sent one again after 250 ms. Time and flag are set even
            // when srpSend fails, so a failed attempt also waits for the resend time.
            if (!e[6] || now - BYTES_getLe32(e) >= kSrpResendMs) {
                if (e[6]) ++s->resends;
                srpSend(s, e + 7, 1 + int(BYTES_getLe16(e + 4)));
                BYTES_putLe32(e, now);
                e[6] = 1;
            }
        }
    }
    // Cleared before the call, so bits raised while NetTransport_notify runs are not wiped
    // afterwards. The lock is still held during it.
    const uint32_t flags = s->raise;
    s->raise = 0;
    if (flags || s->base.notify.pending) NetTransport_notify(&s->base, flags);
}

// When another thread holds the lock the pass is skipped, not waited for, so the worker thread
// does not stall behind a caller; a later service makes up for it.
void srpUpdate(NetSrp* s) {
    if (!NetLock_tryEnter(&s->lock)) return;
    if (s->socket) srpUpdateLocked(s);
    NetLock_leave(&s->lock);
}

void srpService(NetSocket*, int, void* user) {
    srpUpdate(static_cast<NetSrp*>(user));
}

void srpCloseSocket(NetSrp* s) {
    if (s->socket) NET_socketClose(s->socket);
    s->socket = nullptr;
}

// The DISCONNECT must leave before the socket closes; it goes out once and is not acknowledged.
// The socket is closed before the memory is freed because its callback carries this object as its
// user pointer.
void srpDestroy(NetTransport* t) {
    NetSrp* s = asSrp(t);
    NetLock_enter(&s->lock);
    if (s->state == NETSRP_CONNECTED) {
        srpSendKind(s, NETSRP_DISCONNECT);
        s->state = NETSRP_CLOSED;
    }
    srpCloseSocket(s);
    NetLock_leave(&s->lock);
    s->receiveRing.release();
    s->sendRing.release();
    NetLock_delete(&s->lock);
    s->lock.~NetLock();
    NetTransport_releaseBase(&s->base);
    NET_free(s);
}

int srpListDevices(NetTransport*, const char*, char*, int, int) {
    return -1;
}

void srpUnused(NetTransport*) {}

// The datagram socket of a listen or connect, bound to the local port: -4 without a socket, -5
// when the port cannot be bound.
int srpOpen(NetSrp* s, int localPort) {
    srpReset(s);
    s->socket = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
    if (!s->socket) return -4;
    const WsockAddr at = NET_makeSockaddr(0, localPort);
    if (NET_socketBind(s->socket, &at, sizeof at) != 0) {
        srpCloseSocket(s);
        return -5;
    }
    // srpListen and srpConnect hold the lock here, so the worker cannot run a pass before they
    // have set the peer and state.
    NET_socketSetCallback(s->socket, 1, kSrpServiceMs, s, &srpService);
    return 0;
}

int srpListen(NetTransport* t, const char* text) {
    NetSrp* s = asSrp(t);
    uint32_t address = 0;
    int port = 0, port2 = 0;
    const int bits = NET_parseHostPort(&address, &port, &port2, text);
    NetLock_enter(&s->lock);
    int result = s->state != NETSRP_IDLE || s->socket ? -2 : !(bits & 2) ? -3 : srpOpen(s, port);
    if (result == 0) {
        // Must follow srpOpen, whose reset clears the peer. Given an address and port 5000, the
        // peer is expected on 5001, the port srpConnect binds by default. Without an address, the
        // first machine to send CONNECT becomes the peer.
        if (bits & 1) s->peer = NET_makeSockaddr(address, (bits & 4) ? port2 : port + 1);
        s->state = NETSRP_LISTENING;
    }
    NetLock_leave(&s->lock);
    return result;
}

int srpConnect(NetTransport* t, const char* text) {
    NetSrp* s = asSrp(t);
    uint32_t address = 0;
    int port = 0, port2 = 0;
    const int bits = NET_parseHostPort(&address, &port, &port2, text);
    // A single port 5000 means calling 5000 from local port 5001; two ports, 5000 and 6000, mean
    // calling 6000 from 5000. The two can therefore be equal just when both were given.
    const int peerPort = (bits & 4) ? port2 : port;
    int localPort = (bits & 4) ? port : port + 1;
    // Calling this machine's own port from that same port would have the caller answer itself:
    // it calls from a port of the system's choosing.
    if (localPort == peerPort && ((address >> 24) == 127 || address == NET_localAddress()))
        localPort = 0;
    NetLock_enter(&s->lock);
    int result = s->state != NETSRP_IDLE || s->socket ? -2
                 : (bits & 3) != 3                    ? -3
                                                      : srpOpen(s, localPort);
    if (result == 0) {
        s->peer = NET_makeSockaddr(address, peerPort);
        s->state = NETSRP_CONNECTING;
    }
    NetLock_leave(&s->lock);
    return result;
}

// Also the way out of CLOSED, since listen and connect refuse any state but idle. The rings are
// untouched, so packets already received can be taken until the next open resets them.
int srpStop(NetTransport* t) {
    NetSrp* s = asSrp(t);
    NetLock_enter(&s->lock);
    srpCloseSocket(s);
    s->state = NETSRP_IDLE;
    NetLock_leave(&s->lock);
    return 0;
}

int srpStatus(NetTransport* t) {
    switch (asSrp(t)->state) {
    case NETSRP_IDLE:
    case NETSRP_CLOSED:
        return NET_TRANSPORT_IDLE;
    case NETSRP_CONNECTING:
    case NETSRP_LISTENING:
        return NET_TRANSPORT_PENDING;
    case NETSRP_CONNECTED:
        return NET_TRANSPORT_CONNECTED;
    default:
        return NET_TRANSPORT_FAILED;
    }
}

uint32_t srpNow(NetTransport*) {
    return NET_now();
}

// Gives -2 when not connected, -6 for a length out of range and 0 when the send ring is full.
// Otherwise the result is positive: 1 for an unreliable packet, the queue depth for a reliable
// one. A zero length sends nothing and gives the depth plus one.
int srpSendOp(NetTransport* t, const void* data, int length, int unreliable) {
    NetSrp* s = asSrp(t);
    NetLock_enter(&s->lock);
    NetPacketRing& r = s->sendRing;
    int result;
    if (s->state != NETSRP_CONNECTED) {
        result = -2;
    } else if (length < 0 || length > srpRoom(s)) {
        result = -6;
    } else if (length == 0) {
        result = r.used() + 1;
    } else if (unreliable) {
        // An entry is at most 2048 bytes, so the data is at most 2037 and fits after the kind
        // byte. The result is 1 whether or not the datagram left.
        uint8_t d[kSrpReadBytes];
        d[0] = uint8_t(NETSRP_UNRELIABLE + (s->nextUnreliable++ & 63));
        std::memcpy(d + 1, data, size_t(length));
        srpSend(s, d, length + 1);
        result = 1;
    } else if (r.full()) {
        result = 0;
    } else {
        uint8_t* e = r.at(r.write);
        BYTES_putLe32(e, 0);
        BYTES_putLe16(e + 4, uint32_t(length));
        e[6] = 0;
        e[7] = uint8_t(NETSRP_RELIABLE + (s->nextReliable++ & 63));
        std::memcpy(e + kSrpSendHeader, data, size_t(length));
        ++r.write;
        srpUpdateLocked(s);
        result = r.used() < 1 ? 1 : r.used();
    }
    NetLock_leave(&s->lock);
    return result;
}

int srpTake(NetTransport* t, void* buffer, int room, uint32_t* arrival, bool remove) {
    NetSrp* s = asSrp(t);
    if (s->receiveRing.empty()) srpUpdate(s);
    NetLock_enter(&s->lock);
    NetPacketRing& r = s->receiveRing;
    int result = -7;
    if (!r.empty()) {
        const uint8_t* e = r.at(r.read);
        const int length = int(BYTES_getLe32(e + 4)) - 1;
        // Copies what fits but returns the full length: a 100-byte packet with room for 60 returns
        // 100, and removing it loses the other 40. Peeking with a null buffer tells the size
        // first.
        const int n = room < length ? room : length;
        if (buffer && n > 0) std::memcpy(buffer, e + kSrpReceiveHeader + 1, size_t(n));
        if (arrival) *arrival = BYTES_getLe32(e);
        result = length;
        if (remove) ++r.read;
    }
    NetLock_leave(&s->lock);
    return result;
}

int srpPeek(NetTransport* t, void* buffer, int room, uint32_t* arrival) {
    return srpTake(t, buffer, room, arrival, false);
}

int srpReceive(NetTransport* t, void* buffer, int room, uint32_t* arrival) {
    return srpTake(t, buffer, room, arrival, true);
}

const NetTransportOps kSrpOps = {
    &NetSrp_create, &srpDestroy, &srpListDevices,          &srpUnused, &srpListen, &srpStop,
    &srpConnect,    &srpStop,    &NetTransport_setHandler, &srpStatus, &srpNow,    &srpSendOp,
    &srpPeek,       &srpReceive,
};

} // namespace

NetTransport* NetSrp_create(int maxPacket, int receiveEntries, int sendEntries) {
    // Rounds maxPacket + 11 up to a multiple of four: 254 gives 265, then 268. The largest value
    // accepted is 2037, whose entry is exactly the 2048 bytes of the read buffer.
    const int entrySize = (maxPacket + 14) & ~3;
    if (maxPacket < 1 || entrySize > kSrpReadBytes || receiveEntries < 1 || sendEntries < 1 ||
        receiveEntries > 4096 || sendEntries > 4096)
        return nullptr;
    auto* s = static_cast<NetSrp*>(NET_alloc(sizeof(NetSrp)));
    std::memset(static_cast<void*>(s), 0, sizeof(NetSrp));
    NetTransport_initBase(&s->base, &kSrpOps, "SRP");
    new (&s->lock) NetLock();
    NetLock_init(&s->lock);
    new (&s->receiveRing) NetPacketRing();
    new (&s->sendRing) NetPacketRing();
    s->receiveRing.allocate(entrySize, receiveEntries);
    s->sendRing.allocate(entrySize, sendEntries);
    s->dropThreshold = receiveEntries / 8;
    s->state = NETSRP_IDLE;
    srpReset(s);
    return &s->base;
}

void NetSrp_register() {
    NetGameUtil_setTransportCreate(NETGAMEUTIL_SLOT_SIMPLE_DATAGRAM, &NetSrp_create);
}

void NetSrp_update(NetTransport* t) {
    srpUpdate(asSrp(t));
}

NetSrpInfo NetSrp_info(NetTransport* t) {
    NetSrp* s = asSrp(t);
    NetLock_enter(&s->lock);
    NetSrpInfo info{};
    info.state = s->state;
    if (s->socket) {
        WsockAddr bound{};
        NET_socketQuery(s->socket, NET_QUERY_BIND, &bound, sizeof bound);
        info.boundPort = NET_sockaddrPort(bound);
    }
    info.queued = s->sendRing.used();
    info.resends = s->resends;
    info.duplicates = s->duplicates;
    info.strangers = s->strangers;
    info.oversized = s->oversized;
    NetLock_leave(&s->lock);
    return info;
}
