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
#include <functional>
#include <initializer_list>
#include <iterator>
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
// Starts the program with its standard output on a pipe, reads it until `marker` appears (or a
// minute passes), calls `beforeKill` with the child and kills it; returns what it printed.
std::string readUntilKilled(const std::vector<std::string>& args, const std::string& marker,
                            const std::function<void(pid_t)>& beforeKill = {}) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "";
    const int quiet = open("/dev/null", O_WRONLY);
    const pid_t child = startProgram(args, pipeFds[1], quiet);
    close(quiet);
    close(pipeFds[1]);
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (child > 0 && out.find(marker) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd poller{pipeFds[0], POLLIN, 0};
        if (poll(&poller, 1, 200) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, size_t(n));
    }
    if (child > 0) {
        if (beforeKill) beforeKill(child);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
    }
    close(pipeFds[0]);
    return out;
}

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

// A copy of the default data set (the data folder and the settings files beside it) to damage.
void copyDataSet(const std::string& root) {
    fs::create_directories(root);
    fs::copy(PITCHSIDE_BUILD_DIR "/data", root + "/data", fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(PITCHSIDE_BUILD_DIR))
        if (entry.is_regular_file() && entry.path().extension() == ".ini")
            fs::copy_file(entry.path(), root + "/" + entry.path().filename().string());
}

// A run with the renderer that found no OpenGL 3.3 through EGL.
bool ranWithoutEgl(const RunResult& run) {
    return run.out.find("GFX - display open") == std::string::npos &&
           run.err.find("no graphics device") != std::string::npos;
}

