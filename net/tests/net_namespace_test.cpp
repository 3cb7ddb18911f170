#include <cstdlib>
#include <filesystem>

#include "net/net_game_list.h"
#include "net/net_ping.h"
#include "net/tests/net_test_support.h"

using nettest::kLoopback;
using nettest::lines;
using nettest::NetFixture;
using nettest::packet;

namespace {

constexpr uint32_t kLanMachine = 0xC0A80005u; // 192.168.0.5

// Runs the InNamespace tests in a user and network namespace of their own, where this machine
// allows one: there a raw socket may be opened, the LAN list may take its own port, and the
// loopback device also answers as a LAN machine's address.
TEST(NetNamespace, RunsTheNamespaceTests) {
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "user and network namespaces are not available here (unshare -rn)";
    if (std::system("unshare -rn sh -c 'ip link set lo up' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the namespace's loopback cannot be brought up (ip link)";
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command = "unshare -rn sh -c 'ip link set lo up && "
                          "ip addr add 192.168.0.5/32 dev lo && PITCHSIDE_NET_NAMESPACE=1 exec \"" +
                          self + "\" --gtest_filter=InNamespace.*'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

class InNamespace : public NetFixture {
  protected:
    void SetUp() override {
        if (!std::getenv("PITCHSIDE_NET_NAMESPACE"))
            GTEST_SKIP() << "runs inside the namespace NetNamespace starts";
        NetFixture::SetUp();
    }
};

TEST_F(InNamespace, RealEchoOnLoopback) {
    port::setClockSource(nullptr); // round trips on the real clock
    NetPing* ping = NetPing_open();
    ASSERT_NE(ping, nullptr) << "a raw socket inside the namespace";
    int sequence = NetPing_send(ping, kLoopback, "ping", -1);
    ASSERT_GT(sequence, 0);
    NetPingInfo info{};
    char payload[16] = {};
    int length = sizeof payload;
    uint32_t roundTrip = 0;
    for (int i = 0; i < 2000 && roundTrip == 0; ++i) {
        roundTrip = NetPing_receive(ping, payload, &length, &info);
        if (roundTrip == 0) port::sleepMs(1);
    }
    EXPECT_GT(roundTrip, 0u);
    EXPECT_EQ(info.address, kLoopback);
    EXPECT_EQ(info.sequence, uint32_t(sequence));
    EXPECT_EQ(info.isTarget, 1u);
    EXPECT_STREQ(payload, "ping");
    NetPing_close(ping);
}

TEST_F(InNamespace, TheProcessWideListIsSharedAndListsALanMachine) {
    NetGameList* list = NetGameList_create(16);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(NetGameList_create(8), list);
    EXPECT_EQ(NetGameList_boundPort(list), NETGAMELIST_PORT);
    NetGameList_destroy(list); // another holder keeps it running

    // An advert from a LAN machine's list service, which sends from the list port (here the
    // namespace's second address is the LAN machine, and its list port is this list's).
    auto p = packet("KORU", "Host", "info", "TCP:~1:1024\tUDP:~1:1024", 7);
    const WsockAddr lanList = NET_makeSockaddr(kLanMachine, NETGAMELIST_PORT);
    NET_socketSend(list->socket, p.data(), int(p.size()), 0, &lanList, sizeof lanList);
    pump();
    EXPECT_EQ(lines(list, "KORU", "TCP\tUDP\tSER"),
              (std::vector<std::string>{"Host\tinfo\tTCP:192.168.0.5:1024",
                                        "Host\tinfo\tUDP:192.168.0.5:1024"}));
    NetGameList_destroy(list);
    NetGameList* fresh = NetGameList_create(16);
    EXPECT_TRUE(lines(fresh, "KORU", "").empty()) << "the last holder's destroy ended it";
    NetGameList_destroy(fresh);
}

} // namespace
