#include "pres/match_pres_services.h"

#include "pres/director/director.h"

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/match_state.h"
#include "system/settings_database.h"

int PRES_restartCameraEvent() {
    return PRES_restartCameraEventFor(AI::MATCH_state().phase);
}

bool PRES_sheetFlag(const TeamSheetPlayer& slot) {
    return slot.starHeadDisabled != 0;
}

int PRES_restartCameraEventFor(int phase) {
    const AI::MatchState& s = AI::MATCH_state();
    const float x = s.restartPoint[0];
    switch (phase) {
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

int PRES_getCurrentScript() {
    const int head = PRES_getHeadScript(0);
    return head < 0 ? 0 : head;
}
