/*
 * Settles who goes for a travelling ball by comparing arrival times in ticks. An expected arrival
 * comes from the planned next contact if there is one, otherwise from an interception of the
 * ball's path. CPU_findBallChaser joins the steps: it predicts who gets the ball next, finds the
 * side's own first interceptor, then applies the overtaking rule to a team-mate or the challenge
 * rule to an opponent. The rules share g_state, whose pass stamp and last overtaking carry a
 * flight serial, so both lapse once another flight begins. Two of the questions also act:
 * CPU_findBallChaser records an overtaking, and CPU_mayLeaveTackleForBall may start another
 * player's trap.
 */
#include "teamai/intercept/loose_ball.h"

#include <algorithm>
#include <cmath>

#include "anim/control/player_controller.h"
#include "anim/instances/sequence_instance.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/difficulty.h"
#include "match/interception.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/keeper/keeper_record.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/trap/trap_state.h"
#include "system/game_maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/cpu_team.h"
#include "teamai/reach/reach.h"
#include "teamai/team_records.h"

namespace loose_ball_detail {

using AI::MatchPlayer;

// One record serves both sides, so a level set for the pass in flight applies to whichever player
// is being judged. The initial delay and margin equal level 1 of the tables below and are repeated
// in the reset functions; change them together.
struct State {
    float reactionDelay = 7.0f;
    float challengeMargin = 5.0f;
    int32_t passSerial = -1;
    int passKind = 0;
    MatchPlayer* passReceiver = nullptr;
    // The last overtaking between team-mates: on which flight, who went for the ball and who
    // made way for him.
    int32_t overtakeSerial = -1;
    const MatchPlayer* overtaker = nullptr;
    const MatchPlayer* madeWay = nullptr;
};
State g_state;

constexpr float kDelayByLevel[4] = {4.0f, 7.0f, 12.0f, 15.0f};
constexpr float kMarginByLevel[4] = {0.0f, 5.0f, 10.0f, 15.0f};

int flightAge() {
    return AI::BALL_get().ticksSinceLaunch;
}

// His interception of the ball: ticks until the ball is there, his own ticks and the point.
void interceptOf(const MatchPlayer* p, bool quick, float* tick, float* reach, Vector3* point) {
    // The results are preset to 10000 ticks and the origin, so those values stand wherever
    // BALL_intercept writes nothing. Callers may pass null for a result they do not need.
    float t = 10000.0f, r = 10000.0f;
    Vector3 q{};
    AI::BALL_intercept(AI::PLAYER_interceptRunner(p), AI::PLAYER_getSprintSpeed(p), 80.0f, &q, &t,
                       &r, quick);
    if (tick) *tick = t;
    if (reach) *reach = r;
    if (point) *point = q;
}

// The planned next contact: its player, ticks from now and where the ball will be.
bool nextContact(MatchPlayer** player, int* ticks, Vector3* point) {
    MatchPlayer* who = nullptr;
    int tick = 0;
    if (!AI::PLAYER_getPlannedContact(&who, &tick)) return false;
    // Contacts are booked by absolute match tick: one booked for tick 500 is 20 ahead at tick 480.
    // The result goes negative once the booked tick has passed, which is why the position lookup
    // below clamps it to 0.
    const int ahead = tick - AI::MATCH_state().tick;
    if (player) *player = who;
    if (ticks) *ticks = ahead;
    // Without a predicted position the ball's present one is used, so the point is filled in
    // whenever the function answers true.
    if (point && AI::BALL_getPredictedPos(ahead > 0 ? ahead : 0, true, point) == 0)
        *point = AI::BALL_get().position;
    return true;
}

// His controller plays a trap's first touch.
bool playsTrap(const MatchPlayer* p) {
    const Animation::PlayerController* c = AI::PLAYER_animController(p);
    return c && c->Current() && c->Current()->Kind() == Animation::KIND_TRAP;
}

// The keeper's planned save meets the ball 1 to 17 ticks from now: the ball is his.
bool keeperSaveDue(const MatchPlayer* keeper) {
    if (!keeper) return false;
    const AI::KeeperRecord& r = AI::KEEPER_record(keeper);
    // Either flag is enough, because a save already under way counts as much as one still planned.
    if (!r.planActive && !r.saveCommitted) return false;
    const int ahead = r.contactTick - AI::MATCH_state().tick;
    return ahead >= 1 && ahead <= 17;
}

} // namespace loose_ball_detail

