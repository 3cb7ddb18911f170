// The game's link set over real loopback links: comm packets of every length, the watchdog's
// reasons and blame, inactivity episodes, re-listening, and the choice of link time-outs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "net/net_game_link.h"
#include "net/net_udp.h"
#include "net/sys_comm.h"
#include "net/tests/net_test_support.h"
#include "system/settings_database.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Events final : Comm::LinkEvents {
    std::vector<Bytes> received;
    std::vector<int> made, lost;
    int disconnects = 0;
    Comm::LinkWatch w;
    void linkReceived(int, const uint8_t* bytes, size_t length) override {
        received.emplace_back(bytes, bytes + length);
    }
    void linkMade(int link) override { made.push_back(link); }
    void linkLost(int link) override { lost.push_back(link); }
    void noteLoss(int, int reason, int silenceMs, bool thisMachine, const char* address) override {
        noted = {reason, silenceMs, thisMachine ? 1 : 0};
        notedAddress = address ? address : "";
    }
    bool linkLeaving(int) override { return leavingSaid; }
    std::array<int, 3> noted{};
    std::string notedAddress;
    bool leavingSaid = false;
    Comm::LinkWatch watch() override { return w; }
    void clearFocusLost() override { w.focusLost = false; }
    void reportDisconnect() override { ++disconnects; }
};

// A UDP port nobody holds at this moment.
int freePort() {
    NetSocket* s = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
    WsockAddr any = NET_makeSockaddr(0, 0);
    NET_socketBind(s, &any, sizeof any);
    WsockAddr bound{};
    NET_socketQuery(s, NET_QUERY_BIND, &bound, sizeof bound);
    NET_socketClose(s);
    return NET_sockaddrPort(bound);
}

bool gBackground = false;
bool inBackground() {
    return gBackground;
}

class GameLinks : public nettest::NetFixture {
  protected:
    void SetUp() override {
        NetFixture::SetUp();
        SettingsDatabase::Instance().ResetForTests();
        DisconnectReport_reset();
        ConnectionProbe::Instance().Reset();
        ConnectionProbe::Instance().SetTestHost("");
        gBackground = false;
        const int port = freePort();
        for (SysCommLinks* s : {&host, &guest}) {
            s->open();
            s->setBasePort(port);
        }
        host.setMultiLink(true);
        host.setBackgroundTest(&inBackground);
        ASSERT_EQ(host.Connect(true, 0), 1);
        join(guest);
        hostEvents.w.connected = guestEvents.w.connected = true;
        hostEvents.w.transport = Comm::TRANSPORT_ONLINE;
    }
    void TearDown() override {
        host.setMultiLink(false);
        host.closeAll();
        guest.closeAll();
        NetFixture::TearDown();
    }
    void join(SysCommLinks& machine) {
        ASSERT_EQ(machine.Connect(false, nettest::kLoopback), 1);
        Events& events = &machine == &guest ? guestEvents : otherEvents;
        const size_t hostMade = hostEvents.made.size();
        for (int i = 0; i < 3000 && (events.made.empty() || hostEvents.made.size() == hostMade);
             ++i) {
            advanceMs(2);
            NetUdp_pump();
            host.completePendingLinks(hostEvents);
            machine.completePendingLinks(events);
            port::sleepMs(1);
        }
        ASSERT_FALSE(events.made.empty());
        ASSERT_GT(hostEvents.made.size(), hostMade);
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            NetUdp_pump();
            port::sleepMs(1);
        }
    }
    // Service passes on both machines, the watchdog clock moving 10 ticks a pass.
    void service(int passes = 1, uint32_t msEach = 100) {
        for (int i = 0; i < passes; ++i) {
            advanceMs(msEach);
            settle();
            hostEvents.w.ticks += 10;
            guestEvents.w.ticks += 10;
            host.service(hostEvents);
            guest.service(guestEvents);
        }
    }
    int hostSlot() const { return hostEvents.made.back(); }
    SysCommLinks host, guest, other;
    Events hostEvents, guestEvents, otherEvents;
};

