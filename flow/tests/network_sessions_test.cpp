// Network sessions of several runs of the program on loopback: a peer-to-peer game and a LAN
// game of three machines play whole matches alike; a direct game plays the seed its host is
// given; machines with different data sets refuse to play; a LAN game of four machines ends on
// every remaining machine, with the same report, when one is killed or set up differently; a
// second host cannot take a game port that a first one holds.
#include "flow/tests/fault_relay.h"
#include "flow/tests/flow_test_support.h"
#include "flow/tests/machine_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using machine_run::Machine;
using machine_run::resultLine;
using Clock = std::chrono::steady_clock;

using machine_run::abandonedReport;
using machine_run::kMatchAbandoned;

class NetworkSessions : public machine_run::ProgramRunsTest {};

// A direct-IP game set up through the peer-to-peer natives, with the players on controllers
// (the half-time menu goes to each side's machine in turn), plays to full time alike on both;
// each machine names its player after itself when no name is given.
TEST_F(NetworkSessions, PeerToPeerPlaysAWholeMatchWithNamedPlayers) {
    const std::string common = "-CONNECT_PORT=" + std::to_string(port_) + " ";
    Machine host("host", common + "-P2P_HOST=1 -STATE_HASH_FILE=host.txt");
    ASSERT_TRUE(host.waitForOutput("Attempting connection")) << host.output();
    Machine guest("guest", common + "-P2P_JOIN=127.0.0.1 -STATE_HASH_FILE=guest.txt");
    const int guestStatus = guest.wait();
    const int hostStatus = host.wait();
    const std::string hostOutput = host.output(), guestOutput = guest.output();
    ASSERT_EQ(hostStatus, 0) << hostOutput;
    ASSERT_EQ(guestStatus, 0) << guestOutput;
    machine_run::expectOneMatch(hostOutput, guestOutput);
    // Each side's machine had its half-time menu.
    EXPECT_EQ(machine_run::linesWith(hostOutput, "In-match menu answered by").size(),
              machine_run::linesWith(guestOutput, "In-match menu answered by").size());
    const std::vector<std::string> players = machine_run::linesWith(hostOutput, "home player ");
    ASSERT_FALSE(players.empty()) << hostOutput;
    EXPECT_EQ(players.front().find("home player ,"), std::string::npos) << players.front();
    EXPECT_EQ(players.front().find("away player ,"), std::string::npos) << players.front();
    EXPECT_EQ(machine_run::linesWith(guestOutput, "home player "), players);
}

// A direct game plays the seed given to its host, on both machines: the match is the one a run
// alone plays with that seed.
TEST_F(NetworkSessions, ADirectGamePlaysTheSeedGivenToItsHost) {
    const std::string port = std::to_string(port_);
    Machine host("host", "-DIRECT_HOST=1 -SIMRAND_SEED=4242 -DIRECT_PORT=" + port +
                             " -STATE_HASH_FILE=host.txt");
    ASSERT_TRUE(host.waitForOutput("returned from NetGameUtilConnect")) << host.output();
    Machine guest("guest", "-DIRECT_JOIN=127.0.0.1 -SIMRAND_SEED=7 -DIRECT_PORT=" + port +
                               " -STATE_HASH_FILE=guest.txt");
    Machine alone("alone", "-SIMRAND_SEED=4242 -STATE_HASH_FILE=alone.txt");
    ASSERT_EQ(alone.wait(), 0) << alone.output();
    ASSERT_EQ(guest.wait(), 0) << guest.output();
    ASSERT_EQ(host.wait(), 0) << host.output();
    // Both keep highlights, of one size.
    for (Machine* run : {&host, &guest}) {
        EXPECT_NE(run->output().find("Network match: seed 4242"), std::string::npos)
            << run->output();
        EXPECT_EQ(run->output().find("could not agree a store size"), std::string::npos)
            << run->output();
    }
    const std::vector<std::string> steps = flow_test::firstMatchLines("alone.txt");
    EXPECT_GT(steps.size(), 1000u);
    EXPECT_EQ(flow_test::firstMatchLines("host.txt"), steps);
    EXPECT_EQ(flow_test::firstMatchLines("guest.txt"), steps);
}

