// The socket interface of the network library: a small Winsock-shaped interface bound at run time
// by name, backed here by BSD sockets.
//
// The library above speaks the Winsock numeric values (families, option levels and names, the
// non-blocking ioctl, error codes); the BSD binding translates them, so the library's error
// mapping and options work the same on every platform. The binding is looked up function by
// function through a finder: a finder of a test may leave a function out (its stub then fails as
// a missing entry point does) or hand in a wrapper that fails on purpose. There is no separate
// headless form: the library is the same with and without a display, and tests use loopback.
#pragma once
#include <cstddef>
#include <cstdint>

// Numeric values of the interface.
enum : int {
    WSOCK_AF_INET = 2,
    WSOCK_SOCK_STREAM = 1,
    WSOCK_SOCK_DGRAM = 2,
    WSOCK_SOCK_RAW = 3,
    WSOCK_IPPROTO_IP = 0,
    WSOCK_IPPROTO_ICMP = 1,
    WSOCK_IPPROTO_TCP = 6,
    WSOCK_IPPROTO_UDP = 17,
    WSOCK_SOL_SOCKET = 0xFFFF,
    WSOCK_SO_REUSEADDR = 0x0004,
    WSOCK_SO_BROADCAST = 0x0020,
    WSOCK_IP_TTL = 4,
    WSOCK_TCP_NODELAY = 1,
    WSOCK_SD_RECEIVE = 0,
    WSOCK_SD_SEND = 1,
    WSOCK_SD_BOTH = 2,
    WSOCK_INVALID_SOCKET = -1,
    WSOCK_SOCKET_ERROR = -1,
};
constexpr uint32_t WSOCK_FIONBIO = 0x8004667Eu;
constexpr uint32_t WSOCK_SIO_ROUTING_INTERFACE_QUERY = 0xC8000014u;

// Error codes (the interface's last error).
enum : int {
    WSOCK_EINTR = 10004,
    WSOCK_EACCES = 10013,
    WSOCK_EFAULT = 10014,
    WSOCK_EINVAL = 10022,
    WSOCK_EMFILE = 10024,
    WSOCK_EWOULDBLOCK = 10035,
    WSOCK_EMSGSIZE = 10040,
    WSOCK_ENOPROTOOPT = 10042,
    WSOCK_EPROTONOSUPPORT = 10043,
    WSOCK_EOPNOTSUPP = 10045,
    WSOCK_EAFNOSUPPORT = 10047,
    WSOCK_EADDRINUSE = 10048,
    WSOCK_EADDRNOTAVAIL = 10049,
    WSOCK_ENETDOWN = 10050,
    WSOCK_ENETUNREACH = 10051,
    WSOCK_ECONNABORTED = 10053,
    WSOCK_ECONNRESET = 10054,
    WSOCK_ENOBUFS = 10055,
    WSOCK_EISCONN = 10056,
    WSOCK_ENOTCONN = 10057,
    WSOCK_ETIMEDOUT = 10060,
    WSOCK_ECONNREFUSED = 10061,
    WSOCK_EHOSTUNREACH = 10065,
    WSOCK_ENOTSOCK = 10038,
    WSOCK_EOTHER = 10101, // an operating-system error with no counterpart above
};

// A socket address record: the 16-byte IPv4 form. Port and address are big-endian.
struct WsockAddr {
    uint16_t family;
    uint8_t port[2];
    uint8_t addr[4];
    uint8_t spare[8];
};
static_assert(sizeof(WsockAddr) == 16, "the address record is 16 bytes");

// The start-up data (400 bytes); the version words hold the minor version in the high byte.
struct WsockData {
    uint16_t version;
    uint16_t highVersion;
    char description[257];
    char systemStatus[129];
    uint16_t maxSockets;
    uint16_t maxDatagram;
    uint8_t reserved[6];
};
static_assert(sizeof(WsockData) == 400, "the start-up data are 400 bytes");

// A set of handles for select.
struct WsockFdSet {
    uint32_t count;
    int handles[64];
};
struct WsockTimeval {
    long sec;
    long usec;
};
// The first address of a host-name look-up, big-endian.
struct WsockHostEnt {
    uint8_t addr[4];
};

