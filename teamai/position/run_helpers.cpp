/*
 * Turns positioning decisions into movement and tackles. A run passes its refusal checks, fills
 * the player's run record, then changes his state and may schedule a call for the ball, which ends
 * itself through a second callback. The speed functions are pure threshold ladders over measured
 * distances, so the order of their tests is part of the result. Tackle decisions go from cheap
 * checks through random draws to the start of the tackle, and risky ones share one clock across
 * both teams, which must be reset when the tick count starts again.
 */
#include "teamai/position/run_helpers.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/difficulty.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/player_states.h"
#include "players/tackle/paired_challenge.h"
#include "players/tackle/tackle_state.h"
#include "system/game_maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/ai_geometry.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/reach/reach.h"
#include "teamai/team_records.h"
#include "teamai/team_shape.h"

namespace run_helpers_detail {
// The blend into and out of the calling run.
constexpr float kRunBlend = 12.0f;
// The last tick a CPU tackle chance was rolled (shared by every player).
int32_t g_lastTackleRoll = -1000;
} // namespace run_helpers_detail

namespace AI {

namespace rhd = run_helpers_detail;

// ---- Runs ----

void PLAYER_setControllerTarget(MatchPlayer* player, const Vector3& point) {
    PLAYER_setMoveTarget(player, point);
}

// Normally reached as the callback that PLAYER_callForBall schedules, by which time he may be
// playing something else.
void PLAYER_endCallForBall(MatchPlayer* player) {
    // Only the calling run is put back: whatever he plays since (a trap, a tackle) stays.
    const PlayerMoveGroups& groups = PLAYER_moveGroups();
    if (!groups.armUp || PLAYER_currentMoveGroup(player) != groups.armUp) return;
    PLAYER_switchMoveGroup(player, groups.phase, rhd::kRunBlend);
}

void PLAYER_callForBall(MatchPlayer* player) {
    // The conditions are tested here although PLAYER_startRunTo has tested some of them, because
    // this runs later from a callback: the ball may have changed hands or he may be in another
    // state by then.
    const MatchPlayer* owner = BALL_get().owner;
    if (!owner || owner == player || owner->side != player->side) return;
    if (player->state == 27 || player->state == 28) return;
    // The call is made running: only over a locomotion move group.
    const Animation::MoveGroupSequence* current = PLAYER_currentMoveGroup(player);
    const PlayerMoveGroups& groups = PLAYER_moveGroups();
    if (!current || !groups.armUp) return;
    // If he is already calling, the group is not restarted; just another end callback is
    // scheduled.
    if (current != groups.armUp) PLAYER_switchMoveGroup(player, groups.armUp, rhd::kRunBlend);
    PLAYER_scheduleCallback(player, &PLAYER_endCallForBall, 30);
}

int PLAYER_runHoldBudget(const MatchPlayer* player) {
    // Whole-number arithmetic drops the fraction: attribute 77 gives 4620 / 100 = 46, where the
    // run speed in PLAYER_startRunTo keeps 46.2.
    return PLAYER_getAttribute(player, 3, false) * 60 / 100;
}

// All refusals come before the first write, so a false return leaves the player's previous run,
// state and target as they were.
bool PLAYER_startRunTo(MatchPlayer* player, const Vector3& point) {
    if (!player || MATCH_state().phase != PHASE_IN_PLAY) return false;
    if (player->controller || player->role == 0) return false;
    const int s = player->state;
    if (s == 27 || s == 28 || s == 38 || s == 40) return false;
    if (player->moveDelay != 0) return false;
    if (GEOM_groundDistance(player->body.position, point) < 48.0f) return false;
    PlayerPositioning& run = player->positioning;
    run.runTarget = Vector3{point.x, 0.0f, point.z};
    run.runActive = 1;
    run.runKind = 3;
    // The run-to-target state steers and ends the run by its mode: a computer run to a point.
    player->runMode = 3;
    run.runSpeed = float(PLAYER_getAttribute(player, 3, false)) * 60.0f / 100.0f;
    // A computer run to a point goes straight there: it has no time to wait on the defenders'
    // line (a run a person calls gets that budget from its own start).
    player->runOffsideWaits = 0;
    run.runStartTick = MATCH_state().tick;
    const MatchPlayer* owner = BALL_get().owner;
    // The random draw comes last in the condition, so the random sequence advances here only when
    // a team-mate has the ball. A draw above 2 schedules the call, after a varying delay so that
    // runners do not all raise an arm at once.
    if (owner && owner != player && owner->side == player->side && GAMERAND_range(0, 9) > 2)
        PLAYER_scheduleCallback(player, &PLAYER_callForBall, 5 + int(GAMERAND_range(0, 29)));
    // The run-to-target state starts from a standstill target; the run's target follows.
    PLAYER_setState(player, 2, false, 0, 0);
    // The flag and the target are set after the state change, because entering the state begins
    // with a standstill target that would otherwise replace this one.
    PLAYER_setRunFlag(player, true);
    PLAYER_setControllerTarget(player, point);
    return true;
}

// ---- Run speeds ----

float POSITIONING_defenderSpeed(const RunMeasures& m) {
    // With the ball in the keeper's hands, the closer a defender's target is to the ball the
    // faster he goes: 1700 away gives 7, 1000 gives 8 and 500 gives 9.
    if (m.keeperHolds) return m.dB > 1600.0f ? 7.0f : (m.dB > 800.0f ? 8.0f : 9.0f);
    if (m.dT < 80.0f) return 1.5f;
    // A sixth of a turn is 60 degrees. A target that far round or less is jogged to at any
    // distance from 80 up; only one further round and more than 320 away earns a fast run.
    if (m.bearing <= 1.0f / 6.0f || m.dT <= 320.0f) return 4.5f;
    return std::fabs(m.dbz) > 1440.0f ? 9.0f : 7.0f;
}

float POSITIONING_midfielderSpeed(const RunMeasures& m) {
    const float hl = m.halfLength;
    // This branch serves a target within 60 degrees of forward, or a side that has been attacking
    // for at least 50 ticks.
    if (m.bearing <= 1.0f / 6.0f || m.t >= 50.0f) {
        // Tested before the distance ladder so that a ball deep in the opponents' end overrides
        // it: with halfLength 3000 and the ball at 2100, a target 300 away gives 9 instead of 3.
        if (m.bz > 0.666f * hl && m.dT > 240.0f) return 9.0f;
        if (m.bz <= -0.333f * hl) return m.dT > 640.0f ? 7.0f : (m.dT > 160.0f ? 3.0f : 1.5f);
        if (m.dT > 1440.0f) return 9.0f;
        if (m.dT > 640.0f) return 8.0f;
        if (m.dT > 320.0f) return 7.0f;
        return m.dT > 160.0f ? 3.0f : 1.5f;
    }
    // From here he is turning back and his side has not been attacking for 50 ticks. The speed is
    // collected in v instead of returned so that the offside minimum at the end applies to every
    // case of this branch.
    float v;
    if (m.dbz < -80.0f) {
        if (m.dT < 80.0f)
            v = 1.5f;
        else if (m.dT <= 240.0f)
            v = 8.0f;
        else
            v = m.defendersBetween < 6 ? 9.0f : 8.0f;
    } else if (m.dbz > 160.0f && m.bearing > 0.19444f) {
        // 0.19444 of a turn is about 70 degrees: the ball is well ahead of him but his target lies
        // behind, so he only jogs back.
        v = 4.5f;
    } else if (m.dT < 80.0f) {
        v = 1.5f;
    } else if (m.t > -50.0f && m.t < 0.0f) {
        // The side lost the attack less than 50 ticks ago.
        v = 7.0f;
    } else {
        v = m.dB > 1280.0f ? 8.0f : 9.0f;
    }
    // An offside midfielder gets back onside quickly.
    if (v < 8.0f && m.offsideMargin > 16.0f) v = 8.0f;
    return v;
}

float POSITIONING_attackerSpeed(const RunMeasures& m) {
    if (m.keeperHolds) {
        if (m.dT > 1600.0f) return 9.0f;
        if (m.dT > 480.0f) return 8.0f;
        return m.dT > 160.0f ? 7.0f : 1.5f;
    }
    // The target is 60 degrees or more off forward, so he is coming back. Being offside is tested
    // first, so it outranks the walk given just after the attack is lost: a margin of 100 gives 7
    // even then.
    if (m.bearing >= 1.0f / 6.0f) {
        if (m.offsideMargin > 160.0f) return 8.0f;
        if (m.offsideMargin > 16.0f) return 7.0f;
        if ((m.t > -250.0f && m.t < 0.0f) || m.dB < 320.0f) return 1.5f;
        return 4.5f;
    }
    // Forward runs depend first on how far the ball is ahead of him. Each test relies on the
    // earlier ones having failed, so the steps cannot be reordered.
    if (m.dbz > 320.0f) return 9.0f;
    if (m.dbz > -160.0f) return 8.0f;
    if (m.dbz < -1600.0f) return 1.5f;
    // Placed before the easing steps below, so a long-ball attacker keeps going while well ahead
    // of the ball: at dbz -1300 and dT 700 he gets 8, where another style gives 3.
    if (m.longBall) {
        if (m.dT > 640.0f) return 8.0f;
        if (m.dT > 320.0f) return 7.0f;
        return m.dT < 80.0f ? 1.5f : 4.5f;
    }
    // He slows down the further he is ahead of the ball: dbz -1000 gives 7, -1200 gives 4.5 and
    // -1300 gives 3.
    if (m.dbz < -1280.0f) return 3.0f;
    if (m.dbz < -1120.0f) return 4.5f;
    if (m.dbz < -960.0f) return 7.0f;
    if (m.dT > 960.0f) return 8.0f;
    if (m.dT > 320.0f) return 7.0f;
    return m.dT < 80.0f ? 1.5f : 4.5f;
}

// ---- Interception and relative motion ----

bool POSITIONING_interceptTime(const Vector3& carrierPos, const Vector3& playerPos,
                               const Vector3& carrierVel, float playerSpeed, float* time) {
    // |d + v t|^2 = s^2 t^2 with d the carrier's offset from the player.
    const float dx = carrierPos.x - playerPos.x, dz = carrierPos.z - playerPos.z;
    // Squaring both sides gives a t^2 + b t + c = 0. For a carrier 10 ahead running away at 3 and
    // a player at 5: a = -16, b = 60, c = 100, the roots are -1.25 and 5, and 5 is right since 10
    // + 15 = 25.
    const float a =
        carrierVel.x * carrierVel.x + carrierVel.z * carrierVel.z - playerSpeed * playerSpeed;
    const float b = 2.0f * (dx * carrierVel.x + dz * carrierVel.z);
    const float c = dx * dx + dz * dz;
    float best = -1.0f;
    // At equal speeds the squared term vanishes and dividing by 2a would blow up, so the linear
    // equation is solved. A carrier running straight away gives b > 0 and a negative time, which
    // is refused below.
    if (std::fabs(a) < 1e-6f) {
        if (b != 0.0f) best = -c / b;
    } else {
        const float disc = b * b - 4.0f * a * c;
        if (disc >= 0.0f) {
            const float root = std::sqrt(disc);
            const float t1 = (-b - root) / (2.0f * a), t2 = (-b + root) / (2.0f * a);
            // A negative a swaps the order of the two roots, so they are sorted before the earlier
            // positive one is chosen.
            const float lo = t1 < t2 ? t1 : t2, hi = t1 < t2 ? t2 : t1;
            best = lo > 0.0f ? lo : hi;
        }
    }
    // No meeting, a meeting in the past and a player already on the carrier's spot (t = 0) all
    // return false and leave *time untouched.
    if (!(best > 0.0f)) return false;
    if (time) *time = best;
    return true;
}

Vector3 PLAYER_velocity(const MatchPlayer* player) {
    const float h = PLAYER_travelHeading(player);
    return Vector3{player->body.speed * MATH_sin(h), 0.0f, player->body.speed * MATH_cos(h)};
}

bool PLAYER_isOnCollisionCourseWithOwner(const MatchPlayer* player) {
    const MatchPlayer* owner = BALL_get().owner;
    if (!owner || owner == player) return false;
    const RelativeMotion m = GEOM_closestApproach(player->body.position, PLAYER_velocity(player),
                                                  owner->body.position, PLAYER_velocity(owner));
    if (m.a > 409600.0f) return false;
    float t = 0.0f;
    // The comparison is between squares: 25600 is 160 squared, so the two must pass closer than
    // 160, and within the next 200 ticks.
    if (!(GEOM_closestApproachDistanceSq(m, &t) < 25600.0f) || t < 0.0f || t > 200.0f) return false;
    const float within = GEOM_timeToRange(m, 160.0f);
    return within >= 0.0f && within < 25.0f;
}

// The arrays are filled without a size limit, so each must have room for the other players of both
// sides. Entries come in side and roster order, not sorted by distance, and matching indices
// belong together.
float TEAM_findPlayersWithin(const MatchPlayer* player, float radius, MatchPlayer** list,
                             float* distances, int* count) {
    float nearest = FIELD_get().length;
    int n = 0;
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < MATCH_team(side).count; ++i) {
            MatchPlayer* q = TEAM_playerAt(side, i);
            if (!q || q == player) continue;
            const float d = GEOM_groundDistance(q->body.position, player->body.position);
            if (d >= radius) continue;
            if (list) list[n] = q;
            if (distances) distances[n] = d;
            ++n;
            if (d < nearest) nearest = d;
        }
    if (count) *count = n;
    return nearest;
}

