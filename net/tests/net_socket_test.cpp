/*
 * Checks the network library from address text and error codes up to loopback sockets, service
 * callbacks and the lock. Failures in the socket library are staged with finders that withhold or
 * replace functions and pass the remaining requests to the system finder. Connections, reads and
 * name lookups finish in their own time, so the tests poll with short sleeps and a bounded number
 * of tries, and a broken case fails instead of hanging. File-level counters and flags link the
 * replaced functions and hooks to the tests.
 */
#include <atomic>
#include <thread>

#include "net/tests/net_test_support.h"
#include "port/os/thread.h"

using nettest::kLoopback;
using nettest::NetFixture;

namespace {

TEST(NetAddressText, TextToAddressTakesEachNumberModulo256) {
    struct Case {
        const char* text;
        uint32_t address;
    } cases[] = {
        {"10.0.0.300", 0x0A00002Cu},
        {"10.0.0.3", 0x0A000003u},
        {"192.168.1.1", 0xC0A80101u},
        {"10.0.0.3:3658", 0},
        {"1.2.3", 0},
        {"", 0},
        {"a.b.c.d", 0},
        {"1..2.3", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NET_textToAddr(c.text), c.address) << c.text;
}

TEST(NetAddressText, ParseHostPortReportsWhatWasRead) {
    struct Case {
        const char* text;
        bool askSecond;
        int bits;
        uint32_t address;
        int port, port2;
    } cases[] = {
        {":3658:3658", true, 6, 0, 3658, 3658},
        {"10.1.2.3:3658", true, 3, 0x0A010203u, 3658, 0},
        {"10.1.2.3", true, 1, 0x0A010203u, 0, 0},
        {" \t\r10.1.2.3:1:2", false, 3, 0x0A010203u, 1, 0},
        {"10.1.2.3::7", true, 7, 0x0A010203u, 0, 7},
        {"", true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from 99 proves that parts missing from the text are written as 0 and not left
        // alone.
        uint32_t a = 99;
        int p = 99, p2 = 99;
        // With a null second port pointer, a second port in the text is ignored and its bit stays
        // clear.
        EXPECT_EQ(NET_parseHostPort(&a, &p, c.askSecond ? &p2 : nullptr, c.text), c.bits) << c.text;
        EXPECT_EQ(a, c.address) << c.text;
        EXPECT_EQ(p, c.port) << c.text;
        if (c.askSecond) {
            EXPECT_EQ(p2, c.port2) << c.text;
        }
    }
    WsockAddr sa;
    EXPECT_EQ(NET_textToSockaddr(&sa, "127.0.0.1:3658"), 3);
    WsockAddr expected = NET_makeSockaddr(kLoopback, 3658);
    EXPECT_EQ(NET_compareSockaddr(&sa, &expected), 0);
    // One changed bit in the port must be enough to make the addresses differ.
    expected.port[1] ^= 1;
    EXPECT_NE(NET_compareSockaddr(&sa, &expected), 0);
}

TEST(NetAddressText, EachCallHasItsOwnText) {
    // Both results are held at once before either is checked, so a buffer shared between calls
    // would show up as the second address in both.
    NetAddrText a = NET_addrToText(0xC0A80101u);
    NetAddrText b = NET_addrToText(0x0A000001u);
    EXPECT_STREQ(a.text, "192.168.1.1");
    EXPECT_STREQ(b.text, "10.0.0.1");
    // The longest address has 15 characters and needs 16 bytes with its terminator. A room of 15
    // is refused with null instead of cutting the text short.
    char room[16];
    EXPECT_EQ(NET_formatAddr(0xFFFFFFFFu, room, 15), nullptr);
    EXPECT_STREQ(NET_formatAddr(0xFFFFFFFFu, room, 16), "255.255.255.255");
    // Threads formatting at once never see each other's text.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Every thread formats an address with its own last number, so text leaking from another
    // thread cannot match.
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                std::string expect = "10.0.0." + std::to_string(t);
                if (expect != NET_addrToText(0x0A000000u | t).text) ++wrong;
            }
        });
    }
    // The threads hold a reference to wrong, so they must end before it is read and goes out of
    // scope.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(NetErrors, SocketErrorsMapToLibraryCodes) {
    struct Case {
        int lastError;
        int mapped;
    } cases[] = {
        {WSOCK_EWOULDBLOCK, 0},
        {WSOCK_ECONNRESET, 0},
        {WSOCK_ENETUNREACH, NET_ERR_UNREACHABLE},
        {WSOCK_EHOSTUNREACH, NET_ERR_UNREACHABLE},
        {WSOCK_ENOTCONN, NET_ERR_NOT_CONNECTED},
        {WSOCK_ECONNREFUSED, NET_ERR_REFUSED},
        {WSOCK_EACCES, NET_ERR_OTHER},
    };
    // The last error belongs to the socket library, so that is started before the codes are set.
    WsockData data;
    ASSERT_EQ(WSOCK_startup(0x0002, &data), 0);
    for (const Case& c : cases) {
        WSOCK_setLastError(c.lastError);
        // A result of -1 makes NET_mapError look at the last error. Would-block and connection
        // reset both come back as 0, so callers do not see them as failures.
        EXPECT_EQ(NET_mapError(-1), c.mapped) << c.lastError;
    }
    // A result that is not a failure passes through unchanged, whatever error was set last.
    EXPECT_EQ(NET_mapError(17), 17);
}

