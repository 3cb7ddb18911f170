/*
 * Runs state 36 tick by tick. TACKLE_updateTackle settles the opponent; in sub-state 0, enter
 * picks the clip, turns and slides the tackler and lays out the tackle's ticks in the work area.
 * Sub-state 1 tries the ball before the body, because a ball already won makes the meeting fair.
 * Sub-state 2 waits for the gather once he has a ball he can keep. The choice, facing and slide
 * sums are shared by enter and TACKLE_reachesBall, so the forecast follows the real tackle.
 * Headings are fractions of a turn.
 */
#include "players/tackle/tackle_state.h"

#include "players/keeper/keeper_record.h"

#include <cmath>
#include <cstring>

#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/locomotion_maths.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/kick_launch.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/rules/body_contact.h"
#include "match/rules/referee.h"
#include "match/situation.h"
#include "players/keeper/keeper_record.h"
#include "platform/maths.h"
#include "players/player_bodies.h"
#include "players/generic/injury.h"
#include "players/player_services.h"
#include "players/tackle/tackle_common.h"
#include "players/tackle/tackle_events.h"
#include "players/tackle/tackle_outside.h"
#include "players/tackle/tackle_records.h"
#include "system/game_maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace tackle_state_detail {

using AI::MatchPlayer;
using AI::TackleWork;
using namespace tackle_common;

constexpr int kTackleState = 36;
constexpr float kTargetRange = 240.0f;
constexpr int kFallColumn = 23;
constexpr int kFallState = 7;
constexpr int kShotReactionTicks = 18;
// In degrees, 1/24 of a turn is 15, and the 33/360 below is 33.
constexpr float kChipSaveTurns = 1.0f / 24.0f;
constexpr float kFacingTurnLimit = 33.0f / 360.0f;
constexpr float kStripReachPerFrame = 8.0f;
constexpr float kSlideReachPerFrame = 4.0f;
constexpr int kEntryBlend = 8;
constexpr int kStripTargetHoldOff = 20;
constexpr int kGatherKeeperState = 20;

// Tag codes of the tackle animations.
constexpr uint16_t kTagPairOffset = 14;
constexpr uint16_t kTagDirection = 20;
constexpr uint16_t kTagContactFrame = 27;
constexpr uint16_t kTagBallMarker = 28;
constexpr uint16_t kTagContactWindow = 45;
constexpr uint16_t kTagGatherA = 54;
constexpr uint16_t kTagGatherB = 55;

TackleWork* work(const MatchPlayer* player) {
    AI::TacklePlayerRecord* r = AI::TACKLE_workRecord(player, kTackleState);
    return r ? &r->work.tackle : nullptr;
}

// A keeper's standing tackle in his own penalty area takes the ball into his hands where he
// meets it, though the strip clips he shares with outfield players carry neither ball marker nor
// gather: without that the ball he won ran on past him at its old pace, most often into his net.
bool keeperSmothers(const MatchPlayer* player, const TackleWork* w) {
    // Slides never smother, and neither does anyone but his side's goalkeeper.
    if (!w->isStrip || AI::MATCH_team(player->side).goalkeeper != player) return false;
    // Both he and the ball must be inside the area, since a keeper may not handle a ball that lies
    // outside it even when he stands within.
    return AI::KEEPER_isInOwnPenaltyArea(player, player->body.position) &&
           AI::KEEPER_isInOwnPenaltyArea(player, AI::BALL_get().position);
}

// The ball-contact marker: heading offset (turns), tick offset, distance.
float markerHeading(const Animation::SequenceTag* t) {
    return t->F32(4);
}
int markerTicks(const Animation::SequenceTag* t) {
    return t->I32(8);
}
float markerDistance(const Animation::SequenceTag* t) {
    return t->F32(12);
}

// Must run just after the clip in w->sequence is started, because the tag counts from the clip's
// start: a tag of 12 to 20 read at tick 1000 gives the window 1012 to 1020. The target's
// push-apart is held off until the window closes, so that the two bodies can meet in it. Without a
// tag that hold-off becomes tick 0, which is no delay.
void readWindow(MatchPlayer* player, TackleWork* w) {
    const Animation::SequenceTag* tag = nullptr;
    if (AI::TACKLE_findContactWindowTag(w->sequence, &tag)) {
        w->windowStart = now() + tag->I16(4);
        w->windowEnd = now() + tag->I16(6);
    } else {
        // Without a window tag no body contact is ever tested.
        w->windowStart = 1;
        w->windowEnd = 0;
    }
    if (AI::TacklePlayerRecord* t = AI::TACKLE_recordOf(player))
        if (t->tackleTarget)
            if (AI::TacklePlayerRecord* tr = AI::TACKLE_recordOf(t->tackleTarget))
                tr->pushApartFromTick = w->windowEnd;
}

