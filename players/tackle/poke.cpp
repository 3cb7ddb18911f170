/*
 * Plans, plays and settles a lunge that knocks the ball away from its carrier or from a loose run.
 * Planning fills a plan kept per player: a lunge group, a contact tick, a facing and the spots he
 * passes through. Starting copies that plan into the state's working area, may spoil it, and runs
 * the first update in the same tick. From there subState leads: 0 begins the lunge, 1 looks for
 * ball and victim, 2 follows through, 3 leaves. A contact can move the player to another state
 * midway, so code running after one tests the state or fetches the work again.
 */
#include "players/tackle/poke.h"

#include <cmath>

#include "anim/bank/bank_stream.h"
#include "anim/bank/contact_groups.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/contact_group_instances.h"
#include "anim/instances/dribble_instance.h"
#include "anim/instances/marking_instance.h"
#include "anim/instances/move_group_instance.h"
#include "anim/instances/transition_clip.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/difficulty.h"
#include "match/kick_launch.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/rules/body_contact.h"
#include "platform/maths.h"
#include "players/ball/ball_control.h"
#include "players/ball/next_contact.h"
#include "players/kick_requests.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/player_states.h"
#include "players/set_play_states.h"
#include "players/tackle/jostle.h"
#include "players/tackle/tackle_common.h"
#include "players/tackle/tackle_contact.h"
#include "players/tackle/tackle_events.h"
#include "players/tackle/tackle_outside.h"
#include "players/tackle/tackle_records.h"
#include "players/trap/trap_state.h"
#include "system/game_maths.h"
#include "system/game_random.h"

