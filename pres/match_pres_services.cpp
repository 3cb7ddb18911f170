#include "pres/match_pres_services.h"

#include "match/ball.h"
#include "match/match_state.h"
#include "system/settings_database.h"

namespace match_pres_services_detail {
int gLastPhase = -1;
} // namespace match_pres_services_detail

// Least bodies until scripted sequences and the presentation are built: no sequence, no script.

void NIS_update() {}
bool NIS_isRunning() {
    return false;
}
bool NIS_isOnScreen() {
    return false;
}
bool NIS_isMatchSceneShown() {
    return true;
}

int PRES_restartCameraEvent() {
    const AI::MatchState& s = AI::MATCH_state();
    const float x = s.restartPoint[0];
    switch (s.phase) {
    case AI::PHASE_KICK_OFF:
        return 29;
    case AI::PHASE_THROW_IN:
        return x > 0.0f ? 2 : 3;
    case AI::PHASE_CORNER:
        return 33;
    case AI::PHASE_GOAL_KICK:
        return x > 0.0f ? 4 : 6;
    case AI::PHASE_PENALTY:
        return 23;
    case AI::PHASE_FREE_KICK:
        return 22;
    case AI::PHASE_SHOOT_OUT:
        return 24;
    case AI::PHASE_IN_PLAY:
        return 0;
    default:
        return -1;
    }
}

void PRES_tick() {
    // The presentation's scripts are not built; what the camera needs of them, the situation's
    // camera event at each restart and when play resumes, is sent here.
    using match_pres_services_detail::gLastPhase;
    const int phase = AI::MATCH_state().phase;
    if (phase == gLastPhase) return;
    gLastPhase = phase;
    const int event = PRES_restartCameraEvent();
    if (event >= 0) CAMERA_onEvent(event, 0);
}

int PRES_getCurrentScript() {
    return 0;
}

void PRES_resetCrowd() {
    SettingsDatabase::Instance().SetFloat("CROWD_ATTENDANCE_PERCENT", 100.0f);
}
