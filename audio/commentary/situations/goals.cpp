// Goals: who took the lead and how, the line for a goalkeeper's goal or an own goal, penalties
// and the shoot-out, and the score announcement a few seconds after the goal.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/play_analysers.h"
#include "audio/commentary/situations/play_common.h"
#include "audio/crowd/crowd_excitement.h"

#include "gamedb/match_context.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "match/rules/tie_rules.h"
#include "platform/maths.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace goals {

using namespace play_common;

// Records what each goal meant and announces the score some time later. AiAUDIO_onGoal works out
// the conceding side, updates the lead records, picks scoreLineId and sets announceTick; penalties
// and shoot-out kicks go on to AiAUDIO_onPenaltyGoal. AiAUDIO_announceScore does nothing until
// that tick is reached with the ball in play, then speaks from the stored state and sets the tick
// back to 0. In scoreLineId the value 1887 means that no line was chosen, and in the team records
// 2 stands for neither side.
constexpr int16_t kNoLine = 1887;
constexpr float kGoalHalfWidth = 201.408f;
constexpr float kGoalHeight = 136.96f;

void setLead(int16_t& record, int team, bool when) {
    // A false condition leaves the record alone, so a lead noted at an earlier goal survives later
    // ones.
    if (when) record = int16_t(team);
}

int cardSum(int side) {
    int n = 0;
    for (const AI::MatchStatsPlayerRow& row : AI::STATS_side(side).rows)
        n += row.cards;
    return n;
}

// The first-goal time windows (scaled seconds, inclusive) and their lines.
struct TimeLine {
    int from, to, speechId;
    int32_t flag;
};
constexpr TimeLine kFirstGoalTimes[] = {
    {0, 50, 1703, 0x200000},     {51, 79, 1686, 16},          {101, 139, 1689, 128},
    {161, 199, 1692, 1024},      {221, 259, 1693, 2048},      {281, 319, 1694, 4096},
    {341, 379, 1695, 8192},      {401, 439, 1696, 0x4000},    {461, 499, 1697, 0x8000},
    {521, 559, 1698, 0x10000},   {581, 619, 1682, 1},         {701, 739, 1683, 2},
    {821, 859, 1684, 4},         {1001, 1039, 1685, 8},       {1181, 1219, 1687, 32},
    {1481, 1519, 1688, 64},      {1781, 1819, 1690, 256},     {2081, 2119, 1691, 512},
    {2301, 2499, 1700, 0x40000}, {2701, 3299, 1699, 0x20000}, {3701, 4299, 1702, 0x100000},
    {4701, 5299, 1701, 0x80000},
};

struct ScoreLine {
    int high, low, speechId;
    int32_t flag;
};
// A side pulling one back (it holds the lower score).
constexpr ScoreLine kPulledBack[] = {
    {2, 1, 1672, 0x80000},    {3, 1, 1673, 0x100000},  {3, 2, 1674, 0x200000},
    {4, 1, 1675, 0x400000},   {4, 2, 1676, 0x800000},  {4, 3, 1677, 0x1000000},
    {5, 1, 1678, 0x2000000},  {5, 2, 1679, 0x4000000}, {5, 3, 1680, 0x8000000},
    {5, 4, 1681, 0x10000000},
};
// Holds every score up to 5-5 with the higher number first. Anything above that must be dealt with
// before the lookup, as AiAUDIO_announceScore does.
constexpr ScoreLine kScores[] = {
    {1, 0, 1652, 1},      {1, 1, 1653, 2},       {2, 0, 1654, 4},          {2, 1, 1655, 8},
    {2, 2, 1656, 0x10},   {3, 0, 1657, 0x20},    {3, 1, 1658, 0x40},       {3, 2, 1659, 0x80},
    {3, 3, 1660, 0x100},  {4, 0, 1661, 0x200},   {4, 1, 1662, 0x400},      {4, 2, 1663, 0x800},
    {4, 3, 1664, 0x1000}, {4, 4, 1665, 0x2000},  {5, 0, 1666, 0x20000000}, {5, 1, 1667, 0x4000},
    {5, 2, 1668, 0x8000}, {5, 3, 1669, 0x10000}, {5, 4, 1670, 0x20000},    {5, 5, 1671, 0x40000},
};

