/*
 * Judges single moments of play around one player: how hard the nearest opponent presses him, how
 * his run at goal stands, who gets to a moving ball first, and when a computer side should bring
 * down a carrier. The pressure value comes from a row of kRows picked by situation and by the
 * direction of the opponent, and the shot code reaches it through the installed hooks. The
 * tactical foul runs through a chain of refusals and ends by starting a tackle. Its one piece of
 * lasting state is the tick of the last such foul, which match set-up must clear.
 */
#include "teamai/cpu/judge/pressure.h"
#include "players/tackle/tackle_state.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/shot.h"
#include "platform/maths.h"
#include "players/player_services.h"
#include "system/game_random.h"
#include "teamai/ai_geometry.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu_team.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/reach/reach.h"
#include "teamai/team_records.h"

namespace pressure_detail {

// {max, radius, closing bonus, limit} by situation and band.
const AI::PressureRow kRows[4][4] = {
    {{90, 320, 70, 448}, {90, 320, 70, 448}, {100, 320, 80, 512}, {80, 320, 50, 224}},
    {{90, 288, 70, 400}, {90, 288, 70, 400}, {100, 320, 80, 480}, {70, 256, 50, 320}},
    {{90, 192, 70, 256}, {90, 192, 70, 256}, {100, 224, 80, 320}, {70, 160, 50, 224}},
    {{100, 640, 100, 800}, {100, 640, 100, 800}, {100, 640, 100, 800}, {100, 640, 100, 800}},
};

int g_lastFoulTick = 0;

Vector3 attackedGoal(const AI::MatchPlayer* p) {
    return Vector3{0.0f, 0.0f, AI::CPU_attackedGoalZ(p)};
}

// Multiplying by the attack sign makes the test hold for both directions of play; a player exactly
// on the halfway line (z = 0) counts as in the opponents' half.
bool inOwnHalf(const AI::MatchPlayer* p) {
    return AI::TEAM_attackSign(AI::TEAM_of(p)) * p->body.position.z < 0.0f;
}

// The questions about a run at goal: nobody else has the ball and he is in the opponents' half.
bool freeInOpponentsHalf(const AI::MatchPlayer* p) {
    if (!p) return false;
    const AI::MatchPlayer* owner = AI::BALL_get().owner;
    return (!owner || owner == p) && !inOwnHalf(p);
}

// Headings are in turns, so 1/12 allows the ball 30 degrees to either side of where he faces.
bool facesBall(const AI::MatchPlayer* p) {
    const float h = AI::PASS_bearing(p->body.position, AI::BALL_get().position);
    return std::fabs(GEOM_wrapTurns(h - p->body.facing)) <= 1.0f / 12.0f;
}

} // namespace pressure_detail

