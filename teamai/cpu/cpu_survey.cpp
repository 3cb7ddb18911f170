/*
 * Measures the pitch around a player for the computer's decisions: distances and headings to
 * opponents, team-mates and the attacked goal, the opponents in the way, and whether the lane to
 * goal is clear. CPU_surveySituation stores positions and blocker results in one shared record,
 * and CPU_survey works out the waiting player rows when it is called. The outnumbered and counter
 * tests read that record's blocker count, so they depend on a survey having been taken first. The
 * predicted ball lives in the same record and is refreshed at most once per tick.
 */
#include "teamai/cpu/cpu_survey.h"

#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/player_services.h"
#include "teamai/cpu/cpu_services.h"
#include "teamai/cpu_team.h"
#include "teamai/pass/regions.h"
#include "teamai/position/positioning.h"
#include "teamai/team_records.h"

namespace cpu_survey_detail {

AI::CpuSurvey g_survey;

// Height is ignored. The x difference goes first into the arc tangent, to match the sine for x and
// cosine for z that settleRows uses.
AI::CpuSurveyRow rowTo(const Vector3& from, const Vector3& to) {
    AI::CpuSurveyRow r;
    r.dx = to.x - from.x;
    r.dz = to.z - from.z;
    r.distance = std::sqrt(r.dx * r.dx + r.dz * r.dz);
    r.heading = GEOM_wrapTurns(MATH_atan2(r.dx, r.dz));
    return r;
}

int tickNow() {
    return AI::MATCH_state().tick;
}

// The survey's 33 player rows are worked out when something first reads them: the survey is
// taken every step for the last toucher, but a decision reads it only a few times a second, and
// each row costs an arc tangent (a row ahead of an opponent a sine and a cosine as well). A row
// waiting keeps the points of the survey that set it, so it comes out as it would have then; a
// player missing from that survey leaves his row as it was, waiting or not.
struct PendingRow {
    Vector3 from, to;     // the survey's reference point and the player's position
    float facing, travel; // a row ahead of an opponent: his facing and 20 steps of his speed
    bool ahead, waiting;
};
constexpr int kRows = 3 * AI::TEAM_MAX_PLAYERS;
// Indexed as rowAt is, so an entry and its finished row share the same number.
PendingRow g_pending[kRows];
bool g_anyWaiting = false;

// Rows 0-10 are the opponents now, 11-21 the opponents ahead, 22-32 the team-mates.
AI::CpuSurveyRow& rowAt(int k) {
    constexpr int n = AI::TEAM_MAX_PLAYERS;
    return k < n       ? g_survey.opponentsNow[k]
           : k < 2 * n ? g_survey.opponentsAhead[k - n]
                       : g_survey.teammates[k - 2 * n];
}

void setRow(int k, const Vector3& from, const Vector3& to) {
    g_pending[k] = {from, to, 0.0f, 0.0f, false, true};
    g_anyWaiting = true;
}

void setAheadRow(int k, const Vector3& from, const Vector3& to, float facing, float travel) {
    g_pending[k] = {from, to, facing, travel, true, true};
    g_anyWaiting = true;
}

// Turns the waiting points into finished rows. The flag makes repeated reads within one survey
// cost a single test.
void settleRows() {
    if (!g_anyWaiting) return;
    for (int k = 0; k < kRows; ++k) {
        PendingRow& w = g_pending[k];
        if (!w.waiting) continue;
        w.waiting = false;
        if (!w.ahead) {
            rowAt(k) = rowTo(w.from, w.to);
            continue;
        }
        // Projects the opponent along his facing: at speed 5 the stored travel is 100, so facing 0
        // puts him 100 further along +z.
        const Vector3 ahead{w.to.x + MATH_sin(w.facing) * w.travel, 0.0f,
                            w.to.z + MATH_cos(w.facing) * w.travel};
        rowAt(k) = rowTo(w.from, ahead);
    }
    g_anyWaiting = false;
}

bool controlsBall(const AI::MatchPlayer* p) {
    return p && (p->state == 27 || p->state == 28 || p->state == 38);
}

// A player in one of the three states above is measured from the predicted ball, anyone else from
// his own body. The player must not be null.
Vector3 referencePoint(const AI::MatchPlayer* player) {
    return controlsBall(player) ? AI::CPU_getPredictedBall() : player->body.position;
}

int opponentsOf(const AI::MatchPlayer* player) {
    return player && player->side == 1 ? 0 : 1;
}

Vector3 attackedGoal(const AI::MatchPlayer* player) {
    return Vector3{0.0f, 0.0f, AI::CPU_attackedGoalZ(player)};
}

} // namespace cpu_survey_detail

