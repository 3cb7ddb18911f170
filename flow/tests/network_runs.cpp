/*
 * Runs the program as child processes for network tests and reads back what they leave in the
 * working directory. The constructor starts a run through the shell, and the waiting methods then
 * poll every 50 ms until their text, file or exit appears or a deadline passes. They learn of the
 * child's end through running(), which collects its exit status once and records it. From then on
 * no signal goes to that process id, which the system may have given to another process.
 */
#include "flow/tests/network_runs.h"

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace flow_test {

namespace fs = std::filesystem;

const char* const kNetworkMatch =
    "-HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 "
    "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -HOME_TEAM=1 -AWAY_TEAM=11 -HALF_SECONDS=5 -AUTOSMOKE_90MIN=1 "
    "-DIRECT_TIMEOUT_MS=30000 ";

const char* const kMatchAbandoned = "Network match abandoned at step ";

std::string abandonedReport(const std::string& output) {
    const size_t at = output.find(kMatchAbandoned);
    // With no newline after the match the length comes out huge, and substr cuts it to the end of
    // the text, so a half-written last line is still returned.
    return at == std::string::npos ? "" : output.substr(at, output.find('\n', at) - at);
}

// Binds to port 0 so that the system picks an unused loopback port, then asks which one it was.
// Closing the socket frees the port for the program under test. Returns 0 on failure.
int freeUdpPort() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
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

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The colon matters: "Full time against the computer" does not match, so such a match gives an
// empty result.
std::string resultLine(const std::string& output) {
    const size_t at = output.find("Full time:");
    if (at == std::string::npos) return "";
    return output.substr(at, output.find('\n', at) - at);
}

std::vector<std::string> linesWith(const std::string& output, const std::string& text) {
    std::vector<std::string> found;
    // Each entry starts at the text, not at the start of its line, and a line holding the text
    // twice gives two entries.
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
        found.push_back(output.substr(at, output.find('\n', at) - at));
    return found;
}

NetworkRun::NetworkRun(const std::string& name, const std::string& settings) : name_(name) {
    // Through exec the program takes over the shell's process, so pid_ is the program itself and
    // signals reach it directly.
    const std::string command = "exec env PITCHSIDE_CONFIG_DIR=\"" + fs::current_path().string() +
                                "/config-" + name + "\" " PITCHSIDE_BUILD_DIR "/pitchside " +
                                kNetworkMatch + settings + " > " + name + ".log 2>&1";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        pid_ = -1;
}

NetworkRun::~NetworkRun() {
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool NetworkRun::running() {
    if (ended_ || pid_ <= 0) return false;
    int status = 0;
    // Zero means the child has not ended; one halted by stop() still counts as running. Death by a
    // signal is recorded as -1.
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

bool NetworkRun::waitForOutput(const char* text, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (output().find(text) == std::string::npos) {
        // Looks once more, since the text may have been written between the last look and the
        // exit.
        if (!running() || std::chrono::steady_clock::now() > deadline)
            return output().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool NetworkRun::waitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kNetworkRunLimit;
    while (!fs::exists(path) || fs::file_size(path) == 0) {
        if (!running() || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// SIGKILL also ends a run halted by stop().
void NetworkRun::kill() {
    if (pid_ <= 0 || ended_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ended_ = true;
    status_ = -1;
}

void NetworkRun::stop() {
    if (pid_ > 0 && !ended_) ::kill(pid_, SIGSTOP);
}

void NetworkRun::resume() {
    if (pid_ > 0 && !ended_) ::kill(pid_, SIGCONT);
}

int NetworkRun::wait(std::chrono::steady_clock::duration limit) {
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

} // namespace flow_test
