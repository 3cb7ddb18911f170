#include "net/net_game_list.h"
#include "net/tests/net_test_support.h"

using nettest::lines;
using nettest::NetFixture;
using nettest::packet;
using nettest::UdpSink;

namespace {

constexpr uint32_t kMachineA = 0x7F000002u; // 127.0.0.2
constexpr uint32_t kMachineB = 0x7F000003u; // 127.0.0.3

// Two machines on loopback, each with its own list, each broadcasting to the other.
class NetGameListPair : public NetFixture {
  protected:
    void SetUp() override {
        NetFixture::SetUp();
        // Each learns the other's port only once both exist: the first queries go nowhere.
        a = NetGameList_createAt(8, kMachineA, 0, kMachineB, 0);
        b = NetGameList_createAt(8, kMachineB, 0, kMachineA, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        NetGameList_setDestination(a, kMachineB, NetGameList_boundPort(b));
        NetGameList_setDestination(b, kMachineA, NetGameList_boundPort(a));
    }
    void TearDown() override {
        NetGameList_destroy(a);
        NetGameList_destroy(b);
        NetFixture::TearDown();
    }
    // A pass for the sender, then one for the listener (each list's pass both sends and reads).
    static void exchange() {
        pump();
        pump();
    }
    // The first pass of each list asks once more; after this, only advertisements leave `a`, so a
    // sink it is pointed at receives exactly those.
    static void firstPass() { pump(); }
    NetGameList* a = nullptr;
    NetGameList* b = nullptr;
};

TEST_F(NetGameListPair, EachSeesListsAndFindsTheOthersEntries) {
    ASSERT_EQ(NetGameList_advertise(a, "KORU", "Alice", "2 players", "TCP:~1:1024\tUDP:~1:1024", 0),
              0);
    ASSERT_EQ(NetGameList_advertise(b, "KORU", "Bob", "", "UDP:~1:3658\tSER:COM1\tXYZ:~1:1", 10),
              0);
    pump();
    EXPECT_EQ(lines(b, "koru", "TCP\tUDP\tSER"),
              (std::vector<std::string>{"Alice\t2 players\tTCP:127.0.0.2:1024",
                                        "Alice\t2 players\tUDP:127.0.0.2:1024"}));
    EXPECT_EQ(lines(a, "KORU", "TCP\tUDP\tSER"),
              (std::vector<std::string>{"Bob\t\tUDP:127.0.0.3:3658", "Bob\t\tSER:COM1"}));
    EXPECT_EQ(lines(a, "KORU", "").size(), 3u) << "an empty filter passes every token";
    EXPECT_TRUE(lines(a, "OTHER", "").empty());

    uint32_t local = 0;
    EXPECT_EQ(NetGameList_find(a, "KORU", "bob", &local, 77), kMachineB);
    EXPECT_EQ(local, nettest::kLoopback);
    EXPECT_EQ(NetGameList_find(a, nullptr, nullptr, nullptr, 77), kMachineB);
    EXPECT_EQ(NetGameList_find(a, "KORU", "Alice", nullptr, 77), 77u)
        << "own entries are not heard";
}

TEST_F(NetGameListPair, SilentEntriesExpireAfterTwiceTheIntervalAndASecond) {
    firstPass();
    NetGameList_advertise(a, "KORU", "Alice", "", "TCP:~1:1024", 0);
    // The packet says 30 s.
    UdpSink sink(kMachineB);
    NetGameList_setDestination(a, kMachineB, sink.port);
    NetGameList_advertise(a, "KORU", "Carol", "", "TCP:~1:1", 0);
    auto got = sink.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes.size(), size_t(NETGAMELIST_PACKET_SIZE));
    EXPECT_EQ(got[0].bytes[NETGAMELIST_OFS_INTERVAL], 30);

    // b hears Alice (the first broadcast went to b); the expiry counts from the pass that reads it.
    ASSERT_TRUE(pumpUntil([&] { return !lines(b, "KORU", "").empty(); }));
    ASSERT_EQ(lines(b, "KORU", "").size(), 1u);
    pump(61000); // 61 s after the packet: still listed
    EXPECT_EQ(lines(b, "KORU", "").size(), 1u);
    pump(101);
    EXPECT_TRUE(lines(b, "KORU", "").empty());
}

TEST_F(NetGameListPair, WithdrawnEntriesDisappearAtTheNextPass) {
    NetGameList_advertise(a, "KORU", "Alice", "", "TCP:~1:1024", 0);
    NetGameList_advertise(a, "KORU", "Dave", "", "TCP:~1:1025", 0);
    pump();
    ASSERT_EQ(lines(b, "KORU", "").size(), 2u);
    EXPECT_EQ(NetGameList_withdraw(a, "KORU", "alice"), 0);
    EXPECT_EQ(NetGameList_withdraw(a, "KORU", "alice"), -1) << "already going";
    EXPECT_EQ(NetGameList_withdraw(a, "NOPE", nullptr), -1);
    exchange();
    auto left = lines(b, "KORU", "");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], "Dave\t\tTCP:127.0.0.2:1025");
    // Destroying a list withdraws what it still advertises.
    NetGameList_destroy(a);
    a = NetGameList_createAt(8, kMachineA, 0, kMachineB, 0);
    exchange();
    EXPECT_TRUE(lines(b, "KORU", "").empty());
}

