#include <algorithm>
#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/event_bus.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "players/ball/ball_control.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/restart/restart_states.h"
#include "players/trap/trap_state.h"
#include "players/team_orders.h"
#include "platform/maths.h"

namespace kickoff_detail {

using AI::MatchPlayer;

constexpr const char* kTakerClip = "KICKOFF_01";
constexpr const char* kPartnerClip = "KICKOFF_01_2";
// The kick goes 70 degrees to the taker's side of straight ahead.
constexpr float kKickFacing = -0.19444f;
constexpr float kClipBlend = 12.0f;
constexpr float kTrapBlend = 6.0f;
// The taker waits at least this long, a computer taker this long in all, and a human taker
// who never asks this long before the kick-off goes ahead anyway.
constexpr int kSettleTicks = 10;
constexpr int kComputerWait = 250;
constexpr int kHumanWait = 1500;
constexpr int kTouchKind = 30;
constexpr int kEventKickOff = 90;
constexpr int kEventRestartTaken = 50;
// The partner takes the ball at his feet within this reach of it (no first-touch instance).
constexpr float kFeetReach = 40.0f;
constexpr float kFeetHeight = 24.0f;
// Team restart flag: the restart is being prepared.

// Partner's working words: the ball serial he waits on, and that the kick came to him.
enum PartnerWord { kSerial = 0, kKicked = 1 };

AI::FirstTouchStarter g_firstTouch = nullptr;

float wrap(float a) {
    a -= std::floor(a + 0.5f);
    return a;
}

Vector3 along(const Vector3& from, float distance, float heading) {
    return Vector3{from.x + distance * MATH_sin(heading), 0.0f,
                   from.z + distance * MATH_cos(heading)};
}

float kickFacing(const MatchPlayer* p) {
    // A side whose own goal is at +z (attacking -z) kicks the other way round.
    const bool ownGoalPositive = AI::MATCH_team(p->side).direction == AI::END_POS_Z;
    return wrap(kKickFacing + (ownGoalPositive ? 0.5f : 0.0f));
}

struct Spots {
    Vector3 taker, partner;
    float partnerFacing;
};

// Where taker and partner stand: the taker back from the ball by his clip's placement, the
// partner at the offset between the two clips' placements.
Spots spots(const MatchPlayer* taker) {
    const float F = kickFacing(taker);
    const Vector3& ball = AI::BALL_get().position;
    Spots s{ball, ball, F};
    const Animation::ClipSequence* a = AI::SEQUENCE_findClip(kTakerClip);
    const Animation::ClipSequence* b = AI::SEQUENCE_findClip(kPartnerClip);
    if (!a) return s;
    Vector3 place;
    a->GetSummaryPosition(&place);
    const float d = std::sqrt(place.x * place.x + place.z * place.z);
    const float h = d > 0.0f ? MATH_atan2(place.x, place.z) : 0.0f;
    s.taker = along(ball, d, F + h);
    s.partner = s.taker;
    if (b) {
        float dist = 0.0f, dir = 0.0f;
        b->GetSummaryOffsetTo(a, &dist, &dir);
        s.partner = along(s.taker, dist, F + dir);
        s.partnerFacing = wrap(F + b->GetSummaryFacingDelta(a));
    }
    return s;
}

void placeWalking(MatchPlayer* p, const Vector3& at, float facing) {
    p->body.position = at;
    p->body.facing = facing;
    p->body.speed = 0.0f;
    AI::PLAYER_setMoveTarget(p, at);
    p->body.facePoint = along(at, 100.0f, facing);
    p->body.facePointActive = 1;
    Animation::PlayerController* c = AI::PLAYER_animController(p);
    if (!c) return;
    c->SetPosition(at);
    c->SetFacing(facing);
    if (const Animation::MoveGroupSequence* walk = AI::PLAYER_moveGroups().walk) {
        Animation::SequenceInstanceRef inst =
            Animation::MakeInstance<Animation::MoveGroupInstance>(walk, 0.0f, 0.0f, 0.0f);
        if (inst) c->Play(inst, facing, 0.0f);
    }
}

int contactFrame(const Animation::Sequence* s) {
    const Animation::SequenceTag* tag = nullptr;
    return s && s->GetContactFrameTag(&tag) && tag ? tag->Frame() : 0;
}

MatchPlayer* playerOf(int32_t user) {
    return AI::PEOPLE_playerAt(user / 11, user % 11);
}

// Follows the partner's clip: when the kick-off ball is coming to him, his first touch.
Animation::SequenceInstanceRef partnerChooser(Animation::Controller*,
                                              const Animation::SequenceInstanceRef&,
                                              Animation::ChooseArgs* args, int32_t user) {
    MatchPlayer* p = playerOf(user);
    if (p && p->state == 9 && p->stateData[kKicked] &&
        AI::BALL_get().flightSerial == p->stateData[kSerial] && g_firstTouch) {
        args->blendTime = kTrapBlend;
        g_firstTouch(p);
    }
    return Animation::SequenceInstanceRef();
}

void takeAtFeet(MatchPlayer* p) {
    AI::BallState& ball = AI::BALL_get();
    const float dx = ball.position.x - p->body.position.x;
    const float dz = ball.position.z - p->body.position.z;
    if (dx * dx + dz * dz > kFeetReach * kFeetReach || ball.position.y > kFeetHeight) return;
    AI::BALL_setOwner(p, false);
    AI::BALL_setLastToucher(p);
    // He plays on with the ball at his feet: an owner left in the in-play state never plays it,
    // and no one else goes for a ball that has an owner.
    if (!AI::PLAYER_startDribble(p, p->body.speed, nullptr)) AI::PLAYER_enterBallControl(p);
}

} // namespace kickoff_detail