namespace AI {

namespace lbd = loose_ball_detail;

// A serial of -1 makes PASS_getRecord answer false until a pass is stamped, and clearing the
// pointers drops the players of the match before.
void CPU_resetReactionValues() {
    lbd::g_state.reactionDelay = 7.0f;
    lbd::g_state.challengeMargin = 5.0f;
    lbd::g_state.passSerial = -1;
    lbd::g_state.passKind = 0;
    lbd::g_state.passReceiver = nullptr;
    lbd::g_state.overtakeSerial = -1;
    lbd::g_state.overtaker = nullptr;
    lbd::g_state.madeWay = nullptr;
}
void CPU_setReactionDelayLevel(int level) {
    if (level >= 0 && level <= 3) lbd::g_state.reactionDelay = lbd::kDelayByLevel[level];
}
void CPU_resetReactionDelay() {
    lbd::g_state.reactionDelay = 7.0f;
}
void CPU_setReactionMarginLevel(int level) {
    if (level >= 0 && level <= 3) lbd::g_state.challengeMargin = lbd::kMarginByLevel[level];
}
void CPU_resetReactionMargin() {
    lbd::g_state.challengeMargin = 5.0f;
}
float CPU_reactionDelay() {
    return lbd::g_state.reactionDelay;
}
float CPU_challengeMargin() {
    return lbd::g_state.challengeMargin;
}

// The serial is read at the moment of the call, so the stamp must follow the kick that starts the
// flight. Stamped earlier, it would belong to the flight before, and the current-pass getters
// would answer 0 and null.
void BALL_recordPassKind(int kind, MatchPlayer* receiver) {
    lbd::g_state.passSerial = BALL_get().flightSerial;
    lbd::g_state.passKind = kind;
    lbd::g_state.passReceiver = receiver;
}
int BALL_getCurrentPassKind() {
    return lbd::g_state.passSerial == BALL_get().flightSerial ? lbd::g_state.passKind : 0;
}
MatchPlayer* BALL_getCurrentPassReceiver() {
    return lbd::g_state.passSerial == BALL_get().flightSerial ? lbd::g_state.passReceiver : nullptr;
}

// Unlike the two getters above, this returns the last stamp even after its flight has ended; the
// caller has to compare the serial with the current flight.
bool PASS_getRecord(int32_t* serial, MatchPlayer** receiver, int* kind) {
    if (lbd::g_state.passSerial < 0) return false;
    if (serial) *serial = lbd::g_state.passSerial;
    if (receiver) *receiver = lbd::g_state.passReceiver;
    if (kind) *kind = lbd::g_state.passKind;
    return true;
}

void CPU_applyReactionLevel(int level) {
    if (level == 1) {
        CPU_resetReactionMargin();
        CPU_resetReactionDelay();
        return;
    }
    CPU_setReactionMarginLevel(level);
    CPU_setReactionDelayLevel(level);
}

void CPU_installDifficultyHooks() {
    // Static, so the pointer handed over below stays valid after this function returns.
    static constexpr DifficultyHooks hooks = {
        .passRecord = &PASS_getRecord,
        .mentality = &CPUTEAM_getMentality,
        .setPassAssistLevel = &CPU_applyReactionLevel,
    };
    DIFFICULTY_setHooks(&hooks);
}

// The side needs a receiver and a contact must be planned; the ticks are those of the planned
// contact and can be negative when it is overdue.
bool TEAM_getReceiverContactTicks(int side, int* ticks) {
    if (!TEAM_getBallReceiver(side)) return false;
    int ahead = 0;
    if (!lbd::nextContact(nullptr, &ahead, nullptr)) return false;
    if (ticks) *ticks = ahead;
    return true;
}

// A planned contact settles the answer, with its ticks given as both times. Otherwise the two
// sides' receivers are compared by interception, a tie going to side 0. If neither side has a
// receiver the answer is null with 10000 ticks, which leaves CPU_findBallChaser a window wide
// enough for the whole path search.
MatchPlayer* CPU_predictNextBallPlayer(bool* planned, float* ticks, float* reach, Vector3* point) {
    MatchPlayer* who = nullptr;
    int ahead = 0;
    Vector3 at{};
    if (lbd::nextContact(&who, &ahead, &at)) {
        if (planned) *planned = true;
        if (ticks) *ticks = float(ahead);
        if (reach) *reach = float(ahead);
        if (point) *point = at;
        return who;
    }
    float t[2] = {10000.0f, 10000.0f}, r[2] = {10000.0f, 10000.0f};
    Vector3 q[2] = {};
    MatchPlayer* receiver[2] = {TEAM_getBallReceiver(0), TEAM_getBallReceiver(1)};
    for (int side = 0; side < 2; ++side)
        if (receiver[side]) lbd::interceptOf(receiver[side], false, &t[side], &r[side], &q[side]);
    const int s = t[0] <= t[1] ? 0 : 1;
    if (planned) *planned = false;
    if (ticks) *ticks = t[s];
    if (reach) *reach = r[s];
    if (point) *point = q[s];
    return receiver[s];
}

float PLAYER_getInterceptTick(const MatchPlayer* player) {
    float t = 10000.0f;
    lbd::interceptOf(player, true, &t, nullptr, nullptr);
    return t;
}

// Works in two passes to spare full interceptions: a rough distance test along the path marks up
// to three players, then interceptOf times those. Role 0, the goalkeeper, is left out. The times
// handed back already have the trap bonus taken off.
MatchPlayer* CPU_findFirstInterceptor(int side, float window, float bonus, float* tick,
                                      float* reach, Vector3* point) {
    struct Candidate {
        MatchPlayer* player;
        Vector3 start;
        float firstTick;
    } candidates[TEAM_MAX_PLAYERS];
    int n = 0;
    const TeamRecord& team = MATCH_team(side);
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* p = team.players[i];
        if (!p || p->role == 0) continue;
        const int s = p->state;
        if (s == 44 || s == 33 || s == 34 || s == 36 || s == 37 || s == 39 || s == 6 || s == 7)
            continue;
        candidates[n++] = {p, p->body.position, 0.0f};
    }
    // The first path sample is at tick 10 and must lie inside the window, so a window of 10 or
    // less could mark nobody.
    if (!(window > 10.0f)) return nullptr;
    // Mark the (at most three) candidates the ball path reaches first.
    int marked = 0;
    // A firstTick of 0 means unmarked, which works because sampling starts at 10. If too many
    // players qualify at the same sample, team order decides who gets the remaining places.
    for (int t = 10; t < 200 && float(t) < window && marked < 3; t += 10) {
        Vector3 P{};
        if (BALL_getPredictedPos(t, true, &P) == 0) break;
        for (int k = 0; k < n && marked < 3; ++k) {
            Candidate& c = candidates[k];
            if (c.firstTick != 0.0f) continue;
            // The allowance is 9 units a tick plus 48. A player 500 units from the path point
            // fails at tick 50 (498) and passes at tick 60 (588).
            if (GEOM_groundDistance(c.start, P) < 9.0f * float(t) + 48.0f) {
                c.firstTick = float(t);
                ++marked;
            }
        }
    }
    if (marked == 0) return nullptr;
    MatchPlayer* best = nullptr;
    float bestTick = 10000.0f, bestReach = 10000.0f;
    Vector3 bestPoint{};
    for (int k = 0; k < n; ++k) {
        const Candidate& c = candidates[k];
        if (c.firstTick == 0.0f) continue;
        // State 28 is the standing trap. With a bonus of 5, a waiting player arriving at 62 counts
        // as 57 and keeps the ball from a runner arriving at 60, which stops the choice flickering
        // between them.
        const float b = c.player->state == 28 ? bonus : 0.0f;
        float T = 0.0f, R = 0.0f;
        Vector3 q{};
        lbd::interceptOf(c.player, false, &T, &R, &q);
        if (T - b < bestTick || (T - b == bestTick && R - b < bestReach)) {
            best = c.player;
            bestTick = T - b;
            bestReach = R - b;
            bestPoint = q;
        }
    }
    // Marked players can still all be rejected: one timed at 10000 on both counts without a bonus
    // does not beat the starting values.
    if (!best) return nullptr;
    if (tick) *tick = bestTick;
    if (reach) *reach = bestReach;
    if (point) *point = bestPoint;
    return best;
}

