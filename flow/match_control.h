// Match control: the state a running match keeps outside the match engine (exit code, play mode
// with its request queue, pause, replay control, user interrupts) and the per-tick work of the
// match loop, with the fixed-step driver that turns loop ticks into simulation steps.
#pragma once
#include <cstddef>
#include <cstdint>

// How the current match run ends.
enum BeExitCode : int32_t {
    BE_EXIT_RUNNING = 0,
    BE_EXIT_RESTART = 1,
    BE_EXIT_COMPLETED = 2,
    BE_EXIT_FRONT_END = 3,
    BE_EXIT_QUIT = 4,
    BE_EXIT_REMATCH = 6,
};

enum BePlayMode : int32_t {
    BE_PLAYMODE_PLAY = 0,    // the simulation runs
    BE_PLAYMODE_STOPPED = 1, // neither simulation nor camera is updated
    BE_PLAYMODE_REPLAY = 2,  // the replay control steps the replay
    BE_PLAYMODE_PAUSED = 3,  // only the camera is updated
};

// Play-mode request codes.
enum : int32_t {
    BE_REQUEST_PAUSE = 1,
    BE_REQUEST_RESUME = 5,
};
// Requests kept per tick; further requests in the same tick are dropped.
constexpr int BE_MAX_PLAYMODE_REQUESTS = 4;

// ---- Exit code ------------------------------------------------------------------------------
void BE_setExitCode(int code);
int BE_getExitCode();
// True when the code is not 2 (the match was left before it was completed).
bool BE_isMatchUnfinished();

// ---- Play mode ------------------------------------------------------------------------------
BePlayMode BE_getPlayMode();
void BE_setPlayMode(BePlayMode mode);
// False when the request was dropped (the tick's queue is full).
bool BE_queuePlayModeRequest(int code);
// Applies the queued requests in order and empties the queue; true when the mode changed.
bool MatchPlayModeRequests();
bool BE_applyQueuedPlayModeRequests();
bool BE_isPausedOrReplay();
bool BE_isPlayModePaused();
bool BE_isReplayOrStopped();

// ---- Pause ----------------------------------------------------------------------------------
void BE_pause();
// Unpauses and sets the driver's rate from the game speed.
void BE_unpause();
bool BE_isPaused();
// Ticks that still step the simulation after a pause.
void BE_setPauseDelay(int ticks);
bool BE_isMatchLoaded();

// ---- Replay control -------------------------------------------------------------------------
void BE_initReplayControl(int bufferSize);
void BE_shutdownReplayControl();
void BE_startReplayControl();
void BE_stopReplayControl();
bool BE_isReplayControlActive();
// 16.16: 1.0 plays forwards at normal speed, 0 stops, negative plays backwards.
void BE_setReplaySpeed(int32_t speed);
int32_t BE_getReplaySpeed();
void BE_replayStepBy(int32_t delta, bool onlyWhenActive);
void BE_replayStep();
float BE_getReplayPositionPercent();
void BE_seekReplayPercent(float percent);
// 16.16 frames.
int32_t BE_getReplayPosition();

// ---- User interrupt -------------------------------------------------------------------------
void BE_initUserInterrupt();
void BE_handlePadRequests();
// Decides whether a press interrupts the current presentation (and then fires event 16).
bool BE_onUserInterrupt(int type);
void BE_restartAttractTimer();
// Timer ticks since the attract timer was restarted; 0 when reset.
uint32_t BE_getAttractTimerElapsed();
void BE_resetAttractTimer();

// ---- Match engine hooks ---------------------------------------------------------------------
// The animation list read ahead (of the size given, or null) goes to the match engine, which
// owns and frees it from here on.
void BE_initMatchEngine(void* animationList, size_t animationListSize);
void BE_shutdownMatchEngine();
void BE_startPeriod();
// rematch 0: the first start of the match; 1: a rematch.
void BE_restartMatchState(int rematch);
void BE_restartSimulation(int rematch);

// ---- Per tick -------------------------------------------------------------------------------
// The match loop's per-tick work: 0 when only the play mode changed, else 1.
int MatchTick();
// The play-mode-0 branch of MatchTick: 16.16 steps run.
int BE_stepPlayMode();
// Runs the whole simulation steps due this tick; 16.16 number of steps run.
//
// Every Tick adds game speed / 60 of a step to a 16.16 accumulator (the match loop makes 60 Tick
// calls a second: 30 ticker ticks of two), so the base speed of 50 runs 50 steps a second. How
// fast those Ticks come is the loop clock's business: in windowed play it follows the monotonic
// clock, so the match runs in real time; in a headless run (APP_isHeadless) the loop clock is
// frame-stepped (LoopClock::SetFrameStepped) and every frame advances it by exactly one ticker
// period, so each frame runs the next due Ticks at once and the match runs as fast as the
// machine allows, step for step the same as in real time.
int SimulationDriver();
// Where the loop lies between the last simulation step and the next, 0..1 (the driver's 16.16
// remainder): the renderer draws between the two newest replay frames by it.
float BE_getStepFraction();
void BE_stampCommFrame();
int BE_getSyncValue();

// The driver's state (16.16).
int32_t BE_getDriverRate();
int32_t BE_getDriverAccumulator();

// Floating point: the match runs in plain IEEE single and double arithmetic on every machine,
// so there is no precision to switch; both are no-ops kept for the call sites.
void FPU_enterMatchMode();
void FPU_leaveMatchMode();

// The match hold-flag word (0x10 while the in-match menu holds the match).
uint32_t SIM_getHoldFlags();

// Everything back to its start: exit code running, play mode play, empty queue, unpaused,
// replay control off, driver at rest (tests and a new process state).
void BE_resetMatchControl();

// Tests replace the replay manager's entry points; null restores the real ones.
struct BeReplayHooks {
    int (*startPlayback)(int replay);
    bool (*stepBy)(float frames);
    int (*stopPlayback)(int replay);
    bool (*isPlaying)();
};
void BE_setReplayHooks(const BeReplayHooks* hooks);
