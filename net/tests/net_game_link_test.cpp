// Game links over two datagram transports connected on loopback: records, bounces, keep-alives,
// the receive room and the refusal of records too long for the link.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net_game_link.h"
#include "net/net_transport.h"
#include "net/net_udp.h"
#include "net/tests/net_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

class GameLinkPair : public nettest::NetFixture {
  protected:
    void SetUp() override {
        NetFixture::SetUp();
        hostEnd = NetUdp_create(254, 32, 32);
        ASSERT_EQ(hostEnd->ops->listen(hostEnd, ":0"), 0);
        guestEnd = NetUdp_create(254, 32, 32);
        std::string text = "127.0.0.1:0:" + std::to_string(NetUdp_info(hostEnd).boundPort);
        ASSERT_EQ(guestEnd->ops->connect(guestEnd, text.c_str()), 0);
        for (int i = 0; i < 2000 && !(connected(hostEnd) && connected(guestEnd)); ++i) {
            NetUdp_pump();
            port::sleepMs(1);
        }
        ASSERT_TRUE(connected(hostEnd) && connected(guestEnd));
        host = NetGameLinkCreate(hostEnd, 1, 9084);
        guest = NetGameLinkCreate(guestEnd, 1, 9084);
    }
    void TearDown() override {
        NetGameLinkDestroy(host);
        NetGameLinkDestroy(guest);
        NetFixture::TearDown();
    }
    static bool connected(NetTransport* t) { return t->ops->status(t) == NET_TRANSPORT_CONNECTED; }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            NetUdp_pump();
            port::sleepMs(1);
        }
    }
    // One record with room behind it for what the link appends.
    static Bytes record(int kind, const Bytes& data) {
        Bytes r(NETLINK_RECORD_HEADER + data.size() + NETLINK_SEND_SPARE + 3, 0);
        NetGameLinkRecordHeader(r.data(), int(data.size()), kind);
        std::memcpy(r.data() + NETLINK_RECORD_HEADER, data.data(), data.size());
        return r;
    }
    NetTransport* hostEnd = nullptr;
    NetTransport* guestEnd = nullptr;
    NetGameLink* host = nullptr;
    NetGameLink* guest = nullptr;
};

TEST_F(GameLinkPair, RecordsArriveWithTheirKindAndRoomOneTakesOneRecord) {
    for (uint8_t i = 1; i <= 3; ++i) {
        Bytes r = record(NETLINK_COMM, Bytes(size_t(10 * i), i));
        ASSERT_EQ(NetGameLinkSend(guest, r.data(), 1), (10 * i + 24 + 3) & ~3);
    }
    settle();
    uint8_t buffer[1024];
    // A room smaller than the first record copies nothing and leaves everything waiting.
    EXPECT_EQ(NetGameLinkRecv(host, buffer, 12), 0);
    EXPECT_EQ(NetGameLinkRecv(host, buffer, 1), 20);
    EXPECT_EQ(buffer[4], 10);
    EXPECT_EQ(buffer[6], NETLINK_COMM);
    EXPECT_EQ(buffer[8], 1);
    // The rest, whole records only: 28 + 40 bytes.
    EXPECT_EQ(NetGameLinkRecv(host, buffer, 60), 28);
    EXPECT_EQ(NetGameLinkRecv(host, buffer, sizeof buffer), 40);
    EXPECT_EQ(buffer[8], 3);
    EXPECT_EQ(NetGameLinkRecv(host, buffer, sizeof buffer), 0);
}

TEST_F(GameLinkPair, RecordsTooLongForTheLinkAreRefusedAtOnce) {
    Bytes fits = record(NETLINK_COMM, Bytes(243, 1));
    Bytes tooLong = record(NETLINK_COMM, Bytes(244, 1));
    Bytes overLimit = record(NETLINK_COMM, Bytes(513, 1));
    advanceMs(300); // a timing block is due, as it is in every record at least 4 times a second
    EXPECT_GT(NetGameLinkSend(guest, fits.data(), 1), 0);
    advanceMs(300);
    EXPECT_EQ(NetGameLinkSend(guest, tooLong.data(), 1), 0);
    EXPECT_EQ(NetGameLinkSend(guest, overLimit.data(), 1), 0);
    Bytes payload(244, 1);
    EXPECT_EQ(guestEnd->ops->send(guestEnd, payload.data(), 257, 0), -6);
}