namespace poke_detail {

using AI::MatchPlayer;
using namespace tackle_common;

constexpr int kPokeColumn = 16;
constexpr uint32_t kPokeFlag = 8;
constexpr int kMaxGroups = 32;
constexpr float kMaxSpeedDiff = 3.1f;
// Angles are in turns: 33/360 is 33 degrees, and below 1/12 is 30 degrees, 1/18 is 20 and 1/45 is
// 8.
constexpr float kTravelTolerance = 33.0f / 360.0f;
constexpr float kHeightTolerance = 8.0f;
constexpr float kMaxPerTick = 2.0f;
constexpr float kArrivalTolerance = 8.0f;
constexpr float kSteerAhead = 240.0f;
constexpr float kSpoilTurn = 1.0f / 12.0f;
constexpr int kSpoilFrames = 3;
constexpr int kSpoilKickTicks = 10;
constexpr float kVictimReach = 80.0f;
constexpr float kVictimNearBall = 96.0f;
constexpr float kVictimCone = 1.0f / 12.0f;
constexpr float kAwayFromVictim = 1.0f / 18.0f;
constexpr float kKickRise = 1.0f / 45.0f;
// The turn back after the lunge looks at the ball this far ahead.
constexpr int kTurnLookAhead = 10;
// Ticks past the lunge's planned end after which he leaves even without its end callback.
constexpr int kLungeOverrun = 30;

// Tied to state 33: once he is in another state the working area is no longer the poke's, so fetch
// it again after calls that can change his state.
AI::PokeWork* work(const MatchPlayer* p) {
    AI::TacklePlayerRecord* r = AI::TACKLE_workRecord(p, AI::TACKLE_POKE_STATE);
    return r ? &r->work.poke : nullptr;
}

// Unlike the work this is asked for without naming a state, so a poke can be planned and queried
// while he is still running or marking.
AI::PokePlan* plan(const MatchPlayer* p) {
    AI::TacklePlayerRecord* r = AI::TACKLE_recordOf(p);
    return r ? &r->poke : nullptr;
}

bool bothExcellent(const MatchPlayer* p) {
    return AI::PLAYER_getAttributeClass(p, AI::ATTR_TACKLING) == AI::ATTRCLASS_EXCELLENT &&
           AI::PLAYER_getAttributeClass(p, AI::ATTR_STRENGTH) == AI::ATTRCLASS_EXCELLENT;
}

float gaitPhase(const MatchPlayer* p) {
    const Animation::PlayerController* c = AI::PLAYER_animController(p);
    return c ? c->GetPhase() : 0.0f;
}

// The poke groups of the main bank, collected first: the bank's search is one cursor.
int pokeGroups(const Animation::Sequence** out) {
    // The caller's array must have room for kMaxGroups entries; matches after the 32nd are left
    // out. Without a bank the count is 0 and planning finds nothing.
    Animation::SequenceBank* bank = Animation::MainBank();
    int n = 0;
    if (!bank) return 0;
    for (const Animation::Sequence* s = bank->FindFirst(Animation::BankStream::TYPE_CONTACT_TIMING,
                                                        kPokeColumn, int32_t(kPokeFlag), true);
         s && n < kMaxGroups; s = bank->FindNext())
        out[n++] = s;
    return n;
}

Vector3 atHeading(const Vector3& from, float distance, float heading) {
    Vector3 out;
    GEOM_pointAtHeading(&from, distance, heading, &out);
    return out;
}

// Where the foot meets the ball at the frame, the lunge played from the start spot with facing.
Vector3 contactPoint(const AI::PokePlan& pl, int frame, float facing) {
    float distance = 0.0f, heading = 0.0f, height = 0.0f;
    AI::TACKLE_pokeReach(pl.sequence, frame, &distance, &heading, &height);
    return atHeading(pl.startPoint, distance, wrap(heading + facing));
}

struct Best {
    float distance = 1000.0f;
    float perTick = 1000.0f;
    float phase = 1.0f;
    float speed = 10.0f;
    int frame = 1000;
};

// The limit on the run per tick to the start spot, by how sharply the way to it turns from the
// way on to the ball.
float perTickLimit(const Vector3& from, const Vector3& start, const Vector3& ball) {
    // The start spot is laid on the line from the player to the ball, so the turn comes out near 0
    // or near half a turn. Short of the spot he may cover less than 0.5 units a tick; when he is
    // already too close and the spot lies behind him, less than 2.
    const float e =
        std::fabs(wrap(AI::GEOM_headingTo(start, ball) - AI::GEOM_headingTo(from, start)));
    return e < 0.125f ? 0.5f : (e < 0.25f ? 1.0f : 2.0f);
}

// Tries a group's frames as contact ticks and overwrites the plan whenever one beats the best so
// far. The best is shared across the groups, so the plan left at the end is the winner over the
// whole search.
void searchGroup(MatchPlayer* p, const Animation::Sequence* g, int horizon, Best* best,
                 AI::PokePlan* pl) {
    const Animation::FollowOnRecord* info = g->GetMotionInfo();
    const float gSpeed = info ? info->Speed() : 0.0f;
    const float gPhase = info ? info->GaitPhase() : 0.0f;
    const float gTravel = info ? info->Direction() : 0.0f;
    const float s = speedOf(p);
    const float travel = travelDirection(p);
    // The lunge has to continue his present run, so a group is dropped at once when its starting
    // speed or its travel relative to the facing is too far from his.
    const float v = std::fabs(gSpeed - s);
    if (v > kMaxSpeedDiff) return;
    if (std::fabs(wrap(gTravel - wrap(travel - p->body.facing))) > kTravelTolerance) return;
    const Animation::ContactTimingGroup timing(g);
    if (!timing.Valid()) return;
    int a = 0, b = 0;
    timing.GetFrameRange(&a, &b);
    // Only the best tacklers may leave the lunge to the late end of its window.
    const int last = bothExcellent(p) ? b : a + int(float(b - a) * 0.5f);
    const Vector3 P = p->body.position;
    // Starts at 1 because W divides the distance below. The horizon itself is excluded: with the
    // next touch 12 ticks away, the last frame tried is 11, so the foot arrives before that touch.
    // A horizon of 1 or less leaves nothing to try.
    for (int W = a < 1 ? 1 : a; W < horizon && W <= last; ++W) {
        float reach = 0.0f, heading = 0.0f, height = 0.0f;
        if (!timing.GetContactAt(float(W), &reach, &heading, &height)) continue;
        const Vector3 B = predictedBall(W);
        if (std::fabs(B.y - height) > kHeightTolerance) continue;
        // The facing that points the foot at the ball. If the foot reaches out 20 degrees from the
        // facing and the ball lies at 90, he must face 70.
        const float f = wrap(AI::GEOM_headingTo(P, B) - heading);
        // The lunge snaps him to the new facing, which changes his travel relative to it, so the
        // group's direction is checked again. Travelling at 0.10 and turned to 0.05 he moves at
        // 0.05 relative; against a group travelling at 0 that is 18 degrees off and passes.
        if (std::fabs(wrap(wrap(travel - f) - gTravel)) > kTravelTolerance) continue;
        // Steps back from the ball by the foot's reach, giving the spot where the lunge's root
        // must start. With the ball 65 away and a reach of 60 he has 5 units to make up over W
        // ticks.
        const Vector3 S = atHeading(B, -reach, wrap(f + heading));
        const float d = AI::GEOM_groundDistance(P, S);
        const float perTick = d / float(W);
        if (perTick > kMaxPerTick || perTick >= perTickLimit(P, S, B)) continue;
        // Gait phases half a cycle apart count as equal: 0.9 against 0.1 differs by 0.8, which
        // becomes 0.3.
        const float phase = std::fmod(std::fabs(gPhase - gaitPhase(p)), 0.5f);
        // An earlier contact wins outright, whatever its fit. A frame that is no earlier must be
        // more than 1 unit nearer and over 0.1 a tick slower to reach, and about as good or better
        // in both phase and speed.
        const bool better =
            W < best->frame || (d < best->distance - 1.0f && perTick < best->perTick - 0.1f &&
                                (phase < best->phase || std::fabs(phase - best->phase) <= 0.05f) &&
                                (v < best->speed || std::fabs(v - best->speed) <= 0.25f));
        if (!better) continue;
        *best = Best{d, perTick, phase, v, W};
        pl->sequence = g;
        pl->clip = timing.GetNearestMember(float(W));
        // The clip's frame 0 is placed on the planning tick, so the contact frame W and the ball
        // predicted W ticks ahead fall on the same tick.
        pl->startTick = now();
        pl->contactTick = now() + W;
        pl->facing = f;
        pl->origin = P;
        pl->startPoint = S;
        pl->ballPoint = B;
        pl->travelDirection = travel;
        pl->speed = s;
        pl->found = 1;
    }
}

// The kind is checked before the cast, since the current clip may be of another type. With no
// owner a marking clip is enough; with one, the clip must report an opening.
bool timedByMarking(const MatchPlayer* p) {
    const Animation::PlayerController* c = AI::PLAYER_animController(p);
    const Animation::SequenceInstance* current = c ? c->Current().Get() : nullptr;
    if (!current || current->Kind() != Animation::KIND_MARKING) return false;
    return !AI::BALL_get().owner ||
           static_cast<const Animation::MarkingInstance*>(current)->HasTackleOpening();
}

} // namespace poke_detail

