// Two comm layers in lockstep over the game links, on real loopback sockets: the layers, link
// sets, game links and datagram transports of two machines, in one process.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/net_udp.h"
#include "net/sys_comm.h"
#include "net/tests/net_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Pair;

// One machine's surroundings: its 100 Hz clock moves one tick at every poll, and every poll
// serves both machines, as the timer thread of each would.
class Machine final : public Comm::Environment {
  public:
    explicit Machine(Pair& pair) : pair_(pair) {}
    uint32_t ticks() override { return ticks_; }
    void poll() override;
    int setting(const char* key) override { return std::strcmp(key, "ENABLE_ONLINE") == 0; }
    void attachServiceTick(Comm::Layer&) override {}
    void detachServiceTick(Comm::Layer&) override {}
    uint32_t ticks_ = 1000;

  private:
    Pair& pair_;
};

class Pair {
  public:
    // While the machines link, the guest's waits (for its machine id) let the host's own loop
    // run too, as it would in the host's process: the host takes the guest's link there.
    bool linking = true;
    Machine hostEnv{*this}, guestEnv{*this};
    SysCommLinks hostLinks, guestLinks;
    Comm::Layer host{hostEnv, hostLinks}, guest{guestEnv, guestLinks};
    void step() {
        NetUdp_pump();
        ++hostEnv.ticks_;
        ++guestEnv.ticks_;
        host.serviceTick();
        guest.serviceTick();
    }
};

void Machine::poll() {
    pair_.step();
    if (pair_.linking && this == &pair_.guestEnv) pair_.host.command(2, nullptr, 0);
}

class LockstepOverGameLinks : public nettest::NetFixture {};

TEST_F(LockstepOverGameLinks, BothMachinesTakeTheSameFrames) {
    port::setClockSource(nullptr); // real time: the links' timers follow the wall clock
    Pair p;
    NetSocket* s = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
    WsockAddr any = NET_makeSockaddr(0, 0), bound{};
    NET_socketBind(s, &any, sizeof any);
    NET_socketQuery(s, NET_QUERY_BIND, &bound, sizeof bound);
    NET_socketClose(s);
    p.hostLinks.setBasePort(NET_sockaddrPort(bound));
    p.guestLinks.setBasePort(NET_sockaddrPort(bound));
    p.hostLinks.setMultiLink(true);
    for (Comm::Layer* l : {&p.host, &p.guest}) {
        l->command(0, nullptr, 0);
        l->command(3, nullptr, Comm::TRANSPORT_ONLINE);
        l->command(4, nullptr, l == &p.host);
        ASSERT_EQ(l->command(6, nullptr, 0), 1);
    }
    p.hostLinks.Connect(true, 0);
    p.guestLinks.Connect(false, nettest::kLoopback);
    for (int i = 0;
         i < 3000 && !(p.host.command(11, nullptr, 0) && p.guest.command(11, nullptr, 0)); ++i) {
        p.host.command(2, nullptr, 0);
        p.guest.command(2, nullptr, 0);
        p.step();
        port::sleepMs(1);
    }
    p.linking = false;
    ASSERT_EQ(p.host.command(11, nullptr, 0), 1);
    ASSERT_EQ(p.guest.command(11, nullptr, 0), 1);
    EXPECT_EQ(p.host.localId(), 0);
    EXPECT_EQ(p.guest.localId(), 1);

    constexpr int kRecords = 2000;
    std::vector<Bytes> frames[2];
    int sent[2] = {0, 0};
    uint8_t packet[Comm::kPacketBytes];
    Comm::Layer* layers[2] = {&p.host, &p.guest};
    int rounds = 0;
    while ((frames[0].size() < kRecords || frames[1].size() < kRecords) && rounds < 200000) {
        ++rounds;
        for (int m = 0; m < 2; ++m) {
            Comm::Layer& l = *layers[m];
            if (sent[m] < kRecords && !l.command(14, nullptr, 0)) {
                uint8_t record[Comm::kOnlineRecordBytes] = {};
                record[0] = uint8_t(m + 1);
                std::memcpy(record + 1, &sent[m], 4);
                if (l.command(18, record, sizeof record)) ++sent[m];
            }
            while (l.command(19, packet, 0) == Comm::PACKET_FRAME)
                frames[m].emplace_back(packet + Comm::kHeaderBytes, packet + Comm::kPacketBytes);
        }
        p.step();
        if (rounds % 8 == 0) port::sleepMs(1);
    }
    ASSERT_EQ(frames[0].size(), size_t(kRecords)) << "rounds " << rounds << " sent " << sent[0];
    ASSERT_EQ(frames[1].size(), size_t(kRecords)) << "rounds " << rounds << " sent " << sent[1];
    EXPECT_TRUE(frames[0] == frames[1]);
    for (int step = 0; step < kRecords; ++step) {
        int h = 0, g = 0;
        std::memcpy(&h, frames[0][size_t(step)].data() + 1, 4);
        std::memcpy(&g, frames[0][size_t(step)].data() + Comm::kOnlineRecordBytes + 1, 4);
        ASSERT_EQ(h, step);
        ASSERT_EQ(g, step);
    }
    for (Comm::Layer* l : {&p.host, &p.guest}) {
        l->command(7, nullptr, 0);
        l->command(1, nullptr, 0);
    }
}

} // namespace
