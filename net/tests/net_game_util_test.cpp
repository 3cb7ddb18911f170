/*
 * Runs the game util's choice between a datagram and a stream transport with two scripted
 * transports in place of real ones. The creation functions registered in SetUp hand out fakes
 * recorded in gLive; a test sets a fake's status by hand, moves the clock and polls
 * NetGameUtilComplete to see which one comes back. Destroyed kinds collect in gDestroyed, so the
 * loser of a choice can be checked too. The last test calls NetTransport_notify directly, without
 * a util.
 */
#include "net/net_game_list.h"
#include "net/net_transport.h"
#include "net/tests/net_test_support.h"

using nettest::NetFixture;

namespace {

// A transport kind of the test: its status is whatever the test sets.
struct FakeTransport {
    // Stays the first member: fake() casts a NetTransport pointer straight to FakeTransport, which
    // holds only while both start at the same address.
    NetTransport base;
    int status = NET_TRANSPORT_IDLE;
    std::string listened, connected;
};
std::vector<FakeTransport*> gLive;
std::vector<std::string> gDestroyed;

FakeTransport* fake(NetTransport* t) {
    return reinterpret_cast<FakeTransport*>(t);
}
// The kind is copied out before the delete, because t lies inside the object being freed.
void fakeDestroy(NetTransport* t) {
    gDestroyed.push_back(t->kind);
    std::erase(gLive, fake(t));
    delete fake(t);
}
// Starting only records the text and reads as pending; nothing connects until a test sets the
// status.
int fakeListen(NetTransport* t, const char* text) {
    fake(t)->listened = text;
    fake(t)->status = NET_TRANSPORT_PENDING;
    return 0;
}
int fakeConnect(NetTransport* t, const char* text) {
    fake(t)->connected = text;
    fake(t)->status = NET_TRANSPORT_PENDING;
    return 0;
}
int fakeStatus(NetTransport* t) {
    return fake(t)->status;
}
uint32_t fakeNow(NetTransport*) {
    return NET_now();
}
// The entries are positional and must follow the field order of NetTransportOps; a null entry is
// an operation the fake does not have.
const NetTransportOps kFakeOps = {nullptr,  &fakeDestroy, nullptr, nullptr, &fakeListen,
                                  nullptr,  &fakeConnect, nullptr, nullptr, &fakeStatus,
                                  &fakeNow, nullptr,      nullptr, nullptr};

// The kind is a template argument so that each kind gets a plain function of its own to register,
// with no state to pass along.
template <const char* Kind> NetTransport* fakeCreate(int maxPacket, int receive, int send) {
    EXPECT_EQ(maxPacket, 254);
    EXPECT_EQ(receive, 32);
    EXPECT_EQ(send, 32);
    auto* t = new FakeTransport{};
    t->base.ops = &kFakeOps;
    std::snprintf(t->base.kind, sizeof t->base.kind, "%s", Kind);
    gLive.push_back(t);
    return &t->base;
}
// The trailing space is part of the kind: live() compares whole strings, so "UDP" would find
// nothing.
constexpr char kUdp[] = "UDP ";
constexpr char kTcp[] = "TCP";

// Gives null once the kind is destroyed, so look it up again after a NetGameUtilComplete that may
// have chosen.
FakeTransport* live(const char* kind) {
    for (FakeTransport* t : gLive)
        if (std::string(t->base.kind) == kind) return t;
    return nullptr;
}

class NetGameUtilTest : public NetFixture {
  protected:
    void SetUp() override {
        NetFixture::SetUp();
        gLive.clear();
        gDestroyed.clear();
        // Only the kinds of the test: none that another test of the process registered.
        for (int slot = 0; slot < NETGAMEUTIL_SLOTS; ++slot)
            NetGameUtil_setTransportCreate(slot, nullptr);
        NetGameUtil_setTransportCreate(NETGAMEUTIL_SLOT_DATAGRAM, &fakeCreate<kUdp>);
        NetGameUtil_setTransportCreate(NETGAMEUTIL_SLOT_STREAM, &fakeCreate<kTcp>);
        util = NetGameUtilCreate();
    }
    // The util goes first, so that the check on gLive sees what it left behind; the slots are then
    // emptied so no later test is handed a fake.
    void TearDown() override {
        NetGameUtilDestroy(util);
        EXPECT_TRUE(gLive.empty()) << "the util destroys what it holds";
        NetGameUtil_setTransportCreate(NETGAMEUTIL_SLOT_DATAGRAM, nullptr);
        NetGameUtil_setTransportCreate(NETGAMEUTIL_SLOT_STREAM, nullptr);
        NetFixture::TearDown();
    }
    NetGameUtil* util = nullptr;
};

TEST_F(NetGameUtilTest, TheDatagramKindIsChosenOnceConnected) {
    ASSERT_EQ(NetGameUtilConnect(util, 0x301, "10.0.0.1:3658:3658"), 0);
    ASSERT_NE(live(kUdp), nullptr);
    ASSERT_NE(live(kTcp), nullptr);
    EXPECT_EQ(live(kUdp)->listened, "10.0.0.1:3658:3658");
    live(kTcp)->status = NET_TRANSPORT_CONNECTED;
    EXPECT_EQ(NetGameUtilComplete(util), nullptr) << "the stream waits while a datagram tries";
    advanceMs(1000);
    // The stream has been connected for only one second here, short of the five it needs to win
    // alone.
    EXPECT_EQ(NetGameUtilComplete(util), nullptr);
    live(kUdp)->status = NET_TRANSPORT_CONNECTED;
    live(kUdp)->base.peerAddress = 0x0A000002u;
    NetTransport* chosen = NetGameUtilComplete(util);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->kind, "UDP ");
    EXPECT_EQ(util->peerAddress, 0x0A000002u);
    EXPECT_EQ(gDestroyed, std::vector<std::string>{"TCP"});
}

