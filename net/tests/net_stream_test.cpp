// The stream ("TCP") and simple datagram ("SRP") transports on real loopback sockets: the wire
// as a hand-driven peer sees it, what each refuses, and long runs of records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net_srp.h"
#include "net/net_tcp.h"
#include "net/net_transport.h"
#include "net/tests/net_test_support.h"
#include "net/tests/transport_test_support.h"

namespace {

using nettest::kLoopback;
using nettest::UdpSink;
using Bytes = std::vector<uint8_t>;

class StreamTransport : public transporttest::TransportFixture {
  protected:
    // A listener and a connector, both connected.
    std::pair<NetTransport*, NetTransport*> tcpPair() {
        NetTransport* a = make(NetTcp_create(254, 32, 32));
        NetTransport* b = make(NetTcp_create(254, 32, 32));
        EXPECT_EQ(a->ops->listen(a, ":0"), 0);
        std::string to = "127.0.0.1:" + std::to_string(NetTcp_info(a).boundPort);
        EXPECT_EQ(b->ops->connect(b, to.c_str()), 0);
        EXPECT_TRUE(transporttest::connectBoth(a, b, &NetTcp_update));
        return {a, b};
    }
};

TEST_F(StreamTransport, AnIdleTcpPairSendsEmptyPacketsAndDeliversNothing) {
    const auto ab = tcpPair();
    NetTransport *a = ab.first, *b = ab.second;
    for (int i = 0; i < 20; ++i) {
        advanceMs(30);
        NetTcp_update(a);
        NetTcp_update(b);
        port::sleepMs(1);
    }
    NetTcp_update(a);
    NetTcp_update(b);
    EXPECT_GE(NetTcp_info(a).keepAlives, 3u);
    EXPECT_GE(NetTcp_info(b).keepAlives, 3u);
    EXPECT_EQ(a->ops->peek(a, nullptr, 0, nullptr), -7);
    EXPECT_EQ(b->ops->receive(b, nullptr, 0, nullptr), -7);
    EXPECT_EQ(a->ops->status(a), NET_TRANSPORT_CONNECTED);
}

TEST_F(StreamTransport, SendsAreCheckedAgainstStateAndRoom) {
    NetTransport* idle = make(NetTcp_create(254, 32, 32));
    const Bytes data(300, 7);
    EXPECT_EQ(idle->ops->send(idle, data.data(), 10, 0), -2);
    EXPECT_EQ(idle->ops->connect(idle, "127.0.0.1"), -3); // no port
    EXPECT_EQ(idle->ops->listen(idle, "10.0.0.1"), -3);
    const auto ab = tcpPair();
    NetTransport *a = ab.first, *b = ab.second;
    EXPECT_EQ(a->ops->listen(a, ":0"), -2);
    EXPECT_EQ(b->ops->send(b, data.data(), 300, 0), -6);
    EXPECT_EQ(b->ops->send(b, data.data(), 257, 0), -6);
    EXPECT_GE(b->ops->send(b, data.data(), 256, 0), 1);
    Bytes got(300);
    ASSERT_TRUE(
        transporttest::pollUntil([&] { return a->ops->peek(a, nullptr, 0, nullptr) >= 0; }));
    EXPECT_EQ(a->ops->receive(a, got.data(), 300, nullptr), 256);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 256), Bytes(256, 7));
}