MatchPlayer* CPU_findInterceptorOfSides(float window, float* tick, int sides) {
    float t0 = 1000.0f, t1 = 1000.0f;
    MatchPlayer* p0 = nullptr;
    MatchPlayer* p1 = nullptr;
    if (sides == 0 || sides == -1)
        p0 = CPU_findFirstInterceptor(0, window, 5.0f, &t0, nullptr, nullptr);
    if (sides == 1 || sides == -1)
        p1 = CPU_findFirstInterceptor(1, window, 5.0f, &t1, nullptr, nullptr);
    // Equal times go to side 1. When nobody is found, the answer is null and the tick is 1000.
    if (p0 && t0 < t1) {
        if (tick) *tick = t0;
        return p0;
    }
    if (tick) *tick = t1;
    return p1;
}

bool CPU_shouldOvertakeTeammate(const MatchPlayer* mate, float mateTicks, float myTick) {
    // He has already played it on, or his first touch is under way.
    if (mate && (PLAYER_hasStruckBall(mate) || lbd::playsTrap(mate))) return false;
    if (float(lbd::flightAge()) < lbd::g_state.reactionDelay) return false;
    if (!(mateTicks > 30.0f)) return false;
    const BallState& ball = BALL_get();
    // The lead needed over the team-mate. With 20, a mate due in 60 ticks is overtaken by a player
    // who needs 39 but not by one who needs 40; with 30 he must need less than 30.
    const float k =
        (BALL_getCurrentPassKind() == 4 && BALL_getCurrentPassReceiver() == ball.lastToucher)
            ? 30.0f
            : 20.0f;
    return myTick + k < mateTicks;
}

