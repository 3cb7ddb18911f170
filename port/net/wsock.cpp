/*
 * Offers Winsock-style socket calls through a table of function pointers that are looked up by
 * name. WSOCK_startup fills the table on its first call, using the current finder; the other
 * WSOCK_ calls then go through it and return a failure value while their entry is null. The
 * default finder hands out the bsd functions, which run on the system's own sockets with file
 * descriptors as handles. Those functions convert addresses and constants on the way in and, on
 * most failures, leave a translated error code in a per-thread variable. Installing another finder
 * empties the table, so startup must run again.
 */
#include "port/net/wsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One value per thread, so a failure on one thread does not replace the code another is about to
// read. Successful calls leave it as it was.
thread_local int tLastError = 0;

// Maps errno to the interface's codes. Several values fold into one: a connect still in progress
// reads as WSOCK_EWOULDBLOCK, the code Winsock callers expect from a non-blocking connect, and a
// broken pipe reads as a reset connection.
int fromErrno(int e) {
    switch (e) {
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    // Where the two constants are equal, a second case label would not compile.
    case EAGAIN:
#endif
    case EINPROGRESS:
    case EALREADY:
        return WSOCK_EWOULDBLOCK;
    case EINTR:
        return WSOCK_EINTR;
    case EACCES:
    case EPERM:
        return WSOCK_EACCES;
    case EFAULT:
        return WSOCK_EFAULT;
    case EINVAL:
        return WSOCK_EINVAL;
    case EMFILE:
    case ENFILE:
        return WSOCK_EMFILE;
    case EMSGSIZE:
        return WSOCK_EMSGSIZE;
    case ENOPROTOOPT:
        return WSOCK_ENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSOCK_EPROTONOSUPPORT;
    case EOPNOTSUPP:
        return WSOCK_EOPNOTSUPP;
    case EAFNOSUPPORT:
        return WSOCK_EAFNOSUPPORT;
    case EADDRINUSE:
        return WSOCK_EADDRINUSE;
    case EADDRNOTAVAIL:
        return WSOCK_EADDRNOTAVAIL;
    case ENETDOWN:
        return WSOCK_ENETDOWN;
    case ENETUNREACH:
        return WSOCK_ENETUNREACH;
    case ECONNABORTED:
        return WSOCK_ECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        return WSOCK_ECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSOCK_ENOBUFS;
    case EISCONN:
        return WSOCK_EISCONN;
    case ENOTCONN:
        return WSOCK_ENOTCONN;
    case ETIMEDOUT:
        return WSOCK_ETIMEDOUT;
    case ECONNREFUSED:
        return WSOCK_ECONNREFUSED;
    case EHOSTUNREACH:
        return WSOCK_EHOSTUNREACH;
    // Handles are plain file descriptors, so a closed or invalid one surfaces as EBADF and is
    // reported as not being a socket.
    case EBADF:
    case ENOTSOCK:
        return WSOCK_ENOTSOCK;
    default:
        return WSOCK_EOTHER;
    }
}

// Reads errno, so it must run directly after the failed system call, before anything else can
// overwrite it. The -1 lets callers fail and return in one expression.
int fail() {
    tLastError = fromErrno(errno);
    return -1;
}

// For failures found before any system call, where errno holds nothing relevant.
int fail(int code) {
    tLastError = code;
    return -1;
}

// Refuses a null or short address and families other than IPv4, leaving out untouched. A length
// above the structure's size is accepted.
bool toSockaddr(const WsockAddr* a, int length, sockaddr_in* out) {
    if (!a || length < int(sizeof(WsockAddr)) || a->family != WSOCK_AF_INET) return false;
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    // Port and address are copied as raw bytes and stay in network order on both sides; port 80 is
    // the bytes 0, 80 in either structure. Swapping them here would break that.
    std::memcpy(&out->sin_port, a->port, 2);
    std::memcpy(&out->sin_addr, a->addr, 4);
    return true;
}

// length holds the room on entry and the size written on return. Missing or insufficient room is
// skipped silently, so accept and recvfrom still succeed for callers that do not want the address.
void fromSockaddr(const sockaddr_in& in, WsockAddr* out, int* length) {
    if (!out || !length || *length < int(sizeof(WsockAddr))) return;
    std::memset(out, 0, sizeof *out);
    out->family = WSOCK_AF_INET;
    std::memcpy(out->port, &in.sin_port, 2);
    std::memcpy(out->addr, &in.sin_addr, 4);
    *length = int(sizeof(WsockAddr));
}

