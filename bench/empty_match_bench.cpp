// The cost of the headless match loop per simulation step against the plain simulation step of
// the same match, each in a process of its own; and the speed of a whole CPU v CPU match of the
// game, with where its time goes.
//
// MatchLoop starts the game as the program does and plays short CPU v CPU matches (periods of
// 30 seconds of play) through the match loop and the fixed-step driver with frame-stepped loop
// time, so that the loop runs as fast as the machine allows; only the match run is timed, and the
// time reported is per simulation step. MatchStepsPlain enters the same match the same way and
// steps all its periods with the simulation step alone, and plays the same steps: it first
// learns, from the same match played through the loop in a process of its own, what the loop's
// presentation did to the match before each step (the restarts it released, the scripted scenes
// that held it, the game generator's state its scripts and replays drew), and takes the same at
// the same point of the same step, without doing the presentation's work. Both sides print their
// steps and the state hash at the end of the match, and the plain side stops with an error when
// either differs from the loop's. Prints the ratio of the two per-step costs
// (the loop and everything it drives per step, over the plain step).
//
// FullMatch starts the game as the program does (settings files, databases and the default data
// set generated into the build folder, headless, front end skipped) and plays the default CPU v
// CPU match of the game's own length per iteration, timed by the CPU time of its thread: the
// steps per CPU-second of the whole match. FullMatchMixed plays it with its sound mixed (kept into
// /dev/null), the baseline of what leaving out a mix nobody hears saves. FullMatchProfile plays it
// again with timers around the step's pieces that the team AI, the player states and the animation
// system run, and prints the share of the match run each took; the rest is the match engine's own
// work (ball, officials, rules, statistics) and the match loop around the steps (presentation,
// camera, input).
#include "bench/median_reporter.h"
#include "flow/front_end.h"
#include "flow/game_loop.h"
#include "flow/game_main.h"
#include "flow/match_context_inputs.h"
#include "flow/layer_hooks.h"
#include "flow/loop_clock.h"
#include "flow/match_control.h"
#include "flow/match_flow.h"
#include "gamedb/game_database.h"
#include "match/aicmd.h"
#include "match/match_hooks.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/rules/referee.h"
#include "matchrun/match_step.h"
#include "match/state_hash.h"
#include "platform/file_device.h"
#include "system/controller_mapping.h"
#include "system/game_random.h"
#include "system/settings_database.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace empty_match_bench {

// Exclusive time per piece of the step: a piece that runs inside another is taken out of the
// outer one's time.
namespace profile {
enum Piece {
    kRest,
    kAnimation,
    kPlayerStates,
    kTeamAi,
    kRegions,
    kCollisions,
    kCpuManager,
    kPieces
};
const char* const kNames[kPieces] = {
    "match engine and loop (ball, officials, rules, statistics, presentation, camera)",
    "animation (controllers begin step, player animation upkeep)",
    "player states (states, ball evaluation, wall passes)",
    "team AI (control, team shape, positioning, team decisions)",
    "regions of control",
    "player collisions",
    "CPU team manager",
};
using Clock = std::chrono::steady_clock;
double gSeconds[kPieces] = {};
int gStack[64] = {kRest};
int gDepth = 1;
Clock::time_point gMark;

void enter(int piece) {
    const Clock::time_point now = Clock::now();
    gSeconds[gStack[gDepth - 1]] += std::chrono::duration<double>(now - gMark).count();
    if (gDepth < 64) gStack[gDepth++] = piece;
    gMark = now;
}
void leave() {
    const Clock::time_point now = Clock::now();
    gSeconds[gStack[gDepth - 1]] += std::chrono::duration<double>(now - gMark).count();
    if (gDepth > 1) --gDepth;
    gMark = now;
}

// Every piece the step runs is timed while the profile is in.
bool gTiming = false;
void enterPiece(int piece) {
    if (gTiming) enter(piece);
}
void leavePiece() {
    if (gTiming) leave();
}
void install() {
    gTiming = true;
}
void restore() {
    gTiming = false;
}

double gRunSeconds = 0.0;
double gSteps = 0.0;
bool gActive = false;

// Around a match run while the timed tables are in: the run is the root piece.
void beginRun(Clock::time_point start) {
    gDepth = 1;
    gMark = start;
}
void endRun(int steps, double seconds) {
    if (!gActive) return;
    leave();
    gRunSeconds += seconds;
    gSteps += steps;
}
} // namespace profile

