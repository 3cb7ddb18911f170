// The LAN session's records (advert, game list, machine list) as every machine writes and reads
// them, the game list taking an advert only from the machine that made it, and the peer-to-peer
// set-up's key, its answers while it runs and after it fails, a game-state exchange with no one
// to agree with, and linked screens in the LAN lobby running on their own input until the start.
#include "net/comm.h"
#include "net/comm_layer.h"
#include "net/connection_setup.h"
#include "net/input_comm.h"
#include "net/lan_session.h"
#include "net/net_hooks.h"
#include "net/net_udp.h"
#include "net/sys_comm.h"
#include "net/tests/net_test_support.h"
#include "system/input_hooks.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <memory>
#include <set>
#include <string>

using nettest::lines;
using nettest::NetFixture;
using nettest::packet;
using nettest::UdpSink;

namespace {

TEST(LanRecords, TheHostAdvertisesItsGameNamedByItsAddressWithPlayersAndPort) {
    char name[64], advert[128], data[48];
    LAN_formatGameName(name, sizeof name, "Lobby", 0xC0A80117u); // 192.168.1.23
    EXPECT_STREQ(name, "Lobby!117");
    LAN_formatAdvert(advert, sizeof advert, name, 1, 3658);
    EXPECT_STREQ(advert, ";G:Lobby!117;N:1;P:3658;");
    LAN_formatAdvert(advert, sizeof advert, name, 2, 3658);
    EXPECT_STREQ(advert, ";G:Lobby!117;N:2;P:3658;");
    LAN_formatAdvertData(data, sizeof data, "0123456789abcdef");
    EXPECT_STREQ(data, "UDP:~1:0#0123456789abcdef");
    // A long chosen name is cut so that the whole advert fits the list's 31-character name.
    LAN_formatGameName(name, sizeof name, "A very long game name indeed", 0xC0A8FFFFu);
    LAN_formatAdvert(advert, sizeof advert, name, 4, 65535);
    EXPECT_STREQ(name, "A very lo!ffff");
    EXPECT_LE(std::strlen(advert), 31u) << advert;
}

TEST(LanRecords, TheGameListIsReadRecordByRecordIntoAtMostSixteenGames) {
    LanGameEntry games[LAN_MAX_GAMES + 4] = {};
    const char* one = ";G:Lobby!117;N:2;P:3658;\t\tUDP:192.168.1.23:0\n";
    ASSERT_EQ(LAN_parseGameList(one, games, LAN_MAX_GAMES), 1);
    EXPECT_STREQ(games[0].name, "Lobby");
    EXPECT_EQ(games[0].players, 2);
    EXPECT_STREQ(games[0].port, "3658");
    EXPECT_STREQ(games[0].address, "192.168.1.23");
    EXPECT_STREQ(games[0].key, "");
    // The key behind the address, hexadecimal digits only; anything else gives none.
    const char* keyed = ";G:Lobby!117;N:2;P:3658;\t\tUDP:192.168.1.23:0#00ff00ff00ff00ff\n"
                        ";G:Odd!1;N:1;P:3658;\t\tUDP:10.0.0.1:0#zz;\n";
    ASSERT_EQ(LAN_parseGameList(keyed, games, LAN_MAX_GAMES), 2);
    EXPECT_STREQ(games[0].address, "192.168.1.23");
    EXPECT_STREQ(games[0].key, "00ff00ff00ff00ff");
    EXPECT_STREQ(games[1].key, "");

    // Twenty games heard: the list keeps sixteen, never writing past its room.
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += ";G:G" + std::to_string(i) + "!1;N:1;P:3658;\t\tUDP:10.0.0." + std::to_string(i) +
                ":0\n";
    EXPECT_EQ(LAN_parseGameList(many.c_str(), games, LAN_MAX_GAMES), LAN_MAX_GAMES);
    EXPECT_STREQ(games[15].name, "G15");

    // A record that misses a key ends the parse; over-long texts are cut to their fields.
    const std::string cut = std::string(";G:") + std::string(60, 'n') +
                            ";N:3;P:123456789012;\t\tUDP:" + std::string(60, '9') +
                            "\n;G:Later;P:1;\t\tUDP:1.2.3.4:0\n" +
                            ";G:Never;N:1;P:1;\t\tUDP:1.2.3.5:0\n";
    ASSERT_EQ(LAN_parseGameList(cut.c_str(), games, LAN_MAX_GAMES), 1);
    EXPECT_EQ(std::strlen(games[0].name), 32u);
    EXPECT_STREQ(games[0].port, "12345678");
    EXPECT_EQ(std::strlen(games[0].address), 32u);
    EXPECT_EQ(games[0].players, 3);
}

TEST(LanRecords, AMachineListBlockGivesAtMostEightNamedMachines) {
    uint8_t block[9 * LAN_MACHINE_ENTRY_BYTES] = {};
    for (int i = 0; i < 9; ++i) {
        uint8_t* e = block + i * LAN_MACHINE_ENTRY_BYTES;
        std::memset(e, 'a' + i, 32); // no terminator inside the name
        e[32] = uint8_t(i + 1);
        e[35] = 10;
    }
    block[2 * LAN_MACHINE_ENTRY_BYTES] = 0; // the third entry has no name: skipped
    LanMachineEntry machines[LAN_MAX_MACHINES + 1] = {};
    ASSERT_EQ(LAN_parseMachineList(block, sizeof block, machines, LAN_MAX_MACHINES),
              LAN_MAX_MACHINES);
    EXPECT_EQ(std::string(machines[0].name), std::string(32, 'a'));
    EXPECT_STREQ(machines[0].address, "10.0.0.1");
    EXPECT_EQ(machines[2].name[0], 'd');
    EXPECT_EQ(machines[7].name[0], 'i');
    EXPECT_EQ(machines[8].name[0], 0) << "nothing written past the room";
}

class LanGameListAuthority : public NetFixture {};

TEST_F(LanGameListAuthority, OnlyTheAdvertisingMachineChangesOrWithdrawsItsGame) {
    UdpSink host(0x7F000005u), impostor(0x7F000006u, 0);
    // The list talks to the host's list service.
    NetGameList* list = NetGameList_createAt(16, 0x7F000002u, 0, 0x7F000005u, host.port);
    ASSERT_NE(list, nullptr);
    const int to = NetGameList_boundPort(list);
    const auto advert = packet("KORU", ";G:Lobby!5;N:1;P:3658;", "", "UDP:~1:0", 7);
    host.sendTo(0x7F000002u, to, advert.data(), int(advert.size()));
    pump();
    ASSERT_EQ(lines(list, "KORU", "UDP"),
              (std::vector<std::string>{";G:Lobby!5;N:1;P:3658;\t\tUDP:127.0.0.5:0"}));
    // The same game sent from another machine neither withdraws nor redirects the host's.
    const auto withdrawal = packet("KORU", ";G:Lobby!5;N:1;P:3658;", "", "", 7);
    impostor.sendTo(0x7F000002u, to, withdrawal.data(), int(withdrawal.size()));
    const auto redirect = packet("KORU", ";G:Lobby!5;N:1;P:3658;", "", "UDP:6.6.6.6:0", 7);
    impostor.sendTo(0x7F000002u, to, redirect.data(), int(redirect.size()));
    pump();
    const std::vector<std::string> listed = lines(list, "KORU", "UDP");
    EXPECT_NE(std::find(listed.begin(), listed.end(), ";G:Lobby!5;N:1;P:3658;\t\tUDP:127.0.0.5:0"),
              listed.end());
    NetGameList_destroy(list);
}

// A forged advert of the host's game naming another game port, sent before the host's own from
// the host's address but not from its list service's port (another program on that machine): it
// is not listed, so a joiner of the game can only call the host.
TEST_F(LanGameListAuthority, AnAdvertFromAnotherPortOfTheHostsAddressIsNotListed) {
    UdpSink host(0x7F000005u), forger(0x7F000005u);
    NetGameList* list = NetGameList_createAt(16, 0x7F000002u, 0, 0x7F000005u, host.port);
    ASSERT_NE(list, nullptr);
    const int to = NetGameList_boundPort(list);
    const auto forged =
        packet("KORU", ";G:Lobby!5;N:1;P:4444;", "", "UDP:~1:0#0000000000000bad", 3);
    forger.sendTo(0x7F000002u, to, forged.data(), int(forged.size()));
    pump();
    EXPECT_TRUE(lines(list, "KORU", "UDP").empty());
    EXPECT_EQ(list->refused, 1u);
    const auto real = packet("KORU", ";G:Lobby!5;N:1;P:3658;", "", "UDP:~1:0#00000000000000aa", 7);
    host.sendTo(0x7F000002u, to, real.data(), int(real.size()));
    forger.sendTo(0x7F000002u, to, forged.data(), int(forged.size()));
    pump();
    EXPECT_EQ(
        lines(list, "KORU", "UDP"),
        (std::vector<std::string>{";G:Lobby!5;N:1;P:3658;\t\tUDP:127.0.0.5:0#00000000000000aa"}));
    LanGameEntry games[LAN_MAX_GAMES] = {};
    char text[512] = {};
    NetGameList_query(list, "KORU", LAN_LIST_PROTOCOLS, text, sizeof text, 1);
    ASSERT_EQ(LAN_parseGameList(text, games, LAN_MAX_GAMES), 1);
    EXPECT_STREQ(games[0].port, "3658");
    EXPECT_STREQ(games[0].address, "127.0.0.5");
    EXPECT_STREQ(games[0].key, "00000000000000aa");
    NetGameList_destroy(list);
}

uint32_t gTicks = 0;
uint32_t testTicks() {
    return gTicks;
}

class PeerToPeerSetup : public NetFixture {
  protected:
    void SetUp() override {
        NetFixture::SetUp();
        SettingsDatabase::Instance().ResetForTests();
        gTicks = 1000;
        CONNSETUP_setClock(&testTicks);
    }
    void TearDown() override {
        CONNSETUP_exit();
        COMM_shutdown();
        CONNSETUP_setClock(nullptr);
        SettingsDatabase::Instance().ResetForTests();
        NetFixture::TearDown();
    }
    static int connected() { return CONNSETUP_isConnected(); }
};

TEST_F(PeerToPeerSetup, TheServiceKeyDropsTheLobbysPrefixOnlyFromLongKeys) {
    const std::string thirty = "0123456789ABCDEFGHIJKLMNOPQRST";
    CONNSETUP_setDemanglerKey(thirty.c_str());
    EXPECT_EQ(std::string(CONNSETUP_demanglerKey()), thirty.substr(10));
    const std::string twentySix = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    CONNSETUP_setDemanglerKey(twentySix.c_str());
    EXPECT_EQ(std::string(CONNSETUP_demanglerKey()), twentySix);
}

TEST_F(PeerToPeerSetup, ConnectedIsZeroWhileItRunsAndMinusOneOnceNoOneAnswered) {
    EXPECT_EQ(connected(), 0) << "no set-up yet";
    CONNSETUP_init();
    CONNSETUP_client("127.0.0.1");
    EXPECT_EQ(CONNSETUP_state(), CONNSETUP_DIRECT);
    for (int i = 0; i < 20; ++i) {
        CONNSETUP_step();
        gTicks += 100;
        EXPECT_EQ(connected(), 0) << "still calling at " << i;
    }
    gTicks += 30 * 100; // thirty seconds: the direct call gives up
    CONNSETUP_step();
    EXPECT_EQ(CONNSETUP_state(), CONNSETUP_ASK_ADDRESS);
    CONNSETUP_step(); // no peer-address service outside the online service's games
    EXPECT_EQ(CONNSETUP_state(), CONNSETUP_FAILED);
    EXPECT_EQ(connected(), -1);
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("IS_PC_DIRECT_IP"), 0);
}

