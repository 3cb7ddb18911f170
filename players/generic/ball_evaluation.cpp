#include "players/generic/ball_evaluation.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "anim/control/player_controller.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/rules/referee.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/team_orders.h"
#include "system/settings_database.h"
#include "platform/maths.h"

namespace ball_evaluation_detail {

using AI::MatchPlayer;

constexpr int kCoarseStep = 9;
constexpr int kCoarseEnd = 179;
constexpr int kFineStep = 3;
constexpr int kFineEnd = 180;
constexpr int kNoWorst = 999;
// A path point flagged with this ends the walk (the ball leaves play there).
constexpr uint32_t kEndFlag = 0x10;
// A flight younger than this is not evaluated yet (3 when a goal is predicted).
constexpr int kSettleTicks = 10;
constexpr int kSettleTicksGoal = 3;
// The touch kind of a ball thrown in, until anyone touches it.
constexpr int kThrowTouchKind = 256;
// A challenge-reacting player this close behind the runner still stops the runner being sent.
constexpr int kChallengeMargin = 5;
// Ground speed (units a tick) under which a ball counts as lying still.
constexpr float kStillSpeed = 0.5f;

AI::EvalBallResult g_result;
AI::EvalBallTrapStarter g_trap = nullptr;

struct Keys {
    float height, bestSpeed, worstSpeed;
    int bestDelay, worstDelay;
};

// Read every step: looked up again only when the store changes.
CachedIntSetting gMaxPlayableHeight("EVALBALL_MAX_PLAYABLE_HEIGHT");
CachedIntSetting gBestCaseDelay("EVALBALL_BESTCASEDELAY");
CachedFloatSetting gBestCaseSpeed("EVALBALL_BESTCASESPEED");
CachedIntSetting gWorstCaseDelay("EVALBALL_WORSTCASEDELAY");
CachedFloatSetting gWorstCaseSpeed("EVALBALL_WORSTCASESPEED");

Keys readKeys() {
    Keys k;
    k.height = float(gMaxPlayableHeight.Get()) * 16.0f;
    k.bestDelay = gBestCaseDelay.Get();
    k.bestSpeed = gBestCaseSpeed.Get();
    k.worstDelay = gWorstCaseDelay.Get();
    k.worstSpeed = gWorstCaseSpeed.Get();
    return k;
}

// Within r of the row: the square first, then the circle.
bool within(const AI::EvalBallContender& row, const Vector3& point, float r) {
    const float dx = point.x - row.x, dz = point.z - row.z;
    if (std::fabs(dx) > r || std::fabs(dz) > r) return false;
    return dx * dx + dz * dz <= r * r;
}

// How long turning toward the ball point holds him up in the worst case.
int turnDelay(const AI::EvalBallContender& row, const Vector3& point) {
    const float bearing = MATH_atan2(point.x - row.x, point.z - row.z);
    const float a = AI::GEOM_absAngleDiff(bearing - row.facing);
    if (a < 1.0f / 12.0f) return 5;
    if (a < 1.0f / 6.0f) return 20;
    if (a < 1.0f / 3.0f) return 45;
    if (a < 0.4167f) return 65;
    return 80;
}

bool reactingToChallenge(const MatchPlayer* p) {
    return p->state == 29 || p->state == 33 || p->state == 34;
}

bool runsFreely(const MatchPlayer* p) {
    return p->state == 2 || p->state == 3 || p->state == 45;
}

// Not busy with the ball: running to a target or in play; a goalkeeper in play is in his own row
// (13). A ball last touched by anyone else is still his to play. A set-play runner counts once
// the ball lies still: he stays on his run while the ball is near his goal, and a ball that came
// off him (the goal-line guard at a corner, say) and stopped there lay for half a minute and more
// with neither side going for it. One still rolling off him is left to run on, as before.
bool inOpenPlay(const MatchPlayer* p, const AI::BallState& ball) {
    if (p->state == 45) {
        const Vector3& v = ball.velocity;
        return v.x * v.x + v.z * v.z < kStillSpeed * kStillSpeed;
    }
    return p->state == 2 || p->state == 3 || (p->role == 0 && p->state == 13);
}

// What remains of the clip his controller plays (0 when he plays none).
float clipLeft(const MatchPlayer* p) {
    const Animation::PlayerController* c = AI::PLAYER_animController(p);
    if (!c) return 0.0f;
    Animation::SequenceInstanceRef current(c->Current());
    if (!current || current->Kind() != Animation::KIND_CLIP) return 0.0f;
    const float left = current->TimeLeft();
    return left > 1.0e30f ? 0.0f : left;
}

} // namespace ball_evaluation_detail

