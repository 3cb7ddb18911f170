// The match-audio core: the record's start values, the timer pool and the pending check, the
// per-player counters, the ball-holder tracker and the per-step entry.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/crowd/crowd_excitement.h"
#include "audio/match_audio_services.h"

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "system/settings_database.h"

#include <cmath>
#include <cstring>
#include <new>

namespace match_audio_core {

// A timer is either linked in the active list or held on the free stack. Because entry 0 of the
// stack is the null, freeTop is also the number of free timers, and 0 means the pool is exhausted
// or was never built.
struct Pools {
    AiAudioTimer* timers = nullptr;     // 10 in one block
    AiAudioTimer** freeStack = nullptr; // 11: a null at the bottom, then the free timers
    int freeTop = 0;                    // index of the top entry
    AiAudioTimer* active = nullptr;     // newest first
};
Pools gPools;

uint32_t now() {
    return uint32_t(AI::MATCH_state().tick);
}

// Never below 1, so the time spent in a zone still grows when the match state reports no step
// length.
int stepTicks() {
    const int t = AI::MATCH_state().stepTicks;
    return t > 0 ? t : 1;
}

// The one bounds check for the player counters: a null player, a side other than 0 or 1, or an
// index outside 0..17 gives null, and the callers then count nothing or report 0.
AiAudioPlayerCounters* countersOf(const AI::MatchPlayer* p) {
    if (!p || p->side < 0 || p->side > 1 || p->index < 0 || p->index >= 18) return nullptr;
    return &AiAUDIO_state().teams[p->side].players[p->index];
}

// The timer must be on the active list: pushing one that is already free would put it on the stack
// twice. Its neighbours are joined first, because the wipe that follows destroys its own links.
void unlink(AiAudioTimer* t) {
    Pools& pl = gPools;
    if (t->previous)
        t->previous->next = t->next;
    else
        pl.active = t->next;
    if (t->next) t->next->previous = t->previous;
    *t = AiAudioTimer{};
    pl.freeStack[++pl.freeTop] = t;
}

} // namespace match_audio_core

// A second call does nothing while the timers exist. A failed allocation is tolerated:
// AiAUDIO_resetTimers then returns early and AiAUDIO_addTimer turns requests down.
void AiAUDIO_createPools() {
    if (match_audio_core::gPools.timers) return;
    match_audio_core::gPools.timers = new (std::nothrow) AiAudioTimer[AIAUDIO_TIMERS]();
    match_audio_core::gPools.freeStack = new (std::nothrow) AiAudioTimer*[AIAUDIO_TIMERS + 1]();
    AiAUDIO_resetTimers();
}

void AiAUDIO_freePools() {
    delete[] match_audio_core::gPools.timers;
    delete[] match_audio_core::gPools.freeStack;
    // Clearing the pointers and the active list lets a second call delete only nulls, leaves
    // AiAUDIO_serviceTimers nothing to walk, and lets AiAUDIO_createPools build the pool again.
    match_audio_core::gPools = match_audio_core::Pools{};
}

// Running timers are dropped without their callbacks being called, and pointers returned earlier
// by AiAUDIO_addTimer no longer stand for an armed timer.
void AiAUDIO_resetTimers() {
    match_audio_core::Pools& pl = match_audio_core::gPools;
    if (!pl.timers || !pl.freeStack) return;
    pl.freeStack[0] = nullptr;
    for (int i = 0; i < AIAUDIO_TIMERS; ++i) {
        pl.timers[i] = AiAudioTimer{};
        pl.freeStack[i + 1] = &pl.timers[i];
    }
    pl.freeTop = AIAUDIO_TIMERS;
    pl.active = nullptr;
}

AiAudioTimer* AiAUDIO_addTimer(bool (*callback)(), uint32_t periodTicks) {
    match_audio_core::Pools& pl = match_audio_core::gPools;
    if (!pl.timers || !callback || pl.freeTop <= 0) return nullptr;
    AiAudioTimer* t = pl.freeStack[pl.freeTop--];
    *t = AiAudioTimer{};
    // New timers go in at the head. One added by a callback during AiAUDIO_serviceTimers thus lies
    // behind the walk and is first looked at on the next call.
    t->next = pl.active;
    if (pl.active) pl.active->previous = t;
    pl.active = t;
    t->callback = callback;
    t->period = periodTicks;
    t->start = match_audio_core::now();
    return t;
}