TEST_F(PeerToPeerSetup, WithTheTestSettingAHostAsksTheServiceAtOnce) {
    SettingsDatabase::Instance().SetInt("COMM_TEST_DEMANGLER", 1);
    CONNSETUP_init();
    CONNSETUP_hostWithClientIp("127.0.0.1");
    EXPECT_TRUE(CONNSETUP_isHost());
    EXPECT_EQ(CONNSETUP_peerAddress(), 0u) << "hosts as if no address were given";
    CONNSETUP_step();
    EXPECT_EQ(CONNSETUP_state(), CONNSETUP_ASK_ADDRESS);
}

TEST_F(PeerToPeerSetup, AnExchangeWithNoOneToAgreeWithFailsAndChangesNoSetting) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("OPTIONS/DIFFICULTY_LEVEL", 2);
    CONNSETUP_init();
    EXPECT_FALSE(CONNSETUP_exchangeGameState());
    EXPECT_EQ(db.GetInt("IS_ONLINE_FLOW"), 0);
    EXPECT_EQ(db.GetInt("OPTIONS/DIFFICULTY_LEVEL"), 2);
}

} // namespace

namespace {

class LanStart : public NetFixture {
  protected:
    void SetUp() override {
        NetFixture::SetUp();
        SettingsDatabase::Instance().ResetForTests();
    }
    void TearDown() override {
        LAN_exit();
        COMM_shutdown();
        SettingsDatabase::Instance().ResetForTests();
        NetFixture::TearDown();
    }
};

// A start with no other machine to agree with fails and leaves the session, and none of the
// match's settings is taken from an exchange that did not happen.
TEST_F(LanStart, WithNoOtherMachineTheStartFailsAndNothingIsTakenOver) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("OPTIONS/DIFFICULTY_LEVEL", 2);
    LAN_init();
    ASSERT_TRUE(COMMLAN_isSessionOpen());
    EXPECT_FALSE(LAN_startGame());
    EXPECT_FALSE(COMMLAN_isSessionOpen());
    EXPECT_EQ(db.GetInt("IS_ONLINE_FLOW"), 0);
    EXPECT_EQ(db.GetInt("OPTIONS/DIFFICULTY_LEVEL"), 2);
}

