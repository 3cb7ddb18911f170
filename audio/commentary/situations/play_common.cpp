/*
 * Answers the small questions the open-play analysers share, reading the match, team, ball,
 * statistics and crowd records afresh on each call and storing nothing itself. The time tests rest
 * on the match tick, and the pitch tests on a side's direction of play, with z measured from the
 * halfway line. For speech there are two ways out: one marks the speech id and posts at once, the
 * other hands the line to the request queues. The last two functions place the match in its cup
 * tie or league season from the match context.
 */
#include "audio/commentary/situations/play_common.h"

#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/crowd/crowd_excitement.h"

#include "gamedb/match_context.h"
#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "platform/maths.h"

#include <cmath>

namespace play_common {

uint32_t now() {
    return uint32_t(AI::MATCH_state().tick);
}

uint32_t since(uint32_t tick) {
    return now() - tick;
}

bool within(uint32_t tick, uint32_t ticks) {
    return tick != 0 && since(tick) < ticks;
}

bool lineRepeatGapPassed(uint32_t lastLineTick) {
    return lastLineTick == 0 || since(lastLineTick) >= kLineRepeatGap;
}

int phase() {
    return AI::MATCH_state().phase;
}

bool playPhase() {
    return phase() == AI::PHASE_IN_PLAY || phase() == 7;
}

bool inPenaltyArea(const AI::MatchPlayer* p) {
    return p && AiAUDIO_isInPenaltyArea(p->body.position.x, p->body.position.z);
}

bool inOpponentsHalf(const AI::MatchPlayer* p) {
    if (!p) return false;
    const float z = p->body.position.z;
    // Direction 1 attacks towards negative z, the same rule as attackedGoalZ. A player exactly on
    // the halfway line is in neither half's test.
    return AI::MATCH_team(p->side).direction == 1 ? z < 0.0f : z > 0.0f;
}

float attackedGoalZ(int side) {
    const float h = AI::FIELD_get().halfLength;
    return AI::MATCH_team(side).direction == 1 ? -h : h;
}

float defendedGoalZ(int side) {
    return -attackedGoalZ(side);
}

float penaltyLine() {
    const AI::PitchGeometry& f = AI::FIELD_get();
    return f.halfLength - f.penaltyAreaDepth;
}

float groundDistanceToBall(const AI::MatchPlayer* p) {
    const Vector3& b = AI::BALL_get().position;
    return AI::GEOM_approxLength2D(p->body.position.x - b.x, p->body.position.z - b.z);
}

AI::MatchPlayer* nearestToBall(int side, bool skipKeeper) {
    if (side < 0 || side > 1) return nullptr;
    const AI::TeamRecord& t = AI::MATCH_team(side);
    AI::MatchPlayer* best = nullptr;
    float bestDistance = 0.0f;
    for (int i = 0; i < t.count && i < 11; ++i) {
        AI::MatchPlayer* p = t.players[i];
        if (!p || p->offPitch || (skipKeeper && p->role == 0)) continue;
        const float d = groundDistanceToBall(p);
        // The strict comparison keeps the earlier player in the team array when two are equally
        // near.
        if (!best || d < bestDistance) best = p, bestDistance = d;
    }
    return best;
}

int attackState() {
    return EXCITE_get().attackState;
}

int previousAttackState() {
    return EXCITE_get().previousAttackState;
}

int teamSaves(int side) {
    if (side < 0 || side > 1) return 0;
    int n = 0;
    for (const AI::MatchStatsPlayerRow& row : AI::STATS_side(side).rows)
        n += row.saves;
    return n;
}

int goalsOf(int side) {
    return side == 0 || side == 1 ? AI::MATCH_state().goals[side] : 0;
}

bool shootOut() {
    return AI::MATCH_state().periodKind == AI::PERIOD_KIND_SHOOT_OUT;
}

void say(int speechId, int type, std::initializer_list<int32_t> args) {
    // Arguments beyond the eighth are dropped without notice; n tells the receiver how many count.
    int32_t a[8] = {};
    int n = 0;
    for (int32_t v : args)
        if (n < 8) a[n++] = v;
    AiAUDIO_markSpeechUsed(speechId);
    AUDIO_postSpeechEventArray(type, n, a);
}

void queue(int speechId, int queueNumber, int type, std::initializer_list<int32_t> args) {
    int32_t a[4] = {};
    int n = 0;
    for (int32_t v : args)
        if (n < 4) a[n++] = v;
    // All four slots are passed whatever the count, so unused ones must be the zeros set above.
    AiAUDIO_queueSpeech(speechId, queueNumber, type, n, a[0], a[1], a[2], a[3]);
}

int percent() {
    return int(RAND_next() % 100);
}

int goalsStillNeeded(int side) {
    const int target = AiAUDIO_getAggregateTarget(side);
    if (target < 0) return -1;
    const MatchContext* c = MATCHCONTEXT_get();
    // With a single leg, a target of 2 and 1 goal scored gives 1. A surplus is cut to 0, which
    // keeps -1 free to mean no cup tie.
    const int needed = c && c->legs == 1 ? target - goalsOf(side) : target;
    return needed < 0 ? 0 : needed;
}

int seasonStage(int side) {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c || side < 0 || side > 1) return -1;
    // A league group's rounds: each team meets every other once a leg.
    const int rounds = c->groupGamesPerTeam;
    if (rounds <= 5 || c->teamsInGroup <= 3) return -1;
    const int round = (side == 0 ? c->homeGamesPlayed : c->awayGamesPlayed) + 1;
    // For 38 rounds a third is 12: rounds 2 to 13 are early, 14 to 25 the middle, 26 to 37 the
    // run-in. The last and first rounds are tested before these bands because they would otherwise
    // fall inside them.
    const int third = rounds / 3;
    return round == rounds         ? 0
           : round == 1            ? 1
           : round - 1 <= third    ? 2
           : round - 1 > 2 * third ? 3
                                   : 4;
}

} // namespace play_common
