#include "pres/match_pres_services.h"

#include "pres/director/director.h"

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "system/settings_database.h"

int PRES_restartCameraEvent() {
    return PRES_restartCameraEventFor(AI::MATCH_state().phase);
}

bool PRES_sheetFlag(const TeamSheetPlayer& slot) {
    return slot.starHeadDisabled != 0;
}

// Who takes the restart being framed: the taker the director picked, else the match's own.
static const AI::MatchPlayer* restartCameraTaker() {
    if (const AI::MatchPlayer* p = PRES::designatedTaker()) return p;
    return AI::MATCH_state().restartTaker;
}

int PRES_restartCameraEventFor(int phase) {
    const AI::MatchState& s = AI::MATCH_state();
    const float x = s.restartPoint[0];
    const AI::MatchPlayer* taker = restartCameraTaker();
    switch (phase) {
    case AI::PHASE_KICK_OFF:
        return 29;
    case AI::PHASE_THROW_IN:
        return x > 0.0f ? 2 : 3;
    case AI::PHASE_CORNER:
        return 33;
    case AI::PHASE_GOAL_KICK: {
        // The next event of each pair is the plainer framing, for a taker without the flag.
        const int event = x > 0.0f ? 4 : 6;
        const TeamSheetPlayer* slot = taker ? AI::PLAYER_getSheetEntry(taker) : nullptr;
        return (slot && !PRES_sheetFlag(*slot)) ? event + 1 : event;
    }
    case AI::PHASE_PENALTY:
        return 23;
    case AI::PHASE_FREE_KICK: {
        // By how the taker strikes it: a direct shot, a worked set play, or a plain kick.
        const int state = taker ? taker->state : 0;
        if (state == 43) return 22;
        const int event = state == 40 ? 20 : 18;
        const int side = (s.restartSide == 1) ? 1 : 0;
        return AI::MATCH_team(side).direction != 1 ? event + 1 : event;
    }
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
