#include "players/player_states.h"
#include "players/tackle/jostle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/control/player_controller.h"
#include "anim/instances/marking_instance.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/difficulty.h"
#include "match/kick_launch.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "system/settings_database.h"
#include "players/ball/ball_control.h"
#include "players/generic/turning.h"
#include "players/kick_requests.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/set_play_states.h"
#include "players/player_services.h"
#include "players/team_orders.h"
#include "players/tackle/block.h"
#include "players/tackle/paired_challenge.h"
#include "players/tackle/poke.h"
#include "players/tackle/tackle_common.h"
#include "players/tackle/tackle_contact.h"
#include "players/tackle/tackle_events.h"
#include "players/tackle/tackle_outside.h"
#include "players/tackle/tackle_records.h"
#include "system/game_maths.h"
#include "system/game_random.h"

namespace jostle_detail {

using AI::MatchPlayer;
using namespace tackle_common;

constexpr int kClosingState = 31;
constexpr int kJostleState = 37;
constexpr int kWinState = 32;
constexpr int kFollowState = 29;
constexpr int kFallState = 7;
constexpr int kActionState = 6;
constexpr float kMeterStart = 0.375f;
constexpr float kMeterFloor = 0.125f;
constexpr float kJostleReach = 62.0f;
constexpr float kJostleOffsetDistance = 32.0f;
constexpr float kGoalSidePoint = 198.0f;
constexpr int kHumanJostleBase = 100;
constexpr int kJostleBaseTicks = 30;
constexpr int kDiveRequestTicks = 25;
constexpr int kAggressiveCards = 3;
// A side whose fouls and cards pass this stops going in hard. A real side gives away about
// eleven fouls a match; stopping at seven held a match to about thirteen fouls in all.
constexpr int kAggressiveCardsAndFouls = 12;
constexpr float kSteerAhead = 160.0f;
constexpr float kHumanPokeDistance = 142.0f;
// A person's marking defender heads for the point this far along his stick.
constexpr float kManualAhead = 160.0f;
constexpr int kCalledRunWaitTicks = 15;
constexpr int kDiveColumn = 25;
// Lookup columns of the ball actions a follow-through plays out: dribble touches and contact
// (volley and header) clips.
constexpr int kDribbleTouchColumn = 14;
constexpr int kContactColumn = 5;
constexpr uint16_t kDiveDirectionTag = 23;
constexpr float kDiveSpeedDiff = 3.0f;

AI::JostleNotice g_notice;

// At the end of his automatic tackle the ball within this of him is his to dribble.
constexpr float kWonBallReach = 96.0f;

AI::JostleWork* jostleWork(const MatchPlayer* p) {
    AI::TacklePlayerRecord* r = AI::TACKLE_workRecord(p, kJostleState);
    return r ? &r->work.jostle : nullptr;
}
AI::FollowWork* followWork(const MatchPlayer* p) {
    AI::TacklePlayerRecord* r = AI::TACKLE_workRecord(p, kFollowState);
    return r ? &r->work.follow : nullptr;
}
AI::ClosingWork* closingWork(const MatchPlayer* p) {
    AI::TacklePlayerRecord* r = AI::TACKLE_workRecord(p, kClosingState);
    return r ? &r->work.closing : nullptr;
}

int tackling(const MatchPlayer* p) {
    return AI::PLAYER_getAttribute(p, AI::ATTR_TACKLING, false);
}

// The signed angle of the jostler seen from the opponent, against the opponent's ball line.
float sideAngle(const MatchPlayer* player, const MatchPlayer* opponent) {
    return wrap(AI::PLAYER_getAngleToPlayer(opponent, player) -
                AI::PLAYER_getAngleToBall(opponent));
}

// The centre of the goal the player defends.
Vector3 ownGoal(const MatchPlayer* p) {
    const float sign = AI::MATCH_team(p->side).direction == AI::END_POS_Z ? 1.0f : -1.0f;
    return Vector3{0.0f, 0.0f, sign * AI::FIELD_get().halfLength};
}

// The ball lies in the penalty area his team defends.
bool ballInOwnArea(const MatchPlayer* p) {
    const int ownEnd = AI::END_defendedBy(AI::MATCH_team(p->side).direction);
    return AI::FIELD_isInPenaltyAreaOf(ownEnd, AI::BALL_get().position);
}

// The tackle request: a person's buttons (7 a poke or a plain challenge, the hard-tackle button
// an aggressive one), or the computer's decision by time, permission and angle.
void requestTackle(MatchPlayer* p, AI::JostleWork* w, float h) {
    if (humanButton7(p)) {
        w->tackleRequested = 1;
        w->aggressive = 0;
        return;
    }
    // The licence to go in hard lapses once the ball is in his own area, even when the duel
    // began outside it. The angle is judged the same on either side of the dribbler, and the
    // computer never goes in from behind him: that challenge is the booking (and the sending-off
    // near goal) the referee gives, and a defender who has been beaten keeps jostling instead.
    const bool computer = !sideHasHumans(p->side) && now() - p->stateStartTick >= w->minTicks &&
                          !AI::TACKLE_isBehind(p, w->opponent, h) &&
                          ((w->mayTackleAggressively && !ballInOwnArea(p)) ||
                           std::fabs(h) < AI::TACKLE_tacklingThreshold(p));
    if (humanHardTackle(p) || computer) {
        w->tackleRequested = 1;
        w->aggressive = 1;
    }
}

// A dribbler through on goal, nearer it than every defender but the keeper: the foul that stops
// him is the referee's sending-off for denying an obvious chance.
bool throughOnGoal(const AI::MatchPlayer* opponent) {
    const auto inRange = AI::BALL_hooks().inShootingRange;
    return opponent && inRange && inRange(opponent);
}

// Beyond the line a sixth of the pitch length from halfway, on his own goal's side.
bool inOwnThird(const MatchPlayer* p) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    return p->body.position.z * (ownGoal(p).z < 0.0f ? -1.0f : 1.0f) > f.halfLength / 3.0f;
}