// ---- Pass lead ----

void POSITIONING_passLeadAdjust(const MatchPlayer* player, Vector3* target, float* speed) {
    const BallState& ball = BALL_get();
    const MatchPlayer* carrier = ball.owner;
    if (!carrier || carrier == player) return;
    if (carrier->role == 0 && (ball.flags & BALLF_HELD)) return;
    const float cs = carrier->body.speed;
    static CachedFloatSetting avoidRadius("BPAVOID_RADIUS");
    // The circle grows with the carrier's speed: standing still it is 8 times the setting, at
    // speed 9 it is 15.2 times. A setting of zero switches the adjustment off below.
    float radius = avoidRadius.Get() * 16.0f * (0.5f + 0.05f * cs);
    if (PLAYER_isInAttackingThird(player)) radius *= 0.85f;
    if (!(radius > 0.0f)) return;
    Vector3 centre{};
    // The circle's centre runs ahead with speed, 230.4 at speed 9. The minimum of 48 keeps it off
    // the carrier himself, so the line between them still has a direction to step sideways from.
    const float ahead = std::max(25.6f * cs, 48.0f);
    GEOM_pointAtHeading(&carrier->body.position, ahead, PLAYER_travelHeading(carrier), &centre);
    centre.y = 0.0f;
    const Vector3& p = player->body.position;
    if (GEOM_groundDistance(p, centre) < radius) {
        // Inside the circle: step 480 sideways from the carrier's line, on his own side of it.
        Vector3 side{};
        GEOM_perpendicular(carrier->body.position, centre, &side);
        // The sign tells which side of the carrier's line he is on; exactly on the line counts as
        // positive. The step is measured from his own position, not from the old target.
        const float dot = (p.x - centre.x) * side.x + (p.z - centre.z) * side.z;
        const float s = dot < 0.0f ? -1.0f : 1.0f;
        target->x = p.x + s * 480.0f * side.x;
        target->z = p.z + s * 480.0f * side.z;
        if (*speed < 4.5f) *speed = 4.5f;
        return;
    }
    // The parameters are fractions of the way from the player (0) to his target (1).
    float t1 = 0.0f, t2 = 0.0f;
    if (!GEOM_lineCircleParams(&p, target, &centre, radius, &t1, &t2)) return;
    const float lo = t1 < t2 ? t1 : t2, hi = t1 < t2 ? t2 : t1;
    // He stands outside the circle here, so both crossings lie on the same side of him and testing
    // the nearer one is enough: below 0 the circle is behind him, above 1 it is beyond the target.
    if (lo < 0.0f || lo > 1.0f) return; // the segment does not cross the circle
    Vector3 nearPoint{}, farPoint{};
    GEOM_lerp(p, *target, lo, &nearPoint);
    GEOM_lerp(p, *target, hi, &farPoint);
    // The target moves to the crossing closest to where it was: with crossings at 0.4 and 0.7 the
    // far one wins, being 0.3 short instead of 0.6. The speed is left alone on this path.
    const Vector3 old = *target;
    *target = GEOM_groundDistance(farPoint, old) < GEOM_groundDistance(nearPoint, old) ? farPoint
                                                                                       : nearPoint;
    target->y = old.y;
}