void AiAUDIO_serviceTimers() {
    for (AiAudioTimer* t = match_audio_core::gPools.active; t;) {
        // Read before the callback runs, since unlink wipes the timer's own links.
        AiAudioTimer* next = t->next;
        // The unsigned difference stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 is 32
        // ticks. A timer of 50 started at tick 100 is due at 150. A callback returning false keeps
        // its timer, which waits a full period again from now.
        if (match_audio_core::now() - t->start >= t->period) {
            if (t->callback())
                match_audio_core::unlink(t);
            else
                t->start = match_audio_core::now();
        }
        t = next;
    }
}

int AiAUDIO_activeTimerCount() {
    int n = 0;
    for (const AiAudioTimer* t = match_audio_core::gPools.active; t; t = t->next)
        ++n;
    return n;
}

// Kept in the audio record instead of the pool, so it works without the pool and is untouched by
// AiAUDIO_resetTimers. A null callback disarms it.
void AiAUDIO_setPendingCheck(bool (*callback)(), uint32_t periodTicks) {
    AiAudioState& s = AiAUDIO_state();
    s.pendingCheck = callback;
    s.pendingPeriod = periodTicks;
    s.pendingStart = match_audio_core::now();
}

void AiAUDIO_stepPendingCheck() {
    const AiAudioAnalysers& an = AiAUDIO_analysers();
    if (an.announceScore) an.announceScore();
    if (an.checkPeriodEnd) an.checkPeriodEnd();
    if (an.checkClock) an.checkClock();
    AiAudioState& s = AiAUDIO_state();
    if (s.pendingCheck && match_audio_core::now() - s.pendingStart >= s.pendingPeriod) {
        // The slot is cleared after the callback returns true, which also wipes an arming made
        // from inside that callback. A check that wants another look has to return false.
        if (s.pendingCheck())
            s.pendingCheck = nullptr;
        else
            s.pendingStart = match_audio_core::now();
    }
}

void AiAUDIO_countA(const AI::MatchPlayer* player) {
    // Tally a stands still while a restart is pending; b and c below stand still instead while a
    // goal is predicted.
    if (AI::MATCH_state().holdFlags & AI::HOLD_RESTART_PENDING) return;
    if (AiAudioPlayerCounters* c = match_audio_core::countersOf(player)) ++c->a;
}

void AiAUDIO_countB(const AI::MatchPlayer* player) {
    if (AI::BALLPATH_isGoalPredicted()) return;
    if (AiAudioPlayerCounters* c = match_audio_core::countersOf(player)) ++c->b;
}

void AiAUDIO_countC(const AI::MatchPlayer* player) {
    if (AI::BALLPATH_isGoalPredicted()) return;
    if (AiAudioPlayerCounters* c = match_audio_core::countersOf(player)) ++c->c;
}

int AiAUDIO_getPlayerCount(const AI::MatchPlayer* player) {
    const AiAudioPlayerCounters* c = match_audio_core::countersOf(player);
    return c ? c->a + c->b + c->c : 0;
}

int AiAUDIO_getTeamCount(int team) {
    if (team < 0 || team > 1) return 0;
    int sum = 0;
    for (const AiAudioPlayerCounters& c : AiAUDIO_state().teams[team].players)
        sum += c.a + c.b + c.c;
    return sum;
}

int AiAUDIO_getTeamCountB(int team) {
    if (team < 0 || team > 1) return 0;
    int sum = 0;
    for (const AiAudioPlayerCounters& c : AiAUDIO_state().teams[team].players)
        sum += c.b;
    return sum;
}

void AiAUDIO_clearTeamCounters(int team) {
    if (team < 0 || team > 1) return;
    AiAUDIO_state().teams[team] = AiAudioTeamCounters{};
}

// Taking absolute values lets one test serve both ends of the pitch. The side and front edges
// count as inside, while a point exactly on the goal line is already outside. The height,
// point[1], plays no part.
bool AiAUDIO_isInGoalArea(const float* point) {
    if (!point) return false;
    const AI::PitchGeometry& f = AI::FIELD_get();
    const float z = std::fabs(point[2]);
    return std::fabs(point[0]) <= f.goalAreaHalfWidth && z >= f.halfLength - f.goalAreaDepth &&
           z < f.halfLength;
}

bool AiAUDIO_getCountLine(int count, int* speechId, int* type, int* argument) {
    struct Row {
        int count, id, argument;
    };
    static constexpr Row kRows[] = {{15, 1410, 1024}, {20, 1411, 2048},  {25, 1412, 4096},
                                    {30, 1413, 8192}, {40, 1414, 16384}, {50, 1415, 32768}};
    int id = -1, arg = 0;
    // Counts 3 to 12 are computed: 5 gives id 1402 and argument 4. The last of them, 12, gives
    // argument 512, and the table carries on from 1024, so no two counts share a bit. Counts such
    // as 13 or 60 have no line.
    if (count >= 3 && count <= 12) {
        id = 1400 + (count - 3);
        arg = 1 << (count - 3);
    }
    for (const Row& r : kRows)
        if (r.count == count) id = r.id, arg = r.argument;
    if (speechId) *speechId = id;
    if (id < 0) return false;
    if (type) *type = 13;
    if (argument) *argument = arg;
    return true;
}