// Finders that take the socket library apart.
WsockProc noLibrary(const char*, const char*) {
    return nullptr;
}
WsockProc noSocketCall(const char* library, const char* function) {
    // The null check comes first because strcmp must not be given a null name.
    if (function && std::strcmp(function, "socket") == 0) return nullptr;
    return WSOCK_systemFinder(library, function);
}
int gStartupCalls = 0;
int failSecondStartup(uint16_t version, WsockData* data) {
    // The first call goes to the real library and later ones fail, so the test must reset the
    // counter before it starts.
    if (++gStartupCalls > 1) return WSOCK_EINVAL;
    // Taken from the system finder, since the installed one would hand back this very function.
    auto real = reinterpret_cast<WsockStartupFn>(WSOCK_systemFinder("ws2_32.dll", "WSAStartup"));
    return real(version, data);
}
WsockProc flakyStartup(const char* library, const char* function) {
    if (function && std::strcmp(function, "WSAStartup") == 0)
        return reinterpret_cast<WsockProc>(&failSecondStartup);
    return WSOCK_systemFinder(library, function);
}

class NetBinding : public NetFixture {};

TEST_F(NetBinding, MissingLibraryOrFunctionFailsThroughTheStubs) {
    WsockData data;
    WSOCK_setFinder(&noLibrary);
    EXPECT_EQ(WSOCK_startup(0x0002, &data), WSOCK_EINVAL);
    EXPECT_EQ(NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP), nullptr);
    // With no library to ask, the stub reports no error.
    EXPECT_EQ(WSOCK_WSAGetLastError(), 0);
    // A lookup is still handed out without a library. It ends as not found, and the caller
    // releases it as usual.
    NetHostLookup* l = NET_lookupHost("localhost", 100);
    for (int i = 0; i < 2000 && l->poll(l) == NET_LOOKUP_PENDING; ++i)
        port::sleepMs(1);
    EXPECT_EQ(l->poll(l), NET_LOOKUP_NOT_FOUND);
    l->release(l);

    WSOCK_setFinder(&noSocketCall);
    // One missing function does not fail startup; the failure shows only when that function is
    // needed, here as a null socket.
    EXPECT_EQ(WSOCK_startup(0x0002, &data), 0);
    EXPECT_EQ(NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP), nullptr);
    // This interface has no event calls, so it reads as the old version whatever it says.
    EXPECT_EQ(data.version, 0x0101);
}

TEST_F(NetBinding, FailedStartupAfterASuccessHandsBackTheFirstData) {
    gStartupCalls = 0;
    WSOCK_setFinder(&flakyStartup);
    WsockData first, second;
    ASSERT_EQ(WSOCK_startup(0x0002, &first), 0);
    // The fill differs from real startup data, so the comparison below can pass only if the first
    // data was copied in.
    std::memset(&second, 0xAA, sizeof second);
    EXPECT_EQ(WSOCK_startup(0x0002, &second), 0);
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
    // Both attempts are counted, but only the one the library accepted counts as a success,
    // although each returned 0 to its caller.
    EXPECT_EQ(WSOCK_startupCalls(), 2);
    EXPECT_EQ(WSOCK_startupSuccesses(), 1);
    EXPECT_EQ(NET_init(), -1) << "the library starts once per process";
}