int bsdSocket(int family, int type, int protocol) {
    if (family != WSOCK_AF_INET) return fail(WSOCK_EAFNOSUPPORT);
    int kind = type == WSOCK_SOCK_STREAM  ? SOCK_STREAM
               : type == WSOCK_SOCK_DGRAM ? SOCK_DGRAM
               : type == WSOCK_SOCK_RAW   ? SOCK_RAW
                                          : -1;
    if (kind < 0) return fail(WSOCK_EINVAL);
    // The close-on-exec flag keeps the descriptor from leaking into programs this process starts.
    int fd = ::socket(AF_INET, kind | SOCK_CLOEXEC, protocol);
    return fd < 0 ? fail() : fd;
}

int bsdClose(int handle) {
    return ::close(handle) == 0 ? 0 : fail();
}

// Handles the non-blocking switch alone: a nonzero argument turns it on, zero turns it off.
int bsdIoctl(int handle, uint32_t command, uint32_t* argument) {
    if (command != WSOCK_FIONBIO || !argument) return fail(WSOCK_EINVAL);
    // The current flags are read first because F_SETFL replaces the whole set; the other flags
    // must survive the change.
    int flags = ::fcntl(handle, F_GETFL, 0);
    if (flags < 0) return fail();
    flags = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(handle, F_SETFL, flags) == 0 ? 0 : fail();
}

// Any value other than receive or send shuts down both directions.
int bsdShutdown(int handle, int how) {
    int h = how == WSOCK_SD_RECEIVE ? SHUT_RD : how == WSOCK_SD_SEND ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(handle, h) == 0 ? 0 : fail();
}