// A bound entry point, converted to its type by the stubs.
using WsockProc = void (*)();
// Returns the entry point of the named function in the named socket library, null when the
// library or the function is missing. Called with a null function to ask whether the library
// loads at all.
using WsockFinder = WsockProc (*)(const char* library, const char* function);

// The finder of this platform: "ws2_32.dll" is the BSD binding (every function the library
// calls); "wsock32.dll" and everything else are missing.
WsockProc WSOCK_systemFinder(const char* library, const char* function);
// Installs the finder the next binding uses (null: the system's) and forgets the current
// binding, so the next WSOCK_startup binds again. For tests.
void WSOCK_setFinder(WsockFinder finder);

// Binds the interface on the first call and starts it; returns 0 or the interface's error code
// (10022 when no socket library loads). See the library's socket layer.
int WSOCK_startup(uint16_t version, WsockData* data);
// Counts of start-up calls and of successful start-ups.
int WSOCK_startupCalls();
int WSOCK_startupSuccesses();

// Call-through stubs: each calls the bound entry point; a missing one returns -1 without calling
// (gethostbyname and WSAGetLastError return 0, WSAGetLastError then reporting nothing).
int WSOCK_socket(int family, int type, int protocol);
int WSOCK_closesocket(int handle);
int WSOCK_ioctlsocket(int handle, uint32_t command, uint32_t* argument);
int WSOCK_shutdown(int handle, int how);
int WSOCK_bind(int handle, const WsockAddr* address, int length);
int WSOCK_connect(int handle, const WsockAddr* address, int length);
int WSOCK_listen(int handle, int backlog);
int WSOCK_accept(int handle, WsockAddr* address, int* length);
int WSOCK_send(int handle, const void* data, int length, int flags);
int WSOCK_sendto(int handle, const void* data, int length, int flags, const WsockAddr* to,
                 int toLength);
int WSOCK_recv(int handle, void* buffer, int room, int flags);
int WSOCK_recvfrom(int handle, void* buffer, int room, int flags, WsockAddr* from, int* fromLength);
int WSOCK_select(int count, WsockFdSet* readable, WsockFdSet* writable, WsockFdSet* exceptions,
                 const WsockTimeval* timeout);
int WSOCK_getsockname(int handle, WsockAddr* address, int* length);
int WSOCK_getpeername(int handle, WsockAddr* address, int* length);
int WSOCK_setsockopt(int handle, int level, int name, const void* value, int length);
const WsockHostEnt* WSOCK_gethostbyname(const char* name);
int WSOCK_WSAGetLastError();
int WSOCK_WSAIoctl(int handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                   uint32_t outLength, uint32_t* bytesReturned);

// Function types of the entry points (for finders of tests that wrap them).
using WsockSocketFn = int (*)(int, int, int);
using WsockCloseFn = int (*)(int);
using WsockIoctlFn = int (*)(int, uint32_t, uint32_t*);
using WsockShutdownFn = int (*)(int, int);
using WsockAddrFn = int (*)(int, const WsockAddr*, int);
using WsockListenFn = int (*)(int, int);
using WsockAcceptFn = int (*)(int, WsockAddr*, int*);
using WsockSendFn = int (*)(int, const void*, int, int);
using WsockSendToFn = int (*)(int, const void*, int, int, const WsockAddr*, int);
using WsockRecvFn = int (*)(int, void*, int, int);
using WsockRecvFromFn = int (*)(int, void*, int, int, WsockAddr*, int*);
using WsockSelectFn = int (*)(int, WsockFdSet*, WsockFdSet*, WsockFdSet*, const WsockTimeval*);
using WsockNameFn = int (*)(int, WsockAddr*, int*);
using WsockSetOptFn = int (*)(int, int, int, const void*, int);
using WsockHostFn = const WsockHostEnt* (*)(const char*);
using WsockLastErrorFn = int (*)();
using WsockIoctl2Fn = int (*)(int, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*);
using WsockStartupFn = int (*)(uint16_t, WsockData*);

// The last error of the calling thread, as the BSD binding sets it (for test wrappers that fail
// on purpose).
void WSOCK_setLastError(int code);