TEST_F(GameLinkPair, ABounceComesBackOnceLessUntilItsCountIsSpent) {
    const uint32_t hostSent = NetGameLinkStatus(host)->bytesSent;
    const uint32_t guestSent = NetGameLinkStatus(guest)->bytesSent;
    Bytes r = record(NETLINK_BOUNCE, {2, 0, 'p', 'q'});
    ASSERT_GT(NetGameLinkSend(guest, r.data(), 1), 0);
    for (int i = 0; i < 4; ++i) {
        settle();
        NetGameLinkUpdate(host);
        NetGameLinkUpdate(guest);
    }
    // guest sends 2; host answers 1; guest answers 0; host drops it.
    EXPECT_EQ(NetGameLinkStatus(guest)->bytesSent - guestSent, 10u);
    EXPECT_EQ(NetGameLinkStatus(host)->bytesSent - hostSent, 5u);
    uint8_t buffer[64];
    EXPECT_EQ(NetGameLinkRecv(host, buffer, sizeof buffer), 0);
    EXPECT_EQ(NetGameLinkRecv(guest, buffer, sizeof buffer), 0);
}

TEST_F(GameLinkPair, AnIdleLinkSendsATimingRecordAboutEvery500Ms) {
    const uint32_t before = hostEnd->packetsSent;
    for (int i = 0; i < 20; ++i) { // two seconds
        advanceMs(100);
        NetGameLinkUpdate(host);
        settle();
    }
    const uint32_t sent = hostEnd->packetsSent - before;
    // Four timing records, and the transport's own acknowledgements of the guest's.
    EXPECT_GE(sent, 4u);
    EXPECT_LE(sent, 8u);
    uint8_t buffer[64];
    EXPECT_EQ(NetGameLinkRecv(guest, buffer, sizeof buffer), 0)
        << "timing records are not delivered";
    EXPECT_NE(NetGameLinkStatus(guest)->lastReceive, NetGameLinkStatus(guest)->created);
}

TEST_F(GameLinkPair, NoTimingRecordWhileTheTransportHoldsSevenOrMore) {
    Bytes r = record(NETLINK_COMM, Bytes(243, 9));
    for (int i = 0; i < 12; ++i)
        NetGameLinkSend(host, r.data(), 1);
    ASSERT_GE(hostEnd->ops->send(hostEnd, nullptr, 0, 0), 8);
    // The guest is gone: nothing acknowledges.
    NetGameLinkDestroy(guest);
    guest = nullptr;
    const uint32_t sentBytes = NetGameLinkStatus(host)->bytesSent;
    advanceMs(600);
    NetGameLinkUpdate(host);
    EXPECT_EQ(NetGameLinkStatus(host)->bytesSent, sentBytes);
}

// The worker's service is made to run at chosen moments (it is not due again for 100 ms after a
// pass), so each packet is taken at a known time of the manual clock.
TEST_F(GameLinkPair, TheRoundTripIsMeasuredFromTheEchoedClock) {
    advanceMs(2000);
    NET_runTaskPass(); // both links, long silent, exchange timing records
    settle();
    advanceMs(300);
    NET_runTaskPass();
    Bytes r = record(NETLINK_COMM, {1});
    NetGameLinkSend(host, r.data(), 1); // at T, with a timing block
    advanceMs(20);
    settle(); // the guest takes it at T + 20
    advanceMs(10);
    NetGameLinkSend(guest, r.data(), 1); // echo: T + the 10 ms it was held
    advanceMs(20);
    settle(); // back at T + 50: 40 ms on the line
    const NetLinkStatus* s = NetGameLinkStatus(host);
    const NetLatencyPeriod& p = s->periods[s->period];
    EXPECT_EQ(p.minimum, 40);
    EXPECT_EQ(p.maximum, 40);
    EXPECT_EQ(p.count, 1);
    EXPECT_GT(s->roundTrip, 0u);
}

} // namespace
