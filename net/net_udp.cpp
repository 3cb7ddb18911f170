#include "net/net_udp.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "net/net_transport.h"
#include "platform/byte_order.h"

namespace {

// Every datagram is read into one buffer of this size: the largest datagram a sender builds is
// 8 header bytes and 535 payload bytes.
constexpr int kUdpBufferBytes = 544;
constexpr int kUdpHeaderBytes = 8;
constexpr int kUdpEntryHeader = 16;
constexpr uint32_t kUdpPumpIntervalMs = 100;
constexpr int kUdpWindowBytes = 2048;
// How far behind the expected number a delayed datagram of this session may be, and how far
// ahead a sender with a full ring can be: numbers beyond are of no datagram of this session.
constexpr uint32_t kUdpBehind = 0x10000;
constexpr uint32_t kUdpAhead = 0x1000;

struct UdpEntry {
    uint32_t length;
    uint32_t time;
    uint32_t sequence;
    uint32_t ack;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(UdpEntry) == kUdpEntryHeader, "an entry header is four words");

struct UdpRing {
    int entrySize = 0;
    int count = 0;
    // Counters that only grow; an entry's index is the counter modulo the count.
    uint32_t write = 0;
    uint32_t read = 0;     // receive: oldest unread; send: oldest unacknowledged
    uint32_t transmit = 0; // send only: next to transmit
    uint8_t* buffer = nullptr;
    UdpEntry* at(uint32_t n) const {
        return reinterpret_cast<UdpEntry*>(buffer +
                                           size_t(n % uint32_t(count)) * size_t(entrySize));
    }
};

struct NetUdp {
    NetTransport base;
    NetUdp* next;
    NetSocket* socket;
    WsockAddr peer; // family 0 while no peer is known
    int state;
    uint32_t session;
    UdpRing receiveRing;
    uint32_t nextExpected;
    uint32_t expectedAtLastAck;
    uint32_t bytesSinceAck;
    UdpRing sendRing;
    uint32_t nextSequence;
    uint32_t firstSequence; // the first number this end gave (its acknowledgements start below)
    int lastSendError;
    uint32_t lastSend;
    uint32_t lastReceive;
    uint32_t lastTick;
    int ackOwed;
    uint32_t refused;
    uint32_t raise; // flags for the handler, raised under the list lock
};

NetLock gUdpListLock;
bool gUdpListLockReady = false;
NetUdp* gUdpList = nullptr;
uint32_t gUdpMissed = 0;
int gUdpRedundancy = 2;
bool gUdpPumping = false; // the pump is running (under the list lock)
uint8_t gUdpReceiveBuffer[kUdpBufferBytes];
uint8_t gUdpSendBuffer[kUdpBufferBytes];

NetUdp* asUdp(NetTransport* t) {
    return reinterpret_cast<NetUdp*>(t);
}

bool sameAddress(const WsockAddr& a, const WsockAddr& b) {
    return a.family == b.family && std::memcmp(a.port, b.port, 2) == 0 &&
           std::memcmp(a.addr, b.addr, 4) == 0;
}

int dataRoom(const NetUdp* u) {
    return u->sendRing.entrySize - kUdpEntryHeader;
}

// Sends one datagram to the peer; records a short or failed send.
bool sendDatagramTo(NetUdp* u, const WsockAddr& to, const uint8_t* bytes, int length) {
    if (!u->socket || to.family == 0) return false;
    int r = NET_socketSend(u->socket, bytes, length, 0, &to, sizeof to);
    if (r != length) {
        u->lastSendError = r;
        return false;
    }
    u->lastSend = NET_now();
    u->base.bytesSent += uint32_t(length);
    ++u->base.packetsSent;
    return true;
}

bool sendDatagram(NetUdp* u, const uint8_t* bytes, int length) {
    return sendDatagramTo(u, u->peer, bytes, length);
}

void sendControlTo(NetUdp* u, const WsockAddr& to, uint32_t a, uint32_t b) {
    uint8_t d[kUdpHeaderBytes];
    BYTES_putLe32(d, a);
    BYTES_putLe32(d + 4, b);
    sendDatagramTo(u, to, d, sizeof d);
}

void sendControl(NetUdp* u, uint32_t a, uint32_t b) {
    sendControlTo(u, u->peer, a, b);
}

// Something the peer's address sent that no datagram of this session can be: never stored or
// believed.
void refuseDatagram(NetUdp* u, const char* why) {
    NetTransport_refuse(&u->base, &u->refused, why);
}

// The numbers of both directions once the two ends share a session; nothing was sent or stored
// before (a connection's first datagrams are its control words).
void startNumbering(NetUdp* u, int side) {
    u->firstSequence = u->nextSequence = NetTransport_firstSequence(u->session, side);
    u->nextExpected = u->expectedAtLastAck = NetTransport_firstSequence(u->session, 1 - side);
}

// An acknowledgement names the last of this end's numbers the peer holds: at least one before
// the first given, at most the last given.
bool ackOfSession(const NetUdp* u, uint32_t ack) {
    return NetTransport_near(ack, u->nextSequence - 1, kUdpBehind, 0) &&
           ack - (u->firstSequence - 1) <= u->nextSequence - u->firstSequence;
}

bool numberOfSession(const NetUdp* u, uint32_t number) {
    return NetTransport_near(number, u->nextExpected, kUdpBehind, kUdpAhead);
}

void resetProtocol(NetUdp* u) {
    u->receiveRing.write = u->receiveRing.read = 0;
    u->sendRing.write = u->sendRing.read = u->sendRing.transmit = 0;
    u->nextExpected = NETUDP_FIRST_SEQUENCE;
    u->expectedAtLastAck = NETUDP_FIRST_SEQUENCE;
    u->nextSequence = NETUDP_FIRST_SEQUENCE;
    u->firstSequence = NETUDP_FIRST_SEQUENCE;
    u->bytesSinceAck = 0;
    u->ackOwed = 0;
    uint32_t now = NET_now();
    u->lastSend = now - 5000;
    u->lastReceive = now - 5000;
    u->lastTick = now;
    u->peer = WsockAddr{};
}

bool socketShared(const NetUdp* u) {
    for (NetUdp* o = gUdpList; o; o = o->next)
        if (o != u && o->socket == u->socket) return true;
    return false;
}

void releaseSocket(NetUdp* u) {
    if (u->socket && !socketShared(u)) NET_socketClose(u->socket);
    u->socket = nullptr;
}

void sendDisconnect(NetUdp* u) {
    if (u->state != NETUDP_CONNECTED) return;
    sendControl(u, NETUDP_DISCONNECT, u->session);
    u->session = 0;
    u->state = NETUDP_DISCONNECTED;
}

void recordAddresses(NetUdp* u, const WsockAddr& from) {
    u->peer = from;
    u->base.peerAddress = NET_sockaddrAddress(from);
    u->base.peerPort = NET_sockaddrPort(from);
    u->base.localAddress = NET_localAddress();
    WsockAddr bound{};
    if (u->socket) NET_socketQuery(u->socket, NET_QUERY_BIND, &bound, sizeof bound);
    u->base.localPort = NET_sockaddrPort(bound);
}

uint32_t unackedSentBytes(const NetUdp* u) {
    uint32_t bytes = 0;
    for (uint32_t i = u->sendRing.read; i != u->sendRing.transmit; ++i)
        bytes += u->sendRing.at(i)->length;
    return bytes;
}

void transmit(NetUdp* u) {
    UdpRing& r = u->sendRing;
    int budget = kUdpWindowBytes - int(unackedSentBytes(u));
    if (budget < 256 && NET_now() - u->lastSend >= 251) budget = 256;
    while (budget > 0 && r.transmit != r.write) {
        const int limit = budget < 536 ? budget : 536;
        // Gather waiting packets in order, each costing its length and a length byte.
        uint32_t end = r.transmit;
        int cost = 0;
        while (end != r.write && end - r.transmit < 8) {
            int len = int(r.at(end)->length);
            if (end != r.transmit && limit - cost - (len + 1) < 1) break;
            cost += len + 1;
            ++end;
            if (len > 250) break;
        }
        // The newest gathered packet leads; older ones follow, each with its length byte.
        UdpEntry* newest = r.at(end - 1);
        uint8_t* out = gUdpSendBuffer + kUdpHeaderBytes;
        int payload = int(newest->length);
        std::memcpy(out, newest->data(), size_t(payload));
        uint32_t n = 0;
        for (uint32_t i = end - 1; i != r.transmit;) {
            --i;
            UdpEntry* e = r.at(i);
            std::memcpy(out + payload, e->data(), e->length);
            payload += int(e->length);
            out[payload++] = uint8_t(e->length);
            ++n;
        }
        // Repeat recent unacknowledged packets that still fit a small datagram.
        uint32_t older = r.transmit;
        while (older != r.read && int(n) < gUdpRedundancy) {
            UdpEntry* e = r.at(older - 1);
            if (payload + int(e->length) + 1 > 64) break;
            std::memcpy(out + payload, e->data(), e->length);
            payload += int(e->length);
            out[payload++] = uint8_t(e->length);
            ++n;
            --older;
        }
        if (older == r.read)
            gUdpRedundancy = 2;
        else
            gUdpRedundancy = gUdpRedundancy >= 8 ? 15 : gUdpRedundancy * 2;
        BYTES_putLe32(gUdpSendBuffer, newest->sequence + (n << 28));
        BYTES_putLe32(gUdpSendBuffer + 4, u->nextExpected - 1);
        u->ackOwed = 0;
        u->expectedAtLastAck = u->nextExpected;
        if (!sendDatagram(u, gUdpSendBuffer, payload + kUdpHeaderBytes)) return;
        u->bytesSinceAck = 0;
        r.transmit = end;
        budget -= payload;
    }
}

void acknowledge(NetUdp* u) {
    UdpRing& r = u->sendRing;
    if (r.read != r.transmit && r.transmit == r.write) {
        --r.transmit;
        transmit(u);
        return;
    }
    sendControl(u, u->nextSequence, u->nextExpected - 1);
    u->ackOwed = 0;
    u->expectedAtLastAck = u->nextExpected;
}

// Releases what the peer acknowledged. Only packets that were transmitted can be acknowledged:
// an acknowledgement past them is ignored, so a peer cannot release packets it never received.
void handleAck(NetUdp* u, uint32_t code, uint32_t ack) {
    UdpRing& r = u->sendRing;
    const uint32_t limit = code == NETUDP_RESEND ? ack - 1 : ack;
    while (r.read != r.transmit && r.at(r.read)->sequence <= limit)
        ++r.read;
    if (code == NETUDP_RESEND) {
        r.transmit = r.read;
        transmit(u);
    }
}

// Stores one packet; false when the delivery asked for a resend (the rest of a group is dropped).
bool deliver(NetUdp* u, uint32_t code, const uint8_t* data, int length, uint32_t now) {
    UdpRing& r = u->receiveRing;
    const uint32_t used = r.write - r.read;
    const uint32_t free = uint32_t(r.count) - used;
    if (free == 0) return true;
    if (code == NETUDP_UNSEQUENCED) {
        if (free <= 4) return true;
    } else {
        if (code < u->nextExpected) return true;
        if (code > u->nextExpected) {
            sendControl(u, NETUDP_RESEND, u->nextExpected);
            return false;
        }
        if (length == 0) return true;
        ++u->nextExpected;
        u->ackOwed = 1;
        u->bytesSinceAck += uint32_t(length);
    }
    UdpEntry* e = r.at(r.write);
    e->length = uint32_t(length);
    e->time = now;
    e->sequence = code;
    e->ack = 0;
    std::memcpy(e->data(), data, size_t(length));
    ++r.write;
    u->raise |= NET_NOTIFY_DATA;
    return true;
}

// Checks a group's length bytes before anything of it is stored: every sub-packet must fit a
// ring entry and the lengths must add up to the payload.
bool groupValid(const NetUdp* u, const uint8_t* payload, int length, uint32_t n) {
    int end = length;
    for (uint32_t i = 0; i < n; ++i) {
        if (end < 1) return false;
        int len = payload[end - 1];
        end -= 1 + len;
        if (end < 0 || len > dataRoom(u)) return false;
    }
    return end >= 0 && end <= dataRoom(u);
}

void handleControl(NetUdp* u, uint32_t code, uint32_t wordB, int length, const WsockAddr& from,
                   uint32_t now) {
    if (length != 0) return;
    if (wordB != u->session) {
        // The peer calling again under another session has started a new game. A call without
        // one asks for the key: one that crossed this link's acceptance on the way changes
        // nothing.
        if (code == NETUDP_CONNECT && wordB != 0) u->state = NETUDP_DISCONNECTED;
        return;
    }
    u->lastReceive = now - 1000;
    if (code == NETUDP_CONNECT) {
        recordAddresses(u, from);
        sendControl(u, NETUDP_ACCEPT, u->session);
    } else if (code == NETUDP_ACCEPT && u->state == NETUDP_CONNECTING) {
        recordAddresses(u, from);
        startNumbering(u, NET_SIDE_CALLER);
        u->state = NETUDP_CONNECTED;
    } else if (code == NETUDP_DISCONNECT && u->state == NETUDP_CONNECTED) {
        u->state = NETUDP_DISCONNECTED;
    }
}

// A datagram from this transport's peer.
void handleDatagram(NetUdp* u, const uint8_t* d, int length, const WsockAddr& from, uint32_t now) {
    const uint32_t a = BYTES_getLe32(d);
    const uint32_t b = BYTES_getLe32(d + 4);
    const uint8_t* payload = d + kUdpHeaderBytes;
    const int n = length - kUdpHeaderBytes;
    u->base.bytesReceived += uint32_t(n);
    ++u->base.packetsReceived;
    if (a >= NETUDP_CONNECT && a <= NETUDP_DISCONNECT) {
        handleControl(u, a, b, n, from, now);
        return;
    }
    if (u->state != NETUDP_CONNECTED) return;
    if (a == NETUDP_RESEND) {
        // Word B is the number the peer wants next: one this end gave, or the next to give.
        if (!ackOfSession(u, b - 1)) {
            refuseDatagram(u, "a resend request for numbers this session never gave");
            return;
        }
        u->lastReceive = now;
        handleAck(u, a, b);
    } else if (a == NETUDP_UNSEQUENCED || (a >= NETUDP_FIRST_SEQUENCE && a <= NETUDP_GROUP_BASE)) {
        if (n > dataRoom(u)) {
            refuseDatagram(u, "a payload longer than a packet");
            return;
        }
        if (!ackOfSession(u, b) || (a != NETUDP_UNSEQUENCED && !numberOfSession(u, a))) {
            refuseDatagram(u, "numbers outside this session's");
            return;
        }
        u->lastReceive = now;
        handleAck(u, a, b);
        deliver(u, a, payload, n, now);
    } else if (a > NETUDP_GROUP_BASE) {
        const uint32_t count = a >> 28;
        const uint32_t newest = a & 0x0FFFFFFFu;
        if (!groupValid(u, payload, n, count)) {
            refuseDatagram(u, "a group whose lengths do not add up");
            return;
        }
        if (!ackOfSession(u, b) || !numberOfSession(u, newest) ||
            !numberOfSession(u, newest - count)) {
            refuseDatagram(u, "numbers outside this session's");
            return;
        }
        u->lastReceive = now;
        // Walk from the oldest (at the end of the payload) to the newest (at its front).
        int end = n;
        for (uint32_t i = 0; i <= count; ++i) {
            const uint32_t sequence = newest - count + i;
            int start = 0, len = end;
            if (i < count) {
                len = payload[end - 1];
                start = end - 1 - len;
            }
            handleAck(u, sequence, b);
            if (!deliver(u, sequence, payload + start, len, now)) break;
            end = start;
        }
    }
}

void runTimers(NetUdp* u, uint32_t now) {
    UdpRing& r = u->sendRing;
    if (u->state == NETUDP_CONNECTING && now - u->lastSend > 1000)
        sendControl(u, NETUDP_CONNECT, u->session);
    if (u->state == NETUDP_CONNECTED) {
        if (r.transmit != r.write) transmit(u);
        if (now - u->lastReceive > 120000 && now - u->lastSend < 2000) sendDisconnect(u);
    }
    if (u->state == NETUDP_LISTENING && u->peer.family == WSOCK_AF_INET && now - u->lastSend > 1000)
        sendControl(u, NETUDP_PRESENCE, u->session);
    if (u->state == NETUDP_CONNECTED && r.transmit == r.write &&
        ((now - u->lastSend > 100 && (u->ackOwed || r.read != r.transmit)) ||
         now - u->lastSend > 2500 || u->bytesSinceAck > 2047)) {
        u->bytesSinceAck = 0;
        acknowledge(u);
    }
    uint32_t flags = u->raise;
    u->raise = 0;
    const uint32_t pending = u->base.notify.pending;
    if (flags == 0 && pending == 0 && now - u->lastTick > 250) {
        flags = NET_NOTIFY_TICK;
        u->lastTick = now;
    }
    if (flags || pending) NetTransport_notify(&u->base, flags);
}

// One pass of the shared pump: reads at most one datagram; true when one was read.
bool pumpOnce() {
    WsockAddr from{};
    int size = -1;
    NetSocket* delivered = nullptr;
    for (NetUdp* u = gUdpList; u && size < 0; u = u->next) {
        if (!u->socket) continue;
        bool seen = false;
        for (NetUdp* o = gUdpList; o != u; o = o->next)
            seen = seen || o->socket == u->socket;
        if (seen) continue;
        int fromLength = sizeof from;
        int r = NET_socketRecv(u->socket, gUdpReceiveBuffer, sizeof gUdpReceiveBuffer, 0, &from,
                               &fromLength);
        if (r > 0) {
            size = r;
            delivered = u->socket;
        }
    }
    const uint32_t now = NET_now();
    // A datagram shorter than its two words is read and thrown away.
    const bool whole = size >= kUdpHeaderBytes;
    const uint32_t a = whole ? BYTES_getLe32(gUdpReceiveBuffer) : 0;
    const uint32_t b = whole ? BYTES_getLe32(gUdpReceiveBuffer + 4) : 0;
    const bool bareConnect = whole && a == NETUDP_CONNECT && size == kUdpHeaderBytes;
    // A call without a session asks a keyed listener for its key (the host's answer).
    const bool keyAsked = bareConnect && b == 0;
    // A connect request from a machine another transport on the socket already serves goes to
    // that transport alone; it never opens a second link.
    bool served = false;
    if (bareConnect)
        for (NetUdp* u = gUdpList; u; u = u->next)
            served = served || (u->socket == delivered && u->state != NETUDP_LISTENING &&
                                u->state != NETUDP_DISCONNECTED && sameAddress(u->peer, from));
    NetUdp* candidate = nullptr;
    for (NetUdp* u = gUdpList; u; u = u->next) {
        if (whole && !candidate && !served && bareConnect && u->state == NETUDP_LISTENING &&
            u->socket == delivered && b == u->session)
            candidate = u;
        if (whole && u->state != NETUDP_LISTENING && u->state != NETUDP_DISCONNECTED &&
            u->socket == delivered && sameAddress(u->peer, from))
            handleDatagram(u, gUdpReceiveBuffer, size, from, now);
        runTimers(u, now);
    }
    if (whole && a == NETUDP_PRESENCE && size == kUdpHeaderBytes && from.family == WSOCK_AF_INET) {
        for (NetUdp* u = gUdpList; u; u = u->next) {
            if (u->state != NETUDP_CONNECTING || u->peer.family != WSOCK_AF_INET ||
                u->socket != delivered)
                continue;
            // The host's presence moves a connecting transport to the port it really answers
            // from; only the address being connected may do so, under the same session (a
            // presence without one is any program's on that machine, and moves no one).
            if (b != 0 && u->session == b && std::memcmp(u->peer.addr, from.addr, 4) == 0) {
                u->peer = from;
                break;
            }
            // A caller without a key takes it from the host's answer: only from the very
            // address and port it calls (no other machine can answer from there), and it calls
            // again with the key at once.
            if (u->session == 0 && b != 0 && sameAddress(u->peer, from)) {
                u->session = b;
                sendControl(u, NETUDP_CONNECT, u->session);
                break;
            }
        }
    }
    if (candidate) {
        recordAddresses(candidate, from);
        startNumbering(candidate, NET_SIDE_LISTENER);
        candidate->state = NETUDP_CONNECTED;
        handleControl(candidate, a, b, 0, from, now);
    } else if (keyAsked && !served) {
        // The host's answer to a caller that has no key yet: the key, from the port it listens
        // on. The caller is linked only once it calls with it; a stranger that only sends
        // calls (or replays them) takes no place.
        for (NetUdp* u = gUdpList; u; u = u->next) {
            if (u->state == NETUDP_LISTENING && u->socket == delivered && u->session != 0) {
                sendControlTo(u, from, NETUDP_PRESENCE, u->session);
                break;
            }
        }
    }
    return size >= 0;
}

void pumpLocked() {
    if (gUdpPumping) return;
    gUdpPumping = true;
    while (pumpOnce()) {
    }
    gUdpPumping = false;
}

void pumpCallback(NetSocket*, int, void*) {
    if (!NetLock_tryEnter(&gUdpListLock)) {
        ++gUdpMissed;
        return;
    }
    pumpLocked();
    NetLock_leave(&gUdpListLock);
}

// ---- the operations ----

void udpDestroy(NetTransport* t) {
    NetUdp* u = asUdp(t);
    NetLock_enter(&gUdpListLock);
    sendDisconnect(u);
    releaseSocket(u);
    for (NetUdp** p = &gUdpList; *p; p = &(*p)->next) {
        if (*p == u) {
            *p = u->next;
            break;
        }
    }
    NetLock_leave(&gUdpListLock);
    NET_free(u->receiveRing.buffer);
    NET_free(u->sendRing.buffer);
    NetTransport_releaseBase(&u->base);
    NET_free(u);
}

int udpListDevices(NetTransport*, const char*, char*, int, int) {
    return -1;
}

void udpUnused(NetTransport*) {}

int udpListen(NetTransport* t, const char* text) {
    NetUdp* u = asUdp(t);
    uint32_t address = 0;
    int port = 0, port2 = 0;
    int bits = NET_parseHostPort(&address, &port, &port2, text);
    NetLock_enter(&gUdpListLock);
    int result = 0;
    if (u->state != NETUDP_IDLE) {
        result = -2;
    } else if (!(bits & 2)) {
        result = -3;
    } else {
        u->session = NetTransport_sessionFromText(text, u->session);
        NetSocket* s = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
        if (!s) {
            result = -4;
        } else {
            resetProtocol(u);
            const WsockAddr wanted = NET_makeSockaddr(0, port);
            NetSocket* shared = nullptr;
            for (NetUdp* o = gUdpList; o && port != 0 && !shared; o = o->next) {
                if (o == u || !o->socket) continue;
                WsockAddr bound{};
                NET_socketQuery(o->socket, NET_QUERY_BIND, &bound, sizeof bound);
                if (sameAddress(bound, wanted)) shared = o->socket;
            }
            if (shared) {
                NET_socketClose(s);
                u->socket = shared;
            } else if (NET_socketBind(s, &wanted, sizeof wanted) != 0) {
                NET_socketClose(s);
                u->state = NETUDP_BIND_FAILED;
                result = -5;
            } else {
                u->socket = s;
                NET_socketSetCallback(s, 1, kUdpPumpIntervalMs, nullptr, &pumpCallback);
            }
            if (result == 0) {
                if (bits & 1) u->peer = NET_makeSockaddr(address, (bits & 4) ? port2 : port + 1);
                u->lastSendError = 0;
                u->state = NETUDP_LISTENING;
            }
        }
    }
    NetLock_leave(&gUdpListLock);
    return result;
}

int udpConnect(NetTransport* t, const char* text) {
    NetUdp* u = asUdp(t);
    uint32_t address = 0;
    int port = 0, port2 = 0;
    int bits = NET_parseHostPort(&address, &port, &port2, text);
    if ((bits & 3) != 3) return -3;
    const int peerPort = (bits & 4) ? port2 : port;
    int localPort = (bits & 4) ? port : port + 1;
    // Calling this machine's own port from that same port would link the caller to itself
    // (its own calls answered by itself) whenever no host listens there yet: it calls from
    // another port.
    if (localPort == peerPort && ((address >> 24) == 127 || address == NET_localAddress()))
        localPort = 0;
    NetLock_enter(&gUdpListLock);
    int result = 0;
    u->session = NetTransport_sessionFromText(text, u->session);
    NetSocket* s = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
    if (!s) {
        result = -4;
    } else {
        WsockAddr local = NET_makeSockaddr(0, localPort);
        WsockAddr any = NET_makeSockaddr(0, 0);
        if (NET_socketBind(s, &local, sizeof local) != 0 &&
            NET_socketBind(s, &any, sizeof any) != 0) {
            NET_socketClose(s);
            result = -5;
        } else if (u->state != NETUDP_IDLE) {
            NET_socketClose(s);
            result = -2;
        } else {
            resetProtocol(u);
            u->socket = s;
            u->peer = NET_makeSockaddr(address, peerPort);
            NET_socketSetCallback(s, 1, kUdpPumpIntervalMs, nullptr, &pumpCallback);
            u->state = NETUDP_CONNECTING;
        }
    }
    NetLock_leave(&gUdpListLock);
    return result;
}

int udpStop(NetTransport* t) {
    NetUdp* u = asUdp(t);
    NetLock_enter(&gUdpListLock);
    sendDisconnect(u);
    releaseSocket(u);
    u->state = NETUDP_IDLE;
    NetLock_leave(&gUdpListLock);
    return 0;
}

int udpStatus(NetTransport* t) {
    switch (asUdp(t)->state) {
    case NETUDP_IDLE:
    case NETUDP_DISCONNECTED:
        return NET_TRANSPORT_IDLE;
    case NETUDP_CONNECTING:
    case NETUDP_LISTENING:
        return NET_TRANSPORT_PENDING;
    case NETUDP_CONNECTED:
        return NET_TRANSPORT_CONNECTED;
    default:
        return NET_TRANSPORT_FAILED;
    }
}

uint32_t udpNow(NetTransport*) {
    return NET_now();
}

int udpSend(NetTransport* t, const void* data, int length, int unreliable) {
    NetUdp* u = asUdp(t);
    NetLock_enter(&gUdpListLock);
    UdpRing& r = u->sendRing;
    int result;
    if (u->state != NETUDP_CONNECTED) {
        result = -2;
    } else if (r.write - r.read >= uint32_t(r.count)) {
        result = 0;
    } else if (length < 0 || length > dataRoom(u)) {
        result = -6;
    } else if (length == 0) {
        result = int(r.transmit - r.read) + 1;
    } else if (unreliable) {
        BYTES_putLe32(gUdpSendBuffer, NETUDP_UNSEQUENCED);
        BYTES_putLe32(gUdpSendBuffer + 4, u->nextExpected - 1);
        std::memcpy(gUdpSendBuffer + kUdpHeaderBytes, data, size_t(length));
        sendDatagram(u, gUdpSendBuffer, length + kUdpHeaderBytes);
        result = 1;
    } else {
        UdpEntry* e = r.at(r.write);
        e->length = uint32_t(length);
        e->time = NET_now();
        e->sequence = u->nextSequence++;
        e->ack = u->nextExpected - 1;
        std::memcpy(e->data(), data, size_t(length));
        ++r.write;
        if (r.transmit - r.read < 16) transmit(u);
        if (gUdpMissed) {
            gUdpMissed = 0;
            pumpLocked();
        }
        result = int(r.write - r.read);
        if (result < 1) result = 1;
    }
    NetLock_leave(&gUdpListLock);
    return result;
}

int udpTake(NetTransport* t, void* buffer, int room, uint32_t* arrival, bool remove) {
    NetUdp* u = asUdp(t);
    NetLock_enter(&gUdpListLock);
    UdpRing& r = u->receiveRing;
    if (r.write == r.read) pumpLocked();
    int result = -7;
    if (r.write != r.read) {
        UdpEntry* e = r.at(r.read);
        int n = room < int(e->length) ? room : int(e->length);
        if (buffer && n > 0) std::memcpy(buffer, e->data(), size_t(n));
        if (arrival) *arrival = e->time;
        result = int(e->length);
        if (remove) ++r.read;
    }
    NetLock_leave(&gUdpListLock);
    return result;
}

int udpPeek(NetTransport* t, void* buffer, int room, uint32_t* arrival) {
    return udpTake(t, buffer, room, arrival, false);
}

int udpReceive(NetTransport* t, void* buffer, int room, uint32_t* arrival) {
    return udpTake(t, buffer, room, arrival, true);
}

const NetTransportOps kUdpOps = {
    &NetUdp_create, &udpDestroy, &udpListDevices,          &udpUnused, &udpListen, &udpStop,
    &udpConnect,    &udpStop,    &NetTransport_setHandler, &udpStatus, &udpNow,    &udpSend,
    &udpPeek,       &udpReceive,
};

} // namespace