TEST_F(NetGameListPair, ReadvertisingKeepsTheGameListed) {
    NetGameList_advertise(a, "KORU", "Alice", "", "TCP:~1:1024", 0);
    pump();
    // Changed protocols go out in place of the old ones.
    NetGameList_advertise(a, "KORU", "Alice", "", "TCP:~1:2000", 0);
    exchange();
    EXPECT_EQ(lines(b, "KORU", ""), (std::vector<std::string>{"Alice\t\tTCP:127.0.0.2:2000"}));
    // Withdraw and advertise again, as the session does when its players change.
    NetGameList_withdraw(a, "KORU", "Alice");
    NetGameList_advertise(a, "KORU", "Alice", "", "TCP:~1:2001", 0);
    exchange();
    EXPECT_EQ(lines(b, "KORU", ""), (std::vector<std::string>{"Alice\t\tTCP:127.0.0.2:2001"}));
}

TEST_F(NetGameListPair, AQueryBringsEveryAdvertisementWithinASecond) {
    NetGameList_advertise(a, "KORU", "Alice", "", "TCP:~1:1024", 0);
    pump(); // the broadcast 250 ms later is due at the next passes
    pump(300);
    pump(5000); // quiet for a while: the next regular broadcast is 30 s away
    // A new machine's list asks at once as it starts.
    NetGameList* late =
        NetGameList_createAt(8, 0x7F000004u, 0, kMachineA, NetGameList_boundPort(a));
    NetGameList_setDestination(a, 0x7F000004u, NetGameList_boundPort(late));
    pump();
    EXPECT_TRUE(lines(late, "KORU", "").empty());
    pump(1000);
    pump();
    EXPECT_EQ(lines(late, "KORU", "").size(), 1u);
    NetGameList_destroy(late);
}

TEST_F(NetGameListPair, MalformedAndExcessPacketsAreCutOrIgnored) {
    UdpSink machine(0x7F000005u);
    NetGameList_setDestination(b, 0x7F000005u, machine.port); // b's list service is `machine`
    int to = NetGameList_boundPort(b);
    // Every text field filled to its end with no terminator.
    std::vector<uint8_t> p(NETGAMELIST_PACKET_SIZE, 'x');
    std::memcpy(p.data(), "gQV", 3);
    p[3] = 30;
    std::memcpy(&p[104], "TCP:", 4);
    machine.sendTo(kMachineB, to, p.data(), int(p.size()));
    auto bad = packet("KORU", "Eve", "", "TCP:~1:1", 1);
    bad[0] = 'X'; // no magic
    machine.sendTo(kMachineB, to, bad.data(), int(bad.size()));
    pump();
    auto got = lines(b, std::string(31, 'x').c_str(), "");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string(31, 'x') + "\t" + std::string(31, 'x') +
                          "\tTCP:" + std::string(119 - 4, 'x'));

    // Same product, name and info under two instance numbers hold two slots; a full table
    // ignores the rest (b has 8 slots, one taken above).
    for (uint32_t i = 1; i <= 9; ++i) {
        auto e = packet("KORU", "Same", "", "UDP:~1:9", i);
        machine.sendTo(kMachineB, to, e.data(), int(e.size()));
    }
    pump();
    EXPECT_EQ(lines(b, "KORU", "").size(), 7u);
}

TEST_F(NetGameListPair, AFullListingEndsWithDots) {
    NetGameList_advertise(a, "KORU", "Alice", "", "TCP:~1:1024\tUDP:~1:1024\tTCP:~2:1\tTCP:", 0);
    pump();
    char out[64];
    EXPECT_EQ(NetGameList_query(b, "KORU", "", out, 4, 1), -1);
    EXPECT_EQ(NetGameList_query(b, "KORU", "", out, 35, 1), 1);
    EXPECT_STREQ(out, "Alice\t\tTCP:127.0.0.2:1024\n...\n");
    EXPECT_EQ(NetGameList_query(b, "KORU", "", out, sizeof out, 1), 2)
        << "tokens with ~2 and tokens of four characters are not listed";
}

TEST_F(NetGameListPair, AdvertiseRefusesEmptyFields) {
    EXPECT_EQ(NetGameList_advertise(a, "", "n", "", "TCP:1", 0), -1);
    EXPECT_EQ(NetGameList_advertise(a, "P", "", "", "TCP:1", 0), -2);
    struct Case {
        int asked, sent;
    } cases[] = {{0, 30}, {1, 2}, {-4, 2}, {2, 2}, {100, 100}, {251, 250}};
    firstPass();
    UdpSink sink(kMachineB);
    NetGameList_setDestination(a, kMachineB, sink.port);
    int n = 0;
    for (const Case& c : cases) {
        NetGameList_advertise(a, "P", ("n" + std::to_string(n++)).c_str(), "", "TCP:1", c.asked);
        auto got = sink.drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].bytes[NETGAMELIST_OFS_INTERVAL], c.sent) << c.asked;
    }
}

} // namespace