class NetLookup : public NetFixture {};

TEST_F(NetLookup, NumericNamesAnswerAtOnceWithoutAThread) {
    // A timeout of -1 is refused with null, even for a name that needs no lookup.
    EXPECT_EQ(NET_lookupHost("10.0.0.3", -1), nullptr);
    struct Case {
        const char* name;
        int32_t state;
        uint32_t address;
    } cases[] = {{"10.0.0.300", NET_LOOKUP_MALFORMED, 0},
                 {"10.0.0.3", NET_LOOKUP_FOUND, 0x0A000003u},
                 {"10.0.0", NET_LOOKUP_MALFORMED, 0},
                 {"10.0.0.3.", NET_LOOKUP_MALFORMED, 0}};
    for (const Case& c : cases) {
        NetHostLookup* l = NET_lookupHost(c.name, 30);
        ASSERT_NE(l, nullptr);
        // Polled once with no wait, so the answer must be there as soon as the lookup is returned.
        EXPECT_EQ(l->poll(l), c.state) << c.name;
        EXPECT_EQ(l->address, c.address) << c.name;
        l->release(l);
    }
    EXPECT_EQ(NET_lookupThreadsRunning(), 0);
}

// A name service that answers only when let go, counting the questions in flight.
std::atomic<int> gInFlight{0}, gMostInFlight{0};
std::atomic<bool> gAnswer{false};
const WsockHostEnt* slowHostByName(const char*) {
    // Several lookup threads are in here at once, so each needs its own result to point to.
    static thread_local WsockHostEnt e = {{10, 9, 8, 7}};
    int now = ++gInFlight;
    // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends when
    // this thread has stored its count or another has stored one at least as high.
    for (int seen = gMostInFlight; now > seen && !gMostInFlight.compare_exchange_weak(seen, now);) {
    }
    // Holding the answer back keeps the threads busy, which lets the test see how many run at the
    // same time.
    while (!gAnswer)
        port::sleepMs(1);
    --gInFlight;
    return &e;
}
WsockProc slowNames(const char* library, const char* function) {
    if (function && std::strcmp(function, "gethostbyname") == 0)
        return reinterpret_cast<WsockProc>(&slowHostByName);
    return WSOCK_systemFinder(library, function);
}

TEST_F(NetLookup, NameLookupsRunOnABoundedSetOfThreads) {
    WsockData data;
    WSOCK_setFinder(&slowNames);
    ASSERT_EQ(WSOCK_startup(0x0002, &data), 0);
    // Must be false before the first lookup starts, or early names would be answered at once and
    // the threads never fill up.
    gAnswer = false;
    std::vector<NetHostLookup*> lookups;
    for (int i = 0; i < 12; ++i)
        lookups.push_back(NET_lookupHost(("host" + std::to_string(i) + ".example").c_str(), 30));
    // Gives the threads time to pick up names, so that the limit is tested under load.
    for (int i = 0; i < 200 && gInFlight < NET_MAX_LOOKUP_THREADS; ++i)
        port::sleepMs(1);
    EXPECT_LE(NET_lookupThreadsRunning(), NET_MAX_LOOKUP_THREADS);
    EXPECT_EQ(lookups[11]->poll(lookups[11]), NET_LOOKUP_PENDING);
    // An owner letting go while its name still waits is fine.
    lookups[10]->release(lookups[10]);
    // Lets all the waiting calls return; threads that become free go on to the queued names.
    gAnswer = true;
    for (int i = 0; i < 9; ++i) {
        for (int k = 0; k < 2000 && lookups[i]->poll(lookups[i]) == NET_LOOKUP_PENDING; ++k)
            port::sleepMs(1);
        EXPECT_EQ(lookups[i]->poll(lookups[i]), NET_LOOKUP_FOUND);
        EXPECT_EQ(lookups[i]->address, 0x0A090807u);
        lookups[i]->release(lookups[i]);
    }
    lookups[11]->release(lookups[11]);
    // Checks the peak seen inside the name service itself, not just the library's own count of its
    // threads.
    EXPECT_LE(gMostInFlight.load(), NET_MAX_LOOKUP_THREADS);
    // Threads end on their own some time after the last answer, so the count is waited for.
    for (int i = 0; i < 2000 && NET_lookupThreadsRunning() > 0; ++i)
        port::sleepMs(1);
    EXPECT_EQ(NET_lookupThreadsRunning(), 0);
}