NetTransport* NetUdp_create(int maxPacket, int receiveEntries, int sendEntries) {
    const int entrySize = (maxPacket + 19) & ~3;
    if (maxPacket < 1 || entrySize - kUdpEntryHeader > 256 || receiveEntries < 1 ||
        sendEntries < 1 || receiveEntries > 4096 || sendEntries > 4096)
        return nullptr;
    auto* u = static_cast<NetUdp*>(NET_alloc(sizeof(NetUdp)));
    std::memset(static_cast<void*>(u), 0, sizeof(NetUdp));
    NetTransport_initBase(&u->base, &kUdpOps, "UDP ");
    u->receiveRing.entrySize = u->sendRing.entrySize = entrySize;
    u->receiveRing.count = receiveEntries;
    u->sendRing.count = sendEntries;
    u->receiveRing.buffer = static_cast<uint8_t*>(NET_alloc(entrySize * receiveEntries));
    u->sendRing.buffer = static_cast<uint8_t*>(NET_alloc(entrySize * sendEntries));
    u->state = NETUDP_IDLE;
    resetProtocol(u);
    if (!gUdpListLockReady) {
        NetLock_init(&gUdpListLock);
        gUdpListLockReady = true;
    }
    NetLock_enter(&gUdpListLock);
    u->next = gUdpList;
    gUdpList = u;
    NetLock_leave(&gUdpListLock);
    return &u->base;
}