// The opponent he goes in on: kept within 240, else the opponent controlling his region.
MatchPlayer* checkTarget(MatchPlayer* player) {
    AI::TacklePlayerRecord* r = AI::TACKLE_recordOf(player);
    if (!r) return nullptr;
    if (r->tackleTarget && groundDistance(player, r->tackleTarget) <= kTargetRange)
        return r->tackleTarget;
    MatchPlayer* other = AI::PLAYERS_teamAi().controllingOpponent(player);
    // The replacement is stored, or cleared to null, because enter and readWindow take the
    // opponent from the record and must see the same one as the handler.
    r->tackleTarget = other && groundDistance(player, other) <= kTargetRange ? other : nullptr;
    return r->tackleTarget;
}

// A shot (or a faked one) the strip tackle meets: the block reaction replaces the tackle.
bool shotReaction(MatchPlayer* player, TackleWork* w) {
    MatchPlayer* shooter = AI::BALL_get().lastToucher;
    if (!shooter) return false;
    const Animation::PlayerController* c = AI::PLAYER_animController(shooter);
    const Animation::Sequence* s = c ? c->GetCurrentSequence() : nullptr;
    if (!s || s->TypeCode() != 1 || c->GetCurrentTime() >= float(kShotReactionTicks)) return false;
    const uint32_t f = s->Flags();
    const bool fake = s->Name() && std::strcmp(s->Name(), "FAKESHOT_FWD") == 0;
    if (!fake && (f & 0x800u) == 0 && !(s->Column() == 2 && (f & 4u) != 0)) return false;
    const MatchPlayer* keeper = AI::MATCH_team(player->side).goalkeeper;
    // The angle at the shooter between the ball and the tackler's own keeper. It stays 0 when the
    // side has no keeper, which then counts as dead in line.
    float a = 0.0f;
    if (keeper)
        a = std::fabs(wrap(AI::PLAYER_getAngleToBall(shooter) -
                           AI::PLAYER_getAngleToPlayer(shooter, keeper)));
    w->mirror = a == 0.0f ? -1.0f : 1.0f;
    // A chip is met only when ball and keeper lie within 15 degrees of each other as the shooter
    // sees them; 0.03 of a turn passes, 0.05 does not. Other shots and the fake take the block
    // clip whatever the angle.
    if ((f & 4u) != 0) {
        if (a >= kChipSaveTurns) return false;
        const Animation::Sequence* save = findSequence("STRIP_0L_CHIP_SAVE");
        if (!save) return false;
        w->sequence = save;
        return true;
    }
    const Animation::Sequence* block = findSequence("STRIP_90L_FAKE_SHOT");
    if (!block) return false;
    w->sequence = block;
    // Above difficulty 0 both men lose half their confidence, in whole numbers: 100 becomes 50,
    // then 25, then 12.
    if (settingInt("OPTIONS/DIFFICULTY_LEVEL") != 0) {
        if (AI::TacklePlayerRecord* r = AI::TACKLE_recordOf(shooter)) r->confidence /= 2;
        if (AI::TacklePlayerRecord* r = AI::TACKLE_recordOf(player)) r->confidence /= 2;
    }
    return true;
}

