// The LAN game list: games on the local network, advertised and heard by UDP broadcast.
//
// Each machine advertises entries (product tag, name, info text, protocol tokens saying how to
// reach it), collects the entries it hears, answers queries and expires silent entries.
#pragma once
#include <cstdint>

#include "net/net_socket.h"

constexpr int NETGAMELIST_PORT = 9999;
constexpr int NETGAMELIST_PACKET_SIZE = 224;

// Offsets of the entry packet.
enum : int {
    NETGAMELIST_OFS_INTERVAL = 3,
    NETGAMELIST_OFS_INSTANCE = 4,
    NETGAMELIST_OFS_PRODUCT = 8,
    NETGAMELIST_OFS_NAME = 40,
    NETGAMELIST_OFS_INFO = 72,
    NETGAMELIST_OFS_PROTOCOLS = 104,
};

struct NetGameEntry {
    uint8_t packet[NETGAMELIST_PACKET_SIZE];
    // Own entries.
    uint32_t nextBroadcast; // 0 = withdraw at the next pass
    NetGameEntry* nextOwn;
    // Heard entries.
    uint32_t expiry;
    char senderText[16];
    uint32_t sender;
    uint32_t local;
    int own;
};

struct NetGameList {
    NetLock lock;
    NetGameEntry* own;
    NetGameEntry* table;
    int tableSize;
    int queryPending;
    NetSocket* socket;
    WsockAddr destination;
    uint32_t changes;
    int references;
    uint32_t refused; // adverts from where no list service sends
};

// The process-wide list (reference counted); null when no socket can be opened.
NetGameList* NetGameList_create(int entries);
// A list of its own (not the process-wide one) bound to the given host-order address and port
// (port 0: any free port), sending its packets to the given destination in place of the
// broadcast. Several machines' lists can so live in one process.
NetGameList* NetGameList_createAt(int entries, uint32_t bindAddress, int bindPort,
                                  uint32_t destinationAddress, int destinationPort);
void NetGameList_setDestination(NetGameList* list, uint32_t address, int port);
// The port the list's socket is bound to.
int NetGameList_boundPort(NetGameList* list);
void NetGameList_destroy(NetGameList* list);

int NetGameList_advertise(NetGameList* list, const char* product, const char* name,
                          const char* info, const char* protocols, int intervalSeconds);
int NetGameList_withdraw(NetGameList* list, const char* product, const char* name);
int NetGameList_query(NetGameList* list, const char* product, const char* filter, char* out,
                      int room, int includeOwn);
uint32_t NetGameList_find(NetGameList* list, const char* product, const char* name,
                          uint32_t* localAddress, uint32_t defaultAddress);
// The service pass (the socket's callback every 100 ms): receive, expire, withdraw, re-broadcast.
void NetGameList_service(NetGameList* list);
