// The transport interface every connection kind implements (datagram, stream, simple datagram,
// modem), and the connection set-up that starts transports and hands back the first connected.
#pragma once
#include <cstdint>

#include "net/net_socket.h"

struct NetTransport;
struct NetGameList;

// Notification flags handed to a transport's handler.
enum : uint32_t {
    NET_NOTIFY_DATA = 1,
    NET_NOTIFY_INSTALLED = 2,
    NET_NOTIFY_TICK = 4,
};
using NetTransportHandler = void (*)(NetTransport* transport, uint32_t flags);

// Transport status.
enum : int {
    NET_TRANSPORT_IDLE = 1,
    NET_TRANSPORT_PENDING = 2, // connecting or listening
    NET_TRANSPORT_CONNECTED = 3,
    NET_TRANSPORT_FAILED = 4,
};

// The operations, in this order, that begin every transport.
struct NetTransportOps {
    NetTransport* (*create)(int maxPacket, int receiveEntries, int sendEntries);
    void (*destroy)(NetTransport* t);
    int (*listDevices)(NetTransport* t, const char* name, char* out, int room, int separator);
    void (*unused)(NetTransport* t);
    int (*listen)(NetTransport* t, const char* text);
    int (*stop)(NetTransport* t);
    int (*connect)(NetTransport* t, const char* text);
    int (*disconnect)(NetTransport* t);
    void (*setNotify)(NetTransport* t, NetTransportHandler handler);
    int (*status)(NetTransport* t);
    uint32_t (*now)(NetTransport* t);
    // Packets now queued (at least 1), 0 when the queue is full, -2 not connected, -6 too long;
    // a length of 0 sends nothing and returns the queued count plus 1.
    int (*send)(NetTransport* t, const void* data, int length, int unreliable);
    // The oldest packet's full length (at most room bytes copied), -7 when none is waiting.
    int (*peek)(NetTransport* t, void* buffer, int room, uint32_t* arrival);
    int (*receive)(NetTransport* t, void* buffer, int room, uint32_t* arrival);
};

struct NetTransportNotify {
    NetLock lock;
    int reentry;
    uint32_t pending;
    NetTransportHandler handler;
};

struct NetTransport {
    const NetTransportOps* ops;
    void* owner;  // the link that installed the handler
    char kind[9]; // "UDP ", "TCP", "SRP", "TAPI", "SERIAL"
    uint32_t bytesSent;
    uint32_t bytesReceived;
    uint32_t packetsSent;
    uint32_t packetsReceived;
    uint32_t localAddress; // host order
    uint32_t peerAddress;
    int localPort;
    int peerPort;
    NetTransportNotify notify;
};

// Adds flags to the pending ones and calls the handler when it is installed, not already running
// and flags are pending; the flags are cleared afterwards.
void NetTransport_notify(NetTransport* t, uint32_t flags);
// Stores the handler and raises the installed flag (the set-notify operation of the kinds that
// notify).
void NetTransport_setHandler(NetTransport* t, NetTransportHandler handler);
// The common fields of a new transport (memory already cleared) and their release.
void NetTransport_initBase(NetTransport* t, const NetTransportOps* ops, const char* kind);
void NetTransport_releaseBase(NetTransport* t);
// Writes "*" and two NULs, then the list-devices checks shared by the kinds that list devices:
// -1 for an empty name, -6 when the room is under 64 bytes or under the name's length + 2, else 0.
int NetTransport_checkDeviceList(const char* name, char* out, int room);
// The session a connection text names after a '#' (a hash of the game's name from the '#' on);
// `current` when it names none.
uint32_t NetTransport_sessionFromText(const char* text, uint32_t current);
// A session word no stranger can guess: random from the system's source, never 0 (0 is a
// connection without a session).
uint32_t NetTransport_newSession();