// Prepares the whole tackle in one go, and the order matters. The clip must be final, shot
// reaction included, before its duration, tags, facing and reach are read. The work area is
// cleared first, so a clip name missing from the bank leaves a null sequence and mirror 0; hence
// the tests of w->sequence below.
void enter(MatchPlayer* player) {
    AI::TACKLE_clearWork(player);
    TackleWork* w = work(player);
    AI::TacklePlayerRecord* r = AI::TACKLE_recordOf(player);
    if (!w || !r) return;
    MatchPlayer* target = r->tackleTarget;
    w->canGather = 1;
    w->kickSerialAtStart = kickSerial();
    w->isStrip = player->stateArg1 == AI::TACKLE_STRIP ? 1 : 0;
    r->lastTouchKickSerial = 0;
    AI::TACKLE_chooseTackleAnimation(&w->sequence, &w->mirror, player, target, w->isStrip != 0);
    const bool reaction = w->isStrip && shotReaction(player, w);
    // Timing.
    const int duration = int(std::ceil(durationOf(w->sequence)));
    // Ten ticks past endTick, so a clip without parts ends the state before nextPhase is ever
    // asked: with 40 ticks from tick 1000, endTick is 1040 and this is 1050. A clip with parts
    // moves on at the exit frame of its first part instead.
    w->phaseEndTick = now() + duration + 10;
    if (w->sequence && w->sequence->GetPartCount() > 0)
        w->phaseEndTick = now() + int(w->sequence->GetPartExitFrame(0));
    w->ballMarker = w->sequence ? w->sequence->FindTag(kTagBallMarker) : nullptr;
    w->endTick = now() + duration;
    const float facing = AI::TACKLE_computeFacing(player, w->sequence, w->mirror);
    playClip(player, w->sequence, facing, float(kEntryBlend), w->mirror < 0.0f);
    // A marker without a gather tag gives up the gather: he may touch the ball but not keep it. A
    // clip with no marker at all leaves canGather at 1, which the keeper's smother in touchBall
    // depends on.
    if (w->ballMarker) {
        GEOM_pointAtHeading(&player->body.position, markerDistance(w->ballMarker),
                            facing + markerHeading(w->ballMarker) * w->mirror, &w->contactPoint);
        w->ballMarkerTick = now() + markerTicks(w->ballMarker);
        const Animation::SequenceTag* g = w->sequence->FindTag(kTagGatherA);
        if (!g) g = w->sequence->FindTag(kTagGatherB);
        if (g) {
            w->gatherTick = now() + g->Frame();
        } else {
            w->gatherTick = w->ballMarkerTick;
            w->canGather = 0;
        }
    }
    // Reach.
    Vector3 move{};
    const int frames = AI::TACKLE_computeReach(player->body.position, w->sequence, facing,
                                               w->mirror, &move, w->isStrip != 0);
    if (w->ballMarker) {
        w->contactPoint.x += move.x;
        w->contactPoint.z += move.z;
    }
    // A contact frame of 0 means there is no time to spread the slide over, so he is not moved.
    if (!reaction && frames > 0) moveOverTime(player, move.x, move.z, float(frames));
    player->subState = 1;
    w->ballWon = 0;
    w->bodyContactMade = 0;
    w->foulCommitted = 0;
    w->foulOnBodyContact = 1;
    // A standing tackle that meets the man before the ball is a foul only now and then
    // ("STRIP_TACKLE_FOUL_PERCENT" of them): most such contact is fair shoulder and leg.
    static CachedIntSetting stripFoul("STRIP_TACKLE_FOUL_PERCENT", 1, 10);
    // Rolled once at the start and kept for the whole tackle. With the setting at 10, a roll of 9
    // makes contact before the ball a foul and a roll of 10 does not. Slides skip the roll and
    // keep the 1 set above.
    if (w->isStrip) w->foulOnBodyContact = int(GAMERAND_next() % 100) < stripFoul.Get() ? 1 : 0;
    AI::TACKLE_postTackleStart(player, target, 0);
    readWindow(player, w);
}

// The target's fall: state 7 and the fall animation.
void knockDown(MatchPlayer* player, MatchPlayer* target, const Animation::Sequence* fall) {
    const int sub = player->subState;
    const float duration = durationOf(fall);
    const bool travel = sub == 1 && AI::TACKLE_useTravelHeading(target);
    const float facing = travel ? travelDirection(target) : target->body.facing;
    AI::PLAYER_setState(target, kFallState, true, int(std::ceil(duration)), sub == 1 ? 15 : 0);
    playClip(target, fall, facing, blendOf(fall), false);
    AI::BallState& ball = AI::BALL_get();
    if (sub == 1 && ball.owner == target) AI::BALL_loseOwner(target);
    // With no last toucher, shotReaction finds no shooter, so the fallen man's interrupted clip
    // cannot set off a block.
    if (ball.lastToucher == target) ball.lastToucher = nullptr;
}

