// The datagram transport on real loopback sockets: the wire format seen by a hand-driven peer,
// the checks on what a peer sends, and a long run through a lossy, reordering relay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/net_transport.h"
#include "net/net_udp.h"
#include "net/tests/net_test_support.h"

namespace {

using nettest::kLoopback;
using nettest::UdpSink;
using Bytes = std::vector<uint8_t>;

uint32_t word(const Bytes& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
           uint32_t(d[at + 3]) << 24;
}

Bytes datagram(uint32_t a, uint32_t b, const Bytes& payload = {}) {
    Bytes d(8);
    for (int i = 0; i < 4; ++i) {
        d[size_t(i)] = uint8_t(a >> (8 * i));
        d[size_t(4 + i)] = uint8_t(b >> (8 * i));
    }
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

Bytes filled(int n, uint8_t v) {
    return Bytes(size_t(n), v);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class UdpTransport : public nettest::NetFixture {
  protected:
    void TearDown() override {
        for (NetTransport* t : made)
            t->ops->destroy(t);
        NetFixture::TearDown();
    }
    NetTransport* make(int maxPacket = 254) {
        NetTransport* t = NetUdp_create(maxPacket, 32, 32);
        made.push_back(t);
        return t;
    }
    static int port(NetTransport* t) { return NetUdp_info(t).boundPort; }
    // Pumps (moving the clock by ms each time) until the sink holds a datagram.
    static std::vector<UdpSink::Datagram> heard(UdpSink& sink, uint32_t ms = 1) {
        std::vector<UdpSink::Datagram> got;
        for (int i = 0; i < 2000 && got.empty(); ++i) {
            advanceMs(ms);
            NetUdp_pump();
            got = sink.drain();
            if (got.empty()) port::sleepMs(1);
        }
        return got;
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            NetUdp_pump();
            port::sleepMs(1);
        }
    }
    // A transport connected to a peer the test plays by hand through `peer`.
    NetTransport* connectedTo(UdpSink& peer) {
        NetTransport* t = make();
        std::string text = "127.0.0.1:0:" + std::to_string(peer.port);
        EXPECT_EQ(t->ops->connect(t, text.c_str()), 0);
        auto got = heard(peer);
        EXPECT_FALSE(got.empty());
        if (got.empty()) return t;
        EXPECT_EQ(got[0].bytes, datagram(1, 0));
        Bytes accept = datagram(2, 0);
        peer.sendTo(kLoopback, got[0].fromPort, accept.data(), int(accept.size()));
        for (int i = 0; i < 2000 && NetUdp_info(t).state != NETUDP_CONNECTED; ++i) {
            NetUdp_pump();
            port::sleepMs(1);
        }
        EXPECT_EQ(NetUdp_info(t).state, NETUDP_CONNECTED);
        peerPort = got[0].fromPort;
        peer.drain();
        return t;
    }
    void tell(UdpSink& peer, const Bytes& d) {
        peer.sendTo(kLoopback, peerPort, d.data(), int(d.size()));
        settle();
    }
    std::vector<NetTransport*> made;
    int peerPort = 0;
};

TEST_F(UdpTransport, SmallPacketsTravelGroupedWithRecentUnacknowledgedOnes) {
    UdpSink peer;
    NetTransport* t = connectedTo(peer);
    const Bytes first = filled(20, 'a'), second = filled(20, 'b');
    EXPECT_EQ(t->ops->send(t, first.data(), 20, 0), 1);
    EXPECT_EQ(t->ops->send(t, second.data(), 20, 0), 2);
    auto got = heard(peer, 0);
    while (got.size() < 2) {
        auto more = heard(peer, 0);
        got.insert(got.end(), more.begin(), more.end());
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, datagram(101, 100, first));
    EXPECT_EQ(got[1].bytes, datagram((1u << 28) + 102, 100, concat({second, first, {20}})));
}

TEST_F(UdpTransport, AResendRequestSendsEverythingFromTheMissingPacketAgainInOneDatagram) {
    UdpSink peer;
    NetTransport* t = connectedTo(peer);
    const Bytes a = filled(40, 'a'), b = filled(40, 'b'), c = filled(40, 'c');
    for (const Bytes* p : {&a, &b, &c})
        t->ops->send(t, p->data(), 40, 0);
    settle();
    peer.drain();
    tell(peer, datagram(NETUDP_RESEND, 101));
    auto got = heard(peer, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, datagram((2u << 28) + 103, 100, concat({c, b, {40}, a, {40}})));
}

TEST_F(UdpTransport, AGapIsAnsweredWithOneResendRequestAndNothingIsStored) {
    UdpSink peer;
    NetTransport* t = connectedTo(peer);
    tell(peer, datagram(102, 100, filled(10, 'x')));
    auto got = heard(peer, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, datagram(NETUDP_RESEND, 101));
    uint8_t buffer[300];
    EXPECT_EQ(t->ops->receive(t, buffer, sizeof buffer, nullptr), -7);
    tell(peer, datagram(101, 100, filled(10, 'y')));
    EXPECT_EQ(t->ops->receive(t, buffer, sizeof buffer, nullptr), 10);
    EXPECT_EQ(buffer[0], 'y');
}

TEST_F(UdpTransport, AnIdleConnectedTransportSendsABareAcknowledgementEvery2500Ms) {
    UdpSink peer;
    NetTransport* t = connectedTo(peer);
    (void)t;
    advanceMs(2400);
    settle();
    EXPECT_TRUE(peer.drain().empty());
    auto got = heard(peer, 101);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, datagram(101, 100));
}

TEST_F(UdpTransport, AnUnsequencedPacketNeedsMoreThanFourFreeEntries) {
    UdpSink peer;
    NetTransport* t = connectedTo(peer);
    for (uint32_t i = 0; i < 28; ++i)
        peer.sendTo(kLoopback, peerPort, datagram(101 + i, 100, {uint8_t(i + 1)}).data(), 9);
    settle();
    tell(peer, datagram(NETUDP_UNSEQUENCED, 100, {0xEE}));
    tell(peer, datagram(129, 100, {29}));
    uint8_t b[8];
    std::vector<int> firstBytes;
    while (t->ops->receive(t, b, sizeof b, nullptr) > 0)
        firstBytes.push_back(b[0]);
    ASSERT_EQ(firstBytes.size(), 29u);
    for (int i = 0; i < 29; ++i)
        EXPECT_EQ(firstBytes[size_t(i)], i + 1);
}

TEST_F(UdpTransport, SendRefusesWhatDoesNotFitAndAnswersItsQueueForLengthZero) {
    UdpSink peer;
    NetTransport* t = connectedTo(peer);
    Bytes big = filled(257, 1);
    EXPECT_EQ(t->ops->send(t, big.data(), 257, 0), -6);
    EXPECT_EQ(t->ops->send(t, big.data(), 256, 0), 1);
    EXPECT_EQ(t->ops->send(t, nullptr, 0, 0), 2);
    NetTransport* idle = make();
    EXPECT_EQ(idle->ops->send(idle, big.data(), 10, 0), -2);
    // The ring holds 32; the window lets about 9 of these out, the rest wait.
    int last = 1;
    for (int i = 1; i < 32; ++i)
        last = t->ops->send(t, big.data(), 256, 0);
    EXPECT_EQ(last, 32);
    EXPECT_EQ(t->ops->send(t, big.data(), 10, 0), 0);
}

// What a peer sends is checked before it is stored or believed.
TEST_F(UdpTransport, MalformedDatagramsFromThePeerAreRefused) {
    UdpSink peer;
    NetTransport* t = connectedTo(peer);
    struct Case {
        const char* what;
        Bytes d;
    };
    const Case cases[] = {
        {"payload over 256 bytes", datagram(101, 100, filled(257, 1))},
        {"group length byte past the payload", datagram((1u << 28) + 102, 100, {1, 2, 3, 200})},
        {"group whose newest part is over 256 bytes",
         datagram((1u << 28) + 102, 100, concat({filled(260, 1), {2}, {1}}))},
        {"group of more parts than length bytes", datagram((3u << 28) + 104, 100, {5, 0})},
    };
    uint32_t refused = NetUdp_info(t).refusedDatagrams;
    for (const Case& c : cases) {
        tell(peer, c.d);
        EXPECT_EQ(NetUdp_info(t).refusedDatagrams, ++refused) << c.what;
        EXPECT_EQ(NetUdp_info(t).nextExpected, 101u) << c.what;
    }
    uint8_t b[300];
    EXPECT_EQ(t->ops->receive(t, b, sizeof b, nullptr), -7);
}

TEST_F(UdpTransport, AnAcknowledgementPastWhatWasSentReleasesNothing) {
    UdpSink peer;
    NetTransport* t = connectedTo(peer);
    Bytes p = filled(250, 7);
    for (int i = 0; i < 12; ++i)
        t->ops->send(t, p.data(), 250, 0);
    settle();
    auto before = NetUdp_info(t);
    ASSERT_GT(before.queued, 0) << "the window holds some back";
    peer.drain();
    tell(peer, datagram(101, 0x0FFFFFFF));
    auto after = NetUdp_info(t);
    EXPECT_EQ(after.refusedDatagrams, before.refusedDatagrams + 1) << "no datagram of this link";
    EXPECT_EQ(after.unacknowledged + after.queued, before.unacknowledged + before.queued);
    // Acknowledging what went out releases it.
    tell(peer, datagram(101, 100 + uint32_t(before.unacknowledged)));
    after = NetUdp_info(t);
    EXPECT_EQ(after.unacknowledged + after.queued, before.queued)
        << "only what went out is released";
    // What was held back goes out, from the first packet not yet sent.
    auto got = heard(peer, 0);
    ASSERT_FALSE(got.empty());
    const uint32_t a = word(got[0].bytes, 0);
    EXPECT_EQ((a & 0x0FFFFFFF) - (a >> 28), 101u + 12u - uint32_t(before.queued));
}

TEST_F(UdpTransport, OnlyTheAddressBeingConnectedMayMoveAConnectingTransport) {
    UdpSink dialled;
    UdpSink stranger(0x7F000002u); // another address on loopback
    UdpSink samePlace;             // the dialled address, another port
    NetTransport* t = make();
    std::string text = "127.0.0.1:0:" + std::to_string(dialled.port) + "#game";
    ASSERT_EQ(t->ops->connect(t, text.c_str()), 0);
    auto got = heard(dialled);
    ASSERT_FALSE(got.empty());
    const int local = got[0].fromPort;
    const uint32_t session = NetUdp_info(t).session;
    Bytes presence = datagram(NETUDP_PRESENCE, session);
    stranger.sendTo(kLoopback, local, presence.data(), 8);
    settle();
    EXPECT_FALSE(heard(dialled, 1001).empty()) << "a stranger's presence is ignored";
    const Bytes keyless = datagram(NETUDP_PRESENCE, 0);
    samePlace.sendTo(kLoopback, local, keyless.data(), 8);
    settle();
    EXPECT_FALSE(heard(dialled, 1001).empty()) << "a presence without the session moves no one";
    samePlace.sendTo(kLoopback, local, presence.data(), 8);
    settle();
    EXPECT_FALSE(heard(samePlace, 1001).empty()) << "the host's own answer moves the port";
}

TEST_F(UdpTransport, ListenersShareOnePortAndARepeatedConnectOpensNoSecondLink) {
    NetTransport* first = make();
    ASSERT_EQ(first->ops->listen(first, ":0"), 0);
    const int shared = port(first);
    std::string text = ":" + std::to_string(shared);
    NetTransport* second = make();
    NetTransport* third = make();
    ASSERT_EQ(second->ops->listen(second, text.c_str()), 0);
    ASSERT_EQ(third->ops->listen(third, text.c_str()), 0);
    EXPECT_EQ(port(second), shared);
    // The list is newest first: the newest listener answers the first request.
    UdpSink machine;
    Bytes request = datagram(NETUDP_CONNECT, 0);
    machine.sendTo(kLoopback, shared, request.data(), 8);
    auto got = heard(machine, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, datagram(NETUDP_ACCEPT, 0));
    EXPECT_EQ(NetUdp_info(third).state, NETUDP_CONNECTED);
    machine.sendTo(kLoopback, shared, request.data(), 8);
    got = heard(machine, 0);
    ASSERT_EQ(got.size(), 1u) << "answered once, by the link that serves it";
    EXPECT_EQ(NetUdp_info(second).state, NETUDP_LISTENING);
    // Destroying a listener leaves the shared socket to the others.
    made.erase(std::find(made.begin(), made.end(), first));
    first->ops->destroy(first);
    UdpSink other;
    other.sendTo(kLoopback, shared, request.data(), 8);
    got = heard(other, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(NetUdp_info(second).state, NETUDP_CONNECTED);
}

TEST_F(UdpTransport, SessionsFromTheHashTextMustAgree) {
    NetTransport* host = make();
    ASSERT_EQ(host->ops->listen(host, ":0#match"), 0);
    std::string text = "127.0.0.1:0:" + std::to_string(port(host)) + "#other";
    NetTransport* guest = make();
    ASSERT_EQ(guest->ops->connect(guest, text.c_str()), 0);
    EXPECT_NE(NetUdp_info(host).session, 0u);
    EXPECT_NE(NetUdp_info(host).session, NetUdp_info(guest).session);
    for (int i = 0; i < 30; ++i) {
        advanceMs(101);
        settle();
    }
    EXPECT_EQ(NetUdp_info(host).state, NETUDP_LISTENING);
    EXPECT_NE(NetUdp_info(guest).state, NETUDP_CONNECTED);
}

// A keyed host: a caller without the key is answered with it (presence, from the port it
// calls) and linked only once it calls again with it; a call under another key, or a bare call
// replayed without ever coming back, takes no place. Once linked, each direction numbers its
// packets from a point its session sets, not from 101.
TEST_F(UdpTransport, AKeyedHostLinksOnlyTheCallerThatComesBackWithItsKey) {
    NetTransport* host = make();
    ASSERT_EQ(host->ops->listen(host, ":0#0123456789abcdef"), 0);
    const uint32_t key = NetUdp_info(host).session;
    ASSERT_NE(key, 0u);
    UdpSink stranger, caller;
    const Bytes bare = datagram(NETUDP_CONNECT, 0);
    stranger.sendTo(kLoopback, port(host), bare.data(), 8);
    auto got = heard(stranger, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, datagram(NETUDP_PRESENCE, key)) << "the host's answer is its key";
    EXPECT_EQ(NetUdp_info(host).state, NETUDP_LISTENING);
    const Bytes other = datagram(NETUDP_CONNECT, key ^ 1);
    stranger.sendTo(kLoopback, port(host), other.data(), 8);
    settle();
    EXPECT_TRUE(stranger.drain().empty()) << "another game's key is not answered";
    EXPECT_EQ(NetUdp_info(host).state, NETUDP_LISTENING);

    const Bytes call = datagram(NETUDP_CONNECT, key);
    caller.sendTo(kLoopback, port(host), call.data(), 8);
    got = heard(caller, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, datagram(NETUDP_ACCEPT, key));
    ASSERT_EQ(NetUdp_info(host).state, NETUDP_CONNECTED);
    const uint32_t hostFirst = NetTransport_firstSequence(key, NET_SIDE_LISTENER);
    const uint32_t callerFirst = NetTransport_firstSequence(key, NET_SIDE_CALLER);
    EXPECT_NE(hostFirst, 101u);
    EXPECT_NE(callerFirst, hostFirst);
    EXPECT_EQ(NetUdp_info(host).nextExpected, callerFirst);
    const Bytes data = filled(10, 'k');
    ASSERT_EQ(host->ops->send(host, data.data(), 10, 0), 1);
    got = heard(caller, 0);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].bytes, datagram(hostFirst, callerFirst - 1, data));
    // The stranger's bare call again, now that the host is linked: no key, no link.
    stranger.sendTo(kLoopback, port(host), bare.data(), 8);
    settle();
    EXPECT_TRUE(stranger.drain().empty());
}