// The frames the renderer presented, as the run says when it closes the display (-1: not said).
int framesPresented(const RunResult& run) {
    const size_t closed = run.out.find("GFX - display closed: ");
    return closed == std::string::npos ? -1 : std::atoi(run.out.c_str() + closed + 22);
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
// settings end it, once, and quits as a failure.
TEST_F(ProgramRun, AHeadlessFrontEndWithoutAutomaticExitEndsAndSaysWhatEndsIt) {
    for (const char* args : {"", "-HEADLESS=1 -SKIP_BE=1"}) {
        SCOPED_TRACE(args);
        const RunResult run = runProgram(split(args));
        EXPECT_NE(run.status, 0) << "nothing was played:\n" << run.err;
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
    EXPECT_NE(run.out.find("Full time: "), std::string::npos) << "the match ended:\n"
                                                              << run.out << run.err;
    EXPECT_EQ(run.out.find("HALF_SECONDS"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("\"HALF_SECONDS\" 3.5 is outside 5..3600"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Entering Game"), std::string::npos) << run.err;
}

// The README's headless run says at its start how it ends, prints the match's result in one block
// on the standard output, and prints nothing informational on the standard error.
TEST_F(ProgramRun, AHeadlessMatchPrintsItsResult) {
    const RunResult run =
        runProgram(split("-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=5 -AUTO_EXIT_ENABLED=1 "
                         "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const size_t notice = run.out.find("Headless run: the automatic exit ends it");
    const size_t first = run.out.find("* Entering Game: 1");
    EXPECT_LT(notice, first) << run.out;
    EXPECT_EQ(count(run.out, "Full time: "), 1u) << run.out;
    const size_t result = run.out.find("Full time: ");
    ASSERT_NE(result, std::string::npos) << run.out;
    // The automatic exit ends the run as the next match begins: nothing of it is announced.
    EXPECT_EQ(run.out.find("* Entering Game: 2"), std::string::npos) << run.out;
    int home = -1, away = -1;
    const std::string line = run.out.substr(result, run.out.find('\n', result) - result);
    const size_t dash = line.find(" - ");
    ASSERT_NE(dash, std::string::npos) << line;
    EXPECT_EQ(std::sscanf(line.c_str() + line.rfind(' ', dash - 1), " %d - %d", &home, &away), 2)
        << line;
    EXPECT_GE(home, 0);
    EXPECT_GE(away, 0);
    for (const char* statistic : {"Shots ", "possession ", "passes ", "Corners ", "fouls "})
        EXPECT_NE(run.out.find(statistic, result), std::string::npos) << statistic << run.out;
    // Every text the match's presentation asked for (banners, notices) is in the language
    // database: the run names any that is not.
    EXPECT_EQ(run.out.find("texts not in the language database"), std::string::npos) << run.out;
}

// A match left ten minutes at its half-time menu (36,000 of the loop's Tick calls, 60 a second)
// goes on when the menu is answered and ends with its result: its wait is not a stalled match.
TEST_F(ProgramRun, AMatchLeftTenMinutesAtItsHalfTimeMenuGoesOnWhenAnswered) {
    // The menu's answers in a run no one plays are developers' notes: the general channel on.
    setenv("PRINT_CHANNEL", "general", 1);
    const RunResult run = runProgram(
        split("-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=5 -AUTOSMOKE_90MIN=1 -AUTO_EXIT_ENABLED=1 "
              "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -INMATCH_MENU_FRAMES=36000"));
    unsetenv("PRINT_CHANNEL");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("In-match menu answered by \"game_resume\""),
              std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(run.out.find("stood still"), std::string::npos) << run.out;
    EXPECT_EQ(count(run.out, "Full time: "), 1u) << run.out;
}

// Without the automatic exit a headless match run goes on until it is interrupted: it says so at
// its start, and each match ends with its result.
TEST_F(ProgramRun, AnEndlessHeadlessRunSaysSoAndPrintsEachResult) {
    const std::string out = readUntilKilled(
        {kProgram, "-HEADLESS=1", "-SKIP_FE=1", "-HALF_SECONDS=5"}, "* Entering Game: 2");
    EXPECT_NE(out.find("until interrupted"), std::string::npos) << out;
    EXPECT_NE(out.find("-AUTO_EXIT_ENABLED=1"), std::string::npos) << out;
    const size_t result = out.find("Full time: ");
    EXPECT_NE(result, std::string::npos) << out;
    EXPECT_LT(result, out.find("* Entering Game: 2")) << out;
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
    EXPECT_NE(run.out.find("Full time: "), std::string::npos) << run.out;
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
    EXPECT_NE(run.err.find(fs::current_path().string() + "/empty"), std::string::npos)
        << "the folder searched is named:\n"
        << run.err;
    EXPECT_EQ(run.out.find("Entering Game"), std::string::npos) << "no empty match:\n" << run.out;

    // A data folder that is not there is said to be missing.
    const RunResult missing = runProgram({"-HEADLESS=1", "-SKIP_FE=1", "-DATA_ROOT=/no/such/data"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("/no/such/data"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
}

// A match that cannot be played with what was asked (a team that does not exist, a team against
// itself, a damaged animation archive) is not played as an empty 0-0: the run names the setting
// or the file and fails.
TEST_F(ProgramRun, AMatchThatCannotBePlayedEndsTheRunAsAFailure) {
    const std::string dataRoot = fs::current_path().string() + "/root";
    copyDataSet(dataRoot);
    const std::string base = "-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=5 -AUTO_EXIT_ENABLED=1 "
                             "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -DATA_ROOT=" +
                             dataRoot;
    for (const char* team :
         {"-HOME_TEAM=999999", "-AWAY_TEAM=0", "-AWAY_TEAM=-1", "-HOME_TEAM=3 -AWAY_TEAM=3"}) {
        SCOPED_TRACE(team);
        const RunResult run = runProgram(split(base + " " + team));
        EXPECT_NE(run.status, 0) << run.err;
        const std::string key = std::string(team).substr(1, 9);
        EXPECT_NE(run.err.find("\"" + key + "\""), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("no match can be played"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Full time"), std::string::npos) << run.out;
    }
    // The animation archive cut short.
    const std::string motion = dataRoot + "/data/cmn/be/motion.big";
    fs::resize_file(motion, fs::file_size(motion) / 3);
    const RunResult run = runProgram(split(base));
    EXPECT_NE(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("data/cmn/be/motion.big"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\\'), std::string::npos) << "paths as users write them:\n" << run.err;
    EXPECT_EQ(run.out.find("Full time"), std::string::npos) << run.out;
}

// A settings archive that gives nothing is named, and the match that cannot be played without
// its settings still ends, as a failure.
TEST_F(ProgramRun, AnEmptySettingsArchiveIsNamedAndTheMatchEnds) {
    const std::string dataRoot = fs::current_path().string() + "/root";
    copyDataSet(dataRoot);
    std::ofstream(dataRoot + "/data/cmn/ini.big", std::ios::trunc).close();
    const RunResult run = runProgram(
        split("-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=5 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 "
              "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -DATA_ROOT=" +
              dataRoot));
    // The run ends, names the archive, and is not a success whatever the match made of it.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("data/cmn/ini.big is empty"), std::string::npos) << run.err;
}

// A data set with a file missing or zeroed: the run names that file (where the user's data root
// holds it, as users write paths), not what failed for want of it, and ends as a failure.
class MissingDataFile : public ProgramRun {};

TEST_F(MissingDataFile, TheRunNamesTheFileThatIsLost) {
    const std::string here = fs::current_path().string();
    const std::string dataRoot = here + "/root";
    const struct {
        const char* file; // under the data root
        bool zeroed;      // zeroed rather than removed
        const char* said;
        const char* notSaid; // what the lost file is not to be taken for
    } cases[] = {
        {"data/koru.fat", false, "the file table data/koru.fat in the data root ", nullptr},
        {"data/koru.fat", true, "data/koru.fat in the data root", nullptr},
        {"data/cmn/ini.big", false, "the settings archive data/cmn/ini.big is missing", nullptr},
        {"common.ini", false, "the settings file common.ini is missing",
         "not in the game database"},
        {"data/cmn/be/motion.big", false, "no archive ", "motion.bh"},
        {"data/cmn/be/motion.bh", false, "no header file ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.zeroed ? " zeroed" : " missing"));
        // A copy of the data set (never links into the build's own), the one file taken away or
        // replaced by zeros.
        fs::remove_all(dataRoot);
        fs::create_directories(dataRoot);
        fs::copy(PITCHSIDE_BUILD_DIR "/data", dataRoot + "/data", fs::copy_options::recursive);
        for (const auto& entry : fs::directory_iterator(PITCHSIDE_BUILD_DIR))
            if (entry.is_regular_file() && entry.path().extension() == ".ini")
                fs::copy_file(entry.path(), dataRoot + "/" + entry.path().filename().string());
        const std::string lost = dataRoot + "/" + c.file;
        const uintmax_t size = fs::file_size(lost);
        fs::remove(lost);
        if (c.zeroed) std::ofstream(lost) << std::string(size_t(size), '\0');
        const RunResult run =
            runProgram(split("-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=5 -AUTO_EXIT_ENABLED=1 "
                             "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -DATA_ROOT=" +
                             dataRoot));
        EXPECT_EQ(run.status, 1) << run.err;
        const size_t said = run.err.find(c.said);
        ASSERT_NE(said, std::string::npos) << run.err;
        // The line names the file where the data root holds it.
        const std::string line = run.err.substr(said, run.err.find('\n', said) - said);
        EXPECT_NE(line.find(dataRoot + "/"), std::string::npos) << line;
        EXPECT_NE(line.find(fs::path(c.file).filename().string()), std::string::npos) << line;
        if (c.notSaid) {
            EXPECT_EQ(run.err.find(c.notSaid), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.err.find(here + "/documents"), std::string::npos)
            << "looked for in the documents folder:\n"
            << run.err;
        EXPECT_EQ(run.err.find('\\'), std::string::npos) << "paths as users write them:\n"
                                                         << run.err;
        EXPECT_EQ(run.out.find("Full time"), std::string::npos) << run.out;
    }
}

// A headless run with no seed asked for is the same run every time: nothing in it follows the
// real clock (the seeds were taken from it, so two runs of one command line played different
// matches).
TEST_F(ProgramRun, AHeadlessRunWithoutASeedIsReproducible) {
    const std::string args = "-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=5 -AUTO_EXIT_ENABLED=1 "
                             "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "
                             "-STATE_HASH_FILE=";
    const RunResult first = runProgram(split(args + "first.txt"));
    const RunResult second = runProgram(split(args + "second.txt"));
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    std::ifstream a("first.txt"), b("second.txt");
    const std::string one((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string two((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    EXPECT_GT(one.size(), 100u);
    EXPECT_EQ(one, two) << "two runs of one command line played different matches";
}

// A headless run that keeps no sound mixes none, and plays the same match as one that keeps it:
// the same steps and hashes. On each of two seeds, one that keeps a trace of its sound still moves
// its voices on as when mixed (the same frames rendered); one that keeps nothing of it runs silent.
TEST_F(ProgramRun, ARunThatKeepsNoSoundPlaysTheMatchOfOneThatDoes) {
    auto rendered = [](const RunResult& run) {
        const size_t at = run.out.find("frames rendered");
        const size_t line = run.out.rfind('\n', at);
        return at == std::string::npos ? std::string() : run.out.substr(line + 1, at - line);
    };
    // What the run that keeps no sound keeps instead, and whether its voices still move on.
    const struct {
        const char* unheard;
        bool mixes;
    } kinds[] = {{" -SOUND_TRACE_FILE=sound.txt", true}, {"", false}};
    for (int seed : {3, 7}) {
        SCOPED_TRACE(seed);
        const std::string args = "-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=5 -AUTO_EXIT_ENABLED=1 "
                                 "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "
                                 "-SIMRAND_SEED=" +
                                 std::to_string(seed) + " -STATE_HASH_FILE=";
        const RunResult kept = runProgram(split(args + "kept.txt -SOUND_WAV_FILE=match.wav"));
        ASSERT_EQ(kept.status, 0) << kept.err;
        const std::string a = readFile("kept.txt");
        EXPECT_GT(a.size(), 100u);
        EXPECT_NE(rendered(kept), "");
        EXPECT_EQ(kept.out.find("runs silent"), std::string::npos) << kept.out;
        for (const auto& k : kinds) {
            SCOPED_TRACE(k.unheard);
            const RunResult unheard = runProgram(split(args + "unheard.txt" + k.unheard));
            ASSERT_EQ(unheard.status, 0) << unheard.err;
            EXPECT_EQ(a, readFile("unheard.txt")) << "keeping the sound changed the match";
            if (k.mixes) {
                EXPECT_EQ(rendered(kept), rendered(unheard));
            } else {
                EXPECT_EQ(rendered(unheard), "") << unheard.out;
                EXPECT_NE(unheard.out.find("runs silent"), std::string::npos) << unheard.out;
            }
        }
        // What was kept is sound, not the silence of a mix left out.
        const std::string wav = readFile("match.wav");
        ASSERT_GT(wav.size(), 44u + 4096u);
        size_t loud = 0;
        for (size_t i = 44; i + 1 < wav.size(); i += 2) {
            const int16_t sample =
                int16_t(uint16_t(uint8_t(wav[i])) | uint16_t(uint8_t(wav[i + 1])) << 8);
            if (sample > 1000 || sample < -1000) ++loud;
        }
        EXPECT_GT(loud, 1000u);
        fs::remove("match.wav");
    }
}

// What a run is asked to measure or keep and cannot is said, and the run fails: a sound file in a
// folder that is not there, the drawn frames' times or size in a run that draws none.
TEST_F(ProgramRun, AMeasureOrSoundFileThatCannotBeHadFailsTheRun) {
    const struct {
        const char* setting;
        const char* said;
    } cases[] = {
        {"-SOUND_WAV_FILE=no/such/folder/match.wav",
         "\"SOUND_WAV_FILE\" no/such/folder/match.wav cannot be written (its folder does not "
         "exist)"},
        {"-RENDER_PASS_TIMES=1", "-RENDER_PASS_TIMES is for the frames the renderer draws"},
        {"-HEADLESS_RENDER_SIZE=320x240", "-HEADLESS_RENDER_SIZE is for the frames the renderer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // The match ends after a few frames: what cannot be had is known from its start.
        const RunResult run = runProgram(split(std::string("-HEADLESS=1 -SKIP_FE=1 ") + c.setting +
                                               " -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=1 "
                                               "-AUTO_EXIT_TIMEOUT_IN_FRAMES=5"));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(count(run.err, c.said), 1u) << run.err;
        EXPECT_TRUE(fs::exists("finished.txt")) << "the run went on to its end";
        fs::remove("finished.txt");
    }
}

// A key on the command line that nothing reads (a misspelt one) is named once, with the key that
// was meant, when the match ends; the keys the README and the scripts give are all read, so a run
// with them says nothing of the kind.
TEST_F(ProgramRun, ASettingNothingReadsIsNamedOnceWithTheKeyMeant) {
    const RunResult run = runProgram(split(
        "-HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 "
        "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -HALF_SECONDS=5 -HALF_SECOND=6 -HOME_TEAM=2 -AWAY_TEAM=13 "
        "-SIMRAND_SEED=7 -AUTOSMOKE_90MIN=1 -MATCH_STATS_FILE=stats.csv "
        "-STATE_HASH_FILE=hashes.txt "
        "-PHASE_TRACE_FILE=phases.txt -PASS_TRACE_FILE=passes.txt -SOUND_TRACE_FILE=sound.txt "
        "-SOUND_WAV_FILE=match.wav -COMMAND_STREAM_RECORD_FILE=commands.bin "
        "-OPTIONS/HALF_LENGTH=4"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.err, "nothing in this run read"), 1u) << run.err;
    EXPECT_EQ(count(run.err, "SettingsDatabase - nothing in this run read -HALF_SECOND from the "
                             "command line: did you mean -HALF_SECONDS?\n"),
              1u)
        << run.err;
    EXPECT_NE(run.out.find("Full time: "), std::string::npos) << run.out;
}

// A run writes in the folder it runs in, the configuration folder and Pitchside/ in the documents
// folder, and nowhere else; the variables the README names move the two folders.
TEST_F(ProgramRun, ARunWritesOnlyInTheFoldersTheReadmeNames) {
    const std::string root = fs::current_path().string();
    const struct {
        const char* what;
        std::string environment, config, documents;
    } cases[] = {
        {"by default", "", root + "/home/.config/Pitchside", root + "/home/Documents/Pitchside"},
        {"XDG folders",
         "XDG_CONFIG_HOME=" + root + "/xdg-config XDG_DOCUMENTS_DIR=" + root + "/xdg-docs",
         root + "/xdg-config/Pitchside", root + "/xdg-docs/Pitchside"},
        {"named folders",
         "PITCHSIDE_CONFIG_DIR=" + root + "/config-here PITCHSIDE_DOCUMENTS_DIR=" + root +
             "/docs-here",
         root + "/config-here", root + "/docs-here/Pitchside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* folder :
             {"run", "home", "xdg-config", "xdg-docs", "config-here", "docs-here"})
            fs::remove_all(root + "/" + folder);
        fs::create_directories(root + "/run");
        const std::string command =
            "cd \"" + root +
            "/run\" && env -u DISPLAY -u WAYLAND_DISPLAY -u PITCHSIDE_CONFIG_DIR "
            "-u PITCHSIDE_DOCUMENTS_DIR -u XDG_CONFIG_HOME -u XDG_DOCUMENTS_DIR HOME=\"" +
            root + "/home\" " + c.environment + " " + kProgram +
            " -HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=1 "
            "-AUTO_EXIT_TIMEOUT_IN_FRAMES=5 > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_TRUE(fs::exists(c.config + "/registry.ini"));
        EXPECT_TRUE(fs::is_directory(c.documents));
        EXPECT_TRUE(fs::exists(root + "/run/finished.txt"));
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() || path.rfind(root + "/run/", 0) == 0) continue;
            EXPECT_TRUE(path.rfind(c.config + "/", 0) == 0 || path.rfind(c.documents + "/", 0) == 0)
                << path << " was written";
        }
    }
}

// An output the run was asked to write and cannot is said, and the run fails.
TEST_F(ProgramRun, AnOutputThatCannotBeWrittenFailsTheRun) {
    const RunResult run =
        runProgram(split("-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=5 -AUTO_EXIT_ENABLED=1 "
                         "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "
                         "-MATCH_STATS_FILE=no/such/folder/stats.csv"));
    EXPECT_NE(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("no/such/folder/stats.csv cannot be written"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("Full time"), std::string::npos) << "the match itself was played";
}

// A run folder where the automatic exit cannot leave its marker (a folder holds the name: tests
// run as root, for whom no permission bit refuses a write) says so and fails the run, because
// whoever started the run waits for that marker.
TEST_F(ProgramRun, ARunFolderThatCannotTakeTheMarkerFailsTheRun) {
    fs::create_directory("finished.txt");
    const RunResult run =
        runProgram(split("-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=5 -AUTO_EXIT_ENABLED=1 "
                         "-AUTO_EXIT_BE_PASSES=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0"));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("finished.txt cannot be written in the run folder"), std::string::npos)
        << run.err << run.out;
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
    std::string childProcessors;
    const std::string out = readUntilKilled(
        {kProgram, "-HEADLESS=1", "-SOAK_NEVERENDING_GAME=1"}, "* Entering Game: 1\n*****\n",
        [&](pid_t child) { childProcessors = allowedProcessors(child); });
    EXPECT_NE(out.find("* Entering Game: 1\n*****\n"), std::string::npos)
        << "the line stayed in the killed process's buffer: \"" << out << "\"";
    EXPECT_EQ(childProcessors, allowedProcessors(getpid()));
}

// A headless run draws nothing, shows no window and plays no movie: none of the libraries that
// would do it is in the process once its match has begun.
TEST_F(ProgramRun, AHeadlessRunLoadsNoWindowGraphicsFontOrVideoLibrary) {
    std::string maps;
    const std::string out = readUntilKilled(
        {kProgram, "-HEADLESS=1", "-SKIP_FE=1", "-HALF_SECONDS=5"}, "* Entering Game: 1\n",
        [&](pid_t child) { maps = readFile("/proc/" + std::to_string(child) + "/maps"); });
    ASSERT_NE(out.find("* Entering Game: 1"), std::string::npos) << out;
    ASSERT_NE(maps.find("libc.so"), std::string::npos) << maps;
    for (const char* library :
         {"libSDL2", "libEGL", "libOpenGL", "libGL.so", "libfreetype", "libavcodec"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
}

} // namespace

namespace {

// A headless match drawn offscreen (OpenGL through EGL): every frame of its first 120 is drawn
// and presented, the match scene's models all load, and the run ends cleanly (the sanitizer
// build also finds no leak at its end).
// Its standard error is empty: no warning, and none of the notes meant for developers (the
// scene's render slots, the language cache), which stay on their print channels.
TEST_F(ProgramRun, AHeadlessMatchWithTheRendererDrawsEveryFrame) {
    const RunResult run = runProgram(
        split("-HEADLESS=1 -HEADLESS_RENDER=1 -HEADLESS_RENDER_SIZE=320x240 -RENDER_PASS_TIMES=1 "
              "-SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=1 "
              "-AUTO_EXIT_TIMEOUT_IN_FRAMES=120"));
    if (ranWithoutEgl(run)) GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("120 frames into match 1"), std::string::npos) << run.out;
    EXPECT_GE(framesPresented(run), 120) << run.out;
    EXPECT_NE(run.out.find("GFX - pass time:"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("Lang DB"), std::string::npos) << run.out;
}

} // namespace

namespace {

const char* const kIntroFrontEndRun = "-HEADLESS=1 -SKIP_BE=1 -AUTO_EXIT_ENABLED=1 "
                                      "-AUTO_EXIT_FE_PASSES=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0";

// The front end opens with its intro movie: headless, every picture of the default intro is
// decoded on the run's frame-stepped clock, and the run goes on to its end.
TEST_F(ProgramRun, AHeadlessFrontEndPlaysTheIntroToItsEnd) {
    const RunResult run = runProgram(split(kIntroFrontEndRun));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("VIDEO - INTRO (alocale/int_engn.vp6): 75 pictures shown"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err.find("VIDEO -"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists("finished.txt"));
}

// "VIDEO" 0 plays no video, and a run without the front end has no intro.
TEST_F(ProgramRun, TheIntroIsSkippedWithoutVideosOrWithoutTheFrontEnd) {
    const std::string runs[] = {std::string(kIntroFrontEndRun) + " -VIDEO=0",
                                "-HEADLESS=1 -SKIP_FE=1 -SKIP_BE=1"};
    for (const std::string& args : runs) {
        SCOPED_TRACE(args);
        const RunResult run = runProgram(split(args));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("VIDEO -"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("VIDEO -"), std::string::npos) << run.err;
    }
}

// A damaged intro is named with what is wrong with it, and the front end goes on.
TEST_F(ProgramRun, ADamagedIntroIsNamedAndTheFrontEndGoesOn) {
    std::vector<char> movie;
    {
        std::ifstream in(PITCHSIDE_BUILD_DIR "/alocale/int_engn.vp6", std::ios::binary);
        movie.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(movie.size(), 4096u) << "the data set has no intro";
    std::vector<char> garbage(movie.size());
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 2654435761u) >> 13);
    std::vector<char> scrambled = movie;
    for (size_t i = movie.size() / 3; i < movie.size(); i += 7)
        scrambled[i] = char(scrambled[i] ^ 0x5A);
    const std::vector<char> truncated(movie.begin(), movie.begin() + long(movie.size() / 2 + 3));
    int kind = 0;
    for (const std::vector<char>* damaged :
         std::initializer_list<const std::vector<char>*>{&garbage, &scrambled, &truncated}) {
        SCOPED_TRACE(kind++);
        const std::string root = fs::current_path().string() + "/damaged" + std::to_string(kind);
        copyDataSet(root);
        fs::create_directories(root + "/alocale");
        std::ofstream(root + "/alocale/int_engn.vp6", std::ios::binary)
            .write(damaged->data(), std::streamsize(damaged->size()));
        fs::remove("finished.txt");
        const RunResult run =
            runProgram(split(std::string(kIntroFrontEndRun) + " -DATA_ROOT=" + root));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::exists("finished.txt")) << "the front end went on";
        EXPECT_NE(run.err.find("VIDEO - the movie alocale/int_engn.vp6 is damaged"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    }
}

// With the renderer the intro is drawn: a frame is presented for each sixtieth of a second of it.
TEST_F(ProgramRun, AFrontEndWithTheRendererDrawsTheIntro) {
    const RunResult run = runProgram(split(std::string(kIntroFrontEndRun) + " -HEADLESS_RENDER=1"));
    if (ranWithoutEgl(run)) GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("75 pictures shown"), std::string::npos) << run.out;
    // 75 pictures at 25 a second are 3 seconds: 180 frames.
    EXPECT_GE(framesPresented(run), 180) << run.out;
    EXPECT_EQ(run.err.find("VIDEO -"), std::string::npos) << run.err;
}

} // namespace