// Body contact with the target, once per tackle, inside the contact window.
void bodyContact(MatchPlayer* player, TackleWork* w, MatchPlayer* target) {
    if (!target || w->bodyContactMade) return;
    // Both ends count: a window of 1012 to 1020 still accepts a meeting on tick 1020.
    if (now() < w->windowStart || now() > w->windowEnd) return;
    int bone = 0;
    if (!AI::TACKLE_findBodyContact(player, target, &bone)) return;
    // Meeting the man before the ball is taken over costs him the gather, though he can still
    // knock the ball away afterwards.
    if (player->subState == 1) w->canGather = 0;
    w->bodyContactMade = 1;
    // Injury: forced by a match situation, or the tackle's own roll.
    int forced = 0;
    if (AI::SituationMode* s = AI::SITUATION_getActive())
        forced = AI::SITUATION_takeFutureInjury(s, target, false);
    if (forced > 0) {
        w->injuryKind = 2;
        w->injurySeverity = forced;
        w->injuryFlag = 0;
        // A forced injury overrides the strip's lenient roll, so it is a foul unless the ball was
        // won first.
        w->foulOnBodyContact = 1;
        AI::INJURY_apply(2, target, 0, forced, 0, true);
    } else {
        w->injuryKind =
            AI::INJURY_rollForTackle(player, target, &w->injuryFlag, &w->injurySeverity);
    }
    const Animation::Sequence* fall = nullptr;
    // The injury has to be settled by now, since the choice of fall reads its kind and severity
    // from the work area.
    const int fallKind = AI::TACKLE_chooseFallAnimation(&fall, player, target);
    // Fair when the ball was won first or the roll at the start excused the contact; otherwise it
    // goes out as a foul. The target goes down either way.
    if (w->ballWon || !w->foulOnBodyContact) {
        AI::TACKLE_postTackleWon(player, target, 5, fallKind);
    } else {
        w->foulCommitted = 1;
        AI::TACKLE_postFoul(player, target, fall, 1, w->injuryKind, w->injurySeverity,
                            w->injuryFlag, fallKind);
    }
    knockDown(player, target, fall);
}

// The follow-on of the first part, or the end of the state for an animation without parts.
bool nextPhase(MatchPlayer* player, TackleWork* w) {
    w->canGather = 0;
    Animation::SequenceBank* bank = Animation::MainBank();
    const Animation::Sequence* next = w->sequence && w->sequence->GetPartCount() > 0 && bank
                                          ? bank->Get(w->sequence->GetPartKey(0))
                                          : nullptr;
    if (!asClip(next)) {
        AI::PLAYER_setState(player, 3, true, 0, 0);
        return false;
    }
    const Animation::MotionEntry* e = w->sequence->GetPartMotionEntry(0, 0);
    // The exit turn is stored for the unmirrored clip, so the mirror factor flips its sign: 0.25
    // with mirror -1 turns him by -0.25.
    const float heading = e ? e->exitFacing : 0.0f;
    const float blend = e ? float(e->blendTime) : 0.0f;
    playClip(player, next, player->body.facing + heading * w->mirror, blend, w->mirror < 0.0f);
    w->sequence = next;
    const int duration = int(std::ceil(durationOf(next)));
    w->endTick = now() + duration;
    readWindow(player, w);
    // Again past endTick, so the state ends with this clip and no third one follows.
    w->phaseEndTick = now() + duration + 10;
    return true;
}

