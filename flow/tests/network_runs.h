// Runs of the program that play network games with each other on loopback, for the tests of
// network play: each run is a process of its own with its own configuration folder, its output
// going to "<name>.log" in the working folder.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace flow_test {

// A match between teams 1 and 11 with the shortest periods, ending level if it is level; the
// automatic exit ends each run as the second match begins.
extern const char* const kNetworkMatch;

// A run that has not ended by then has hung: it is killed and the test fails.
constexpr auto kNetworkRunLimit = std::chrono::seconds(240);

// What a run says when its network match could not go on, and that line of its output ("" when
// it has none).
extern const char* const kMatchAbandoned;
std::string abandonedReport(const std::string& output);

// A UDP port on loopback that nothing holds at this moment.
int freeUdpPort();
std::string slurp(const std::string& path);
// The printed result of a run (the "Full time" line), "" when there is none.
std::string resultLine(const std::string& output);
// Each line of the output from where it holds the text (the text and the rest of the line).
std::vector<std::string> linesWith(const std::string& output, const std::string& text);

class NetworkRun {
  public:
    // The program with kNetworkMatch and the settings.
    NetworkRun(const std::string& name, const std::string& settings);
    ~NetworkRun();
    NetworkRun(const NetworkRun&) = delete;
    NetworkRun& operator=(const NetworkRun&) = delete;

    bool started() const { return pid_ > 0; }
    bool running();
    // Waits until the run has printed the text; false when it ended or the limit passed first.
    bool waitForOutput(const char* text,
                       std::chrono::steady_clock::duration limit = kNetworkRunLimit);
    // Waits until the file exists and is not empty (the state hashes of a match under way).
    bool waitForFile(const std::string& path);
    void kill();
    void stop();   // SIGSTOP
    void resume(); // SIGCONT
    // The run's exit status, or -1 when it had to be killed for running past the limit (or
    // ended by a signal).
    int wait(std::chrono::steady_clock::duration limit = kNetworkRunLimit);
    std::string output() const { return slurp(name_ + ".log"); }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

} // namespace flow_test