// A LAN guest and a host of sockets: the host's list advertises "Hosty" at the host's game
// port, where calls arrive and are answered (or not) as a test likes.
class LanJoin : public LanStart {
  protected:
    void SetUp() override {
        LanStart::SetUp(); // the network first: the sockets follow
        hostList_ = std::make_unique<UdpSink>();
        hostGame_ = std::make_unique<UdpSink>();
        {
            UdpSink free; // a port nobody holds, for the guest's list
            listPort_ = free.port;
        }
        SettingsDatabase& db = SettingsDatabase::Instance();
        db.SetString("LAN_LIST_PEER", ("127.0.0.1:" + std::to_string(hostList_->port)).c_str());
        db.SetInt("LAN_LIST_PORT", listPort_);
        const std::string name = ";G:Hosty!1;N:1;P:" + std::to_string(hostGame_->port) + ";";
        advert_ = packet("KORU", name.c_str(), "", "UDP:~1:0", 7, 7);
        LAN_init();
        LAN_tick(); // the list opens
    }
    void advertise() {
        hostList_->sendTo(nettest::kLoopback, listPort_, advert_.data(), int(advert_.size()));
    }
    bool listed() {
        advertise();
        return pumpUntil([] {
            LAN_tick();
            return LAN_gameCount() == 1;
        });
    }
    // The calls that reached the host's game port, each answered when `answer`.
    void takeCalls(bool answer) {
        for (const UdpSink::Datagram& d : hostGame_->drain()) {
            if (d.bytes.size() != 8 || d.bytes[0] != NETUDP_CONNECT) continue;
            ++calls_;
            callers_.insert(d.fromPort);
            if (!answer) continue;
            const uint8_t accept[8] = {NETUDP_ACCEPT};
            WsockAddr to = NET_makeSockaddr(d.from, d.fromPort);
            NET_socketSend(hostGame_->socket, accept, 8, 0, &to, sizeof to);
        }
    }
    // Seconds of the session (the host still advertising) until the join is given up.
    void runUntilGivenUp(bool answer) {
        for (int second = 0; second < 20 * LAN_JOIN_CALLS && !LAN_joinLost(); ++second) {
            advertise();
            for (int i = 0; i < 10; ++i) {
                pump();
                takeCalls(answer);
                LAN_tick();
                port::sleepMs(1);
            }
        }
    }
    void TearDown() override {
        LanStart::TearDown();
        hostList_.reset();
        hostGame_.reset();
    }
    std::unique_ptr<UdpSink> hostList_, hostGame_;
    int listPort_ = 0;
    std::vector<uint8_t> advert_;
    int calls_ = 0;
    std::set<int> callers_; // the ports the calls came from: one a call
};

