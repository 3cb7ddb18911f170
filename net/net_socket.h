// The socket layer of the network library: the network worker thread, socket records with a
// periodic service callback, error mapping, host-name look-ups, and IPv4 address text.
//
// Every time here is the 32-bit millisecond clock (NET_now), compared by unsigned subtraction.
#pragma once
#include <atomic>
#include <cstdint>

#include "port/net/wsock.h"
#include "port/os/thread.h"

// A recursive lock that can be tried without blocking. A null lock is the process-wide default
// lock (the one that guards the socket list).
struct NetLock {
    std::atomic<uint32_t> owner{0};
    uint32_t depth = 0;
    std::atomic<uint32_t> busy{0};
    port::CriticalSection section;
};
void NetLock_init(NetLock* lock);
void NetLock_delete(NetLock* lock);
// 1 when the calling thread now holds the lock (also when it already did), 0 at once otherwise.
int NetLock_tryEnter(NetLock* lock);
void NetLock_enter(NetLock* lock);
void NetLock_leave(NetLock* lock);

struct NetSocket;
using NetSocketCallback = void (*)(NetSocket* socket, int reason, void* user);

enum : int8_t { NET_CONN_UNKNOWN = 0, NET_CONN_CONNECTED = 1, NET_CONN_FAILED = -1 };

// One per operating-system socket.
struct NetSocket {
    NetSocket* next;
    NetSocket* nextClosed;
    int family;
    int type; // 1 stream, 2 datagram, 3 raw
    int protocol;
    int8_t connState;
    uint8_t shutdownBits;
    int handle; // -1 after closing
    uint32_t spare;
    uint32_t lastService; // 0xFFFFFFFF while the callback runs
    uint32_t interval;    // ms, 0 = no service
    void* user;
    NetSocketCallback callback;
};

// Result of a host-name look-up.
enum : int32_t {
    NET_LOOKUP_PENDING = 0,
    NET_LOOKUP_FOUND = 1,
    NET_LOOKUP_NOT_FOUND = -1,
    NET_LOOKUP_MALFORMED = -2,
};
struct NetHostLookup {
    std::atomic<int32_t> state;
    uint32_t address; // host order; valid once the state is FOUND
    int32_t (*poll)(NetHostLookup* lookup);
    void (*release)(NetHostLookup* lookup);
    char name[64];
    std::atomic<int32_t> releaseFlag; // set by the first of the two holders to let go
};

// Library results.
enum : int {
    NET_ERR_NOT_CONNECTED = -2,
    NET_ERR_UNREACHABLE = -5,
    NET_ERR_REFUSED = -6,
    NET_ERR_OTHER = -7,
};

// Query codes.
constexpr uint32_t NET_QUERY_BIND = 0x62696E64u; // 'bind'
constexpr uint32_t NET_QUERY_CONN = 0x636F6E6Eu; // 'conn'
constexpr uint32_t NET_QUERY_PEER = 0x70656572u; // 'peer'
constexpr uint32_t NET_QUERY_STAT = 0x73746174u; // 'stat'

// The library's clock: milliseconds, wrapping at 32 bits (the port clock, which tests inject).
uint32_t NET_now();

// Once per process: -1 when already done; otherwise starts the worker thread and the socket
// interface and returns 0.
int NET_init();
// The socket interface version (0x200 for 2.0) kept by NET_init.
uint32_t NET_interfaceVersion();
// One pass of the worker's tasks on the calling thread (what the worker does every 50 ms),
// waiting for a pass the worker is running to end first. Tests call it to service sockets at a
// known moment: when it returns, every callback that was due has run.
void NET_runTaskPass();

NetSocket* NET_socketCreate(int family, int type, int protocol);
void NET_socketClose(NetSocket* socket);
int NET_socketShutdown(NetSocket* socket, int directions);
int NET_socketBind(NetSocket* socket, const WsockAddr* address, int length);
int NET_socketConnect(NetSocket* socket, const WsockAddr* address, int length);
int NET_socketListen(NetSocket* socket, int backlog);
NetSocket* NET_socketAccept(NetSocket* listening, WsockAddr* address, int* length);
int NET_socketSend(NetSocket* socket, const void* data, int length, int flags, const WsockAddr* to,
                   int toLength);
int NET_socketRecv(NetSocket* socket, void* buffer, int room, int flags, WsockAddr* from,
                   int* fromLength);
int NET_socketQuery(NetSocket* socket, uint32_t code, void* out, int outLength);
void NET_socketSetCallback(NetSocket* socket, int kind, uint32_t intervalMs, void* user,
                           NetSocketCallback callback);
int NET_mapError(int result);

// Dotted text of a host-order address. Each call has its own text (no shared buffer).
struct NetAddrText {
    char text[20];
};
NetAddrText NET_addrToText(uint32_t address);
// Writes the dotted text into out; returns out, or null when the room is 15 bytes or less.
char* NET_formatAddr(uint32_t address, char* out, int room);
uint32_t NET_textToAddr(const char* text);
// Bit set: 1 a non-zero address, 2 a ':' and port, 4 a second ':' and port (when asked for).
int NET_parseHostPort(uint32_t* address, int* port, int* port2, const char* text);
int NET_textToSockaddr(WsockAddr* out, const char* text);
int NET_compareSockaddr(const WsockAddr* a, const WsockAddr* b);
// An IPv4 address record for a host-order address and port.
WsockAddr NET_makeSockaddr(uint32_t address, int port);
uint32_t NET_sockaddrAddress(const WsockAddr& a);
int NET_sockaddrPort(const WsockAddr& a);

// Null when the time-out is negative. The owner releases the result through its release function.
NetHostLookup* NET_lookupHost(const char* name, int timeoutMs);
// How many look-up threads run at once at most; further names wait for one of them.
constexpr int NET_MAX_LOOKUP_THREADS = 4;
// Look-up threads running now (for tests of the bound).
int NET_lookupThreadsRunning();

int NET_localAddressFor(WsockAddr* out, int outLength, const WsockAddr* to, int toLength);
uint32_t NET_localAddress();

// The network library's memory: blocks of the default class, from its high end; running out is
// fatal.
void* NET_alloc(int size);
void NET_free(void* block);
