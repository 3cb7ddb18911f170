/*
 * Wraps the platform's sockets in list-linked records and runs a background worker that services
 * them, with recursive locks, address conversions and host-name look-ups beside them. NET_init
 * must come first: it sets up the locks and starts the worker, which calls the callbacks that are
 * due about every 50 ms and frees closed records. Sockets are non-blocking, so a result of 0
 * usually means nothing has happened yet, and callers poll. Closing only unlinks a record and
 * shuts its handle; the memory goes in a later service pass, so a pass under way never walks into
 * freed memory. Look-ups use threads and a queue of their own, and each look-up is shared by its
 * owner and a thread until both let go.
 */
#include "net/net_socket.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/error.h"
#include "platform/mem/mem.h"
#include "port/os/clock.h"
#include "port/timer/multimedia_timer.h"

namespace {

// Stands in wherever a null lock is passed; it guards both socket lists.
NetLock gDefaultLock;
// Held for a whole pass of the tasks, so taking it waits until a pass on another thread has ended.
// A pass takes this lock first and the default lock second.
NetLock gTaskLock;

// A task stays in the table while both members are non-null; clearing either one makes the next
// pass drop it.
struct NetWorkerTask {
    void (*function)(void*);
    void* argument;
};
constexpr int kNetMaxTasks = 32;
NetWorkerTask gTasks[kNetMaxTasks];
int gTaskCount = 0;

std::atomic<bool> gInitDone{false};
// Major version in the high byte and minor in the low one, so that versions compare as plain
// numbers; 0 when the start-up failed.
uint32_t gVersion = 0;

NetSocket* gSockets = nullptr; // newest first, under the default lock
NetSocket* gClosed = nullptr;  // closed records waiting to be freed, under the default lock

NetLock* lockOrDefault(NetLock* lock) {
    return lock ? lock : &gDefaultLock;
}

void socketServicePass(void*);

// One pass of the worker's tasks; skipped when the task lock is busy (unless told to wait).
void runTasks(bool wait) {
    if (wait)
        NetLock_enter(&gTaskLock);
    else if (!NetLock_tryEnter(&gTaskLock))
        return;
    for (int i = 0; i < gTaskCount;) {
        if (!gTasks[i].function || !gTasks[i].argument) {
            // The last task fills the gap and i stays put, so the moved task is looked at next.
            // With 3 tasks and the first one empty, task 2 moves to slot 0 and the count becomes
            // 2.
            gTasks[i] = gTasks[--gTaskCount];
            continue;
        }
        gTasks[i].function(gTasks[i].argument);
        ++i;
    }
    NetLock_leave(&gTaskLock);
}

// Runs until the process ends. A pass that finds the task lock busy is dropped rather than waited
// for, and the next try comes 50 ms later.
void workerMain(void*) {
    for (;;) {
        runTasks(false);
        port::sleepMs(50);
    }
}

// Frees the records that were already closed when the pass began: one closed during the pass
// (perhaps by its own callback) waits for the next pass.
void socketServicePass(void*) {
    NetLock_enter(nullptr);
    // Taking the list before any callback runs is what separates the records closed earlier from
    // those closed during this pass.
    NetSocket* closedBefore = gClosed;
    gClosed = nullptr;
    for (NetSocket* s = gSockets; s;) {
        NetSocket* following = s->next;
        uint32_t now = NET_now();
        // A socket is due when strictly more than its interval has passed: with 100 and a last
        // service at 1000, the first due time is 1101. The unsigned subtraction stays right when
        // the millisecond clock wraps.
        if (s->handle != -1 && s->interval && s->callback && s->lastService != 0xFFFFFFFFu &&
            now - s->lastService > s->interval) {
            // This value marks a callback in progress, so a pass started from inside the callback
            // does not call it again. The real time is stored afterwards, which counts the
            // interval from the callback's end.
            s->lastService = 0xFFFFFFFFu;
            s->callback(s, 0, s->user);
            s->lastService = NET_now();
            // The callback may have changed the list. If this socket is still open its link is
            // current and is read again; if it closed itself, the link saved before the call is
            // used.
            following = s->handle != -1 ? s->next : following;
        }
        s = following;
    }
    while (closedBefore) {
        NetSocket* n = closedBefore->nextClosed;
        NET_free(closedBefore);
        closedBefore = n;
    }
    NetLock_leave(nullptr);
}

// Takes over an open handle and returns its record, already in the list. The handle is made
// non-blocking, and datagram sockets may broadcast. NET_alloc zeroes the record, so it has no
// interval or callback and the service pass skips it until NET_socketSetCallback is used.
NetSocket* wrapHandle(int handle, int family, int type, int protocol, int8_t state) {
    uint32_t on = 1;
    WSOCK_ioctlsocket(handle, WSOCK_FIONBIO, &on);
    if (type == WSOCK_SOCK_DGRAM) {
        int yes = 1;
        WSOCK_setsockopt(handle, WSOCK_SOL_SOCKET, WSOCK_SO_BROADCAST, &yes, sizeof yes);
    }
    auto* s = static_cast<NetSocket*>(NET_alloc(sizeof(NetSocket)));
    s->family = family;
    s->type = type;
    s->protocol = protocol;
    s->connState = state;
    s->handle = handle;
    // The record is filled in before it is linked, because the worker can see it as soon as it is
    // in the list.
    NetLock_enter(nullptr);
    s->next = gSockets;
    gSockets = s;
    NetLock_leave(nullptr);
    return s;
}

// Host-name look-ups: a bounded set of threads serves a queue of names.
struct LookupQueue {
    std::mutex mutex;
    NetHostLookup* items[256];
    int head = 0, count = 0;
    int running = 0;
};
LookupQueue& lookupQueue() {
    static LookupQueue q;
    return q;
}

// The acquire pairs with the release store in resolveOne: a caller that sees NET_LOOKUP_FOUND also
// sees the finished address.
int32_t lookupPoll(NetHostLookup* l) {
    return l->state.load(std::memory_order_acquire);
}

// The owner and the look-up thread each call this once. The first call finds 0 and leaves the flag
// at 1; the second finds 1 and frees the record, so neither side may touch it after its own call.
void lookupLetGo(NetHostLookup* l) {
    if (l->releaseFlag.exchange(1) == 1) {
        l->~NetHostLookup();
        NET_free(l);
    }
}

void resolveOne(NetHostLookup* l) {
    // A name whose owner has already let go is not worth asking for.
    if (l->releaseFlag.load() == 0) {
        const WsockHostEnt* h = WSOCK_gethostbyname(l->name);
        if (h) {
            // The address must be written before the state, since the state is what tells the
            // owner it may be read.
            l->address = uint32_t(h->addr[0]) << 24 | uint32_t(h->addr[1]) << 16 |
                         uint32_t(h->addr[2]) << 8 | h->addr[3];
            l->state.store(NET_LOOKUP_FOUND, std::memory_order_release);
        } else {
            l->state.store(NET_LOOKUP_NOT_FOUND, std::memory_order_release);
        }
    }
    lookupLetGo(l);
}

void lookupThread(void*) {
    LookupQueue& q = lookupQueue();
    for (;;) {
        NetHostLookup* l;
        {
            std::lock_guard<std::mutex> guard(q.mutex);
            if (q.count == 0) {
                // The count drops under the same lock that found the queue empty. A name queued
                // later therefore sees one thread fewer and can start a new one, instead of
                // relying on a thread that is about to end.
                --q.running;
                return;
            }
            l = q.items[q.head];
            q.head = (q.head + 1) % 256;
            --q.count;
        }
        resolveOne(l);
    }
}

void queueLookup(NetHostLookup* l) {
    LookupQueue& q = lookupQueue();
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(q.mutex);
        if (q.count == 256) {
            // A full queue: the name is reported as not found rather than waited for forever.
            l->state.store(NET_LOOKUP_NOT_FOUND, std::memory_order_release);
            // No thread will take this record, so the thread's share is given up here and the
            // owner's release alone frees it.
            l->releaseFlag.store(1);
            return;
        }
        q.items[(q.head + q.count) % 256] = l;
        ++q.count;
        // Each new name starts another thread until the limit is reached; after that the running
        // threads work through the queue. The thread is counted here, under the lock, so that two
        // callers cannot both take the last place.
        if (q.running < NET_MAX_LOOKUP_THREADS) {
            ++q.running;
            start = true;
        }
    }
    if (!start) return;
    port::Thread* t = port::threadCreate(&lookupThread, nullptr, 0, port::kPriorityNormal);
    if (t) {
        port::threadClose(t);
        return;
    }
    // No thread: the queue is served by the caller's next look-up or reported here.
    std::lock_guard<std::mutex> guard(q.mutex);
    --q.running;
}

