// Who may take a place in a game: a link is given to the comm layer only once the other end has
// greeted it as the other side of this session. Strangers that do not greet, or greet as another
// game's machine, a line looped back to this machine, and callers of a full or started game are
// refused; the session's links run over every transport kind the game can choose.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net_game_link.h"
#include "net/net_serial.h"
#include "net/net_transport.h"
#include "net/net_udp.h"
#include "net/sys_comm.h"
#include "net/tests/fake_exchange.h"
#include "net/tests/net_test_support.h"
#include "net/tests/serial_line_support.h"
#include "system/settings_database.h"

namespace session_identity_test {

using Bytes = std::vector<uint8_t>;
using nettest::kLoopback;
using nettest::UdpSink;

struct Events final : Comm::LinkEvents {
    std::vector<Bytes> received;
    std::vector<int> made, lost;
    void linkReceived(int, const uint8_t* bytes, size_t length) override {
        received.emplace_back(bytes, bytes + length);
    }
    void linkMade(int link) override { made.push_back(link); }
    void linkLost(int link) override { lost.push_back(link); }
};

Bytes words(uint32_t a, uint32_t b, const Bytes& payload = {}) {
    Bytes d(8);
    for (int i = 0; i < 4; ++i) {
        d[size_t(i)] = uint8_t(a >> (8 * i));
        d[size_t(4 + i)] = uint8_t(b >> (8 * i));
    }
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

uint32_t wordAt(const Bytes& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
           uint32_t(d[at + 3]) << 24;
}

// A greeting as the link carries it (its data, then its kind byte).
Bytes greeting(int side, uint32_t session, uint8_t nonceByte, int length = SYSCOMM_GREETING_BYTES) {
    Bytes g(size_t(SYSCOMM_GREETING_BYTES), 0);
    std::memcpy(g.data(), "PSHL", 4);
    g[4] = 1;
    g[5] = uint8_t(side);
    for (int i = 0; i < 4; ++i)
        g[size_t(8 + i)] = uint8_t(session >> (8 * i));
    std::fill(g.begin() + 12, g.end(), nonceByte);
    g.resize(size_t(length));
    g.push_back(8);
    return g;
}

class SessionIdentity : public nettest::NetFixture {
  protected:
    void SetUp() override {
        NetFixture::SetUp();
        SettingsDatabase::Instance().ResetForTests();
        UdpSink probe;
        port_ = probe.port;
    }
    void TearDown() override {
        for (int com = 1; com <= 4; ++com)
            NetSerial_setDevicePath(com, nullptr);
        NetFixture::TearDown();
    }
    // Time passes for both machines' links and transports.
    void pass(SysCommLinks& a, Events& ae, SysCommLinks* b = nullptr, Events* be = nullptr,
              uint32_t ms = 20) {
        advanceMs(ms);
        NetUdp_pump();
        NET_runTaskPass();
        a.completePendingLinks(ae);
        if (b) b->completePendingLinks(*be);
        port::sleepMs(1);
    }
    template <class Done>
    bool until(Done done, SysCommLinks& a, Events& ae, SysCommLinks* b = nullptr,
               Events* be = nullptr, int tries = 3000) {
        for (int i = 0; i < tries; ++i) {
            if (done()) return true;
            pass(a, ae, b, be);
        }
        return done();
    }
    void host(SysCommLinks& links, int capacity) {
        links.open();
        links.setBasePort(port_);
        links.SetCapacity(capacity);
        ASSERT_EQ(links.Connect(true, 0), 1);
    }
    // A machine that calls the host and is linked; the host's slot.
    int join(SysCommLinks& hostLinks, Events& hostEvents, SysCommLinks& guest, Events& events) {
        guest.open();
        guest.setBasePort(port_);
        EXPECT_EQ(guest.Connect(false, kLoopback), 1);
        const size_t before = hostEvents.made.size();
        EXPECT_TRUE(until([&] { return !events.made.empty() && hostEvents.made.size() > before; },
                          hostLinks, hostEvents, &guest, &events));
        return hostEvents.made.size() > before ? hostEvents.made.back() : -1;
    }
    int port_ = 0;
};

// A stranger that speaks the datagram transport well enough to be linked (it asked for the key
// and called with it) is still no machine of the game until it greets as one. Each is refused,
// said, and its slot listens again; then the real guest plays.
TEST_F(SessionIdentity, StrangersThatDoNotGreetAsThisGamesCallerAreRefused) {
    SysCommLinks hostLinks;
    Events hostEvents;
    host(hostLinks, 1);
    const uint32_t key = hostLinks.SessionWord();
    ASSERT_NE(key, 0u);
    const uint32_t mine = NetTransport_firstSequence(key, NET_SIDE_CALLER);
    const uint32_t theirs = NetTransport_firstSequence(key, NET_SIDE_LISTENER);
    Bytes comm(8 + 4, 0);
    comm[0] = uint8_t(Comm::headerByte(1, Comm::PACKET_CONTROL, 0));
    comm[4] = 4;
    comm.push_back(NETLINK_COMM);
    struct Case {
        const char* what;
        Bytes said; // empty: says nothing
    };
    const Case cases[] = {
        {"says nothing", {}},
        {"speaks before greeting", comm},
        {"greets with a cut greeting", greeting(1, key, 0x5A, 11)},
        {"greets under another game's key", greeting(1, key ^ 0x100, 0x5A)},
        {"greets as a host", greeting(0, key, 0x5A)},
    };
    uint32_t refused = hostLinks.refusedLinks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UdpSink stranger;
        Bytes d = words(NETUDP_CONNECT, key);
        stranger.sendTo(kLoopback, port_, d.data(), int(d.size()));
        // Linked: the host's greeting comes (its first numbered packet).
        bool greeted = false;
        ASSERT_TRUE(until(
            [&] {
                for (const auto& got : stranger.drain())
                    greeted = greeted || (got.bytes.size() > 8 && wordAt(got.bytes, 0) == theirs);
                return greeted;
            },
            hostLinks, hostEvents));
        EXPECT_EQ(hostLinks.LinkCount(), 0) << "not a machine of the game before it greets";
        if (!c.said.empty()) {
            d = words(mine, theirs - 1, c.said);
            stranger.sendTo(kLoopback, port_, d.data(), int(d.size()));
        }
        ASSERT_TRUE(until([&] { return hostLinks.refusedLinks() > refused; }, hostLinks, hostEvents,
                          nullptr, nullptr, 6000));
        refused = hostLinks.refusedLinks();
        EXPECT_TRUE(hostEvents.made.empty());
        EXPECT_TRUE(hostLinks.HasConnection()) << "a slot listens again";
    }
    SysCommLinks guestLinks;
    Events guestEvents;
    EXPECT_GE(join(hostLinks, hostEvents, guestLinks, guestEvents), 0);
    EXPECT_EQ(hostLinks.LinkCount(), 1);
    guestLinks.closeAll();
    hostLinks.closeAll();
}

// Once the game has its machines nothing answers a caller, not even one that has the key; once
// it is under way (sealed), a machine lost is not listened for again.
TEST_F(SessionIdentity, AFullOrStartedGameAnswersNoCaller) {
    SysCommLinks hostLinks, guestLinks;
    Events hostEvents, guestEvents;
    host(hostLinks, 1);
    const int slot = join(hostLinks, hostEvents, guestLinks, guestEvents);
    ASSERT_GE(slot, 0);
    const uint32_t key = hostLinks.SessionWord();
    EXPECT_EQ(guestLinks.SessionWord(), key) << "the guest took the key from the host's answer";
    UdpSink stranger;
    for (uint32_t session : {0u, key}) {
        const Bytes call = words(NETUDP_CONNECT, session);
        stranger.sendTo(kLoopback, port_, call.data(), int(call.size()));
        for (int i = 0; i < 50; ++i)
            pass(hostLinks, hostEvents, &guestLinks, &guestEvents, 100);
        EXPECT_TRUE(stranger.drain().empty()) << "session " << session;
    }
    hostLinks.Seal();
    hostLinks.CloseLink(slot);
    for (int i = 0; i < 20; ++i)
        pass(hostLinks, hostEvents);
    EXPECT_FALSE(hostLinks.HasConnection()) << "nothing listens in a started game";
    guestLinks.closeAll();
    hostLinks.closeAll();
}

// A cable looped back to this machine: its calls come back as answers and the transport links,
// but nothing of the other side of the session comes (its own numbers and greeting come back,
// which no other end would send): the link is refused.
TEST_F(SessionIdentity, ALineLoopedBackToThisMachineIsRefused) {
    serialtest::PseudoEnd end;
    SysCommLinks links;
    Events events;
    SysCommTransport serial;
    serial.kinds = NETGAMEUTIL_SERIAL;
    std::snprintf(serial.device, sizeof serial.device, "%s", end.path);
    links.open();
    links.SetTransport(serial);
    ASSERT_EQ(links.Connect(false, 0), 1);
    ASSERT_TRUE(until(
        [&] {
            uint8_t b[4096];
            const int n = port::serialRead(end.master, b, sizeof b);
            if (n > 0) serialtest::writeAll(end.master, b, size_t(n));
            return links.refusedLinks() > 0;
        },
        links, events, nullptr, nullptr, 20000));
    EXPECT_TRUE(events.made.empty());
    links.closeAll();
}

// Two machines link and greet over each kind the game can be set to, and carry comm packets both
// ways: the stream and simple datagram kinds on loopback, a serial cable (two pseudo-terminals
// joined), and two modems on a stand-in exchange.
TEST_F(SessionIdentity, EveryTransportKindLinksAndCarriesTheGame) {
    struct Case {
        const char* what;
        uint32_t kind;
    };
    for (const Case c :
         {Case{"stream", NETGAMEUTIL_STREAM}, Case{"simple datagram", NETGAMEUTIL_SIMPLE_DATAGRAM},
          Case{"serial", NETGAMEUTIL_SERIAL}, Case{"modem", NETGAMEUTIL_MODEM}}) {
        SCOPED_TRACE(c.what);
        serialtest::NoisyCable cable(0, 0, 1);
        serialtest::FakeExchange exchange;
        SysCommTransport hostSide, guestSide;
        hostSide.kinds = guestSide.kinds = c.kind;
        if (c.kind == NETGAMEUTIL_SERIAL) {
            std::snprintf(hostSide.device, sizeof hostSide.device, "%s", cable.pathA());
            std::snprintf(guestSide.device, sizeof guestSide.device, "%s", cable.pathB());
        } else if (c.kind == NETGAMEUTIL_MODEM) {
            NetSerial_setDevicePath(1, exchange.path(0));
            NetSerial_setDevicePath(2, exchange.path(1));
            std::snprintf(hostSide.device, sizeof hostSide.device, "COM2");
            std::snprintf(guestSide.device, sizeof guestSide.device, "COM1");
            std::snprintf(guestSide.number, sizeof guestSide.number, "%s",
                          serialtest::FakeExchange::kNumbers[1]);
        }
        SysCommLinks hostLinks, guestLinks;
        Events hostEvents, guestEvents;
        hostLinks.SetTransport(hostSide);
        guestLinks.SetTransport(guestSide);
        host(hostLinks, 1);
        const int slot = join(hostLinks, hostEvents, guestLinks, guestEvents);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(guestLinks.SessionWord(), hostLinks.SessionWord());
        Bytes packet(40, 0);
        packet[0] = uint8_t(Comm::headerByte(0, Comm::PACKET_CONTROL, 0));
        packet[4] = 32;
        packet[39] = 0x77;
        ASSERT_TRUE(hostLinks.send(slot, packet.data(), packet.size()));
        ASSERT_TRUE(guestLinks.send(0, packet.data(), packet.size()));
        ASSERT_TRUE(until(
            [&] {
                hostLinks.service(hostEvents);
                guestLinks.service(guestEvents);
                return !hostEvents.received.empty() && !guestEvents.received.empty();
            },
            hostLinks, hostEvents, &guestLinks, &guestEvents));
        EXPECT_EQ(hostEvents.received[0], packet);
        EXPECT_EQ(guestEvents.received[0], packet);
        guestLinks.closeAll();
        hostLinks.closeAll();
    }
}

// What "NET_TRANSPORT" and "NET_DEVICE" choose, and what they refuse (said).
TEST(SessionTransport, TheSettingsNameTheTransportAndItsPort) {
    struct Case {
        const char* names;
        const char* device;
        bool socketsOnly;
        bool ok;
        const char* chosen;    // the transport's name when ok
        const char* port = ""; // the device when ok and given
    };
    const Case cases[] = {
        {"", "", false, true, "UDP"},
        {"tcp,UDP", "", true, true, "UDP,TCP"},
        {"SRP", "", true, true, "SRP"},
        {"SERIAL", "COM2", false, true, "SERIAL", "COM2"},
        {"MODEM", "/dev/ttyUSB0", false, true, "MODEM", "/dev/ttyUSB0"},
        {"MODEM", "", true, false, ""},
        {"SERIAL,UDP", "", false, false, ""},
        {"SERIAL,MODEM", "", false, false, ""},
        {"PIGEON", "", false, false, ""},
        {"UDP,", "", false, false, ""},
        {"SERIAL", "COM9", false, false, ""},
    };
    SettingsDatabase& db = SettingsDatabase::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.names) + " " + c.device);
        db.ResetForTests();
        if (*c.names) db.SetString("NET_TRANSPORT", c.names);
        if (*c.device) db.SetString("NET_DEVICE", c.device);
        SysCommTransport t;
        t.kinds = 0;
        ASSERT_EQ(SysComm_transportFromSettings(&t, c.socketsOnly), c.ok);
        if (!c.ok) {
            EXPECT_EQ(t.kinds, 0u) << "nothing chosen";
            continue;
        }
        char name[32];
        SysComm_transportName(t, name, sizeof name);
        EXPECT_STREQ(name, c.chosen);
        EXPECT_STREQ(t.device, *c.port ? c.port : "COM1");
    }
}

} // namespace session_identity_test
