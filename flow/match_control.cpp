#include "flow/match_control.h"

// Least bodies until match control is built: the exit code and the play mode are kept; the match
// plays, nothing holds it and no replay runs.
namespace match_control_detail {
int gExitCode = BE_EXIT_RUNNING;
BePlayMode gPlayMode = BE_PLAYMODE_PLAY;
} // namespace match_control_detail

void BE_setExitCode(int code) {
    match_control_detail::gExitCode = code;
}
int BE_getExitCode() {
    return match_control_detail::gExitCode;
}

BePlayMode BE_getPlayMode() {
    return match_control_detail::gPlayMode;
}
void BE_setPlayMode(BePlayMode mode) {
    match_control_detail::gPlayMode = mode;
}
bool BE_applyQueuedPlayModeRequests() {
    return false;
}
bool BE_isPaused() {
    return false;
}

bool BE_isReplayControlActive() {
    return false;
}
int32_t BE_getReplaySpeed() {
    return 0x10000;
}
void BE_initReplayControl(int) {}
void BE_shutdownReplayControl() {}

void BE_initMatchEngine(void*) {}
void BE_shutdownMatchEngine() {}
void BE_restartMatchState(int) {}
void BE_startPeriod() {}
void BE_initUserInterrupt() {}
void BE_handlePadRequests() {}
int MatchTick() {
    return 1;
}

uint32_t SIM_getHoldFlags() {
    return 0;
}

void BE_resetMatchControl() {
    match_control_detail::gExitCode = BE_EXIT_RUNNING;
    match_control_detail::gPlayMode = BE_PLAYMODE_PLAY;
}
