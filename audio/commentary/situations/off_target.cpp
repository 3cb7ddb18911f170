// Shots off target and the woodwork: how far a shot missed, where it came from, what the miss
// means for the shooter's tally and the score; a penalty or shoot-out kick that misses; and the
// goal kick when the ball went out without a shot.
#include "audio/commentary/commentary.h"
#include "audio/commentary/commentary_state.h"
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/stoppage_support.h"
#include "audio/crowd/crowd_excitement.h"

#include "gamedb/match_context.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/rules/tie_rules.h"
#include "system/settings_database.h"

#include <cmath>
#include <cstring>

namespace off_target {

using namespace stoppage;

// Distances here are in pitch units, with x measured across the pitch from the middle and z along
// it from the halfway line. A shot at exactly 2160 already counts as long range, since the tests
// are d >= kFar and d < kFar.
constexpr float kFar = 2160.0f; // beyond it a shot is from long range
constexpr float kBoxHalfWidth = 1056.0f;
constexpr float kGoalAreaHalfWidth = 480.0f;

float goalHalfWidth() {
    return AI::FIELD_get().goalWidth / 2.0f;
}
float goalHeight() {
    return AI::FIELD_get().crossbarHeight;
}

// The goal line the kick faced: the end on the side of the pitch it was struck from.
float facedGoalZ(const AiAudioState& s) {
    return s.kickStart[2] >= 0.0f ? halfLength() : -halfLength();
}

// Straight-line distance over the ground from the kick to the middle of the goal line. A kick from
// x = 300, 400 units short of the line, gives 500.
float shotDistance(const AiAudioState& s) {
    return std::hypot(s.kickStart[0], s.kickStart[2] - facedGoalZ(s));
}

// True when the side attacks the goal at the end of this z.
bool attacksEnd(int side, float z) {
    // A side with direction 1 attacks the negative z end. The comparison of two booleans also
    // covers the other side: with another direction it holds when z is zero or positive.
    return (AI::MATCH_team(side).direction == 1) == (z < 0.0f);
}

const AiAudioPlayerCounters* countersOf(const AI::MatchPlayer* p) {
    // The side must be 0 or 1 and the index below 18 before either is used as a subscript. Callers
    // have to handle the null result; onShotWide counts it as three zeros.
    if (!p || p->side < 0 || p->side > 1 || p->index < 0 || p->index >= 18) return nullptr;
    return &AiAUDIO_state().teams[p->side].players[p->index];
}

bool isEnglish() {
    return std::strcmp(commentary::speech().language, "eng") == 0;
}

bool isPenalty() {
    return EXCITE_get().attackState == 4 || AI::MATCH_state().restartKind == 4;
}

// A side's goals less the other side's.
int lead(int side) {
    return goalsOf(side) - goalsOf(1 - side);
}

// The miss class of a shot that went wide of the post, by how far and where it was struck from.
int wideClass(const AI::MatchPlayer* p, const AiAudioState& s, float exitX) {
    // w is how far outside the post the ball crossed. The tolerance depends on where the shot came
    // from: the better the position, the smaller the miss that counts as a bad one. Results run
    // from 0 (close) to 3, and 3 is kept for shots from right in front of goal.
    const float gw = goalHalfWidth(), H = halfLength();
    const float w = std::fabs(exitX) - gw;
    const float kx = std::fabs(s.kickStart[0]), kz = std::fabs(s.kickStart[2]);
    const bool attacking = inAttackingThird(p);
    float m = 0.0f;
    if (attacking && kz >= H - 576.0f && kx <= gw)
        m = 128.0f;
    else if (attacking && kz >= H - 400.0f && kx <= kGoalAreaHalfWidth)
        m = 144.0f;
    // With m = 144, a miss by 60 gives 0, by 140 gives 1 and by 150 gives 3. Class 2 cannot come
    // from this line, so callers can tell a bad miss from close in (3) from a bad miss elsewhere
    // (2).
    if (m > 0.0f) return w <= 64.0f ? 0 : w <= m ? 1 : 3;
    if (attacking && kx <= kBoxHalfWidth) return w <= 80.0f ? 0 : w <= 160.0f ? 1 : 2;
    // Reached by shots from outside the width of the box or from outside the attacking third.
    // Despite its name, close asks for at least 288 units between kick and goal line; nearer the
    // line the angle is tighter, so the wider bands of 112 and 224 apply.
    const bool close = attacking && kz <= H - 288.0f;
    const float t = close ? 96.0f : 112.0f, u = close ? 192.0f : 224.0f;
    return w <= t ? 0 : w <= u ? 1 : 2;
}

// Puts a line about the shooter on queue 2. The callers here set a single bit, in either a or b,
// and leave the other argument zero.
void queueShooter(int id, int a, int b) {
    AiAUDIO_queueSpeech(id, 2, 39, 3, 1, a, b);
}

// Zero means "has not happened" to within(), so clearing these ticks stops one run or box pass
// from colouring the lines of a later shot. The ticks of saves and woodwork hits are left alone.
void clearRunTicks(AiAudioState& s) {
    s.clearRunTick = s.throughOnKeeperTick = s.beatenPlayerTick = 0;
    s.boxPassTicks[0] = s.boxPassTicks[1] = s.boxPassTicks[2] = 0;
    s.keeperLostBallTick = 0;
}

// The zero test has to come first: a tick that was never set must not pass as recent early in the
// match. The window is inclusive, so an event exactly 200 ticks ago is within 200.
bool within(uint32_t tick, uint32_t window) {
    return tick != 0 && since(tick) <= window;
}

// A kick from a tight angle: no more than 288 units from a goal line and at least 560 from the
// middle of the pitch. Absolute values make it work at both ends.
bool kickedFromByline(const AiAudioState& s) {
    return std::fabs(s.kickStart[2]) >= halfLength() - 288.0f &&
           std::fabs(s.kickStart[0]) >= kGoalAreaHalfWidth + 80.0f;
}

// What a miss means in a league table (queue 5), from the user's side's place v and the side's
// best (c1) and worst (c6) places it can still reach and those after a draw (c2, c5): clear of
// what it can reach, below it, level within the places a draw keeps, or one behind inside them.
void queueLeagueLine(int side) {
    const int v = AiAUDIO_getTablePosition();
    if (v == MATCHCONTEXT_UNKNOWN) return;
    // The added one shifts the bounds: v < c(1) also accepts a v equal to the value looked up for
    // 1, while v >= c(6) needs a v above the value looked up for 6.
    auto c = [side](int n) { return AiAUDIO_getTablePlaceValue(side, n) + 1; };
    auto league = [](int id, int32_t b) { AiAUDIO_queueSpeech(id, 5, 39, 3, 4, 0, b); };
    const int lead = goalsOf(side) - goalsOf(1 - side);
    if (v < c(1))
        league(635, 0x80000);
    else if (v >= c(6))
        league(636, 0x100000);
    else if (lead == 0 && !shootOut() && v >= c(2) && v < c(5))
        league(633, 0x20000);
    else if (lead == -1)
        league(633, 0x20000);
}

// What a miss means in a competition (queue 5): the league table, or in a cup tie how many the
// side still needs, a tie level on aggregate and away goals, and the first leg's result early in
// a second leg.
void queueCompetitionLines(int side) {
    // Nothing is queued while the match is goalless. Kinds up to 2 go to the league lines, and
    // everything after this point is for cup ties.
    if ((goalsOf(0) == 0 && goalsOf(1) == 0) || !competitionActive()) return;
    if (competitionKind() <= 2) return queueLeagueLine(side);
    auto cup = [](int id, int32_t b) { AiAUDIO_queueSpeech(id, 5, 39, 3, 2, 0, b); };
    const int needed = goalsStillNeeded(side);
    if (needed >= 2)
        cup(630, 2048);
    else if (needed == 1)
        cup(631, 4096);
    int home = 0, away = 0;
    // Without a first leg there is nothing further to compare. A line queued above for the goals
    // still needed stays in the queue.
    if (!AiAUDIO_getFirstLegGoals(&home, &away)) return;
    const int mine = side == 0 ? home : away, theirs = side == 0 ? away : home;
    bool awayLevel = false;
    if (AiAUDIO_isLevelOnAggregate(&awayLevel) && awayLevel) cup(632, 8192);
    // In the first period the score now is set beside the first leg from this side's view. Behind
    // 0-1 after a 1-1 first leg gives lead -1 and mine equal to theirs, hence 637. Leading after
    // losing the first leg matches no branch.
    if (AI::MATCH_state().period == 0) {
        const int lead = goalsOf(side) - goalsOf(1 - side);
        if (lead > 0 && mine >= theirs)
            cup(639, 0x10000);
        else if (lead < 0 && mine <= theirs)
            cup(637, 0x4000);
        else if (lead == 0)
            cup(638, 0x8000);
    }
}

// Where a league season stands for a side that misses while behind (queue 5): the last round,
// the first, the early rounds, the run-in or the middle of the season.
void queueSeasonLine(int side) {
    const MatchContext* c = MATCHCONTEXT_get();
    const int k = competitionKind();
    // The season line is a filler: it needs queue 5 empty, so a line about the table takes
    // precedence, and it waits for the second period and a draw below 75.
    if (!c || AiAUDIO_getQueueCount(5) != 0 || (k != 1 && k != 2) || AI::MATCH_state().period < 1 ||
        percent() >= 75)
        return;
    const int stage = seasonStage(side);
    if (stage < 0) return;
    static constexpr struct {
        int id;
        int32_t flag;
    } kLines[5] = {{572, 4096}, {578, 0x40000}, {580, 0x100000}, {574, 0x4000}, {576, 0x10000}};
    // The stage is used directly as a subscript, so the order of kLines has to match the numbering
    // of seasonStage, which must stay below 5.
    const auto& l = kLines[stage];
    AiAUDIO_queueSpeech(l.id, 5, 37, 3, 2, l.flag, 0);
}

// The score line of a miss (queue 4), as the shooter's side sees it.
void queueScoreLine(int j, bool far, bool nearMiss) {
    // The draw is made only when queue 5 is empty. A competition line already waiting there wants
    // a score line in front of it, so chance does not drop it.
    if (AiAUDIO_getQueueCount(5) == 0 && percent() >= 60) return;
    if (isExtraTime()) return;
    struct Pick {
        int id, arg;
    };
    // An id of -1 means no line. The situations are tried in order: late in the match, bad miss,
    // near miss, then the rest. A lead of exactly one has no line after a bad or a near miss, but
    // does have one late on and in the last case.
    Pick pick{-1, 0};
    if (AiAUDIO_isLateInMatch()) {
        pick = j == 0    ? Pick{1365, 32}
               : j == -1 ? Pick{1364, 16}
               : j > 0   ? Pick{1366, 64}
                         : Pick{1367, 128};
    } else if (far) {
        pick = j == 0    ? Pick{1371, 2048}
               : j == -1 ? Pick{1370, 1024}
               : j < -1  ? Pick{1369, 512}
               : j >= 2  ? Pick{1368, 256}
                         : Pick{-1, 0};
    } else if (nearMiss) {
        pick = j == 0    ? Pick{1362, 4}
               : j == -1 ? Pick{1363, 8}
               : j < -1  ? Pick{1361, 2}
               : j >= 2  ? Pick{1360, 1}
                         : Pick{-1, 0};
    } else {
        pick = j == 0    ? Pick{1373, 8192}
               : j == -1 ? Pick{1372, 4096}
               : j > -1  ? Pick{1374, 0x4000}
                         : Pick{1375, 0x8000};
    }
    if (pick.id >= 0) AiAUDIO_queueSpeech(pick.id, 4, 11, 1, pick.arg);
    // Lines in queue 5 follow on from a score line. If queue 4 stayed empty, as after a bad miss
    // by a side one goal up, they are dropped too.
    if (AiAUDIO_getQueueCount(4) == 0) AiAUDIO_clearQueue(5);
}

// Fills the queues for a miss from open play; checkShotWide clears them before the call and
// flushes them after it. The kind of miss goes to queue 1, the shooter to queue 2, tallies to 3
// and 4, the score to 4 and the competition or season to 5. The player must not be null.
void onShotWide(AI::MatchPlayer* p) {
    AiAudioState& s = AiAUDIO_state();
    const AI::BallState& ball = AI::BALL_get();
    const CrowdExcitement& c = EXCITE_get();
    const int side = p->side;
    const int j = lead(side);
    // Counts shots in a row by one side. A shot by the other side starts again at 1, and a hit on
    // the woodwork sets the count to 0.
    s.shotStreak = s.lastShotTeam == side ? int16_t(s.shotStreak + 1) : int16_t(1);
    s.lastShotTeam = int16_t(side);
    s.missClass = 999;

    const float gw = goalHalfWidth(), gh = goalHeight();
    const float exitX = ball.position.x, exitY = ball.position.y;
    const bool wide = std::fabs(exitX) >= gw;
    // Classes 0 to 3 are wide misses at or below bar height, 4 is over the bar between the posts
    // and 5 is both over and wide. 999 remains when the ball was neither wide nor over.
    int cls = wide ? wideClass(p, s, exitX) : 999;
    if (exitY > gh) cls = wide ? 5 : 4;
    s.missClass = int16_t(cls);
    const float d = shotDistance(s);
    const bool lofted = c.attackState == 1 || (s.lastKicker == p && (s.kickKind & 8));
    const bool curled = (s.kickKind & 0x30) != 0;
    const bool longRange = d >= kFar && c.attackState != 2;
    // Up to 48 units above the bar is a near miss. It earns the shooter a point, where a ball both
    // high and wide costs him three.
    const bool overNear = cls == 4 && exitY <= gh + 48.0f;

    int id = -1, arg = 0;
    if (cls == 4) {
        if (overNear) EXCITE_addPlayerRating(1, 0, p);
        if (lofted)
            id = 1349, arg = 2;
        else if (curled)
            id = 1381, arg = 0x10000;
        else if (!overNear && longRange)
            id = 1359, arg = 2048;
        else if (overNear)
            id = 1357, arg = 512;
        else
            id = 1378, arg = 8192;
    } else if (cls == 5) {
        EXCITE_addPlayerRating(-3, 0, p);
        if (curled)
            id = 1381, arg = 0x10000;
        else if (longRange)
            id = 1359, arg = 2048;
        else
            id = 1351, arg = 8;
    } else {
        // Wide misses are rated by class: 0 gains a point, 2 and 3 lose three, and the rest,
        // including the unclassified 999, lose one.
        EXCITE_addPlayerRating(cls == 0 ? 1 : cls == 2 || cls == 3 ? -3 : -1, 0, p);
        if (c.attackState == 1)
            id = 1350, arg = 4;
        else if (curled)
            id = 1381, arg = 0x10000;
        else if (cls != 0 && longRange)
            id = 1359, arg = 2048;
        else if (cls == 0)
            id = 1358, arg = 1024;
        else if (cls == 1)
            id = 1380, arg = 0x8000;
        else if (cls == 2 || cls == 3)
            id = 1379, arg = 0x4000;
    }
    if (id >= 0) AiAUDIO_queueSpeech(id, 1, 10, 1, arg);
    // far and nearMiss are not opposites. Class 1, a ball well over the bar and the unclassified
    // case are neither, and fall to the last group of score lines.
    bool far = cls == 2 || cls == 3 || cls == 5;
    const bool nearMiss = cls == 0 || overNear;
    // Through on the keeper and the chance gone begging: the English commentary has a line
    // for it that outweighs the rest.
    if ((within(s.throughOnKeeperTick, 200) || within(s.clearRunTick, 200)) && nearMiss &&
        isEnglish()) {
        AiAUDIO_clearQueues();
        AiAUDIO_queueSpeech(1348, 1, 10, 1, 1);
        // Although the ball went close, the wasted chance is treated from here on as a bad miss.
        // That holds back the lines meant for good efforts and picks the score line for a bad
        // miss, as queueScoreLine tests far before nearMiss.
        far = true;
    }

    const AiAudioPlayerCounters* pc = countersOf(p);
    const int A = pc ? pc->a : 0, B = pc ? pc->b : 0, C = pc ? pc->c : 0;
    const int all = A + B + C;
    // In attack state 3 one line from this group is chosen by how bad the miss was and from what
    // distance. The lines about the run, the save and the pace of the shot are skipped, and the
    // run ticks are not cleared.
    if (c.attackState == 3) {
        if (!far)
            queueShooter(608, 2048, 0);
        else if (d >= kFar)
            queueShooter(600, 8, 0);
        else
            queueShooter(607, 1024, 0);
    } else {
        if (s.shotDetail & 2) queueShooter(654, 0, 32);
        if (far && (s.shotDetail & 8)) queueShooter(616, 0x80000, 0);
        if (s.shotDetail & 0x20) queueShooter(617, 0x100000, 0);
        if (cls == 3) queueShooter(609, 4096, 0);
        if (cls == 2) queueShooter(600, 8, 0);
        if (within(s.clearRunTick, 200))
            queueShooter(619, 0, 1);
        else if (!far && d < kFar && cls == 0)
            queueShooter(608, 2048, 0);
        // The speed is that of the ball as it goes out, in all three dimensions, not the speed at
        // the moment of the kick.
        const float speed =
            std::sqrt(ball.velocity.x * ball.velocity.x + ball.velocity.y * ball.velocity.y +
                      ball.velocity.z * ball.velocity.z);
        if (speed >= 38.0f && c.attackState != 1) queueShooter(610, 8192, 0);
        if (p->injured) queueShooter(611, 0x4000, 0);
        if (AI::MATCH_state().period == 0) {
            if (!far && all == 1) queueShooter(605, 256, 0);
            if (AiAUDIO_getTeamCount(side) == 1) {
                if (AiAUDIO_getTeamCount(1 - side) == 0)
                    queueShooter(604, 128, 0);
                else
                    queueShooter(603, 64, 0);
            }
        }
        // Holds only if the shooter is the player last followed on a run. The strongest chance
        // comes first: a clear run, then through on the keeper, then a beaten defender.
        if (s.dribbler == p) {
            if (within(s.clearRunTick, 200))
                queueShooter(619, 0, 1);
            else if (within(s.throughOnKeeperTick, 200))
                queueShooter(606, 512, 0);
            else if (!far && within(s.beatenPlayerTick, 300))
                queueShooter(598, 2, 0);
        }
        // The first box pass tick is stamped by AiAUDIO_onPassCompleted in attack state 2. The
        // line also needs the ball more than 128 units outside the post.
        if (within(s.boxPassTicks[0], 300) && std::fabs(exitX) > gw + 128.0f)
            queueShooter(599, 4, 0);
        if (within(s.keeperLostBallTick, 250)) queueShooter(613, 0x10000, 0);
        // Has to follow the tests above, which still read these ticks.
        clearRunTicks(s);
        if (within(s.lastSaveTick, 300)) queueShooter(612, 0x8000, 0);
    }
    if (B == all && B >= 3) queueShooter(620, 0x400000, 0);
    if (A == 0 && all >= 5 && !far) queueShooter(621, 0x800000, 0);
    // The two chains are independent, so B = 4 and A = 2 queue both 624 and 627. There are
    // deliberate gaps: B = 3 has no line here, nor has A of 3 or more after a bad miss.
    if (d < kFar) {
        const bool late = AiAUDIO_isLateInMatch();
        if (B >= 8)
            queueShooter(625, 0x8000000, 0);
        else if (B >= 4)
            queueShooter(624, 0x4000000, 0);
        else if (B == 2 && !late)
            queueShooter(623, 0x2000000, 0);
        else if (B == 1 && all >= 2 && !far && !late)
            queueShooter(622, 0x1000000, 0);
        if (A >= 6 && !far)
            queueShooter(629, int32_t(0x80000000u), 0);
        else if (A >= 3 && A <= 5 && !far)
            queueShooter(628, 0x40000000, 0);
        else if (A == 2)
            queueShooter(627, 0x20000000, 0);
        else if (A == 1)
            queueShooter(626, 0x10000000, 0);
    }
    // A tally may replace the lines about the shooter. With B = 4, teamB = 9 and a second draw of
    // 30 it uses 810 and counts 9; with teamB = 6 it uses 809 and counts 4.
    if (A == 0 && B > 2 && far && percent() <= 33) {
        const int teamB = AiAUDIO_getTeamCountB(side);
        int count = B;
        if (teamB < 7 || percent() > 50) {
            AiAUDIO_queueSpeech(809, 3, 48, 1, 4);
        } else {
            AiAUDIO_queueSpeech(810, 3, 48, 1, 8);
            count = teamB;
        }
        int tallyId = -1, tallyType = 13, tallyArg = 0;
        // When a line exists for the number, queue 2 is emptied and the function returns, so no
        // competition or score line competes with the tally. Otherwise the line in queue 3 stays
        // and the usual ones follow.
        if (AiAUDIO_getCountLine(count, &tallyId, &tallyType, &tallyArg)) {
            AiAUDIO_clearQueue(2);
            AiAUDIO_queueSpeech(tallyId, 4, tallyType, 1, tallyArg);
            if (percent() < 60) AiAUDIO_queueSpeech(811, 5, 49, 1, 2);
            return;
        }
    }
    if (kickedFromByline(s) && !far) queueShooter(650, 0, 2);
    if (far && j < 1 && s.shotStreak > 1 && s.routTeam == 2) queueShooter(652, 0, 8);
    const int weather = SettingsDatabase::Instance().GetInt("OPTIONS/WEATHER", 0);
    // With weather 1 a miss that was not bad gets a line chosen by period. In other weather the
    // line needs a ball above 160, a draw below 25 and a distance of at least 480.
    if (weather == 1 && !far) {
        if (AI::MATCH_state().period > 0)
            queueShooter(653, 0, 16);
        else
            queueShooter(655, 0, 64);
    } else if (weather != 1 && percent() < 25 && exitY > 160.0f && !far) {
        if (d >= 1920.0f)
            queueShooter(657, 0, 256);
        else if (d >= 480.0f)
            queueShooter(656, 0, 128);
    }
    // The order matters. Competition lines go into queue 5 first, the season line joins only if
    // that is still empty, and the score line then looks at queue 5 and may clear it.
    queueCompetitionLines(side);
    if (far && j < 0) queueSeasonLine(side);
    queueScoreLine(j, far, nearMiss);
}

void onPenaltyWide(AI::MatchPlayer* taker) {
    EXCITE_addPlayerRating(-15, 0, taker);
    const AI::BallState& ball = AI::BALL_get();
    // Over the bar and between the posts gives 1490. A kick both high and wide gets the same line
    // as one that was just wide.
    if (std::fabs(ball.position.x) < goalHalfWidth() && ball.position.y > goalHeight())
        AiAUDIO_queueSpeech(1490, 1, 16, 2, 1, 8);
    else
        AiAUDIO_queueSpeech(1494, 1, 16, 2, 1, 128);
}

// Decides whether the ball that went out was a shot, and if so counts and describes it. False
// means that nothing was queued, and the caller then posts the plain goal kick event.
bool checkShotWide() {
    AiAudioState& s = AiAUDIO_state();
    const AI::BallState& ball = AI::BALL_get();
    if (s.awardPending || AI::BALLPATH_isGoalPredicted() || ball.owner) return false;
    AI::MatchPlayer* p = ball.lastTouch ? ball.lastTouch : ball.lastToucher;
    const CrowdExcitement& c = EXCITE_get();
    // The last touch must come from the side attacking this end, and from the man who is both last
    // kicker and previous owner, so a deflection by someone else is no shot. The ball must also be
    // less than 1136 units from the middle.
    if (!p || !attacksEnd(p->side, ball.position.z) || c.attackState == 5 || p != s.lastKicker ||
        (s.kickKind & 0x1000) || p != ball.previousOwner || isKeeper(p) || AiAUDIO_isInOwnHalf(p) ||
        std::fabs(ball.position.x) >= kBoxHalfWidth + 80.0f)
        return false;
    if (c.attackState == 2 || c.attackState == 7) return false;
    const float speed =
        std::sqrt(ball.velocity.x * ball.velocity.x + ball.velocity.y * ball.velocity.y +
                  ball.velocity.z * ball.velocity.z);
    // A ball rolling out at 4 or less is no shot, except in attack state 4.
    if (!(speed > 4.0f || c.attackState == 4)) return false;
    // Without a shot in flight the ball has to look like one: struck from within the width of the
    // box if the player is in the attacking third, otherwise going out less than 480 from the
    // middle.
    if (!c.shotInFlight && !isPenalty() && c.attackState != 3) {
        const bool fromWidth = inAttackingThird(p) ? std::fabs(s.kickStart[0]) <= kBoxHalfWidth
                                                   : std::fabs(ball.position.x) < 480.0f;
        if (!fromWidth) return false;
    }
    if (within(s.lastSaveTick, 49)) return false;
    // The player is counted before onShotWide runs, because that function reads his counters and
    // the side's count.
    AiAUDIO_countB(p);
    AiAUDIO_clearQueues();
    if (isPenalty())
        onPenaltyWide(p);
    else
        onShotWide(p);
    AiAUDIO_flushQueues();
    return true;
}

void onShootoutMiss() {
    AiAudioState& s = AiAUDIO_state();
    EXCITE_addPlayerRating(-15, 0, s.lastKicker ? s.lastKicker : s.previousKicker);
    // When this miss settles the shoot-out nothing is queued here. Only the kind of closing line
    // is noted, and a kind set earlier is kept.
    if (AI::SHOOTOUT_get().flags & (AI::SHOOTOUT_MISS_LOSES | AI::SHOOTOUT_DECIDED)) {
        if (s.shootoutLineKind == 0) s.shootoutLineKind = 3;
        return;
    }
    AiAUDIO_clearQueues();
    const AI::BallState& ball = AI::BALL_get();
    // Wide is tested before high, so a kick that is both counts as wide. A ball that was neither
    // still gets 1494, but without the chance of a second line.
    if (std::fabs(ball.position.x) >= goalHalfWidth()) {
        AiAUDIO_queueSpeech(1494, 1, 16, 2, 1, 128);
        if (percent() < 20) AiAUDIO_queueSpeech(671, 1, 41, 2, 2, 2048);
    } else if (ball.position.y > goalHeight()) {
        AiAUDIO_queueSpeech(1490, 1, 16, 2, 1, 8);
        if (percent() < 20) AiAUDIO_queueSpeech(672, 1, 41, 2, 2, 4096);
    } else {
        AiAUDIO_queueSpeech(1494, 1, 16, 2, 1, 128);
    }
    AiAUDIO_flushQueues();
}

void onGoalKickAwarded() {
    SituationScope family(SituationFamily::OffTarget);
    AiAudioState& s = AiAUDIO_state();
    const AI::BallState& ball = AI::BALL_get();
    // The side defending the end where the ball went out faced one more threat.
    const int defending = attacksEnd(0, ball.position.z) ? 1 : 0;
    // Counted before any of the returns below, so the threat is recorded even when no line
    // follows.
    ++s.threatsFaced[defending];
    // The flag serves for one goal kick and is cleared on both paths. If the ball went out between
    // the posts, its event replaces the description of a miss.
    if (s.nearPostFlag && std::fabs(ball.position.x) < goalHalfWidth()) {
        s.nearPostFlag = 0;
        AUDIO_postSpeechEvent(2, 2, 16, 0x200000);
        return;
    }
    s.nearPostFlag = 0;
    const int ballEvent = EXCITE_get().ballEvent;
    if (ballEvent == 1 || ballEvent == 2) return;
    if (shootOut()) {
        onShootoutMiss();
        return;
    }
    if (!checkShotWide()) AUDIO_postSpeechEvent(14, 3, 4, 0, 4);
}

// The shorter counterpart of onShotWide's lines, for a shot that comes off the woodwork and goes
// out. The caller has already put the strike in queue 1 and flushes the queues afterwards.
void describeShooter(AI::MatchPlayer* p) {
    AiAudioState& s = AiAUDIO_state();
    if (p->injured) queueShooter(611, 0x4000, 0);
    if (s.dribbler == p) {
        if (within(s.clearRunTick, 199))
            queueShooter(619, 0, 1);
        else if (within(s.throughOnKeeperTick, 200))
            queueShooter(606, 512, 0);
        else if (within(s.beatenPlayerTick, 300))
            queueShooter(598, 2, 0);
    }
    if (within(s.lastSaveTick, 300)) queueShooter(612, 0x8000, 0);
    if (within(s.keeperLostBallTick, 250)) queueShooter(613, 0x10000, 0);
    const AiAudioPlayerCounters* pc = countersOf(p);
    if (pc && pc->a == 0 && pc->a + pc->b + pc->c > 4) queueShooter(621, 0x800000, 0);
    if (s.lastKicker == p && kickedFromByline(s)) queueShooter(650, 0, 2);
    // The run ends with this shot: its ticks, its runner and its starting point are forgotten once
    // the lines above have read them.
    clearRunTicks(s);
    s.dribbler = nullptr;
    s.gainPosition = 0;
    // In attack state 3 a single line about the shooter is wanted, so those just queued are thrown
    // away.
    if (EXCITE_get().attackState == 3) {
        AiAUDIO_clearQueue(2);
        queueShooter(608, 2048, 0);
        return;
    }
    if (goalsOf(0) == 0 && goalsOf(1) == 0) return;
    queueCompetitionLines(p->side);
    if (AiAUDIO_getQueueCount(5) == 0 && percent() <= 49) return;
    const int j = lead(p->side);
    int id = -1, arg = 0;
    // Late in the match comes before the extra time test here, so those lines can also be used in
    // extra time. Earlier on, a lead of one has no line, and the competition lines are then
    // cleared below.
    if (AiAUDIO_isLateInMatch()) {
        if (j == 0)
            id = 1365, arg = 32;
        else if (j == -1)
            id = 1364, arg = 4096;
        else if (j < -1)
            id = 1367, arg = 0x8000;
        else
            id = 1366, arg = 0x4000;
    } else if (!isExtraTime()) {
        if (j == 0)
            id = 1362, arg = 4;
        else if (j == -1)
            id = 1363, arg = 8;
        else if (j < -1)
            id = 1361, arg = 2;
        else if (j > 1)
            id = 1360, arg = 1;
    }
    if (id >= 0) AiAUDIO_queueSpeech(id, 4, 11, 1, arg);
    if (AiAUDIO_getQueueCount(4) == 0) AiAUDIO_clearQueue(5);
}

// The post (strike value v) and the bar share one path.
void onWoodwork(bool post, int v) {
    SituationScope family(SituationFamily::OffTarget);
    AiAudioState& s = AiAUDIO_state();
    const AI::BallState& ball = AI::BALL_get();
    const AI::MatchState& ms = AI::MATCH_state();
    s.shotStreak = 0;
    if ((ms.phase != AI::PHASE_IN_PLAY && ms.phase != 7) || ball.owner) return;
    // Both must be worked out before the tick is stamped below, or every strike would look like a
    // repeat of itself. A second hit after 30 ticks is kept quiet; after 200 ticks it gets the
    // line for another strike.
    const bool again = within(s.lastPostHitTick, 349) || within(s.lastBarHitTick, 349);
    const bool quiet =
        within(s.lastSaveTick, 50) || within(s.lastPostHitTick, 50) || within(s.lastBarHitTick, 50);
    (post ? s.lastPostHitTick : s.lastBarHitTick) = now();
    const bool goal = AI::BALLPATH_isGoalPredicted();
    const bool out = AI::BALLPATH_isOutPredicted();
    // A glancing touch on the post along the ground is not a strike worth a line.
    const bool struck = !post || ball.position.y > ball.radius + 1.0f || v >= 8;

    if (shootOut() && !goal) {
        if (AI::SHOOTOUT_get().flags & (AI::SHOOTOUT_MISS_LOSES | AI::SHOOTOUT_DECIDED)) {
            if (s.shootoutLineKind == 0) s.shootoutLineKind = 3;
        } else if (!quiet) {
            AiAUDIO_clearQueues();
            if (out) {
                AiAUDIO_queueSpeech(post ? 1491 : 1487, 1, 16, 2, 1, post ? 16 : 1);
                AiAUDIO_queueSpeech(674, 2, 41, 2, 2, 0x4000);
            } else {
                AiAUDIO_queueSpeech(post ? 1492 : 1488, 1, 16, 2, 1, 2);
                AiAUDIO_queueSpeech(673, 2, 41, 2, 2, 8192);
            }
            AiAUDIO_flushQueues();
        }
        return;
    }
    // If no kicker is on record, the last man to touch the ball takes the credit, provided that he
    // attacks this end. A glancing touch along the ground does not name one.
    if (!goal && struck) {
        AI::MatchPlayer* candidate = ball.lastTouch ? ball.lastTouch : ball.lastToucher;
        if (candidate && attacksEnd(candidate->side, ball.position.z) && !s.lastKicker)
            s.lastKicker = candidate;
    }
    AI::MatchPlayer* kicker = s.lastKicker;
    if (!kicker || !attacksEnd(kicker->side, ball.position.z)) {
        s.previousKicker = s.lastKicker;
        s.lastKicker = nullptr;
        return;
    }
    // A ball expected to go in gets no line here, nor does a strike within 50 ticks of a save or
    // another hit. The latter keeps one rattle of the frame from being rated and counted twice.
    if (!goal && EXCITE_get().attackState != 5 && !quiet) {
        EXCITE_addPlayerRating(2, 0, kicker);
        AiAUDIO_countB(kicker);
        AiAUDIO_clearQueues();
        if (isPenalty()) {
            if (out) {
                AiAUDIO_queueSpeech(post ? 1491 : 1487, 1, 16, 2, 1, post ? 16 : 1);
                AiAUDIO_queueSpeech(674, 2, 41, 2, 2, 0x4000);
            } else {
                AiAUDIO_queueSpeech(post ? 1493 : 1489, 1, 16, 2, 1, post ? 64 : 4);
            }
        } else if (out) {
            if (again)
                AiAUDIO_queueSpeech(1382, 1, 10, 1, 0x20000);
            else if (struck)
                AiAUDIO_queueSpeech(post ? 1355 : 1353, 1, 10, 1, post ? 128 : 32);
            describeShooter(kicker);
        } else if (again) {
            AiAUDIO_queueSpeech(1383, 1, 10, 1, 0x40000);
        } else if (struck) {
            AiAUDIO_queueSpeech(post ? 1356 : 1354, 1, 10, 1, post ? 256 : 64);
        }
        AiAUDIO_flushQueues();
    }
    // Moving the kicker aside keeps checkShotWide from counting the same ball as an ordinary miss
    // when it goes out, because that needs the last toucher to be lastKicker. onShootoutMiss can
    // still find him in previousKicker.
    s.previousKicker = s.lastKicker;
    s.lastKicker = nullptr;
}

void onPostHit(int strike) {
    onWoodwork(true, strike);
}

// The strength of the hit is ignored: for the bar, struck is true whatever the value.
void onBarHit(int) {
    onWoodwork(false, 0);
}

} // namespace off_target

// Must run before these events are raised for this code to hear of them. It fills in three
// handlers and leaves the rest of the table untouched.
void AiAUDIO_installOffTargetAnalysers() {
    AiAudioAnalysers& an = AiAUDIO_analysers();
    an.onGoalKickAwarded = &off_target::onGoalKickAwarded;
    an.onPostHit = &off_target::onPostHit;
    an.onBarHit = &off_target::onBarHit;
}
