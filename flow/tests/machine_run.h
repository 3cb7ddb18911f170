// Runs of the program as separate machines of a network game, for the tests that link them: each
// run plays headless with its own configuration folder, its output going to "<name>.log" in the
// working folder.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

extern char** environ;

namespace machine_run {

// The first match between teams 1 and 11 with the shortest periods, ending level if it is level
// (no extra time or penalties, to keep the tests short); the automatic exit ends each run as the
// second match begins.
inline const std::string kMatch =
    "-HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 "
    "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -HOME_TEAM=1 -AWAY_TEAM=11 "
    "-HALF_SECONDS=5 -AUTOSMOKE_90MIN=1 -DIRECT_TIMEOUT_MS=30000 ";

// A run that has not ended by then has hung: it is killed and the test fails.
constexpr auto kRunLimit = std::chrono::seconds(240);

// A UDP (or, with the type, TCP) port on loopback that nothing holds at this moment.
inline int freePort(int type = SOCK_DGRAM) {
    const int s = ::socket(AF_INET, type, 0);
    if (s < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// The fixture of tests that run the program as machines on loopback: skipped when the program is
// not built; each test runs in a working folder of its own, with a port nothing held as it began.
class ProgramRunsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(PITCHSIDE_BUILD_DIR "/pitchside"))
            GTEST_SKIP() << "the program is not built";
        port_ = freePort();
        ASSERT_GT(port_, 0);
    }
    flow_test::TempWorkingFolder folder_;
    int port_ = 0;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The printed result of a run (the "Full time" line).
inline std::string resultLine(const std::string& output) {
    const size_t at = output.find("Full time:");
    if (at == std::string::npos) return "";
    return output.substr(at, output.find('\n', at) - at);
}

// The value of a column in the first data row of a statistics file ("" when there is none).
inline std::string firstValue(const std::string& path, const char* name) {
    const std::vector<std::string> values = flow_test::column(path, name);
    return values.empty() ? "" : values.front();
}

// What a run says when its network match could not go on, and that line of its output ("" when
// it has none).
inline const char* const kMatchAbandoned = "Network match abandoned at step ";
inline std::string abandonedReport(const std::string& output) {
    const size_t at = output.find(kMatchAbandoned);
    return at == std::string::npos ? "" : output.substr(at, output.find('\n', at) - at);
}

// Two runs played one whole match step by step ("host.txt" and "guest.txt" hold their state
// hashes) and ended it with the same result.
inline void expectOneMatch(const std::string& hostOutput, const std::string& guestOutput) {
    const std::vector<std::string> hostSteps = flow_test::firstMatchLines("host.txt");
    EXPECT_GT(hostSteps.size(), 1000u) << "a whole match of steps";
    EXPECT_EQ(flow_test::firstMatchLines("guest.txt"), hostSteps);
    EXPECT_FALSE(resultLine(hostOutput).empty()) << hostOutput;
    EXPECT_EQ(resultLine(guestOutput), resultLine(hostOutput));
}

// The lines of the output that begin with the text, in order.
inline std::vector<std::string> linesWith(const std::string& output, const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
        found.push_back(output.substr(at, output.find('\n', at) - at));
    return found;
}

// One run of the program, its output going to "<name>.log" in the working folder.
class Machine {
  public:
    Machine(const std::string& name, const std::string& settings) : name_(name) {
        // The menus a setting answers are told among the developers' notes.
        const std::string command = "exec env PRINT_CHANNEL=general PITCHSIDE_CONFIG_DIR=\"" +
                                    std::filesystem::current_path().string() + "/config-" + name +
                                    "\" " PITCHSIDE_BUILD_DIR "/pitchside " + kMatch + settings +
                                    " > " + name + ".log 2>&1";
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
    }
    ~Machine() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    bool started() const { return pid_ > 0; }
    bool running() {
        if (ended_ || pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    // Waits until the run has printed the text; false when it ended or the limit passed first.
    bool waitForOutput(const char* text, std::chrono::steady_clock::duration limit = kRunLimit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (output().find(text) == std::string::npos) {
            if (!running() || std::chrono::steady_clock::now() > deadline)
                return output().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // Waits until the file exists and is not empty (the state hashes of a match under way).
    bool waitForFile(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        while (!std::filesystem::exists(path) || std::filesystem::file_size(path) == 0) {
            if (!running() || std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    void kill() {
        if (pid_ <= 0 || ended_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ended_ = true;
        status_ = -1;
    }
    // The run stopped (SIGSTOP) and let go on (SIGCONT).
    void stop() {
        if (pid_ > 0 && !ended_) ::kill(pid_, SIGSTOP);
    }
    void resume() {
        if (pid_ > 0 && !ended_) ::kill(pid_, SIGCONT);
    }
    // The run's exit status, or -1 when it had to be killed for running past the limit (or was
    // ended by a signal).
    int wait(std::chrono::steady_clock::duration limit = kRunLimit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return status_;
    }
    std::string output() const { return slurp(name_ + ".log"); }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

} // namespace machine_run