int bsdBind(int handle, const WsockAddr* address, int length) {
    sockaddr_in a;
    // Every reason toSockaddr has to refuse, the wrong family included, comes out as WSOCK_EFAULT.
    if (!toSockaddr(address, length, &a)) return fail(WSOCK_EFAULT);
    return ::bind(handle, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : fail();
}

// On a non-blocking handle this normally returns -1 with WSOCK_EWOULDBLOCK while the connection is
// being made; bsdSelect then tells the outcome through its writable and exception sets.
int bsdConnect(int handle, const WsockAddr* address, int length) {
    sockaddr_in a;
    if (!toSockaddr(address, length, &a)) return fail(WSOCK_EFAULT);
    return ::connect(handle, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : fail();
}

int bsdListen(int handle, int backlog) {
    return ::listen(handle, backlog) == 0 ? 0 : fail();
}

// Returns a new handle that the caller must close; the listening handle stays open.
int bsdAccept(int handle, WsockAddr* address, int* length) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    int fd = ::accept4(handle, reinterpret_cast<sockaddr*>(&a), &n, SOCK_CLOEXEC);
    if (fd < 0) return fail();
    fromSockaddr(a, address, length);
    return fd;
}

int bsdSend(int handle, const void* data, int length, int flags) {
    (void)flags;
    // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE, which by default
    // ends the process. With it the call fails with EPIPE and is reported as WSOCK_ECONNRESET. The
    // count returned may be smaller than length.
    ssize_t n = ::send(handle, data, size_t(length), MSG_NOSIGNAL);
    return n < 0 ? fail() : int(n);
}

int bsdSendTo(int handle, const void* data, int length, int flags, const WsockAddr* to,
              int toLength) {
    (void)flags;
    sockaddr_in a;
    // A destination is required here, even on a connected socket.
    if (!toSockaddr(to, toLength, &a)) return fail(WSOCK_EFAULT);
    ssize_t n = ::sendto(handle, data, size_t(length), MSG_NOSIGNAL,
                         reinterpret_cast<sockaddr*>(&a), sizeof a);
    return n < 0 ? fail() : int(n);
}

// On a stream, 0 means that the peer has finished sending; it is not an error and sets no code.
int bsdRecv(int handle, void* buffer, int room, int flags) {
    (void)flags;
    ssize_t n = ::recv(handle, buffer, size_t(room), 0);
    return n < 0 ? fail() : int(n);
}

int bsdRecvFrom(int handle, void* buffer, int room, int flags, WsockAddr* from, int* fromLength) {
    (void)flags;
    // Zeroed because a connected stream may supply no sender address; from then receives zeros
    // rather than stack contents.
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ssize_t got = ::recvfrom(handle, buffer, size_t(room), 0, reinterpret_cast<sockaddr*>(&a), &n);
    if (got < 0) return fail();
    fromSockaddr(a, from, fromLength);
    return int(got);
}

// select over poll: a set keeps the handles that are ready. Exceptions are errors on the handle
// (a failed connection), as the interface reports them.
int bsdSelect(int count, WsockFdSet* readable, WsockFdSet* writable, WsockFdSet* exceptions,
              const WsockTimeval* timeout) {
    (void)count;
    // Room for three sets of 64 handles, the most that add lets through.
    pollfd fds[192];
    int n = 0;
    auto add = [&](WsockFdSet* set, short events) {
        if (!set) return true;
        // Keeps a bad count from running past the fds array.
        if (set->count > 64) return false;
        for (uint32_t i = 0; i < set->count; ++i)
            fds[n++] = pollfd{set->handles[i], events, 0};
        return true;
    };
    // The sets are laid out one after another, and the keep calls below must follow the same
    // order. With two readable handles and one writable, entries 0 and 1 belong to the first set
    // and entry 2 to the second.
    if (!add(readable, POLLIN) || !add(writable, POLLOUT) || !add(exceptions, POLLPRI))
        return fail(WSOCK_EINVAL);
    // No timeout becomes -1, which waits without limit. 1 s and 500000 us become 1500 ms; the part
    // below a millisecond is dropped.
    int ms = timeout ? int(timeout->sec * 1000 + timeout->usec / 1000) : -1;
    if (::poll(fds, nfds_t(n), ms) < 0) return fail();
    int ready = 0, k = 0;
    // Compacts a set in place to its ready handles. k runs on across calls, so each set continues
    // where the previous one ended in fds. After a timeout no event bits are set, so the sets come
    // back empty and the result is 0.
    auto keep = [&](WsockFdSet* set, short mask) {
        if (!set) return;
        uint32_t out = 0;
        for (uint32_t i = 0; i < set->count; ++i, ++k)
            if (fds[k].revents & mask) set->handles[out++] = fds[k].fd;
        set->count = out;
        // A handle ready in two sets counts twice, as with select.
        ready += int(out);
    };
    // A hangup or error counts as readable, so the caller goes on to recv and learns of the end or
    // the error there. poll reports both without being asked.
    keep(readable, POLLIN | POLLHUP | POLLERR);
    keep(writable, POLLOUT);
    keep(exceptions, POLLERR | POLLPRI);
    return ready;
}

// Shared by the local and peer name calls. The room is checked up front because fromSockaddr would
// skip a short buffer silently and the call would seem to succeed.
int bsdName(int handle, WsockAddr* address, int* length, bool peer) {
    if (!address || !length || *length < int(sizeof(WsockAddr))) return fail(WSOCK_EFAULT);
    sockaddr_in a{};
    socklen_t n = sizeof a;
    int r = peer ? ::getpeername(handle, reinterpret_cast<sockaddr*>(&a), &n)
                 : ::getsockname(handle, reinterpret_cast<sockaddr*>(&a), &n);
    if (r != 0) return fail();
    if (a.sin_family != AF_INET) return fail(WSOCK_EAFNOSUPPORT);
    fromSockaddr(a, address, length);
    return 0;
}
int bsdSockName(int handle, WsockAddr* address, int* length) {
    return bsdName(handle, address, length, false);
}
int bsdPeerName(int handle, WsockAddr* address, int* length) {
    return bsdName(handle, address, length, true);
}

// Translates level and name as a pair, since their numbers need not match the system's. A pair not
// listed here leaves lvl at -1 and is refused before the value is looked at.
int bsdSetOpt(int handle, int level, int name, const void* value, int length) {
    int lvl = -1, opt = -1;
    if (level == WSOCK_SOL_SOCKET && name == WSOCK_SO_BROADCAST)
        lvl = SOL_SOCKET, opt = SO_BROADCAST;
    if (level == WSOCK_SOL_SOCKET && name == WSOCK_SO_REUSEADDR)
        lvl = SOL_SOCKET, opt = SO_REUSEADDR;
    if (level == WSOCK_IPPROTO_IP && name == WSOCK_IP_TTL) lvl = IPPROTO_IP, opt = IP_TTL;
    if (level == WSOCK_IPPROTO_TCP && name == WSOCK_TCP_NODELAY)
        lvl = IPPROTO_TCP, opt = TCP_NODELAY;
    if (lvl < 0) return fail(WSOCK_ENOPROTOOPT);
    if (!value || length < 1) return fail(WSOCK_EFAULT);
    // Options are 32-bit words; a single byte (as a time to live may come) is widened.
    int v = 0;
    if (length >= int(sizeof v))
        std::memcpy(&v, value, sizeof v);
    else
        v = *static_cast<const uint8_t*>(value);
    // The system is handed a full int whatever length the caller gave.
    return ::setsockopt(handle, lvl, opt, &v, sizeof v) == 0 ? 0 : fail();
}

// The result lives in per-thread storage: the caller must not free it, and the next successful
// lookup on the same thread overwrites it.
const WsockHostEnt* bsdHostByName(const char* name) {
    thread_local WsockHostEnt result;
    if (!name) return nullptr;
    addrinfo hints{};
    // Limits the lookup to IPv4, as the result holds a four-byte address.
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return nullptr;
    bool found = false;
    // Takes the first IPv4 entry; found ends the loop without a break, and the list is freed
    // either way.
    for (addrinfo* a = list; a && !found; a = a->ai_next) {
        if (a->ai_family != AF_INET) continue;
        std::memcpy(result.addr, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, 4);
        found = true;
    }
    ::freeaddrinfo(list);
    return found ? &result : nullptr;
}

int bsdLastError() {
    return tLastError;
}

// Returns the error code itself instead of -1 with a last error, as WSAStartup does. The requested
// version is echoed back as agreed.
int bsdStartup(uint16_t version, WsockData* data) {
    if (!data) return WSOCK_EFAULT;
    std::memset(data, 0, sizeof *data);
    data->version = version;
    data->highVersion = 0x0202;
    std::strcpy(data->description, "BSD sockets");
    std::strcpy(data->systemStatus, "Running");
    data->maxDatagram = 65467;
    return 0;
}

// The bsd functions hold no state that needs tearing down; open handles stay open.
int bsdCleanup() {
    return 0;
}

// Ties a Winsock export name to its implementation for WSOCK_systemFinder.
struct Named {
    const char* name;
    WsockProc proc;
};

// Erases the signature so that unlike functions fit one table. The pointer must be cast back to
// its true type before it is called, and the compiler cannot check that: a bsd function's
// parameters must match the type of the Binding field its name is bound to.
template <typename F> WsockProc proc(F f) {
    return reinterpret_cast<WsockProc>(f);
}

// Every function the library looks up; the BSD binding has no event or routing-query calls.
const Named kBsd[] = {
    {"WSAStartup", proc(&bsdStartup)},
    {"WSACleanup", proc(&bsdCleanup)},
    {"connect", proc(&bsdConnect)},
    {"socket", proc(&bsdSocket)},
    {"closesocket", proc(&bsdClose)},
    {"ioctlsocket", proc(&bsdIoctl)},
    {"shutdown", proc(&bsdShutdown)},
    {"send", proc(&bsdSend)},
    {"sendto", proc(&bsdSendTo)},
    {"recv", proc(&bsdRecv)},
    {"recvfrom", proc(&bsdRecvFrom)},
    {"select", proc(&bsdSelect)},
    {"getsockname", proc(&bsdSockName)},
    {"setsockopt", proc(&bsdSetOpt)},
    {"gethostbyname", proc(&bsdHostByName)},
    {"getpeername", proc(&bsdPeerName)},
    {"WSAGetLastError", proc(&bsdLastError)},
    {"bind", proc(&bsdBind)},
    {"listen", proc(&bsdListen)},
    {"accept", proc(&bsdAccept)},
};

// The binding: one entry point per function the library calls.
struct Binding {
    // Set once a bind was tried, even when no library was found, so a failed search is not
    // repeated until the finder changes.
    bool bound = false;
    // True when the finder recognised one of the library names.
    bool loaded = false;
    WsockStartupFn startup = nullptr;
    WsockSocketFn socket = nullptr;
    WsockCloseFn closesocket = nullptr;
    WsockIoctlFn ioctlsocket = nullptr;
    WsockShutdownFn shutdown = nullptr;
    WsockAddrFn bind = nullptr;
    WsockAddrFn connect = nullptr;
    WsockListenFn listen = nullptr;
    WsockAcceptFn accept = nullptr;
    WsockSendFn send = nullptr;
    WsockSendToFn sendto = nullptr;
    WsockRecvFn recv = nullptr;
    WsockRecvFromFn recvfrom = nullptr;
    WsockSelectFn select = nullptr;
    WsockNameFn getsockname = nullptr;
    WsockNameFn getpeername = nullptr;
    WsockSetOptFn setsockopt = nullptr;
    WsockHostFn gethostbyname = nullptr;
    WsockLastErrorFn lastError = nullptr;
    // Stays null with the default finder, whose table has no WSAIoctl.
    WsockIoctl2Fn ioctl = nullptr;
    // Decides the version startup reports. With the default finder it is false, so a request for
    // 0x0202 comes back as 0x0101.
    bool hasCreateEvent = false;
    int startupCalls = 0;
    int startupSuccesses = 0;
    // Data from the latest successful startup, handed out again if a later one fails.
    WsockData cached{};
};

// Held while the finder is replaced and during startup, so a bind never runs alongside a change of
// finder.
std::mutex gBindMutex;
WsockFinder gFinder = &WSOCK_systemFinder;
Binding gBinding;

// A name the finder does not know leaves out null, which WSOCK_CALL tests for at each call.
template <typename F>
void bindOne(WsockFinder find, const char* library, const char* name, F& out) {
    out = reinterpret_cast<F>(find(library, name));
}

// The caller must hold gBindMutex, as WSOCK_startup does.
void bindLibrary() {
    Binding& b = gBinding;
    b.bound = true;
    const char* library = nullptr;
    for (const char* candidate : {"ws2_32.dll", "wsock32.dll"}) {
        // A null function name asks only whether the library exists. The first library to answer
        // supplies every entry; the two are not mixed.
        if (gFinder(candidate, nullptr)) {
            library = candidate;
            break;
        }
    }
    if (!library) return;
    b.loaded = true;
    WsockFinder f = gFinder;
    bindOne(f, library, "WSAStartup", b.startup);
    bindOne(f, library, "connect", b.connect);
    bindOne(f, library, "socket", b.socket);
    bindOne(f, library, "closesocket", b.closesocket);
    bindOne(f, library, "ioctlsocket", b.ioctlsocket);
    bindOne(f, library, "shutdown", b.shutdown);
    bindOne(f, library, "send", b.send);
    bindOne(f, library, "sendto", b.sendto);
    bindOne(f, library, "recv", b.recv);
    bindOne(f, library, "recvfrom", b.recvfrom);
    bindOne(f, library, "select", b.select);
    bindOne(f, library, "getsockname", b.getsockname);
    bindOne(f, library, "setsockopt", b.setsockopt);
    bindOne(f, library, "gethostbyname", b.gethostbyname);
    bindOne(f, library, "getpeername", b.getpeername);
    bindOne(f, library, "WSAGetLastError", b.lastError);
    bindOne(f, library, "WSAIoctl", b.ioctl);
    bindOne(f, library, "bind", b.bind);
    bindOne(f, library, "listen", b.listen);
    bindOne(f, library, "accept", b.accept);
    // Only its presence matters, so the pointer is not kept.
    b.hasCreateEvent = f(library, "WSACreateEvent") != nullptr;
}

Binding& binding() {
    return gBinding;
}

} // namespace