// Tests for the touch and settles what it brings: the ball is merely played loose, smothered by a
// keeper, or sent to the marker point to be gathered. Only the last two make him the owner and
// lead to sub-state 2. The handler stops calling this once ballWon is set, so it takes effect once
// per tackle.
void touchBall(MatchPlayer* player, TackleWork* w, MatchPlayer* target) {
    // Any kick since the tackle began has changed the ball's path, so the gather planned at the
    // start is off.
    if (kickSerial() != w->kickSerialAtStart) w->canGather = 0;
    if (!AI::BALL_tryPlayerContact(player, true)) return;
    AI::TacklePlayerRecord* own = AI::TACKLE_recordOf(player);
    AI::TacklePlayerRecord* other = AI::TACKLE_recordOf(target);
    w->ballWon = 1;
    AI::BALL_setTouchKind(128);
    if (!w->isStrip && own) own->noTouchUntilTick = now();
    // After a strip the beaten man may not touch the ball for 20 ticks, from 1000 to 1020 say;
    // after a slide he has no such wait. A gather below replaces this with the end of the clip.
    if (other) other->noTouchUntilTick = now() + (w->isStrip ? kStripTargetHoldOff : 0);
    // Without a marker only a keeper's smother takes the ball: into his hands where it is.
    const bool smother = !w->ballMarker && w->canGather && keeperSmothers(player, w);
    if ((!w->ballMarker || !w->canGather) && !smother) return;
    if (smother) {
        // Stopped where he meets it, and in his hands the tick after.
        AI::BALL_placeAt(AI::BALL_get().position, true);
        w->gatherTick = now() + 1;
    } else {
        AI::KickToTarget kick{};
        kick.player = player;
        kick.target = w->contactPoint;
        // The ball should arrive as the clip reaches its marker: touched at 1010 with the marker
        // at 1016, it gets 6 ticks. A marker already reached or passed still gives 1, so the
        // travel time is never zero or negative.
        kick.ticks = w->ballMarkerTick - now() > 1 ? w->ballMarkerTick - now() : 1;
        kick.touchKind = 128;
        AI::BALL_kickToTarget(kick);
    }
    // The previous owner is released before the tackler is put in his place.
    if (MatchPlayer* owner = AI::BALL_get().owner) AI::BALL_loseOwner(owner);
    AI::BALL_setOwner(player, false);
    if (own) own->noTouchUntilTick = w->endTick;
    if (other) other->noTouchUntilTick = w->endTick;
    if (target) AI::PLAYER_setState(target, 3, false, 0, 0);
    player->subState = 2;
}

// Closes sub-state 2. He became the owner at the touch; the hold in the hands begins only here,
// and the move to state 20 ends the tackle.
void gather(MatchPlayer* player) {
    AI::BALL_setOwner(player, true);
    AI::BALL_holdByOwner(player);
    // A keeper who smothers the ball holds it in his hands, not at his feet.
    AI::KEEPER_setHolding(player, true);
    AI::KEEPER_setBallAtFeet(player, false);
    AI::PLAYER_setState(player, kGatherKeeperState, true, 0, 0);
    AI::TACKLE_postGather(player);
}

// The way from the contact point of a tackle begun now, with the facing given, to the ball's
// place at the contact frame (the slide the tackle needs), and the most it may be slid by then.
float neededSlide(const Vector3& position, const Animation::SequenceTag* tag, float facing,
                  float mirror, bool isStrip, float* dx, float* dz) {
    const int frame = tag->Frame();
    Vector3 body;
    GEOM_pointAtHeading(&position, Animation::ContactTagDistance(tag),
                        facing + mirror * Animation::ContactTagDirection(tag), &body);
    const Vector3 ball = predictedBall(frame);
    *dx = ball.x - body.x;
    *dz = ball.z - body.z;
    return float(frame) * (isStrip ? kStripReachPerFrame : kSlideReachPerFrame);
}

} // namespace tackle_state_detail

