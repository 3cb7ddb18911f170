/*
 * Opens a link to another machine over several transports at once and settles on one of them. A
 * host or join starts a transport in each requested slot that has a registered create function; a
 * meeting first advertises a name in the LAN game list. The caller then calls NetGameUtilComplete
 * repeatedly: it turns a meeting into a host or a join once the other side is heard, and returns a
 * transport when one qualifies. The util owns its transports and its list.
 */
#include <cstdio>
#include <cstring>

#include "net/net_game_list.h"
#include "net/net_transport.h"

namespace {

NetTransportCreate gTransportCreate[NETGAMEUTIL_SLOTS] = {};

const char* const kSlotNames[NETGAMEUTIL_SLOTS] = {"datagram", "simple datagram", "stream", "modem",
                                                   "serial"};
// Indexed by slot like kSlotNames, so both tables must keep the order of the slot constants.
const uint32_t kSlotFlags[NETGAMEUTIL_SLOTS] = {NETGAMEUTIL_DATAGRAM, NETGAMEUTIL_SIMPLE_DATAGRAM,
                                                NETGAMEUTIL_STREAM, NETGAMEUTIL_MODEM,
                                                NETGAMEUTIL_SERIAL};

// Clearing the whole slot also resets its start delay and connected time, so nothing carries over
// into the next connect.
void destroySlots(NetGameUtil* util, const NetTransport* keep) {
    for (NetGameUtilSlot& s : util->slots) {
        if (s.transport && s.transport != keep) s.transport->ops->destroy(s.transport);
        if (s.transport != keep) s = NetGameUtilSlot{};
    }
}

} // namespace

// The handler runs outside the lock with reentry above zero. A notify that arrives meanwhile, from
// the handler or another thread, just adds its flags to pending; they go out with a later notify
// that finds reentry at zero. Flags raised while no handler is set wait in the same way.
void NetTransport_notify(NetTransport* t, uint32_t flags) {
    NetTransportNotify& n = t->notify;
    NetLock_enter(&n.lock);
    n.pending |= flags;
    if (n.reentry == 0 && n.pending && n.handler) {
        ++n.reentry;
        uint32_t pending = n.pending;
        n.pending = 0;
        NetTransportHandler handler = n.handler;
        NetLock_leave(&n.lock);
        handler(t, pending);
        NetLock_enter(&n.lock);
        --n.reentry;
    }
    NetLock_leave(&n.lock);
}

void NetGameUtil_setTransportCreate(int slot, NetTransportCreate create) {
    if (slot >= 0 && slot < NETGAMEUTIL_SLOTS) gTransportCreate[slot] = create;
}

NetTransportCreate NetGameUtil_transportCreate(int slot) {
    return slot >= 0 && slot < NETGAMEUTIL_SLOTS ? gTransportCreate[slot] : nullptr;
}

NetGameUtil* NetGameUtilCreate() {
    auto* util = static_cast<NetGameUtil*>(NET_alloc(sizeof(NetGameUtil)));
    util->maxPacket = 254;
    util->sendEntries = 32;
    util->receiveEntries = 32;
    return util;
}