// A data set of the program's own folder with one settings file changed: in every kind of game
// (direct, peer to peer, LAN) the machines check each other before the match and both refuse to
// play, naming the machine that differs, and both runs fail.
TEST_F(NetworkSessions, MachinesWithDifferentDataSetsRefuseToPlay) {
    const fs::path build = PITCHSIDE_BUILD_DIR;
    const fs::path copy = fs::current_path() / "other-data";
    fs::create_directories(copy);
    for (const fs::directory_entry& e : fs::directory_iterator(build)) {
        const std::string name = e.path().filename().string();
        if (name == "common.ini" || name == "test-work" || name == "Testing") continue;
        fs::create_symlink(e.path(), copy / name);
    }
    fs::copy_file(build / "common.ini", copy / "common.ini");
    std::ofstream(copy / "common.ini", std::ios::app) << "\n// a machine with its own settings\n";
    const std::string other = " -DATA_ROOT=" + copy.string() + "/";
    struct Kind {
        const char* name;
        std::string host, guest, listening;
    };
    const std::string port = std::to_string(port_);
    const int hostList = machine_run::freePort(), guestList = machine_run::freePort();
    const Kind kinds[] = {
        {"direct", "-DIRECT_HOST=1 -DIRECT_PORT=" + port,
         "-DIRECT_JOIN=127.0.0.1 -DIRECT_PORT=" + port, "returned from NetGameUtilConnect"},
        {"p2p", "-P2P_HOST=1 -CONNECT_PORT=" + port, "-P2P_JOIN=127.0.0.1 -CONNECT_PORT=" + port,
         "Attempting connection"},
        {"LAN",
         "-LAN_HOST=Lobby -LAN_GAME_PORT=" + port + " -LAN_LIST_PORT=" + std::to_string(hostList) +
             " -LAN_LIST_PEER=127.0.0.1:" + std::to_string(guestList),
         "-LAN_JOIN=Lobby -LAN_LIST_PORT=" + std::to_string(guestList) +
             " -LAN_LIST_PEER=127.0.0.1:" + std::to_string(hostList),
         "Creating game:"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string name = kind.name;
        Machine host("host-" + name, kind.host);
        ASSERT_TRUE(host.waitForOutput(kind.listening.c_str())) << host.output();
        Machine guest("guest-" + name, kind.guest + other);
        const int guestStatus = guest.wait();
        const int hostStatus = host.wait();
        for (Machine* run : {&host, &guest}) {
            const std::string output = run->output();
            EXPECT_NE(output.find("Network game refused: machine 1 runs Pitchside"),
                      std::string::npos)
                << output;
            EXPECT_EQ(output.find("shared seed"), std::string::npos) << output;
        }
        EXPECT_NE(hostStatus, 0);
        EXPECT_NE(guestStatus, 0);
    }
}

// A LAN game from the command line, several machines of one host: the host's game list goes to
// every other machine through a fan-out, as a broadcast would (each joiner's list talks to the
// fan-out's port, the one a list believes adverts from).
class LanGames : public NetworkSessions {
  protected:
    // The host and n - 1 machines that join it; each machine's extra settings by index.
    void start(int machines, const std::vector<std::string>& extra = {}) {
        std::vector<int> lists;
        for (int i = 0; i < machines; ++i)
            lists.push_back(machine_run::freePort());
        fanOut_ = std::make_unique<flow_test::UdpFanOut>(lists);
        auto settings = [&](int i) { return i < int(extra.size()) ? " " + extra[size_t(i)] : ""; };
        runs_.push_back(std::make_unique<Machine>(
            "host", "-LAN_HOST=Lobby -LAN_PLAYERS=" + std::to_string(machines) +
                        " -LAN_GAME_PORT=" + std::to_string(port_) +
                        " -LAN_LIST_PORT=" + std::to_string(lists[0]) +
                        " -LAN_LIST_PEER=127.0.0.1:" + std::to_string(fanOut_->port()) +
                        " -STATE_HASH_FILE=host.txt" + settings(0)));
        ASSERT_TRUE(runs_[0]->waitForOutput("Creating game:")) << runs_[0]->output();
        for (int i = 1; i < machines; ++i) {
            const std::string name = "joiner" + std::to_string(i);
            runs_.push_back(std::make_unique<Machine>(
                name, "-LAN_JOIN=Lobby -LAN_PLAYERS=" + std::to_string(machines) +
                          " -LAN_LIST_PORT=" + std::to_string(lists[size_t(i)]) +
                          " -LAN_LIST_PEER=127.0.0.1:" + std::to_string(fanOut_->port()) +
                          " -STATE_HASH_FILE=" + name + ".txt" + settings(i)));
        }
    }
    // Waits until every machine plays the match (its hash file has steps).
    void waitForTheMatch() {
        for (size_t i = 0; i < runs_.size(); ++i)
            ASSERT_TRUE(runs_[i]->waitForFile(i == 0 ? "host.txt" : runs_[i]->name() + ".txt"))
                << runs_[i]->output();
    }
    // Every machine but the one given reports within the limit and names the cause; none hangs.
    // The report names the machine (as "machine N", with "(this machine)" on that machine itself)
    // and the cause.
    void expectEveryOtherMachineReports(size_t lost, Clock::time_point fault, int machine,
                                        const std::string& cause) {
        for (size_t i = 0; i < runs_.size(); ++i) {
            if (i == lost) continue;
            Machine& run = *runs_[i];
            const auto left = fault + std::chrono::seconds(15) - Clock::now();
            EXPECT_TRUE(run.waitForOutput(
                kMatchAbandoned, left > Clock::duration::zero() ? left : Clock::duration::zero()))
                << run.name() << " gave no report in time:\n"
                << run.output();
        }
        for (size_t i = 0; i < runs_.size(); ++i) {
            if (i == lost) continue;
            Machine& run = *runs_[i];
            EXPECT_EQ(run.wait(), 1) << run.name() << "\n" << run.output();
            const std::string output = run.output();
            const std::string report = abandonedReport(output);
            const std::string named = "machine " + std::to_string(machine);
            EXPECT_TRUE(report.find(named + " " + cause) != std::string::npos ||
                        report.find(named + " (this machine) " + cause) != std::string::npos)
                << run.name() << ": " << report;
            EXPECT_TRUE(resultLine(output).empty()) << run.name() << "\n" << output;
        }
    }
    // The machine number a run was linked as (-1 when it did not say).
    static int machineOf(Machine& run) {
        const std::vector<std::string> lines =
            machine_run::linesWith(run.output(), "linked as machine ");
        if (lines.empty()) return -1;
        return std::atoi(lines.front().c_str() + std::strlen("linked as machine "));
    }
    std::unique_ptr<flow_test::UdpFanOut> fanOut_;
    std::vector<std::unique_ptr<Machine>> runs_;
};

// Three machines, none of them named: each is listed under its host's name, and all play the
// host's match alike to full time, the one that asked for longer periods and another difficulty
// too.
TEST_F(LanGames, ThreeMachinesPlayTheHostsMatchToFullTime) {
    start(3, {"", "", "-HALF_SECONDS=9 -OPTIONS/DIFFICULTY_LEVEL=1"});
    std::vector<int> statuses;
    for (auto& run : runs_)
        statuses.push_back(run->wait());
    const std::vector<std::string> steps = flow_test::firstMatchLines("host.txt");
    EXPECT_GT(steps.size(), 1000u) << "a whole match of steps";
    for (size_t i = 0; i < runs_.size(); ++i) {
        const std::string output = runs_[i]->output();
        EXPECT_EQ(statuses[i], 0) << output;
        EXPECT_EQ(output.find("this machine is \"\""), std::string::npos) << output;
        EXPECT_NE(output.find("LAN lobby: chat line 3: hello from "), std::string::npos) << output;
        EXPECT_FALSE(resultLine(output).empty()) << output;
        EXPECT_EQ(resultLine(output), resultLine(runs_[0]->output()));
        if (i > 0) {
            EXPECT_EQ(flow_test::firstMatchLines(runs_[i]->name() + ".txt"), steps);
        }
    }
}

// Four machines; one is killed during the match: the other three end it with the same report
// within 15 seconds, none of them waiting for the lost machine's frames.
TEST_F(LanGames, FourMachinesOneKilledTheOthersReportIt) {
    start(4);
    waitForTheMatch();
    const int lost = machineOf(*runs_[3]);
    ASSERT_GT(lost, 0) << runs_[3]->output();
    const Clock::time_point fault = Clock::now();
    runs_[3]->kill();
    expectEveryOtherMachineReports(3, fault, lost, "stopped answering");
}

// Four machines, one of them with a tuning setting of its own: the host finds it out of step
// and every machine ends the match with the same report.
TEST_F(LanGames, FourMachinesOneSetDifferentlyAllReportIt) {
    start(4, {"", "", "-BALL_ROLLING_COEFF=0.99", ""});
    waitForTheMatch();
    const int different = machineOf(*runs_[2]);
    ASSERT_GT(different, 0) << runs_[2]->output();
    // The matches come apart at the ball's first roll; the check finds it within seconds.
    expectEveryOtherMachineReports(size_t(-1), Clock::now() + std::chrono::seconds(45), different,
                                   "is out of step");
}

// A second host on the same machine and game port cannot listen there: it says so at once and
// hosts nothing, and the first host's game is still the one its guest joins.
TEST_F(LanGames, ASecondHostDoesNotTakeTheGamePortOfTheFirst) {
    const int firstList = machine_run::freePort(), secondList = machine_run::freePort();
    const int guestList = machine_run::freePort();
    const std::string game = " -LAN_GAME_PORT=" + std::to_string(port_) + " -AUTO_EXIT_BE_PASSES=1";
    Machine first("first", "-LAN_HOST=First -LAN_LIST_PORT=" + std::to_string(firstList) +
                               " -LAN_LIST_PEER=127.0.0.1:" + std::to_string(guestList) + game);
    ASSERT_TRUE(first.waitForOutput("Creating game:")) << first.output();
    Machine second("second", "-LAN_HOST=Second -LAN_LIST_PORT=" + std::to_string(secondList) +
                                 " -LAN_LIST_PEER=127.0.0.1:" + std::to_string(guestList) + game);
    EXPECT_EQ(second.wait(std::chrono::seconds(20)), 1) << second.output();
    EXPECT_NE(second.output().find("nothing can listen on the game port"), std::string::npos)
        << second.output();
    Machine guest("guest", "-LAN_JOIN=First -LAN_LIST_PORT=" + std::to_string(guestList) +
                               " -LAN_LIST_PEER=127.0.0.1:" + std::to_string(firstList) + game);
    EXPECT_EQ(guest.wait(), 0) << guest.output();
    EXPECT_EQ(first.wait(), 0) << first.output();
    EXPECT_NE(guest.output().find("linked as machine 1"), std::string::npos) << guest.output();
}

} // namespace
