#include <cstring>
#include <new>

#include "net/net_transport.h"

#include "net/net_modem.h"
#include "net/net_srp.h"
#include "net/net_tcp.h"
#include "net/net_udp.h"

void NetTransport_setHandler(NetTransport* t, NetTransportHandler handler) {
    NetTransportNotify& n = t->notify;
    NetLock_enter(&n.lock);
    n.handler = handler;
    n.pending |= NET_NOTIFY_INSTALLED;
    NetLock_leave(&n.lock);
}

void NetTransport_initBase(NetTransport* t, const NetTransportOps* ops, const char* kind) {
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
    for (const char* p = hash; *p; ++p)
        h = (h << 5) ^ uint32_t(int32_t(h) >> 27) ^ uint32_t(int32_t(static_cast<signed char>(*p)));
    return h;
}

void NetTransport_registerKinds() {
    NetUdp_register();
    NetSrp_register();
    NetTcp_register();
    NetModem_register();
}