// Parses four decimal numbers of at most 255 separated by dots, nothing else.
bool parseStrictDotted(const char* text, uint32_t* out) {
    uint32_t value = 0;
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9') return false;
        uint32_t n = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + uint32_t(*p - '0');
            // Checking after each digit keeps n small, so a long run of digits cannot overflow.
            // The output is left untouched on failure.
            if (n > 255) return false;
            ++p;
        }
        value = value << 8 | n;
        if (i < 3 && *p++ != '.') return false;
    }
    if (*p) return false;
    *out = value;
    return true;
}

} // namespace

// ---- memory ----

void* NET_alloc(int size) {
    void* p = MEM_alloc("COMM::NetAlloc", size, MEMTYPE_HIGH);
    if (!p) SYS_fatal("COMM::NetAlloc - out of memory allocating %d bytes", size);
    std::memset(p, 0, size_t(size));
    return p;
}

void NET_free(void* block) {
    MEM_free(block);
}

// ---- locks ----

void NetLock_init(NetLock* lock) {
    lock = lockOrDefault(lock);
    lock->owner = 0;
    lock->depth = 0;
    lock->busy = 0;
}

void NetLock_delete(NetLock* lock) {
    NetLock_init(lock);
}

// Returns 1 when the lock was taken or was already this thread's, and 0 at once when another holds
// it. Each success needs its own NetLock_leave.
int NetLock_tryEnter(NetLock* lock) {
    lock = lockOrDefault(lock);
    uint32_t me = port::currentThreadId();
    if (lock->owner.load() == me) {
        ++lock->depth;
        return 1;
    }
    if (lock->busy.exchange(1) != 0) return 0;
    // The flag is a fast refusal; the section decides (its holder clears the flag on leaving).
    if (!lock->section.tryEnter()) return 0;
    lock->busy = 1;
    lock->owner = me;
    lock->depth = 1;
    return 1;
}

