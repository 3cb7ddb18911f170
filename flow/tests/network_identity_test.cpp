// Runs of the program as the two machines of a network game, with strangers about: a stranger's
// call and the datagrams of an earlier game reach the host before the real guest, a joiner starts
// before its host, a forged LAN advert names a stranger's port; each time the stranger takes no
// place and the real machines play the match to its end with the same state step by step. Then
// one match over each further transport the game can be set to: a serial cable (a socat
// pseudo-terminal pair), two modems on a scripted Hayes exchange, and a TCP stream.
#include "flow/tests/machine_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>

#include "net/tests/fake_exchange.h"

namespace network_identity_test {

namespace fs = std::filesystem;
using machine_run::freePort;
using machine_run::kRunLimit;
using machine_run::Machine;
using machine_run::resultLine;

using Bytes = std::vector<uint8_t>;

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

// A program on loopback that is no machine of the game: it sends what it is told and keeps what
// comes back.
class Stranger {
  public:
    explicit Stranger(int port = 0) {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        ::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::fcntl(socket_, F_SETFL, O_NONBLOCK);
    }
    ~Stranger() { ::close(socket_); }
    void sendTo(int port, const Bytes& d) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        ::sendto(socket_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // What came within the time.
    std::vector<Bytes> heard(int ms) {
        std::vector<Bytes> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            uint8_t b[2048];
            const ssize_t n = ::recv(socket_, b, sizeof b, 0);
            if (n > 0)
                got.emplace_back(b, b + n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return got;
    }

  private:
    int socket_ = -1;
};

class NetworkMatch : public machine_run::ProgramRunsTest {
  protected:
    std::string direct(bool host, const std::string& more = "") const {
        const std::string name = host ? "host" : "guest";
        return (host ? "-DIRECT_HOST=1" : "-DIRECT_JOIN=127.0.0.1") +
               std::string(" -DIRECT_PORT=") + std::to_string(port_) + " -STATE_HASH_FILE=" + name +
               ".txt " + more;
    }
    // Both runs end well, each linked as its machine, and they played one match step by step.
    static void playedTogether(Machine& host, Machine& guest) {
        const int guestStatus = guest.wait();
        const int hostStatus = host.wait();
        const std::string hostOutput = host.output();
        const std::string guestOutput = guest.output();
        ASSERT_EQ(hostStatus, 0) << hostOutput;
        ASSERT_EQ(guestStatus, 0) << guestOutput;
        EXPECT_NE(hostOutput.find("as machine 0"), std::string::npos) << hostOutput;
        EXPECT_NE(guestOutput.find("as machine 1"), std::string::npos) << guestOutput;
        machine_run::expectOneMatch(hostOutput, guestOutput);
    }
    static bool matchUnderWay() {
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        while (!fs::exists("guest.txt") || fs::file_size("guest.txt") == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
};

class StrangersRefused : public NetworkMatch {};

// Before the guest calls, a stranger calls the host without the game's key, under a key of its
// own, and replays the datagrams of an earlier game (its call, its first packets from 101, a
// group, its goodbye). The host answers a call without a key with the key and nothing else; the
// guest links and plays. Once the match is under way the stranger, now holding the key, calls
// again: a full game answers no one.
TEST_F(StrangersRefused, AStrangersCallsAndAnEarlierGamesDatagramsTakeNoPlace) {
    Machine host("host", direct(true));
    ASSERT_TRUE(host.waitForOutput("returned from NetGameUtilConnect")) << host.output();
    Stranger stranger;
    stranger.sendTo(port_, words(1, 0));
    stranger.sendTo(port_, words(1, 0x1234));
    for (const Bytes& d : {words(1, 0), words(101, 100, {1, 2, 3, 4}), words(102, 100, {5}),
                           words((2u << 28) + 104, 100, {9, 8, 1, 7, 1}), words(3, 0)})
        stranger.sendTo(port_, d);
    const std::vector<Bytes> answers = stranger.heard(1500);
    uint32_t key = 0;
    for (const Bytes& a : answers) {
        ASSERT_EQ(a.size(), 8u);
        EXPECT_EQ(wordAt(a, 0), 5u) << "only the key, as the host's presence";
        key = wordAt(a, 4);
    }
    ASSERT_FALSE(answers.empty()) << host.output();
    EXPECT_NE(key, 0u);
    Machine guest("guest", direct(false));
    ASSERT_TRUE(matchUnderWay()) << guest.output();
    stranger.sendTo(port_, words(1, key));
    stranger.sendTo(port_, words(1, 0));
    EXPECT_TRUE(stranger.heard(1500).empty()) << "a full game answers no one";
    playedTogether(host, guest);
    EXPECT_EQ(host.output().find("COMMCONN_allocNewConnection: no free machine"),
              std::string::npos);
}

// A joiner started before its host calls the host's port on its own machine: its calls must not
// come back to itself as a link. It goes on calling and links once the host is there.
TEST_F(StrangersRefused, AJoinerStartedBeforeItsHostLinksToTheHostNotToItself) {
    Machine guest("guest", direct(false));
    ASSERT_TRUE(guest.waitForOutput("returned from NetGameUtilConnect")) << guest.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_TRUE(guest.running()) << guest.output();
    EXPECT_EQ(guest.output().find("linked as machine"), std::string::npos) << guest.output();
    Machine host("host", direct(true));
    playedTogether(host, guest);
}

// The 224-byte entry of a LAN game list as another program could send it.
Bytes advert(const std::string& name, const std::string& protocols) {
    Bytes p(224, 0);
    std::memcpy(p.data(), "gQV", 3);
    p[3] = 30;
    p[7] = 9;
    std::memcpy(&p[8], "KORU", 4);
    std::memcpy(&p[40], name.data(), std::min<size_t>(name.size(), 31));
    std::memcpy(&p[104], protocols.data(), std::min<size_t>(protocols.size(), 119));
    return p;
}

// A stranger advertises the host's game "Lobby" to the joiner's game list before the host does,
// naming a game port of its own. The joiner lists and calls only the host's game (the advert that
// comes from the host's list service), and the two play.
TEST_F(StrangersRefused, AForgedLanAdvertDoesNotMakeTheJoinerCallTheStranger) {
    const int hostList = freePort(), guestList = freePort();
    ASSERT_GT(hostList, 0);
    ASSERT_GT(guestList, 0);
    // The stranger's game port: nothing may call it.
    const int strangerPort = freePort();
    Stranger strangerGame(strangerPort);
    const Bytes forged = advert(";G:Lobby!1;N:1;P:" + std::to_string(strangerPort) + ";",
                                "UDP:~1:0#00000000deadbeef");
    // The stranger advertises all along, from before the joiner lists games.
    std::atomic<bool> forging{true};
    std::thread forger([&] {
        Stranger from;
        while (forging) {
            from.sendTo(guestList, forged);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    Machine guest("guest", "-LAN_JOIN=Lobby -LAN_LIST_PORT=" + std::to_string(guestList) +
                               " -LAN_LIST_PEER=127.0.0.1:" + std::to_string(hostList) +
                               " -ONLINE_MACHINE_NAME=Guesty -STATE_HASH_FILE=guest.txt");
    const bool lobby = guest.waitForOutput("LAN lobby: this machine is");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Machine host("host", "-LAN_HOST=Lobby -LAN_GAME_PORT=" + std::to_string(port_) +
                             " -LAN_LIST_PORT=" + std::to_string(hostList) +
                             " -LAN_LIST_PEER=127.0.0.1:" + std::to_string(guestList) +
                             " -ONLINE_MACHINE_NAME=Hosty -STATE_HASH_FILE=host.txt");
    const bool hosted = host.waitForOutput("Creating game:");
    const bool underWay = matchUnderWay();
    forging = false;
    forger.join();
    ASSERT_TRUE(lobby) << guest.output();
    ASSERT_TRUE(hosted) << host.output();
    ASSERT_TRUE(underWay) << guest.output();
    playedTogether(host, guest);
    const std::string guestOutput = guest.output();
    EXPECT_NE(guestOutput.find("listed game Lobby at 127.0.0.1 port " + std::to_string(port_)),
              std::string::npos)
        << guestOutput;
    EXPECT_NE(guestOutput.find("NetGameList: an advert from 127.0.0.1:"), std::string::npos)
        << guestOutput;
    EXPECT_TRUE(strangerGame.heard(100).empty()) << "the joiner never called the stranger";
}

class NetworkTransports : public NetworkMatch {};

// A serial cable: socat joins two pseudo-terminals, each machine's COM1.
TEST_F(NetworkTransports, AMatchOverASerialCablePlaysToFullTime) {
    if (std::system("command -v socat > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "socat is not installed (scripts/install-deps.sh installs it)";
    const std::string a = (fs::current_path() / "comA").string();
    const std::string b = (fs::current_path() / "comB").string();
    const std::string command =
        "exec socat pty,raw,echo=0,link=" + a + " pty,raw,echo=0,link=" + b + " > socat.log 2>&1";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t socat = -1;
    ASSERT_EQ(posix_spawn(&socat, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    for (int i = 0; i < 500 && !(fs::exists(a) && fs::exists(b)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(a) && fs::exists(b)) << machine_run::slurp("socat.log");
    {
        Machine host("host", "-DIRECT_HOST=1 -NET_TRANSPORT=SERIAL -SERIAL_COM1=" + a +
                                 " -STATE_HASH_FILE=host.txt");
        Machine guest("guest", "-DIRECT_JOIN=COM1 -NET_TRANSPORT=SERIAL -SERIAL_COM1=" + b +
                                   " -STATE_HASH_FILE=guest.txt");
        playedTogether(host, guest);
        EXPECT_NE(host.output().find("over SERIAL"), std::string::npos) << host.output();
    }
    ::kill(socat, SIGTERM);
    ::waitpid(socat, nullptr, 0);
}

// Two data modems on a scripted exchange (Hayes commands on pseudo-terminals): the host's modem
// answers, the guest's dials the host's number.
TEST_F(NetworkTransports, AMatchOverTwoModemsPlaysToFullTime) {
    serialtest::FakeExchange exchange;
    Machine host("host", std::string("-DIRECT_HOST=1 -NET_TRANSPORT=MODEM -SERIAL_COM1=") +
                             exchange.path(1) + " -STATE_HASH_FILE=host.txt");
    Machine guest("guest", std::string("-DIRECT_JOIN=") + serialtest::FakeExchange::kNumbers[1] +
                               " -NET_TRANSPORT=MODEM -SERIAL_COM1=" + exchange.path(0) +
                               " -STATE_HASH_FILE=guest.txt");
    playedTogether(host, guest);
    EXPECT_EQ(exchange.dials(0), 1);
    EXPECT_NE(guest.output().find("over MODEM"), std::string::npos) << guest.output();
}

TEST_F(NetworkTransports, AMatchOverATcpStreamPlaysToFullTime) {
    port_ = freePort(SOCK_STREAM);
    ASSERT_GT(port_, 0);
    Machine host("host", direct(true, "-NET_TRANSPORT=TCP"));
    ASSERT_TRUE(host.waitForOutput("returned from NetGameUtilConnect")) << host.output();
    Machine guest("guest", direct(false, "-NET_TRANSPORT=TCP"));
    playedTogether(host, guest);
    EXPECT_NE(guest.output().find("plays this session over TCP"), std::string::npos)
        << guest.output();
}

} // namespace network_identity_test
