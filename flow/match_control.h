// Match control as the loops see it: the exit code that ends a match run, the play mode, the
// pause flag, the replay control and the match hold flags.
#pragma once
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

void BE_setExitCode(int code);
int BE_getExitCode();

BePlayMode BE_getPlayMode();
void BE_setPlayMode(BePlayMode mode);
// Applies the queued pause and resume requests; true when the play mode changed.
bool BE_applyQueuedPlayModeRequests();
bool BE_isPaused();

bool BE_isReplayControlActive();
// 16.16: 1.0 plays forwards at normal speed, 0 stops, negative plays backwards.
int32_t BE_getReplaySpeed();
void BE_initReplayControl(int bufferSize);
void BE_shutdownReplayControl();

void BE_initMatchEngine(void* animationList);
void BE_shutdownMatchEngine();
void BE_restartMatchState(int rematch);
void BE_startPeriod();
void BE_initUserInterrupt();
void BE_handlePadRequests();
// The match loop's per-tick work: 0 when only the play mode changed, else 1.
int MatchTick();

// The match hold-flag word (0x10 while the in-match menu holds the match).
uint32_t SIM_getHoldFlags();

// Exit code running, play mode play.
void BE_resetMatchControl();