void NetLock_enter(NetLock* lock) {
    lock = lockOrDefault(lock);
    uint32_t me = port::currentThreadId();
    // Reading the owner without the section is enough: only this thread ever stores its own id
    // there, so a match means it already holds the lock.
    if (lock->owner.load() == me) {
        ++lock->depth;
        return;
    }
    lock->section.enter();
    lock->busy = 1;
    lock->owner = me;
    lock->depth = 1;
}

void NetLock_leave(NetLock* lock) {
    lock = lockOrDefault(lock);
    if (lock->depth > 1) {
        --lock->depth;
        return;
    }
    // The owner is cleared while the section is still held; done later, it could wipe out the id
    // of the next holder. The busy flag may be cleared late because it is only a hint, and
    // NetLock_tryEnter must still win the section.
    lock->owner = 0;
    lock->depth = 0;
    lock->section.leave();
    lock->busy = 0;
}

// ---- worker ----

uint32_t NET_now() {
    return port::timerNowMs();
}

// Returns 0 on the first call and -1 on later ones, which change nothing. The locks and the task
// table are ready before the worker starts, as it uses them straight away.
int NET_init() {
    if (gInitDone.exchange(true)) return -1;
    gTaskCount = 0;
    NetLock_init(nullptr);
    NetLock_init(&gTaskLock);
    // The service pass ignores its argument, but it has to be non-null or runTasks would drop the
    // task.
    gTasks[gTaskCount++] = NetWorkerTask{&socketServicePass, &gSockets};
    WsockData data;
    if (WSOCK_startup(0x0002, &data) == 0)
        gVersion = uint32_t(data.version & 0xFF) << 8 | (data.version >> 8);
    port::Thread* worker = port::threadCreate(&workerMain, nullptr, 0, port::kPriorityHighest);
    if (!worker) SYS_fatal("NET_init - the network worker thread could not be started");
    port::threadClose(worker);
    return 0;
}