TEST_F(GameLinks, PacketsOfEveryLengthArriveWholeOnceAndInOrder) {
    // Packets longer than one link record go in pieces; when the link is full the layer offers
    // a packet again later, as it does with every refused packet.
    std::vector<Bytes> packets;
    for (int i = 0; i < 300; ++i) {
        Bytes p(size_t(i % 3 == 0 ? 512 : i % 3 == 1 ? 9 : 244 + i % 200), uint8_t(i));
        p[1] = uint8_t(i >> 8);
        packets.push_back(p);
    }
    size_t next = 0;
    int refusals = 0;
    for (int round = 0; round < 3000 && hostEvents.received.size() < packets.size(); ++round) {
        while (next < packets.size() && guest.send(0, packets[next].data(), packets[next].size()))
            ++next;
        if (next < packets.size()) ++refusals;
        service(1, 5);
    }
    ASSERT_EQ(hostEvents.received.size(), packets.size());
    for (size_t i = 0; i < packets.size(); ++i)
        ASSERT_EQ(hostEvents.received[i], packets[i]) << "packet " << i;
    EXPECT_GT(refusals, 0) << "the links filled up at least once";
    EXPECT_EQ(host.refusedPieces(), 0u);
    EXPECT_FALSE(guest.send(0, packets[0].data(), 513));
    EXPECT_FALSE(guest.send(5, packets[0].data(), 10)) << "no link in that slot";
}

struct WatchCase {
    const char* what;
    bool check, focusLost, background, dataFirst, lan;
    uint32_t silentMs;
    int reason; // 0: the link stays
    uint8_t blame0, blame1;
};

TEST_F(GameLinks, TheWatchdogDropsSilentOrUnfocusedLinksAndNamesTheMachineToBlame) {
    const WatchCase cases[] = {
        {"focus lost while watched", true, true, false, false, false, 0, 3, 1, 0},
        {"window in the background", true, false, true, false, false, 0, 3, 1, 0},
        {"focus lost, watching off", false, true, false, false, false, 0, 0, 0, 0},
        // The guest closed its link: the host need not wait out its silence.
        {"closed after data", true, false, false, true, false, 5200, 7, 0, 1},
        {"closed after data, LAN", true, false, false, true, true, 5200, 7, 0, 0},
        {"silent, never any data, watching off", false, false, false, false, false, 8000, 0, 0, 0},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsDatabase::Instance().SetInt("IS_PC_LAN_GAME", c.lan ? 1 : 0);
        DisconnectReport_reset();
        const int slot = hostSlot();
        hostEvents.lost.clear();
        hostEvents.disconnects = 0;
        host.SetInactivityCheck(c.check, nullptr);
        if (c.dataFirst) {
            Bytes p(20, 1);
            guest.send(0, p.data(), p.size());
            service(2, 5);
        }
        // The guest falls silent: its link is gone without a word.
        guest.closeAll();
        guestEvents.made.clear();
        if (c.silentMs) service(int(c.silentMs / 100) + 1);
        hostEvents.w.focusLost = c.focusLost;
        gBackground = c.background;
        service(2, 1);
        gBackground = false;
        hostEvents.w.focusLost = false;
        const DisconnectReport& r = DisconnectReport_get();
        if (c.reason == 0) {
            EXPECT_TRUE(hostEvents.lost.empty());
            EXPECT_NE(host.link(slot), nullptr);
            host.CloseLink(slot); // listens again
        } else {
            ASSERT_EQ(hostEvents.lost, std::vector<int>{slot});
            EXPECT_EQ(hostEvents.disconnects, 1);
            EXPECT_EQ(host.link(slot), nullptr);
        }
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(r.blame[0], c.blame0);
        EXPECT_EQ(r.blame[1], c.blame1);
        host.SetInactivityCheck(false, nullptr);
        // A listening host whose client went away takes the next one on a listening slot.
        join(guest);
    }
}

// A machine that stood still (stopped by a signal, suspended) finds its links silent when it runs
// again. Longer than the others wait, they have given it up: it drops its links blaming itself,
// not them. A shorter stall is not held against the links.
TEST_F(GameLinks, AMachineThatStoodStillBlamesItselfNotTheOthers) {
    struct Stall {
        uint32_t ms;
        bool dropped;
    };
    for (const Stall& c : {Stall{2000, false}, Stall{10000, true}}) {
        SCOPED_TRACE(c.ms);
        DisconnectReport_reset();
        hostEvents.lost.clear();
        hostEvents.noted = {};
        const int slot = hostSlot();
        host.SetInactivityCheck(true, nullptr);
        Bytes p(20, 1);
        guest.send(0, p.data(), p.size());
        service(3, 10);
        advanceMs(c.ms);
        hostEvents.w.ticks += 10;
        host.service(hostEvents);
        const DisconnectReport& r = DisconnectReport_get();
        if (c.dropped) {
            ASSERT_EQ(hostEvents.lost, std::vector<int>{slot});
            EXPECT_EQ(r.reason, DISCONNECT_STALLED);
            EXPECT_EQ(r.blame[0], 1) << "this machine (0) is to blame";
            EXPECT_EQ(r.blame[1], 0);
            EXPECT_EQ(hostEvents.noted[0], DISCONNECT_STALLED);
            EXPECT_GE(hostEvents.noted[1], int(c.ms));
            EXPECT_EQ(hostEvents.noted[2], 1);
            EXPECT_EQ(hostEvents.notedAddress, "127.0.0.1");
        } else {
            // The others' packets come in now; the stall's silence counts for nothing.
            service(20, 100);
            EXPECT_TRUE(hostEvents.lost.empty());
            EXPECT_EQ(r.reason, 0);
        }
        host.SetInactivityCheck(false, nullptr);
    }
}