namespace AI {

// The lunge's end: he turns back toward where the ball is going with a transition clip, or runs
// on in his move group; the state leaves at its next tick.
Animation::SequenceInstanceRef TACKLE_onPokeClipEnd(Animation::Controller*,
                                                    const Animation::SequenceInstanceRef&,
                                                    Animation::ChooseArgs* args, int32_t user) {
    using namespace tackle_common;
    MatchPlayer* p = playerOfSlot(user);
    if (!p || p->state != AI::TACKLE_POKE_STATE) return Animation::SequenceInstanceRef();
    // Set before a follow-on is looked for, so he leaves the state at the next update even when no
    // clip can be chosen below.
    p->subState = 3;
    p->stateTicks = 0;
    Animation::PlayerController* c = AI::PLAYER_animController(p);
    if (!c) return Animation::SequenceInstanceRef();
    const float wanted = AI::PLAYER_getAngleToPoint(p, predictedBall(poke_detail::kTurnLookAhead));
    Animation::SequenceInstanceRef turn = Animation::ChooseTransitionClip(
        c, wanted, wanted, 5.0f, 0.0625f, 0.0625f, 0.0625f, 2.0f, 4.0f, 1.0f / 9.0f);
    if (turn) {
        args->blendTime = blendOf(turn->GetSequence());
        return turn;
    }
    if (!c->CurrentMoveGroup()) return Animation::SequenceInstanceRef();
    return Animation::MakeInstance<Animation::MoveGroupInstance>(
        c->CurrentMoveGroup(), c->GetTravelRelativeToFacing(), c->GetSpeed(), c->GetPhase());
}

} // namespace AI