// ---- Tackle attempts ----

void CPU_resetTackleClock() {
    // Needed when the tick count starts again from a lower value: a stale high tick would make the
    // elapsed time negative and refuse every roll until the count caught up.
    rhd::g_lastTackleRoll = -1000;
}

bool CPU_rollTackleChance(MatchPlayer* player, MatchPlayer* target) {
    const int32_t now = MATCH_state().tick;
    if (now - rhd::g_lastTackleRoll < 100) return false;
    // Stamped before the outcome is known, so a failed roll also uses up the 100 ticks for both
    // teams: after a roll at 500 the next is possible at 600.
    rhd::g_lastTackleRoll = now;
    const int r = int(GAMERAND_range(0, 100));
    const int ownEnd = TEAM_attackSign(TEAM_of(player)) > 0.0f ? 0 : 1;
    const bool outside = !FIELD_isInPenaltyAreaOf(ownEnd, target->body.position);
    const int a = PLAYER_getAttribute(player, ATTR_AGGRESSION, false);
    const bool booked = STATS_isPlayerBooked(player->side, player->playerId);
    // Inside his own penalty area the roll must be 3 or less. A booked player must also roll
    // within his aggression's limit: 80 gives 80 * 25 / 100 + 5 = 25.
    if (!((outside || r <= 3) && (!booked || a * 25 / 100 + 5 >= r))) return false;
    return CPU_isPathClear() != 0;
}

