/*
 * Puts each side into the states the match phase calls for and gets somebody to take the restart.
 * TEAM_setupRestart handles one side per call and compares it with the match state's restartSide:
 * the restarting side supplies the taker, while the other mostly waits or readies its goalkeeper.
 * Corners and free kicks try a set play first and fall back on the nearest man, who must be in
 * restartTaker before he is started. Positions go through move targets, which are set first and
 * then, at a kick-off line-up, taken up at once by TEAM_snapToTargets.
 */
#include "teamai/restart_setup.h"

#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/match_services.h"
#include "match/setplay/set_play.h"
#include "match/match_setup.h"
#include "match/match_stats.h"
#include "match/rules/tie_rules.h"
#include "players/player_services.h"
#include "players/restart_taker.h"
#include "teamai/formation_index.h"
#include "teamai/position/positioning.h"
#include "teamai/set_play_roles.h"
#include "teamai/substitutions.h"
#include "teamai/team_records.h"
#include "teamai/team_shape.h"

namespace restart_setup_detail {

using AI::MatchPlayer;

// Places a set play at the restart and starts it for the restarting side. False when the
// library gave no play: the restart then goes on with a single taker.
bool startSetPlay(int side) {
    const AI::MatchState& ms = AI::MATCH_state();
    // A play that is already loaded is put at the restart point as it is; a new one is chosen only
    // when there is none.
    if (AI::SETPLAY_isLoaded())
        AI::SETPLAY_placeAgain(ms.restartPoint);
    else
        AI::SETPLAY_place(AI::SETPLAY_choose(), ms.restartPoint);
    if (!AI::SETPLAY_state().play) return false;
    AI::SETPLAY_assignRoles(side);
    AI::SETPLAY_start();
    return true;
}

void setAllBut(AI::TeamRecord& team, int state, int exceptRole) {
    AI::TEAM_setStateAll(team, state, -1, exceptRole);
}

// Both teams wait and the restart taker alone plays the ball.
void startSingleTaker(AI::TeamRecord& team) {
    // The waiting states go in first: the taker comes from these players, and setting them after
    // he starts could overwrite his state. With no taker recorded both teams just wait.
    setAllBut(team, 0, 0);
    setAllBut(*team.opponent, 0, 0);
    if (AI::MatchPlayer* taker = AI::MATCH_state().restartTaker) AI::SETPIECE_startTaker(taker);
}

} // namespace restart_setup_detail

namespace AI {

namespace rsd = restart_setup_detail;

// One pass keeps the two smallest values of x * x + z * z. Values of 25, 9 and 16 in that order
// leave 9 first and 16 second. On a tie the earlier player keeps his place, and a player without
// slot data counts as 0. A team of one gives a null second, an empty team two nulls.
void TEAM_pickKickoffPair(TeamRecord& team, MatchPlayer** first, MatchPlayer** second) {
    MatchPlayer* a = nullptr;
    MatchPlayer* b = nullptr;
    int da = 0, db = 0;
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* p = team.players[i];
        const FormationSlotData* slot = FORMATION_getSlot(team.side, p->formationSlot);
        const int x = slot ? slot->bytes[0] : 0, z = slot ? slot->bytes[1] : 0;
        const int d = x * x + z * z;
        if (!a || d < da) {
            b = a;
            db = da;
            a = p;
            da = d;
        } else if (!b || d < db) {
            b = p;
            db = d;
        }
    }
    if (first) *first = a;
    if (second) *second = b;
}

void TEAM_placeAtRestartPositions(int side, int kind, bool face) {
    for (int i = 0; MatchPlayer* p = TEAM_playerAt(side, i); ++i) {
        Vector3 target{};
        if (kind == 1) {
            // A slot outside 0 to 10 falls back to 0, which keeps the index within the eleven
            // shape positions.
            const int slot = p->formationSlot >= 0 && p->formationSlot <= 10 ? p->formationSlot : 0;
            target = FORMATION_shapePositions(side)[slot];
        } else {
            FORMATION_getRestartPosition(kind, p, &target);
        }
        PLAYER_setMoveTarget(p, target);
        if (face) PLAYER_faceMoveTarget(p);
    }
}