// Datagrams from the peer's own address that belong to another game (numbers from 101 under
// no session, or acknowledgements of packets never sent) are refused before anything of them is
// stored or believed; the session's own datagrams still arrive.
TEST_F(UdpTransport, DatagramsOfAnotherSessionAreRefused) {
    NetTransport* host = make();
    ASSERT_EQ(host->ops->listen(host, ":0#feedfacecafe0001"), 0);
    const uint32_t key = NetUdp_info(host).session;
    UdpSink peer;
    const Bytes call = datagram(NETUDP_CONNECT, key);
    peer.sendTo(kLoopback, port(host), call.data(), 8);
    ASSERT_FALSE(heard(peer, 0).empty());
    peerPort = port(host);
    const uint32_t mine = NetTransport_firstSequence(key, NET_SIDE_CALLER);
    const uint32_t theirs = NetTransport_firstSequence(key, NET_SIDE_LISTENER);
    struct Case {
        const char* what;
        Bytes d;
    };
    const Case replays[] = {
        {"an earlier game's first packet", datagram(101, 100, {1, 2, 3})},
        {"an earlier game's group", datagram((2u << 28) + 103, 100, {3, 2, 1, 1, 1})},
        {"this session's number, an acknowledgement of nothing sent",
         datagram(mine, theirs + 50, {9})},
        {"an earlier game's unsequenced packet", datagram(NETUDP_UNSEQUENCED, 100, {7})},
        {"a resend request for numbers never given", datagram(NETUDP_RESEND, 101)},
    };
    uint32_t refused = NetUdp_info(host).refusedDatagrams;
    for (const Case& c : replays) {
        tell(peer, c.d);
        EXPECT_EQ(NetUdp_info(host).refusedDatagrams, ++refused) << c.what;
        EXPECT_EQ(NetUdp_info(host).nextExpected, mine) << c.what;
    }
    EXPECT_EQ(NetUdp_info(host).state, NETUDP_CONNECTED);
    uint8_t b[16];
    EXPECT_EQ(host->ops->receive(host, b, sizeof b, nullptr), -7);
    tell(peer, datagram(mine, theirs - 1, {42}));
    ASSERT_EQ(host->ops->receive(host, b, sizeof b, nullptr), 1);
    EXPECT_EQ(b[0], 42);
}