namespace AI {

namespace bed = ball_evaluation_detail;

void EVALBALL_setTrapStarter(EvalBallTrapStarter start) {
    bed::g_trap = start;
}

const EvalBallResult& EVALBALL_result() {
    return bed::g_result;
}

bool EVALBALL_shouldEvaluate() {
    const BallState& ball = BALL_get();
    if (MATCH_state().phase != PHASE_IN_PLAY || ball.owner) return false;
    if (const MatchPlayer* last = ball.lastToucher)
        if (!bed::inOpenPlay(last, ball)) return false;
    const int settle = BALLPATH_isGoalPredicted() ? bed::kSettleTicksGoal : bed::kSettleTicks;
    if (ball.ticksSinceLaunch < settle) return false;
    if (BALL_isFrameHitAhead()) return false;
    for (int side = 0; side < 2; ++side) {
        const MatchPlayer* keeper = MATCH_team(side).goalkeeper;
        if (keeper && keeper->state == 17) return false;
        if (TEAM_getBallReceiver(side)) return false;
    }
    return true;
}

void EVALBALL_buildContenders() {
    EvalBallResult& r = bed::g_result;
    r = EvalBallResult{};
    r.earliestWorst = bed::kNoWorst;
    const bed::Keys k = bed::readKeys();
    for (int side = 0; side < 2; ++side) {
        const int n = PEOPLE_playersOnPitch(side);
        if (n < 2) continue;
        for (int i = 0; i < n && r.rowCount < EvalBallResult::kRows; ++i) {
            MatchPlayer* p = PEOPLE_playerAt(side, i);
            if (!p || p->state == 6 || p->state == 7 || p->state == 36) continue;
            EvalBallContender& row = r.rows[r.rowCount++];
            row = EvalBallContender{
                3, p->body.position.x, p->body.position.z, INT32_MAX, bed::kNoWorst, 0.0f, p};
        }
    }
    int candidates[EvalBallResult::kRows];
    int candidateCount = 0;
    int fineStart = -1;
    for (int t = bed::kCoarseStep; t <= bed::kCoarseEnd; t += bed::kCoarseStep) {
        Vector3 point;
        uint32_t flags = 0;
        BALL_getPredictedPosAndFlags(t, true, &point, &flags);
        if (flags & bed::kEndFlag) break;
        if (point.y > k.height) continue;
        const float Rb = std::max(0.0f, float(t - k.bestDelay) * k.bestSpeed);
        const float Rw = std::max(0.0f, float(t - k.worstDelay) * k.worstSpeed);
        for (int i = 0; i < r.rowCount; ++i) {
            EvalBallContender& row = r.rows[i];
            if (!row.pending) continue;
            if (t >= r.earliestWorst && (row.pending & 1)) {
                row.pending = 0;
                continue;
            }
            if ((row.pending & 1) && bed::within(row, point, Rb)) {
                row.bestTick = t - 8;
                row.pending &= ~1;
                candidates[candidateCount++] = i;
                if (fineStart < 0) fineStart = t - 9;
            }
            if ((row.pending & 2) && bed::within(row, point, Rw)) {
                row.worstTick = t;
                row.pending &= ~2;
                r.earliestWorst = std::min(r.earliestWorst, t);
            }
        }
    }
    if (candidateCount == 0) return;
    for (int c = 0; c < candidateCount; ++c) {
        EvalBallContender& row = r.rows[candidates[c]];
        row.pending = 3;
        row.facing = row.player->body.facing;
    }
    bool recorded[EvalBallResult::kRows] = {};
    for (int t = std::max(0, fineStart); t <= bed::kFineEnd; t += bed::kFineStep) {
        Vector3 point;
        uint32_t flags = 0;
        BALL_getPredictedPosAndFlags(t, true, &point, &flags);
        if (flags & bed::kEndFlag) break;
        if (point.y > k.height) continue;
        for (int c = 0; c < candidateCount; ++c) {
            EvalBallContender& row = r.rows[candidates[c]];
            if (t < row.bestTick || t > row.worstTick) continue;
            if ((row.pending & 1) && bed::within(row, point, float(t) * k.bestSpeed)) {
                recorded[c] = true;
                row.bestTick = t - 2;
                row.pending &= ~1;
            }
            const int u = bed::turnDelay(row, point);
            if ((row.pending & 2) &&
                bed::within(row, point, float(std::max(0, t - u)) * k.worstSpeed)) {
                row.worstTick = t;
                row.pending &= ~2;
                r.earliestWorst = std::min(r.earliestWorst, t);
            }
        }
    }
    for (int c = 0; c < candidateCount; ++c) {
        const EvalBallContender& row = r.rows[candidates[c]];
        if (recorded[c] && row.bestTick < r.earliestWorst) r.order[r.orderCount++] = row.player;
    }
    // Earliest best tick first, then earliest worst tick.
    auto key = [&](const MatchPlayer* p) {
        for (int i = 0; i < r.rowCount; ++i)
            if (r.rows[i].player == p) return r.rows[i].bestTick * 1000 + r.rows[i].worstTick;
        return INT32_MAX;
    };
    std::stable_sort(r.order, r.order + r.orderCount,
                     [&](const MatchPlayer* a, const MatchPlayer* b) { return key(a) < key(b); });
}

void EVALBALL_tick() {
    if (!EVALBALL_shouldEvaluate()) return;
    EVALBALL_buildContenders();
    const EvalBallResult& r = bed::g_result;
    const BallState& ball = BALL_get();
    auto bestOf = [&](const MatchPlayer* p) {
        for (int i = 0; i < r.rowCount; ++i)
            if (r.rows[i].player == p) return r.rows[i].bestTick;
        return INT32_MAX;
    };
    float challenge = 3.4e38f;
    for (int i = 0; i < r.orderCount; ++i) {
        const MatchPlayer* p = r.order[i];
        if (bed::reactingToChallenge(p))
            challenge = std::min(challenge, float(bestOf(p)) + bed::clipLeft(p));
    }
    const MatchState& ms = MATCH_state();
    MatchPlayer* chosen = nullptr;
    for (int i = 0; i < r.orderCount && !chosen; ++i) {
        MatchPlayer* p = r.order[i];
        // The thrower may not play his own throw again before someone else has touched it. The
        // ball still on its throw says he is the thrower: without that, the last man to have had
        // the ball after any throw-in earlier in the play was never sent for it, and a loose ball
        // beside him lay there until somebody else wandered near.
        if (ms.restartKind == RESTART_THROW_IN && ball.previousOwner == p &&
            ball.touchKind == bed::kThrowTouchKind)
            continue;
        if (bed::runsFreely(p)) chosen = p;
    }
    if (!chosen) return;
    if (challenge < float(bestOf(chosen) + bed::kChallengeMargin)) return;
    if (bed::g_trap) {
        bed::g_trap(chosen, 0);
        return;
    }
    // Already on his way: the run is not started again.
    if (chosen->state == 2) return;
    Vector3 point;
    BALL_getPredictedPos(std::max(0, bestOf(chosen)), true, &point);
    PLAYERS_startRunTo(chosen, point);
}

} // namespace AI
