/*
 * Provides the flow tests with trace readers, a working folder, a reset of global state, scripted
 * input, a virtual display and ways to run the game as a child process. A test inside the process
 * calls resetFlowState and then keeps a ScriptedFlow alive while the flow runs, whose task hands
 * each frame to the test's callbacks. Tests of the built program go through runGame, or through
 * playSharedMatches, which keeps each match's folder on disk for other test processes. There a
 * file lock decides who plays a match, and a stamp of arguments and build decides whether a kept
 * one still counts.
 */
#include "flow/tests/flow_test_support.h"

#include "flow/auto_exit.h"
#include "flow/flow_hooks.h"
#include "flow/front_end.h"
#include "flow/game_loop.h"
#include "flow/game_main.h"
#include "flow/loop_clock.h"
#include "flow/match_control.h"
#include "flow/match_flow.h"
#include "platform/exit_list.h"
#include "platform/file_device.h"
#include "platform/timer.h"
#include "system/settings_database.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace flow_test {

// A file that cannot be opened gives no lines, just like an empty one.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Takes the lines between the first and the second line starting with "match", without those
// headers. From "match 1", "0 2", "match 2", "0 3" only "0 2" is returned; lines before the first
// header are dropped.
std::vector<std::string> firstMatchLines(const std::string& path) {
    std::vector<std::string> lines;
    int match = 0;
    for (const std::string& line : readLines(path)) {
        if (line.rfind("match", 0) == 0)
            ++match;
        else if (match == 1)
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::pair<int, int>> firstMatchPhaseChanges(const std::string& path) {
    std::vector<std::pair<int, int>> phases;
    for (const std::string& line : firstMatchLines(path)) {
        std::istringstream in(line);
        int step = 0, phase = 0;
        // A line that does not start with two integers is skipped; text after them is ignored.
        if (in >> step >> phase) phases.push_back({step, phase});
    }
    return phases;
}

// Returns one value per row after the header, so the indices match the file's rows. A name the
// header lacks leaves the index at the header's length, which gives an empty string for rows no
// longer than the header.
std::vector<std::string> column(const std::string& path, const std::string& name) {
    const std::vector<std::string> lines = readLines(path);
    std::vector<std::string> values;
    if (lines.empty()) return values;
    // A plain split at commas, without quoting. An empty last cell is not produced: "a,b," gives
    // two cells, which is why the index is checked for each row below.
    auto split = [](const std::string& line) {
        std::vector<std::string> cells;
        std::stringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');)
            cells.push_back(cell);
        return cells;
    };
    const std::vector<std::string> header = split(lines[0]);
    size_t at = 0;
    while (at < header.size() && header[at] != name)
        ++at;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = split(lines[i]);
        values.push_back(at < cells.size() ? cells[at] : "");
    }
    return values;
}

TempWorkingFolder::TempWorkingFolder() {
    char pattern[] = "/tmp/pitchside-flow-XXXXXX";
    // mkdtemp writes the chosen name into its argument, so the pattern has to be a writable array.
    path_ = mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
    // A configuration folder of its own: the registry store and the single-instance lock of
    // tests running side by side stay apart.
    setenv("PITCHSIDE_CONFIG_DIR", (path_ + "/config").c_str(), 1);
}

TempWorkingFolder::~TempWorkingFolder() {
    // The process leaves the folder before it is deleted, or its working folder would no longer
    // exist. The error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::current_path(previous_);
    unsetenv("PITCHSIDE_CONFIG_DIR");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Settings, exit code, hooks and tasks are global to the process, so one test would otherwise
// start from what the last one left. Call it before making a ScriptedFlow, since it also clears
// the task list that the script is added to.
void resetFlowState() {
    SettingsDatabase::Instance().ResetForTests();
    // Matches run on the clock now: give them real halves, so that a scripted match ends when
    // its script says and not by the final whistle.
    SettingsDatabase::Instance().SetInt("OPTIONS/HALF_LENGTH", 45);
    FE_reset();
    FlowHooks::ResetToDefault();
    BE_setExitCode(BE_EXIT_RUNNING);
    AUTOEXIT_configure(false, 0, 0, 0);
    GameMain_resetPassCount();
    SYS_resetfailure();
    // The scripted matches of these tests run without animations or teams.
    MATCHFLOW_setPlayableCheck([] { return true; });
    SYNCTASK_clear();
    LoopClock::SetFrameStepped(true);
    // The program starts the file system before anything else (the start-up checks); the flow
    // reads files (databases, the animation list) through it.
    if (!FILESYS_initialised()) FILESYS_start(0, 0, 0);
}

namespace {
// Borrowed from the test while a ScriptedFlow lives. There is one slot, so only one script can be
// active at a time.
Script* gScript = nullptr;
// Shared by the front end and the match: it restarts on entry to either, and the callbacks see
// frames counted from 1.
int gFrame = 0;
bool gInFrontEnd = false;
bool gInMatch = false;

// Works out from the flow's state whether a front end or a match is running, and counts a new run
// on the first call that finds it so. The two flags remember that the entry has already been
// counted.
int scriptTask(int, int) {
    if (!gScript) return 0;
    if (FE_isActive()) {
        if (!gInFrontEnd) {
            gInFrontEnd = true;
            gScript->frontEndRuns += 1;
            gFrame = 0;
        }
        if (gScript->frontEndFrame) gScript->frontEndFrame(gScript->frontEndRuns, ++gFrame);
        // The callback may itself have closed the front end. Clearing the flag at once makes the
        // next front end count as a new run, even if the task is not called in between.
        if (!FE_isActive()) gInFrontEnd = false;
    } else if (GameLoop::current() && BE_getExitCode() == BE_EXIT_RUNNING) {
        if (!gInMatch) {
            gInMatch = true;
            gScript->matches += 1;
            gFrame = 0;
        }
        if (gScript->matchTick) gScript->matchTick(gScript->matches, ++gFrame);
        // The same for a match: once the callback has set an exit code, the next match gets a new
        // number and its frames start at 1 again.
        if (BE_getExitCode() != BE_EXIT_RUNNING) gInMatch = false;
    }
    return 0;
}
} // namespace

// Keeps only a pointer, so the script must outlive this object.
ScriptedFlow::ScriptedFlow(Script& script) {
    gScript = &script;
    gFrame = 0;
    gInFrontEnd = false;
    gInMatch = false;
    SYNCTASK_add(&scriptTask, -1, 0);
}

ScriptedFlow::~ScriptedFlow() {
    SYNCTASK_remove(&scriptTask);
    gScript = nullptr;
}

// Xvfb picks a free display itself and writes its number and a newline to the pipe, so tests
// running side by side do not fight over one. Reading the number also shows that the server is up.
bool VirtualDisplay::start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        // Reached only when Xvfb could not be executed. _exit skips the exit handlers and stream
        // buffers copied from the test process.
        _exit(127);
    }
    // With the parent's copy of the write end closed, a server that dies early shows as end of
    // file instead of a wait for the full timeout.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    // Waits up to 15 seconds for each byte. "99" and a newline make the display ":99"; a timeout
    // or end of file before any digit makes the start fail.
    while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
}