class NetSockets : public NetFixture {};

TEST_F(NetSockets, StreamConnectsSendsAndSeesThePeerClose) {
    NetSocket* server = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_STREAM, WSOCK_IPPROTO_TCP);
    ASSERT_NE(server, nullptr);
    // Port 0 asks for any free port. The query below finds out which one, and the client connects
    // to that.
    WsockAddr any = NET_makeSockaddr(kLoopback, 0);
    ASSERT_EQ(NET_socketBind(server, &any, sizeof any), 0);
    ASSERT_EQ(NET_socketListen(server, 4), 0);
    WsockAddr bound{};
    EXPECT_EQ(NET_socketQuery(server, NET_QUERY_BIND, &bound, sizeof bound), 0);
    // An unknown query code is answered with -1.
    EXPECT_EQ(NET_socketQuery(server, 0x41424344u, nullptr, 0), -1);

    NetSocket* client = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_STREAM, WSOCK_IPPROTO_TCP);
    EXPECT_EQ(NET_socketConnect(client, &bound, sizeof bound), 0) << "pending reads as 0";
    NetSocket* accepted = nullptr;
    WsockAddr peer{};
    int peerLength = sizeof peer;
    // Accept does not wait; it returns null until the connection has arrived.
    for (int i = 0; i < 2000 && !accepted; ++i) {
        accepted = NET_socketAccept(server, &peer, &peerLength);
        if (!accepted) port::sleepMs(1);
    }
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(NET_sockaddrAddress(peer), kLoopback);
    // The status reads 0 while the connection is still being made and 1 once it is up.
    int stat = 0;
    for (int i = 0; i < 2000 && stat == 0; ++i)
        stat = NET_socketQuery(client, NET_QUERY_STAT, 0, 0);
    EXPECT_EQ(stat, 1);

    EXPECT_EQ(NET_socketSend(client, "hello", 5, 0, nullptr, 0), 5);
    // Zero-filled so that the five bytes read are also a terminated string.
    char got[16] = {};
    int n = 0;
    for (int i = 0; i < 2000 && n == 0; ++i)
        n = NET_socketRecv(accepted, got, sizeof got, 0, 0, 0);
    EXPECT_EQ(n, 5);
    EXPECT_STREQ(got, "hello");
    EXPECT_EQ(NET_socketRecv(accepted, got, sizeof got, 0, 0, 0), 0) << "nothing waiting";
    NET_socketClose(client);
    n = 0;
    for (int i = 0; i < 2000 && n == 0; ++i)
        n = NET_socketRecv(accepted, got, sizeof got, 0, 0, 0);
    // Since 0 already means that nothing is waiting, the close has to be reported as -1.
    EXPECT_EQ(n, -1) << "a zero-byte read is the peer's close";
    NET_socketClose(accepted);
    NET_socketClose(server);
    char q[16];
    // Reading the closed socket relies on its record outliving the close, which the service
    // callback test below checks.
    EXPECT_EQ(NET_socketQuery(server, NET_QUERY_BIND, q, sizeof q), NET_ERR_OTHER);
}

TEST_F(NetSockets, RefusedConnectionKeepsReadingAsNotConnected) {
    nettest::RefusingPort refusing;
    NetSocket* s = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_STREAM, WSOCK_IPPROTO_TCP);
    int r = NET_socketConnect(s, &refusing.address, sizeof refusing.address);
    // The refusal may arrive during the call or only later, so both results are accepted.
    EXPECT_TRUE(r == 0 || r == NET_ERR_REFUSED) << r;
    // Repeated queries give a late refusal time to arrive and check that it never turns into a
    // connected reading. Pending and failed both read as 0; only connState tells them apart.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(NET_socketQuery(s, NET_QUERY_STAT, nullptr, 0), 0);
        port::sleepMs(1);
    }
    EXPECT_EQ(s->connState, NET_CONN_FAILED);
    NET_socketClose(s);
}