// A caller without a key takes one only from the very address and port it calls: a presence
// from another port of that machine neither moves it nor gives it a key.
TEST_F(UdpTransport, ACallerTakesAKeyOnlyFromThePortItCalls) {
    UdpSink dialled, samePlace;
    NetTransport* t = make();
    std::string text = "127.0.0.1:0:" + std::to_string(dialled.port);
    ASSERT_EQ(t->ops->connect(t, text.c_str()), 0);
    auto got = heard(dialled);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].bytes, datagram(NETUDP_CONNECT, 0));
    const int local = got[0].fromPort;
    const Bytes forged = datagram(NETUDP_PRESENCE, 0x51515151u);
    samePlace.sendTo(kLoopback, local, forged.data(), 8);
    settle();
    EXPECT_EQ(NetUdp_info(t).session, 0u);
    EXPECT_TRUE(samePlace.drain().empty());
    const Bytes answer = datagram(NETUDP_PRESENCE, 0x42424242u);
    dialled.sendTo(kLoopback, local, answer.data(), 8);
    got = heard(dialled, 0);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].bytes, datagram(NETUDP_CONNECT, 0x42424242u)) << "it calls again at once";
    EXPECT_EQ(NetUdp_info(t).session, 0x42424242u);
}

// A caller started before its host calls the host's port on this machine from another port:
// its own calls never reach itself, and it stays calling until the host is there.
TEST_F(UdpTransport, ACallerOfItsOwnMachineNeverAnswersItself) {
    int free = 0;
    {
        UdpSink probe;
        free = probe.port;
    }
    NetTransport* t = make();
    const std::string text = "127.0.0.1:" + std::to_string(free) + ":" + std::to_string(free);
    ASSERT_EQ(t->ops->connect(t, text.c_str()), 0);
    EXPECT_NE(port(t), free);
    for (int i = 0; i < 30; ++i) {
        advanceMs(200);
        settle();
    }
    EXPECT_EQ(NetUdp_info(t).state, NETUDP_CONNECTING);
    // The host comes: it is the one linked.
    NetTransport* host = make();
    ASSERT_EQ(host->ops->listen(host, (":" + std::to_string(free)).c_str()), 0);
    for (int i = 0; i < 30 && NetUdp_info(t).state != NETUDP_CONNECTED; ++i) {
        advanceMs(200);
        settle();
    }
    EXPECT_EQ(NetUdp_info(t).state, NETUDP_CONNECTED);
    EXPECT_EQ(NetUdp_info(host).state, NETUDP_CONNECTED);
}