// The checks run in order and the first that decides ends the function. r is the challenger's own
// time, t the ball's time to his interception point and T the opponent's time.
bool CPU_shouldChallengeForBall(const MatchPlayer* C, float r, float t, const MatchPlayer* O,
                                float T, const Vector3& point) {
    const BallState& ball = BALL_get();
    const int age = lbd::flightAge();
    const float facingOff = std::fabs(
        MOVE_reduceTurn(GEOM_headingTo(C->body.position, ball.position) - C->body.facing));
    // 1. - 2. Reaction.
    float D = (1.0f - C->stamina) * 6.0f + lbd::g_state.reactionDelay;
    const int F = PLAYER_getAttributeClass(C, 26) == 3 ? 10 : 0;
    // The random draw comes first in the condition, so one number is used up on each call, even
    // when the delay has already passed. Reordering the tests would shift the random sequence for
    // later users. A lucky draw helps only a player roughly facing the ball.
    if (int(GAMERAND_range(0, 100)) <= F && float(age) < D && facingOff <= 0.375f) D = 1.0f;
    if (!(float(age) > D)) return false;
    // 3.
    if (FIELD_isInPenaltyAreaOf(0, point) || FIELD_isInPenaltyAreaOf(1, point)) return true;
    // 4. A high ball not yet bounced.
    if (std::max(ball.position.y, ball.apexHeight) > 112.0f && ball.bounceCount == 0) {
        // For a high ball, t - r is the time he has to spare at the point. With t 50, r 30 and T
        // 55 he has 20 ticks and goes. With t 40, r 30 and T 40 he has 10 and leads the opponent
        // by less than 15, so he stays out.
        if (t <= T && t - r > 15.0f) return true;
        if (T - r > 0.0f && T - r < 15.0f) return false;
        if (t - 5.0f > T) return false;
    }
    // 5.
    if (r > T) return false;
    // 6. Margin.
    float M = lbd::g_state.challengeMargin;
    if (O) {
        const float oToBall = GEOM_headingTo(O->body.position, ball.position);
        const float oToC = GEOM_headingTo(O->body.position, C->body.position);
        const float cToBall = GEOM_headingTo(C->body.position, ball.position);
        const float spread = std::fabs(MOVE_reduceTurn(oToBall - cToBall));
        const float oDist = GEOM_groundDistance(O->body.position, ball.position);
        // The product is the opponent's distance from the line through the challenger and the
        // ball. When it is small and the challenger lies in another direction than the ball, the
        // opponent stands between them, and getting round him costs 15 more.
        if (std::fabs(MOVE_reduceTurn(oToBall - oToC)) > 0.25f && oDist * MATH_sin(spread) < 32.0f)
            M += 15.0f;
        const int kind = BALL_getCurrentPassKind();
        if ((kind == 2 || kind == 4) && PLAYER_isInAttackingThird(O)) M += 5.0f;
        if (PLAYER_isInOwnThird(C)) {
            const float goal = TEAM_ownGoalZ(TEAM_of(C));
            // An opponent nearer the goal the challenger defends would be left free by a failed
            // challenge, so the margin is held to at least 5. This matters when the margin so far
            // is lower, as at level 0.
            if (std::fabs(O->body.position.z - goal) < std::fabs(C->body.position.z - goal))
                M = std::max(M, 5.0f);
        }
    }
    // Turning costs time: 0.1 beyond the limit adds 4 + 5 = 9 ticks.
    if (facingOff > 0.375f) M += (facingOff - 0.375f) * 40.0f + 5.0f;
    const MatchState& ms = MATCH_state();
    // A side that is behind takes more risk: a margin of 5 becomes 2.5.
    if (ms.goals[C->side] < ms.goals[1 - C->side] && M > 0.0f) M *= 0.5f;
    // 7.
    if (r + M <= T) return true;
    // 8. - 9. A ball rolling across his run.
    if (r > 20.0f || ball.position.y >= 32.0f) return false;
    // Last chance for a low ball close by. He is projected along his present heading at his
    // present speed, and goes if the ball comes within 48 units of him before it has travelled as
    // far as the given point.
    const float pointToBall = GEOM_groundDistanceSquared(point, ball.position);
    for (int j = 2; j <= 18; j += 2) {
        Vector3 Q{};
        if (BALL_getPredictedPos(j, true, &Q) == 0) break;
        Vector3 c{};
        GEOM_pointAtHeading(&C->body.position, float(j) * C->body.speed, PLAYER_travelHeading(C),
                            &c);
        if (GEOM_groundDistance(c, Q) < 48.0f &&
            GEOM_groundDistanceSquared(Q, ball.position) < pointToBall)
            return true;
    }
    return false;
}