void TEAM_snapToTargets(int side) {
    for (int i = 0; MatchPlayer* p = TEAM_playerAt(side, i); ++i) {
        // Targets must be set before this, since a player goes to whatever moveTarget holds. He is
        // moved before his facing is worked out, so the angle to the ball is taken from his new
        // place.
        p->body.position = p->body.moveTarget;
        p->body.speed = 0.0f;
        // State 8 is what TEAM_setupRestart gives the first of the kick-off pair; he keeps the
        // facing he has.
        if (p->state != 8) p->body.facing = PLAYER_getAngleToBall(p);
    }
}

void TEAM_lineUpKickOff() {
    // The kick-off shape for the side that kicks off: the one the phase change lays out too.
    FORMATION_placeKickoffPositions();
    for (int side = 0; side < 2; ++side) {
        // A formation that gives no kick-off places (none, or one with every place at the centre
        // spot) leaves the side where it stands.
        const Vector3* shape = FORMATION_shapePositions(side);
        bool placed = false;
        for (int slot = 0; slot < 11 && !placed; ++slot)
            placed = shape[slot].x != 0.0f || shape[slot].z != 0.0f;
        if (!FORMATION_getCurrent(side) || !placed) continue;
        for (int i = 0; MatchPlayer* p = TEAM_playerAt(side, i); ++i) {
            const int slot = p->formationSlot >= 0 && p->formationSlot <= 10 ? p->formationSlot : 0;
            PLAYER_setMoveTarget(p, shape[slot]);
        }
        TEAM_snapToTargets(side);
    }
}

MatchPlayer* SHAPE_getRestartOwner() {
    const BallState& ball = BALL_get();
    // The man on the ball comes first. Without one the recorded taker stands in, but only while
    // the phase is not open play.
    if (ball.owner) return ball.owner;
    const MatchState& ms = MATCH_state();
    return ms.phase != PHASE_IN_PLAY ? ms.restartTaker : nullptr;
}

