/*
 * Announces this machine's games in fixed-size UDP packets and gathers the announcements of others
 * into a table that can be queried as text or searched for an address. The socket callback runs
 * NetGameList_service under the list's lock; each pass reads waiting packets, expires table
 * entries, sends withdrawals and then repeats adverts that are due. The own chain holds what this
 * machine advertises, while the table holds what was heard, which may include its own adverts.
 * Withdrawing only marks an entry by setting nextBroadcast to 0, so a live entry must not hold
 * that value. The process-wide list is shared by reference count.
 */
#include "net/net_game_list.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

namespace {

// The list NetGameList_create hands out, null while none exists. Lists from NetGameList_createAt
// are not recorded here and have a single owner.
NetGameList* gProcessList = nullptr;
// Mixed into each advert's instance number so that two made in the same clock tick still differ.
std::atomic<uint32_t> gInstanceCounter{0};

const uint8_t kMagic[3] = {'g', 'Q', 'V'};

char* field(uint8_t* packet, int offset) {
    return reinterpret_cast<char*>(packet + offset);
}
const char* field(const uint8_t* packet, int offset) {
    return reinterpret_cast<const char*>(packet + offset);
}

// Copies text into a packet field of the given size, cut to leave its terminator.
void setField(uint8_t* packet, int offset, int size, const char* text) {
    // Clearing the whole field first removes the tail of a longer old text and leaves a terminator
    // after the copy. Null text gives an empty field.
    std::memset(packet + offset, 0, size_t(size));
    if (text) std::memcpy(packet + offset, text, strnlen(text, size_t(size - 1)));
}

// A packet from the network: every text field ends inside its size.
void terminateFields(uint8_t* p) {
    // The byte before a field's offset is the last byte of the field in front of it. This must run
    // before any field is read as a string.
    p[NETGAMELIST_OFS_NAME - 1] = 0;
    p[NETGAMELIST_OFS_INFO - 1] = 0;
    p[NETGAMELIST_OFS_PROTOCOLS - 1] = 0;
    p[NETGAMELIST_PACKET_SIZE - 1] = 0;
}

uint32_t instanceOf(const uint8_t* p) {
    return uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
}

bool passed(uint32_t now, uint32_t time) {
    // The signed difference keeps the order right when the clock wraps: now 5 is 21 past
    // 0xFFFFFFF0. Equal times have not passed, and the two must lie less than half the clock's
    // range apart.
    return int32_t(now - time) > 0;
}

bool sameText(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// Empty or null asks for nothing.
bool matches(const char* want, const char* have) {
    return !want || !*want || sameText(want, have);
}

void broadcast(NetGameList* list, const uint8_t* packet) {
    NET_socketSend(list->socket, packet, NETGAMELIST_PACKET_SIZE, 0, &list->destination,
                   sizeof list->destination);
}

void sendQuery(NetGameList* list) {
    uint8_t q[NETGAMELIST_PACKET_SIZE] = {};
    std::memcpy(q, kMagic, 3);
    // A product of "?" marks a question. Lists that hear it bring their adverts forward instead of
    // replying directly.
    q[NETGAMELIST_OFS_PRODUCT] = '?';
    broadcast(list, q);
}

void serviceCallback(NetSocket*, int, void* user) {
    auto* list = static_cast<NetGameList*>(user);
    // If another thread holds the list this pass is skipped rather than waited for; the next
    // callback does the work.
    if (!NetLock_tryEnter(&list->lock)) return;
    NetGameList_service(list);
    NetLock_leave(&list->lock);
}

// An advert names its game at the address it comes from: it is believed only from a list
// service, whose socket every list binds to the port it sends to (9999 on a network's
// broadcast), and, where the list talks to one machine, from that machine alone. A packet from
// any other port (a program pretending to advertise the game, to have joiners call its own
// port) is no advert.
bool fromListService(const NetGameList* list, const WsockAddr& from) {
    if (std::memcmp(from.port, list->destination.port, 2) != 0) return false;
    const uint32_t to = NET_sockaddrAddress(list->destination);
    // A list that broadcasts accepts any sender address, having already checked the port.
    return to == 0xFFFFFFFFu || to == NET_sockaddrAddress(from);
}

void receiveOne(NetGameList* list, uint8_t* p, const WsockAddr& from, uint32_t now) {
    WsockAddr local{};
    NET_localAddressFor(&local, sizeof local, &from, sizeof from);
    // An advert counts as our own when it comes from the very address this machine would use to
    // reach its sender.
    bool own = NET_compareSockaddr(&local, &from) == 0;
    if (std::memcmp(p, kMagic, 3) != 0) return;
    const char* product = field(p, NETGAMELIST_OFS_PRODUCT);
    const char* name = field(p, NETGAMELIST_OFS_NAME);
    const char* info = field(p, NETGAMELIST_OFS_INFO);
    if (std::strcmp(product, "?") == 0) {
        // Adverts due later than a second from now are pulled in to one second: at 50000, one due
        // at 74000 moves to 51000 while one due at 50400 stays. Zero is skipped, as it would bring
        // a withdrawn entry back.
        for (NetGameEntry* e = list->own; e; e = e->nextOwn)
            if (e->nextBroadcast != 0 && passed(e->nextBroadcast, now + 1000))
                e->nextBroadcast = now + 1000;
        return;
    }
    if (!*name) return;
    if (!fromListService(list, from)) {
        ++list->refused;
        // The first three refusals are reported and then every thousandth, so a steady stream of
        // them cannot flood the log.
        if (list->refused <= 3 || list->refused % 1000 == 0) {
            char sender[24];
            NET_formatAddr(NET_sockaddrAddress(from), sender, sizeof sender);
            std::fprintf(stderr,
                         "NetGameList: an advert from %s:%d is refused: no game list sends "
                         "from there (%u so far)\n",
                         sender, NET_sockaddrPort(from), list->refused);
        }
        return;
    }
    // One walk looks for the entry itself and remembers the first empty slot in case there is
    // none. With neither, the advert is dropped.
    NetGameEntry* slot = nullptr;
    NetGameEntry* free = nullptr;
    for (int i = 0; i < list->tableSize && !slot; ++i) {
        NetGameEntry* e = &list->table[i];
        const uint8_t* q = e->packet;
        if (!*field(q, NETGAMELIST_OFS_NAME)) {
            if (!free) free = e;
            continue;
        }
        // An entry is changed or withdrawn only by the machine that advertised it: the same
        // name from another address is another entry.
        if (sameText(field(q, NETGAMELIST_OFS_PRODUCT), product) &&
            sameText(field(q, NETGAMELIST_OFS_NAME), name) &&
            sameText(field(q, NETGAMELIST_OFS_INFO), info) && instanceOf(q) == instanceOf(p) &&
            e->sender == NET_sockaddrAddress(from))
            slot = e;
    }
    if (!slot) {
        if (!free) return;
        slot = free;
        std::memset(slot, 0, sizeof *slot);
        // Only the part in front of the protocols is copied here, which identifies the game; the
        // protocols are refreshed below for new and known entries alike.
        std::memcpy(slot->packet, p, NETGAMELIST_OFS_PROTOCOLS);
        ++list->changes;
    }
    // A withdrawal arrives as an advert with empty protocols. It is stored like any other, and the
    // expiry step of the same service pass then removes the entry.
    std::memcpy(slot->packet + NETGAMELIST_OFS_PROTOCOLS, p + NETGAMELIST_OFS_PROTOCOLS,
                NETGAMELIST_PACKET_SIZE - NETGAMELIST_OFS_PROTOCOLS);
    slot->own = own ? 1 : 0;
    // Twice the sender's interval in milliseconds plus a second: an interval of 30 gives 61000, so
    // one lost advert does not drop the game.
    slot->expiry = now + uint32_t(p[NETGAMELIST_OFS_INTERVAL]) * 2000u + 1000u;
    slot->sender = NET_sockaddrAddress(from);
    // Kept as text because NetGameList_query puts it in place of "~1".
    NET_formatAddr(slot->sender, slot->senderText, sizeof slot->senderText);
    slot->local = NET_sockaddrAddress(local);
    ++list->changes;
}

NetGameList* makeList(int entries, uint32_t bindAddress, int bindPort, const WsockAddr& to) {
    NetSocket* s = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
    if (!s) return nullptr;
    // A table has at least four slots, whatever was asked for.
    int slots = entries > 4 ? entries : 4;
    auto* list = new (NET_alloc(sizeof(NetGameList))) NetGameList{};
    list->table = static_cast<NetGameEntry*>(NET_alloc(int(sizeof(NetGameEntry)) * slots));
    list->tableSize = slots;
    list->socket = s;
    list->references = 1;
    list->destination = to;
    WsockAddr bindTo = NET_makeSockaddr(bindAddress, bindPort);
    NET_socketBind(s, &bindTo, sizeof bindTo);
    // The question is asked right here and, through this flag, once more at the start of the first
    // service pass.
    list->queryPending = 1;
    sendQuery(list);
    // Registered last, since the callback may use every part of the list from then on.
    NET_socketSetCallback(s, 2, 100, list, &serviceCallback);
    return list;
}

} // namespace

NetGameList* NetGameList_create(int entries) {
    // A later caller gets the existing list, so its entries argument has no effect. Each
    // successful call needs its own NetGameList_destroy.
    if (gProcessList) {
        ++gProcessList->references;
        return gProcessList;
    }
    // If no socket could be made this stays null, and the next call tries afresh.
    gProcessList =
        makeList(entries, 0, NETGAMELIST_PORT, NET_makeSockaddr(0xFFFFFFFFu, NETGAMELIST_PORT));
    return gProcessList;
}

NetGameList* NetGameList_createAt(int entries, uint32_t bindAddress, int bindPort,
                                  uint32_t destinationAddress, int destinationPort) {
    return makeList(entries, bindAddress, bindPort,
                    NET_makeSockaddr(destinationAddress, destinationPort));
}

void NetGameList_setDestination(NetGameList* list, uint32_t address, int port) {
    NetLock_enter(&list->lock);
    // The destination also decides whose adverts are believed, so changing it changes both where
    // packets go and what is accepted.
    list->destination = NET_makeSockaddr(address, port);
    NetLock_leave(&list->lock);
}

int NetGameList_boundPort(NetGameList* list) {
    WsockAddr a{};
    NET_socketQuery(list->socket, NET_QUERY_BIND, &a, sizeof a);
    return NET_sockaddrPort(a);
}

void NetGameList_destroy(NetGameList* list) {
    if (!list) return;
    // Only the last holder takes the list down; the others merely give back their reference.
    if (list->references > 1) {
        --list->references;
        return;
    }
    NetLock_enter(&list->lock);
    // Marking every own entry and running one service pass announces the withdrawals and frees the
    // entries. The socket must still be open for this.
    for (NetGameEntry* e = list->own; e; e = e->nextOwn)
        e->nextBroadcast = 0;
    NetGameList_service(list); // the withdrawals go out now
    NetSocket* s = list->socket;
    // A null socket makes any later service pass skip reading and sending.
    list->socket = nullptr;
    NetLock_leave(&list->lock);
    NET_socketClose(s);
    NET_free(list->table);
    if (list == gProcessList) gProcessList = nullptr;
    list->~NetGameList();
    NET_free(list);
}

int NetGameList_advertise(NetGameList* list, const char* product, const char* name,
                          const char* info, const char* protocols, int intervalSeconds) {
    if (!product || !*product) return -1;
    if (!name || !*name) return -2;
    // Zero selects 30 seconds; other values are held between 2 and 250, so the interval fits the
    // packet's single byte.
    int interval = intervalSeconds == 0    ? 30
                   : intervalSeconds <= 1  ? 2
                   : intervalSeconds > 250 ? 250
                                           : intervalSeconds;
    NetLock_enter(&list->lock);
    // Advertising the same product and name again updates only the protocols. The info text and
    // interval of the first call remain.
    for (NetGameEntry* e = list->own; e; e = e->nextOwn) {
        // An entry marked for withdrawal is as good as gone: it still goes, and a new one is made.
        if (e->nextBroadcast == 0) continue;
        if (!sameText(field(e->packet, NETGAMELIST_OFS_PRODUCT), product) ||
            !sameText(field(e->packet, NETGAMELIST_OFS_NAME), name))
            continue;
        // The new text is cut to the field's size before comparing. Otherwise a text too long for
        // the field would differ from its stored form on every call and be sent again each time.
        char next[120] = {};
        if (protocols) std::strncpy(next, protocols, sizeof next - 1);
        if (std::strcmp(next, field(e->packet, NETGAMELIST_OFS_PROTOCOLS)) != 0) {
            // Changed: the new text goes out at the next pass, in place of the old.
            setField(e->packet, NETGAMELIST_OFS_PROTOCOLS, 120, next);
            e->nextBroadcast = NET_now();
            // Zero would mean withdrawal, so a clock that happens to read 0 is moved to 1.
            if (e->nextBroadcast == 0) e->nextBroadcast = 1;
        }
        NetLock_leave(&list->lock);
        return 0;
    }
    auto* e = static_cast<NetGameEntry*>(NET_alloc(sizeof(NetGameEntry)));
    std::memcpy(e->packet, kMagic, 3);
    e->packet[NETGAMELIST_OFS_INTERVAL] = uint8_t(interval);
    // The instance number lets receivers tell this advert from an earlier one with the same names,
    // for example after a withdrawal and a new start.
    uint32_t instance = (NET_now() << 8) ^ (gInstanceCounter.fetch_add(1) * 0x9E3779B1u);
    e->packet[4] = uint8_t(instance >> 24);
    e->packet[5] = uint8_t(instance >> 16);
    e->packet[6] = uint8_t(instance >> 8);
    e->packet[7] = uint8_t(instance);
    setField(e->packet, NETGAMELIST_OFS_PRODUCT, 32, product);
    setField(e->packet, NETGAMELIST_OFS_NAME, 32, name);
    setField(e->packet, NETGAMELIST_OFS_INFO, 32, info);
    setField(e->packet, NETGAMELIST_OFS_PROTOCOLS, 120, protocols);
    broadcast(list, e->packet);
    // The advert just sent is repeated after 250 ms, and only then does the chosen interval apply.
    e->nextBroadcast = NET_now() + 250;
    if (e->nextBroadcast == 0) e->nextBroadcast = 1;
    e->nextOwn = list->own;
    list->own = e;
    NetLock_leave(&list->lock);
    return 0;
}

int NetGameList_withdraw(NetGameList* list, const char* product, const char* name) {
    NetLock_enter(&list->lock);
    int result = -1;
    // Marks the first match only, and new entries go to the front of the chain, so the latest
    // advert is withdrawn first. A null or empty product or name matches anything; -1 means
    // nothing matched.
    for (NetGameEntry* e = list->own; e; e = e->nextOwn) {
        if (e->nextBroadcast == 0) continue;
        if (matches(product, field(e->packet, NETGAMELIST_OFS_PRODUCT)) &&
            matches(name, field(e->packet, NETGAMELIST_OFS_NAME))) {
            // The packet goes out and the entry is freed in the next service pass, not here.
            e->nextBroadcast = 0;
            result = 0;
            break;
        }
    }
    NetLock_leave(&list->lock);
    return result;
}

void NetGameList_service(NetGameList* list) {
    // The whole pass uses this one time. The caller holds the list's lock, as the callback and
    // NetGameList_destroy do.
    uint32_t now = NET_now();
    while (list->socket) {
        if (list->queryPending) {
            list->queryPending = 0;
            sendQuery(list);
        }
        // Zeroed for every packet, so a short one leaves empty fields rather than remains of the
        // one before.
        uint8_t p[NETGAMELIST_PACKET_SIZE] = {};
        WsockAddr from{};
        int fromLength = sizeof from;
        int n = NET_socketRecv(list->socket, p, sizeof p, 0, &from, &fromLength);
        terminateFields(p);
        // Reading ends when nothing is waiting, but also at a packet with no product; what lies
        // behind that one waits for a later pass.
        if (n <= 0 || !*field(p, NETGAMELIST_OFS_PRODUCT)) break;
        receiveOne(list, p, from, now);
    }
    for (int i = 0; i < list->tableSize; ++i) {
        NetGameEntry* e = &list->table[i];
        if (!*field(e->packet, NETGAMELIST_OFS_NAME)) continue;
        if (!*field(e->packet, NETGAMELIST_OFS_PROTOCOLS) || e->expiry == 0 ||
            passed(now, e->expiry)) {
            // An empty name is what marks a slot as free, so clearing it is enough to release the
            // entry.
            e->packet[NETGAMELIST_OFS_NAME] = 0;
            e->packet[NETGAMELIST_OFS_PRODUCT] = 0;
            ++list->changes;
        }
    }
    // Walking by the address of the link lets an entry be unhooked without treating the head of
    // the chain differently.
    for (NetGameEntry** link = &list->own; *link;) {
        NetGameEntry* e = *link;
        if (e->nextBroadcast != 0) {
            link = &e->nextOwn;
            continue;
        }
        *link = e->nextOwn;
        // Emptied protocols are the withdrawal notice. The rest of the packet stays, because
        // receivers need it to find the entry.
        setField(e->packet, NETGAMELIST_OFS_PROTOCOLS, 120, "");
        if (list->socket) broadcast(list, e->packet);
        NET_free(e);
    }
    for (NetGameEntry* e = list->own; e; e = e->nextOwn) {
        // The second test is needed because passed is false for equal times, and an advert due
        // exactly now should go out.
        if (!passed(now, e->nextBroadcast) && e->nextBroadcast != now) continue;
        if (list->socket) broadcast(list, e->packet);
        e->nextBroadcast = now + uint32_t(e->packet[NETGAMELIST_OFS_INTERVAL]) * 1000u;
        if (e->nextBroadcast == 0) e->nextBroadcast = 1;
    }
}

int NetGameList_query(NetGameList* list, const char* product, const char* filter, char* out,
                      int room, int includeOwn) {
    // Five bytes are the least that can hold the "...\n" marker and its terminator.
    if (!out || room < 5) return -1;
    out[0] = 0;
    int used = 0, count = 0;
    NetLock_enter(&list->lock);
    for (int i = 0; i < list->tableSize; ++i) {
        const NetGameEntry* e = &list->table[i];
        const char* name = field(e->packet, NETGAMELIST_OFS_NAME);
        if (!*name || !sameText(field(e->packet, NETGAMELIST_OFS_PRODUCT), product ? product : ""))
            continue;
        if (e->own && !includeOwn) continue;
        const char* protocols = field(e->packet, NETGAMELIST_OFS_PROTOCOLS);
        // Protocols are tab-separated tokens such as "UDP:~1:0", and each usable token gives its
        // own line, so one game can add several to the count.
        for (const char* t = protocols; *t;) {
            const char* end = std::strchr(t, '\t');
            size_t len = end ? size_t(end - t) : std::strlen(t);
            std::string token(t, len);
            t += len + (end ? 1 : 0);
            // A token needs a three-letter tag, a colon and something after it.
            if (len <= 4 || token[3] != ':') continue;
            // The filter is searched for the tag anywhere in its text, so "TCP\tUDP" admits both.
            // A null or empty filter admits every tag.
            if (filter && *filter && !std::strstr(filter, token.substr(0, 3).c_str())) continue;
            if (token.find("~2") != std::string::npos) continue;
            if (token.find("~1") != std::string::npos && !*e->senderText) continue;
            // Each "~1" becomes the address the advert came from. The loop ends because a printed
            // address contains no "~1" itself.
            for (size_t at; (at = token.find("~1")) != std::string::npos;)
                token.replace(at, 2, e->senderText);
            std::string line = std::string(name) + "\t" + field(e->packet, NETGAMELIST_OFS_INFO) +
                               "\t" + token + "\n";
            // Five bytes are held back for the marker: a line of 40 needs 45 free. Every accepted
            // line therefore leaves room for "...\n", which is not counted in the result.
            if (int(line.size()) + 5 > room - used) {
                std::memcpy(out + used, "...\n", 5);
                NetLock_leave(&list->lock);
                return count;
            }
            std::memcpy(out + used, line.c_str(), line.size() + 1);
            used += int(line.size());
            ++count;
        }
    }
    NetLock_leave(&list->lock);
    return count;
}

uint32_t NetGameList_find(NetGameList* list, const char* product, const char* name,
                          uint32_t* localAddress, uint32_t defaultAddress) {
    NetLock_enter(&list->lock);
    for (int i = 0; i < list->tableSize; ++i) {
        const NetGameEntry* e = &list->table[i];
        // Own games are passed over, so the search finds another machine's game.
        if (!*field(e->packet, NETGAMELIST_OFS_NAME) || e->own || e->sender == 0) continue;
        if (!matches(product, field(e->packet, NETGAMELIST_OFS_PRODUCT)) ||
            !matches(name, field(e->packet, NETGAMELIST_OFS_NAME)))
            continue;
        uint32_t sender = e->sender;
        // Written only on a match; when the default address is returned, the caller's variable
        // keeps its old value.
        if (localAddress) *localAddress = e->local;
        NetLock_leave(&list->lock);
        return sender;
    }
    NetLock_leave(&list->lock);
    return defaultAddress;
}