bool AiAUDIO_isGameMode7() {
    return AiAUDIO_getSetting("CURRENT_GAME_MODE", 0) == 7;
}

int AiAUDIO_mentalityClass(int value) {
    // Everything except 1 and 2 falls into class 2, including the 0 that AiAUDIO_init passes when
    // there is no team sheet.
    return value == 1 ? 3 : value == 2 ? 1 : 2;
}

void AiAUDIO_init() {
    AiAUDIO_resetTimers();
    AiAudioState& s = AiAUDIO_state();
    // Wipes the whole record, so the non-zero start values have to be set after it.
    s = AiAudioState{};
    s.zone = AIZONE_MIDDLE;
    s.milestoneRandom = int(RAND_next() % 4);
    // Drawn again until the two differ. The mark has six values and the other number only four, so
    // a different one can always come up.
    do {
        s.milestoneMark = int(RAND_next() % 6);
    } while (s.milestoneMark == s.milestoneRandom);
    // Gives a minute from 15 to 29.
    s.subRemarkMinute = 15 + int(RAND_next() % 15);
    // The mentality the team-tactics screen chose is the variant of the side's formation.
    const TeamSheet* sheet = TEAMSHEET_get();
    for (int side = 0; side < 2; ++side)
        s.mentalityClass[side] =
            AiAUDIO_mentalityClass(sheet ? sheet->teams[side].formationVariant : 0);
    s.deferredLineReady = 1;
    // In these side and team fields 2 stands for neither, because 0 and 1 are real sides.
    s.flightSide = s.previousFlightSide = 2;
    s.lastSaveTeam = s.goalPendingTeam = s.lastScoringTeam = s.routTeam = 2;
    s.earlyLeadTeam = s.lateLeadTeam = s.fewerMenLeadTeam = s.moreMenLeadTeam = 2;
    s.ownGoalLeadTeam = s.penaltyLeadTeam = 2;
    s.tackleOutcome = 4;
    s.scoreLineId = s.goalLineId = 1887;
    s.clockFlags[0] = 1;
    s.wideShotWord = 1;
    AiAUDIO_resetSpeechUsage();
    // The run of play lives in a record of its own, which the wipe of the audio record above does
    // not reach.
    AiAUDIO_runOfPlay() = AiAudioRunOfPlay{};
    AiAUDIO_runOfPlay().zone = AIZONE_MIDDLE;
}

