// Two runs of the program linked over loopback play one match in lockstep: a host that listens
// and a guest that calls it. Both must see the same match step by step and end with the same
// result; a guest that vanishes mid-match ends the host's match, abandoned, with a report that
// names the guest, and the host's run ends as a failure.
#include "flow/tests/flow_test_support.h"

#include "flow/tests/machine_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sys/select.h>

namespace {

namespace fs = std::filesystem;
using machine_run::firstValue;
using machine_run::freePort;
using machine_run::kRunLimit;
using machine_run::linesWith;
using machine_run::Machine;
using machine_run::resultLine;

class TwoMachineMatch : public machine_run::ProgramRunsTest {
  protected:
    std::string hostSettings() const {
        return "-DIRECT_HOST=1 -DIRECT_PORT=" + std::to_string(port_) +
               " -STATE_HASH_FILE=host.txt -MATCH_STATS_FILE=host.csv";
    }
    std::string guestSettings() const {
        return "-DIRECT_JOIN=127.0.0.1 -DIRECT_PORT=" + std::to_string(port_) +
               " -STATE_HASH_FILE=guest.txt -MATCH_STATS_FILE=guest.csv";
    }
    // The guest calls once the host listens.
    static bool hostListens(Machine& host) {
        return host.waitForOutput("returned from NetGameUtilConnect");
    }
};

TEST_F(TwoMachineMatch, HostAndGuestPlayTheSameMatchToItsEnd) {
    Machine host("host", hostSettings());
    ASSERT_TRUE(hostListens(host)) << host.output();
    Machine guest("guest", guestSettings());
    ASSERT_TRUE(guest.started());
    const int guestStatus = guest.wait();
    const int hostStatus = host.wait();
    const std::string hostOutput = host.output();
    const std::string guestOutput = guest.output();
    ASSERT_EQ(hostStatus, 0) << hostOutput;
    ASSERT_EQ(guestStatus, 0) << guestOutput;
    EXPECT_NE(hostOutput.find("linked as machine 0 of 2"), std::string::npos) << hostOutput;
    EXPECT_NE(guestOutput.find("linked as machine 1 of 2"), std::string::npos) << guestOutput;

    machine_run::expectOneMatch(hostOutput, guestOutput);
    EXPECT_EQ(firstValue("host.csv", "completed"), "1");
    for (const char* name : {"completed", "steps", "home_goals", "away_goals", "home_passes",
                             "away_passes", "home_possession"})
        EXPECT_EQ(firstValue("guest.csv", name), firstValue("host.csv", name)) << name;
}

TEST_F(TwoMachineMatch, GuestLostMidMatchEndsTheHostsMatchAbandonedNamingTheGuest) {
    Machine host("host", hostSettings());
    ASSERT_TRUE(hostListens(host)) << host.output();
    Machine guest("guest", guestSettings());
    ASSERT_TRUE(guest.started());
    // The hash file is written in blocks: once the guest's first block is out, the match is
    // under way on both machines.
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (!fs::exists("guest.txt") || fs::file_size("guest.txt") == 0) {
        ASSERT_TRUE(guest.running() && std::chrono::steady_clock::now() < deadline)
            << guest.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    guest.kill();

    const int hostStatus = host.wait();
    const std::string output = host.output();
    EXPECT_EQ(hostStatus, 1) << output;
    // A link that had carried data went silent past its wait time: the guest (machine 1) is
    // blamed, not the host.
    EXPECT_NE(output.find("disconnect reason 5, blame machine 0 0, machine 1 1"), std::string::npos)
        << output;
    EXPECT_NE(output.find("machine 1 stopped answering: nothing came from it"), std::string::npos)
        << output;
    EXPECT_TRUE(resultLine(output).empty()) << "no ordinary full time after a lost link\n"
                                            << output;
    EXPECT_NE(output.find("Abandoned in minute "), std::string::npos) << output;
    EXPECT_EQ(firstValue("host.csv", "completed"), "0");
}

} // namespace

namespace {

// A LAN game with no screens: the host advertises "Lobby", the guest finds it in the game list,
// joins, both greet the lobby and start together; the guest asked for another difficulty and
// plays the host's. Each machine's game list talks only to the other's, on loopback.
TEST_F(TwoMachineMatch, LanHostAndGuestListJoinChatAndPlayTheHostsMatch) {
    const int hostList = freePort(), guestList = freePort();
    ASSERT_GT(hostList, 0);
    ASSERT_GT(guestList, 0);
    const std::string port = std::to_string(port_);
    Machine host("host", "-LAN_HOST=Lobby -LAN_GAME_PORT=" + port +
                             " -LAN_LIST_PORT=" + std::to_string(hostList) +
                             " -LAN_LIST_PEER=127.0.0.1:" + std::to_string(guestList) +
                             " -ONLINE_MACHINE_NAME=Hosty -OPTIONS/DIFFICULTY_LEVEL=3"
                             " -STATE_HASH_FILE=host.txt");
    ASSERT_TRUE(host.waitForOutput("Creating game:")) << host.output();
    Machine guest("guest", "-LAN_JOIN=Lobby -LAN_LIST_PORT=" + std::to_string(guestList) +
                               " -LAN_LIST_PEER=127.0.0.1:" + std::to_string(hostList) +
                               " -ONLINE_MACHINE_NAME=Guesty -OPTIONS/DIFFICULTY_LEVEL=1"
                               " -STATE_HASH_FILE=guest.txt");
    const int guestStatus = guest.wait();
    const int hostStatus = host.wait();
    const std::string hostOutput = host.output();
    const std::string guestOutput = guest.output();
    ASSERT_EQ(hostStatus, 0) << hostOutput;
    ASSERT_EQ(guestStatus, 0) << guestOutput;

    // The advert counts the players: one, then two once the guest is linked.
    const std::vector<std::string> adverts = linesWith(hostOutput, "Creating game: ");
    ASSERT_EQ(adverts.size(), 2u) << hostOutput;
    EXPECT_NE(adverts[0].find(";N:1;P:" + port + ";"), std::string::npos) << adverts[0];
    EXPECT_NE(adverts[1].find(";N:2;P:" + port + ";"), std::string::npos) << adverts[1];
    EXPECT_NE(guestOutput.find("listed game Lobby at 127.0.0.1 port " + port + " with 1 player"),
              std::string::npos)
        << guestOutput;
    // Each sees both greetings.
    for (const std::string* output : {&hostOutput, &guestOutput})
        for (const char* greeting : {"hello from Hosty", "hello from Guesty"})
            EXPECT_NE(output->find(greeting), std::string::npos) << greeting << "\n" << *output;

    // One seed, the host's options, one match step by step.
    const std::vector<std::string> seeds = linesWith(hostOutput, "shared seed");
    ASSERT_EQ(seeds.size(), 1u) << hostOutput;
    EXPECT_EQ(linesWith(guestOutput, "shared seed"), seeds);
    EXPECT_NE(guestOutput.find("linked as machine 1"), std::string::npos) << guestOutput;
    EXPECT_NE(guestOutput.find("difficulty 3"), std::string::npos) << guestOutput;
    const std::vector<std::string> hostSteps = flow_test::firstMatchLines("host.txt");
    ASSERT_GT(hostSteps.size(), 1000u) << "a whole match of steps";
    EXPECT_EQ(flow_test::firstMatchLines("guest.txt"), hostSteps);
    EXPECT_EQ(resultLine(guestOutput), resultLine(hostOutput));

    // The in-match menus (half time, full time) paused and resumed both machines alike.
    const std::vector<std::string> menus = linesWith(hostOutput, "In-match menu ");
    EXPECT_GE(menus.size(), 4u) << hostOutput;
    EXPECT_EQ(linesWith(guestOutput, "In-match menu "), menus);
}

} // namespace

namespace {

// A direct-IP game set up through the peer-to-peer natives: both ends report "connected" 1 once
// the game-state exchange is done, on the host's seed, with the home player's name and the match
// options from the host and the away player's name from the guest. The runs end as the match
// begins.
TEST_F(TwoMachineMatch, PeerToPeerSetUpConnectsBothWithTheHostsSeedAndOptions) {
    const std::string common =
        "-AUTO_EXIT_BE_PASSES=1 -CPU_ONLINE=1 -CONNECT_PORT=" + std::to_string(port_) + " ";
    Machine host("host", common + "-P2P_HOST=1 -OPTIONS/DIFFICULTY_LEVEL=3 -HOME_PLAYER_NAME=Ann "
                                  "-AWAY_PLAYER_NAME=Hal");
    ASSERT_TRUE(host.waitForOutput("Attempting connection")) << host.output();
    Machine guest("guest", common + "-P2P_JOIN=127.0.0.1 -OPTIONS/DIFFICULTY_LEVEL=1 "
                                    "-HOME_PLAYER_NAME=Gus -AWAY_PLAYER_NAME=Bob");
    const int guestStatus = guest.wait();
    const int hostStatus = host.wait();
    const std::string hostOutput = host.output();
    const std::string guestOutput = guest.output();
    ASSERT_EQ(hostStatus, 0) << hostOutput;
    ASSERT_EQ(guestStatus, 0) << guestOutput;
    EXPECT_NE(hostOutput.find("Peer to peer: connected 1 as machine 0 (the host)"),
              std::string::npos)
        << hostOutput;
    EXPECT_NE(guestOutput.find("Peer to peer: connected 1 as machine 1"), std::string::npos)
        << guestOutput;
    const std::vector<std::string> seeds = linesWith(hostOutput, "shared seed");
    ASSERT_EQ(seeds.size(), 2u) << "the exchange's and the final step's" << hostOutput;
    EXPECT_EQ(linesWith(guestOutput, "shared seed"), seeds);
    const std::string agreed = "home player Ann, away player Bob, difficulty 3";
    EXPECT_NE(hostOutput.find(agreed), std::string::npos) << hostOutput;
    EXPECT_NE(guestOutput.find(agreed), std::string::npos) << guestOutput;
}

} // namespace

namespace {

// The local stand-in of the online service: takes the posts of one machine's service object
// ("/report", "/score") over HTTP on loopback, answers each with 200, and keeps their bodies.
class LocalOnlineService {
  public:
    LocalOnlineService() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ >= 0 &&
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 4) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LocalOnlineService() {
        stop_ = true;
        thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    // "/report <body>" or "/score <body>", in the order taken.
    std::vector<std::string> posts() {
        std::lock_guard<std::mutex> hold(mutex_);
        return posts_;
    }
    std::vector<std::string> postsTo(const std::string& path) {
        std::vector<std::string> found;
        for (const std::string& p : posts())
            if (p.rfind(path + " ", 0) == 0) found.push_back(p.substr(path.size() + 1));
        return found;
    }
    int port = 0;

  private:
    static bool readable(int handle, int ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(handle, &set);
        timeval wait{0, ms * 1000};
        return ::select(handle + 1, &set, nullptr, nullptr, &wait) > 0;
    }
    void run() {
        while (!stop_ && listener_ >= 0) {
            if (!readable(listener_, 20)) continue;
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) continue;
            serve(c);
            ::close(c);
        }
    }
    // One request, read until its body is whole (bounded by time and size).
    void serve(int c) {
        std::string request;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        size_t bodyAt = std::string::npos, length = 0;
        while (std::chrono::steady_clock::now() < deadline && request.size() < 8192) {
            if (bodyAt != std::string::npos && request.size() >= bodyAt + length) break;
            if (!readable(c, 20)) continue;
            char buffer[1024];
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, size_t(n));
            const size_t end = request.find("\r\n\r\n");
            if (bodyAt == std::string::npos && end != std::string::npos) {
                bodyAt = end + 4;
                const size_t field = request.find("Content-Length: ");
                length = field < end ? size_t(std::atoi(request.c_str() + field + 16)) : 0;
            }
        }
        const size_t pathStart = request.find(' ');
        const size_t pathEnd = request.find(' ', pathStart + 1);
        if (bodyAt == std::string::npos || pathEnd == std::string::npos) return;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            posts_.push_back(request.substr(pathStart + 1, pathEnd - pathStart - 1) + " " +
                             request.substr(bodyAt));
        }
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(c, reply, sizeof reply - 1, 0);
    }
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> posts_;
    std::thread thread_;
};

