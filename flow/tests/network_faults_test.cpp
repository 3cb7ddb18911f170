// Two runs of the program play a direct network match through a relay that damages their traffic
// as a poor network would, or one of them is stopped, killed or set up differently. Each match
// ends either with equal state hashes on both machines at full time, or with the same report on
// both ("Network match abandoned ...", naming the machine that stopped answering or is out of
// step) within 15 seconds of the fault, an abandoned result and a failed run: never an ordinary
// full time after a lost link.
#include "flow/tests/fault_relay.h"
#include "flow/tests/flow_test_support.h"
#include "flow/tests/machine_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using flow_test::FaultRelay;
using machine_run::Machine;
using machine_run::resultLine;
using Clock = std::chrono::steady_clock;

constexpr auto kReportLimit = std::chrono::seconds(15);
using machine_run::kMatchAbandoned;

// The cause a report names: every machine of one loss names the same.
std::string causeOf(const std::string& output) {
    const std::string line = machine_run::abandonedReport(output);
    if (line.empty()) return "";
    for (const char* cause : {"stopped answering", "is out of step"})
        if (line.find(cause) != std::string::npos) return cause;
    return line;
}

class NetworkRunsFixture : public machine_run::ProgramRunsTest {
  protected:
    std::string hostSettings(const std::string& extra = "") const {
        return "-DIRECT_HOST=1 -DIRECT_PORT=" + std::to_string(port_) +
               " -STATE_HASH_FILE=host.txt " + extra;
    }
    // The guest calls the host at the port given (the relay's, or the host's own).
    std::string guestSettings(int port, const std::string& extra = "") const {
        return "-DIRECT_JOIN=127.0.0.1 -DIRECT_PORT=" + std::to_string(port) +
               " -STATE_HASH_FILE=guest.txt " + extra;
    }
    static bool listens(Machine& host) {
        return host.waitForOutput("returned from NetGameUtilConnect");
    }
    // Both machines played the whole match alike.
    static void expectTheSameMatch(Machine& host, Machine& guest) {
        const int guestStatus = guest.wait();
        const int hostStatus = host.wait();
        const std::string hostOutput = host.output(), guestOutput = guest.output();
        EXPECT_EQ(hostStatus, 0) << hostOutput;
        EXPECT_EQ(guestStatus, 0) << guestOutput;
        machine_run::expectOneMatch(hostOutput, guestOutput);
    }
    // Each machine says the match was abandoned within the limit of the fault, names the same
    // cause, gives no ordinary full time and ends as a failure.
    static void expectTheSameReport(Machine& host, Machine& guest, Clock::time_point fault,
                                    Clock::duration limit = kReportLimit) {
        for (Machine* run : {&host, &guest}) {
            const auto left = fault + limit - Clock::now();
            EXPECT_TRUE(run->waitForOutput(
                kMatchAbandoned, left > Clock::duration::zero() ? left : Clock::duration::zero()))
                << run->name() << " gave no report within the limit:\n"
                << run->output();
        }
        const int guestStatus = guest.wait();
        const int hostStatus = host.wait();
        const std::string hostOutput = host.output(), guestOutput = guest.output();
        EXPECT_EQ(hostStatus, 1) << hostOutput;
        EXPECT_EQ(guestStatus, 1) << guestOutput;
        EXPECT_NE(causeOf(hostOutput), "") << hostOutput;
        EXPECT_EQ(causeOf(guestOutput), causeOf(hostOutput)) << hostOutput << guestOutput;
        for (const std::string* output : {&hostOutput, &guestOutput}) {
            EXPECT_TRUE(resultLine(*output).empty()) << "no ordinary full time after a lost link\n"
                                                     << *output;
            EXPECT_NE(output->find("Abandoned in minute "), std::string::npos) << *output;
        }
    }
};

// Faults of the line between the machines.
class NetworkFaults : public NetworkRunsFixture {};
// A machine lost, stopped or set up differently.
class NetworkLosses : public NetworkRunsFixture {};

// One datagram in ten lost, one in twenty sent twice and one in twenty overtaken by the next:
// the lockstep exchange carries the match through.
TEST_F(NetworkFaults, LossDuplicationAndReorderingStillPlayTheSameMatch) {
    Machine host("host", hostSettings());
    ASSERT_TRUE(listens(host)) << host.output();
    FaultRelay relay(port_, {.lossPercent = 10, .duplicatePercent = 5, .reorderPercent = 5});
    Machine guest("guest", guestSettings(relay.port()));
    expectTheSameMatch(host, guest);
    const FaultRelay::Counts counts = relay.counts();
    EXPECT_GT(counts.dropped, 0u);
    EXPECT_GT(counts.duplicated, 0u);
    EXPECT_GT(counts.reordered, 0u);
}