// A host that takes every call and never gives the caller its machine id (its loop too busy to
// take the link): each time the caller's wait for the id runs out it drops the link. The join
// once ended there, looking joined for good; it is called again, then given up and said.
TEST_F(LanJoin, AJoinItsHostTakesButNeverAnswersIsCalledAgainThenGivenUp) {
    ASSERT_TRUE(listed());
    ASSERT_TRUE(LAN_joinGame("Hosty", "127.0.0.1"));
    runUntilGivenUp(true);
    EXPECT_TRUE(LAN_joinLost()) << "the join was never given up";
    EXPECT_EQ(calls_, LAN_JOIN_CALLS) << "each call answered once, a new call after each drop";
    EXPECT_EQ(SysComm_instance().LinkCount(), 0);
    // Given up, it calls no more.
    for (int i = 0; i < 30; ++i) {
        pump();
        takeCalls(true);
        LAN_tick();
    }
    EXPECT_EQ(calls_, LAN_JOIN_CALLS);
    // The game can be joined again: a new call goes out.
    ASSERT_TRUE(listed());
    ASSERT_TRUE(LAN_joinGame("Hosty", "127.0.0.1"));
    EXPECT_FALSE(LAN_joinLost());
    EXPECT_TRUE(pumpUntil([&] {
        takeCalls(true);
        LAN_tick();
        return calls_ > LAN_JOIN_CALLS;
    }));
}