// Null means nobody of this side should take the ball over, not that nobody is going for it. The
// expected player's time T is the search window, so a T of 10 or less yields no chaser.
MatchPlayer* CPU_findBallChaser(int side) {
    bool planned = false;
    float T = 0.0f, R = 0.0f;
    Vector3 point{};
    MatchPlayer* O = CPU_predictNextBallPlayer(&planned, &T, &R, &point);
    float t = 0.0f, r = 0.0f;
    Vector3 mine{};
    MatchPlayer* I = CPU_findFirstInterceptor(side, T, 5.0f, &t, &r, &mine);
    if (!I) return nullptr;
    if (!O || O == I) return I;
    bool go = false;
    if (O->side == I->side) {
        // A man who made way for a team-mate on this flight does not take the ball back from
        // him while he is still waiting for it: their reach times swing as each goes into and
        // out of his trap (a walking receiver's turn costs a hundred times a standing one's), and
        // the two took it off each other every seventh tick, neither getting there, while the
        // ball ran on to an opponent. One who has given up the ball may be overtaken as before.
        lbd::State& st = lbd::g_state;
        // All four conditions must hold: same flight, same pair in the same roles, and the other
        // still in his trap. Just one pair is remembered, so a third man's overtaking replaces it.
        const bool takesBack = st.overtakeSerial == BALL_get().flightSerial && st.madeWay == I &&
                               st.overtaker == O && O->state == 28;
        go = !takesBack && CPU_shouldOvertakeTeammate(O, T, t);
    } else {
        if (planned) {
            float ot = 0.0f;
            Vector3 oq{};
            // The opponent may get there before his booked contact: planned for 40 but able to
            // intercept at 33, he is judged at 33 and at that point. An unplanned time already
            // comes from an interception.
            lbd::interceptOf(O, true, &ot, nullptr, &oq);
            if (ot < T) {
                T = ot;
                point = oq;
            }
        }
        go = CPU_shouldChallengeForBall(I, r, t, O, T, point);
    }
    if (!go) return nullptr;
    // A save about to be made is left to the goalkeeper.
    if (lbd::keeperSaveDue(TEAM_getGoalkeeper(MATCH_team(I->side)))) return nullptr;
    // Recorded after the goalkeeper check, so an overtaking that was called off does not count
    // against the team-mate later.
    if (O->side == I->side) {
        lbd::State& st = lbd::g_state;
        st.overtakeSerial = BALL_get().flightSerial;
        st.overtaker = I;
        st.madeWay = O;
    }
    return I;
}

