#include "players/ball/ball_control.h"

#include <cstring>

#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/clip_instance.h"
#include "anim/instances/dribble_instance.h"
#include "anim/instances/move_group_instance.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/controller_record.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/ball/ball_control_block.h"
#include "players/ball/contact_start.h"
#include "players/ball/kick_request.h"
#include "players/ball/next_contact.h"
#include "players/contact/contact_choice.h"
#include "players/contact/skill_trigger.h"
#include "players/contact_animations.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/team_ai.h"
#include "players/tackle/jostle.h"
#include "players/trap/trap_state.h"
#include "system/game_random.h"

namespace ball_control_detail {

using AI::BallControlBlock;
using AI::MatchPlayer;

static_assert(sizeof(BallControlBlock) <= sizeof(MatchPlayer::stateBlock),
              "the ball-control block fits the state block");
static_assert(alignof(BallControlBlock) <= 8, "the state block is 8-aligned");

// Raised when a player takes charge of the ball, cleared when a dribble runs its sub-state.
bool g_entered = false;

// Ball flags 12-23: the ball is not in a state a player can keep.
constexpr uint32_t kBlockingBallFlags = 0x00FFF000u;
// A dead ball must be played within this many ticks.
constexpr int kDeadBallTicks = 15;
constexpr int kStateInPlay = 3;
constexpr int kStateStoppageIdle = 26;
constexpr int kMaxIdleArg = 1000;
// Lookup column of the dribble touches.
constexpr int kDribbleTouchColumn = 14;
// Dribble speeds (units per tick).
constexpr float kSprintDribble = 9.0f;
constexpr float kJogDribble = 7.0f;
constexpr float kHalfStickDribble = 3.5f;
constexpr float kContestedDribble = 6.5f;
// Keeping the dribble on the pitch: probe distances and the turn tried each way.
constexpr float kProbeSprint = 400.0f;
constexpr float kProbeJog = 128.0f;
constexpr float kProbeTurn = 15.0f / 360.0f;
// A computer carrier without touches asks for a decision only while the ball comes to him: a
// flight of at least this many steps, the planned contact this near and the ball this close
// (farther for a ball above the height).
constexpr int kDecisionPathSteps = 5;
constexpr float kHighDecisionBall = 80.0f;
constexpr int kDecisionContact = 25;
constexpr int kDecisionContactHigh = 35;
constexpr float kDecisionReach = 320.0f;
constexpr float kDecisionReachHigh = 640.0f;
// Look-at: quiet at the start of the state, then turns of these many ticks.
constexpr int kLookQuietTicks = 30;
constexpr int kLookBallTicks = 25;
constexpr int kLookPartnerTicks = 15;
constexpr float kLookLimit = 0.25f;
enum : int { LOOK_MODE_BALL = 1, LOOK_MODE_KICK = 4 };
// Touch clips of this lookup column are skill touches: no new skill move while one plays.
constexpr uint16_t kSkillTouchColumn = 24;
// A dribble started from nothing blends in over this many frames.
constexpr float kDribbleBlend = 6.0f;
// A dribbled ball this far off (on the ground) with no touch of his planned within so many ticks
// has got away from him (his touches come every dozen ticks or so); so has one that stays this far
// off for longer than that, whatever touch is still planned.
constexpr float kOutOfReach = 200.0f;
constexpr int kOutOfReachTicks = 20;
// A skill move waits for the ball to be lower than this.
constexpr float kSkillBallHeight = 8.0f;

int now() {
    return AI::MATCH_state().tick;
}

bool inControlOrTrap(const MatchPlayer* p) {
    return p && (p->state == 27 || p->state == 28);
}

bool deadBall() {
    return AI::MATCH_state().phase != AI::PHASE_IN_PLAY && AI::MATCH_state().phase != 1 &&
           (AI::BALL_get().flags & AI::BALLF_PLACED) != 0;
}

float absf(float x) {
    return x < 0.0f ? -x : x;
}

Vector3 along(const Vector3& from, float distance, float heading) {
    return Vector3{from.x + distance * MATH_sin(heading), from.y,
                   from.z + distance * MATH_cos(heading)};
}

bool isHuman(const MatchPlayer* p) {
    return p->controller != nullptr;
}

// The heading from the player to the centre of the goal line the opponents defend.
float headingToGoal(const MatchPlayer* p) {
    const int end = AI::END_attackedBy(AI::MATCH_team(p->side).direction);
    return AI::PLAYER_getAngleToPoint(p, Vector3{0.0f, 0.0f, AI::FIELD_goalLineZ(end)});
}

// An opponent closing him down (state 31) within this ground distance lets an excellent
// sprinter burst away.
constexpr float kBurstRange = 128.0f;
constexpr float kBurstSpeed = 10.0f;

bool closedDown(const MatchPlayer* p) {
    const int n = AI::PEOPLE_playersOnPitch(1 - p->side);
    for (int i = 0; i < n; ++i) {
        const MatchPlayer* o = AI::PEOPLE_playerAt(1 - p->side, i);
        if (o && o->state == 31 &&
            AI::GEOM_groundDistance(o->body.position, p->body.position) <= kBurstRange)
            return true;
    }
    return false;
}

// The speed a dribble runs at.
float sprintRule(MatchPlayer* p, const BallControlBlock& b) {
    if (b.sprinting || !isHuman(p)) {
        float v = AI::PLAYER_getSprintSpeed(p);
        if (!b.sprinting) return v < kJogDribble ? v : kJogDribble;
        const bool excellent =
            AI::PLAYER_getAttributeClass(p, AI::ATTR_PACE) == AI::ATTRCLASS_EXCELLENT &&
            AI::PLAYER_getAttributeClass(p, AI::ATTR_ACCELERATION) == AI::ATTRCLASS_EXCELLENT;
        if (excellent && !p->injured && p->stamina > 0.5f && closedDown(p)) v = kBurstSpeed;
        return v;
    }
    const AI::ControllerRecord* c = p->controller;
    if (c->magnitude < 0.5f) return 0.0f;
    return c->magnitude == 0.5f ? kHalfStickDribble : kJogDribble;
}

void steerHuman(MatchPlayer* p, BallControlBlock* b) {
    const AI::ControllerRecord* c = p->controller;
    b->dribbleDirection = c->magnitude > 0.0f ? c->direction : p->body.facing;
    b->dribbleSpeed = sprintRule(p, *b);
    const float bearing = AI::PLAYER_getAngleToBall(p);
    b->ballAhead =
        c->magnitude > 0.5f && absf(GEOM_wrapTurns(bearing - b->dribbleDirection)) <= 0.125f;
}

// Turns the dribble away from the touchline when its probe point lies off the pitch.
void keepOnPitch(MatchPlayer* p, BallControlBlock* b) {
    if (b->touchCount == 0) return;
    const Vector3& ball = AI::BALL_get().position;
    const float d = b->sprinting ? kProbeSprint : kProbeJog;
    if (AI::FIELD_isOnPitch(along(ball, d, b->dribbleDirection))) return;
    const float turns[2] = {kProbeTurn, -kProbeTurn};
    for (float turn : turns) {
        const float h = GEOM_wrapTurns(b->dribbleDirection + turn);
        if (AI::FIELD_isOnPitch(along(ball, d, h))) {
            b->dribbleDirection = h;
            return;
        }
    }
    (void)p;
}

// Whether a computer carrier without a kick request asks team AI's carrier decision: one with
// touches always does; one without touches only while the ball comes to him: a flight of a few
// steps whose planned contact is near, with the ball close. A contested one goes on for goal.
bool decidesWithoutRequest(const MatchPlayer* p, const BallControlBlock* b) {
    if (b->inContest) return false;
    if (b->touchCount > 0) return true;
    const AI::BallState& ball = AI::BALL_get();
    const bool high = ball.position.y > kHighDecisionBall;
    int next = 0;
    if (ball.ticksSinceLaunch < kDecisionPathSteps ||
        !AI::BALL_getNextContact(nullptr, &next, nullptr) ||
        next - now() > (high ? kDecisionContactHigh : kDecisionContact))
        return false;
    return AI::GEOM_groundDistance(ball.position, p->body.position) <=
           (high ? kDecisionReachHigh : kDecisionReach);
}

void steerComputer(MatchPlayer* p, BallControlBlock* b) {
    const bool inPlay = AI::MATCH_state().phase == AI::PHASE_IN_PLAY;
    const bool request = b->kickRequested != 0;
    if (inPlay && !b->contactStarted && (request || decidesWithoutRequest(p, b))) {
        // The hub's own advice for him, once it has one; until then a request keeps his facing
        // and a carrier without one heads for the goal.
        float advised = request ? p->body.facing : headingToGoal(p);
        const bool ok = AI::PLAYERS_teamAi().carrierDecision(p, true, b->touchCount,
                                                             b->contestOpponent, &advised);
        if (ok) {
            const float k = b->request.kickDirection;
            b->dribbleDirection = absf(GEOM_wrapTurns(k - advised)) > 0.25f ? k : advised;
        } else {
            b->dribbleDirection = advised;
            b->kickRequested = 0;
        }
    } else if (!request) {
        b->dribbleDirection = headingToGoal(p);
    }
    b->dribbleSpeed = sprintRule(p, *b);
    b->ballAhead = AI::PLAYERS_teamAi().ballAhead(p, 10.0f);
    keepOnPitch(p, b);
}

// The computer steers a player of a side without a person at the controls; when neither side has
// one, only the player of the planned next contact, if one is planned.
bool computerSteers(const MatchPlayer* p) {
    if (AI::PEOPLE_humanControllers(p->side) != 0) return false;
    MatchPlayer* next = nullptr;
    int tick = 0;
    return AI::PEOPLE_humanControllers(1 - p->side) != 0 ||
           !AI::BALL_getNextContact(&next, &tick, nullptr) || next == p;
}

// The dribble's wishes: where he wants to take the ball, how fast, and whether he goes onto it.
void steer(MatchPlayer* p, BallControlBlock* b) {
    if (isHuman(p))
        steerHuman(p, b);
    else if (AI::PEOPLE_humanControllers(p->side) == 0)
        steerComputer(p, b);
    if (AI::MATCH_state().phase != AI::PHASE_IN_PLAY && (AI::BALL_get().flags & AI::BALLF_PLACED)) {
        b->dribbleSpeed = 0.0f;
        b->ballAhead = 0;
    }
    if (b->inContest) b->dribbleSpeed = kContestedDribble;
}

// Whether the player keeps the ball this tick: contested in the air, a contact of his planned,
// the set play's own ball, or a ball owned with his touches made or a contact soon.
bool keepsBall(const BallControlBlock* b) {
    const AI::BallState& ball = AI::BALL_get();
    int contactTime = now();
    int next = 0;
    if (AI::BALL_getNextContact(nullptr, &next, nullptr) && next > contactTime) contactTime = next;
    const bool contested = b->inContest != 0;
    const bool fromSetPlay = AI::PLAYERS_teamAi().ballFromSetPlay();
    return (contested && ball.position.y >= 16.0f) || b->contactPlanned || fromSetPlay ||
           (ball.owner && (b->touchCount > 1 || contactTime - now() < 50));
}

// A ball he does not keep: team AI's chaser of one side (his own on every seventh tick, else the
// opponents') may be sent for it, and his side's receiver makes way for him. False when that
// receiver is the player himself, who has then handed the ball on.
bool handOver(MatchPlayer* p) {
    const AI::BallState& ball = AI::BALL_get();
    const int side = now() % 7 == 0 ? p->side : 1 - p->side;
    MatchPlayer* cand = AI::PLAYERS_teamAi().receiverCandidate(side);
    if (!cand || cand->state == 26 || inControlOrTrap(cand) ||
        (ball.previousTouchKind == 256 && ball.previousOwner == cand))
        return true;
    MatchPlayer* receiver = AI::TEAM_getBallReceiver(cand->side);
    if (!receiver) {
        AI::TRAP_startStand(cand, 0);
        return true;
    }
    if (receiver->state == 27) return true;
    const Animation::PlayerController* c = AI::PLAYER_animController(receiver);
    if (c && c->Current() && c->Current()->Kind() == Animation::KIND_INTERCEPT)
        AI::BALLCONTROL_leave(receiver, false);
    AI::TRAP_startStand(cand, 0);
    return receiver != p;
}

// Each tick before the sub-state: who keeps the ball, and the dribble's steering.
bool gate(MatchPlayer* p, BallControlBlock* b) {
    if (keepsBall(b)) {
        if (!b->inContest && !b->contactPlanned) AI::PLAYERS_teamAi().onBallDecision(p);
    } else if (!handOver(p)) {
        return false;
    }
    steer(p, b);
    return true;
}

// Skill moves of this flag are held: they wait on the hold button.
constexpr uint32_t kHeldSkillFlag = 0x8;

void dropPendingSkillMove(AI::TrapBlock* t) {
    t->trickPending = 0;
    t->trickSequence = nullptr;
}

// A held skill move still waiting to start is given up once team AI finds its button released.
void cancelReleasedSkillMove(MatchPlayer* p) {
    AI::TrapBlock* t = AI::TRAP_block(p);
    if (!t || !t->trickPending || !t->trickSequence) return;
    if (!(t->trickSequence->Flags() & kHeldSkillFlag)) return;
    if (AI::PLAYERS_teamAi().skillReleased(p)) dropPendingSkillMove(t);
}

// One skill move tried from the dribble: its reach test, then its start (sub-state 5).
bool tryStartSkillMove(MatchPlayer* p, const Animation::Sequence* move, bool ignoreHeight) {
    if (!move) return false;
    Animation::ContactAttempt attempt = {};
    Animation::BuildContactRecord(move, &attempt.record, nullptr);
    attempt.ignoreHeight = ignoreHeight;
    return AI::SKILL_reachTest(p, attempt) && AI::SKILL_start(p, move);
}

// The skill move chosen for the dribbler waits for a low ball and no kick request, then starts
// when it can meet the ball (the flick falls back on its jump over the challenger); a contested
// carrier drops it.
void startPendingSkillMove(MatchPlayer* p, const BallControlBlock* b) {
    AI::TrapBlock* t = AI::TRAP_block(p);
    if (!t || !t->trickPending || !t->trickSequence) return;
    if (b->inContest) {
        dropPendingSkillMove(t);
        return;
    }
    if (AI::BALL_get().position.y >= kSkillBallHeight || b->kickRequested) return;
    const bool ignoreHeight = t->trickIgnoreHeight != 0;
    if (!tryStartSkillMove(p, t->trickSequence, ignoreHeight) &&
        !tryStartSkillMove(p, t->flickAlternative, ignoreHeight))
        return;
    // Through the move the ball and the other bodies pass him by.
    p->solidBody = 0;
}

// A skill move that has ended with the ball his own hands back to the dribble.
void subSkillMove(MatchPlayer* p) {
    AI::SKILL_tick(p);
    if (p->state != 27 || p->subState != AI::BCS_SKILL_MOVE) return;
    const AI::TrapBlock* t = AI::TRAP_block(p);
    if (t && t->trickPending) return;
    AI::PLAYER_startDribble(p, p->body.speed, nullptr);
    g_entered = false;
}

Animation::DribbleInstance* dribbleOf(MatchPlayer* p) {
    Animation::PlayerController* c = AI::PLAYER_animController(p);
    Animation::SequenceInstanceRef d =
        c ? c->GetDribbleInstance() : Animation::SequenceInstanceRef();
    return d ? static_cast<Animation::DribbleInstance*>(d.Get()) : nullptr;
}

void subDribble(MatchPlayer* p, BallControlBlock* b) {
    Animation::DribbleInstance* d = dribbleOf(p);
    if (!d) {
        AI::BALLCONTROL_end(p, false, false);
        return;
    }
    const bool holding = now() < b->holdUntilTick;
    d->SetDesiredDirection(holding ? d->TravelDirection() : b->dribbleDirection);
    d->SetDesiredSpeed(b->dribbleSpeed, b->sprinting != 0);
    int ticks = 0, ticks2 = 0;
    Vector3 point, point2;
    if (d->GetReachPrediction(&ticks, &point, &ticks2, &point2)) {
        if (ticks < 0) {
            ticks = ticks2;
            point = point2;
        }
        if (ticks >= 0) AI::BALL_setNextContact(AI::NextContactRecord{p, now() + ticks, point});
    }
    // A ball that has run away from him (a first touch knocked too far, a touch he cannot catch)
    // is his no longer: kept as its owner he chased it for seconds while nobody else went for it.
    if (AI::BALLCONTROL_ballGotAway(p, &b->outOfReachTicks)) {
        AI::BALLCONTROL_leave(p, false);
        return;
    }
    AI::PLAYER_tryKickRequest(p, nullptr);
    g_entered = false;
    AI::BALLCONTROL_recordInput(p);
    cancelReleasedSkillMove(p);
    AI::SKILL_flickChance(p);
    startPendingSkillMove(p, b);
}

void subWaitContact(MatchPlayer* p, BallControlBlock* b) {
    if (now() >= b->nextEventTick) AI::PLAYER_kickAtContact(p, b);
}

void subApproach(MatchPlayer* p, BallControlBlock* b) {
    if (now() < b->nextEventTick) return;
    Animation::ContactAttempt attempt{};
    Animation::BuildContactRecord(b->approachGroup ? b->approachGroup : b->approachSequence,
                                  &attempt.record, nullptr);
    attempt.relativeDirection =
        GEOM_wrapTurns(b->request.kickDirection - AI::PLAYER_getAngleToBall(p));
    const bool started = AI::CONTACT_start(p, &attempt);
    if (!started || b->stopAfter) AI::BALLCONTROL_leave(p, false);
}

// The second touch of an animation with two contacts: the ball is taken back to where the
// second contact meets it and played there.
void subTouchChain(MatchPlayer* p, BallControlBlock* b) {
    if (now() < b->nextEventTick) return;
    const Animation::Sequence* s = b->attempt.record.sequence;
    const Animation::SequenceTag *first = nullptr, *second = nullptr;
    if (!s || !s->GetContactFrameTagAt(&first, 0) || !s->GetContactFrameTagAt(&second, 1)) {
        p->subState = AI::BCS_WAIT_CONTACT;
        return;
    }
    const float facing = p->body.facing;
    Vector3 at = AI::BALL_get().position;
    at = along(at, -Animation::ContactTagDistance(first),
               facing + Animation::ContactTagDirection(first));
    at = along(at, Animation::ContactTagDistance(second),
               facing + Animation::ContactTagDirection(second));
    at.y = Animation::ContactTagHeight(second);
    const int gap = second->Frame() - first->Frame();
    b->nextEventTick = now() + gap;
    if (at.y > 8.0f)
        AI::BALL_kickToTarget(AI::KickToTarget{p, at, gap, 0.0f, 30, false, false});
    else
        AI::BALL_kickToLanding(p, at, gap, 30);
    p->subState = AI::BCS_WAIT_CONTACT;
    // A deadline that held him to the first touch holds him to the second.
    if (b->deadlineTick) b->deadlineTick = b->nextEventTick + 1;
    ++b->touchCount;
    b->ballSerial = AI::BALL_get().flightSerial;
    AI::BALL_setNextContact(AI::NextContactRecord{p, b->nextEventTick, at});
}

// After a contested header: he may fall, by balance.
void subHeaderFall(MatchPlayer* p, BallControlBlock* b) {
    if (now() < b->nextEventTick) return;
    const float balance = AI::PLAYER_getAttributeScale(p, AI::ATTR_BALANCE) * 0.2f + 0.6f;
    const bool inArea = AI::FIELD_isInPenaltyArea(p->body.position);
    const float r1 = float(GAMERAND_next() & 0xFFFFu) / 65535.0f;
    const float r2 = float(GAMERAND_next() & 0xFFFFu) / 65535.0f;
    const Animation::ContactRecord* fall = nullptr;
    if (inArea && r1 > balance) {
        const Animation::Sequence* s = b->attempt.record.sequence;
        const Animation::SequenceTag* tag = nullptr;
        const int cls = s && s->GetFallTag(&tag) ? int(tag->U32(4) & 3u) : 0;
        fall = &AI::CONTACT_table().headerFall[cls];
    } else if (r2 > balance) {
        fall = AI::CONTACT_single("0SP_HEADER_FALL_GENERIC");
    }
    Animation::PlayerController* c = AI::PLAYER_animController(p);
    if (fall && fall->sequence && fall->sequence->TypeCode() == 1 && c) {
        const auto* clip = static_cast<const Animation::ClipSequence*>(fall->sequence);
        const Animation::MotionEntry* e = clip->GetMotionEntry();
        c->PlayClip(clip, p->body.facing, 1.0f, 0.0f, e ? float(e->blendTime) : 0.0f, false,
                    nullptr, 0, 0, e ? e->blendCurve : 0);
    }
    AI::BALLCONTROL_leave(p, false);
}

void updateLookAt(MatchPlayer* p, BallControlBlock* b) {
    const AI::TrapBlock* t = AI::TRAP_block(p);
    if (b->trickPending || (t && t->trickPending)) {
        p->lookKind = LOOK_MODE_BALL;
        p->lookTimer = 0;
        return;
    }
    if (now() - b->startTick < kLookQuietTicks) return;
    if (--p->lookTimer <= 0) {
        const float kickTurn = absf(GEOM_wrapTurns(p->body.facing - b->request.kickDirection));
        if (p->lookKind == LOOK_MODE_KICK) {
            if (kickTurn > 100.0f / 360.0f) {
                p->lookKind = LOOK_MODE_BALL;
                p->lookTimer = kLookBallTicks;
            }
        } else {
            const float r = float(GAMERAND_next() & 0xFFFFu) / 65535.0f;
            if (p->lookKind == LOOK_MODE_BALL || p->body.speed < 1.0f || r < 0.7f) {
                p->lookTimer = kLookBallTicks;
                b->lookTarget = nullptr;
            } else {
                b->lookTarget = p->lookPlayer;
                p->lookTimer = kLookPartnerTicks;
            }
        }
    }
    Vector3 point = AI::BALL_get().position;
    if (p->lookKind == LOOK_MODE_KICK) {
        point = along(p->body.position, 2000.0f, b->request.kickDirection);
        point.y = 48.0f;
    } else if (b->lookTarget) {
        point = b->lookTarget->body.position;
        point.y = 80.0f;
    }
    if (Animation::PlayerController* c = AI::PLAYER_animController(p))
        c->LookAt(point, true, kLookLimit, kLookLimit);
}

// Each touch of a dribble in ball control: the block follows the new flight, the touch counts,
// and he owns the ball.
void onDribbleTouch(Animation::DribbleInstance*, MatchPlayer* p, const Vector3& target,
                    float direction, int ticks, const Animation::SequenceInstanceRef& touch) {
    if (!p || p->state != 27) return;
    BallControlBlock* b = AI::BALLCONTROL_block(p);
    b->ballSerial = AI::BALL_get().flightSerial;
    ++b->touchCount;
    AI::BALL_setOwner(p, false);
    // The defenders marking him read where the ball goes next.
    AI::TACKLE_noticeDribbleTouch(ticks, target, direction);
    const Animation::Sequence* s = touch ? touch->GetSequence() : nullptr;
    if (s && s->Column() == kSkillTouchColumn && s->TypeCode() == 1)
        b->trickUntilTick = now() + int(s->GetDuration());
}

// The dribble has chosen its next touch: defenders marking the dribbler and those jostling him
// react to the turn it brings.
void onDribbleTouchChosen(Animation::DribbleInstance*, MatchPlayer* p, int ticksToContact,
                          const Animation::SequenceInstanceRef&) {
    if (!p || p->state != 27 || p->subState != AI::BCS_DRIBBLE) return;
    AI::TACKLE_noticeDribbleTurn(ticksToContact);
    AI::TACKLE_noticeTurnToJostlers(ticksToContact);
}

} // namespace ball_control_detail

