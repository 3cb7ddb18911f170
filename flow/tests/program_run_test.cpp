// The program as a newcomer meets it: what it does with arguments that are no settings, where its
// messages go, and that every headless run ends by itself.
#include "flow/tests/flow_test_support.h"
#include "port/os/instance_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using flow_test::TempWorkingFolder;

const std::string kProgram = PITCHSIDE_BUILD_DIR "/pitchside";

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Starts the program in the current (temporary) folder, with no display and the user's folders
// inside it, its standard output and standard error on the given descriptors; returns its id.
pid_t startProgram(const std::vector<std::string>& args, int out, int err) {
    // Everything the child needs is made before the fork: it only redirects and executes.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            text.rfind("PITCHSIDE_DOCUMENTS_DIR=", 0) != 0)
            environment.push_back(text);
    }
    environment.push_back("PITCHSIDE_DOCUMENTS_DIR=" + fs::current_path().string() + "/documents");
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t child = fork();
    if (child != 0) return child;
    dup2(out, 1);
    dup2(err, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Runs the program to its end; a run that does not end within two minutes is stopped, so that
// it fails the test instead of hanging it.
RunResult runProgram(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t child = startProgram(args, out, err);
    close(out);
    close(err);
    RunResult run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        usleep(10000);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile("out.txt");
    run.err = readFile("err.txt");
    return run;
}

// The arguments of a command line written with blanks between them.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

class ProgramRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kProgram)) GTEST_SKIP() << "the program is not built";
    }
    TempWorkingFolder folder_;
};

TEST_F(ProgramRun, AnArgumentThatIsNoSettingGetsTheUsageAndStatus2) {
    for (const char* arguments : {"--help", "-h", "--version", "word", "-SKIP_FE=1 KEY=1"}) {
        SCOPED_TRACE(arguments);
        const RunResult run = runProgram(split(arguments));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("is not a setting"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("-KEY[=VALUE]"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("bash scripts/play.sh"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("-HEADLESS=1"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists("finished.txt")) << "nothing was started";
    }
}

// Headless, nobody can choose from the menus: a run that would sit in the front end says which
// settings end it, once, and quits.
TEST_F(ProgramRun, AHeadlessFrontEndWithoutAutomaticExitEndsAndSaysWhatEndsIt) {
    for (const char* args : {"", "-HEADLESS=1 -SKIP_BE=1"}) {
        SCOPED_TRACE(args);
        const RunResult run = runProgram(split(args));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(count(run.err, "-SKIP_FE=1"), 1u) << run.err;
        EXPECT_NE(run.err.find("-AUTO_EXIT_ENABLED=1"), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("* Entering Game: 1"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("* Entering Game: 2"), std::string::npos) << run.out;
    }
}

// Skipping both the front end and the match leaves nothing to run: the run says so and ends.
TEST_F(ProgramRun, SkippingTheFrontEndAndTheMatchEndsTheRun) {
    const RunResult run = runProgram(split("-HEADLESS=1 -SKIP_FE=1 -SKIP_BE=1"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("leaves nothing to run"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("* Entering Game: 2"), std::string::npos) << run.out;
}

// Progress lines go to the standard output; warnings to the standard error.
TEST_F(ProgramRun, WarningsGoToStandardErrorAndProgressToStandardOutput) {
    const RunResult run =
        runProgram(split("-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=3.5 -AUTO_EXIT_ENABLED=1 "
                         "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("* Entering Game: 2"), std::string::npos) << "the match ended:\n"
                                                                     << run.out << run.err;
    EXPECT_EQ(run.out.find("HALF_SECONDS"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("\"HALF_SECONDS\" 3 is outside 5..3600"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Entering Game"), std::string::npos) << run.err;
}

// A flood of arguments, or one huge one, is refused with a message and leaves room for the
// game's own settings: the run still plays its match and ends through the automatic exit.
TEST_F(ProgramRun, AFloodOfArgumentsLeavesTheGamesOwnSettingsInPlace) {
    std::vector<std::string> args = split("-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=5 "
                                          "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 "
                                          "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0");
    args.push_back("-HUGE=" + std::string(100 * 1024, 'x'));
    for (int i = 0; i < 5000; ++i)
        args.push_back("-FLOOD_" + std::to_string(i) + "=1");
    const RunResult run = runProgram(args);
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    EXPECT_NE(run.out.find("* Entering Game: 2"), std::string::npos) << run.out;
    EXPECT_EQ(count(run.err, "\"-HUGE=xxx"), 1u) << run.err.substr(0, 2000);
    EXPECT_EQ(count(run.err, "more settings than the store keeps"), 1u) << run.err.substr(0, 2000);
    EXPECT_EQ(run.err.find("NOT STORED"), std::string::npos) << run.err.substr(0, 2000);
}

// A data error that leaves nothing to play ends the run as a failure, with its message.
TEST_F(ProgramRun, AMissingGameDatabaseEndsTheRunAsAFailure) {
    fs::create_directories("empty");
    const RunResult run = runProgram({"-HEADLESS=1", "-SKIP_FE=1",
                                      "-DATA_ROOT=" + fs::current_path().string() + "/empty",
                                      "-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_BE_PASSES=2"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("THE GAME DATABASE data/cmn/koru.db CANNOT BE LOADED"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("Entering Game"), std::string::npos) << "no empty match:\n" << run.out;
}

// A headless run takes no single-instance lock, so it runs beside a game that holds it.
TEST_F(ProgramRun, AHeadlessRunGoesOnBesideARunningGame) {
    const std::string config = fs::current_path().string() + "/config";
    ASSERT_EQ(port::acquireInstanceLock("Pitchside", config), port::INSTANCE_ACQUIRED);
    const RunResult run = runProgram(split("-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=5 "
                                           "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=1 "
                                           "-AUTO_EXIT_TIMEOUT_IN_FRAMES=5"));
    port::releaseInstanceLock();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("* Entering Game: 1"), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(fs::exists("finished.txt"));
}

std::string allowedProcessors(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Cpus_allowed_list:", 0) == 0) return line;
    return "";
}

// A run that is killed keeps what it printed (the standard output is line-buffered, so each line
// reaches the pipe at once), and the process keeps the processors it was given.
TEST_F(ProgramRun, AKilledRunKeepsItsLinesAndItsProcessors) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int quiet = open("/dev/null", O_WRONLY);
    const pid_t child =
        startProgram({kProgram, "-HEADLESS=1", "-SOAK_NEVERENDING_GAME=1"}, pipeFds[1], quiet);
    ASSERT_GT(child, 0);
    close(quiet);
    close(pipeFds[1]);
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.find("* Entering Game: 1\n*****\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd poller{pipeFds[0], POLLIN, 0};
        if (poll(&poller, 1, 200) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, size_t(n));
    }
    const std::string childProcessors = allowedProcessors(child);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeFds[0]);
    EXPECT_NE(out.find("* Entering Game: 1\n*****\n"), std::string::npos)
        << "the line stayed in the killed process's buffer: \"" << out << "\"";
    EXPECT_EQ(childProcessors, allowedProcessors(getpid()));
}

} // namespace