namespace AI {

namespace tsd = tackle_state_detail;
using namespace tackle_common;

void TACKLE_startTackle(MatchPlayer* tackler, MatchPlayer* target, int type) {
    TacklePlayerRecord* r = TACKLE_recordOf(tackler);
    if (!r || BALL_isHeldForRestart(target)) return;
    // Stored before the state is entered, because the handler may run at once and takes its
    // opponent from the record. The type becomes the first state argument, where 3 selects the
    // strip.
    r->tackleTarget = target;
    PLAYER_setState(tackler, tsd::kTackleState, true, type, 0);
}

bool PLAYER_startTackle(MatchPlayer* player, int kind) {
    if (!player || MATCH_state().phase != PHASE_IN_PLAY || REF_isFoulCallRunning()) return false;
    TacklePlayerRecord* r = TACKLE_recordOf(player);
    if (!r) return false;
    MatchPlayer* owner = BALL_get().owner;
    r->tackleTarget = owner && owner->side != player->side ? owner : nullptr;
    if (kind != TACKLE_KIND_SLIDE && kind != TACKLE_KIND_STANDING) return false;
    // The team AI's kinds are not the state's arguments: standing, 4, is passed on as
    // TACKLE_STRIP, 3, while a slide stays 1.
    PLAYER_setState(player, tsd::kTackleState, true,
                    kind == TACKLE_KIND_STANDING ? TACKLE_STRIP : 1, 0);
    return true;
}

void TACKLE_chooseTackleAnimation(const Animation::Sequence** outSequence, float* outMirror,
                                  const MatchPlayer* player, const MatchPlayer* /*target*/,
                                  bool isStrip) {
    const BallState& ball = BALL_get();
    // Half a turn is added so that 0 means the ball is coming straight at him. With the ball at
    // bearing 0, a ball heading of 0.5 gives 0 and the 0L clip, 0.25 gives 0.25 and the 90L clip,
    // and 0, running away, gives half a turn and the 180L clip. The limits 0.125 and 0.375 are 45
    // and 135 degrees. His own facing plays no part.
    const float d = wrap(PLAYER_getAngleToBall(player) + 0.5f - ball.heading);
    const float a = std::fabs(d);
    const char* name;
    float mirror;
    if (a < 0.125f) {
        name = isStrip ? "STRIP_0L_SUCCESS" : "SLIDETACKLE_0L";
        mirror = signOf(d);
    } else if (a < 0.375f) {
        name = isStrip ? "STRIP_90L_SUCCESS" : "SLIDETACKLE_90L";
        // The side and rear clips take the opposite sign to the front one: an offset of 0.25 gives
        // mirror -1 here, where 0.1 above gives +1.
        mirror = -signOf(d);
    } else {
        name = isStrip ? "STRIP_180L_SUCCESSFUL" : "SLIDETACKLE_180L";
        mirror = -signOf(d);
    }
    if (const Animation::Sequence* s = findSequence(name)) {
        *outSequence = s;
        *outMirror = mirror;
    }
}

int TACKLE_chooseFallAnimation(const Animation::Sequence** outSequence, const MatchPlayer* tackler,
                               const MatchPlayer* target) {
    const TackleWork* w = tsd::work(tackler);
    // The bit a fall clip must carry: 1 after a won ball, 2 otherwise. An injury overrides both,
    // with 1 for a severity below 1 and 4 from 1 upwards. A tackler outside state 36 has no work
    // area and gets the plain fall, bit 2.
    uint32_t wanted = w && w->ballWon ? 1u : 2u;
    int kind = 2;
    if (w && w->injuryKind != 0) {
        wanted = w->injurySeverity < 1 ? 1u : 4u;
        kind = 3;
    }
    // The tackler's pelvis stands over his root closely enough for the direction of the fall.
    const float toward = PLAYER_getAngleToPlayer(target, tackler);
    *outSequence = bestDirectedClip(tsd::kFallColumn, wanted, tsd::kTagDirection,
                                    target->body.facing, toward, speedOf(target), 1.0e9f);
    return kind;
}

int TACKLE_computeReach(const Vector3& position, const Animation::Sequence* sequence, float facing,
                        float mirror, Vector3* outDisplacement, bool isStrip) {
    *outDisplacement = Vector3{};
    const Animation::SequenceTag* tag = nullptr;
    if (!sequence || !sequence->GetContactFrameTag(&tag)) return 0;
    const int frame = tag->Frame();
    float dx = 0.0f, dz = 0.0f;
    const float limit = tsd::neededSlide(position, tag, facing, mirror, isStrip, &dx, &dz);
    const float length = std::sqrt(dx * dx + dz * dz);
    // Both parts shrink by the same factor, which keeps the direction: a way of (60, 80) is 100
    // long and with a limit of 40 becomes (24, 32).
    if (length > limit && length > 0.0f) {
        dx *= limit / length;
        dz *= limit / length;
    }
    *outDisplacement = Vector3{dx, 0.0f, dz};
    return frame;
}

bool TACKLE_reachesBall(const MatchPlayer* player, bool isStrip) {
    const Animation::Sequence* sequence = nullptr;
    float mirror = 0.0f;
    // The same steps as enter, in the same order, so a change to one must be made in the other.
    // The shot reaction is left out. Nothing is written to the player or his record.
    TACKLE_chooseTackleAnimation(&sequence, &mirror, player, nullptr, isStrip);
    const Animation::SequenceTag* tag = nullptr;
    if (!sequence || !sequence->GetContactFrameTag(&tag)) return false;
    const float facing = TACKLE_computeFacing(player, sequence, mirror);
    float dx = 0.0f, dz = 0.0f;
    const float limit =
        tsd::neededSlide(player->body.position, tag, facing, mirror, isStrip, &dx, &dz);
    // Squares are compared to save the root; a way exactly as long as the limit still counts as
    // reached.
    return dx * dx + dz * dz <= limit * limit;
}

float TACKLE_computeFacing(const MatchPlayer* player, const Animation::Sequence* sequence,
                           float mirror) {
    const float facing = player->body.facing;
    const Animation::SequenceTag* tag = nullptr;
    // With a loose ball, or a clip without a contact frame, he keeps the facing he has.
    if (!BALL_get().owner || !sequence || !sequence->GetContactFrameTag(&tag)) return facing;
    const float b = PLAYER_getAngleToBall(player);
    Vector3 p = predictedBall(tag->Frame());
    p.y = 0.0f;
    Vector3 q;
    GEOM_pointAtHeading(&player->body.position, Animation::ContactTagDistance(tag),
                        wrap(b + mirror * Animation::ContactTagDirection(tag)), &q);
    // Corrects the bearing to the ball by the gap between where the ball will be at the contact
    // frame and where the foot would land if he faced it now. With the ball at 0.10, its later
    // place at 0.15 and the foot at 0.12, the wanted facing is 0.13. The turn towards it is capped
    // at 33 degrees.
    const float wanted =
        wrap(b + wrap(PLAYER_getAngleToPoint(player, p) - PLAYER_getAngleToPoint(player, q)));
    return MATH_turnToward(facing, wanted, tsd::kFacingTurnLimit);
}

bool TACKLE_findContactWindowTag(const Animation::Sequence* sequence,
                                 const Animation::SequenceTag** outTag) {
    *outTag = sequence ? sequence->FindTag(tsd::kTagContactWindow) : nullptr;
    return *outTag != nullptr;
}

bool TACKLE_useTravelHeading(const MatchPlayer* player) {
    if (!player || player->previousState != 27) return false;
    const Animation::PlayerController* c = PLAYER_animController(player);
    if (!c) return false;
    const Animation::Sequence* s = c->GetCurrentSequence();
    if (s && s->TypeCode() == 6 && c->GetSpeed() > 1.0f) return true;
    return c->TimeLeft() <= 0.0f;
}

int PLAYER_getTackleSituation(const MatchPlayer* player, const MatchPlayer* target) {
    // A missing player gives the same answer as a tackler in front.
    if (!player || !target) return 0;
    // How far off the target's own facing the tackler lies, as the target sees him. Up to 0.125,
    // 45 degrees, is in front and up to 0.25, 90 degrees, is the side, so 0.2 gives 1 and 0.3
    // gives 2.
    const float seen =
        std::fabs(wrap(PLAYER_getAngleToPlayer(target, player) - target->body.facing));
    if (seen <= 0.125f) return 0;
    return seen <= 0.25f ? 1 : 2;
}

int TACKLE_updateTackle(MatchPlayer* player) {
    // Comes before enter, which plans the tackle around the opponent found in the record. enter
    // then sets sub-state 1, so the first tick goes straight on into the contact tests.
    MatchPlayer* target = tsd::checkTarget(player);
    if (player->subState == 0) tsd::enter(player);
    TackleWork* w = tsd::work(player);
    if (!w) return 0;
    if (player->subState == 1) {
        if (now() >= w->phaseEndTick && !tsd::nextPhase(player, w)) return 0;
        // The ball goes before the body: when both are met on the same tick, ballWon is already
        // set and the challenge is fair.
        if (!w->ballWon) tsd::touchBall(player, w, target);
        tsd::bodyContact(player, w, target);
        // State and sub-state are read again because the calls above may have moved him on;
        // without that, a ball taken over on the last tick would be dropped into state 3 instead
        // of gathered. A miss is reported only when he met neither ball nor man.
        if (player->state == tsd::kTackleState && player->subState == 1 && now() >= w->endTick) {
            if (!w->ballWon && !w->bodyContactMade) TACKLE_postTackleMissed(player, target);
            PLAYER_setState(player, 3, true, 0, 0);
        }
    } else if (player->subState == 2) {
        // A meeting is still possible while he waits for the gather, but it is never a foul, since
        // sub-state 2 is reached only with the ball won.
        tsd::bodyContact(player, w, target);
        if (player->state == tsd::kTackleState && now() >= w->gatherTick) tsd::gather(player);
    }
    return 0;
}

} // namespace AI