uint32_t NET_interfaceVersion() {
    return gVersion;
}

// Runs a pass on the calling thread, waiting for one in progress elsewhere; callbacks that are due
// then run on this thread.
void NET_runTaskPass() {
    runTasks(true);
}

// ---- sockets ----

int NET_mapError(int result) {
    if (result >= 0) return result;
    switch (WSOCK_WSAGetLastError()) {
    case WSOCK_EWOULDBLOCK:
    case WSOCK_ECONNRESET:
        return 0;
    case WSOCK_ENETUNREACH:
    case WSOCK_EHOSTUNREACH:
        return NET_ERR_UNREACHABLE;
    case WSOCK_ENOTCONN:
        return NET_ERR_NOT_CONNECTED;
    case WSOCK_ECONNREFUSED:
        return NET_ERR_REFUSED;
    default:
        return NET_ERR_OTHER;
    }
}

// Null when the system gives no socket. The record belongs to the list and must be given up
// through NET_socketClose, never freed directly.
NetSocket* NET_socketCreate(int family, int type, int protocol) {
    int handle = WSOCK_socket(family, type, protocol);
    if (handle < 0) return nullptr;
    return wrapHandle(handle, family, type, protocol, NET_CONN_UNKNOWN);
}

// The socket is unlinked first so that no later pass finds it. The default lock is let go before
// the task lock is taken because the worker takes them in the other order; a caller outside a pass
// must therefore not hold the default lock. The caller must not use the record afterwards.
void NET_socketClose(NetSocket* socket) {
    if (!socket) return;
    NetLock_enter(nullptr);
    for (NetSocket** p = &gSockets; *p; p = &(*p)->next) {
        if (*p == socket) {
            *p = socket->next;
            break;
        }
    }
    NetLock_leave(nullptr);
    // Wait for a running service pass to end (a no-op from inside one: the lock is recursive).
    NetLock_enter(&gTaskLock);
    NetLock_leave(&gTaskLock);
    if (socket->handle != -1) {
        WSOCK_shutdown(socket->handle, WSOCK_SD_BOTH);
        WSOCK_closesocket(socket->handle);
        socket->handle = -1;
    }
    NetLock_enter(nullptr);
    socket->nextClosed = gClosed;
    gClosed = socket;
    NetLock_leave(nullptr);
}

int NET_socketShutdown(NetSocket* socket, int directions) {
    // Turns the directions 0, 1 and 2 into the bit masks 1, 2 and 3, so separate shutdowns of
    // receiving and sending add up to both.
    socket->shutdownBits |= uint8_t(directions + 1);
    WSOCK_shutdown(socket->handle, directions);
    return 0;
}

int NET_socketBind(NetSocket* socket, const WsockAddr* address, int length) {
    return NET_mapError(WSOCK_bind(socket->handle, address, length));
}

int NET_socketConnect(NetSocket* socket, const WsockAddr* address, int length) {
    // Forgets the previous attempt's outcome, so that NET_QUERY_STAT polls the new one. A result
    // of 0 may mean only that connecting has begun.
    socket->connState = NET_CONN_UNKNOWN;
    return NET_mapError(WSOCK_connect(socket->handle, address, length));
}

int NET_socketListen(NetSocket* socket, int backlog) {
    return NET_mapError(WSOCK_listen(socket->handle, backlog));
}