namespace AI {

namespace survd = cpu_survey_detail;

// A side attacks the end opposite its own goal, hence the sign change. Without a player the
// positive end is assumed.
float CPU_attackedGoalZ(const MatchPlayer* player) {
    if (!player) return FIELD_get().halfLength;
    return -TEAM_ownGoalZ(MATCH_team(player->side));
}

bool CPU_isInAttackingThird(const MatchPlayer* player, const Vector3& point) {
    return std::fabs(point.z - CPU_attackedGoalZ(player)) < FIELD_get().length / 3.0f;
}

bool CPU_isInOwnThird(const MatchPlayer* player, const Vector3& point) {
    // Adding the attacked goal's z measures from the opposite end, since the two goal lines are
    // mirror images about z = 0.
    return std::fabs(point.z + CPU_attackedGoalZ(player)) < FIELD_get().length / 3.0f;
}

void CPU_resetSurveyState() {
    // Zeroing also leaves clearPath at 0, so the path reads as blocked until a survey is taken.
    std::memset(&survd::g_survey, 0, sizeof(survd::g_survey));
    for (survd::PendingRow& w : survd::g_pending)
        w.waiting = false;
    survd::g_anyWaiting = false;
    survd::g_survey.predictedBall = BALL_get().position;
    // Ticks of -1 lie before any match tick counted from 0, which forces a fresh prediction and
    // keeps the cached lane answer from being used.
    survd::g_survey.predictedTick = -1;
    survd::g_survey.surveyTick = -1;
}

// Call this again after each new survey: a reference kept from earlier does not settle rows that
// were set since.
const CpuSurvey& CPU_survey() {
    survd::settleRows();
    return survd::g_survey;
}

Vector3 CPU_getPredictedBall() {
    CpuSurvey& s = survd::g_survey;
    const int now = survd::tickNow();
    // Later calls in the same tick reuse the stored point, so callers within a tick agree on where
    // the ball will be.
    if (s.predictedTick < now) {
        s.predictedBall = BALL_get().position;
        int ahead = 4;
        MatchPlayer* contact = nullptr;
        int contactTick = 0;
        if (PLAYER_getPlannedContact(&contact, &contactTick) && contactTick >= now) {
            // Looks halfway to the planned contact: 40 ticks away gives 20, cut to 15 while the
            // last toucher is in state 27. Without a contact still to come, 4 ticks are used.
            ahead = (contactTick - now) * 50 / 100;
            const MatchPlayer* toucher = BALL_get().lastToucher;
            if (toucher && toucher->state == 27 && ahead > 15) ahead = 15;
        }
        Vector3 out = s.predictedBall;
        BALL_getPredictedPos(ahead, false, &out);
        s.predictedBall = out;
        s.predictedTick = now;
    }
    return s.predictedBall;
}

// Uses the same halfway rule as the prediction but without its cap: a contact 30 ticks off gives
// now + 15, and no contact gives now + 10.
int CPU_getExpectedContactTick() {
    const int now = survd::tickNow();
    MatchPlayer* contact = nullptr;
    int contactTick = 0;
    if (PLAYER_getPlannedContact(&contact, &contactTick) && contactTick >= now)
        return now + (contactTick - now) * 50 / 100;
    return now + 10;
}

// Queues the player rows and works out the goal and blocker fields at once, because those are read
// directly without settling the rows.
void CPU_surveySituation(const MatchPlayer* player) {
    if (!player) return;
    CpuSurvey& s = survd::g_survey;
    const Vector3 r = survd::referencePoint(player);
    const int opp = survd::opponentsOf(player);
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* o = TEAM_playerAt(opp, i);
        if (!o) continue;
        survd::setRow(i, r, o->body.position);
        survd::setAheadRow(TEAM_MAX_PLAYERS + i, r, o->body.position, o->body.facing,
                           20.0f * PLAYER_getSpeed(o));
    }
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i)
        if (const MatchPlayer* m = TEAM_playerAt(player->side, i))
            survd::setRow(2 * TEAM_MAX_PLAYERS + i, r, m->body.position);
    int blockers = 0;
    s.keeperInTheWay = CPU_countGoalBlockers(player, r, &s.goal, &blockers);
    s.blockers = blockers;
    s.clearPath = blockers == 0 ? 1 : 0;
    // Close to goal the rough count gives way to the real lane. A defender counted at first but
    // standing outside the lane no longer blocks, and the keeper is reported only if he is inside
    // it.
    if (blockers != 0 && s.goal.distance < 1200.0f) {
        s.blockers = 0;
        int count = 0;
        MatchPlayer* keeper = nullptr;
        s.clearPath = CPU_isShootingLaneClear(player->side, r, &keeper, &count) ? 1 : 0;
        s.keeperInTheWay = keeper;
        s.blockers = count;
    }
    s.surveyTick = survd::tickNow();
}