// A machine that said it leaves the game takes its link down: the link is closed in order, with
// no one blamed and no disconnection reported.
TEST_F(GameLinks, ALinkOfAMachineThatSaidItLeavesClosesWithoutAReport) {
    const int slot = hostSlot();
    host.SetInactivityCheck(true, nullptr);
    Bytes p(20, 1);
    guest.send(0, p.data(), p.size());
    service(2, 5);
    hostEvents.leavingSaid = true;
    guest.closeAll();
    service(3, 100);
    EXPECT_EQ(hostEvents.lost, std::vector<int>{slot});
    EXPECT_EQ(hostEvents.disconnects, 0);
    EXPECT_EQ(host.link(slot), nullptr);
    const DisconnectReport& r = DisconnectReport_get();
    EXPECT_EQ(r.reason, 0);
    EXPECT_EQ(r.blame[0], 0);
    EXPECT_EQ(r.blame[1], 0);
    host.SetInactivityCheck(false, nullptr);
}

// A caller that hangs up before the host took its link (the host's loop busy) leaves its slot
// idle. Each such slot listens again: more goners than slots still leave the host open to the
// next caller, where each once took a slot for good.
TEST_F(GameLinks, CallersThatGoBeforeTheirLinkIsTakenLeaveEverySlotListening) {
    const size_t made = hostEvents.made.size();
    const auto control = [](uint32_t code, uint32_t session) {
        Bytes d(8, 0);
        for (int i = 0; i < 4; ++i) {
            d[size_t(i)] = uint8_t(code >> (8 * i));
            d[size_t(4 + i)] = uint8_t(session >> (8 * i));
        }
        return d;
    };
    // The first datagram of the code the host sends the caller; its word B.
    const auto answer = [&](nettest::UdpSink& caller, uint32_t code, uint32_t* wordB) {
        for (int i = 0; i < 200; ++i) {
            advanceMs(2);
            NetUdp_pump();
            for (const auto& d : caller.drain()) {
                if (d.bytes.size() != 8 || d.bytes[0] != code) continue;
                std::memcpy(wordB, d.bytes.data() + 4, 4);
                return true;
            }
            port::sleepMs(1);
        }
        return false;
    };
    for (int goner = 0; goner < SysCommLinks::kSlots + 2; ++goner) {
        SCOPED_TRACE(goner);
        nettest::UdpSink caller;
        const Bytes ask = control(NETUDP_CONNECT, 0);
        caller.sendTo(nettest::kLoopback, host.basePort(), ask.data(), int(ask.size()));
        uint32_t key = 0;
        ASSERT_TRUE(answer(caller, NETUDP_PRESENCE, &key)) << "the host gave no key";
        EXPECT_EQ(key, host.SessionWord());
        const Bytes call = control(NETUDP_CONNECT, key), hangUp = control(NETUDP_DISCONNECT, key);
        caller.sendTo(nettest::kLoopback, host.basePort(), call.data(), int(call.size()));
        uint32_t accepted = 0;
        ASSERT_TRUE(answer(caller, NETUDP_ACCEPT, &accepted)) << "the host took no call";
        caller.sendTo(nettest::kLoopback, host.basePort(), hangUp.data(), int(hangUp.size()));
        settle();
        NetUdp_pump();
        host.completePendingLinks(hostEvents);
    }
    EXPECT_EQ(hostEvents.made.size(), made) << "no link is made for a caller that went";
    other.open();
    other.setBasePort(host.basePort());
    join(other);
    other.closeAll();
}

TEST_F(GameLinks, NoTrafficForTheGlobalInactivityTimeDropsEveryLink) {
    host.SetInactivityCheck(true, nullptr);
    hostEvents.w.lastActivity = hostEvents.w.ticks;
    Bytes p(20, 1);
    for (int i = 0; i < 160; ++i) { // the links stay busy, the game sends nothing: 16 s
        guest.send(0, p.data(), p.size());
        service(1, 100);
    }
    const DisconnectReport& r = DisconnectReport_get();
    EXPECT_EQ(r.reason, DISCONNECT_GLOBAL_INACTIVITY);
    EXPECT_EQ(r.blame[1], 1);
    EXPECT_EQ(hostEvents.lost.size(), 1u);
}