// The line is cut for five seconds in the middle of the match: it either survives (the same
// match to full time) or both machines end it with the same report.
TEST_F(NetworkFaults, AFiveSecondOutageEndsAlikeOnBothMachines) {
    Machine host("host", hostSettings());
    ASSERT_TRUE(listens(host)) << host.output();
    FaultRelay relay(port_);
    Machine guest("guest", guestSettings(relay.port()));
    ASSERT_TRUE(guest.waitForFile("guest.txt")) << guest.output();
    const Clock::time_point fault = Clock::now();
    relay.cutFor(std::chrono::seconds(5));
    if (host.waitForOutput(kMatchAbandoned, kReportLimit) ||
        guest.waitForOutput(kMatchAbandoned, std::chrono::seconds(1)))
        expectTheSameReport(host, guest, fault);
    else
        expectTheSameMatch(host, guest);
    EXPECT_GT(relay.counts().cut, 0u);
}

// The guest is stopped for ten seconds: the host gives it up and names it; the guest, running
// again, knows it was itself that stood still and names itself, not the host.
TEST_F(NetworkLosses, AMachineStoppedForTenSecondsIsNamedByBothMachines) {
    Machine host("host", hostSettings());
    ASSERT_TRUE(listens(host)) << host.output();
    Machine guest("guest", guestSettings(port_));
    ASSERT_TRUE(guest.waitForFile("guest.txt")) << guest.output();
    const Clock::time_point fault = Clock::now();
    guest.stop();
    const bool hostReported = host.waitForOutput(kMatchAbandoned, std::chrono::seconds(10));
    guest.resume();
    EXPECT_TRUE(hostReported) << host.output();
    expectTheSameReport(host, guest, fault);
    EXPECT_NE(host.output().find("machine 1 stopped answering: nothing came from it"),
              std::string::npos)
        << host.output();
    EXPECT_NE(guest.output().find("machine 1 (this machine) stopped answering: it stood still"),
              std::string::npos)
        << guest.output();
}

// The guest is killed: the host ends its match with the report within the limit.
TEST_F(NetworkLosses, AKilledMachineIsReportedByTheOther) {
    Machine host("host", hostSettings());
    ASSERT_TRUE(listens(host)) << host.output();
    Machine guest("guest", guestSettings(port_));
    ASSERT_TRUE(guest.waitForFile("guest.txt")) << guest.output();
    guest.kill();
    EXPECT_TRUE(host.waitForOutput(kMatchAbandoned, kReportLimit)) << host.output();
    const std::string output = (host.wait(), host.output());
    EXPECT_NE(output.find("machine 1 stopped answering"), std::string::npos) << output;
    EXPECT_TRUE(resultLine(output).empty()) << output;
    EXPECT_NE(output.find("Abandoned in minute "), std::string::npos) << output;
}

// Told to answer the menu of a lost match as a player's "Continue" does, the host plays on against
// the computer to full time, and its result says so: no ordinary full time either.
TEST_F(NetworkLosses, AMatchPlayedOnAfterALossSaysItWasPlayedAgainstTheComputer) {
    Machine host("host", hostSettings("-NET_LOST_MATCH_ANSWER=continue"));
    ASSERT_TRUE(listens(host)) << host.output();
    Machine guest("guest", guestSettings(port_));
    ASSERT_TRUE(guest.waitForFile("guest.txt")) << guest.output();
    guest.kill();
    EXPECT_EQ(host.wait(), 1) << host.output();
    const std::string output = host.output();
    EXPECT_NE(output.find("the match plays on against the computer"), std::string::npos) << output;
    EXPECT_NE(output.find("Full time against the computer (network match abandoned): "),
              std::string::npos)
        << output;
    EXPECT_TRUE(resultLine(output).empty()) << output;
}

// A match option given differently is agreed before the match (the host's is played), so the
// match is the same; a tuning setting the machines do not agree on makes their matches differ,
// and both find out and say so.
TEST_F(NetworkLosses, ADifferentSettingIsAgreedOrFoundOutOfStep) {
    {
        Machine host("host", hostSettings("-OPTIONS/DIFFICULTY_LEVEL=3"));
        ASSERT_TRUE(listens(host)) << host.output();
        Machine guest("guest", guestSettings(port_, "-OPTIONS/DIFFICULTY_LEVEL=1"));
        expectTheSameMatch(host, guest);
        EXPECT_NE(guest.output().find("difficulty 3"), std::string::npos) << guest.output();
    }
    port_ = machine_run::freePort();
    fs::remove("host.txt");
    fs::remove("guest.txt");
    Machine host("host2", hostSettings());
    ASSERT_TRUE(listens(host)) << host.output();
    Machine guest("guest2", guestSettings(port_, "-BALL_ROLLING_COEFF=0.99"));
    ASSERT_TRUE(guest.waitForFile("guest.txt")) << guest.output();
    const Clock::time_point start = Clock::now();
    // The matches come apart at the ball's first roll; the check finds it within seconds.
    expectTheSameReport(host, guest, start, std::chrono::seconds(60));
    EXPECT_EQ(causeOf(host.output()), "is out of step") << host.output();
}

} // namespace