int NetGameUtilConnect(NetGameUtil* util, uint32_t flags, const char* text) {
    uint32_t mode = flags & NETGAMEUTIL_MODE_MASK;
    uint32_t kinds = flags & NETGAMEUTIL_KINDS;
    if (!util || mode == 0 || kinds == 0) return -1;
    // The text may be the util's own (a meeting turned into a join).
    char copy[64];
    std::snprintf(copy, sizeof copy, "%s", text ? text : "");
    std::memcpy(util->text, copy, sizeof copy);
    // The mode is dropped because NetGameUtilComplete adds JOIN or HOST to these flags when a
    // meeting is resolved.
    util->flags = flags & ~NETGAMEUTIL_MODE_MASK;
    util->joining = (flags & 2) != 0 ? 1 : 0;
    destroySlots(util, nullptr);
    if (mode == NETGAMEUTIL_MEET) {
        if (!util->list) util->list = NetGameList_create(8);
        if (!util->list) return -1;
        NetGameList_advertise(util->list, NETGAMEUTIL_PRODUCT, util->text, "",
                              NETGAMEUTIL_PROTOCOLS, 0);
        return 0;
    }
    bool datagramToo = false;
    int created = 0;
    for (int i = 0; i < NETGAMEUTIL_SLOTS; ++i) {
        if (!(flags & kSlotFlags[i])) continue;
        if (!gTransportCreate[i]) {
            std::fprintf(stderr, "NetGameUtil: no %s transport is built; it is not started\n",
                         kSlotNames[i]);
            continue;
        }
        NetTransport* t =
            gTransportCreate[i](util->maxPacket, util->receiveEntries, util->sendEntries);
        if (!t) continue;
        util->slots[i].transport = t;
        ++created;
        if (i == NETGAMEUTIL_SLOT_DATAGRAM || i == NETGAMEUTIL_SLOT_SIMPLE_DATAGRAM)
            datagramToo = true;
    }
    // A stream started beside a datagram transport must stay connected for 5000 ms before it can
    // be chosen, which lets the datagram side win.
    if (datagramToo && util->slots[NETGAMEUTIL_SLOT_STREAM].transport)
        util->slots[NETGAMEUTIL_SLOT_STREAM].startDelay = 5000;
    for (NetGameUtilSlot& s : util->slots) {
        if (!s.transport) continue;
        if (util->joining)
            s.transport->ops->connect(s.transport, util->text);
        else
            s.transport->ops->listen(s.transport, util->text);
    }
    return created ? 0 : -1;
}

NetTransport* NetGameUtilComplete(NetGameUtil* util) {
    bool anyFilled = false;
    for (const NetGameUtilSlot& s : util->slots)
        anyFilled = anyFilled || s.transport;
    if (util->list && !anyFilled) {
        // The name as it went out in the advertisement (cut to the packet's field).
        char name[32] = {};
        std::memcpy(name, util->text, sizeof name - 1);
        uint32_t local = 0;
        uint32_t sender = NetGameList_find(util->list, NETGAMEUTIL_PRODUCT, name, &local, 0);
        if (sender != 0) {
            char text[96];
            uint32_t mode;
            // The two machines must take opposite roles, so the lower address joins and the other
            // hosts. With local 0x0A000001 and sender 0x0A000002 this side joins, and its text is
            // the sender's address followed by the name.
            if (local < sender) {
                std::snprintf(text, sizeof text, "%s%s", NET_addrToText(sender).text, util->text);
                mode = NETGAMEUTIL_JOIN;
            } else {
                std::snprintf(text, sizeof text, "%s", util->text);
                mode = NETGAMEUTIL_HOST;
            }
            NetGameUtilConnect(util, util->flags | mode, text);
        }
    }
    NetTransport* chosen = nullptr;
    bool haveClock = false;
    uint32_t now = 0;
    for (NetGameUtilSlot& s : util->slots) {
        if (!s.transport) continue;
        if (!haveClock) {
            now = s.transport->ops->now(s.transport);
            haveClock = true;
        }
        if (s.transport->ops->status(s.transport) != NET_TRANSPORT_CONNECTED) {
            s.seenConnected = 0;
            continue;
        }
        if (!s.seenConnected) {
            s.seenConnected = 1;
            s.firstConnected = now;
        }
        // The unsigned difference stays right when the clock wraps. If several transports qualify
        // in one pass, the lowest slot wins.
        if (!chosen && now - s.firstConnected >= s.startDelay) chosen = s.transport;
    }
    if (!chosen) return nullptr;
    util->localAddress = chosen->localAddress;
    util->peerAddress = chosen->peerAddress;
    // The chosen transport stays in its slot, so the util still owns it and destroys it at the
    // next connect or in NetGameUtilDestroy.
    destroySlots(util, chosen);
    if (util->list) {
        NetGameList_destroy(util->list);
        util->list = nullptr;
    }
    return chosen;
}

// With no transport at all, as during a meeting, this is false: nothing has been lost yet.
bool NetGameUtilLost(const NetGameUtil* util) {
    bool any = false;
    for (const NetGameUtilSlot& s : util->slots) {
        if (!s.transport) continue;
        if (s.transport->ops->status(s.transport) != NET_TRANSPORT_IDLE) return false;
        any = true;
    }
    return any;
}

void NetGameUtilDestroy(NetGameUtil* util) {
    if (!util) return;
    destroySlots(util, nullptr);
    if (util->list) NetGameList_destroy(util->list);
    NET_free(util);
}