// Works in three branches: out of play it only stops the zone clock; with a holder it follows
// possession; with a loose ball it looks for a shot past the goalkeeper. A new holder is recorded
// in the step he gets the ball and spoken of only when a later step finds him holding it still or
// again, so a single-step touch that goes straight to another player is not described.
void AiAUDIO_trackBallHolder() {
    AiAudioState& s = AiAUDIO_state();
    if (AI::MATCH_state().phase != AI::PHASE_IN_PLAY) {
        s.zoneTime = 0;
        return;
    }
    const AI::BallState& ball = AI::BALL_get();
    AI::MatchPlayer* holder = ball.owner;
    if (holder) {
        // Any holder ends the loose-ball situation, so the next shot is judged afresh by the
        // branch at the bottom.
        s.goalBoundFlag = s.sideFlagA = s.sideFlagB = s.farFlag = 0;
        const int zone = AiAUDIO_playerZone(holder);
        if (zone == s.zone) {
            s.zoneTime += match_audio_core::stepTicks();
        } else {
            s.zoneTime = 0;
            s.zone = zone;
        }
        if (holder == s.lastHolder) {
            if (!s.holderSeen) {
                s.holderSeen = 1;
                const AiAudioAnalysers& an = AiAUDIO_analysers();
                const bool spoke = an.onPossessionChange && an.onPossessionChange(holder);
                // The general description is only the fallback: when the possession analyser has
                // spoken, a second line for the same moment is held back.
                if (!spoke) AiAUDIO_describeHolder(holder, 0);
                // These marks last only while the fouled-by player himself has the ball, and only
                // if he is in the attacking zone when his possession is first reported.
                if (s.keeperFouledBy != holder) s.keeperFouledBy = nullptr;
                if (s.defenderFouledBy != holder) s.defenderFouledBy = nullptr;
                if (zone != AIZONE_ATTACKING) s.keeperFouledBy = s.defenderFouledBy = nullptr;
            }
            const CrowdExcitement& c = EXCITE_get();
            const AiAudioAnalysers& an = AiAUDIO_analysers();
            if (c.longHolder && c.holdingTicks > 50 && an.onRun) an.onRun(c.longHolder);
            return;
        }
        s.holderSeen = 0;
        const bool otherTeam = !s.lastHolder || s.lastHolder->side != holder->side;
        if (otherTeam) s.zoneTime = 0;
        if (holder->role == 0) {
            s.zoneTime = 0;
            s.attackPassCount = s.groundPassCount = 0;
        }
        if (s.lastHolder && s.lastHolder->side != holder->side)
            s.attackPassCount = s.groundPassCount = 0;
        // A pass counts as completed when the proposed passer was the last holder, the new one is
        // a team-mate and the previous attack state was 6. This must come before lastHolder is
        // overwritten below. The proposal is then dropped whether or not it succeeded.
        const bool completed = s.proposedPasser && s.proposedPasser == s.lastHolder &&
                               s.lastHolder->side == holder->side &&
                               EXCITE_get().previousAttackState == 6;
        s.completedPasser = completed ? s.proposedPasser : nullptr;
        s.lastHolder = holder;
        s.gainPosition = int32_t(holder->body.position.z);
        s.proposedPasser = nullptr;
        return;
    }
    // A loose ball: a shot beating the goalkeeper on its way in.
    const AI::MatchPlayer* kicker = s.lastKicker;
    if (kicker && EXCITE_get().shotInFlight && AI::BALLPATH_isGoalPredicted()) {
        const AI::TeamRecord& opponents = AI::MATCH_team(1 - kicker->side);
        const AI::MatchPlayer* keeper = opponents.goalkeeper;
        if (keeper) {
            const float kz = keeper->body.position.z, kx = keeper->body.position.x;
            // Past the keeper depends on which way his team plays: with direction 1 the ball must
            // have the larger z, otherwise the smaller.
            const bool beyond =
                opponents.direction == 1 ? ball.position.z > kz : ball.position.z < kz;
            if (beyond) {
                // Side and distance are fixed in the first step the ball is past the keeper; later
                // steps of the same flight leave them alone.
                if (!s.goalBoundFlag) {
                    s.goalBoundFlag = 1;
                    const float lateral = std::fabs(ball.position.x - kx);
                    // Closer than 32 sets no side at all. A gap of 40 sets a side flag only, one
                    // of 130 sets farFlag as well.
                    if (lateral >= 32.0f) {
                        // The x test is mirrored between the two ends, so a flag means the same
                        // side relative to the goal: smaller x at positive z and larger x at
                        // negative z both give sideFlagB.
                        if ((ball.position.x < kx && kz > 0) || (ball.position.x > kx && kz < 0))
                            s.sideFlagB = 1;
                        else
                            s.sideFlagA = 1;
                    }
                    if (lateral >= 128.0f) s.farFlag = 1;
                }
                return;
            }
        }
    }
    // Only the latch is released here; the side and far flags keep their values until somebody has
    // the ball.
    s.goalBoundFlag = 0;
}

void AiAUDIO_update() {
    // The award is over once the ball is back in play after it: not every restart posts its
    // taken event (a free kick can restart through the plain set-play kick), and a byte left
    // set would silence the analysers for the rest of the match.
    AiAudioState& s = AiAUDIO_state();
    const AI::MatchState& ms = AI::MATCH_state();
    // The signed difference asks whether the phase changed after the award, and survives a wrap of
    // the tick. With the award at 1000, a change at 1001 clears the byte, while one at 1000 or
    // earlier leaves it set.
    if (s.awardPending && ms.phase == AI::PHASE_IN_PLAY &&
        int32_t(uint32_t(ms.phaseChangeTick) - s.awardTick) > 0)
        s.awardPending = 0;
    // Possession is brought up to date first, so the checks and timers that follow in this step
    // work with the current holder.
    AiAUDIO_trackBallHolder();
    AiAUDIO_stepPendingCheck();
    AiAUDIO_serviceTimers();
    AiAUDIO_stepRunOfPlay();
}

void AiAUDIO_reset() {
    EXCITE_startMatchAudio();
    // The pool has to exist before AiAUDIO_init, whose timer reset would otherwise return without
    // filling the free stack. On later calls the existing blocks are kept and merely reset.
    AiAUDIO_createPools();
    AiAUDIO_init();
}