namespace poke_detail {

// The lunge begins: its contact frame is placed on the planned tick.
void beginLunge(MatchPlayer* p, const AI::PokePlan& pl, AI::PokeWork* w) {
    p->actionTick = now();
    // The facing and contact tick read here may already have been altered by the spoiling, so the
    // spoiling must come before this call.
    if (AI::TacklePlayerRecord* r = AI::TACKLE_recordOf(p)) r->lastClip = pl.clip;
    p->body.facing = wrap(pl.facing);
    if (Animation::PlayerController* c = AI::PLAYER_animController(p)) {
        // The instance is given the ticks left until contact rather than a frame, which keeps the
        // foot on the planned tick. The pitch slot passed along lets the end callback find the
        // player again.
        Animation::SequenceInstanceRef lunge =
            Animation::MakeInstance<Animation::ContactTimingInstance>(
                pl.sequence, float(w->contactAt - now()), false);
        if (lunge)
            c->Play(lunge, p->body.facing, blendOf(pl.clip), &AI::TACKLE_onPokeClipEnd,
                    int32_t(AI::PLAYER_pitchSlot(p)));
    }
    AI::TACKLE_postTackleStart(p, AI::BALL_get().lastToucher, 4);
    p->subState = 1;
}

// The lunge has ended: the outcome is reported, and he goes for the loose ball or closes down.
void leave(MatchPlayer* p, AI::PokeWork* w) {
    // A won ball has already reported with 6 and cleared the flag, so the 0 outcome goes out just
    // for a lunge that ended without winning it.
    if (w->report) {
        AI::TACKLE_postTackleWon(p, w->victim, 0, 0);
        w->report = 0;
    }
    if (AI::TEAM_shouldTakeLooseBall(p) == 1)
        AI::TRAP_startStand(p, 0);
    else
        AI::TACKLE_startClosingDown(p);
}

// Scales the speed put on the ball: the weaker the tackler, the harder it runs away from him.
float classFactor(const MatchPlayer* p) {
    switch (AI::PLAYER_getAttributeClass(p, AI::ATTR_TACKLING)) {
    case AI::ATTRCLASS_POOR:
        return 1.3f;
    case AI::ATTRCLASS_AVERAGE:
        return 1.15f;
    case AI::ATTRCLASS_GOOD:
        return 1.0f;
    default:
        return 0.9f;
    }
}

} // namespace poke_detail