// The two ends of a connection: the one that listened and the one that called.
enum : int { NET_SIDE_LISTENER = 0, NET_SIDE_CALLER = 1 };
// The first sequence number one end gives its packets. A connection without a session numbers
// from 101; one with a session starts each direction at a point its session sets, so that a
// stranger cannot know the numbers and a datagram of another game falls outside them.
uint32_t NetTransport_firstSequence(uint32_t session, int side);
// A packet of the other end (or of whoever sent to this transport) refused before anything of it
// was used: counted, and said on the standard error for the first three and every thousandth,
// naming the transport's kind and peer, so that a flood of them neither passes silently nor
// drowns the output.
void NetTransport_refuse(const NetTransport* t, uint32_t* count, const char* why);
// Whether a number lies at most `behind` below `expected` or `ahead` above it (counting round
// the 32-bit circle).
inline bool NetTransport_near(uint32_t number, uint32_t expected, uint32_t behind, uint32_t ahead) {
    return number - (expected - behind) <= behind + ahead;
}

// Connection set-up.
enum : uint32_t {
    NETGAMEUTIL_HOST = 1,
    NETGAMEUTIL_JOIN = 2,
    NETGAMEUTIL_MEET = 3,
    NETGAMEUTIL_MODE_MASK = 3,
    NETGAMEUTIL_DATAGRAM = 0x100,
    NETGAMEUTIL_STREAM = 0x200,
    NETGAMEUTIL_SIMPLE_DATAGRAM = 0x400,
    NETGAMEUTIL_MODEM = 0x800,
    NETGAMEUTIL_SERIAL = 0x1000, // a serial line of its own (not a modem's call)
    NETGAMEUTIL_KINDS = 0x1F00,
};

// Slots: 0 datagram, 1 simple datagram, 2 stream, 3 modem, 4 serial.
enum : int {
    NETGAMEUTIL_SLOT_DATAGRAM = 0,
    NETGAMEUTIL_SLOT_SIMPLE_DATAGRAM = 1,
    NETGAMEUTIL_SLOT_STREAM = 2,
    NETGAMEUTIL_SLOT_MODEM = 3,
    NETGAMEUTIL_SLOT_SERIAL = 4,
    NETGAMEUTIL_SLOTS = 5,
};

struct NetGameUtilSlot {
    NetTransport* transport;
    uint32_t firstConnected;
    int seenConnected;
    uint32_t startDelay;
};

struct NetGameUtil {
    char text[64];
    NetGameList* list; // LAN rendezvous
    int joining;
    uint32_t localAddress;
    uint32_t peerAddress;
    uint32_t flags; // without the mode bits
    int maxPacket;
    int sendEntries;
    int receiveEntries;
    NetGameUtilSlot slots[NETGAMEUTIL_SLOTS];
};

// The constructor of each transport kind, by slot. A kind is registered by the code that builds
// it; a kind with no constructor cannot be named (the set-up says so and refuses).
using NetTransportCreate = NetTransport* (*)(int maxPacket, int receiveEntries, int sendEntries);
void NetGameUtil_setTransportCreate(int slot, NetTransportCreate create);
// Registers every kind this program builds: datagram, simple datagram, stream, modem and serial.
void NetTransport_registerKinds();
NetTransportCreate NetGameUtil_transportCreate(int slot);

NetGameUtil* NetGameUtilCreate();
int NetGameUtilConnect(NetGameUtil* util, uint32_t flags, const char* text);
NetTransport* NetGameUtilComplete(NetGameUtil* util);
// A connection that was made and lost again before it was taken: the util has transports and
// every one is idle (a listener whose caller hung up, a call the other side ended).
bool NetGameUtilLost(const NetGameUtil* util);
void NetGameUtilDestroy(NetGameUtil* util);

// The LAN meeting's product tag and protocol tokens.
constexpr const char* NETGAMEUTIL_PRODUCT = "GmUtil";
constexpr const char* NETGAMEUTIL_PROTOCOLS = "TCP:~1:1024\tUDP:~1:1024";