// One machine's lobby page: it says who hosts, the players and teams, the settings, and Play.
std::string writeLobby(const std::string& name, bool host, int servicePort) {
    const std::string path = (fs::current_path() / (name + ".lobby")).string();
    std::ofstream out(path);
    out << "service 127.0.0.1:" << servicePort << "\n"
        << "SetIsGameHost " << (host ? -1 : 0) << "\n"
        << "SetMyPlayerId " << (host ? "host-1" : "guest-2") << "\n"
        << "SetOpponentPlayerId " << (host ? "guest-2" : "host-1") << "\n"
        << "SetUserName " << (host ? "Ann" : "Gus") << "\n"
        << "SetOpponentUserName " << (host ? "Gus" : "Ann") << "\n"
        << "SetTeamId " << (host ? 1 : 11) << "\n"
        << "SetOpponentTeamId " << (host ? 11 : 1) << "\n"
        << "SetPeerIP 127.0.0.1\n"
           "SetQVSOGameType 1\nSetHalfLength 5\nSetSkill 2\nSetSpeed 3\nSetInjuries 1\n"
           "SetBookings 1\nGetPlayerIP\nPlay\n";
    return path;
}

// Two runs of the program meet through their scripted lobbies: each page sets its side and
// presses Play, the machines link as host and guest, the guest plays at the host's home, both
// play the same match with short halves, and each machine's service object delivers its match
// report to the local service (the host also its interim scores): the two reports agree byte for
// byte, a finished match of the lobby's two players with the settings' checksum last.
TEST_F(TwoMachineMatch, OnlineLobbiesLinkPlayAndReportToTheService) {
    LocalOnlineService hostService, guestService;
    ASSERT_GT(hostService.port, 0);
    ASSERT_GT(guestService.port, 0);
    const std::string common = "-CPU_ONLINE=1 -CONNECT_PORT=" + std::to_string(port_) +
                               " -QVSO_SCORE_SUBMISSION_INTERVAL=1 ";
    Machine host("host", common +
                             "-QVSO_LOBBY_SCRIPT=" + writeLobby("host", true, hostService.port) +
                             " -STATE_HASH_FILE=host.txt");
    ASSERT_TRUE(host.waitForOutput("Attempting connection")) << host.output();
    Machine guest("guest",
                  common + "-QVSO_LOBBY_SCRIPT=" + writeLobby("guest", false, guestService.port) +
                      " -STATE_HASH_FILE=guest.txt");
    const int guestStatus = guest.wait();
    const int hostStatus = host.wait();
    const std::string hostOutput = host.output();
    const std::string guestOutput = guest.output();
    ASSERT_EQ(hostStatus, 0) << hostOutput;
    ASSERT_EQ(guestStatus, 0) << guestOutput;
    for (const std::string* output : {&hostOutput, &guestOutput}) {
        EXPECT_NE(output->find("CFEBGameInterface::Play()"), std::string::npos) << *output;
        EXPECT_NE(output->find("**********Connected!"), std::string::npos) << *output;
    }
    EXPECT_NE(guestOutput.find("MM_connect: isHost 0"), std::string::npos) << guestOutput;
    EXPECT_NE(hostOutput.find("MM_connect: isHost 1"), std::string::npos) << hostOutput;
    machine_run::expectOneMatch(hostOutput, guestOutput);

    const std::vector<std::string> hostReports = hostService.postsTo("/report");
    const std::vector<std::string> guestReports = guestService.postsTo("/report");
    ASSERT_EQ(hostReports.size(), 1u) << hostOutput;
    ASSERT_EQ(guestReports.size(), 1u) << guestOutput;
    EXPECT_EQ(guestReports[0], hostReports[0]);
    const std::string& report = hostReports[0];
    EXPECT_EQ(report.rfind("status '0' discreason '0' ddphase '0' playerId1 'host-1' score1 '", 0),
              0u)
        << report;
    EXPECT_NE(report.find(" playerId2 'guest-2' score2 '"), std::string::npos) << report;
    // The checksum of host team 1, guest team 11, half length 5, skill 2, injuries, bookings,
    // speed 3.
    EXPECT_NE(report.find(" OWN2 '"), std::string::npos) << report;
    EXPECT_EQ(report.substr(report.size() - 41), "atime '6ab3b209850ebeb4800387f77e75fe9d' ")
        << report;
    EXPECT_TRUE(guestService.postsTo("/score").empty()) << "only the host submits scores";
    // A score a second of the timer's real time: the match takes longer than that.
    EXPECT_FALSE(hostService.postsTo("/score").empty()) << hostOutput;
    for (const std::string& score : hostService.postsTo("/score"))
        EXPECT_EQ(score.rfind("local=host-1&score=", 0), 0u) << score;
}

} // namespace
