// The goalkeeper's links to the match outside the player states: the plan the shot alignment of
// the kicks asks for, the deflections that spoil a plan, and the team AI services he asks for.
#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/kick_launch.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "players/keeper/keeper_ai.h"
#include "players/keeper/keeper_record.h"
#include "players/keeper/keeper_shared.h"

namespace keeper_hooks_detail {

bool inSpecialPlayback(const AI::MatchPlayer* keeper) {
    // Already diving or getting up from a save: he cannot be given a new one.
    return keeper->state == 16 || keeper->state == 17;
}

void clearTransient(AI::MatchPlayer* keeper) {
    AI::KeeperRecord& r = AI::KEEPER_record(keeper);
    if (!r.saveCommitted) {
        r.planActive = 0;
        r.freeSave = 0;
        r.stepFirst = 0;
    }
}

void clearAlert(AI::MatchPlayer* keeper) {
    AI::GOALIE_setAlert(keeper, false);
}

bool saveChoice(AI::MatchPlayer* keeper) {
    return AI::KEEPER_judgeShot(keeper, 0, 0);
}

bool planSave(AI::MatchPlayer* keeper, int saveKind, float, bool overBar, int, int, Vector3* point,
              int* tick) {
    int mode = saveKind;
    AI::KeeperRecord& r = AI::KEEPER_record(keeper);
    // He faces the ball as the shot is struck.
    r.saveFacing = keeper_shared::headingTo(keeper->body.position, AI::BALL_get().position);
    const bool planned =
        AI::KEEPER_planShotSave(keeper, point, tick, &mode, 0, overBar, 0, false, mode == 1, false);
    if (!planned || mode == saveKind) return planned;
    // He fell back on a dive that misses: the shot keeps its course, the plan its flight.
    AI::KEEPER_setPlanKickSerial(keeper, AI::BALL_get().flightSerial);
    return false;
}

void stampPlan(AI::MatchPlayer* keeper, int32_t serial) {
    AI::KEEPER_setPlanKickSerial(keeper, serial);
    AI::KEEPER_setShotSerial(keeper, serial);
}

} // namespace keeper_hooks_detail

namespace AI {

namespace khd = keeper_hooks_detail;

bool KEEPER_judgeShotHook(MatchPlayer* keeper, float* reach) {
    return PLAYERS_teamAi().judgeShot(keeper, reach);
}

void KEEPER_missedDeflection() {
    // Neither keeper counts the flight as a shot any more.
    for (int side = 0; side < 2; ++side)
        if (MatchPlayer* k = MATCH_team(side).goalkeeper) KEEPER_setShotSerial(k, -1);
}

void KEEPER_installHooks() {
    static constexpr KeeperAlignHooks align = {
        .inSpecialPlayback = &khd::inSpecialPlayback,
        .clearTransient = &khd::clearTransient,
        .cancelPending = nullptr,
        .clearAlert = &khd::clearAlert,
        .saveChoice = &khd::saveChoice,
        .planSave = &khd::planSave,
        .stampPlan = &khd::stampPlan,
    };
    KICK_setKeeperAlignHooks(&align);
}

} // namespace AI

namespace keeper_shared {

Vector3 predicted(int k) {
    Vector3 p = AI::BALL_get().position;
    if (k > 0) AI::BALL_getPredictedPos(k, true, &p);
    return p;
}

namespace {
// The threat and the free-save checks of a keeper both read the flight's events in one step: the
// second reads them from here when the ball, its path and the pitch are as they were.
struct PathEventsMemo {
    bool valid = false;
    AI::BallPathKey key;
    float halfLength;
    PathEvents events;
};
PathEventsMemo gPathEventsMemo;

PathEvents scanPathEvents(float halfLength) {
    PathEvents ev;
    const AI::BallState& ball = AI::BALL_get();
    int ahead = 0;
    uint32_t flags = 0;
    if (AI::BALL_getPathEvent(ball.path.events[AI::BPE_OUT], &ev.outPos, &ahead, &flags))
        ev.outTick = ahead;
    if (AI::BALL_getPathEvent(ball.path.events[AI::BPE_GOAL], &ev.goalPos, &ahead, &flags))
        ev.goalTick = ahead;
    Vector3 area;
    if (AI::BALL_getPathEvent(ball.path.events[AI::BPE_PENALTY_AREA], &area, &ahead, &flags))
        ev.areaTick = ahead;
    for (int k = 1; k <= 90; ++k) {
        Vector3 p;
        if (AI::BALL_getPredictedPos(k, true, &p) != 2) break;
        if (std::fabs(p.z) >= halfLength) {
            ev.planeTick = k;
            ev.planePos = p;
            break;
        }
    }
    return ev;
}
} // namespace

PathEvents readPathEvents() {
    PathEventsMemo& memo = gPathEventsMemo;
    const float halfLength = AI::FIELD_get().halfLength;
    AI::BallPathKey key;
    AI::BALLPATH_key(&key);
    if (memo.valid && std::memcmp(&memo.halfLength, &halfLength, sizeof halfLength) == 0 &&
        std::memcmp(&memo.key, &key, sizeof key) == 0)
        return memo.events;
    memo.events = scanPathEvents(halfLength);
    // Taken after the scan, which may have simulated the path further.
    AI::BALLPATH_key(&memo.key);
    memo.halfLength = halfLength;
    memo.valid = true;
    return memo.events;
}

} // namespace keeper_shared