// Does not wait: null also means that no connection is pending. When an address is wanted, length
// must hold at least the size of a WsockAddr on entry.
NetSocket* NET_socketAccept(NetSocket* listening, WsockAddr* address, int* length) {
    if (!listening || listening->family != WSOCK_AF_INET) return nullptr;
    if (address && (!length || *length < int(sizeof(WsockAddr)))) return nullptr;
    int handle = WSOCK_accept(listening->handle, address, length);
    if (handle < 0) return nullptr;
    return wrapHandle(handle, listening->family, listening->type, listening->protocol,
                      NET_CONN_CONNECTED);
}

int NET_socketSend(NetSocket* socket, const void* data, int length, int flags, const WsockAddr* to,
                   int toLength) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (socket->type == WSOCK_SOCK_RAW) {
        // The data begin with an IPv4 header: its time to live becomes the socket's, and the
        // system writes a header of its own in front of the rest.
        if (length < 20) return NET_ERR_OTHER;
        // The low four bits of the first byte count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, the
        // smallest valid header.
        int headerLength = (bytes[0] & 0x0F) * 4;
        if (headerLength < 20 || headerLength > length) return NET_ERR_OTHER;
        int ttl = bytes[8];
        WSOCK_setsockopt(socket->handle, WSOCK_IPPROTO_IP, WSOCK_IP_TTL, &ttl, sizeof ttl);
        bytes += headerLength;
        length -= headerLength;
    }
    int r = to ? WSOCK_sendto(socket->handle, bytes, length, flags, to, toLength)
               : WSOCK_send(socket->handle, bytes, length, flags);
    return NET_mapError(r);
}

int NET_socketRecv(NetSocket* socket, void* buffer, int room, int flags, WsockAddr* from,
                   int* fromLength) {
    int r;
    if (from) {
        r = WSOCK_recvfrom(socket->handle, buffer, room, flags, from, fromLength);
        if (r >= 0) {
            uint32_t t = NET_now();
            // The arrival time goes into the address's spare bytes, high byte first;
            // NET_compareSockaddr leaves these bytes out for internet addresses.
            from->spare[0] = uint8_t(t >> 24);
            from->spare[1] = uint8_t(t >> 16);
            from->spare[2] = uint8_t(t >> 8);
            from->spare[3] = uint8_t(t);
        }
    } else {
        r = WSOCK_recv(socket->handle, buffer, room, flags);
    }
    // On a stream, 0 from the system is the end of the connection, whereas this function returns 0
    // for no data yet; hence the separate -1. An empty datagram still returns 0.
    if (r == 0 && socket->type == WSOCK_SOCK_STREAM) return -1; // the peer closed
    return NET_mapError(r);
}

int NET_socketQuery(NetSocket* socket, uint32_t code, void* out, int outLength) {
    if (out && outLength > 0) std::memset(out, 0, size_t(outLength));
    if (socket->handle == -1) return NET_ERR_OTHER;
    int n = outLength;
    switch (code) {
    case NET_QUERY_BIND:
        WSOCK_getsockname(socket->handle, static_cast<WsockAddr*>(out), &n);
        return 0;
    case NET_QUERY_CONN:
    case NET_QUERY_PEER:
        WSOCK_getpeername(socket->handle, static_cast<WsockAddr*>(out), &n);
        return 0;
    case NET_QUERY_STAT: {
        // Polls without waiting: an exception marks a failed connect and writability a finished
        // one. The outcome is kept, so select is not asked again until the next NET_socketConnect.
        if (socket->connState == NET_CONN_UNKNOWN) {
            WsockFdSet w{1, {socket->handle}}, e{1, {socket->handle}};
            WsockTimeval zero{0, 0};
            if (WSOCK_select(socket->handle + 1, nullptr, &w, &e, &zero) > 0) {
                if (e.count) socket->connState = NET_CONN_FAILED;
                if (w.count) socket->connState = NET_CONN_CONNECTED;
            }
        }
        // A connected state is checked against the system at every query, so a lost peer turns it
        // into a failure. The caller gets 1 for connected and 0 both for pending and for failed.
        if (socket->connState > 0) {
            WsockAddr peer;
            int len = sizeof peer;
            if (WSOCK_getpeername(socket->handle, &peer, &len) < 0 &&
                WSOCK_WSAGetLastError() == WSOCK_ENOTCONN)
                socket->connState = NET_CONN_FAILED;
        }
        return socket->connState > 0 ? 1 : 0;
    }
    default:
        return -1;
    }
}