template <size_t N> void queueScoreLine(const ScoreLine (&table)[N], int high, int low) {
    // A score without a row queues nothing. The array is taken by reference so that its length is
    // known to the loop.
    for (const ScoreLine& row : table)
        if (row.high == high && row.low == low) {
            queue(row.speechId, 1, 23, {1, 0, row.flag, 0});
            return;
        }
}

// The scorer's tally line: he has scored more than once in the match and is not sent off.
bool scorerLineAllowed(const AI::MatchPlayer* scorer) {
    const TeamSheetPlayer* entry = AI::PLAYER_getSheetEntry(scorer);
    return entry && entry->stats.goals > 1 && entry->stats.redCards == 0;
}

} // namespace goals

// The order of the arguments matters: the second side must be level or one ahead, so (1, 2) can
// pass and (2, 1) cannot. A shoot-out is ruled out, and so is a two-legged knockout tie beyond
// round 2.
bool AiAUDIO_isCloseFinish(int behind, int ahead) {
    if (std::abs(ahead - behind) > 1 || ahead < behind) return false;
    if (!AiAUDIO_isLateInMatch() && !EXCITE_isExtraTime()) return false;
    if (play_common::shootOut()) return false;
    const MatchContext* c = MATCHCONTEXT_get();
    return !(AiAUDIO_isKnockoutMatch() && c && c->round > 2 && c->legs == 2);
}

void AiAUDIO_scheduleScoreAnnouncement() {
    AiAudioState& s = AiAUDIO_state();
    // Any earlier announcement is dropped first, so when a shoot-out leads to the early return
    // nothing stays scheduled.
    s.announceTick = 0;
    if (play_common::shootOut() && !EXCITE_isExtraTime()) return;
    // Falls due 200, 250 or 300 ticks from now.
    s.announceTick = int32_t(play_common::now() + 200 + 50 * (RAND_next() % 3));
}