// A host that hears nothing (its port held by another program, or stopped): the one call keeps
// going, never a second beside it (each would become one more machine at a host that wakes),
// and the join is given up after the same waits.
TEST_F(LanJoin, AJoinNoOneHearsKeepsOneCallThenIsGivenUp) {
    ASSERT_TRUE(listed());
    ASSERT_TRUE(LAN_joinGame("Hosty", "127.0.0.1"));
    runUntilGivenUp(false);
    EXPECT_TRUE(LAN_joinLost());
    EXPECT_GT(calls_, LAN_JOIN_CALLS) << "the call is repeated";
    EXPECT_EQ(callers_.size(), 1u) << "from one caller";
}

// A host that leaves the LAN game takes no more calls: closing its links once made every slot
// listen again, so a left game still linked whoever called.
TEST_F(LanStart, AHostThatLeavesTakesNoMoreCalls) {
    int port = 0;
    {
        UdpSink free;
        port = free.port;
    }
    UdpSink guestList, caller;
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("LAN_GAME_PORT", port);
    db.SetString("LAN_LIST_PEER", ("127.0.0.1:" + std::to_string(guestList.port)).c_str());
    LAN_init();
    ASSERT_TRUE(LAN_hostGame("Hosty"));
    // A call under the game's key (as its advert gives it), or one asking for the key.
    const uint32_t key = SysComm_instance().SessionWord();
    ASSERT_NE(key, 0u);
    const auto answered = [&](uint32_t session, int code) {
        uint8_t call[8] = {NETUDP_CONNECT};
        std::memcpy(call + 4, &session, 4);
        caller.sendTo(nettest::kLoopback, port, call, 8);
        for (int i = 0; i < 50; ++i) {
            pump();
            for (const UdpSink::Datagram& d : caller.drain())
                if (d.bytes.size() == 8 && d.bytes[0] == code) return true;
            port::sleepMs(1);
        }
        return false;
    };
    ASSERT_TRUE(answered(key, NETUDP_ACCEPT)) << "the host takes calls";
    LAN_exit();
    EXPECT_FALSE(answered(key, NETUDP_ACCEPT)) << "the host that left still takes calls";
    EXPECT_FALSE(answered(0, NETUDP_PRESENCE)) << "the host that left still gives its key";
}

// A game port another program holds: nothing listens, so the game is not hosted and never
// advertised (it once went out to be joined by calls no one would take). Once the port is free
// the game is hosted.
TEST_F(LanStart, AGamePortThatCannotBeBoundIsSaidAndNoGameIsAdvertised) {
    NetSocket* taken = NET_socketCreate(WSOCK_AF_INET, WSOCK_SOCK_DGRAM, WSOCK_IPPROTO_UDP);
    WsockAddr any = NET_makeSockaddr(0, 0), bound{};
    ASSERT_EQ(NET_socketBind(taken, &any, sizeof any), 0);
    NET_socketQuery(taken, NET_QUERY_BIND, &bound, sizeof bound);
    UdpSink guestList;
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("LAN_GAME_PORT", NET_sockaddrPort(bound));
    db.SetString("LAN_LIST_PEER", ("127.0.0.1:" + std::to_string(guestList.port)).c_str());
    db.SetInt("LAN_LIST_PORT", 0);
    LAN_init();
    const auto adverts = [&] {
        int n = 0;
        pump();
        port::sleepMs(5);
        for (const UdpSink::Datagram& d : guestList.drain())
            n += d.bytes.size() > 40 &&
                 std::string(reinterpret_cast<const char*>(&d.bytes[40])).find("G:Hosty") !=
                     std::string::npos;
        return n;
    };
    EXPECT_FALSE(LAN_hostGame("Hosty"));
    EXPECT_EQ(LAN_advertisedPlayers(), 0);
    EXPECT_EQ(adverts(), 0);
    NET_socketClose(taken);
    EXPECT_TRUE(LAN_hostGame("Hosty"));
    EXPECT_EQ(LAN_advertisedPlayers(), 1);
    EXPECT_GT(adverts(), 0);
}

} // namespace