TEST_F(NetSockets, LocalAddressTowardsLoopbackAndFormErrors) {
    WsockAddr to = NET_makeSockaddr(kLoopback, 4000), out{};
    EXPECT_EQ(NET_localAddressFor(&out, sizeof out, &to, sizeof to), 0);
    EXPECT_EQ(NET_sockaddrAddress(out), kLoopback);
    EXPECT_EQ(NET_sockaddrPort(out), 4000) << "the port stays";
    // A target length of 8 is too short for an address and gives -1.
    EXPECT_EQ(NET_localAddressFor(&out, sizeof out, &to, 8), -1);
    WsockAddr other = to;
    other.family = 23;
    EXPECT_EQ(NET_localAddressFor(&out, sizeof out, &other, sizeof other), -3);
    // The failed call also clears the earlier answer, so a stale address is not taken for a new
    // one.
    EXPECT_EQ(out.family, 0);
}

// Service callbacks: counting calls, and closing the socket from inside its own callback.
struct Served {
    std::atomic<int> calls{0};
    bool closeInside = false;
};
void serviceCount(NetSocket* s, int, void* user) {
    auto* served = static_cast<Served*>(user);
    ++served->calls;
    // The socket is closed while the service pass that called this is still working with it, which
    // is why its record may not be freed at once.
    if (served->closeInside) NET_socketClose(s);
}
std::atomic<void*> gWatched{nullptr};
std::atomic<int> gWatchedFreed{0};
void watchFree(MemHookInfo* info) {
    // Only the pointer is compared; the block's contents are not touched.
    if (info->data == gWatched.load()) ++gWatchedFreed;
}

TEST_F(NetSockets, ServiceCallbacksRunByIntervalAndClosedRecordsOutliveAPass) {
    Served served;
    NetSocket* s = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
    // Due every 100 ms. The first pump passes that mark, 50 ms more does not, and a further 60
    // makes 110 since the first call, so the second one runs.
    NET_socketSetCallback(s, 2, 100, &served, &serviceCount);
    pump(101);
    EXPECT_EQ(served.calls, 1);
    pump(50);
    EXPECT_EQ(served.calls, 1) << "not due again yet";
    pump(60);
    EXPECT_EQ(served.calls, 2);

    // The address and counter are set before the hook goes in, so it never compares against an old
    // pointer.
    gWatched = s;
    gWatchedFreed = 0;
    MEM_sethooks(nullptr, nullptr, &watchFree, nullptr);
    served.closeInside = true;
    pump(101);
    EXPECT_EQ(served.calls, 3);
    // The handle marks the socket as closed at once, while the record can still be read.
    EXPECT_EQ(s->handle, -1);
    EXPECT_EQ(gWatchedFreed.load(), 0) << "freed only after the next pass";
    pump(101);
    EXPECT_EQ(served.calls, 3) << "a closed socket is not served";
    EXPECT_EQ(gWatchedFreed.load(), 1);
    // The hook is taken out again so that frees in later tests do not reach it.
    MEM_sethooks(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(NetSockets, LockIsRecursiveAndTriedWithoutWaiting) {
    NetLock lock;
    NetLock_init(&lock);
    EXPECT_EQ(NetLock_tryEnter(&lock), 1);
    EXPECT_EQ(NetLock_tryEnter(&lock), 1);
    int other = -1;
    // Tried from another thread because the owner would get in again every time. Joining at once
    // makes the result ready to read.
    std::thread([&] { other = NetLock_tryEnter(&lock); }).join();
    EXPECT_EQ(other, 0);
    NetLock_leave(&lock);
    std::thread([&] { other = NetLock_tryEnter(&lock); }).join();
    EXPECT_EQ(other, 0) << "still held once";
    NetLock_leave(&lock);
    std::thread([&] {
        other = NetLock_tryEnter(&lock);
        // The thread that got the lock must also leave it, so that nobody holds it when it is
        // deleted.
        if (other) NetLock_leave(&lock);
    }).join();
    EXPECT_EQ(other, 1);
    NetLock_delete(&lock);
}

} // namespace