// A person's dive at the ball: the dive clip nearest the direction he asked for, played out in
// state 6.
void diveIn(MatchPlayer* p, const AI::ClosingWork* w) {
    const Animation::Sequence* clip =
        bestDirectedClip(kDiveColumn, uint32_t(w->diveFlags), kDiveDirectionTag, p->body.facing,
                         w->diveDirection, speedOf(p), kDiveSpeedDiff);
    if (!clip) return;
    const float facing = p->body.facing;
    AI::PLAYER_setState(p, kActionState, true, int(std::ceil(durationOf(clip))), 0);
    playClip(p, clip, facing, blendOf(clip), false);
}

// The automatic tackle: the jostler takes the ball and the dribbler goes down.
void autoTackle(MatchPlayer* player, MatchPlayer* opponent, AI::JostleWork* w) {
    AI::BALL_loseOwner(opponent);
    AI::BALL_setOwner(player, false);
    const float facing = AI::PLAYER_getAngleToBall(opponent);
    const Animation::Sequence* own = findSequence("JOSTLE_AUTO_TACKLE_RIGHT_EVEN");
    const Animation::Sequence* fall = findSequence("JOSTLE_AUTO_TACKLE_RIGHT_EVEN_2");
    playClip(player, own, facing, 8.0f, w->side > 0);
    AI::PLAYER_setState(opponent, kFallState, true, int(std::ceil(durationOf(fall))), 0);
    playClip(opponent, fall, facing, 8.0f, w->side > 0);
    player->subState = 1;
    w->autoEndTick = now() + int(std::ceil(durationOf(own)));
}

// ---- The marking instance of a closing-down defender ----

constexpr float kMarkingDistance = 220.0f;
constexpr float kMarkingBlend = 8.0f;
constexpr float kClassApproach[4] = {3.0f, 3.2f, 3.33f, 3.5f};
constexpr float kSlowApproachBallRange = 480.0f;
constexpr float kSlowApproachGoalRange = 864.0f;
// The computer's sprint duty cycle away from the ball, timed from the ball's last crossing of
// the halfway line.
constexpr float kDutyCycleBallRange = 96.0f;
constexpr int kDutyCycleTicks = 250;
constexpr float kPressSpotRange = 48.0f;

Animation::MarkingInstance* markingOf(const MatchPlayer* p) {
    const Animation::PlayerController* c = AI::PLAYER_animController(p);
    Animation::SequenceInstance* i = c ? c->Current().Get() : nullptr;
    return i && i->Kind() == Animation::KIND_MARKING ? static_cast<Animation::MarkingInstance*>(i)
                                                     : nullptr;
}

// The marking run follows the opponent's own pace, which on a run at a touch or goal line takes
// a defender who stands at the line or beyond it straight off the pitch (a defender beside a
// carrier running at the touchline ran on beyond it and stood pressed against the boards until
// play stopped). Across a line he has reached he follows none of it: along the line he still
// does, and his approach brings him back on.
void keepPaceOnPitch(const MatchPlayer* p, Vector3* velocity) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    const Vector3& at = p->body.position;
    if (std::fabs(at.x) >= f.halfWidth && at.x * velocity->x > 0.0f) velocity->x = 0.0f;
    if (std::fabs(at.z) >= f.halfLength && at.z * velocity->z > 0.0f) velocity->z = 0.0f;
}

bool markingOpponent(int32_t user, Vector3* position, Vector3* velocity, float* toBall) {
    const MatchPlayer* p = playerOfSlot(user);
    const AI::ClosingWork* w = p && p->state == kClosingState ? closingWork(p) : nullptr;
    const MatchPlayer* o = w ? w->target : nullptr;
    if (!o) return false;
    *position = o->body.position;
    *velocity = o->body.velocity;
    *toBall = AI::PLAYER_getAngleToBall(o);
    keepPaceOnPitch(p, velocity);
    return true;
}

void markingBall(Vector3* position, Vector3* velocity) {
    const AI::BallState& ball = AI::BALL_get();
    *position = ball.position;
    *velocity = ball.velocity;
}

void markingGoalMouth(int32_t user, const Vector3& ball, Vector3* out) {
    const MatchPlayer* p = playerOfSlot(user);
    const int ownEnd = p ? AI::END_defendedBy(AI::MATCH_team(p->side).direction) : 1;
    AI::FIELD_clampToGoalMouth(ball, ownEnd, out);
}

// Who steers a marking defender: a person with the stick, unless he holds button 7 and lets the
// computer close down for him.
int32_t markingControl(int32_t user) {
    const MatchPlayer* p = playerOfSlot(user);
    if (!p || !isHuman(p)) return Animation::MARKING_COMPUTER;
    return humanButton7(p) ? Animation::MARKING_ASSISTED : Animation::MARKING_PERSON;
}

// A person's stick run, and his target and speed follow it.
bool markingManualMove(int32_t user, bool strafe, float* travel, float* speed) {
    MatchPlayer* p = playerOfSlot(user);
    if (!p || !isHuman(p)) return false;
    AI::PLAYER_readStickRun(p, strafe, travel, speed);
    Vector3 ahead;
    GEOM_pointAtHeading(&p->body.position, kManualAhead, *travel, &ahead);
    AI::PLAYER_steerTo(p, ahead, *speed);
    return true;
}

constexpr Animation::MarkingWorld kMarkingWorld = {
    &markingOpponent, &markingBall, &markingGoalMouth, &markingControl, &markingManualMove};