TEST_F(GameLinks, InactivityEpisodesHalveTheOnlineLimitsFromTheConfiguredOnes) {
    for (int transport : {Comm::TRANSPORT_ONLINE, Comm::TRANSPORT_LAN}) {
        SCOPED_TRACE(transport);
        ConnectionProbe::Instance().Reset();
        hostEvents.w.transport = transport;
        host.SetInactivityCheck(true, nullptr);
        const int expected = transport == Comm::TRANSPORT_ONLINE ? 750 : 1500;
        for (int episode = 0; episode < 3; ++episode) {
            // Silence past the limit (the guest's machine hangs), then traffic again.
            NetGameLinkStatus(host.link(hostSlot()));
            const uint32_t received = NetGameLinkStatus(host.link(hostSlot()))->lastReceive;
            advanceMs(2000);
            hostEvents.w.ticks += 10;
            hostEvents.w.lastActivity = hostEvents.w.ticks;
            host.service(hostEvents);
            EXPECT_EQ(NetGameLinkStatus(host.link(hostSlot()))->lastReceive, received);
            Bytes p(20, 1);
            guest.send(0, p.data(), p.size());
            hostEvents.w.lastActivity = hostEvents.w.ticks;
            service(1, 1);
            EXPECT_EQ(ConnectionProbe::Instance().limits().linkInactivityLimit, expected);
        }
        EXPECT_TRUE(hostEvents.lost.empty());
        host.SetInactivityCheck(false, nullptr);
    }
}

TEST(LinkQuality, TheMetricIsTheMeanPlusTwoDeviationsAfterTheFirstTwentySamples) {
    SysCommLinks links;
    for (int i = 0; i < 20; ++i)
        links.AddLatencySample(1000);
    EXPECT_EQ(links.LinkQualityMetric(), 0);
    for (int i = 0; i < 10; ++i)
        links.AddLatencySample(100);
    // Sums over the last 10 divided by all 30: m = 33, v = 3333, sqrt(3333 - 1089) = 47.
    EXPECT_EQ(links.LinkQualityMetric(), 33 + 2 * 47);
}

int gExchangeValues[2];
bool gExchangeFails;
int fakeExchange(void* buffer, int length, bool hostSends) {
    if (gExchangeFails || length != 4) return 0;
    std::memcpy(buffer, &gExchangeValues[hostSends ? 0 : 1], 4);
    return 1;
}

TEST(LinkQuality, ConfigureTimeoutsPicksTheLimitsOfTheWorseLine) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.ResetForTests();
    const char* keys[] = {"MAX_BROADBAND_INACTIVITY_TIME", "MAX_BROADBAND_WAIT_TIME",
                          "MAX_HYBRID_INACTIVITY_TIME",    "MAX_HYBRID_WAIT_TIME",
                          "MAX_MODEM_INACTIVITY_TIME",     "MAX_MODEM_WAIT_TIME"};
    for (int i = 0; i < 6; ++i)
        db.SetInt(keys[i], 1000 * (i + 1));
    db.SetInt("STEP1_THRESHOLD", 100);
    db.SetInt("STEP2_THRESHOLD", 200);
    struct Case {
        int hostValue, otherValue;
        bool fails;
        int inactivity, wait, modem;
    } cases[] = {
        {0, 100, false, 1000, 2000, 0},
        {150, 20, false, 3000, 4000, 1},
        {10, 201, false, 5000, 6000, 1},
        {500, 500, true, 1000, 2000, 0},
    };
    SysCommLinks links; // no samples: its own metric is 0
    for (const Case& c : cases) {
        gExchangeValues[0] = c.hostValue;
        gExchangeValues[1] = c.otherValue;
        gExchangeFails = c.fails;
        db.SetInt("IS_MODEM_GAME", 7);
        links.ConfigureTimeouts(&fakeExchange);
        const ProbeLimits& l = ConnectionProbe::Instance().limits();
        EXPECT_EQ(l.linkInactivityLimit, c.inactivity) << c.hostValue << "/" << c.otherValue;
        EXPECT_EQ(l.linkWaitTime, c.wait);
        EXPECT_EQ(db.GetInt("IS_MODEM_GAME"), c.modem);
    }
    ConnectionProbe::Instance().Reset();
}

} // namespace