bool CPU_shouldAttemptTackle(MatchPlayer* player, MatchPlayer* target, bool cpuOnly,
                             int situation) {
    const TeamRecord& team = TEAM_of(player);
    if (cpuOnly && team.humanCount > 0) return false;
    const bool ownThird = PLAYER_isInOwnThird(player);
    const int since = MATCH_state().tick - SHAPE_getAttackingSideChangeTick();
    // After the attacking side changes, a defender holds off for 120 ticks, but only 30 in his own
    // third.
    if (since < (ownThird ? 30 : 120)) return false;
    const int value = DIFFICULTY_getValue(9, player->side);
    // A higher difficulty value refuses more often here: at 40, a roll of 39 is refused and 40
    // goes on.
    if (int(GAMERAND_range(0, 100)) < value) return false;
    switch (situation) {
    case 0:
        return true;
    case 1:
        return CPU_rollTackleChance(player, target);
    case 2:
        // This is a second, separate draw that must fall below the same value, so at 40 rolls of
        // 55 and then 20 allow the tackle.
        return int(GAMERAND_range(0, 100)) < value && !ownThird;
    default:
        return false;
    }
}

bool CPU_shouldAttemptTackle(MatchPlayer* player, MatchPlayer* target, bool cpuOnly) {
    return CPU_shouldAttemptTackle(player, target, cpuOnly,
                                   PLAYER_getTackleSituation(player, target));
}