// A peer that is not one of ours writes raw lengths: what no entry holds ends the connection
// before anything past it is read.
TEST_F(StreamTransport, ALengthPrefixPastTheEntryClosesTheConnection) {
    struct Case {
        int length;
        bool delivered;
    };
    for (Case c : {Case{258, true}, Case{259, false}, Case{0xFFFF, false}}) {
        NetTransport* a = make(NetTcp_create(254, 32, 32));
        ASSERT_EQ(a->ops->listen(a, ":0"), 0);
        NetSocket* raw = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_STREAM, WSOCK_IPPROTO_TCP);
        WsockAddr to = NET_makeSockaddr(kLoopback, NetTcp_info(a).boundPort);
        NET_socketConnect(raw, &to, sizeof to);
        ASSERT_TRUE(transporttest::pollUntil([&] {
            NetTcp_update(a);
            return NetTcp_info(a).state == NETTCP_CONNECTED;
        }));
        Bytes wire(size_t(2 + c.length), 0x5A);
        wire[0] = uint8_t(c.length);
        wire[1] = uint8_t(c.length >> 8);
        size_t off = 0;
        ASSERT_TRUE(transporttest::pollUntil([&] {
            int n = NET_socketSend(raw, wire.data() + off, int(wire.size() - off), 0, nullptr, 0);
            if (n > 0) off += size_t(n);
            NetTcp_update(a);
            return off == wire.size() || NetTcp_info(a).state != NETTCP_CONNECTED;
        }));
        transporttest::pollUntil([&] {
            NetTcp_update(a);
            return a->ops->peek(a, nullptr, 0, nullptr) >= 0 ||
                   NetTcp_info(a).state != NETTCP_CONNECTED;
        });
        EXPECT_EQ(a->ops->peek(a, nullptr, 0, nullptr), c.delivered ? c.length : -7) << c.length;
        EXPECT_EQ(NetTcp_info(a).state, c.delivered ? NETTCP_CONNECTED : NETTCP_CLOSED);
        EXPECT_EQ(NetTcp_info(a).refusedLength, c.delivered ? 0u : 1u);
        NET_socketClose(raw);
    }
}

TEST_F(StreamTransport, TenThousandRecordsArriveOnceAndInOrderOverTcp) {
    const auto ab = tcpPair();
    NetTransport *a = ab.first, *b = ab.second;
    EXPECT_TRUE(transporttest::streamRecords(b, a, 10000, [&](int idle) {
        NetTcp_update(a);
        NetTcp_update(b);
        if (idle > 16) port::sleepMs(1);
    }));
}

class SimpleDatagram : public StreamTransport {
  protected:
    // A listener on an ephemeral port and a hand-driven peer connected to it.
    NetTransport* listenerWithPeer(UdpSink& peer) {
        NetTransport* t = make(NetSrp_create(254, 32, 32));
        EXPECT_EQ(t->ops->listen(t, ":0"), 0);
        port_ = NetSrp_info(t).boundPort;
        tell(peer, t, {NETSRP_CONNECT});
        auto got = hear(peer, t);
        EXPECT_EQ(got, Bytes{NETSRP_ACCEPT});
        EXPECT_EQ(NetSrp_info(t).state, NETSRP_CONNECTED);
        return t;
    }
    void tell(UdpSink& peer, NetTransport* t, const Bytes& d) {
        peer.sendTo(kLoopback, port_, d.data(), int(d.size()));
        transporttest::pollUntil(
            [&] {
                NetSrp_update(t);
                return NetSrp_info(t).state != NETSRP_LISTENING;
            },
            20);
    }
    // The next datagram the peer hears, updating the transport meanwhile (empty when none).
    Bytes hear(UdpSink& peer, NetTransport* t, uint32_t ms = 0) {
        Bytes got;
        transporttest::pollUntil(
            [&] {
                advanceMs(ms);
                NetSrp_update(t);
                for (auto& d : peer.drain())
                    if (got.empty()) got = d.bytes;
                return !got.empty();
            },
            200);
        return got;
    }
    // A listener and a connector (on ports of their own), both connected.
    std::pair<NetTransport*, NetTransport*> srpPair() {
        NetTransport* a = make(NetSrp_create(254, 32, 32));
        NetTransport* b = make(NetSrp_create(254, 32, 32));
        EXPECT_EQ(a->ops->listen(a, ":0"), 0);
        std::string to = "127.0.0.1:0:" + std::to_string(NetSrp_info(a).boundPort);
        EXPECT_EQ(b->ops->connect(b, to.c_str()), 0);
        EXPECT_TRUE(transporttest::connectBoth(a, b, &NetSrp_update));
        return {a, b};
    }
    int port_ = 0;
};