// A marking instance plays unless a clip of his own is running.
void keepMarkingInstance(MatchPlayer* p) {
    Animation::PlayerController* c = AI::PLAYER_animController(p);
    if (!c || markingOf(p)) return;
    const Animation::Sequence* s = c->GetCurrentSequence();
    if (s && s->TypeCode() == 1 && s->Column() != 15 && c->TimeLeft() > 0.0f) {
        p->subState = 1;
        return;
    }
    p->subState = 0;
    const AI::PlayerMoveGroups& groups = AI::PLAYER_moveGroups();
    Animation::SequenceInstanceRef handle = Animation::MakeInstance<Animation::MarkingInstance>(
        int32_t(AI::PLAYER_pitchSlot(p)), groups.marking, groups.phase,
        wrap(travelDirection(p) - p->body.facing), speedOf(p), c->GetPhase(),
        int32_t(AI::PLAYER_getAttributeClass(p, AI::ATTR_MARKING)));
    if (handle) c->Play(handle, p->body.facing, kMarkingBlend);
}

// In the half his team attacks.
bool inAttackingHalf(const MatchPlayer* p) {
    return p->body.position.z * ownGoal(p).z < 0.0f;
}

// Test switches read for every marker on the step: bound once.
CachedIntSetting gTestDesperate("TEST_DESPERATE_EGT");
CachedIntSetting gTestSafe("TEST_SAFE_EGT");

void setMarkingParameters(MatchPlayer* p, const AI::ClosingWork* w) {
    Animation::MarkingInstance* m = markingOf(p);
    if (!m) return;
    AI::PlayerTeamAi& team = AI::PLAYERS_teamAi();
    int cls = AI::PLAYER_getAttributeClass(p, AI::ATTR_MARKING);
    cls = cls < 0 ? 0 : (cls > 3 ? 3 : cls);
    float a = kClassApproach[cls], s = a;
    const bool computer = !sideHasHumans(p->side);
    if (computer) {
        const float scale = float(AI::DIFFICULTY_getValue(10, p->side)) / 100.0f;
        a *= scale;
        s *= scale;
        // Near the ball in midfield a slow approach is left slow.
        const bool nearBallInMidfield =
            AI::PLAYER_getDistanceToBall(p) < kSlowApproachBallRange &&
            std::fabs(p->body.position.z) <= AI::FIELD_get().halfLength - kSlowApproachGoalRange;
        if (a < 2.0f && !nearBallInMidfield) a = 2.0f;
    }
    const bool attackingHalf = inAttackingHalf(p);
    if (attackingHalf) {
        const int pressing = team.pressing(p->side);
        if (pressing == 0) a -= 0.5f;
        if (pressing == 2) a += 0.5f;
    }
    if (w->sprint) a = s = 5.0f;
    if (w->allOut) a = s = 7.0f;
    if (computer) {
        const int mentality = team.mentality(p->side);
        if (mentality == 4 || gTestDesperate.Get() != 0) {
            // All out for the ball.
            a = std::max(1.5f * a, 7.0f);
            s = std::max(s, 0.7f * a);
        } else if ((mentality == 0 || gTestSafe.Get() != 0) && attackingHalf) {
            // Holding back in the opponents' half: wide of him, slow to come in.
            s *= 1.5f;
            a *= 0.5f;
        }
    }
    if (s < 1.5f) s = 1.5f;
    if (a < 1.5f) a = 1.5f;
    m->SetParameters(kMarkingDistance, a, s, w->sprint || w->allOut);
}

// The computer's pressing: sprinting while off his marking line, in the difficulty's duty cycle
// away from the ball, on the side's pressing spell when he stands on his spot facing away from the
// carrier's way, and all out on the tactical AI's press order. The answer is whether he keeps
// closing down.
bool cpuPressing(MatchPlayer* p, AI::ClosingWork* w) {
    AI::PlayerTeamAi& team = AI::PLAYERS_teamAi();
    w->allOut = 0;
    w->sprint = 0;
    const Animation::MarkingInstance* m = markingOf(p);
    if (m) w->sprint = !m->NearLine() && !m->InWindow() ? 1 : 0;
    if (AI::PLAYER_getDistanceToBall(p) > kDutyCycleBallRange) {
        const int duty = AI::DIFFICULTY_getValue(AI::DIFFKEY_CPU_NORMAL_SPRINT_PERCENT, p->side) *
                         kDutyCycleTicks / 100;
        int phase = (now() - team.lastHalfwayCrossTick()) % kDutyCycleTicks;
        if (phase < 0) phase += kDutyCycleTicks;
        if (phase < duty) w->sprint = 1;
    }
    const MatchPlayer* toucher = AI::BALL_get().lastToucher;
    if (m && toucher && AI::DIFFICULTY_isGoodCloseDown(p->side) &&
        AI::GEOM_groundDistance(p->body.position, m->MarkingSpot()) <= kPressSpotRange &&
        std::fabs(wrap(p->body.facing - toucher->body.facing)) > 0.25f)
        w->sprint = 1;
    if (team.hasPressOrder(p)) w->allOut = w->sprint = 1;
    // Only the men the tactical AI gives the task keep at him: the task moves from man to man as
    // the carrier runs, and one who lost it drops back to his place rather than chase with the
    // new one.
    return team.hasDefensiveTask(p);
}

} // namespace jostle_detail