// The clock stands still from the connect to the first poll, so 4999 ms is the last moment of
// waiting and 5000 ms the first at which the stream is taken, although the datagram fake is still
// pending.
TEST_F(NetGameUtilTest, TheStreamWinsAfterFiveSecondsConnectedAlone) {
    ASSERT_EQ(NetGameUtilConnect(util, 0x302, "10.0.0.1:3658"), 0);
    EXPECT_EQ(live(kTcp)->connected, "10.0.0.1:3658");
    live(kTcp)->status = NET_TRANSPORT_CONNECTED;
    EXPECT_EQ(NetGameUtilComplete(util), nullptr);
    advanceMs(4999);
    EXPECT_EQ(NetGameUtilComplete(util), nullptr);
    advanceMs(1);
    NetTransport* chosen = NetGameUtilComplete(util);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->kind, "TCP");
    EXPECT_EQ(gDestroyed, std::vector<std::string>{"UDP "});
}

// 0x300 names transports but no mode, 0x001 a mode but no transport, and 0x801 and 0x401 ask for
// kinds that SetUp left unregistered. The last case succeeds on the same util, so a refusal does
// not spoil it for later use.
TEST_F(NetGameUtilTest, RefusesWithoutAModeOrATransportItCanStart) {
    struct Case {
        uint32_t flags;
        int result;
    } cases[] = {{0x300, -1}, {0x001, -1}, {0x801, -1}, {0x401, -1}, {0x201, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(NetGameUtilConnect(util, c.flags, "x"), c.result) << c.flags;
}

TEST_F(NetGameUtilTest, MeetingByNameOnTheLanJoinsTheHigherAddress) {
    // This machine's list, and another machine at 127.0.0.3 advertising the same name.
    util->list = NetGameList_createAt(8, 0x7F000002u, 0, 0x7F000003u, 0);
    NetGameList* other =
        NetGameList_createAt(8, 0x7F000003u, 0, 0x7F000002u, NetGameList_boundPort(util->list));
    // The first list had to exist before the second one's port was known, so its destination is
    // completed here.
    NetGameList_setDestination(util->list, 0x7F000003u, NetGameList_boundPort(other));
    ASSERT_EQ(NetGameUtilConnect(util, 0x103, ":3658:3658"), 0);
    EXPECT_TRUE(gLive.empty()) << "no transport until the other machine is heard";
    EXPECT_EQ(NetGameUtilComplete(util), nullptr);
    NetGameList_advertise(other, NETGAMEUTIL_PRODUCT, ":3658:3658", "", NETGAMEUTIL_PROTOCOLS, 0);
    pump();
    // This poll still returns null, but it is the one that hears the advert and starts the
    // transport.
    EXPECT_EQ(NetGameUtilComplete(util), nullptr);
    ASSERT_NE(live(kUdp), nullptr);
    // Ours (127.0.0.1 towards the sender) is the lower: join the other at its address.
    EXPECT_EQ(live(kUdp)->connected, "127.0.0.3:3658:3658");
    live(kUdp)->status = NET_TRANSPORT_CONNECTED;
    EXPECT_NE(NetGameUtilComplete(util), nullptr);
    EXPECT_EQ(util->list, nullptr) << "the meeting list goes once connected";
    NetGameList_destroy(other);
}

// Handlers are never entered twice at once.
int gDepth = 0, gMaxDepth = 0, gCalls = 0;
uint32_t gFlags = 0;
// Raises a flag from inside its first call only, so it cannot feed itself for ever. A nested entry
// would push gMaxDepth to 2.
void reentrantHandler(NetTransport* t, uint32_t flags) {
    ++gCalls;
    gFlags |= flags;
    gMaxDepth = std::max(gMaxDepth, ++gDepth);
    if (gCalls == 1) NetTransport_notify(t, NET_NOTIFY_DATA);
    --gDepth;
}

// The flag raised inside the first call does not cause a call of its own when that call returns:
// the count stays at 1 until the tick, whose call brings it to 2 and carries both flags.
TEST_F(NetGameUtilTest, NotificationsNeverReenterTheHandler) {
    gDepth = gMaxDepth = gCalls = 0;
    gFlags = 0;
    FakeTransport t{};
    t.base.notify.handler = &reentrantHandler;
    NetTransport_notify(&t.base, NET_NOTIFY_INSTALLED);
    EXPECT_EQ(gMaxDepth, 1);
    EXPECT_EQ(gCalls, 1);
    NetTransport_notify(&t.base, NET_NOTIFY_TICK);
    EXPECT_EQ(gCalls, 2);
    EXPECT_EQ(gFlags, uint32_t(NET_NOTIFY_INSTALLED | NET_NOTIFY_DATA | NET_NOTIFY_TICK))
        << "flags raised inside the handler are kept for its next call";
}

} // namespace