TEST_F(SimpleDatagram, OneReliablePacketIsInFlightUntilItsAcknowledgementComes) {
    UdpSink peer;
    NetTransport* t = listenerWithPeer(peer);
    const Bytes first{1, 2, 3}, second{4, 5};
    EXPECT_EQ(t->ops->send(t, first.data(), 3, 0), 1);
    EXPECT_EQ(t->ops->send(t, second.data(), 2, 0), 2);
    EXPECT_EQ(hear(peer, t), (Bytes{NETSRP_RELIABLE, 1, 2, 3}));
    EXPECT_TRUE(hear(peer, t).empty()); // the second waits
    // No acknowledgement: the first goes again after 250 ms, not before.
    advanceMs(249);
    EXPECT_TRUE(hear(peer, t).empty());
    EXPECT_EQ(hear(peer, t, 1), (Bytes{NETSRP_RELIABLE, 1, 2, 3}));
    EXPECT_EQ(NetSrp_info(t).resends, 1u);
    tell(peer, t, {NETSRP_ACK + 1}); // the wrong number releases nothing
    EXPECT_EQ(NetSrp_info(t).queued, 2);
    tell(peer, t, {NETSRP_ACK + 0});
    EXPECT_EQ(hear(peer, t), (Bytes{NETSRP_RELIABLE + 1, 4, 5}));
    EXPECT_EQ(NetSrp_info(t).queued, 1);
}

TEST_F(SimpleDatagram, ARepeatIsAcknowledgedAgainAndStoredOnce) {
    UdpSink peer;
    NetTransport* t = listenerWithPeer(peer);
    tell(peer, t, {NETSRP_RELIABLE + 0, 9});
    EXPECT_EQ(hear(peer, t), Bytes{NETSRP_ACK + 0});
    tell(peer, t, {NETSRP_RELIABLE + 0, 9}); // its acknowledgement was lost
    EXPECT_EQ(hear(peer, t), Bytes{NETSRP_ACK + 0});
    tell(peer, t, {NETSRP_RELIABLE + 2, 8}); // out of order: dropped without a reply
    EXPECT_TRUE(hear(peer, t).empty());
    tell(peer, t, {NETSRP_UNRELIABLE + 5, 6}); // the side channel: stored, not acknowledged
    EXPECT_TRUE(hear(peer, t).empty());
    uint8_t got[8];
    EXPECT_EQ(t->ops->receive(t, got, 8, nullptr), 1);
    EXPECT_EQ(got[0], 9);
    EXPECT_EQ(t->ops->receive(t, got, 8, nullptr), 1);
    EXPECT_EQ(got[0], 6);
    EXPECT_EQ(t->ops->receive(t, got, 8, nullptr), -7);
    EXPECT_EQ(NetSrp_info(t).duplicates, 1u);
}

// Every connect request of the peer is answered, also once connected; another machine is not
// answered and cannot put packets into the transport.
TEST_F(SimpleDatagram, OnlyThePeerIsAnsweredAndHeard) {
    UdpSink peer, stranger;
    NetTransport* t = listenerWithPeer(peer);
    tell(peer, t, {NETSRP_CONNECT});
    EXPECT_EQ(hear(peer, t), Bytes{NETSRP_ACCEPT});
    for (const Bytes& d : {Bytes{NETSRP_CONNECT}, Bytes{NETSRP_RELIABLE + 0, 1},
                           Bytes{NETSRP_UNRELIABLE, 2}, Bytes{NETSRP_DISCONNECT}})
        tell(stranger, t, d);
    EXPECT_TRUE(hear(stranger, t).empty());
    EXPECT_EQ(t->ops->peek(t, nullptr, 0, nullptr), -7);
    EXPECT_EQ(NetSrp_info(t).state, NETSRP_CONNECTED);
    EXPECT_EQ(NetSrp_info(t).strangers, 4u);
    // An oversized datagram from the peer is dropped, not read past its entry.
    tell(peer, t, Bytes(600, NETSRP_UNRELIABLE));
    EXPECT_EQ(NetSrp_info(t).oversized, 1u);
    EXPECT_EQ(t->ops->peek(t, nullptr, 0, nullptr), -7);
    tell(peer, t, {NETSRP_DISCONNECT});
    EXPECT_EQ(NetSrp_info(t).state, NETSRP_CLOSED);
    EXPECT_EQ(t->ops->status(t), NET_TRANSPORT_IDLE);
}