bool CPU_mayChallengeNow(MatchPlayer* player, MatchPlayer* opponent, bool cpuOnly) {
    if (!player || !opponent || opponent->side == player->side) return false;
    if (cpuOnly && TEAM_of(player).humanCount > 0) return false;
    // The attempt is evaluated first, so its random draws and possibly the shared tackle clock are
    // spent even when the prediction then rules the challenge out.
    return CPU_shouldAttemptTackle(player, opponent, cpuOnly) &&
           TACKLE_predictChallenge(player, opponent, 0, false) != 3;
}

bool CPU_tryTackle(MatchPlayer* player) {
    const BallState& ball = BALL_get();
    MatchPlayer* owner = ball.owner;
    if (!player || player->controller || player->role == 0 || !owner || owner->role == 0 ||
        owner->side == player->side || ball.position.y > 16.0f)
        return false;
    const float reach = float(DIFFICULTY_getValue(DIFFKEY_CPU_TACKLE_DIST, player->side));
    if (GEOM_groundDistance(player->body.position, ball.position) > reach ||
        !PLAYER_canStartTackle(player))
        return false;
    // Judged once and passed on, so the reach test, the decision and the kind of tackle all work
    // from the same situation.
    const int situation = PLAYER_getTackleSituation(player, owner);
    // He goes in only with a tackle that meets the ball where it will be: a slide begun too close
    // runs on past it, one at a carrier running across him goes wide of it, and either wins
    // nothing and leaves him on the ground.
    if (!TACKLE_reachesBall(player, situation == 0)) return false;
    // Asked after the reach test, so a tackle that would miss the ball costs no random draw and
    // does not use up the shared clock.
    if (!CPU_shouldAttemptTackle(player, owner, true, situation)) return false;
    return PLAYER_startTackle(player, situation == 0 ? TACKLE_KIND_STANDING : TACKLE_KIND_SLIDE);
}