void AiAUDIO_onGoal(AI::MatchPlayer* keeper, AI::MatchPlayer* scorer) {
    using namespace play_common;
    AiAudioState& s = AiAUDIO_state();
    // The goal payload names the conceding side's keeper: a scorer of his own side put it into
    // his own net.
    const bool own = AI::RULES_ownGoalPlayer() != nullptr ||
                     (scorer && keeper && scorer->side == keeper->side && scorer != keeper);
    // For an own goal the keeper beaten is the one on the scorer's own side, and the conceding
    // side below is taken from him.
    if (own && scorer) keeper = AI::MATCH_team(scorer->side).goalkeeper;
    // These are reset before the early return, so a goal without a scorer does not leave the
    // previous goal's line or scorer behind.
    s.shotStreak = 0;
    s.scoreLineId = goals::kNoLine;
    s.nearPostFlag = 0;
    s.lastScorer = nullptr;
    if (!scorer || s.awardPending) return;
    s.ownGoal = own ? 1 : 0;
    if (!own) s.lastScorer = scorer;
    s.lastGoalTick = now();
    s.lastGoalPeriodTime = AI::MATCH_state().periodSeconds;
    // The keeper's side is used where there is one. Without him an own goal counts against the
    // scorer's side and any other goal against the opposite side.
    const int conceding = keeper ? keeper->side : own ? scorer->side : 1 - scorer->side;
    const int scoring = 1 - conceding;
    s.goalPendingTeam = s.lastScoringTeam = int16_t(scoring);
    const int sg = goalsOf(scoring), cg = goalsOf(conceding), d = sg - cg;
    if (std::abs(d) > s.maxGoalDifference) s.maxGoalDifference = int16_t(std::abs(d));
    // The side that led early has now been overtaken, so its record is wiped; the own-goal and
    // penalty records go with it if they name the same side.
    if (sg > cg && s.earlyLeadTeam == conceding) {
        s.earlyLeadTeam = 2;
        if (s.ownGoalLeadTeam == conceding) s.ownGoalLeadTeam = 2;
        if (s.penaltyLeadTeam == conceding) s.penaltyLeadTeam = 2;
    }
    const bool close = AiAUDIO_isCloseFinish(cg, sg);
    AiAUDIO_scheduleScoreAnnouncement();
    AiAUDIO_countA(scorer);

    // Returns with scoreLineId still at kNoLine, so the later announcement has no stored line to
    // use after a penalty. The penalty count is held at INT16_MAX so that it cannot overflow.
    if (shootOut() || AI::MATCH_state().restartKind == 4) {
        if (!shootOut() && d == 1) s.penaltyLeadTeam = int16_t(scoring);
        if (s.teamShootoutGoals[scoring] < INT16_MAX) ++s.teamShootoutGoals[scoring];
        AiAUDIO_onPenaltyGoal(keeper, scorer);
        return;
    }

    // How far out the scorer struck it, to the middle of the goal line the keeper defends.
    float fromX = scorer->body.position.x, fromZ = scorer->body.position.z;
    // If he was also the last to kick, the start of the kick is used, as he may have run on since.
    if (scorer == s.lastKicker) fromX = s.kickStart[0], fromZ = s.kickStart[2];
    EXCITE_rateGoal(keeper, scorer,
                    float(int(AI::GEOM_approxLength2D(fromX, fromZ - defendedGoalZ(conceding)))));
    AiAUDIO_clearQueues();

    const AI::BallState& ball = AI::BALL_get();
    if (own) {
        if (d == 1) s.ownGoalLeadTeam = int16_t(scoring);
        const bool keeperNotOnBall = !keeper || ball.owner != keeper;
        const bool notKeepersOwnKick = scorer != keeper || s.lastKicker != keeper;
        const bool deflected = EXCITE_get().ballEvent == EXBALL_OWN_THIRD_134 ||
                               (s.lastKicker && keeper && s.lastKicker->side != keeper->side &&
                                (!ball.owner || ball.owner->side != keeper->side));
        if (!(keeperNotOnBall && notKeepersOwnKick && deflected)) {
            if (goals::cardSum(scorer->side) > 1) AiAUDIO_clearQueue(2);
            queue(1344, 3, 9, {1});
        }
        AiAUDIO_clearQueue(1);
        AiAUDIO_markSpeechUsed(1204);
        return;
    }

    if (keeper && keeper->side != scorer->side) {
        // These records describe a goal that has just put the side one ahead. At 2-1 with fewer
        // men fewerMenLeadTeam is set, but at 3-1 neither record of the numbers changes.
        const int mine = AI::MATCH_team(scoring).count, theirs = AI::MATCH_team(conceding).count;
        goals::setLead(s.fewerMenLeadTeam, scoring, d == 1 && mine < theirs);
        goals::setLead(s.moreMenLeadTeam, scoring, d == 1 && mine > theirs);
        goals::setLead(s.earlyLeadTeam, scoring, sg == 1 && cg == 0 && AiAUDIO_isEarlyInMatch());
        goals::setLead(s.lateLeadTeam, scoring, d == 1 && AiAUDIO_isLateInMatch());
    }

    // A goalkeeper's goal (a set piece's is told as any other goal).
    if (scorer->role == 0 && scorer != keeper && attackState() != 2 && attackState() != 3) {
        AiAUDIO_clearQueue(1);
        // Checks by the sign of z that the ball is at the end he attacks; if not, he gets 1204,
        // the line own goals use as well.
        const bool attackedEnd = (ball.position.z < 0.0f) == (attackedGoalZ(scorer->side) < 0.0f);
        if (!attackedEnd)
            AiAUDIO_markSpeechUsed(1204);
        else
            AiAUDIO_markSpeechUsed(close          ? 1195
                                   : sg + cg == 1 ? 1199
                                   : d > 2        ? 1205
                                   : d < -2       ? 1206
                                                  : 1198);
        return;
    }

    const bool late = AiAUDIO_isLateInMatch();
    // Only chosen here and used later by AiAUDIO_announceScore. The difference is the one after
    // the goal, so a late equaliser has d at 0 and takes 1227, while the last branch is for a lead
    // of two or more.
    if (d == 1)
        s.scoreLineId = late ? 1226 : 1231;
    else if (d == 0)
        s.scoreLineId = late ? 1227 : 1232;
    else if (d == -1)
        s.scoreLineId = late ? 1228 : 1251;
    else if (d < -1)
        s.scoreLineId = late ? 1225 : 1252;
    else
        s.scoreLineId = late ? 1229 : 1222;
    if (close)
        AiAUDIO_clearQueues();
    else
        AiAUDIO_clearQueue(1);
}