namespace AI {

namespace bcd = ball_control_detail;

bool BALLCONTROL_ballGotAway(const MatchPlayer* player, int32_t* farTicks) {
    // A touch planned soon may still bring it back, but a touch is planned afresh every tick: one
    // that keeps slipping away never comes, so the ball is given up once it has been out of reach
    // for longer than a planned touch may lie ahead.
    const BallState& ball = BALL_get();
    const bool outOfReach =
        GEOM_groundDistance(ball.position, player->body.position) >= bcd::kOutOfReach;
    *farTicks = outOfReach ? *farTicks + 1 : 0;
    int plannedTick = 0;
    const bool touchSoon = PLAYER_getPlannedContactOf(player, &plannedTick, nullptr) &&
                           plannedTick - bcd::now() <= bcd::kOutOfReachTicks;
    return outOfReach && (!touchSoon || *farTicks > bcd::kOutOfReachTicks);
}

BallControlBlock* BALLCONTROL_block(MatchPlayer* player) {
    return reinterpret_cast<BallControlBlock*>(player->stateBlock);
}
const BallControlBlock* BALLCONTROL_block(const MatchPlayer* player) {
    return reinterpret_cast<const BallControlBlock*>(player->stateBlock);
}

bool BALLCONTROL_setPlayRunning(int* side) {
    return PLAYERS_teamAi().setPlayRunning(side);
}

bool PLAYER_enterBallControl(MatchPlayer* player) {
    if (!player || player->state == 27) return true;
    if (player->state == 28) {
        // The trap hands over its block: a request made while trapping survives.
        alignas(8) uint8_t kept[sizeof(BallControlBlock)];
        std::memcpy(kept, player->stateBlock, sizeof kept);
        PLAYER_setState(player, 27, false, 0, 0);
        std::memcpy(player->stateBlock, kept, sizeof kept);
        BALLCONTROL_block(player)->fakeShotInTrap = 0;
    } else {
        PLAYER_setState(player, 27, false, 0, 0);
    }
    BallControlBlock* b = BALLCONTROL_block(player);
    BallState& ball = BALL_get();
    b->ballSerial = ball.flightSerial;
    b->startTick = bcd::now();
    if (b->touchCount > 0) BALL_setOwner(player, false);
    if (!ball.lastToucher) BALL_setLastToucher(player);
    bcd::g_entered = true;
    return true;
}

Animation::SequenceInstanceRef PLAYER_startDribble(MatchPlayer* player, float speed,
                                                   const Animation::SequenceInstance* source) {
    Animation::PlayerController* c = PLAYER_animController(player);
    if (!player || !c || !c->Root()) return Animation::SequenceInstanceRef();
    PLAYER_enterBallControl(player);
    c->SetMoveOverTime(0.0f, 0.0f, 0.0f, false);
    BallControlBlock* b = BALLCONTROL_block(player);
    b->ballSerial = BALL_get().flightSerial;
    b->dribbleSpeed = speed;
    if (const ControllerRecord* pad = player->controller) {
        b->dribbleDirection = pad->magnitude > 0.0f ? pad->direction : c->GetFacing();
        if (pad->magnitude < 0.5f) b->dribbleSpeed = 0.0f;
    }
    if (b->sprinting) b->dribbleSpeed = bcd::kSprintDribble;
    const float blend = source ? source->BlendOutTime() : bcd::kDribbleBlend;
    const float phase = source ? source->Phase() : 0.0f;
    const float sprint = PLAYER_getSprintSpeed(player);
    if (b->dribbleSpeed > sprint) b->dribbleSpeed = sprint;
    Animation::SequenceInstanceRef d = Animation::MakeInstance<Animation::DribbleInstance>(
        b->dribbleSpeed, speed, phase, &bcd::onDribbleTouch, &bcd::onDribbleTouchChosen, player,
        Animation::MainBank(), c->Root()->Character());
    if (!d) return d;
    auto* dribble = static_cast<Animation::DribbleInstance*>(d.Get());
    dribble->SetDesiredSpeed(b->dribbleSpeed, b->sprinting != 0);
    if (player->controller) dribble->SetDesiredDirection(b->dribbleDirection);
    c->Play(d, c->GetFacing(), blend);
    player->subState = BCS_DRIBBLE;
    return d;
}

bool BALLCONTROL_inOtherHands(const MatchPlayer* player) {
    const BallState& ball = BALL_get();
    return ball.owner && ball.owner != player && (ball.flags & BALLF_HELD);
}

bool BALLCONTROL_isValid(const MatchPlayer* player) {
    if (!bcd::inControlOrTrap(player)) return false;
    // A ball gathered into someone else's hands (a keeper's catch) keeps the flight it had, but
    // it is no longer there to be touched: a trap on its way would take it out of his hands.
    if (BALLCONTROL_inOtherHands(player)) return false;
    const BallState& ball = BALL_get();
    return BALLCONTROL_block(player)->ballSerial == ball.flightSerial &&
           (ball.flags & bcd::kBlockingBallFlags) == 0;
}

void BALLCONTROL_setDeadline(MatchPlayer* player) {
    BallControlBlock* b = BALLCONTROL_block(player);
    if (bcd::deadBall() && b->deadlineTick == 0) b->deadlineTick = bcd::now() + bcd::kDeadBallTicks;
}

bool BALLCONTROL_checkDeadline(MatchPlayer* player) {
    BallControlBlock* b = BALLCONTROL_block(player);
    if (b->deadlineTick == 0 || bcd::now() < b->deadlineTick) return false;
    b->deadlineTick = 0;
    BALLCONTROL_leave(player, false);
    return true;
}

bool BALLCONTROL_receiverGate(MatchPlayer* player) {
    if (!player || player->state != 28) return true;
    // Only a ball in play is handed on: at a restart the dead ball is the taker's to play, and a
    // chaser sent for it would take him out of his restart, which then never came.
    if (MATCH_state().phase != PHASE_IN_PLAY) return true;
    return bcd::keepsBall(BALLCONTROL_block(player)) || bcd::handOver(player);
}

void BALLCONTROL_steerReceiver(MatchPlayer* player) {
    if (!player || player->state != 28) return;
    BallControlBlock* b = BALLCONTROL_block(player);
    if (bcd::isHuman(player)) {
        bcd::steerHuman(player, b);
    } else if (bcd::computerSteers(player)) {
        // A computer receiver's carrier decision waits for the ball at his feet, but how fast he
        // wants to go on with it is his first touch's to know now: without it he stopped every
        // ball dead, and a ball dropping on him found no trap until it lay at his feet.
        b->dribbleSpeed = bcd::sprintRule(player, *b);
        if (b->inContest) b->dribbleSpeed = bcd::kContestedDribble;
    }
    if (bcd::deadBall()) {
        b->dribbleSpeed = 0.0f;
        b->ballAhead = 0;
    }
}

void BALLCONTROL_recordInput(MatchPlayer* player) {
    if (!player || !player->controller) return;
    BallControlBlock* b = BALLCONTROL_block(player);
    constexpr int n = BallControlBlock::kInputHistory;
    const int slot = b->inputCount == 0 ? b->inputHead : (b->inputHead + b->inputCount) % n;
    StickInput& e = b->inputHistory[slot];
    if (b->inputCount > 0 && e.tick == bcd::now()) return;
    e = StickInput{1u, bcd::now()};
    if (b->inputCount < n)
        ++b->inputCount;
    else
        b->inputHead = (b->inputHead + 1) % n;
}

int BALLCONTROL_tick(MatchPlayer* player) {
    if (!BALLCONTROL_isValid(player)) {
        BALLCONTROL_leave(player, false);
        return 0;
    }
    BALLCONTROL_setDeadline(player);
    if (BALLCONTROL_checkDeadline(player)) return 0;
    BallControlBlock* b = BALLCONTROL_block(player);
    if (!bcd::gate(player, b)) return 0;
    switch (player->subState) {
    case BCS_DRIBBLE:
        bcd::subDribble(player, b);
        break;
    case BCS_WAIT_CONTACT:
        bcd::subWaitContact(player, b);
        break;
    case BCS_APPROACH:
        bcd::subApproach(player, b);
        break;
    case BCS_TOUCH_CHAIN:
        bcd::subTouchChain(player, b);
        break;
    case BCS_HEADER_FALL:
        bcd::subHeaderFall(player, b);
        break;
    case BCS_SKILL_MOVE:
        bcd::subSkillMove(player);
        break;
    default: // 0 waits
        break;
    }
    if (player->state == 27) {
        bcd::updateLookAt(player, b);
        // Still here after his kick: an opponent may be sent for the ball.
        if (b->kickerMarked) PLAYERS_teamAi().startOpponentTrap(player);
    }
    return 0;
}

void BALLCONTROL_leave(MatchPlayer* player, bool mayStumble) {
    if (!bcd::inControlOrTrap(player)) return;
    const Animation::PlayerController* c = PLAYER_animController(player);
    Animation::SequenceInstanceRef cur = c ? c->Current() : Animation::SequenceInstanceRef();
    bool followThrough = false;
    if (cur) {
        const int kind = cur->Kind();
        const Animation::Sequence* s = cur->GetSequence();
        const bool trapStand = s && std::strcmp(s->Name(), "TRAP_STAND") == 0;
        followThrough = (kind == Animation::KIND_CLIP || kind == Animation::KIND_TRAP ||
                         kind == Animation::KIND_CONTACT_CHILD) &&
                        !trapStand;
    }
    BALLCONTROL_end(player, followThrough, followThrough && mayStumble);
}

void BALLCONTROL_end(MatchPlayer* player, bool followThrough, bool mayStumble) {
    if (Animation::PlayerController* c = PLAYER_animController(player))
        c->SetMoveOverTime(0.0f, 0.0f, 0.0f, false);
    const bool planned = player->state == 27 && BALLCONTROL_block(player)->contactPlanned;
    const MatchState& m = MATCH_state();
    if (m.phase != PHASE_IN_PLAY) {
        const Animation::PlayerController* c = PLAYER_animController(player);
        float left = c && c->Current() ? c->Current()->TimeLeft() : 0.0f;
        if (left > float(bcd::kMaxIdleArg)) left = float(bcd::kMaxIdleArg);
        PLAYER_withdrawContact(player);
        PLAYER_setState(player, bcd::kStateStoppageIdle, true, int(left), 0);
        return;
    }
    // Out of ball control he no longer plays the ball: left its owner, he would own it wherever
    // it rolled and nobody would go for it, so it is loose. A clip already played to its end
    // leaves nothing to follow through; a kick or touch still playing is finished, busy and left
    // out of the chases, before he runs again, except a low touch of a dribble whose contact is
    // still ahead, which blends straight into the run.
    const Animation::PlayerController* c = PLAYER_animController(player);
    const Animation::SequenceInstanceRef cur = c ? c->Current() : Animation::SequenceInstanceRef();
    const bool playsOn = followThrough && cur && cur->TimeLeft() > 0.0f;
    const Animation::Sequence* seq = playsOn && planned ? cur->GetSequence() : nullptr;
    const Animation::SequenceTag* tag = nullptr;
    const bool blends =
        BALLCONTROL_isLowDribbleTouch(seq, &tag) && float(tag->Frame()) >= cur->Time() + 3.0f;
    PLAYER_withdrawContact(player);
    if (playsOn && !blends) {
        TACKLE_startFollowThrough(player, mayStumble, seq);
        return;
    }
    if (BALL_get().owner == player) BALL_loseOwner(player);
    if (playsOn)
        BALLCONTROL_blendToRun(player);
    else
        PLAYER_setState(player, bcd::kStateInPlay, true, 0, 0);
}

void BALLCONTROL_exit(MatchPlayer* player) {
    BALLCONTROL_restoreLocomotion(player);
}

void BALLCONTROL_restoreLocomotion(MatchPlayer* player) {
    Animation::PlayerController* c = PLAYER_animController(player);
    if (c) {
        c->SetMoveOverTime(0.0f, 0.0f, 0.0f, false);
        Animation::SequenceInstanceRef cur = c->Current();
        const Animation::Sequence* s = cur ? cur->GetSequence() : nullptr;
        const bool standTrap = s && cur->Kind() == Animation::KIND_CLIP &&
                               (std::strcmp(s->Name(), "TRAP_STAND") == 0 ||
                                std::strcmp(s->Name(), "SHIELD_TRAP_STAND") == 0);
        if (cur && cur->Kind() == Animation::KIND_DRIBBLE) {
            auto* d = static_cast<Animation::DribbleInstance*>(cur.Get());
            if (d->MoveGroup()) PLAYER_switchMoveGroup(player, d->MoveGroup());
        } else if (standTrap) {
            PLAYER_switchMoveGroup(player, PLAYER_moveGroups().walk);
        }
        const Vector3 ball = BALL_get().position;
        const float h = PLAYER_getAngleToPoint(player, ball);
        c->SetTargetPosition(bcd::along(player->body.position, 320.0f, h), 0);
    }
    PLAYER_withdrawContact(player);
}

bool BALLCONTROL_isLowDribbleTouch(const Animation::Sequence* sequence,
                                   const Animation::SequenceTag** tag) {
    if (!sequence) return false;
    const Animation::SequenceTag* t = nullptr;
    const bool found = sequence->GetContactFrameTag(&t);
    if (tag) *tag = found ? t : nullptr;
    return sequence->Column() == bcd::kDribbleTouchColumn && !(sequence->Flags() & 0x1000u) &&
           found && Animation::ContactTagHeight(t) < 32.0f;
}

void BALLCONTROL_blendToRun(MatchPlayer* player) {
    PLAYER_setState(player, bcd::kStateInPlay, true, 0, 0);
    Animation::PlayerController* c = PLAYER_animController(player);
    if (c && c->CurrentMoveGroup()) PLAYER_switchMoveGroup(player, c->CurrentMoveGroup());
}

bool PLAYER_isSprintDribbling(const MatchPlayer* player) {
    return player && player->state == 27 && BALLCONTROL_block(player)->sprinting;
}

void PLAYER_setSprint(MatchPlayer* player, bool on) {
    if (bcd::inControlOrTrap(player)) BALLCONTROL_block(player)->sprinting = on;
}

float PLAYER_getDribbleDirection(const MatchPlayer* player) {
    return player ? BALLCONTROL_block(player)->dribbleDirection : 0.0f;
}

void PLAYER_holdDribbleDirection(MatchPlayer* player, int ticks) {
    if (player && player->state == 27)
        BALLCONTROL_block(player)->holdUntilTick = bcd::now() + ticks;
}

int PLAYER_getTouchCount(const MatchPlayer* player) {
    return bcd::inControlOrTrap(player) ? BALLCONTROL_block(player)->touchCount : -1;
}

bool PLAYER_hasContactPlanned(const MatchPlayer* player) {
    return player && player->state == 27 && BALLCONTROL_block(player)->contactPlanned;
}

void PLAYER_setLookOverride(MatchPlayer* player, MatchPlayer* target) {
    if (!player) return;
    if (player->state == 27) BALLCONTROL_block(player)->lookTarget = target;
    player->lookPlayer = target;
}

} // namespace AI