// ---- Accessors ----

namespace {
// The side is checked before the roster lookup; a null result makes the accessors below return
// zero or false. The pointer refers into the player's own record, not to a copy.
const PlayerPositioning* positioningOf(int side, int index) {
    const MatchPlayer* p = (side == 0 || side == 1) ? TEAM_playerAt(side, index) : nullptr;
    return p ? &p->positioning : nullptr;
}
} // namespace

Vector3 TEAM_getPlayerMoveTarget(int side, int index) {
    const PlayerPositioning* p = positioningOf(side, index);
    return p ? p->moveTarget : Vector3{};
}
Vector3 TEAM_getPlayerLookPoint(int side, int index) {
    const PlayerPositioning* p = positioningOf(side, index);
    return p ? p->lookPoint : Vector3{};
}
float TEAM_getPlayerSpeed(int side, int index) {
    const PlayerPositioning* p = positioningOf(side, index);
    return p ? p->speed : 0.0f;
}
float TEAM_getPlayerTurnRate(int side, int index) {
    const PlayerPositioning* p = positioningOf(side, index);
    return p ? p->turnRate : 0.0f;
}
int TEAM_getPlayerFlagByte(int side, int index) {
    const PlayerPositioning* p = positioningOf(side, index);
    return p ? p->moved : 0;
}
bool TEAM_playerHasDefensiveTask(int side, int index) {
    const PlayerPositioning* p = positioningOf(side, index);
    return p && p->task != 0;
}
bool PLAYER_hasDefensiveTask(const MatchPlayer* player) {
    return player && player->positioning.task != 0;
}
bool TEAM_playerHasPressOrder(const MatchPlayer* player) {
    return player && player->positioning.pressHuman != 0;
}
int TEAM_getPlayerMarkingByte(const MatchPlayer* player) {
    return player ? player->positioning.pressHuman : 0;
}
// The player must not be null, unlike in the queries above. A cleared point is plain zero, which
// cannot be told from a real target at the origin; speed, task and run fields keep their values.
void POSITIONING_clearTargets(MatchPlayer* player) {
    player->positioning.moveTarget = Vector3{};
    player->positioning.lookPoint = Vector3{};
    player->positioning.target = Vector3{};
}

} // namespace AI