void AiAUDIO_onPenaltyGoal(AI::MatchPlayer* keeper, AI::MatchPlayer* scorer) {
    using namespace play_common;
    AiAudioState& s = AiAUDIO_state();
    EXCITE_addPlayerRating(-1, 1, keeper);
    EXCITE_addPlayerRating(5, 0, scorer);
    if (!scorer) return;
    if (shootOut() && (AI::SHOOTOUT_get().flags & AI::SHOOTOUT_DECIDED)) {
        // Once the shoot-out is decided this kick gets no line of its own. The flag is raised only
        // from 0, so a value already there is not overwritten.
        if (!s.pendingShootoutLine) s.pendingShootoutLine = 1;
        return;
    }
    AiAUDIO_clearQueues();
    const int k = EXCITE_get().ballEvent;
    const int team = scorer->side;
    const bool lead = AiAUDIO_isCloseFinish(goalsOf(1 - team), goalsOf(team));
    const AI::BallState& ball = AI::BALL_get();
    const float speed =
        std::sqrt(ball.velocity.x * ball.velocity.x + ball.velocity.y * ball.velocity.y +
                  ball.velocity.z * ball.velocity.z);
    if (k == EXBALL_CROSSBAR) {
        queue(1514, 1, 16, {4, 0x4000000});
        if (lead) queue(668, 2, 41, {1, 256});
    } else if (k == EXBALL_POST) {
        queue(1516, 1, 16, {4, 0x10000000});
        if (lead) queue(668, 2, 41, {1, 256});
    } else if (k == EXBALL_KEEPER_133 || (!ball.owner && ball.previousOwner == scorer)) {
        queue(1515, 1, 16, {4, 0x8000000});
        if (lead) queue(661, 2, 41, {1, 2});
    } else if (ball.position.y >= goals::kGoalHeight * 2.0f / 3.0f &&
               std::fabs(ball.position.x) >= goals::kGoalHalfWidth / 2.0f && speed > 10.0f) {
        // High and wide: the ball is at least about 91.3 up (two thirds of 136.96) and about 100.7
        // from the middle (half of 201.408), and is still moving faster than 10.
        queue(1518, 1, 16, {4, 0x40000000});
        if (lead)
            queue(669, 2, 41, {1, 512});
        else
            queue(661, 2, 41, {1, 2});
    } else if (ball.position.y < 32.0f && speed >= 20.0f) {
        // Low and hard: under 32 in height at a speed of 20 or more. Slower or mid-height balls
        // fall through to the two general lines.
        queue(1513, 1, 16, {4, 0x2000000});
        if (lead) queue(661, 2, 41, {1, 2});
    } else if (lead) {
        queue(1510, 1, 16, {4, 0x400000});
    } else {
        queue(1509, 1, 16, {4, 8192});
    }
    if (!shootOut()) {
        // The scorer's side's standing after the goal, by the stage of the match.
        const AI::MatchState& ms = AI::MATCH_state();
        // Column 0 serves periods other than 1 and 3. In those two it is 1 until more than 70
        // percent of the period has gone, then 2: with a length of 2700 the change comes after
        // 1890 seconds.
        int column = 0;
        if (ms.period == 1 || ms.period == 3)
            column = ms.periodLength > 0 && ms.periodSeconds * 10 > ms.periodLength * 7 ? 2 : 1;
        const int d = goalsOf(team) - goalsOf(1 - team);
        // One slot is filled, chosen by the goal difference, and the column picks its bit. The
        // rows follow the column order and not the size of the bits: level in column 2 puts 0x80
        // in a[1].
        int32_t a[4] = {0, 0, 0, 0};
        if (d < -1) {
            static constexpr int32_t kRow[3] = {8, 0x20, 0x10};
            a[1] = kRow[column];
        } else if (d == -1) {
            static constexpr int32_t kRow[3] = {0x1000, 0x4000, 0x2000};
            a[0] = kRow[column];
        } else if (d == 0) {
            static constexpr int32_t kRow[3] = {0x40, 0x100, 0x80};
            a[1] = kRow[column];
        } else if (d == 1) {
            static constexpr int32_t kRow[3] = {0x8000, 0x20000, 0x10000};
            a[2] = kRow[column];
        } else {
            static constexpr int32_t kRow[3] = {1, 4, 2};
            a[3] = kRow[column];
        }
        AUDIO_postSpeechEvent(24, 5, 2, a[0], a[1], a[2], a[3]);
    }
    AiAUDIO_flushQueues();
}