void NetUdp_register() {
    NetGameUtil_setTransportCreate(NETGAMEUTIL_SLOT_DATAGRAM, &NetUdp_create);
}

NetUdpInfo NetUdp_info(NetTransport* t) {
    NetUdp* u = asUdp(t);
    NetLock_enter(&gUdpListLock);
    NetUdpInfo info{};
    info.state = u->state;
    info.session = u->session;
    if (u->socket) {
        WsockAddr bound{};
        NET_socketQuery(u->socket, NET_QUERY_BIND, &bound, sizeof bound);
        info.boundPort = NET_sockaddrPort(bound);
    }
    info.unacknowledged = int(u->sendRing.transmit - u->sendRing.read);
    info.queued = int(u->sendRing.write - u->sendRing.transmit);
    info.nextExpected = u->nextExpected;
    info.lastSendError = u->lastSendError;
    info.refusedDatagrams = u->refused;
    NetLock_leave(&gUdpListLock);
    return info;
}

int NetUdp_redundancy() {
    return gUdpRedundancy;
}

void NetUdp_pump() {
    if (!gUdpListLockReady) return;
    NetLock_enter(&gUdpListLock);
    pumpLocked();
    NetLock_leave(&gUdpListLock);
}

uint32_t NetUdp_missedPumps() {
    return gUdpMissed;
}