namespace AI {

namespace pkd = poke_detail;
using namespace tackle_common;

bool TACKLE_pokeReach(const Animation::Sequence* group, int frame, float* distance, float* heading,
                      float* height) {
    const Animation::ContactTimingGroup timing(group);
    return timing.Valid() && timing.GetContactAt(float(frame), distance, heading, height);
}

bool PLAYER_tryAvoidTackle(MatchPlayer* player, int* outContactTick, bool fullWindow) {
    if (!player || player->state == TACKLE_POKE_STATE) return false;
    if (!TACKLE_planPoke(player, fullWindow)) return false;
    // The plan pointer cannot be null here, because planning returns true just when the record
    // exists.
    if (outContactTick) *outContactTick = pkd::plan(player)->contactTick;
    return true;
}

bool TACKLE_planPoke(MatchPlayer* player, bool fullWindow) {
    PokePlan* pl = pkd::plan(player);
    if (!pl) return false;
    // One search per tick: the stored answer is returned whichever horizon is asked for. The
    // facing test below returns without stamping the tick, so it is made afresh on a repeat call.
    if (pl->planTick >= now()) return pl->found != 0;
    if (std::fabs(wrap(player->body.facing - PLAYER_getAngleToBall(player))) > 0.25f) return false;
    const int horizon = fullWindow ? TACKLE_POKE_HORIZON : TACKLE_ticksToNextTouch();
    const Animation::Sequence* groups[pkd::kMaxGroups];
    const int count = pkd::pokeGroups(groups);
    pkd::Best best;
    // Cleared before the search, because searchGroup sets it on a hit but never resets it; without
    // this an old plan would pass as a new one.
    pl->found = 0;
    for (int i = 0; i < count; ++i)
        pkd::searchGroup(player, groups[i], horizon, &best, pl);
    if (pl->found) {
        // The root's run from the lunge's start to its contact frame.
        const Animation::ContactTimingGroup timing(pl->sequence);
        float distance = 0.0f, heading = 0.0f;
        Animation::BlendedMoveBetween(timing.Blend(float(best.frame)), 0.0f, float(best.frame),
                                      0.0f, false, &distance, &heading);
        // Where his root should be at the contact frame. The update later requires him to be close
        // to this spot before it grants the ball on the planned tick.
        pl->endPoint = pkd::atHeading(pl->startPoint, distance, wrap(heading + pl->facing));
    }
    pl->planTick = now();
    return pl->found != 0;
}

int TACKLE_ticksToNextTouch() {
    const BallState& ball = BALL_get();
    int tick = 0;
    // With an owner the answer comes from his dribble clip, whose prediction is already in ticks
    // from now; a negative one counts as unknown. For a loose ball the contact is an absolute
    // tick, hence the subtraction of now.
    if (ball.owner) {
        const Animation::PlayerController* c = PLAYER_animController(ball.owner);
        const Animation::SequenceInstanceRef dribble =
            c ? c->GetDribbleInstance() : Animation::SequenceInstanceRef();
        if (dribble && BALL_getNextContact(nullptr, nullptr, nullptr)) {
            int ticks = -1, ticks2 = -1;
            Vector3 point, point2;
            static_cast<const Animation::DribbleInstance*>(dribble.Get())
                ->GetReachPrediction(&ticks, &point, &ticks2, &point2);
            return ticks < 0 ? TACKLE_POKE_HORIZON : ticks;
        }
        return TACKLE_POKE_HORIZON;
    }
    if (ball.lastToucher && BALL_getNextContact(nullptr, &tick, nullptr)) return tick - now();
    return TACKLE_POKE_HORIZON;
}

int TACKLE_pokeMissChance(const MatchPlayer* player) {
    const BallState& ball = BALL_get();
    const MatchPlayer* toucher = ball.lastToucher;
    const bool dribbleTouch = toucher && PLAYER_lastDribbleSerial(toucher) == kickSerial();
    // A side with human players is spared unless the latest kick was a dribbler's touch. That case
    // applies to both kinds of side.
    if (sideHasHumans(player->side) && !dribbleTouch) return 0;
    int c = DIFFICULTY_getValue(DIFFKEY_CPU_BAD_TACKLE_PERCENT, player->side);
    if (dribbleTouch) {
        if (ball.ticksSinceLaunch >= pkd::kSpoilKickTicks) return 0;
        const int level = settingInt("OPTIONS/DIFFICULTY_LEVEL");
        // Replaces the difficulty value. At level 2 the chance is 60 against an excellent dribbler
        // and 30 against others; a poker excellent in tackling and strength then takes off 40,
        // leaving 20 or -10, and -10 never spoils.
        c = level == 3 ? 30 : (level == 2 ? 60 : 90);
        if (PLAYER_getAttributeClass(toucher, ATTR_DRIBBLING) != ATTRCLASS_EXCELLENT) c /= 2;
    }
    if (pkd::bothExcellent(player)) c -= 40;
    return c;
}

void TACKLE_maybeSpoilPoke(MatchPlayer* player) {
    PokePlan* pl = pkd::plan(player);
    PokeWork* w = pkd::work(player);
    if (!pl || !w || !pl->sequence) return;
    const int c = TACKLE_pokeMissChance(player);
    if (int(GAMERAND_range(0, 100)) >= c) return;
    const Animation::ContactTimingGroup timing(pl->sequence);
    int a = 0, b = 0;
    timing.GetFrameRange(&a, &b);
    // Frames and ticks run together from the start tick, so this difference is the contact frame.
    const int frame = pl->contactTick - pl->startTick;
    if (frame > a) {
        // Three frames early: the foot arrives before the ball.
        const int early = frame - pkd::kSpoilFrames < a ? a : frame - pkd::kSpoilFrames;
        pl->contactTick = pl->startTick + early;
        w->contactAt = pl->contactTick;
        // The aim point moves to where the foot will now be. The arrival test compares the real
        // ball with this point, so a ball still on its way there fails it.
        w->ballAt = pkd::contactPoint(*pl, early, pl->facing);
    } else {
        // Turned 30 degrees off, to the side nearer his present facing.
        const float left = wrap(pl->facing - pkd::kSpoilTurn);
        const float right = wrap(pl->facing + pkd::kSpoilTurn);
        pl->facing = std::fabs(wrap(left - player->body.facing)) <
                             std::fabs(wrap(right - player->body.facing))
                         ? left
                         : right;
        w->ballAt = pkd::contactPoint(*pl, frame, pl->facing);
    }
    // Both flags are set before the lunge begins: missed goes straight into solidBody, and spoiled
    // denies him the carry-through when he runs into the victim.
    w->missed = 1;
    w->spoiled = 1;
}

bool TACKLE_startPoke(MatchPlayer* player) {
    // The state check and the plan come before the state changes, so a refusal leaves him in
    // whatever he was doing.
    if (!player || !PLAYER_canStartTackle(player) || !TACKLE_planPoke(player, false)) return false;
    PokePlan* pl = pkd::plan(player);
    // A marking defender who has read the touch, or who pokes at a loose ball, has timed the poke
    // himself: it is not spoiled. Judged before the marking makes way for the lunge.
    const bool timed = pkd::timedByMarking(player);
    PLAYER_setState(player, TACKLE_POKE_STATE, false, 0, 0);
    TACKLE_clearWork(player);
    PokeWork* w = pkd::work(player);
    if (!w) return false;
    const BallState& ball = BALL_get();
    w->ballAt = pl->ballPoint;
    w->report = 1;
    w->kickSerial = kickSerial();
    w->contactAt = pl->contactTick;
    // The duration is rounded up to whole ticks: 24.3 from tick 1000 ends at 1025.
    w->endTick = w->windowEnd = pl->startTick + int(std::ceil(durationOf(pl->clip)));
    w->windowStart = pl->startTick;
    w->from = pl->origin;
    w->to = pl->endPoint;
    w->victim = ball.owner;
    if (Animation::PlayerController* c = PLAYER_animController(player)) {
        // Spreads the gap to the start spot over the ticks up to contact, at least one. It uses
        // the contact tick as planned, since spoiling comes afterwards.
        const int ticks = pl->contactTick - now();
        c->SetMoveOverTime(pl->startPoint.x - pl->origin.x, pl->startPoint.z - pl->origin.z,
                           float(ticks > 1 ? ticks : 1), true);
    }
    if (!timed) TACKLE_maybeSpoilPoke(player);
    // The plan was made this tick, so its start tick has come and this call begins the lunge
    // without a tick's delay.
    TACKLE_updatePoke(player);
    return true;
}

// True means the lunge goes on, including when there is no victim or the meeting has already
// happened; false means he has been sent into a reaction and the caller must stop.
bool TACKLE_checkPokeContact(MatchPlayer* player) {
    PokeWork* w = pkd::work(player);
    if (!w || w->decided || !w->victim || w->bodyContactMade) return true;
    MatchPlayer* victim = w->victim;
    // A victim who has stopped after his touch is no contest.
    if (TACKLE_jostlePauseOver() && speedOf(victim) < 3.0f) return true;
    int bone = 0;
    // The cheap distance and speed tests come before the bone search. Speeds above 1 count while
    // the jostle pause runs; after it the line above asks for 3.
    if (groundDistance(player, victim) >= pkd::kVictimReach || speedOf(victim) <= 1.0f ||
        !TACKLE_findBodyContact(player, victim, &bone))
        return true;
    w->bodyContactMade = 1;
    TackleContact record{};
    TACKLE_fillContact(&record, player, victim, bone, false);
    // The victim reacts to the record as first filled, so this must stay ahead of the changes to
    // the poker's own balance. A victim with a contact planned is left to it.
    if (((record.foulBone && record.targetUnbalanced) || record.isFoul) &&
        !PLAYER_hasContactPlanned(victim))
        TACKLE_startReaction(victim, player, 1, &record);
    // The poker himself never falls, nor keeps still.
    if (record.challengerBalance == 3) record.challengerBalance = 2;
    if (record.challengerBalance == 0) record.challengerBalance = 1;
    if (record.isFoul)
        TACKLE_postFoul(player, victim, nullptr, 0, 0, 0, 0, record.targetBalance == 3 ? 2 : 1);
    const int toContact = w->contactAt - now();
    // Within two ticks of contact he carries the lunge through; earlier, after the contact tick,
    // or when spoiled, the meeting stops him.
    if (toContact > 2 || toContact < 0 || w->spoiled) {
        TACKLE_startReaction(player, victim, 1, &record);
        return false;
    }
    return true;
}

void TACKLE_pokeBall(MatchPlayer* player) {
    PokeWork* w = pkd::work(player);
    if (!w) return;
    // The ball goes on along the line of the lunge, from where he was when it was planned to the
    // contact point.
    float h = GEOM_headingTo(w->from, w->ballAt);
    if (const MatchPlayer* victim = w->victim) {
        const float toVictim = GEOM_headingTo(w->ballAt, victim->body.position);
        const float diff = wrap(toVictim - h);
        // If the victim stands within 96 units and 30 degrees of that line, the ball is turned 20
        // degrees to the other side. With him 10 degrees to one side it leaves 30 degrees from
        // him; dead ahead there is no side to choose and the line stays.
        if (GEOM_groundDistance(victim->body.position, w->ballAt) <= pkd::kVictimNearBall &&
            std::fabs(diff) <= pkd::kVictimCone && diff != 0.0f)
            h = wrap(h - signOf(diff) * pkd::kAwayFromVictim);
    }
    const float rise = pkd::kKickRise;
    const Vector3 direction{MATH_cos(rise) * MATH_sin(h), MATH_sin(rise),
                            MATH_cos(rise) * MATH_cos(h)};
    float speed = speedOf(player);
    // His own pace sets the ball's, held to 3 to 6 before the class factor: a poor tackler at full
    // run gives 7.8, an excellent one 5.4.
    speed = speed < 3.0f ? 3.0f : (speed > 6.0f ? 6.0f : speed);
    BallSurface surface{};
    surface.normal = direction;
    surface.direction = direction;
    surface.speed = speed * pkd::classFactor(player);
    surface.restitution = 0.35f;
    surface.friction = 0.6f;
    BALL_kickAtTarget(player, surface, 0.0f, 1.0f, false, true, h);
}

void TACKLE_winPokedBall(MatchPlayer* player) {
    PokeWork* w = pkd::work(player);
    if (!w) return;
    // The old owner is detached before the kick, so the ball is free when it is struck.
    if (MatchPlayer* owner = BALL_get().owner) BALL_loseOwner(owner);
    TACKLE_pokeBall(player);
    // Read after the kick, so that the serial kept here and in his record is that of the poke and
    // not of the dribbler's touch before it.
    w->kickSerial = kickSerial();
    if (TacklePlayerRecord* r = TACKLE_recordOf(player)) r->lastTouchKickSerial = w->kickSerial;
    if (w->report) {
        TACKLE_postTackleWon(player, w->victim, 6, 0);
        w->report = 0;
    }
    BALL_setTouchKind(128);
    // He is made owner and released straight away: the touch is credited to him while the ball
    // stays loose.
    BALL_setOwner(player, false);
    BALL_releaseOwner(player, false, true);
    BALL_setLastToucher(player);
    if (w->victim) TACKLE_startReaction(w->victim, player, 0, nullptr);
    // Whatever has moved him on meanwhile has the working areas: the poke's are no longer his.
    if (PokeWork* still = pkd::work(player)) {
        still->missed = 1;
        still->decided = 1;
    }
}

int TACKLE_updatePoke(MatchPlayer* player) {
    PokeWork* w = pkd::work(player);
    PokePlan* pl = pkd::plan(player);
    if (!w || !pl) return 0;
    // A contact or a won ball may move him on to another state (a stumble from meeting the
    // victim): from then on that state is his, and nothing here touches him.
    const auto movedOn = [player] { return player->state != TACKLE_POKE_STATE; };
    // Follows missed, which is set on a failed poke and also after a won ball. It is copied again
    // at the end because this tick may have changed it.
    player->solidBody = w->missed;
    // The lunge's end moves him on: the clip's end where it plays (with a margin in case it has
    // been replaced), else its planned end.
    const int end = PLAYER_animController(player) ? w->endTick + pkd::kLungeOverrun : w->endTick;
    if ((player->subState == 1 || player->subState == 2) && now() >= end) player->subState = 3;
    switch (player->subState) {
    case 0:
        if (now() < pl->startTick) {
            Vector3 ahead;
            GEOM_pointAtHeading(&player->body.position, pkd::kSteerAhead, pl->travelDirection,
                                &ahead);
            PLAYER_steerTo(player, ahead, pl->speed);
            break;
        }
        pkd::beginLunge(player, *pl, w);
        break;
    case 1:
        // A real touch of the ball is tried before the meeting with the victim, so if both fall in
        // one tick the ball is won first.
        if (!w->decided && now() >= w->windowStart && now() <= w->windowEnd &&
            BALL_tryPlayerContact(player, false)) {
            TACKLE_winPokedBall(player);
            if (movedOn()) return 0;
            player->subState = 2;
            break;
        }
        if (!TACKLE_checkPokeContact(player)) return 0;
        if (now() < w->contactAt) break;
        // On the contact tick the ball is his even without a detected touch, provided that ball
        // and player are each within 8 units of their planned spots.
        if (GEOM_groundDistance(BALL_get().position, w->ballAt) <= pkd::kArrivalTolerance &&
            GEOM_groundDistance(player->body.position, w->to) <= pkd::kArrivalTolerance)
            TACKLE_winPokedBall(player);
        else
            w->missed = 1;
        if (movedOn()) return 0;
        player->subState = 2;
        break;
    case 2:
        // After contact he can still run into the victim or touch the ball until the clip ends.
        // Once the ball is decided both are skipped.
        if (!w->decided && TACKLE_checkPokeContact(player)) BALL_tryPlayerContact(player, true);
        if (movedOn()) return 0;
        break;
    default:
        pkd::leave(player, w);
        return 0;
    }
    player->solidBody = w->missed;
    return 0;
}

} // namespace AI