// Knows ws2_32.dll alone, compared with exact case. The result for a null function is a sign of
// presence, not something to call.
WsockProc WSOCK_systemFinder(const char* library, const char* function) {
    if (!library || std::strcmp(library, "ws2_32.dll") != 0) return nullptr;
    if (!function) return proc(&bsdStartup); // the library loads
    for (const Named& n : kBsd)
        if (std::strcmp(n.name, function) == 0) return n.proc;
    return nullptr;
}

// Null restores the default finder. Resetting the binding also clears the startup counts and
// cached data, and the entries stay null until the next WSOCK_startup.
void WSOCK_setFinder(WsockFinder finder) {
    std::lock_guard<std::mutex> guard(gBindMutex);
    gFinder = finder ? finder : &WSOCK_systemFinder;
    gBinding = Binding{};
}

// Binds on first use, then calls the library's own startup each time. Once one call has succeeded,
// later failures are hidden: the caller gets the cached data and 0.
int WSOCK_startup(uint16_t version, WsockData* data) {
    std::lock_guard<std::mutex> guard(gBindMutex);
    Binding& b = gBinding;
    if (!b.bound) bindLibrary();
    if (!b.loaded) return WSOCK_EINVAL;
    // Counted only once a library is loaded, so calls refused above do not show.
    ++b.startupCalls;
    int r = b.startup ? b.startup(version, data) : WSOCK_EINVAL;
    if (r == 0) {
        if (data) b.cached = *data;
        ++b.startupSuccesses;
    } else if (b.startupSuccesses > 0) {
        if (data) *data = b.cached;
        r = 0;
    }
    // An interface without event calls is an old one, whatever version it reports.
    if (r == 0 && data && (data->version & 0xFF) > 1 && !b.hasCreateEvent) data->version = 0x0101;
    return r;
}