// A relay between two transports that loses 20% of the datagrams and holds back 20% of the rest
// for a while, so that they arrive out of order.
struct LossyRelay {
    UdpSink towardGuest; // the guest dials this
    UdpSink towardHost;
    int hostPort;
    int guestPort = 0;
    std::mt19937 random;
    struct Held {
        Bytes bytes;
        bool toHost;
        int rounds;
    };
    std::vector<Held> held;
    uint32_t dropped = 0, delayed = 0, forwarded = 0;
    LossyRelay(int host, uint32_t seed) : hostPort(host), random(seed) {}
    void forward(const Bytes& d, bool toHost) {
        UdpSink& via = toHost ? towardHost : towardGuest;
        via.sendTo(kLoopback, toHost ? hostPort : guestPort, d.data(), int(d.size()));
        ++forwarded;
    }
    void run() {
        std::uniform_int_distribution<int> percent(0, 99);
        for (int side = 0; side < 2; ++side) {
            const bool toHost = side == 0;
            for (auto& d : (toHost ? towardGuest : towardHost).drain()) {
                if (toHost) guestPort = d.fromPort;
                if (percent(random) < 20) {
                    ++dropped;
                } else if (percent(random) < 20) {
                    ++delayed;
                    held.push_back({d.bytes, toHost, 1 + percent(random) % 4});
                } else {
                    forward(d.bytes, toHost);
                }
            }
        }
        for (size_t i = 0; i < held.size();) {
            if (--held[i].rounds > 0) {
                ++i;
                continue;
            }
            forward(held[i].bytes, held[i].toHost);
            held.erase(held.begin() + long(i));
        }
    }
};