namespace AI {

namespace jd = jostle_detail;
using namespace tackle_common;

const JostleNotice& TACKLE_jostleNotice() {
    return jd::g_notice;
}

void TACKLE_initJostling() {
    std::memset(static_cast<void*>(&jd::g_notice), 0, sizeof(jd::g_notice));
    Animation::SetMarkingWorld(&jd::kMarkingWorld);
}

void TACKLE_shutdownJostling() {
    std::memset(static_cast<void*>(&jd::g_notice), 0, sizeof(jd::g_notice));
    Animation::SetMarkingWorld(nullptr);
}

void TACKLE_noticeDribbleTouch(int ticks, const Vector3& touchPoint, float /*extra*/) {
    const BallState& ball = BALL_get();
    if (!ball.lastToucher) return;
    jd::g_notice.touchTick = now() + ticks;
    jd::g_notice.ballAtNotice = ball.position;
    jd::g_notice.turnPending = 0;
    jd::g_notice.touchPoint = touchPoint;
    jd::g_notice.touchDirection =
        MATH_atan2(touchPoint.x - ball.position.x, touchPoint.z - ball.position.z);
    const int side = 1 - ball.lastToucher->side;
    for (int i = 0; i < teamCount(side); ++i)
        if (Animation::MarkingInstance* m = jd::markingOf(teamPlayer(side, i)))
            m->SetOpponentTouch(ticks, touchPoint);
}

void TACKLE_noticeDribbleTurn(int ticks) {
    const MatchPlayer* toucher = BALL_get().lastToucher;
    if (!toucher) return;
    jd::g_notice.turnPending = 1;
    jd::g_notice.turnTick = now() + ticks;
    jd::g_notice.turnDirection = travelDirection(toucher);
    const int side = 1 - toucher->side;
    for (int i = 0; i < teamCount(side); ++i)
        if (Animation::MarkingInstance* m = jd::markingOf(teamPlayer(side, i)))
            m->NotifyOpponentTouch(ticks, jd::g_notice.turnDirection);
}

void TACKLE_noticeTurnToJostlers(int ticks) {
    const MatchPlayer* toucher = BALL_get().lastToucher;
    if (!toucher) return;
    const int side = 1 - toucher->side;
    for (int i = 0; i < teamCount(side); ++i) {
        MatchPlayer* p = teamPlayer(side, i);
        if (p && p->state == jd::kJostleState) TACKLE_enterClosingDownWithTurn(p, ticks);
    }
}

bool TACKLE_jostlePauseOver() {
    return jd::g_notice.touchTick < now();
}

bool TACKLE_noTeammateChallenging(const MatchPlayer* player) {
    for (int i = 0; i < teamCount(player->side); ++i) {
        const MatchPlayer* p = teamPlayer(player->side, i);
        if (p && p != player && (p->state == jd::kJostleState || p->state == jd::kWinState))
            return false;
    }
    return true;
}

// ---- State 31 ----

void TACKLE_startClosingDown(MatchPlayer* player) {
    if (!player || player->state == jd::kClosingState) return;
    PLAYER_setState(player, jd::kClosingState, false, 0, 0);
    TACKLE_clearWork(player);
    TACKLE_updateClosingDown(player);
}

void TACKLE_enterClosingDownWithTurn(MatchPlayer* player, int /*ticks*/) {
    PLAYER_setState(player, jd::kClosingState, false, 0, 0);
    TACKLE_clearWork(player);
}

bool TACKLE_isShootingPast(const MatchPlayer* carrier, const MatchPlayer* defender) {
    const float g = PLAYER_getAngleToPoint(carrier, jd::ownGoal(defender));
    const float b = PLAYER_getAngleToBall(carrier);
    const float t = PLAYER_getAngleToPlayer(carrier, defender);
    const float limit = 1.0f / 12.0f;
    if (std::fabs(wrap(g - b)) > limit || std::fabs(wrap(b - t)) > limit ||
        std::fabs(wrap(g - t)) > limit)
        return false;
    const Animation::PlayerController* c = PLAYER_animController(carrier);
    const Animation::Sequence* s = c ? c->GetCurrentSequence() : nullptr;
    if (!s || s->TypeCode() != 1) return false;
    const float played = c->GetCurrentTime();
    if (played <= 4.0f || played >= 8.0f) return false;
    return (s->Name() && std::strcmp(s->Name(), "FAKESHOT_FWD") == 0) || (s->Flags() & 0x800u);
}

bool TACKLE_refreshClosingDown(MatchPlayer* player) {
    ClosingWork* w = jd::closingWork(player);
    const BallState& ball = BALL_get();
    if (!w || player->state != jd::kClosingState) return false;
    if (!ball.lastToucher || ball.lastToucher->side == player->side) return false;
    if (ball.owner && ball.owner->side == player->side) return false;
    w->carrierPlansContact = PLAYER_hasContactPlanned(ball.lastToucher) ? 1 : 0;
    w->carrierShooting = TACKLE_isShootingPast(ball.lastToucher, player) ? 1 : 0;
    w->target = ball.owner;
    w->sprint = humanButton11(player) ? 1 : 0;
    w->allOut = 0;
    const bool keepOn = isHuman(player) ? humanWantsChallenge(player) : jd::cpuPressing(player, w);
    // The carrier keeps an eye on the man closing him down.
    if (ball.owner) PLAYER_setLookOverride(ball.owner, player);
    return keepOn;
}

int TACKLE_chooseClosingAction(MatchPlayer* player, MatchPlayer* target) {
    ClosingWork* w = jd::closingWork(player);
    if (!w) return 0;
    if (w->diveRequested && now() - w->diveRequestTick > jd::kDiveRequestTicks)
        w->diveRequested = 0;
    const MatchPlayer* toucher = BALL_get().lastToucher;
    const Animation::MarkingInstance* marking = jd::markingOf(player);
    // A clean win goes in at once; otherwise the team AI may still send him in (a challenge that
    // may be contested or a foul).
    const bool c =
        TACKLE_predictChallenge(player, toucher, 0, marking && marking->IsOnBallSide()) == 0 ||
        TEAM_mayChallengeNow(player, const_cast<MatchPlayer*>(toucher), true);
    bool wBehind = false;
    if (target) {
        wBehind =
            GEOM_groundDistance(target->body.position, BALL_get().position) >
                PLAYER_getDistanceToBall(player) &&
            std::fabs(wrap(player->body.facing - PLAYER_getAngleToBall(player))) < 1.0f / 18.0f &&
            std::fabs(wrap(player->body.facing - target->body.facing)) < 0.125f;
        if (TACKLE_canJostle(player, target, false, 0.0f) &&
            !PLAYER_isPlayingDribbleTouch(target) && !PLAYER_hasContactPlanned(target)) {
            const float limit = w->sprint ? 48.0f : 32.0f;
            JostleWork probe{};
            probe.side = int(signOf(jd::sideAngle(player, target)));
            const float dist = GEOM_groundDistance(player->body.position, [&] {
                Vector3 out;
                GEOM_pointAtHeading(&target->body.position, jd::kJostleOffsetDistance,
                                    PLAYER_getAngleToBall(target) + 0.375f * float(probe.side),
                                    &out);
                return out;
            }());
            if (dist <= limit) return 2;
        }
    }
    if (c) {
        // A person pokes when he asks the computer to, or once he is close to the ball.
        if (!isHuman(player) || humanButton7(player) ||
            PLAYER_getDistanceToBall(player) < jd::kHumanPokeDistance)
            return 1;
    }
    if (wBehind &&
        std::fabs(wrap(jd::g_notice.touchDirection - jd::g_notice.turnDirection)) < 0.0625f)
        return 3;
    if (w->diveRequested) {
        w->diveRequested = 0;
        return 4;
    }
    return 0;
}

int TACKLE_updateClosingDown(MatchPlayer* player) {
    // A closer whose chase has carried him well beyond a touch or goal line gives it up and comes
    // back on: the man he chased is on the pitch, and chasing on from outside kept him off it
    // for seconds.
    const bool offPitch = FIELD_distanceBeyondLines(player->body.position) > PLAYER_OFF_PITCH_CHASE;
    if (offPitch || !TACKLE_refreshClosingDown(player)) {
        PLAYER_setState(player, 3, false, 0, 0);
        return 0;
    }
    ClosingWork* w = jd::closingWork(player);
    MatchPlayer* target = w->target;
    jd::keepMarkingInstance(player);
    jd::setMarkingParameters(player, w);
    const Animation::MarkingInstance* marking = jd::markingOf(player);
    if (!PLAYER_animController(player)) {
        // Without animation he shadows the carrier from his goal side himself.
        const Vector3 at = target ? target->body.position : BALL_get().position;
        const Vector3 goal = jd::ownGoal(player);
        Vector3 spot;
        GEOM_pointAtHeading(&at, 48.0f, MATH_atan2(goal.x - at.x, goal.z - at.z), &spot);
        PLAYER_steerTo(player, spot, w->sprint ? 7.0f : 5.0f);
    }
    if (player->subState > 1) return 0;
    switch (TACKLE_chooseClosingAction(player, target)) {
    case 0:
        // Flagged blocks only deep in his own half, and for a person only on request.
        if (w->carrierPlansContact || w->carrierShooting)
            TACKLE_tryBlock(player,
                            jd::inOwnThird(player) && (!isHuman(player) || humanButton7(player)),
                            w->carrierShooting != 0, false);
        break;
    case 1:
        if ((!marking || marking->IsReady()) && PLAYER_tryAvoidTackle(player, nullptr, false))
            TACKLE_startPoke(player);
        break;
    case 2:
        if (!marking || marking->IsIdle()) TACKLE_startJostle(player, target);
        break;
    case 3:
        if (!TEAM_getBallReceiver(player->side)) TRAP_startStand(player, 0);
        break;
    case 4:
        if (isHuman(player)) jd::diveIn(player, w);
        break;
    default:
        break;
    }
    return 0;
}

void TACKLE_leaveClosingDown(MatchPlayer* player) {
    if (const Animation::MarkingInstance* m = jd::markingOf(player))
        if (Animation::PlayerController* c = PLAYER_animController(player))
            c->Play(m->MakeSuccessor(), player->body.facing, 0.0f);
    MatchPlayer* carrier = BALL_get().owner;
    if (carrier && carrier->lookPlayer == player) PLAYER_setLookOverride(carrier, nullptr);
}

// ---- State 37 ----

void TACKLE_startJostle(MatchPlayer* player, MatchPlayer* opponent) {
    if (!player || !opponent || !TACKLE_noTeammateChallenging(player)) return;
    if (BALL_isHeldForRestart(opponent)) return;
    PLAYER_setState(player, jd::kJostleState, false, 0, 0);
    TACKLE_clearWork(player);
    JostleWork* w = jd::jostleWork(player);
    if (!w) return;
    w->opponent = opponent;
    w->engaged = 0;
    w->meter = jd::kMeterStart;
    const int k = sideHasHumans(player->side)
                      ? jd::kHumanJostleBase
                      : DIFFICULTY_getValue(DIFFKEY_CPU_BAD_TACKLE_PERCENT, player->side) + 60;
    w->minTicks = k * jd::tackling(player) / 100 + jd::kJostleBaseTicks;
    w->mayTackleAggressively = 1;
    const MatchStats& stats = STATS_side(player->side);
    // How often a duel is fought hard: the poorer his tackling, the likelier, scaled by
    // "AGGRESSIVE_CHALLENGE_PERCENT" (100: a fifth of the points his tackling lacks of 125).
    // Most fouls a match sees come from these challenges.
    static CachedIntSetting aggression("AGGRESSIVE_CHALLENGE_PERCENT", 1, 100);
    if (jd::ballInOwnArea(player) || STATS_isPlayerBooked(player->side, player->playerId) ||
        stats.yellowCards + stats.redCards > jd::kAggressiveCards ||
        stats.yellowCards + stats.redCards + stats.fouls > jd::kAggressiveCardsAndFouls ||
        (125 - jd::tackling(player)) * aggression.Get() / 500 < int(GAMERAND_range(0, 100)))
        w->mayTackleAggressively = 0;
    // Now and then a defender beaten by a dribbler through on goal pulls him down all the same,
    // and is sent off for it ("PROFESSIONAL_FOUL_PERCENT" of such duels fought hard).
    static CachedIntSetting cynical("PROFESSIONAL_FOUL_PERCENT");
    w->mayDenyChance = 0;
    if (w->mayTackleAggressively && cynical.Get() > 0)
        w->mayDenyChance = int(GAMERAND_range(0, 100)) < cynical.Get() ? 1 : 0;
    TACKLE_updateJostle(player);
}

bool TACKLE_canJostle(const MatchPlayer* player, const MatchPlayer* opponent, bool wider,
                      float turnAdjust) {
    if (!player || !opponent) return false;
    if (groundDistance(player, opponent) > jd::kJostleReach) return false;
    if (BALL_getSpeed() <= 1.0f || speedOf(opponent) < 4.0f) return false;
    if (std::fabs(wrap(travelDirection(player) - travelDirection(opponent))) > 1.0f / 6.0f)
        return false;
    const float p = std::fabs(wrap(0.375f + (wider ? 1.0f / 72.0f : 0.0f) + turnAdjust));
    const float h = jd::sideAngle(player, opponent);
    if (!isHuman(player) && std::fabs(h) < p) return true;
    const float toOpponent = PLAYER_getAngleToPlayer(player, opponent);
    if (isHuman(player)) {
        // A person steers the duel: his stick must point at the dribbler; without stick input he
        // keeps on.
        float stick = 0.0f;
        if (!humanStick(player, &stick)) return true;
        return std::fabs(wrap(stick - toOpponent)) < p;
    }
    // From the goal side: the way to the opponent must run close to the way to the point that
    // guards the goal.
    Vector3 contact;
    BALL_getContactPoint(&contact);
    const Vector3 goal = jd::ownGoal(player);
    Vector3 guard;
    GEOM_pointAtHeading(&contact, jd::kGoalSidePoint, GEOM_headingTo(contact, goal), &guard);
    return std::fabs(wrap(PLAYER_getAngleToPoint(player, guard) - toOpponent)) < p;
}

Vector3 TACKLE_jostlePoint(const MatchPlayer* player, float offset) {
    const JostleWork* w = jd::jostleWork(player);
    Vector3 out = player->body.position;
    if (!w || !w->opponent) return out;
    GEOM_pointAtHeading(&w->opponent->body.position, jd::kJostleOffsetDistance,
                        PLAYER_getAngleToBall(w->opponent) + offset * float(w->side), &out);
    return out;
}

float TACKLE_jostleDrain(const MatchPlayer* player) {
    const JostleWork* w = jd::jostleWork(player);
    float d = 1.6f / 360.0f;
    if (!sideHasHumans(player->side))
        d -= float(DIFFICULTY_getValue(DIFFKEY_CPU_BAD_TACKLE_PERCENT, player->side)) * 0.02f /
                 360.0f -
             1.2f / 360.0f;
    if (w && w->opponent)
        d += float(PLAYER_getAttribute(player, ATTR_STRENGTH, true) -
                   PLAYER_getAttribute(w->opponent, ATTR_STRENGTH, true)) *
             0.04f / 360.0f;
    return d;
}

float TACKLE_tacklingThreshold(const MatchPlayer* player) {
    switch (PLAYER_getAttributeClass(player, ATTR_TACKLING)) {
    case ATTRCLASS_POOR:
        return 1.0f / 6.0f;
    case ATTRCLASS_AVERAGE:
        return 7.0f / 36.0f;
    case ATTRCLASS_GOOD:
        return 5.0f / 18.0f;
    default:
        return 0.375f;
    }
}

bool TACKLE_takesDribbledBall(const MatchPlayer* player, const MatchPlayer* dribbler) {
    if (!player || !dribbler) return false;
    // An even match is no clean take: the duel of the jostle settles it, by balance and strength.
    // Handing the ball to every defender of the dribbler's own class made a dribbled ball change
    // sides at the first meeting about as often as not, whoever the better side was.
    if (PLAYER_getAttributeClass(player, ATTR_TACKLING) <=
        PLAYER_getAttributeClass(dribbler, ATTR_DRIBBLING))
        return false;
    return std::fabs(jd::sideAngle(player, dribbler)) < TACKLE_tacklingThreshold(player);
}

bool TACKLE_isBehind(const MatchPlayer* player, const MatchPlayer* opponent, float h) {
    return opponent && (std::fabs(h) > TACKLE_FROM_BEHIND_TURNS ||
                        TACKLE_approachAngle(opponent, player) > TACKLE_FROM_BEHIND_TURNS);
}

void TACKLE_chooseAggressiveTackle(MatchPlayer* player, const Animation::Sequence** outClip,
                                   const Animation::Sequence** outPartner) {
    *outClip = nullptr;
    *outPartner = nullptr;
    const JostleWork* w = jd::jostleWork(player);
    if (!w || !w->aggressive || !w->opponent) return;
    const bool right = w->side < 0;
    const Animation::Sequence* clip =
        findSequence(right ? "JOSTLE_AGGR_TACKLE_RIGHT" : "JOSTLE_AGGR_TACKLE_LEFT");
    float q = 1.0e9f;
    int frame = 1;
    const Animation::SequenceTag* tag = nullptr;
    if (clip && clip->GetContactFrameTag(&tag)) {
        frame = tag->Frame() > 0 ? tag->Frame() : 1;
        Vector3 foot;
        GEOM_pointAtHeading(&player->body.position, Animation::ContactTagDistance(tag),
                            travelDirection(player) + Animation::ContactTagDirection(tag), &foot);
        q = GEOM_groundDistance(foot, predictedBall(frame));
    }
    const float h = jd::sideAngle(player, w->opponent);
    if (clip && std::fabs(h) < TACKLE_tacklingThreshold(player) && q / float(frame) < 3.0f) {
        *outClip = clip;
        *outPartner =
            findSequence(right ? "JOSTLE_AGGR_TACKLE_RIGHT_2" : "JOSTLE_AGGR_TACKLE_LEFT_2");
        return;
    }
    // The computer never chooses the deliberate foul with the ball in its own area: that gives
    // a penalty away. Nor does a booked man: the licence to go in hard is already refused him,
    // and without the clean tackle the fouling pair is the same hard challenge, his second
    // caution. Nor against a dribbler through on goal: the referee sends the fouler off for
    // denying the chance, and these fouls alone gave about two sending-offs in ten matches. He
    // keeps jostling instead (and now and then pulls him back: TACKLE_updateJostle).
    if (!sideHasHumans(player->side) &&
        (jd::ballInOwnArea(player) || STATS_isPlayerBooked(player->side, player->playerId) ||
         jd::throughOnGoal(w->opponent)))
        return;
    *outClip =
        findSequence(right ? "JOSTLE_AGGR_TACKLE_FOUL_RIGHT" : "JOSTLE_AGGR_TACKLE_FOUL_LEFT");
    *outPartner =
        findSequence(right ? "JOSTLE_AGGR_TACKLE_FOUL_RIGHT_2" : "JOSTLE_AGGR_TACKLE_FOUL_LEFT_2");
}

int TACKLE_updateJostle(MatchPlayer* player) {
    JostleWork* w = jd::jostleWork(player);
    if (!w) return 0;
    MatchPlayer* opponent = w->opponent;
    if (!opponent) {
        TACKLE_startClosingDown(player);
        return 0;
    }
    const float h = jd::sideAngle(player, opponent);
    w->side = int(signOf(h));
    if (player->subState == 1) {
        if (now() >= w->autoEndTick) {
            // He carries on with the ball he won, dribbling it. Left in play as its owner, he
            // would own it wherever it rolled and nobody would go for it. A ball someone else
            // has taken meanwhile is not his, and one that ran on out of his reach is loose.
            const BallState& ball = BALL_get();
            if ((ball.owner && ball.owner != player) ||
                GEOM_groundDistance(player->body.position, ball.position) > jd::kWonBallReach) {
                if (ball.owner == player) BALL_loseOwner(player);
                PLAYER_setState(player, 3, false, 0, 0);
                return 0;
            }
            BALL_setOwner(player, false);
            if (!PLAYER_startDribble(player, player->body.speed, nullptr))
                PLAYER_enterBallControl(player);
        }
        return 0;
    }
    jd::requestTackle(player, w, h);
    if (w->tackleRequested) {
        if (!w->engaged && TACKLE_predictChallenge(player, opponent, 0, false) == 0 &&
            TACKLE_startPoke(player))
            return 0;
        if (w->aggressive) {
            const Animation::Sequence* clip = nullptr;
            const Animation::Sequence* partner = nullptr;
            TACKLE_chooseAggressiveTackle(player, &clip, &partner);
            if (TACKLE_playPairedChallenge(player, opponent, clip, partner)) return 0;
        }
    }
    if (w->engaged) w->meter -= TACKLE_jostleDrain(player);
    const bool owns = BALL_get().owner == opponent;
    // Shoulder to shoulder with a dribbler through on goal, a computer defender now and then
    // pulls him back by the shirt rather than let him go on: a foul that denies the chance.
    if (w->engaged && w->mayDenyChance && owns && !sideHasHumans(player->side) &&
        !jd::ballInOwnArea(player) && jd::throughOnGoal(opponent)) {
        w->mayDenyChance = 0;
        TACKLE_postFoul(player, opponent, nullptr, 1, 0, 0, 0, 0);
        return 0;
    }
    // A person keeps at it only while he still presses.
    const bool pressing = !isHuman(player) || humanWantsChallenge(player);
    const bool control = owns && pressing && !PLAYER_isPlayingDribbleTouch(opponent) &&
                         !PLAYER_hasContactPlanned(opponent);
    if (control) {
        if (w->meter < jd::kMeterFloor && std::fabs(h) < 1.0f / 6.0f) {
            jd::autoTackle(player, opponent, w);
            return 0;
        }
        if (w->engaged && std::fabs(h) < 5.0f / 18.0f &&
            PLAYER_getAttributeClass(opponent, ATTR_STRENGTH) -
                    PLAYER_getAttributeClass(player, ATTR_STRENGTH) >
                1) {
            playClip(player, findSequence("JOSTLE_DRIBBLER_PUSH_RIGHT"),
                     PLAYER_getAngleToBall(opponent), 8.0f, w->side > 0);
            PLAYER_setState(player, jd::kActionState, false, 0, 0);
            return 0;
        }
    }
    if (w->meter < jd::kMeterFloor) w->meter = jd::kMeterFloor;
    if (owns && pressing && TACKLE_canJostle(player, opponent, true, wrap(0.375f - w->meter))) {
        const Vector3 j = TACKLE_jostlePoint(player, w->meter);
        const float d = GEOM_groundDistance(player->body.position, j);
        const float pull = 8.0f * (d / 96.0f < 1.0f ? d / 96.0f : 1.0f);
        const float heading = PLAYER_getAngleToPoint(player, j);
        Vector3 v = opponent->body.velocity;
        v.x += pull * MATH_sin(heading);
        v.z += pull * MATH_cos(heading);
        const float speed = std::sqrt(v.x * v.x + v.z * v.z);
        Vector3 ahead = player->body.position;
        if (speed > 0.0f) {
            ahead.x += v.x / speed * jd::kSteerAhead;
            ahead.z += v.z / speed * jd::kSteerAhead;
        }
        PLAYER_steerTo(player, ahead, speed);
        if (!w->engaged && d < jd::kJostleOffsetDistance &&
            std::fabs(wrap(travelDirection(player) - travelDirection(opponent))) < 1.0f / 6.0f &&
            PLAYER_setContest(opponent, true, w->side, player))
            w->engaged = 1;
        return 0;
    }
    TACKLE_startClosingDown(player);
    return 0;
}

void TACKLE_leaveJostle(MatchPlayer* player) {
    const JostleWork* w = jd::jostleWork(player);
    if (w && w->opponent) PLAYER_setContest(w->opponent, false, 0, player);
}

// ---- State 29 ----

// The end of the clip he plays out: he leaves at his next tick.
Animation::SequenceInstanceRef TACKLE_onFollowClipEnd(Animation::Controller*,
                                                      const Animation::SequenceInstanceRef&,
                                                      Animation::ChooseArgs*, int32_t user) {
    MatchPlayer* p = tackle_common::playerOfSlot(user);
    if (p && p->state == jd::kFollowState) {
        p->subState = 1;
        p->stateTicks = 0;
    }
    return Animation::SequenceInstanceRef();
}

void TACKLE_startFollowThrough(MatchPlayer* player, bool mayStumble,
                               const Animation::Sequence* sequence) {
    Animation::PlayerController* c = PLAYER_animController(player);
    const int left = c && c->Current() ? int(std::ceil(c->Current()->TimeLeft())) : 0;
    // The countdown as the team step runs it down, and the tick it runs out on, which the state
    // keeps itself.
    PLAYER_setState(player, jd::kFollowState, false, mayStumble ? 1 : 0,
                    MATCH_state().tick + left + 1);
    player->stateTimer = left + 1;
    TACKLE_clearWork(player);
    if (FollowWork* w = jd::followWork(player); w && sequence) {
        const uint32_t flags = sequence->Flags();
        const int column = sequence->Column();
        w->special = (column == jd::kDribbleTouchColumn && (flags & 0x1000u)) ||
                     (column == jd::kContactColumn && (flags & 0x200u));
        const Animation::SequenceTag* tag = nullptr;
        const bool lowTouch = BALLCONTROL_isLowDribbleTouch(sequence, &tag);
        w->contactTag = tag;
        if (lowTouch) {
            w->kickSerial = tackle_common::kickSerial();
            w->sequence = sequence;
        }
    }
    if (c) c->SetTransitionCallback(&TACKLE_onFollowClipEnd, int32_t(PLAYER_pitchSlot(player)));
    BallState& ball = BALL_get();
    if (ball.owner == player) BALL_releaseOwner(player, true, true);
    if (ball.lastToucher == player) ball.lastToucher = nullptr;
}

int TACKLE_updateFollowThrough(MatchPlayer* player) {
    // A run a person called while the action played starts as soon as it may.
    if (player->pendingRun &&
        (player->subState == 1 || player->stateTicks >= jd::kCalledRunWaitTicks)) {
        PLAYER_resumeCalledRun(player);
        if (player->state != jd::kFollowState) return 0;
    }
    const FollowWork* w = jd::followWork(player);
    if (player->subState == 0 && player->stateArg1 && !(w && w->special) &&
        player->body.speed > 6.0f) {
        MatchPlayer* opponent = PLAYERS_teamAi().controllingOpponent(player);
        if (opponent && groundDistance(player, opponent) <= 48.0f) {
            TackleContact record{};
            record.contactBone = 14;
            record.challenger = opponent;
            record.target = player;
            record.challengerBalance = 2;
            record.targetBalance = 2;
            TACKLE_startReaction(player, opponent, 1, &record);
            return 0;
        }
    }
    if (player->subState == 0) {
        const Animation::PlayerController* c = PLAYER_animController(player);
        const Animation::SequenceInstanceRef cur =
            c ? c->Current() : Animation::SequenceInstanceRef();
        // Just after his own touch he may still throw himself in front of the next kick (without
        // animation, in the state's first ticks).
        const MatchPlayer* toucher = BALL_get().lastToucher;
        const float played = cur ? cur->Time() : float(player->stateTicks);
        if (played <= 2.0f && toucher && PLAYER_getPlannedContactOf(toucher, nullptr) &&
            TACKLE_tryBlock(player, jd::inOwnThird(player), false, false))
            return 0;
        // A low touch whose ball was played again before his contact frame: he runs on.
        if (w && w->sequence && w->kickSerial != tackle_common::kickSerial() && cur &&
            w->contactTag && float(w->contactTag->Frame()) >= cur->Time() + 3.0f) {
            BALLCONTROL_blendToRun(player);
            return 0;
        }
        // He stands while his clip plays out.
        if (MATCH_state().tick < player->stateArg2) {
            PLAYER_setMoveTarget(player, player->body.position);
            return 0;
        }
    }
    PLAYER_setState(player, 3, true, 0, 0);
    return 0;
}

void PLAYER_startChallenge(MatchPlayer* player, int kind) {
    if (!player) return;
    if (player->state == jd::kClosingState) {
        // Already pressing: the challenge is a dive at the ball, along the stick when it is
        // deflected.
        ClosingWork* w = jd::closingWork(player);
        if (!w) return;
        float direction = player->body.facing;
        humanStick(player, &direction);
        w->diveRequested = 1;
        w->diveDirection = wrap(direction);
        w->diveFlags = kind;
        w->diveRequestTick = now();
        return;
    }
    if (MATCH_state().phase == PHASE_IN_PLAY && humanWantsChallenge(player))
        TACKLE_startClosingDown(player);
}

bool TACKLE_isNearerOnBallLine(const MatchPlayer* player, const MatchPlayer* other) {
    if (!player || !other) return false;
    if (std::fabs(wrap(PLAYER_getAngleToPlayer(player, other) - PLAYER_getAngleToBall(player))) >
        22.0f / 360.0f)
        return false;
    if (groundDistance(player, other) >= 80.0f) return false;
    return PLAYER_getDistanceToBall(other) < PLAYER_getDistanceToBall(player);
}

} // namespace AI