void TEAM_setupRestart(int side) {
    if (side != 0 && side != 1) return;
    MatchState& ms = MATCH_state();
    TeamRecord& team = MATCH_team(side);
    const int phase = ms.phase;
    const bool restarting = ms.restartSide == side;
    SHAPE_restartNote() = 0;
    TEAM_undoSwaps(team); // every restart starts from the formation's own roles
    // Used by the free kick alone. Neither value is 1, so the places come from
    // FORMATION_getRestartPosition and not from the shape positions.
    const int kind = MATCH_periodTable().rows[0].kind == PERIOD_KIND_SHOOT_OUT ? 6 : 5;
    MatchPlayer* keeper = phase != PHASE_FREE_KICK ? TEAM_getGoalkeeper(team) : nullptr;
    switch (phase) {
    case PHASE_KICK_OFF:
        // The whole side gets state 3 first and the pair's 8 and 9 then replace it; the other
        // order would lose them.
        TEAM_setStateAll(team, 3, -1, -1);
        if (restarting) {
            MatchPlayer *a = nullptr, *b = nullptr;
            TEAM_pickKickoffPair(team, &a, &b);
            team.roleSlots[8] = a;
            team.roleSlots[9] = b;
            if (a) PLAYER_setState(a, 8, true, 0, 0);
            if (b) PLAYER_setState(b, 9, true, 0, 0);
        }
        break;
    case PHASE_THROW_IN:
        team.receiver = nullptr;
        rsd::setAllBut(team, 1, 0);
        if (restarting)
            if (MatchPlayer* taker = SHAPE_getThrowInTaker())
                if (taker->side == side) PLAYER_setState(taker, 10, true, 0, 0);
        break;
    case PHASE_CORNER:
        // Only the restarting side's call acts here. When no play comes back, the nearest man is
        // recorded first because startSingleTaker reads him from the match state.
        if (restarting && !rsd::startSetPlay(side)) {
            const Vector3 point{ms.restartPoint[0], ms.restartPoint[1], ms.restartPoint[2]};
            ms.restartTaker = TEAM_findNearestToPoint(point, team, -1, nullptr);
            rsd::startSingleTaker(team);
        }
        break;
    case PHASE_GOAL_KICK:
        if (restarting && team.goalkeeper && keeper) {
            BALL_setOwner(keeper, true);
            SETPIECE_startTaker(keeper);
        } else if (restarting) {
            // A side left without a goalkeeper (sent off with no one to bring on) has the man
            // nearest the ball take its goal kicks: with nobody to take it, the match stood still.
            const Vector3 point{ms.restartPoint[0], ms.restartPoint[1], ms.restartPoint[2]};
            ms.restartTaker = TEAM_findNearestToPoint(point, team, -1, nullptr);
            rsd::startSingleTaker(team);
        }
        break;
    case PHASE_PENALTY:
        rsd::setAllBut(team, 0, 0);
        if (restarting) {
            if (MatchPlayer* taker = TEAM_getDesignatedPlayer(side, 3))
                PLAYER_setState(taker, 11, true, 0, 0);
        } else if (team.goalkeeper && keeper) {
            KEEPER_setupPenalty(keeper);
        }
        break;
    case PHASE_FREE_KICK: {
        if (!restarting) break;
        const Vector3 point{ms.restartPoint[0], ms.restartPoint[1], ms.restartPoint[2]};
        // Recorded before the set play is tried, so the single-taker fallback below already has
        // its man.
        ms.restartTaker = TEAM_findNearestToPoint(point, team, -1, nullptr);
        // Both teams get their targets from this one call, since the other side's call leaves the
        // case at once.
        TEAM_placeAtRestartPositions(1 - side, kind, true);
        TEAM_placeAtRestartPositions(side, kind, true);
        const TeamRecord& other = *team.opponent;
        // With a sign of 1 and the point at z = -300 the product is -300, so the kick is in the
        // half the other side defends. A point exactly on the halfway line gives 0 and does not
        // count.
        const bool theirHalf = TEAM_attackSign(other) * point.z < 0.0f;
        // startSetPlay stands last because it acts as well as tests: it places and starts the
        // play, so it may run only once the other conditions hold. That leaves the first branch
        // with nothing to do.
        if (!STATS_isTeamForfeited(0) && !STATS_isTeamForfeited(1) && theirHalf &&
            SETPLAY_isInZone(ms.restartPoint) && rsd::startSetPlay(side)) {
        } else {
            rsd::startSingleTaker(team);
        }
        break;
    }
    case PHASE_SHOOT_OUT:
        rsd::setAllBut(team, 0, 0);
        if (restarting) {
            // The referee's kicker order names who steps up; the keeper only when his turn comes.
            MatchPlayer* taker = SHOOTOUT_get().currentKicker;
            if (taker && taker->side == side) PLAYER_setState(taker, 12, true, 0, 0);
        } else if (team.goalkeeper && keeper) {
            KEEPER_setupPenalty(keeper);
        }
        break;
    case 8:
        TEAM_enterStoppageIdle(team, 0);
        break;
    case 11: {
        MatchPlayer* subject = nullptr;
        REFEREE_getDecision(&subject);
        // The side of the player the decision concerns passes his role; the other side passes 0,
        // as both do when there is no such player.
        if (subject && subject->side == side)
            TEAM_enterStoppageIdle(team, subject->role);
        else
            TEAM_enterStoppageIdle(team, 0);
        break;
    }
    case 10:
    case 12:
    case 14:
    case 15:
    case 16:
    case 17:
    case 19:
        TEAM_enterStoppageIdle(team, -1);
        break;
    default:
        break;
    }
}

} // namespace AI
