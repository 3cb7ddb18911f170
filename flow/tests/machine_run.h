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
        const std::string command = "exec env PITCHSIDE_CONFIG_DIR=\"" +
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
        if (ended_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        ended_ = true;
        return false;
    }
    // Waits until the run has printed the text; false when it ended or ran past the limit first.
    bool waitForOutput(const char* text) {
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        while (output().find(text) == std::string::npos) {
            if (!running() || std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ended_ = true;
    }
    // The run's exit status, or -1 when it had to be killed for running past the limit.
    int wait() {
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() const { return slurp(name_ + ".log"); }

  private:
    std::string name_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

} // namespace machine_run
