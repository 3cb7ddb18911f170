// Restarts, substitutions and the clock: a corner or throw-in given, a penalty or free kick
// taken, the running score of a shoot-out, a substitution, the minutes before the break and the
// end, the added time, and score reminders at fixed points of each half.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/stoppage_support.h"
#include "audio/crowd/crowd_excitement.h"

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/tie_rules.h"

#include <cmath>

namespace restarts {

using namespace stoppage;

// Null until AiAUDIO_setSubstitutionsLeftSource is called; checkClock leaves out the bench remark
// while it is null.
int (*gSubsLeft)(int side) = nullptr;

// Needs a non-null player whose side is 0 or 1, since the other team is found as 1 - side.
// Goalkeepers count too, and null comes back when no opponent is on the pitch.
AI::MatchPlayer* nearestOpponentToBall(const AI::MatchPlayer* p) {
    const AI::TeamRecord& opp = AI::MATCH_team(1 - p->side);
    const Vector3& ball = AI::BALL_get().position;
    AI::MatchPlayer* best = nullptr;
    float bestD = 0.0f;
    for (int i = 0; i < opp.count && i < 11; ++i) {
        AI::MatchPlayer* o = opp.players[i];
        if (!o || o->offPitch) continue;
        const float d =
            AI::GEOM_approxLength2D(o->body.position.x - ball.x, o->body.position.z - ball.z);
        if (!best || d < bestD) best = o, bestD = d;
    }
    return best;
}

// cornerLineToggle is set by the first early corner and cleared by a corner given after the
// opening minutes. The two forms differ only in the last argument, 16 or 4.
bool onCornerAwarded() {
    SituationScope family(SituationFamily::Restart);
    AiAudioState& s = AiAUDIO_state();
    // Only the first corner of the opening minutes gets the early form.
    if (AiAUDIO_isEarlyInMatch() && !s.cornerLineToggle) {
        s.cornerLineToggle = 1;
        AUDIO_postSpeechEvent(14, 3, 1, 0, 16);
        return true;
    }
    if (!AiAUDIO_isEarlyInMatch()) s.cornerLineToggle = 0;
    AUDIO_postSpeechEvent(14, 3, 1, 0, 4);
    return true;
}

// Empties the queues first so that older requests are not spoken with this one, then picks at most
// one line: attack state 8 wins, then a thrower pressed in his own third, then the general line
// unless 748 was the last speech. Each path ends by flushing the queues.
void onThrowInAwarded() {
    SituationScope family(SituationFamily::Restart);
    AiAUDIO_clearQueues();
    const AI::BallState& ball = AI::BALL_get();
    // The ball may have no owner at a throw-in, so the player is taken from the most direct record
    // that is set. He can still be null, which is why the tests below check p.
    AI::MatchPlayer* p = ball.owner           ? ball.owner
                         : ball.previousOwner ? ball.previousOwner
                                              : ball.lastToucher;
    const CrowdExcitement& c = EXCITE_get();
    if (c.attackState == 8) {
        AiAUDIO_queueSpeech(1441, 1, 14, 3, 4, 4, 0);
        AiAUDIO_flushQueues();
        return;
    }
    if (p && inOwnThird(p) && c.attackState != 3) {
        const AI::MatchPlayer* d = nearestOpponentToBall(p);
        if (d && AI::GEOM_approxLength2D(d->body.position.x - ball.position.x,
                                         d->body.position.z - ball.position.z) <= 320.0f) {
            EXCITE_addPlayerRating(2, 1, p);
            AiAUDIO_queueSpeech(839, 1, 1, 2, 1, 16);
            EXCITE_setAttackState(7);
            AiAUDIO_flushQueues();
            return;
        }
    }
    if (!lastSpeechIs(748)) {
        const AI::PitchGeometry& f = AI::FIELD_get();
        const float z = ball.position.z;
        // Out near his own goal: no more than 80 short of his penalty-area line.
        const bool nearOwnGoal = p && (ownGoalZ(p->side) > 0) == (z > 0) &&
                                 std::fabs(z) >= f.halfLength - f.penaltyAreaDepth - 80.0f;
        if (nearOwnGoal)
            AiAUDIO_queueSpeech(1453, 1, 14, 3, 16, 2048, 0);
        else
            AiAUDIO_queueSpeech(1451, 1, 14, 3, 16, 0, 4);
    }
    AiAUDIO_flushQueues();
}

// Queues whatever fits the state of the shoot-out: the score, a remark on a side without a goal,
// what this kick can decide, and last the kick itself. A null taker or a decided shoot-out says
// nothing and leaves the queues alone.
void sayShootoutScore(const AI::MatchPlayer* taker) {
    const AI::ShootOut& so = AI::SHOOTOUT_get();
    if (!taker || (so.flags & AI::SHOOTOUT_DECIDED)) return;
    AiAudioState& s = AiAUDIO_state();
    AiAUDIO_clearQueues();
    // The goals are sorted into higher and lower, so one table row serves both 2-1 and 1-2.
    const int g0 = int(so.goals[0]), g1 = int(so.goals[1]);
    const int h = g0 > g1 ? g0 : g1, l = g0 > g1 ? g1 : g0;
    const int round = so.kickPair;
    // The score is said only when the kick pair has changed since the last call, so the second
    // kick of a pair does not repeat it.
    if (round != s.shootoutRound && h <= 5 && l <= 5 && h > 0) {
        struct Row {
            int h, l, id, arg;
        };
        static constexpr Row kScores[] = {
            {1, 0, 1716, 0x20},   {1, 1, 1717, 0x40},   {2, 0, 1718, 0x80},  {2, 1, 1719, 0x100},
            {2, 2, 1720, 0x200},  {3, 1, 1721, 0x400},  {3, 2, 1722, 0x800}, {3, 3, 1723, 0x1000},
            {4, 3, 1724, 0x2000}, {4, 4, 1725, 0x4000}, {5, 5, 1726, 0x8000}};
        int id = 0, arg = 0;
        for (const Row& r : kScores)
            if (r.h == h && r.l == l) id = r.id, arg = r.arg;
        AiAUDIO_queueSpeech(id, 1, 25, 1, arg);
    }
    // At 5-5 or beyond, such as 6-5, this speaks whatever the round; at 5-4 it also needs a round
    // above 5.
    if (l >= 5 || (h > 4 && round > 5)) AiAUDIO_queueSpeech(1711, 1, 25, 1, 1);
    // In round 0 a side without a goal is no news, so these remarks wait for a later pair.
    if (round != 0) {
        if (h == 0)
            AiAUDIO_queueSpeech(1714, 1, 25, 1, 8);
        else if (so.goals[taker->side] == 0)
            AiAUDIO_queueSpeech(1727, 1, 25, 1, 0x10000);
    }
    if (so.flags & AI::SHOOTOUT_GOAL_WINS) AiAUDIO_queueSpeech(1712, 1, 25, 1, 2);
    if (so.flags & AI::SHOOTOUT_MISS_LOSES) AiAUDIO_queueSpeech(1713, 1, 25, 1, 4);
    // The kick itself is always spoken: it has a queue of its own, after the score.
    AiAUDIO_queueSpeech(901, 2, 2, 2, 256, 0x800000);
    AiAUDIO_flushQueues();
    // Stored last because the score test above compares against the previous value.
    s.shootoutRound = round;
}

// A zero word is ignored. Outside a shoot-out the line is left out if 901 or 902 was the last
// speech, so that the penalty is not spoken of twice running. Attack state 4 is set in either
// case.
void onPenaltyTaken(int32_t word) {
    if (word == 0) return;
    SituationScope family(SituationFamily::Restart);
    AiAudioState& s = AiAUDIO_state();
    if (shootOut()) {
        // 2 is neither side's number, so no team has a goal pending.
        s.goalPendingTeam = 2;
        sayShootoutScore(AI::SHOOTOUT_get().currentKicker);
    } else if (!lastSpeechIs(901) && !lastSpeechIs(902)) {
        AiAUDIO_markSpeechUsed(901);
        AUDIO_postSpeechEvent(2, 2, 256, 0x800000);
    }
    EXCITE_setAttackState(4);
}

void onFreeKickTaken(int32_t flag) {
    if (flag != 0) EXCITE_setAttackState(3);
}

// Counts each substitute, but only the first since the last announcement sets substituteKind: 2
// for a goalkeeper, 1 for an injured player, 0 for one in the injury log, 3 otherwise.
// saySubstitution empties subsPending but leaves subsMade running.
void onSubstituteOn(AI::MatchPlayer* sub) {
    const int side = sideOf(sub);
    if (side == 2) return;
    AiAudioState& s = AiAUDIO_state();
    ++s.subsMade[side];
    ++s.subsPending[side];
    if (s.firstSubstitute) return;
    s.firstSubstitute = sub;
    if (isKeeper(sub)) {
        s.substituteKind = 2;
    } else if (sub->injured) {
        s.substituteKind = 1;
    } else {
        const AI::MatchStatsBlock& st = AI::STATS_get();
        bool marked = false;
        // The count is also held to the log's size, so the loop cannot read past the array.
        for (int i = 0; i < st.injuryCount && i < AI::STATS_INJURY_LOG; ++i)
            if (st.injuryLog[i].side == side && st.injuryLog[i].playerId == sub->playerId)
                marked = true;
        s.substituteKind = marked ? 0 : 3;
    }
}

// Needs firstSubstitute set, as it reads his side; saySubstitution checks that first. The parts
// added never share a bit, so the sums act as flags. With no reason, an outfield player, his
// side's first change and one pending on each side: 4 + 2 + 0x140 + 0x200 = 0x346.
int32_t substitutionFlags(const AiAudioState& s) {
    static constexpr int32_t kReason[11] = {4,      5,     0x100004, 0x80004, 12,     0x8004,
                                            0x1004, 0x804, 0x10004,  0x2004,  0x20004};
    const int r = s.substitutionReason;
    // A reason outside 1 to 10 takes the plain value 4, so the table is never read out of range.
    int32_t f = r >= 1 && r <= 10 ? kReason[r] : 4;
    if (s.substituteKind == 2 || isKeeper(s.firstSubstitute)) f += 0x10;
    const int made = s.subsMade[s.firstSubstitute->side];
    f += made == 1 ? 2 : made == 2 ? 0x400 : made == 3 ? 0x20 : 0;
    const int p0 = s.subsPending[0], p1 = s.subsPending[1];
    if (p0 == 1)
        f += p1 == 1 ? 0x140 : p1 > 1 ? 0x40 : 0;
    else if (p0 > 0 && p1 > 0)
        f += 0x40;
    if (p0 + p1 == 2)
        f += 0x200;
    else if (p0 + p1 > 2)
        f += 0x80;
    return f;
}

bool saySubstitution() {
    SituationScope family(SituationFamily::Restart);
    AiAudioState& s = AiAUDIO_state();
    const AI::MatchState& ms = AI::MATCH_state();
    if (ms.periodSeconds > 4 && s.firstSubstitute && ms.phase != AI::PHASE_PERIOD_START)
        AUDIO_postSpeechEvent(26, 2, 1, substitutionFlags(s));
    // Cleared even when nothing was posted, so changes made around the start of a period are
    // dropped and not announced late.
    s.subsPending[0] = s.subsPending[1] = 0;
    s.firstSubstitute = nullptr;
    s.substitutionReason = 0;
    return true;
}

bool ballNearHalfway(float limit) {
    return std::fabs(AI::BALL_get().position.z) <= limit;
}

// The doubling rule: both sides have scored and one has more than twice the other's less one.
bool lopsided(int s0, int s1) {
    // 4-1 passes, since 2 is less than 3; 3-1 does not, since 2 is not less than 2.
    return s0 > 0 && s1 > 0 && (2 * s1 < s0 - 1 || 2 * s0 < s1 - 1);
}

// Adds up flags whose meaning depends on the period. A 1-1 score gives 0x8000 in period 0; in
// period 1 it gives 0x100, plus 0x2000000 if the aggregate is level without awayLevel set. Periods
// 2 and 3 have a flag only for a level score.
int32_t periodEndFlags() {
    const int period = AI::MATCH_state().period;
    const int s0 = goalsOf(0), s1 = goalsOf(1);
    int32_t f = 0;
    if (period == 0) {
        if (s0 == 0 && s1 == 0)
            f = 0x48000;
        else if (s0 == s1)
            f = 0x8000;
        if (lopsided(s0, s1)) f += 0x20000;
        if (s0 == s1 + 1) f += 0x4000;
    } else if (period == 1) {
        bool awayLevel = false;
        if (AiAUDIO_isLevelOnAggregate(&awayLevel)) f = awayLevel ? 0x1000000 : 0x2000000;
        if (s0 == 0 && s1 == 0)
            f += 0x2100;
        else if (s0 == s1)
            f += 0x100;
        if (lopsided(s0, s1)) f += 0x1000;
        if (s0 == s1 + 1) f += 0x80;
    } else if (s0 == s1) {
        f = period == 2 ? 32 : period == 3 ? 64 : 0;
    }
    return f;
}

// Stamps both clocks: the scaled time holds back the score reminder in checkClock, and the tick
// holds back checkPeriodEnd for 1500 ticks.
void noteClockLine() {
    AiAudioState& s = AiAUDIO_state();
    s.lastClockLineTime = AiAUDIO_scaledClock();
    s.lastAnnounceTick = now();
}

void checkPeriodEnd() {
    AiAudioState& s = AiAUDIO_state();
    const AI::MatchState& ms = AI::MATCH_state();
    // A non-zero periodEndLineTick means the line has been said, which keeps it to once until that
    // field is cleared.
    if (s.periodEndLineTick || ms.period == 4 || !ballNearHalfway(halfLength() / 2) ||
        ms.periodLength <= 0 || ms.phase != AI::PHASE_IN_PLAY)
        return;
    const int t = AiAUDIO_scaledClock();
    // The scaled clock is in seconds of the period, so the line falls between minutes 42 and 43 of
    // a half, or 12 and 13 of an extra-time period.
    if (ms.period <= 1 && (t < 2520 || t > 2580)) return;
    if ((ms.period == 2 || ms.period == 3) && (t < 720 || t > 780)) return;
    if (since(s.lastAnnounceTick) < 1500) return;
    SituationScope family(SituationFamily::Restart);
    AUDIO_postSpeechEvent(3, 5, 1, 0, periodEndFlags(), 0,
                          int32_t(AiAUDIO_ctxScoreSituation(AiAUDIO_getUserSide())));
    s.periodEndLineTick = now();
    noteClockLine();
}

void onAddedTime() {
    const AiAudioState& s = AiAUDIO_state();
    const AI::MatchState& ms = AI::MATCH_state();
    if (since(s.periodEndLineTick) < 400 || !EXCITE_isLateSecondHalf() ||
        !ballNearHalfway(halfLength() / 2) || ms.phase != AI::PHASE_IN_PLAY)
        return;
    const int a = ms.addedSeconds;
    if (a < 60) return;
    // The bands round to the nearest minute: 100 seconds falls in 90 to 149 and gives 128, the
    // two-minute value. From 270 up, one value covers everything.
    const int32_t e = a < 90 ? 32 : a < 150 ? 128 : a < 210 ? 256 : a < 270 ? 512 : 0x8000;
    SituationScope family(SituationFamily::Restart);
    // The added time has no phrase of the story's own: it is said the plain way in a story too.
    postPeriodLine(e, 0, false);
}

// The milestone a scaled time falls in (6: none).
int milestoneOf(int period, int t) {
    if (period <= 1) {
        if (t <= 479) return 6;
        if (t <= 1380) return 2 * period;
        if (t <= 2220) return 2 * period + 1;
        return 6;
    }
    if ((period == 2 || period == 3) && t > 420 && t <= 540) return period + 2;
    return 6;
}

void checkClock() {
    AiAudioState& s = AiAUDIO_state();
    const AI::MatchState& ms = AI::MATCH_state();
    // Speaks only in a lull: the ball within 320 of halfway, play going on and no speech for 150
    // ticks.
    if (!ballNearHalfway(320.0f) || since(AiAUDIO_lastSpeechTick()) < 150 || ms.periodLength <= 0 ||
        ms.phase != AI::PHASE_IN_PLAY)
        return;
    SituationScope family(SituationFamily::Restart);
    const int t = AiAUDIO_scaledClock();
    const int m = milestoneOf(ms.period, t);
    // The bench remark, once: late enough in the second half with all three changes unused.
    if (!s.clockFlags[3] && ms.period == 1 && t > s.subRemarkMinute * 60 && gSubsLeft &&
        gSubsLeft(AiAUDIO_getUserSide()) == 3) {
        // Set before the roll, so the remark gets a single one-in-four chance and is not rolled
        // again at the next check.
        s.clockFlags[3] = 1;
        if (percent() < 25) {
            AUDIO_postSpeechEvent(112, 0);
            s.subRemarkSaid = 1;
        }
    }
    if (m == 6) return;
    // More than 600 scaled seconds must pass between reminders. With a score above 5 nothing is
    // posted, yet the time is still stored, so the next try waits just as long.
    if (t - s.lastClockLineTime > 600) {
        int h = 0, l = 0;
        AiAUDIO_getScores(&h, &l);
        if (h == 0)
            AUDIO_postSpeechEvent(23, 4, 2, 0, 0, 1);
        else if (h <= 5 && l <= 5)
            AUDIO_postSpeechEvent(23, 4, 2, 0, 0, int32_t(AiAUDIO_ctxScoreLine(h, l)));
        s.lastClockLineTime = t;
    }
    if (m == s.milestoneRandom) s.clockFlags[2] = 1;
    // clockFlags[1] lets this mark happen once, however long the clock stays inside the milestone.
    if (m == s.milestoneMark && !s.clockFlags[1]) {
        AiAUDIO_markSpeechUsed(0);
        s.clockFlags[1] = 1;
    }
}

} // namespace restarts

// Only the pointer is kept, so the function must stay valid while checkClock runs; null turns the
// bench remark off.
void AiAUDIO_setSubstitutionsLeftSource(int (*remaining)(int side)) {
    restarts::gSubsLeft = remaining;
}

// The handlers that post speech open their own SituationScope, so they go into the table without a
// wrapper. A new speaking handler must do the same.
void AiAUDIO_installRestartAnalysers() {
    AiAudioAnalysers& an = AiAUDIO_analysers();
    an.onCornerAwarded = &restarts::onCornerAwarded;
    an.onThrowInAwarded = &restarts::onThrowInAwarded;
    an.onPenaltyTaken = &restarts::onPenaltyTaken;
    an.onFreeKickTaken = &restarts::onFreeKickTaken;
    an.onSubstituteOn = &restarts::onSubstituteOn;
    an.saySubstitution = &restarts::saySubstitution;
    an.checkPeriodEnd = &restarts::checkPeriodEnd;
    an.checkClock = &restarts::checkClock;
    an.onAddedTime = &restarts::onAddedTime;
}
