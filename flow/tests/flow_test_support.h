// Shared fixture pieces for the game-flow tests: a clean settings store, a temporary working
// folder and a scripted stand-in for the menus and the match, run from the periodic tasks that
// both loops poll every frame.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

namespace flow_test {

// Creates a fresh temporary folder and makes it the working folder; removes it on destruction.
class TempWorkingFolder {
  public:
    TempWorkingFolder();
    ~TempWorkingFolder();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string previous_;
};

// Runs the built program (PITCHSIDE_BUILD_DIR/pitchside) with the arguments in the current folder,
// with its configuration folder inside it; its standard output and error go to *output. Returns
// its exit status, -1 when it did not exit normally.
int runGame(const std::string& args, std::string* output);

// A headless run of the first match between two teams with a seed (the automatic exit ends the
// run as the second begins), with further settings; as runGame.
int runHeadlessMatch(int home, int away, int seed, const std::string& settings,
                     std::string* output);

// A headless match of the default world that several tests read, between two teams with a seed
// and periods of `halfSeconds` of play; with `ninetyMinutes` a level match ends level at full
// time (no extra time, no shoot-out). Every trace the tests read is written: the statistics
// (stats.csv), the phases (phases.txt), the scripted sequences' clips (sequences.txt), the
// commentary (commentary.txt), the crowd (crowd.txt) and the state hashes (hashes.txt); the
// program's output goes to output.txt. Under the sanitizer the blocks the C runtime hands out are
// filled with a pattern.
struct SharedMatch {
    int home = 1, away = 11, seed = 1, halfSeconds = 5;
    bool ninetyMinutes = true;
};
struct PlayedMatch {
    std::string folder; // where its files are
    int status = -1;    // the program's exit status (124: stopped by the time limit)
};
// Plays the matches, `atOnce` at a time, each once for all the tests that ask for it: a match is
// kept under the build folder (test-work/shared-matches/) for as long as the program that played
// it is the one built, and one that another process (a suite CTest runs alongside) is playing is
// waited for rather than played again. The results come in the order asked.
std::vector<PlayedMatch> playSharedMatches(const std::vector<SharedMatch>& matches, int atOnce);

// The block of CPU v CPU matches that the play and presentation tests read: thirty matches of
// one-minute halves that may end level, seeds 101-130, each team of the default world's two
// leagues meeting another.
std::vector<SharedMatch> cpuMatchBlock();

// The lines of a text file the program wrote (none when it cannot be read).
std::vector<std::string> readLines(const std::string& path);

// The lines of the first match of a trace file (the lines after its first "match" line, up to
// the next).
std::vector<std::string> firstMatchLines(const std::string& path);

// (step, phase) of every phase change of the first match of a "PHASE_TRACE_FILE".
std::vector<std::pair<int, int>> firstMatchPhaseChanges(const std::string& path);

// The value of a named column in each data row of a comma-separated file with a header line.
std::vector<std::string> column(const std::string& path, const std::string& name);

// Resets the flow singletons and the settings store, and selects frame-stepped loop time.
void resetFlowState();

// What the scripted menus and match do on each frame they see.
struct Script {
    // Called on each front-end frame with the front-end run's number (1 = first run) and the
    // frame within it; return true once this run should end.
    std::function<void(int run, int frame)> frontEndFrame;
    // Called on each match tick with the match's number; the script sets the exit code.
    std::function<void(int match, int tick)> matchTick;
    int frontEndRuns = 0;
    int matches = 0;
};

// Installs the script as a periodic task for the duration of the object.
class ScriptedFlow {
  public:
    explicit ScriptedFlow(Script& script);
    ~ScriptedFlow();
};

// A private X server for a test; it tells its display number through a pipe and is stopped
// with the object.
class VirtualDisplay {
  public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay();
    // Starts the server; false where it could not be started or named no display.
    bool start();
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace flow_test