namespace {

// One link to another machine, made as soon as the layer completes its pending links; whatever is
// sent on it is taken.
class OneLink final : public Comm::LinkSet {
  public:
    bool open() override { return true; }
    void closeTransport() override {}
    uint32_t localAddress() override { return 0x7F000001u; }
    void completePendingLinks(Comm::LinkEvents& events) override {
        if (made_) return;
        made_ = true;
        events.linkMade(1);
    }
    void service(Comm::LinkEvents&) override {}
    bool send(int, const uint8_t*, size_t) override { return true; }
    void close(int) override {}
    void closeAll() override {}

  private:
    bool made_ = false;
};

int gRecordsHanded = 0;
void (*gSendRecord)(const uint8_t*, int) = nullptr;

class LanLobby : public LanStart {
  protected:
    void SetUp() override {
        LanStart::SetUp();
        saved_ = INPUTSYS_hooks();
        NET_installHooks();
        gRecordsHanded = 0;
        gSendRecord = INPUTSYS_hooks().sendInputRecord;
        INPUTSYS_hooks().sendInputRecord = [](const uint8_t* record, int n) {
            ++gRecordsHanded;
            gSendRecord(record, n);
        };
        INPUTSYS_reset();
        INPUTSYS_command(INPUTCMD_INIT);
        INPUTSYS_command(INPUTCMD_SET_RECORD_MODE, INPUTMODE_FRONT_END);
    }
    void TearDown() override {
        INPUTSYS_command(INPUTCMD_SHUTDOWN);
        INPUTSYS_reset();
        INPUTSYS_hooks() = saved_;
        LanStart::TearDown();
        COMM_useGameLinks();
    }
    // One update of the screens: this machine's input sampled, then the frame they run on
    // (0 while it has not come).
    static int screenUpdate() {
        INPUTSYS_command(INPUTCMD_SAMPLE);
        const int frame = INPUTSYS_command(INPUTCMD_FETCH);
        INPUTSYS_command(INPUTCMD_SET_DONE, 0);
        return frame;
    }
    InputSystemHooks saved_{};
    OneLink link_;
};

// Linked in the lobby, each machine's screens run on its own input: the machines enter the start
// one at a time (each as it sees the host's start line), and a machine that waited there for
// lockstep frames stopped as soon as the other entered it, never saw the line and left the host
// waiting for it. The exchange of input records begins with the start.
TEST_F(LanLobby, LinkedScreensRunOnTheirOwnInputUntilTheStart) {
    LAN_init();
    COMM_installLinks(&link_);
    CommCommand(4, nullptr, 1);
    ASSERT_TRUE(CommCommand(2, nullptr, 0)) << "linked to the other machine";
    ASSERT_TRUE(COMMLAN_isLobbyOpen());
    for (int update = 0; update < 8; ++update)
        EXPECT_NE(screenUpdate(), 0) << "update " << update << " waited for a frame";
    EXPECT_EQ(gRecordsHanded, 0) << "no record is exchanged in the lobby";

    // Past the lobby (the session closed with the link kept, as after the start) the machines
    // run in lockstep: records go out and the screens wait for the combined frame.
    LAN_closeSessionNow();
    EXPECT_FALSE(COMMLAN_isLobbyOpen());
    ASSERT_TRUE(COMM_isNetworkGame());
    EXPECT_EQ(screenUpdate(), 0);
    EXPECT_EQ(gRecordsHanded, 1);
}

} // namespace