// Counts outfield opponents who are nearer than the player to a spot just in front of the keeper,
// and returns the keeper if he is on his feet. The goal vector and a zero count are written before
// the early returns, so the outputs are always valid. The player must not be null.
MatchPlayer* CPU_countGoalBlockers(const MatchPlayer* player, const Vector3& point,
                                   CpuSurveyRow* goalVector, int* blockers) {
    const Vector3 g = survd::attackedGoal(player);
    *goalVector = survd::rowTo(point, g);
    *blockers = 0;
    const int opp = survd::opponentsOf(player);
    MatchPlayer* keeper = TEAM_playerAt(opp, 0);
    if (!keeper) return nullptr;
    const float pointToGoal = AI::GEOM_groundDistance(point, g);
    // A keeper no nearer to goal than the point is not in the way, and the count then stays at
    // zero.
    if (!(AI::GEOM_groundDistance(keeper->body.position, g) < pointToGoal)) return nullptr;
    const Vector3 ball = CPU_getPredictedBall();
    const Vector3 kp = keeper->body.position;
    const float toBall = AI::GEOM_groundDistance(kp, ball);
    Vector3 a = kp;
    // The spot lies 300 from the keeper towards the predicted ball. The test avoids dividing by
    // zero when both are at the same place.
    if (toBall > 0.0f) {
        a.x += (ball.x - kp.x) * 300.0f / toBall;
        a.z += (ball.z - kp.z) * 300.0f / toBall;
    }
    const float c = AI::GEOM_groundDistance(player->body.position, a);
    const float halfLength = FIELD_get().halfLength;
    const float ballAbsZ = std::fabs(ball.z);
    const float depth = ballAbsZ < halfLength - 384.0f ? ballAbsZ - 50.0f : ballAbsZ - 100.0f;
    int count = 0;
    for (int i = 1; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* o = TEAM_playerAt(opp, i);
        if (!o) continue;
        const float d = AI::GEOM_groundDistance(o->body.position, a);
        // Far from goal an opponent needs a lead of 200: with the player 1000 from the spot, one
        // at 700 counts. One at 850 counts only through the second test, which wants him near the
        // ball's x and deep enough.
        if (d + 200.0f < c && goalVector->distance > 1200.0f) {
            ++count;
        } else if (d < c && std::fabs(o->body.position.x - ball.x) < 400.0f &&
                   std::fabs(o->body.position.z) > depth) {
            ++count;
        }
    }
    *blockers = count;
    // A keeper on the ground is not reported, but the blockers already counted stand.
    if (PLAYER_isBodyDown(keeper)) return nullptr;
    return keeper;
}

namespace cpu_survey_lane {
// Builds a triangle from the point to the goal and looks for opponents inside it. It overwrites
// the shared lane diagrams, so earlier contents are lost. The count is added to, not reset, so
// callers must start it at zero.
bool laneTest(int team, const Vector3& point, float width, MatchPlayer** goalkeeper, int* count,
              bool twoLanes) {
    const int opp = team == 1 ? 0 : 1;
    const float goalZ = -TEAM_ownGoalZ(MATCH_team(team == 1 ? 1 : 0));
    const Vector3 goal{0.0f, 0.0f, goalZ};
    RegionDiagram* lane = REGION_getDiagram(REGION_LANE_0);
    SPACE_buildLaneTriangle(lane, point, goal, width);
    if (twoLanes) SPACE_buildLaneTriangle(REGION_getDiagram(REGION_LANE_1), point, goal, width);
    if (goalkeeper) *goalkeeper = nullptr;
    bool clear = true;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        MatchPlayer* o = TEAM_playerAt(opp, i);
        if (!o || !SPACE_isInRegion(o->body.position, lane, 0)) continue;
        // The player with role 0 is handed back separately and does not make the lane blocked.
        if (o->role == 0) {
            if (goalkeeper) *goalkeeper = o;
        } else {
            clear = false;
            if (count) ++*count;
        }
    }
    return clear;
}
} // namespace cpu_survey_lane
using cpu_survey_lane::laneTest;

bool CPU_isShootingLaneClear(int team, const Vector3& point, MatchPlayer** goalkeeper, int* count) {
    const float width = FIELD_isInPenaltyArea(point) ? 10.0f : 8.0f;
    return laneTest(team, point, width, goalkeeper, count, true);
}