TEST_F(UdpTransport, TenThousandPacketsArriveOnceAndInOrderThroughALossyReorderingRelay) {
    for (uint32_t seed : {1u, 2u}) {
        NetTransport* host = make();
        ASSERT_EQ(host->ops->listen(host, ":0"), 0);
        LossyRelay relay(port(host), seed);
        NetTransport* guest = make();
        std::string text = "127.0.0.1:0:" + std::to_string(relay.towardGuest.port);
        ASSERT_EQ(guest->ops->connect(guest, text.c_str()), 0);
        constexpr uint32_t kPackets = 10000;
        std::mt19937 sizes(seed);
        std::vector<int> lengths(kPackets);
        for (int& n : lengths)
            n = 5 + int(sizes() % 120);
        // Both directions carry the same stream; packet k is k in its first four bytes.
        uint32_t sent[2] = {0, 0}, received[2] = {0, 0};
        NetTransport* ends[2] = {guest, host};
        bool inOrder = true;
        int rounds = 0;
        for (; rounds < 200000 && (received[0] < kPackets || received[1] < kPackets); ++rounds) {
            advanceMs(5);
            NetUdp_pump();
            relay.run();
            for (int e = 0; e < 2; ++e) {
                NetTransport* t = ends[e];
                if (t->ops->status(t) != NET_TRANSPORT_CONNECTED) continue;
                while (sent[e] < kPackets) {
                    uint8_t p[256] = {};
                    std::memcpy(p, &sent[e], 4);
                    p[lengths[sent[e]] - 1] = uint8_t(sent[e] * 7);
                    if (t->ops->send(t, p, lengths[sent[e]], 0) <= 0) break;
                    ++sent[e];
                }
                uint8_t in[300];
                int n;
                while ((n = t->ops->receive(t, in, sizeof in, nullptr)) > 0) {
                    uint32_t k;
                    std::memcpy(&k, in, 4);
                    const uint32_t want = received[1 - e];
                    inOrder = inOrder && k == want && n == lengths[want] &&
                              in[n - 1] == uint8_t(want * 7);
                    ++received[1 - e];
                }
            }
        }
        EXPECT_TRUE(inOrder) << "seed " << seed;
        EXPECT_EQ(received[0], kPackets) << "seed " << seed;
        EXPECT_EQ(received[1], kPackets) << "seed " << seed;
        EXPECT_GT(relay.dropped, 1000u);
        EXPECT_GT(relay.delayed, 500u);
        std::printf("seed %u: %d rounds, relay forwarded %u, dropped %u, delayed %u\n", seed,
                    rounds, relay.forwarded, relay.dropped, relay.delayed);
    }
}

} // namespace
