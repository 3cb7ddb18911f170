// Shared set-up of the network library's tests: memory, the library started once, a manual clock,
// and small loopback helpers built on the library's own socket interface.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net_game_list.h"
#include "net/net_socket.h"
#include "platform/mem/mem.h"
#include "port/os/clock.h"

namespace nettest {

constexpr uint32_t kLoopback = 0x7F000001u;

// Memory and the library (the worker thread runs for the rest of the process), on the manual
// clock at a value away from 0.
class NetFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!MEMCLASS_get(0)) {
            ASSERT_GT(MEM_initmalloc(32 << 20), 0);
        }
        NET_init();
        port::manualClockSet(uint64_t(5000000) * 1000000ull);
        port::useManualClock();
    }
    void TearDown() override {
        WSOCK_setFinder(nullptr);
        WsockData data;
        WSOCK_startup(0x0002, &data);
        port::setClockSource(nullptr);
    }
    static void advanceMs(uint32_t ms) { port::manualClockAdvance(uint64_t(ms) * 1000000ull); }
    // Lets every socket's service run: the clock moves past the longest interval used here.
    static void pump(uint32_t ms = 101) {
        advanceMs(ms);
        NET_runTaskPass();
    }
    // Passes until `heard` holds, for at most about two seconds of real time: on a busy machine
    // a datagram sent on loopback can reach its socket only after the next pass has looked.
    template <class Heard> static bool pumpUntil(Heard heard, uint32_t ms = 101) {
        for (int i = 0; i < 2000; ++i) {
            pump(ms);
            if (heard()) return true;
            port::sleepMs(1);
        }
        return false;
    }
};

// A loopback stream port that refuses every connection. A socket bound there that does not
// listen holds it, so no listener (of this process or of another test running beside it) can
// take the port and answer instead: a port that was merely free a moment ago gives no such promise.
struct RefusingPort {
    NetSocket* socket = nullptr;
    WsockAddr address{};
    int port = 0;
    RefusingPort() {
        socket = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_STREAM, WSOCK_IPPROTO_TCP);
        WsockAddr any = NET_makeSockaddr(kLoopback, 0);
        NET_socketBind(socket, &any, sizeof any);
        NET_socketQuery(socket, NET_QUERY_BIND, &address, sizeof address);
        port = NET_sockaddrPort(address);
    }
    ~RefusingPort() { NET_socketClose(socket); }
};

// A UDP socket bound to an ephemeral loopback port that collects what arrives.
struct UdpSink {
    NetSocket* socket = nullptr;
    int port = 0;
    explicit UdpSink(uint32_t address = kLoopback, int bindPort = 0) {
        socket = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
        WsockAddr a = NET_makeSockaddr(address, bindPort);
        NET_socketBind(socket, &a, sizeof a);
        WsockAddr bound{};
        NET_socketQuery(socket, NET_QUERY_BIND, &bound, sizeof bound);
        port = NET_sockaddrPort(bound);
    }
    ~UdpSink() { NET_socketClose(socket); }
    struct Datagram {
        std::vector<uint8_t> bytes;
        uint32_t from;
        int fromPort;
    };
    std::vector<Datagram> drain() {
        std::vector<Datagram> out;
        for (;;) {
            uint8_t b[2048];
            WsockAddr from{};
            int len = sizeof from;
            int n = NET_socketRecv(socket, b, sizeof b, 0, &from, &len);
            if (n <= 0) return out;
            out.push_back({std::vector<uint8_t>(b, b + n), NET_sockaddrAddress(from),
                           NET_sockaddrPort(from)});
        }
    }
    void sendTo(uint32_t address, int toPort, const void* data, int length) {
        WsockAddr to = NET_makeSockaddr(address, toPort);
        NET_socketSend(socket, data, length, 0, &to, sizeof to);
    }
};

// The listing lines of a game list.
inline std::vector<std::string> lines(NetGameList* list, const char* product, const char* filter,
                                      int includeOwn = 1) {
    char out[1024];
    int n = NetGameList_query(list, product, filter, out, sizeof out, includeOwn);
    std::vector<std::string> result;
    for (const char* p = out; *p;) {
        const char* end = std::strchr(p, '\n');
        result.emplace_back(p, size_t(end - p));
        p = end + 1;
    }
    EXPECT_EQ(n, int(result.size()));
    return result;
}

// An entry packet as another machine sends it.
inline std::vector<uint8_t> packet(const char* product, const char* name, const char* info,
                                   const char* protocols, uint32_t instance, int interval = 30) {
    std::vector<uint8_t> p(NETGAMELIST_PACKET_SIZE, 0);
    std::memcpy(p.data(), "gQV", 3);
    p[3] = uint8_t(interval);
    p[4] = uint8_t(instance >> 24);
    p[7] = uint8_t(instance);
    std::strncpy(reinterpret_cast<char*>(&p[8]), product, 31);
    std::strncpy(reinterpret_cast<char*>(&p[40]), name, 31);
    std::strncpy(reinterpret_cast<char*>(&p[72]), info, 31);
    std::strncpy(reinterpret_cast<char*>(&p[104]), protocols, 119);
    return p;
}

} // namespace nettest