// An interval of 0 or a null callback means no service. The callback runs inside a service pass
// with the task and default locks held, so a slow one holds up all other sockets' service; it may
// close its own socket.
void NET_socketSetCallback(NetSocket* socket, int kind, uint32_t intervalMs, void* user,
                           NetSocketCallback callback) {
    socket->spare = uint32_t(kind);
    socket->interval = intervalMs;
    socket->user = user;
    socket->callback = callback;
}

// ---- addresses ----

char* NET_formatAddr(uint32_t address, char* out, int room) {
    // The longest address takes 15 characters, so 16 bytes are needed with the closing zero.
    if (!out || room <= 15) return nullptr;
    std::snprintf(out, size_t(room), "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return out;
}

NetAddrText NET_addrToText(uint32_t address) {
    NetAddrText t;
    NET_formatAddr(address, t.text, sizeof t.text);
    return t;
}

// Needs exactly four numbers and returns 0 for anything else, which cannot be told from an
// all-zero address. Unlike parseStrictDotted, it wraps large numbers to 8 bits: 300 goes 3, 30,
// 300 & 0xFF = 44.
uint32_t NET_textToAddr(const char* text) {
    if (!text) return 0;
    uint32_t value = 0;
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9') return 0;
        uint32_t n = 0;
        while (*p >= '0' && *p <= '9')
            n = (n * 10 + uint32_t(*p++ - '0')) & 0xFF;
        value = value << 8 | n;
        if (i < 3 && *p++ != '.') return 0;
    }
    return *p ? 0 : value;
}

int NET_parseHostPort(uint32_t* address, int* port, int* port2, const char* text) {
    uint32_t value = 0, part = 0;
    int p1 = 0, p2 = 0, bits = 0;
    const char* p = text ? text : "";
    while (*p && uint8_t(*p) <= ' ')
        ++p;
    for (; (*p >= '0' && *p <= '9') || *p == '.'; ++p) {
        if (*p == '.') {
            value = (value | (part & 0xFF)) << 8;
            part = 0;
        } else {
            part = part * 10 + uint32_t(*p - '0');
        }
    }
    value |= part & 0xFF;
    if (value) bits |= 1;
    if (*p == ':') {
        bits |= 2;
        for (++p; *p >= '0' && *p <= '9'; ++p)
            p1 = (p1 * 10 + (*p - '0')) & 0xFFFFF;
        if (port2 && *p == ':') {
            bits |= 4;
            for (++p; *p >= '0' && *p <= '9'; ++p)
                p2 = (p2 * 10 + (*p - '0')) & 0xFFFFF;
        }
    }
    if (address) *address = value;
    if (port) *port = p1;
    if (port2) *port2 = p2;
    return bits;
}

// Stores port and address high byte first, as the network expects: port 3658 becomes the bytes 14
// and 74. Only the port's low 16 bits are kept.
WsockAddr NET_makeSockaddr(uint32_t address, int port) {
    WsockAddr a{};
    a.family = WSOCK_AF_INET;
    a.port[0] = uint8_t(port >> 8);
    a.port[1] = uint8_t(port);
    a.addr[0] = uint8_t(address >> 24);
    a.addr[1] = uint8_t(address >> 16);
    a.addr[2] = uint8_t(address >> 8);
    a.addr[3] = uint8_t(address);
    return a;
}

uint32_t NET_sockaddrAddress(const WsockAddr& a) {
    return uint32_t(a.addr[0]) << 24 | uint32_t(a.addr[1]) << 16 | uint32_t(a.addr[2]) << 8 |
           a.addr[3];
}

