/*
 * Holds what the connection kinds share: setting up and releasing the common base, the session
 * word, the first sequence numbers and the log of refused packets. A session comes from the
 * connection text or the random source, and both ends derive their starting numbers from it, so
 * they must agree on it first.
 */
#include <cstdio>
#include <cstring>
#include <new>

#include "net/net_transport.h"

#include "net/net_modem.h"
#include "net/net_serial.h"
#include "net/net_srp.h"
#include "net/net_tcp.h"
#include "net/net_udp.h"
#include "platform/error.h"
#include "port/os/random.h"

void NetTransport_setHandler(NetTransport* t, NetTransportHandler handler) {
    NetTransportNotify& n = t->notify;
    NetLock_enter(&n.lock);
    n.handler = handler;
    // The handler isn't called here; the flag waits for the next NetTransport_notify.
    n.pending |= NET_NOTIFY_INSTALLED;
    NetLock_leave(&n.lock);
}

void NetTransport_initBase(NetTransport* t, const NetTransportOps* ops, const char* kind) {
    // The memory was cleared, not constructed, so the lock is built in place and releaseBase
    // destroys it by hand.
    new (&t->notify.lock) NetLock();
    NetLock_init(&t->notify.lock);
    t->ops = ops;
    std::strncpy(t->kind, kind, sizeof t->kind - 1);
}

void NetTransport_releaseBase(NetTransport* t) {
    NetLock_delete(&t->notify.lock);
    t->notify.lock.~NetLock();
}

int NetTransport_checkDeviceList(const char* name, char* out, int room) {
    if (out && room >= 3) std::memcpy(out, "*\0", 3);
    if (!name || !*name) return -1;
    if (!out || room < 64 || size_t(room) < std::strlen(name) + 2) return -6;
    return 0;
}

uint32_t NetTransport_sessionFromText(const char* text, uint32_t current) {
    const char* hash = text ? std::strchr(text, '#') : nullptr;
    if (!hash) return current;
    uint32_t h = 0;
    // The '#' is hashed too: "#A" gives 35, then (35 << 5) ^ 65 = 1057.
    for (const char* p = hash; *p; ++p)
        h = (h << 5) ^ uint32_t(int32_t(h) >> 27) ^ uint32_t(int32_t(static_cast<signed char>(*p)));
    return h;
}

void NetTransport_refuse(const NetTransport* t, uint32_t* count, const char* why) {
    const uint32_t n = ++*count;
    // Prints counts 1, 2, 3, 1000, 2000 and so on.
    if (n > 3 && n % 1000 != 0) return;
    char peer[24];
    NET_formatAddr(t->peerAddress, peer, sizeof peer);
    std::fprintf(stderr, "Net%.*s (peer %s): a packet was refused: %s (%u so far)\n",
                 int(std::strcspn(t->kind, " ")), t->kind, t->peerAddress ? peer : "not known", why,
                 n);
}

uint32_t NetTransport_newSession() {
    uint32_t session = 0;
    while (session == 0)
        if (!port::secureRandom(&session, sizeof session))
            SYS_fatal("The system's random source gives nothing: no session key can be made");
    return session;
}

uint32_t NetTransport_firstSequence(uint32_t session, int side) {
    if (session == 0) return 101;
    // The session's bits mixed (a 32-bit finaliser), one mix for each end; the starts leave more
    // than 100 million numbers below the group marks for the match to use.
    uint32_t h = session ^ (side == NET_SIDE_LISTENER ? 0x5BD1E995u : 0xC2B2AE35u);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    // Results run from 101 to 0x07FFFF64, below the 28 bits that a group datagram leaves for its
    // number.
    return 101 + h % 0x07FFFF00u;
}

void NetTransport_registerKinds() {
    NetUdp_register();
    NetSrp_register();
    NetTcp_register();
    NetModem_register();
    NetSerial_register();
}