TEST_F(SimpleDatagram, SendsAreCheckedAgainstStateAndRoom) {
    UdpSink peer;
    NetTransport* idle = make(NetSrp_create(254, 32, 32));
    const Bytes data(300, 1);
    EXPECT_EQ(idle->ops->send(idle, data.data(), 4, 0), -2);
    EXPECT_EQ(idle->ops->connect(idle, ":5"), -3);
    EXPECT_EQ(idle->ops->listen(idle, "127.0.0.1"), -3);
    NetTransport* t = listenerWithPeer(peer);
    EXPECT_EQ(t->ops->send(t, data.data(), 258, 0), -6);
    EXPECT_EQ(t->ops->send(t, data.data(), 258, 1), -6);
    EXPECT_EQ(t->ops->send(t, data.data(), 257, 1), 1);
    Bytes got = hear(peer, t);
    ASSERT_EQ(got.size(), 258u);
    EXPECT_EQ(got[0], NETSRP_UNRELIABLE);
}

TEST_F(SimpleDatagram, TenThousandRecordsArriveOnceAndInOrder) {
    const auto ab = srpPair();
    NetTransport *a = ab.first, *b = ab.second;
    EXPECT_TRUE(transporttest::streamRecords(b, a, 10000, [&](int idle) {
        NetSrp_update(a);
        NetSrp_update(b);
        if (idle > 16) port::sleepMs(1);
    }));
}

TEST_F(StreamTransport, TwoCommLayersKeepLockstepOverTcp) {
    const auto ab = tcpPair();
    NetTransport *a = ab.first, *b = ab.second;
    transporttest::lockstepSession(a, b, 256, 300, [&] {
        advanceMs(10);
        NetTcp_update(a);
        NetTcp_update(b);
    });
}

TEST_F(SimpleDatagram, TwoCommLayersKeepLockstep) {
    const auto ab = srpPair();
    NetTransport *a = ab.first, *b = ab.second;
    transporttest::lockstepSession(a, b, 257, 300, [&] {
        advanceMs(10);
        NetSrp_update(a);
        NetSrp_update(b);
    });
}

// The connection set-up starts either kind when a caller names it, and hands back the
// connected transport on both machines.
TEST_F(StreamTransport, TheConnectionSetUpStartsTheStreamAndSimpleDatagramKinds) {
    NetTransport_registerKinds();
    struct Case {
        uint32_t flag;
        int type;
        const char* kind;
    };
    for (Case c : {Case{NETGAMEUTIL_STREAM, WSOCK_SOCK_STREAM, "TCP"},
                   Case{NETGAMEUTIL_SIMPLE_DATAGRAM, WSOCK_SOCK_DGRAM, "SRP"}}) {
        NetSocket* probe = NET_socketCreate(WSOCK_AF_INET, c.type, 0);
        WsockAddr any = NET_makeSockaddr(0, 0), bound{};
        NET_socketBind(probe, &any, sizeof any);
        NET_socketQuery(probe, NET_QUERY_BIND, &bound, sizeof bound);
        NET_socketClose(probe);
        const int port = NET_sockaddrPort(bound);
        NetGameUtil* host = NetGameUtilCreate();
        NetGameUtil* guest = NetGameUtilCreate();
        ASSERT_EQ(NetGameUtilConnect(host, NETGAMEUTIL_HOST | c.flag,
                                     (":" + std::to_string(port)).c_str()),
                  0);
        ASSERT_EQ(NetGameUtilConnect(guest, NETGAMEUTIL_JOIN | c.flag,
                                     ("127.0.0.1:" + std::to_string(port)).c_str()),
                  0);
        NetTransport *h = nullptr, *g = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            if (!h) h = NetGameUtilComplete(host);
            if (!g) g = NetGameUtilComplete(guest);
            return h && g;
        })) << c.kind;
        EXPECT_STREQ(h->kind, c.kind);
        EXPECT_STREQ(g->kind, c.kind);
        EXPECT_EQ(g->peerPort, port);
        NetGameUtilDestroy(host); // each set-up keeps the transport it handed back
        NetGameUtilDestroy(guest);
    }
}

} // namespace