namespace AI {

namespace kod = kickoff_detail;

const Animation::ClipSequence* SEQUENCE_findClip(const char* name) {
    Animation::SequenceBank* bank = Animation::MainBank();
    const Animation::Sequence* s = bank ? bank->FindByName(name) : nullptr;
    return s && s->TypeCode() == 1 ? static_cast<const Animation::ClipSequence*>(s) : nullptr;
}

bool SEQUENCE_findContactMarker(const Animation::Sequence* sequence, int* frame, int afterFrame) {
    if (!sequence) return false;
    for (int i = 0; i < sequence->TagCount(); ++i) {
        const Animation::SequenceTag* tag = sequence->Tag(i);
        if (tag && tag->code == 28 && tag->Frame() > afterFrame) {
            if (frame) *frame = tag->Frame();
            return true;
        }
    }
    return false;
}

float SEQUENCE_getDuration(const Animation::Sequence* sequence) {
    return sequence && sequence->TypeCode() == 1
               ? static_cast<const Animation::ClipSequence*>(sequence)->End()
               : 0.0f;
}

void KICKOFF_setFirstTouchStarter(FirstTouchStarter start) {
    kod::g_firstTouch = start;
}

MatchPlayer* KICKOFF_findPartner(const MatchPlayer* taker) {
    if (!taker) return nullptr;
    for (int i = 0; MatchPlayer* p = PLAYERS_teamPlayer(taker->side, i); ++i)
        if (p != taker && p->state == 9) return p;
    return nullptr;
}

int STATE_kickOffTaker(MatchPlayer* p) {
    const MatchState& ms = MATCH_state();
    if (ms.phase != PHASE_KICK_OFF) return PLAYER_setState(p, 3, true, 0, 0);
    const float F = kod::kickFacing(p);
    const kod::Spots at = kod::spots(p);
    if (!p->controller && PEOPLE_humanControllers(p->side) > 0) PLAYERS_pullControlTo(p, nullptr);
    switch (p->subState) {
    case 0:
        kod::placeWalking(p, at.taker, F);
        BALL_setOwner(p, false);
        p->repositioning = 1;
        p->subState = 1;
        p->stateTicks = 0;
        return 0;
    case 1: {
        p->repositioning = 0;
        if (MATCH_restartPreparing() || p->stateTicks < kod::kSettleTicks) return 0;
        if (p->controller) {
            if (!CONTROL_wantsKickOff(p) && p->stateTicks < kod::kHumanWait) return 0;
        } else if (p->stateTicks < kod::kComputerWait) {
            return 0;
        }
        p->subState = 2;
        p->stateTicks = 0;
        [[fallthrough]];
    }
    case 2: {
        MatchPlayer* partner = KICKOFF_findPartner(p);
        const Animation::ClipSequence* mine = SEQUENCE_findClip(kod::kTakerClip);
        const Animation::ClipSequence* theirs = SEQUENCE_findClip(kod::kPartnerClip);
        if (Animation::PlayerController* c = PLAYER_animController(p); c && mine)
            c->PlayClip(mine, F, 1.0f, 0.0f, kod::kClipBlend, false);
        if (partner && theirs)
            if (Animation::PlayerController* c = PLAYER_animController(partner))
                c->PlayClip(theirs, at.partnerFacing, 1.0f, 0.0f, kod::kClipBlend, false,
                            &kod::partnerChooser, partner->side * 11 + partner->rosterIndex);
        p->stateArg1 = ms.tick + kod::contactFrame(mine);
        p->subState = 3;
        p->stateTicks = 0;
        if (ms.tick < p->stateArg1) return 0;
        [[fallthrough]];
    }
    case 3: {
        if (ms.tick < p->stateArg1) return 0;
        MatchPlayer* partner = KICKOFF_findPartner(p);
        const Animation::ClipSequence* mine = SEQUENCE_findClip(kod::kTakerClip);
        const Animation::ClipSequence* theirs = SEQUENCE_findClip(kod::kPartnerClip);
        const Vector3 landing = partner ? partner->body.position : at.partner;
        const int ticks = std::max(1, kod::contactFrame(theirs) - kod::contactFrame(mine));
        BALL_kickToLanding(p, landing, ticks, kod::kTouchKind);
        // The kick-off is a pass to the partner.
        if (partner) BALL_markPass(p);
        BallState& ball = BALL_get();
        if (partner) {
            partner->stateData[kod::kSerial] = ball.flightSerial;
            partner->stateData[kod::kKicked] = 1;
        }
        int32_t opens = ms.period == 0 && ms.gameSeconds == 0 ? 1 : 0;
        MatchEventBus::Fire(kod::kEventKickOff, &opens);
        MatchEventBus::Fire(kod::kEventRestartTaken);
        BALL_releaseOwner(p, false, false);
        if (partner) {
            BALL_setLastToucher(partner);
            // He receives it as any pass: his first touch takes it under control, where taking
            // it at his feet would leave him owning a ball that rolls on without him.
            TRAP_startStand(partner, ticks);
        }
        const float left = mine ? std::max(0.0f, mine->End() - kod::contactFrame(mine)) : 0.0f;
        return PLAYER_setState(p, 6, true, static_cast<int>(left), 0);
    }
    default:
        return 0;
    }
}

int STATE_kickOffPartner(MatchPlayer* p) {
    const BallState& ball = BALL_get();
    if (p->subState == 0) {
        MatchPlayer* taker = nullptr;
        for (int i = 0; MatchPlayer* q = PLAYERS_teamPlayer(p->side, i); ++i)
            if (q != p && q->state == 8) taker = q;
        const kod::Spots at = kod::spots(taker ? taker : p);
        kod::placeWalking(p, at.partner, at.partnerFacing);
        p->stateData[kod::kSerial] = ball.flightSerial;
        p->subState = 1;
        return 0;
    }
    if (ball.flightSerial != p->stateData[kod::kSerial]) return PLAYER_setState(p, 3, true, 0, 0);
    // Without a first-touch instance he takes the kick-off ball at his feet when it reaches him.
    if (p->stateData[kod::kKicked]) kod::takeAtFeet(p);
    return 0;
}

} // namespace AI