VirtualDisplay::~VirtualDisplay() {
    // A failed fork leaves -1 here, and kill(-1) would signal every process the user may signal.
    // The wait keeps the ended server from staying a zombie.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Blocks until the program closes its output, and appends both of its streams to the string. The
// arguments pass through a shell, so its quoting rules apply. The result is -1 when the command
// could not be started or did not exit normally.
int runGame(const std::string& args, std::string* output) {
    const std::string command = "PITCHSIDE_CONFIG_DIR=\"" +
                                std::filesystem::current_path().string() +
                                "/config\" " PITCHSIDE_BUILD_DIR "/pitchside " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runHeadlessMatch(int home, int away, int seed, const std::string& settings,
                     std::string* output) {
    return runGame("-HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 "
                   "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -HOME_TEAM=" +
                       std::to_string(home) + " -AWAY_TEAM=" + std::to_string(away) +
                       " -SIMRAND_SEED=" + std::to_string(seed) + " " + settings,
                   output);
}

namespace {

namespace fs = std::filesystem;

// What a shared match's command line is, beside the settings its teams, seed and length give.
const char* const kSharedMatchSettings =
    "-HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 "
    "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -MATCH_STATS_FILE=stats.csv -PHASE_TRACE_FILE=phases.txt "
    "-SEQUENCE_TRACE_FILE=sequences.txt -COMMENTARY_TRACE_FILE=commentary.txt "
    "-CROWD_TRACE_FILE=crowd.txt -STATE_HASH_FILE=hashes.txt";

// One word per element, because the match is executed without a shell. The same list goes into the
// stamp, so a changed setting makes kept matches be played again.
std::vector<std::string> sharedMatchArguments(const SharedMatch& m) {
    std::vector<std::string> args;
    std::istringstream fixed(kSharedMatchSettings);
    for (std::string word; fixed >> word;)
        args.push_back(word);
    args.push_back("-HOME_TEAM=" + std::to_string(m.home));
    args.push_back("-AWAY_TEAM=" + std::to_string(m.away));
    args.push_back("-SIMRAND_SEED=" + std::to_string(m.seed));
    args.push_back("-HALF_SECONDS=" + std::to_string(m.halfSeconds));
    if (m.ninetyMinutes) args.push_back("-AUTOSMOKE_90MIN=1");
    return args;
}

// What a kept match was played by: its command line and the program and data set built.
std::string sharedMatchStamp(const std::vector<std::string>& args) {
    std::string stamp;
    for (const std::string& a : args)
        stamp += a + " ";
    for (const char* file : {PITCHSIDE_BUILD_DIR "/pitchside", PITCHSIDE_BUILD_DIR "/data.stamp"}) {
        // The error code forms do not throw: a missing file still yields a stamp, with the
        // library's error values in it.
        std::error_code error;
        const auto when = fs::last_write_time(file, error).time_since_epoch().count();
        stamp += std::string("\n") + file + " " + std::to_string(when) + " " +
                 std::to_string(fs::file_size(file, error));
    }
    return stamp + "\n";
}

// A missing file gives empty text, which the check for a kept match takes as not played.
std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Thirty pairings with seeds 101 to 130. The first sixteen set each team against the next in the
// list, the last (18) against the first (1); from i = 16 the step is two, so 1 meets 3 and no
// pairing comes twice.
std::vector<SharedMatch> cpuMatchBlock() {
    const int teams[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18};
    constexpr int kTeams = int(sizeof teams / sizeof teams[0]);
    std::vector<SharedMatch> block;
    for (int i = 0; i < 30; ++i)
        block.push_back(
            {teams[i % kTeams], teams[(i + 1 + i / kTeams) % kTeams], 101 + i, 60, true});
    return block;
}

// Results are in the order of the matches given. A match listed twice is played once: the second
// entry finds the lock taken, waits, and then reads the kept result.
std::vector<PlayedMatch> playSharedMatches(const std::vector<SharedMatch>& matches, int atOnce) {
    const std::string root = PITCHSIDE_BUILD_DIR "/test-work/shared-matches";
    fs::create_directories(root);
    std::vector<PlayedMatch> played(matches.size());
    std::vector<std::string> stamps(matches.size()), locks(matches.size());
    for (size_t i = 0; i < matches.size(); ++i) {
        const SharedMatch& m = matches[i];
        // Every field of the match is in the name, such as h1-a2-s101-t60-90, so different matches
        // never share a folder.
        const std::string name = "h" + std::to_string(m.home) + "-a" + std::to_string(m.away) +
                                 "-s" + std::to_string(m.seed) + "-t" +
                                 std::to_string(m.halfSeconds) + (m.ninetyMinutes ? "-90" : "");
        played[i].folder = root + "/" + name;
        // The lock lies beside the folder and not in it, because starting a match deletes the
        // folder.
        locks[i] = root + "/" + name + ".lock";
        stamps[i] = sharedMatchStamp(sharedMatchArguments(m));
    }
    // With the match's lock held: true when it was played by this program (its status read).
    auto kept = [&](size_t i) {
        const std::string text = readWhole(played[i].folder + "/played.txt");
        const size_t line = text.find('\n');
        // The first line is the exit status, and the rest must equal the stamp exactly. A match
        // that was cut short has no such file and is played again, while one that ended with a
        // failure is kept with its status.
        if (line == std::string::npos || text.substr(line + 1) != stamps[i]) return false;
        played[i].status = std::atoi(text.c_str());
        return true;
    };
    struct Running {
        size_t index;
        int lock;
        pid_t pid;
    };
    std::vector<Running> running;
    // Takes over the lock: it is closed here if the fork fails, and otherwise goes with the
    // running entry until the result is written.
    auto start = [&](size_t i, int lock) {
        fs::remove_all(played[i].folder);
        fs::create_directories(played[i].folder);
        // For halves of 60 seconds the limit is 600 + 5 * 60 = 900 seconds. timeout then exits
        // with 124, which becomes the match's status.
        std::vector<std::string> args = sharedMatchArguments(matches[i]);
        // A match that stalls is stopped: a restart nobody releases holds it for ever.
        args.insert(args.begin(),
                    {"/usr/bin/timeout", std::to_string(600 + 5 * matches[i].halfSeconds),
                     PITCHSIDE_BUILD_DIR "/pitchside"});
        const std::string folder = played[i].folder;
        // Everything the child needs is made before the fork: it only redirects and executes.
        std::vector<std::string> environment = {"PITCHSIDE_CONFIG_DIR=" + folder + "/config",
                                                "PITCHSIDE_DOCUMENTS_DIR=" + folder + "/documents"};
        // Under the sanitizer every block the C runtime hands out is filled with a pattern, where
        // an optimised build finds zeros or what was there before: a match that reads memory
        // nobody wrote plays otherwise than the state hash table says (StateHashTable).
        std::string sanitizer = "ASAN_OPTIONS=";
        // The parent's environment is passed on without its display variables and without the two
        // folders already set above. Sanitizer options given by the user are kept in front:
        // "detect_leaks=0" is followed by a colon and the options added below.
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            if (text.rfind("ASAN_OPTIONS=", 0) == 0)
                sanitizer = text + ":";
            else if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
                     text.rfind("PITCHSIDE_CONFIG_DIR=", 0) != 0 &&
                     text.rfind("PITCHSIDE_DOCUMENTS_DIR=", 0) != 0)
                environment.push_back(text);
        }
        environment.push_back(sanitizer + "malloc_fill_byte=165:max_malloc_fill_size=1073741824");
        // These arrays point into the strings of args and environment, so neither may change from
        // here to the execve.
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string output = folder + "/output.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // The trace files are given by bare names, so the change of folder is what puts them
            // with their match. Status 126 marks a failed preparation, 127 a failed execve.
            if (chdir(folder.c_str()) != 0 || out < 0) _exit(126);
            dup2(out, 1);
            dup2(out, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (pid < 0) {
            close(lock);
            return;
        }
        running.push_back({i, lock, pid});
    };
    std::vector<size_t> waiting;
    for (size_t i = 0; i < matches.size(); ++i)
        waiting.push_back(i);
    while (!waiting.empty() || !running.empty()) {
        // Start what nobody plays, up to the number at once; a match another process holds waits.
        for (auto it = waiting.begin(); it != waiting.end() && int(running.size()) < atOnce;) {
            // Close-on-exec matters here: a flock belongs to the open file, which a forked child
            // shares, so a child that kept the descriptor would hold the lock after this process
            // closed it.
            const int lock = open(locks[*it].c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
            // Does not wait, so a match busy elsewhere cannot keep the others from starting. It
            // stays in the list and is tried again on a later pass.
            if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
                if (lock >= 0) close(lock);
                ++it;
                continue;
            }
            if (kept(*it))
                close(lock);
            else
                start(*it, lock);
            it = waiting.erase(it);
        }
        if (!running.empty()) {
            int status = 0;
            // Waits for any child of the process, so children started by other code would be
            // reaped here as well; their ids match no entry and are passed over.
            const pid_t pid = waitpid(-1, &status, 0);
            for (auto r = running.begin(); r != running.end(); ++r) {
                if (r->pid != pid) continue;
                played[r->index].status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                // The temporary stream is flushed and closed at the end of this statement, before
                // the lock is released, so the next holder reads a complete file.
                std::ofstream(played[r->index].folder + "/played.txt")
                    << played[r->index].status << "\n"
                    << stamps[r->index];
                close(r->lock);
                running.erase(r);
                break;
            }
        } else if (!waiting.empty()) {
            // Every match left is being played elsewhere: wait for the first, then take it.
            const size_t i = waiting.front();
            waiting.erase(waiting.begin());
            const int lock = open(locks[i].c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
            if (lock < 0 || flock(lock, LOCK_EX) != 0) {
                if (lock >= 0) close(lock);
                continue;
            }
            // The process that held the lock has usually left a result, but it may have ended
            // without one or been of another build; then the match is played here.
            if (kept(i))
                close(lock);
            else
                start(i, lock);
        }
    }
    return played;
}

} // namespace flow_test