// The steps a match runs, and what the presentation did to the match between them: the restarts
// it released, the scripted scenes that held the match, and the game generator's draws it made
// (its scripts and replays draw from the same generator as the match). Watched at the start of
// every step's bodies, after the commands written since the step before have run: the loop's
// side records there, and the plain side takes the same releases, holds and generator state
// there, so that it plays the very steps the loop played, without the presentation's work.
namespace watch {
struct Event {
    enum Kind : int { kRelease = 0, kHoldOn = 1, kHoldOff = 2 };
    int step; // before this step (counted from 0 in the match)
    int kind;
    int count;   // releases: how many were made there
    int seconds; // releases: the clock seconds they carry
};
int gSteps = 0;
bool gRecord = false;
bool gHeld = false;
std::vector<Event> gEvents;
// The loop's generator at each step (recorded), or the one the plain side follows.
std::vector<GameRandomState> gGenerator;
const std::vector<GameRandomState>* gFollow = nullptr;
const std::vector<Event>* gReleases = nullptr; // the loop's, which the plain side follows
size_t gNextRelease = 0;
int gDrawsTaken = 0; // steps where the plain side took a generator state it had not reached

bool sameState(const GameRandomState& a, const GameRandomState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void beginBodiesStep(float /*stepTicks*/) {
    if (gRecord) {
        if (const AI::RestartPending pending = AI::RESTART_pending(); pending.releases > 0)
            gEvents.push_back({gSteps, Event::kRelease, pending.releases, pending.seconds});
        const bool held = (AI::MATCH_state().holdFlags & AI::HOLD_SCRIPT) != 0;
        if (held != gHeld)
            gEvents.push_back({gSteps, held ? Event::kHoldOn : Event::kHoldOff, 0, 0});
        gHeld = held;
        gGenerator.push_back(*GAMERAND_state());
    } else if (gFollow) {
        // The releases the loop's presentation made before this step, taken where the loop's
        // referee took them.
        for (; gNextRelease < gReleases->size() && (*gReleases)[gNextRelease].step <= gSteps;
             ++gNextRelease) {
            const Event& e = (*gReleases)[gNextRelease];
            if (e.kind == Event::kRelease && e.step == gSteps)
                AI::RESTART_setPending({e.count, e.seconds});
        }
    }
    if (!gRecord && gFollow && size_t(gSteps) < gFollow->size()) {
        const GameRandomState& loop = (*gFollow)[size_t(gSteps)];
        if (!sameState(*GAMERAND_state(), loop)) {
            *GAMERAND_state() = loop;
            ++gDrawsTaken;
        }
    }
    ++gSteps;
}

// The step's probe: the watch at each step's start, the profile's timing of its pieces.
const AI::MatchStepProbe kProbe{&beginBodiesStep, &profile::enterPiece, &profile::leavePiece};
void install() {
    AI::MATCH_setStepProbe(&kProbe);
}

void startMatch(bool record, const std::vector<GameRandomState>* follow = nullptr,
                const std::vector<Event>* releases = nullptr) {
    gReleases = releases;
    gNextRelease = 0;
    gSteps = 0;
    gRecord = record;
    gHeld = false;
    gEvents.clear();
    gGenerator.clear();
    gFollow = follow;
    gDrawsTaken = 0;
}
} // namespace watch

// One match through the match loop: enter, run (timed) and leave. Returns the steps it ran and
// the seconds of its run.
// The CPU time of the calling thread, in seconds.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

uint64_t gLastHash = 0; // the state hash at the end of the last match played

// `cpuSeconds`, when given, receives the CPU time of the run on this thread.
int playMatch(double* seconds, double* cpuSeconds = nullptr) {
    LoopCounters::Reset();
    BE_resetMatchControl();
    // Every match enter registers the devices again and the mapping layer keeps adding them:
    // each match starts from the devices of a fresh run, so that all repetitions measure the
    // same match.
    MAP_reset();
    MatchEnter();
    const auto start = profile::Clock::now();
    const double cpuStart = threadCpuSeconds();
    profile::beginRun(start);
    MatchRun();
    *seconds = std::chrono::duration<double>(profile::Clock::now() - start).count();
    if (cpuSeconds) *cpuSeconds = threadCpuSeconds() - cpuStart;
    const int steps = LoopCounters::Get(LOOPCOUNT_SIM_STEPS);
    profile::endRun(steps, *seconds);
    gLastHash = AI::MATCH_stateHash();
    MatchLeave();
    return steps;
}

// ---- The game's own match ----

// Starts the game once for the benchmarks below, as the program starts with these settings: its
// data from the build folder, its user folders in a temporary folder. False when it could not.
// Set before the game starts: the run keeps its sound (into /dev/null), so that it mixes it as
// a run that is heard does; a headless run that keeps none mixes none.
bool gKeepSound = false;

bool startGame() {
    static int started = -1;
    if (started >= 0) return started == 1;
    namespace fs = std::filesystem;
    started = 0;
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/data")) return false;
    const fs::path home = fs::temp_directory_path() / "pitchside-full-match-bench";
    fs::create_directories(home);
    setenv("PITCHSIDE_CONFIG_DIR", (home / "config").c_str(), 1);
    setenv("PITCHSIDE_DOCUMENTS_DIR", (home / "documents").c_str(), 1);
    std::string root = "-DATA_ROOT=" PITCHSIDE_BUILD_DIR;
    char* argv[] = {
        const_cast<char*>("full_match_bench"),   const_cast<char*>("-HEADLESS=1"),
        const_cast<char*>("-SKIP_FE=1"),         root.data(),
        const_cast<char*>("-HOME_TEAM=1"),       const_cast<char*>("-AWAY_TEAM=11"),
        const_cast<char*>("-SIMRAND_SEED=1234"), const_cast<char*>("-SOUND_WAV_FILE=/dev/null")};
    GameStartUp(int(sizeof argv / sizeof argv[0]) - (gKeepSound ? 0 : 1), argv);
    started = 1;
    return true;
}

// One match of the outer loop's pass with the front end skipped; returns its steps.
int playGameMatch(double* seconds, double* cpuSeconds) {
    FrontEndEnter();
    FrontEndRun();
    FrontEndLeave();
    MATCHCONTEXT_fill(FLOW_gatherMatchContextInputs());
    return playMatch(seconds, cpuSeconds);
}

// ---- The match loop against the plain step ----

// Periods of this many seconds for the pair below: about 1,550 steps a match.
constexpr int kShortPeriod = 30;

// Both sides are timed by the CPU time of the thread that runs them: waits on a shared machine
// are neither side's cost. Both count the simulation steps that ran (not those the loop skipped
// while its in-match menu held the match).

// The match loop per simulation step: a short CPU v CPU match of the game started as the program
// starts, played through the match loop and the fixed-step driver with frame-stepped loop time.
void MatchLoop(benchmark::State& state) {
    if (!startGame()) {
        state.SkipWithError("no default data set in the build folder");
        return;
    }
    SettingsDatabase::Instance().SetInt("HALF_SECONDS", kShortPeriod);
    watch::install();
    double steps = 0.0;
    for (auto _ : state) {
        double seconds = 0.0, cpuSeconds = 0.0;
        watch::startMatch(false);
        playGameMatch(&seconds, &cpuSeconds);
        const int run = watch::gSteps;
        if (run <= 0) {
            state.SkipWithError("the match ran no simulation step");
            break;
        }
        state.SetIterationTime(cpuSeconds / run);
        steps += run;
    }
    state.counters["steps"] = benchmark::Counter(steps, benchmark::Counter::kAvgIterations);
    std::printf("match loop: %d steps, state hash %016" PRIx64 " at the end\n", watch::gSteps,
                gLastHash);
}
BENCHMARK(MatchLoop)->Unit(benchmark::kNanosecond)->UseManualTime()->Iterations(2)->Repetitions(5);

// What the plain side learns from the loop: its releases and holds, its generator at each step,
// its steps and the hash it ends with.
struct LoopMatch {
    std::vector<watch::Event> events;
    std::vector<GameRandomState> generator;
    int steps = 0;
    uint64_t hash = 0;
};

// Whole writes and reads of plain values through the pipe.
template <typename T> bool writeAll(int fd, const T* items, size_t count) {
    const char* at = reinterpret_cast<const char*>(items);
    size_t left = sizeof(T) * count;
    while (left > 0) {
        const ssize_t put = write(fd, at, left);
        if (put <= 0) return false;
        at += put, left -= size_t(put);
    }
    return true;
}
template <typename T> bool readAll(int fd, T* items, size_t count) {
    char* at = reinterpret_cast<char*>(items);
    size_t left = sizeof(T) * count;
    while (left > 0) {
        const ssize_t got = read(fd, at, left);
        if (got <= 0) return false;
        at += got, left -= size_t(got);
    }
    return true;
}

// Plays the short match once through the loop in a child process (this one has not started the
// game yet) and reads what it learnt through a pipe. False when the child failed.
bool learnLoopMatch(LoopMatch* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        const bool ok = startGame();
        if (ok) {
            SettingsDatabase::Instance().SetInt("HALF_SECONDS", kShortPeriod);
            watch::install();
            watch::startMatch(true);
            double seconds = 0.0;
            playGameMatch(&seconds, nullptr);
        }
        const int64_t head[4] = {ok ? watch::gSteps : 0, int64_t(gLastHash),
                                 int64_t(watch::gEvents.size()), int64_t(watch::gGenerator.size())};
        const bool written = writeAll(fds[1], head, 4) &&
                             writeAll(fds[1], watch::gEvents.data(), watch::gEvents.size()) &&
                             writeAll(fds[1], watch::gGenerator.data(), watch::gGenerator.size());
        close(fds[1]);
        std::fflush(nullptr);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    int64_t head[4] = {};
    bool read = readAll(fds[0], head, 4) && head[2] >= 0 && head[3] >= 0;
    if (read) {
        out->steps = int(head[0]);
        out->hash = uint64_t(head[1]);
        out->events.resize(size_t(head[2]));
        out->generator.resize(size_t(head[3]));
        read = readAll(fds[0], out->events.data(), out->events.size()) &&
               readAll(fds[0], out->generator.data(), out->generator.size());
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return out->steps > 0;
}

// The plain step: the same match entered the same way, every period stepped by the simulation
// step alone (no loop, input, camera, replay, presentation or stall watch around it), each period
// started as the match loop starts it, and each restart released before the step the loop
// released it.
void MatchStepsPlain(benchmark::State& state) {
    // Learnt once, by the first repetition, before this process starts the game: a process
    // whose game has started has threads, and a fork of it may hang on a lock one of them held.
    static LoopMatch loop;
    static bool learnt = learnLoopMatch(&loop);
    if (!learnt) {
        state.SkipWithError("the match through the loop failed: nothing to play the same steps as");
        return;
    }
    if (!startGame()) {
        state.SkipWithError("no default data set in the build folder");
        return;
    }
    SettingsDatabase::Instance().SetInt("HALF_SECONDS", kShortPeriod);
    watch::install();
    constexpr uint32_t kMatchOver = 0x10, kHalted = 0x20; // the rules' flags
    constexpr int kMaxSteps = 1000000;
    double steps = 0.0;
    int played = 0;
    uint64_t hash = 0;
    for (auto _ : state) {
        FrontEndEnter();
        FrontEndRun();
        FrontEndLeave();
        MATCHCONTEXT_fill(FLOW_gatherMatchContextInputs());
        LoopCounters::Reset();
        BE_resetMatchControl();
        MAP_reset();
        MatchEnter();
        BE_setPlayMode(BE_PLAYMODE_PLAY);
        const int speed = AI::MATCH_getGameSpeed();
        const int scale = speed > 0 ? 0x3C0000 / speed : 0x10000;
        watch::startMatch(false, &loop.generator, &loop.events);
        size_t next = 0;
        double seconds = 0.0;
        int calls = 0;
        while (calls < kMaxSteps) {
            BE_startPeriod();
            const double start = threadCpuSeconds();
            while ((AI::MATCH_state().rulesFlags & kHalted) == 0 && calls < kMaxSteps) {
                for (; next < loop.events.size() && loop.events[next].step <= watch::gSteps;
                     ++next) {
                    const watch::Event& e = loop.events[next];
                    if (e.kind == watch::Event::kHoldOn)
                        AI::MATCH_setScriptHold();
                    else if (e.kind == watch::Event::kHoldOff)
                        AI::MATCH_clearScriptHold();
                }
                AI::MATCH_step(0x10000, scale);
                ++calls;
            }
            seconds += threadCpuSeconds() - start;
            if ((AI::MATCH_state().rulesFlags & kMatchOver) != 0) break;
        }
        played = watch::gSteps;
        hash = AI::MATCH_stateHash();
        MatchLeave();
        if (played <= 0 || calls >= kMaxSteps) {
            state.SkipWithError("the match did not end");
            break;
        }
        if (played != loop.steps || hash != loop.hash) {
            state.SkipWithError("the plain steps did not play the loop's match");
            break;
        }
        state.SetIterationTime(seconds / played);
        steps += played;
    }
    state.counters["steps"] = benchmark::Counter(steps, benchmark::Counter::kAvgIterations);
    std::printf("plain steps: %d steps, state hash %016" PRIx64 " at the end (the loop's: %d "
                "steps, %016" PRIx64 "; %zu releases and holds and %d presentation draws of the "
                "game generator taken from the loop)\n",
                played, hash, loop.steps, loop.hash, loop.events.size(), watch::gDrawsTaken);
}
BENCHMARK(MatchStepsPlain)
    ->Unit(benchmark::kNanosecond)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(5);

void fullMatch(benchmark::State& state) {
    if (!startGame()) {
        state.SkipWithError("no default data set in the build folder");
        return;
    }
    double steps = 0.0;
    for (auto _ : state) {
        // Timed by the CPU time of this thread: the goal is steps per CPU-second, and a shared
        // machine's waits are not the match's cost.
        double seconds = 0.0, cpuSeconds = 0.0;
        const int run = playGameMatch(&seconds, &cpuSeconds);
        if (run <= 0) {
            state.SkipWithError("the match ran no simulation step");
            break;
        }
        state.SetIterationTime(cpuSeconds / run);
        steps += run;
    }
    state.counters["steps"] = benchmark::Counter(steps, benchmark::Counter::kAvgIterations);
}

void FullMatch(benchmark::State& state) {
    fullMatch(state);
}
// A match of the game's own length is tens of thousands of steps: one per repetition.
BENCHMARK(FullMatch)->Unit(benchmark::kNanosecond)->UseManualTime()->Iterations(1)->Repetitions(5);

// The same match with its sound mixed, as every headless run mixed it before a run that keeps no
// sound stopped mixing it: the baseline of what leaving the mix out saves.
void FullMatchMixed(benchmark::State& state) {
    gKeepSound = true;
    fullMatch(state);
}
BENCHMARK(FullMatchMixed)
    ->Unit(benchmark::kNanosecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);

void FullMatchProfile(benchmark::State& state) {
    // The game's start installs the hook tables: the timed ones go in after it.
    if (!startGame()) {
        state.SkipWithError("no default data set in the build folder");
        return;
    }
    watch::install(); // the probe that carries the profile's timers
    profile::install();
    profile::gActive = true;
    fullMatch(state);
    profile::gActive = false;
    profile::restore();
}
BENCHMARK(FullMatchProfile)
    ->Unit(benchmark::kNanosecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

void printProfile() {
    using namespace profile;
    if (gRunSeconds <= 0.0) return;
    std::printf("\nWhere a full match's run goes (%.0f steps, %.2f s, %.1f us per step):\n", gSteps,
                gRunSeconds, 1e6 * gRunSeconds / gSteps);
    double counted = 0.0;
    for (int i = 0; i < kPieces; ++i)
        counted += gSeconds[i];
    for (int i = 0; i < kPieces; ++i)
        std::printf("  %5.1f %%  %6.2f us/step  %s\n", 100.0 * gSeconds[i] / counted,
                    1e6 * gSeconds[i] / gSteps, kNames[i]);
}

} // namespace empty_match_bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    median_reporter::MedianReporter reporter;
    // Each side in a process of its own: the plain step must not start from a match's leftovers
    // (it would return early and read as far cheaper than it is), nor a match from the plain
    // step's settings.
    reporter.runEachInOwnProcess(
        {"MatchLoop", "MatchStepsPlain", "FullMatch", "FullMatchMixed", "FullMatchProfile"},
        &empty_match_bench::printProfile);
    double matchStepNs = 0.0;
    if (reporter.medianTime("MatchLoop", &matchStepNs) && matchStepNs > 0.0)
        std::printf("Match loop: %.0f simulation steps per second (headless, median)\n",
                    1e9 / matchStepNs);
    // Time per step of the match over time per plain step, which is the plain step's throughput
    // relative to the match loop's.
    double ratio = 0.0;
    if (reporter.throughputRatio("MatchStepsPlain", "MatchLoop", &ratio))
        std::printf(
            "cost per step (match loop / plain simulation step of the same match, the same "
            "steps, restarts and generator draws; separate processes): %.2f (target <= 2)\n",
            ratio);
    double fullStepNs = 0.0;
    if (reporter.medianTime("FullMatch", &fullStepNs) && fullStepNs > 0.0)
        std::printf("Full CPU v CPU match: %.0f simulation steps per CPU-second (headless, one "
                    "thread, median; goal 40000)\n",
                    1e9 / fullStepNs);
    double mixedStepNs = 0.0;
    if (fullStepNs > 0.0 && reporter.medianTime("FullMatchMixed", &mixedStepNs) &&
        mixedStepNs > 0.0)
        std::printf("The same match with its sound mixed (kept into /dev/null, as every headless "
                    "run mixed it before): %.0f steps per CPU-second; not mixed / mixed %.2f\n",
                    1e9 / mixedStepNs, mixedStepNs / fullStepNs);
    benchmark::Shutdown();
    return 0;
}