// Counts since the finder was last set, failed calls included.
int WSOCK_startupCalls() {
    return gBinding.startupCalls;
}
// Counts the library's own successes; a failure answered from the cache is not added.
int WSOCK_startupSuccesses() {
    return gBinding.startupSuccesses;
}

// Sets the calling thread's value that bsdLastError returns.
void WSOCK_setLastError(int code) {
    tLastError = code;
}

// Forms the whole body of a wrapper, return included. It does not bind, so before WSOCK_startup
// each wrapper returns its missing value, and no error code is set for that.
#define WSOCK_CALL(entry, missing, ...)                                                            \
    do {                                                                                           \
        auto fn = binding().entry;                                                                 \
        return fn ? fn(__VA_ARGS__) : missing;                                                     \
    } while (0)

int WSOCK_socket(int family, int type, int protocol) {
    WSOCK_CALL(socket, -1, family, type, protocol);
}
int WSOCK_closesocket(int handle) {
    WSOCK_CALL(closesocket, -1, handle);
}
int WSOCK_ioctlsocket(int handle, uint32_t command, uint32_t* argument) {
    WSOCK_CALL(ioctlsocket, -1, handle, command, argument);
}
int WSOCK_shutdown(int handle, int how) {
    WSOCK_CALL(shutdown, -1, handle, how);
}
int WSOCK_bind(int handle, const WsockAddr* address, int length) {
    WSOCK_CALL(bind, -1, handle, address, length);
}
int WSOCK_connect(int handle, const WsockAddr* address, int length) {
    WSOCK_CALL(connect, -1, handle, address, length);
}
int WSOCK_listen(int handle, int backlog) {
    WSOCK_CALL(listen, -1, handle, backlog);
}
// With the bsd binding, address and length may be null when the peer's address is not wanted.
int WSOCK_accept(int handle, WsockAddr* address, int* length) {
    WSOCK_CALL(accept, -1, handle, address, length);
}
int WSOCK_send(int handle, const void* data, int length, int flags) {
    WSOCK_CALL(send, -1, handle, data, length, flags);
}
int WSOCK_sendto(int handle, const void* data, int length, int flags, const WsockAddr* to,
                 int toLength) {
    WSOCK_CALL(sendto, -1, handle, data, length, flags, to, toLength);
}
int WSOCK_recv(int handle, void* buffer, int room, int flags) {
    WSOCK_CALL(recv, -1, handle, buffer, room, flags);
}
int WSOCK_recvfrom(int handle, void* buffer, int room, int flags, WsockAddr* from,
                   int* fromLength) {
    WSOCK_CALL(recvfrom, -1, handle, buffer, room, flags, from, fromLength);
}
// The sets are both input and output: the caller must refill them before each call, since the bsd
// version leaves just the ready handles.
int WSOCK_select(int count, WsockFdSet* readable, WsockFdSet* writable, WsockFdSet* exceptions,
                 const WsockTimeval* timeout) {
    WSOCK_CALL(select, -1, count, readable, writable, exceptions, timeout);
}
int WSOCK_getsockname(int handle, WsockAddr* address, int* length) {
    WSOCK_CALL(getsockname, -1, handle, address, length);
}
int WSOCK_getpeername(int handle, WsockAddr* address, int* length) {
    WSOCK_CALL(getpeername, -1, handle, address, length);
}
int WSOCK_setsockopt(int handle, int level, int name, const void* value, int length) {
    WSOCK_CALL(setsockopt, -1, handle, level, name, value, length);
}
// Null stands both for a failed lookup and for an entry that is not bound.
const WsockHostEnt* WSOCK_gethostbyname(const char* name) {
    WSOCK_CALL(gethostbyname, nullptr, name);
}
// Gives 0 while unbound, so a -1 from an unbound call comes with no error code.
int WSOCK_WSAGetLastError() {
    WSOCK_CALL(lastError, 0);
}
// With the default finder this returns -1 and leaves out and bytesReturned unwritten.
int WSOCK_WSAIoctl(int handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                   uint32_t outLength, uint32_t* bytesReturned) {
    WSOCK_CALL(ioctl, -1, handle, code, in, inLength, out, outLength, bytesReturned);
}