void CPU_startOpponentTrap(const MatchPlayer* kicker) {
    const int other = 1 - kicker->side;
    float k = 2.0f;
    if (MATCH_team(other).humanCount == 0) {
        const int level = SettingsDatabase::Instance().GetInt("OPTIONS/DIFFICULTY_LEVEL");
        if (level == 0 || level == 1)
            k = 5.0f;
        else if (level == 2)
            k = 4.0f;
    }
    // A side without human players waits longer on the lower levels. With delay 7, levels 0 and 1
    // act from age 12, level 2 from 11, and other cases from 9.
    if (float(lbd::flightAge()) < k + lbd::g_state.reactionDelay) return;
    if (TEAM_getBallReceiver(other)) return;
    int ahead = 0;
    float t = 0.0f;
    // The planned contact sets the time to beat. A trap's roll-away has none booked, so the
    // kicker's own interception stands in, cut to whole ticks; other unbooked flights are left
    // alone.
    if (lbd::nextContact(nullptr, &ahead, nullptr))
        t = float(ahead);
    else if (BALL_isTrapRollAway())
        t = float(int(PLAYER_getInterceptTick(kicker)));
    else
        return;
    if (t < 20.0f) return;
    float x = 0.0f;
    MatchPlayer* X = CPU_findFirstInterceptor(other, t, 5.0f, &x, nullptr, nullptr);
    // He must beat that time by more than 10 ticks: with t at 40 an x of 29 is enough, 30 is not.
    if (!X || !(t > x + 10.0f)) return;
    if (t < 40.0f && x < 40.0f && X->state == 31) return;
    TRAP_startStand(X, int(x));
}

// A team-mate waiting to receive keeps the player in his tackle. Against an opposing receiver he
// may leave unless that contact comes more than 10 ticks before his own arrival: contact in 30
// allows an arrival up to 40.
bool CPU_mayLeaveTackleForBall(const MatchPlayer* player) {
    const float p = PLAYER_getInterceptTick(player);
    const int other = 1 - player->side;
    if (TEAM_getBallReceiver(player->side)) return false;
    if (TEAM_getBallReceiver(other)) {
        if (BALL_get().owner) return false;
        int ticks = 0;
        if (!TEAM_getReceiverContactTicks(other, &ticks)) return true;
        return !(float(ticks) + 10.0f < p);
    }
    float x0 = 1000.0f, x1 = 1000.0f;
    MatchPlayer* X0 = CPU_findFirstInterceptor(0, 150.0f, 5.0f, &x0, nullptr, nullptr);
    MatchPlayer* X1 = CPU_findFirstInterceptor(1, 150.0f, 5.0f, &x1, nullptr, nullptr);
    // Nobody is expecting the ball here, so the faster of both sides' first interceptors is the
    // rival, with a tie going to side 1. The player may be up to 15 ticks slower and still leave.
    MatchPlayer* X = (X0 && x0 < x1) ? X0 : X1;
    const float x = (X0 && x0 < x1) ? x0 : x1;
    if (!X) return true;
    if (p <= x + 15.0f) return true;
    // Refusing the player hands the ball to the rival, whichever side he is on, by starting his
    // trap. Calling this function can therefore change another player's state.
    if (X->state == 3 || X->state == 31) TRAP_startStand(X, int(x));
    return false;
}

} // namespace AI