namespace AI {

namespace prd = pressure_detail;

const PressureRow& PRESSURE_row(int situation, int band) {
    return prd::kRows[std::clamp(situation, 0, 3)][std::clamp(band, 0, 3)];
}

int PRESSURE_band(float d) {
    const float a = std::fabs(d);
    if (a > 0.375f) return 3;
    if (a > 0.125f) return d > 0.0f ? 0 : 1;
    return 2;
}

// With 45-minute halves the total is 5400 seconds, so a clock at 2700 gives 0.5. Added time is
// left out of the fraction, and a table with no minutes gives 0 instead of a division by zero.
float MATCH_elapsedFraction() {
    int regular = 0, added = 0;
    MATCH_getClock(&regular, &added);
    // The clock shows match time: a half stands for the first period's minutes.
    const int total = 2 * MATCH_periodTable().rows[0].minutes * 60;
    return total > 0 ? float(regular) / float(total) : 0.0f;
}

// A distance term falls linearly to zero at the row's radius, and a closing term is added on top.
// In situation 0 with the opponent in front at 160 units and closing at 12, that is 100 * 160 /
// 320 = 50 plus 80 * 6 / 12 = 40, so 0.9. With no player or no opponent it returns 0 and leaves
// band and opponent unwritten.
float PLAYER_getOpponentPressure(const MatchPlayer* player, int situation, int* band,
                                 MatchPlayer** opponent) {
    if (!player) return 0.0f;
    MatchPlayer* o = TEAM_findNearestSquared(player->body.position,
                                             MATCH_team(player->side == 1 ? 0 : 1), ROLE_NONE);
    if (!o) return 0.0f;
    const float g = PASS_planarDistance(player->body.position, o->body.position);
    const int b = PRESSURE_band(GEOM_wrapTurns(
        PASS_bearing(player->body.position, o->body.position) - player->body.facing));
    float f;
    if (PLAYER_isInContest(player)) {
        f = 100.0f;
    } else if (g < 160.0f && (o->state == 32 || o->state == 33 || o->state == 36)) {
        f = 90.0f;
    } else {
        const PressureRow& row = PRESSURE_row(situation, b);
        f = g < row.radius ? row.max * (row.radius - g) / row.radius : 0.0f;
        // The bonus has its own distance limit, so a man running in can press from outside the
        // radius: at 400 units with row {100, 320, 80, 512} and a closing speed of 18 he gives 80.
        // Speeds up to 6 add nothing.
        if (g < row.limit) {
            const float l = std::min(PLAYER_getClosingSpeed(player, o), 18.0f);
            if (l > 6.0f) f += row.bonus * (l - 6.0f) / 12.0f;
        }
        f = std::min(f, 100.0f);
    }
    if (band) *band = b;
    if (opponent) *opponent = o;
    return f * 0.01f;
}

// The range is read from the opposing side's record. The offset is filled in even when he is out
// of range, but not when the first test fails.
bool PLAYER_isInShootingRange(const MatchPlayer* player, Vector3* offset) {
    if (!prd::freeInOpponentsHalf(player)) return false;
    const Vector3 goal = prd::attackedGoal(player);
    const Vector3& p = player->body.position;
    if (offset) {
        offset->y = goal.x - p.x;
        offset->z = goal.z - p.z;
    }
    return PASS_planarDistance(p, goal) <= MATCH_team(player->side == 1 ? 0 : 1).ownGoalCover;
}

bool PLAYER_isNearerGoalThanDefenders(const MatchPlayer* player) {
    if (!prd::freeInOpponentsHalf(player)) return false;
    const Vector3 goal = prd::attackedGoal(player);
    // The huge start value makes the answer true when no opponent is found.
    float a = 1e15f;
    const MatchPlayer* o =
        TEAM_findNearestToPoint(goal, MATCH_team(player->side == 1 ? 0 : 1), ROLE_NONE, nullptr);
    if (o) a = PASS_planarDistance(o->body.position, goal);
    const Vector3& p = player->body.position;
    return GEOM_approxLength2D(p.x - goal.x, p.z - goal.z) <= a;
}

float TEAM_getGoalRadius(int) {
    // 25 yards (16 units a foot): the penalty area and its arc, where a run becomes a chance on
    // goal. Both teams use the same radius.
    return 1200.0f;
}

bool PLAYER_isInGoalRadius(const MatchPlayer* player) {
    if (!prd::freeInOpponentsHalf(player)) return false;
    const Vector3 goal = prd::attackedGoal(player);
    const Vector3& p = player->body.position;
    return GEOM_approxLength2D(p.x - goal.x, p.z - goal.z) <= TEAM_getGoalRadius(player->side);
}

// For a faster ball, the answer is true only if the planned contact belongs to the other side and
// the reference point lies nearer the ball than the player does.
bool PLAYER_isBallSlowOrOpponentFirst(const MatchPlayer* player, float limit) {
    const BallState& ball = BALL_get();
    const float speed =
        std::sqrt(ball.velocity.x * ball.velocity.x + ball.velocity.z * ball.velocity.z);
    if (speed <= limit) return true;
    MatchPlayer* contact = nullptr;
    int tick = 0;
    if (!PLAYER_getPlannedContact(&contact, &tick) || !contact || !player ||
        contact->side == player->side)
        return false;
    const Vector3 point = PASS_ballReference();
    return PASS_planarDistance(point, ball.position) <
           PASS_planarDistance(player->body.position, ball.position);
}

// Counts players strictly nearer the attacked goal line than the ball; slot 0 of each side is left
// out, and the owner counts himself if he is ahead of the ball.
void CPU_countPlayersBehindBall(const MatchPlayer* owner, const Vector3& ball, int* defenders,
                                int* attackers) {
    const float G = CPU_attackedGoalZ(owner);
    const float b = std::fabs(G - ball.z);
    for (int i = 1; i < TEAM_MAX_PLAYERS; ++i) {
        if (const MatchPlayer* o = TEAM_playerAt(owner->side == 1 ? 0 : 1, i))
            if (std::fabs(G - o->body.position.z) < b) ++*defenders;
        if (const MatchPlayer* m = TEAM_playerAt(owner->side, i))
            if (std::fabs(G - m->body.position.z) < b) ++*attackers;
    }
}

void CPU_resetTacticalFoul() {
    prd::g_lastFoulTick = 0;
}

// Each test can refuse, and the random roll is drawn only after the match and score tests pass. A
// true result means the tackle has already been started.
bool CPU_tryTacticalFoul() {
    const MatchState& ms = MATCH_state();
    if (ms.tick - prd::g_lastFoulTick < 90) return false;
    const BallState& ball = BALL_get();
    MatchPlayer* O = ball.owner;
    if (!O || O->role == 0 || ball.position.y > 16.0f) return false;
    const int def = O->side == 1 ? 0 : 1;
    TeamRecord& defending = MATCH_team(def);
    if (defending.humanCount > 0) return false;
    const MatchStatsBlock& stats = STATS_get();
    if (std::abs(stats.goals[0] - stats.goals[1]) > 2) return false;
    if (defending.count < 10) return false;
    const float elapsed = MATCH_elapsedFraction();
    if (elapsed < 0.3f) return false;
    const MatchStats& side = stats.sides[def];
    const int F = side.fouls, C = side.yellowCards + side.redCards;
    // The allowance of fouls and cards grows with the match: two fouls without a card stop another
    // one at 0.4 of the time, but not at 0.5, where a third is needed to stop it.
    if (F + C >= 4 || C >= 3) return false;
    if (elapsed < 0.45f && (F >= 2 || C >= 1)) return false;
    if (elapsed < 0.7f && (F + C >= 3 || C >= 2)) return false;
    if (PLAYER_isInShootingRange(O, nullptr)) return false;
    const int h = int(GAMERAND_range(0, 100));
    const Vector3 predicted = CPU_getPredictedBall();
    MatchPlayer* D = nullptr;
    float best = 2000.0f * 2000.0f;
    for (int i = 1; i < TEAM_MAX_PLAYERS; ++i) {
        MatchPlayer* p = TEAM_playerAt(def, i);
        if (!p) continue;
        const float dx = p->body.position.x - predicted.x, dz = p->body.position.z - predicted.z;
        const float d2 = dx * dx + dz * dz;
        // A defender at exactly 2000 units can still be the first choice; after that only a
        // strictly nearer one replaces him, so equal distances keep the lower slot.
        if (d2 <= best && (!D || d2 < best)) {
            best = d2;
            D = p;
        }
    }
    if (!D) return false;
    // The roll turns down most tries: asked first, it spares the booking search.
    const int u = PLAYER_getAttribute(D, ATTR_AGGRESSION, false) * 10 / 100 + 15;
    // Aggression 80 gives u = 23, so only rolls of 77 or more go on. A man already booked is ruled
    // out.
    if (h < 100 - u || STATS_isPlayerBooked(def, D->playerId)) return false;
    int defenders = 0, attackers = 0;
    CPU_countPlayersBehindBall(O, ball.position, &defenders, &attackers);
    const float dBall = GEOM_approxLength2D(D->body.position.x - ball.position.x,
                                            D->body.position.z - ball.position.z);
    // The foul needs a real counter, with no more defenders than attackers ahead of the ball, and
    // a carrier outside the penalty area he attacks, so that it gives no penalty. The ball must be
    // more than 100 and less than 150 units from the defender.
    const bool go = defenders <= attackers && !PLAYER_isInAttackingThird(D) &&
                    !FIELD_isInPenaltyAreaOf(TEAM_attackSign(MATCH_team(O->side)) > 0.0f ? 1 : 0,
                                             O->body.position) &&
                    dBall > 100.0f && dBall < 150.0f;
    // Out wide, the defender must be at least 20 units farther from the halfway line than the
    // carrier.
    if (std::fabs(D->body.position.z) < std::fabs(O->body.position.z) + 20.0f &&
        std::fabs(O->body.position.x) > 1056.0f)
        return false;
    if (!go || !prd::facesBall(D)) return false;
    // Stamped only when the foul goes ahead, so a refused try does not start the 90-tick wait.
    prd::g_lastFoulTick = ms.tick;
    // O becomes his challenge target and he goes into the tackle at once (a slide).
    TACKLE_startTackle(D, O, 0);
    return true;
}

namespace {
float shooterPressure(const MatchPlayer* shooter, int32_t* band) {
    // Preset to the band in front, since the pressure call leaves it unwritten when it finds no
    // opponent.
    int b = 2;
    const float p = PLAYER_getOpponentPressure(shooter, 0, &b, nullptr);
    if (band) *band = b;
    return p;
}
float strengthRatio(int side) {
    return CPUTEAM_getStrengthRatio(side, 1 - side);
}
bool keeperRushing(const MatchPlayer* keeper) {
    return keeper && keeper->state == 21;
}
} // namespace

void CPU_installShotHooks() {
    // Static storage keeps the table alive after this function returns, because the shot code is
    // handed its address.
    static constexpr ShotHooks hooks = {
        .pressure = &shooterPressure,
        .aiAssisted = nullptr,
        .strengthRatio = &strengthRatio,
        .keeperRushing = &keeperRushing,
    };
    SHOT_setHooks(&hooks);
}

} // namespace AI