// A survey taken this tick already holds a verdict, which saves building the lane again; the
// goalkeeper output is then not written.
bool CPU_isShootingLaneClearCached(int team, const Vector3& point, MatchPlayer** goalkeeper) {
    if (survd::g_survey.surveyTick == survd::tickNow()) return survd::g_survey.clearPath != 0;
    int scratch = 0;
    return CPU_isShootingLaneClear(team, point, goalkeeper, &scratch);
}

bool CPU_isWideShootingLaneClear(int team, const Vector3& point, MatchPlayer** goalkeeper) {
    int scratch = 0;
    // Leaves the second lane diagram as it was, unlike the normal test.
    return laneTest(team, point, 40.0f, goalkeeper, &scratch, false);
}

int CPU_isPathClear() {
    return survd::g_survey.clearPath;
}

bool CPU_isAttackOutnumbered(const MatchPlayer* player) {
    if (!player) return false;
    const int ahead = POSITIONING_getAheadCount();
    const int defenders = POSITIONING_getOpponentCount();
    const int mode = CPUTEAM_getRunMode(player->side);
    int a = 0;
    if (mode == 0)
        a = 3;
    else if (mode == 1)
        a = 2;
    else
        return false;
    // In mode 0 this means at most one ahead, three or more defenders and two or more blockers; in
    // mode 1, none ahead and two or more defenders.
    return ahead < a - 1 && defenders >= a && survd::g_survey.blockers >= 2;
}

// Mode 1 goes straight to the final comparison, while mode 0 first requires a controlling opponent
// within about 400 of the player.
bool CPU_isCounterOn(const MatchPlayer* player) {
    if (!player) return false;
    const int ahead = POSITIONING_getAheadCount();
    const int defenders = POSITIONING_getOpponentCount();
    const int blockers = survd::g_survey.blockers;
    const int mode = CPUTEAM_getRunMode(player->side);
    int a = 0;
    if (mode == 1) {
        a = 2;
    } else if (mode > 1) {
        return false;
    } else {
        const MatchPlayer* o = SPACE_findControllingOpponent(player);
        if (!o) return false;
        const Vector3& p = player->body.position;
        if (GEOM_approxLength2D(o->body.position.x - p.x, o->body.position.z - p.z) > 400.0f)
            return false;
        // Outside the attacking third the limit on players ahead is waived: 3 ahead against 5
        // defenders with 2 blockers passes here, but would fail the final test.
        if (defenders - ahead > 1 && blockers > 1 && !CPU_isInAttackingThird(player, p))
            return true;
        a = 3;
    }
    return ahead < a && defenders >= ahead + 2 && blockers > 1;
}

// Counts outfield opponents strictly nearer the goal than the point, using the approximate length
// on both sides of the comparison. The keeper is left out of the count and returned only if he too
// is nearer.
MatchPlayer* CPU_countDefendersNearerGoal(const MatchPlayer* player, const Vector3& point,
                                          CpuSurveyRow* goalVector, int* count) {
    const Vector3 g = survd::attackedGoal(player);
    *goalVector = survd::rowTo(point, g);
    *count = 0;
    const int opp = survd::opponentsOf(player);
    const float mine = GEOM_approxLength2D(g.x - point.x, g.z - point.z);
    for (int i = 1; i < TEAM_MAX_PLAYERS; ++i)
        if (const MatchPlayer* o = TEAM_playerAt(opp, i))
            if (GEOM_approxLength2D(g.x - o->body.position.x, g.z - o->body.position.z) < mine)
                ++*count;
    MatchPlayer* keeper = TEAM_playerAt(opp, 0);
    if (keeper &&
        AI::GEOM_groundDistance(keeper->body.position, g) < AI::GEOM_groundDistance(point, g))
        return keeper;
    return nullptr;
}

int CPU_countDefendersNearGoalLine(const MatchPlayer* player, const Vector3& point) {
    const float goalZ = CPU_attackedGoalZ(player);
    // The radius grows with the point's depth: 600 from the goal line gives 1400, measured around
    // the spot on that line level with the point.
    const float b = std::fabs(point.z - goalZ) + 800.0f;
    const int opp = survd::opponentsOf(player);
    int count = 0;
    for (int i = 1; i < TEAM_MAX_PLAYERS; ++i)
        if (const MatchPlayer* o = TEAM_playerAt(opp, i))
            if (GEOM_approxLength2D(o->body.position.x - point.x, o->body.position.z - goalZ) < b)
                ++count;
    return count;
}

} // namespace AI