void AiAUDIO_announceScore() {
    using namespace play_common;
    AiAudioState& s = AiAUDIO_state();
    // The signed difference keeps the test right when the tick counter wraps: at 1000 with the
    // announcement due at 1200 it is -200, so it waits. Out of play the tick is kept, and the
    // score is told once play goes on.
    if (s.announceTick == 0 || phase() != AI::PHASE_IN_PLAY ||
        int32_t(now() - uint32_t(s.announceTick)) < 0)
        return;
    s.lastClockLineTime = AiAUDIO_scaledClock();
    s.lastAnnounceTick = now();
    const AI::MatchState& ms = AI::MATCH_state();
    // Towards the end of period 0 the announcement is dropped for good, not put off.
    if (ms.period == 0 && AiAUDIO_scaledClock() > 2639) {
        s.announceTick = 0;
        return;
    }
    int high = 0, low = 0;
    AiAUDIO_getScores(&high, &low);
    // Also true when the scores are level, so an equaliser is never taken for a side pulling one
    // back.
    const bool scorerHigh = goalsOf(s.lastScoringTeam) == high;
    if (AiAUDIO_isLateInMatch() || s.addedTimeFlag) {
        // Late on, the score tables are not used: only the line chosen at the goal is marked, and
        // an own goal or a penalty passes without one.
        if (!s.ownGoal && s.scoreLineId != goals::kNoLine) AiAUDIO_markSpeechUsed(s.scoreLineId);
        s.announceTick = 0;
        return;
    }
    if (s.ownGoal) {
        // Level, one ahead, further ahead, or still behind, as seen from the side that gained the
        // goal: an own goal that makes it 2-1 to them gives 0x8000000.
        const int32_t f = high == low                     ? 0x2000000
                          : high - low == 1 && scorerHigh ? 0x8000000
                          : high - low > 1 && scorerHigh  ? 0x4000000
                                                          : 0x10000000;
        AUDIO_postSpeechEvent(23, 4, 1, f, 0, 0);
        s.announceTick = 0;
        return;
    }
    if (percent() < 20 && s.scoreLineId != goals::kNoLine) {
        AiAUDIO_markSpeechUsed(s.scoreLineId);
        s.announceTick = 0;
        return;
    }
    if (high > 5 || low > 5) {
        // Past five goals only the shape of the score is told: 6-3 counts as near (2 * 3 >= 6),
        // while 6-2 does not and goes by whether the leading side scored.
        const int32_t f = 2 * low >= high ? 0x400000 : scorerHigh ? 0x1000000 : 0x800000;
        AUDIO_postSpeechEvent(23, 4, 1, f, 0, 0);
    } else if (s.goalPendingTeam != 2) {
        AiAUDIO_clearQueues();
        if (high == 1 && low == 0 && ms.periodLength > 0) {
            const int t = int(int64_t(s.lastGoalPeriodTime) * 2700 / ms.periodLength);
            for (const goals::TimeLine& w : goals::kFirstGoalTimes)
                if (t >= w.from && t <= w.to) {
                    queue(w.speechId, 1, 23, {1, w.flag, 0, 0});
                    break;
                }
        }
        if (AiAUDIO_getQueueCount(1) == 0) {
            // Only when the scoring side still has the lower score: 3-1 gives 1673 if the side
            // behind scored and 1658 if the leaders did.
            if (high > 1 && low > 0 && !scorerHigh)
                goals::queueScoreLine(goals::kPulledBack, high, low);
            else
                goals::queueScoreLine(goals::kScores, high, low);
        }
        AiAUDIO_flushQueues();
    }
    // Two clear in a league-like stage: where the scoring side stands in its season.
    AiAUDIO_clearQueues();
    const MatchContext* c = MATCHCONTEXT_get();
    const int stage = seasonStage(s.lastScoringTeam);
    if (AiAUDIO_isKnockoutMatch() && c && c->round == 2 && high - low > 1 && scorerHigh &&
        stage >= 0) {
        static constexpr struct {
            int id;
            int32_t flag;
        } kSeason[5] = {
            {573, 8192}, {579, 0x80000}, {581, 0x200000}, {575, 0x8000}, {577, 0x20000}};
        queue(kSeason[stage].id, 1, 37, {2, kSeason[stage].flag, 0});
    }
    // The season line has priority. The event for the scorer's tally is posted only without it,
    // and only if his side holds the higher or level score.
    if (AiAUDIO_getQueueCount(1) != 0) {
        AiAUDIO_flushQueues();
    } else if (s.lastScorer && goals::scorerLineAllowed(s.lastScorer) &&
               goalsOf(s.lastScorer->side) == high) {
        AUDIO_postSpeechEvent(105, 1, s.lastScorer->playerId);
    }
    // Closes the announcement, so each goal is told at most once.
    s.announceTick = 0;
}