int NET_sockaddrPort(const WsockAddr& a) {
    return a.port[0] << 8 | a.port[1];
}

int NET_textToSockaddr(WsockAddr* out, const char* text) {
    uint32_t address = 0;
    int port = 0;
    int bits = NET_parseHostPort(&address, &port, nullptr, text);
    *out = NET_makeSockaddr(address, port);
    return bits;
}

// Tells only same (0) from different (1), not an order. For internet addresses the 6 bytes are the
// port and the address after it, so the time stamp from NET_socketRecv does not matter.
int NET_compareSockaddr(const WsockAddr* a, const WsockAddr* b) {
    if (a->family != b->family) return 1;
    size_t n = a->family == WSOCK_AF_INET ? 6 : 14;
    return std::memcmp(a->port, b->port, n) != 0 ? 1 : 0;
}

// ---- look-ups ----

NetHostLookup* NET_lookupHost(const char* name, int timeoutMs) {
    if (timeoutMs < 0 || !name) return nullptr;
    void* block = NET_alloc(sizeof(NetHostLookup));
    auto* l = new (block) NetHostLookup{};
    l->poll = &lookupPoll;
    l->release = &lookupLetGo;
    std::snprintf(l->name, sizeof l->name, "%s", name);
    bool numeric = *name != 0;
    for (const char* p = name; *p; ++p)
        if ((*p < '0' || *p > '9') && *p != '.') numeric = false;
    if (numeric) {
        uint32_t a = 0;
        bool ok = parseStrictDotted(name, &a);
        l->address = ok ? a : 0;
        l->state.store(ok ? NET_LOOKUP_FOUND : NET_LOOKUP_MALFORMED);
        l->releaseFlag.store(1); // no thread holds it
        return l;
    }
    queueLookup(l);
    return l;
}

int NET_lookupThreadsRunning() {
    LookupQueue& q = lookupQueue();
    std::lock_guard<std::mutex> guard(q.mutex);
    return q.running;
}

// ---- local address ----

int NET_localAddressFor(WsockAddr* out, int outLength, const WsockAddr* to, int toLength) {
    if (outLength != toLength) return -1;
    if (to->family != WSOCK_AF_INET || outLength < int(sizeof(WsockAddr))) {
        std::memset(out, 0, size_t(outLength));
        return -3;
    }
    *out = *to;
    std::memset(out->addr, 0, 4);
    NetSocket* s = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
    if (!s) return 0;
    if (NET_interfaceVersion() >= 0x200) {
        WsockAddr route{};
        uint32_t bytes = 0;
        if (WSOCK_WSAIoctl(s->handle, WSOCK_SIO_ROUTING_INTERFACE_QUERY, to, sizeof *to, &route,
                           sizeof route, &bytes) == 0) {
            // A loopback route means the destination is this machine itself, so its own address is
            // the answer.
            if (NET_sockaddrAddress(route) == 0x7F000001u)
                std::memcpy(out->addr, to->addr, 4);
            else
                std::memcpy(out->addr, route.addr, 4);
        }
    }
    // The fallback when the route query gave nothing. Connecting a datagram socket sends no
    // packet; it only makes the system choose a local address, which is then read back.
    if (NET_sockaddrAddress(*out) == 0 && WSOCK_connect(s->handle, to, toLength) == 0) {
        WsockAddr local{};
        int len = sizeof local;
        if (WSOCK_getsockname(s->handle, &local, &len) == 0) std::memcpy(out->addr, local.addr, 4);
    }
    NET_socketClose(s);
    return 0;
}

// The destination only serves to pick a route and nothing is sent to it. Returns 0 when no local
// address was found.
uint32_t NET_localAddress() {
    WsockAddr to = NET_makeSockaddr(0xC0A80101u, 79);
    WsockAddr out{};
    NET_localAddressFor(&out, sizeof out, &to, sizeof to);
    return NET_sockaddrAddress(out);
}
