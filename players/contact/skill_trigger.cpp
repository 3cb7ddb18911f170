/*
 * Runs a ball carrier's tricks from choice to finish on the state in his TrapBlock. SKILL_trigger,
 * SKILL_fakeShot and SKILL_flickChance choose a move and mark it through SKILL_setPending;
 * SKILL_start plays the clip, lines the player up with the ball and arms the first touch and the
 * chain tick. SKILL_tick then lets SKILL_chain swap in a follow-up, plays the touches as they fall
 * due and hands the player on to a dribble or a stand. trickPending stays set until that end and
 * keeps another trick from being chosen meanwhile.
 */
#include "players/contact/skill_trigger.h"

#include <cstring>

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/match_player.h"
#include "anim/control/player_controller.h"
#include "anim/instances/clip_instance.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/team_ai.h"
#include "players/trap/ball_control_calls.h"
#include "system/game_random.h"
#include "players/contact/skill_moves.h"
#include "players/tackle/tackle_outside.h"
#include "players/trap/trap_state.h"

namespace skill_trigger_detail {

// A first touch's own kick gives no trick until the ball has travelled this long.
constexpr int kFreshTouchTicks = 10;
// The button that holds the held moves, as human control reports it.
bool buttonHeld(const AI::MatchPlayer* player) {
    return AI::PLAYERS_teamAi().isButton11Down(player);
}

// The fake shot looks for opponents this close (octagonal distance).
constexpr float kFakeShotRange = 384.0f;
// Each player's fake-shot factor until the tackles lower it.
constexpr float kFakeShotFactor = 100.0f;

float absf(float v) {
    return v < 0.0f ? -v : v;
}

Vector3 along(const Vector3& p, float distance, float heading) {
    return Vector3{p.x + distance * MATH_sin(heading), p.y, p.z + distance * MATH_cos(heading)};
}

// The first touch must find the ball within this of where the move expects it.
constexpr float kStartTolerance = 48.0f;
constexpr uint32_t kHeldFlag = 0x8;
// A move with this flag ends in a stand instead of going on into a dribble.
constexpr uint32_t kNoDribbleFlag = 0x40;
constexpr int kHeldBlockTicks = 30;
constexpr int kSkillTouchKind = 30;
// The blend for a move started fresh whose own motion entry gives none above zero.
constexpr float kSkillBlend = 4.0f;
constexpr int kUserBase = 2000;

// Undoes the user number SKILL_start passes to PlayClip: 2000 + side x 64 + roster index. So 2069
// leaves 69, which is side 1, index 5. Numbers outside the 128 slots give null.
AI::MatchPlayer* playerOfUser(int32_t user) {
    const int v = user - kUserBase;
    return v >= 0 && v < 128 ? AI::PEOPLE_playerAt(v / 64, v % 64) : nullptr;
}

// Only notes the end in the block; SKILL_tick acts on it, so the change of state happens there and
// not inside the animation callback.
Animation::SequenceInstanceRef moveEnded(Animation::Controller*,
                                         const Animation::SequenceInstanceRef&,
                                         Animation::ChooseArgs*, int32_t user) {
    AI::MatchPlayer* player = playerOfUser(user);
    if (AI::TrapBlock* b = player ? AI::TRAP_block(player) : nullptr) b->moveEnded = 1;
    return Animation::SequenceInstanceRef();
}

bool isHeld(const Animation::Sequence* move) {
    return (move->Flags() & kHeldFlag) && std::strcmp(move->Name(), "9SP_HEEL_FLICK") != 0;
}

// Sets the block's next touch from a marker.
void takeTouch(AI::TrapBlock* b, const AI::SkillTouchMarker& m, const Vector3& from, float facing,
               const Vector3& offset, int startTick) {
    // The marker's frame is kept so that SKILL_tick can ask for the next marker after it.
    b->markerFrame = m.startFrame;
    b->touchDuration = m.endFrame - m.startFrame;
    // startTick is the tick the move began, not the current one, because marker frames count from
    // the start of the clip.
    b->touchTick = startTick + m.startFrame;
    Vector3 target = along(from, m.distance, GEOM_wrapTurns(facing + m.direction));
    target.x += offset.x;
    // The offset shifts the target on the ground only; the height comes straight from the marker.
    target.z += offset.z;
    target.y = m.height;
    b->touchTarget = target;
    b->touchGround = m.ground;
}

// A follow-up entry of a move: the tag naming the move that may chain, at the deciding frame.
constexpr uint16_t kFollowUpTag = 34;
// A chained move is looked for among gestures begun since shortly before the chain tick.
constexpr int kChainGestureWindow = 10;
constexpr float kFlickRange = 384.0f;

} // namespace skill_trigger_detail

namespace AI {

namespace stt = skill_trigger_detail;

// Also clears the flick's extras, so a caller that needs them must set them after this call.
void SKILL_setPending(MatchPlayer* player, const Animation::Sequence* sequence) {
    TrapBlock* b = TRAP_block(player);
    if (!b) return;
    b->trickPending = 1;
    b->trickSequence = sequence;
    b->flickAlternative = nullptr;
    b->trickIgnoreHeight = 0;
}

void SKILL_trigger(MatchPlayer* player, bool hasStick, float stickDirection, bool forced,
                   const Animation::Sequence* sequence, float value) {
    TrapBlock* b = TRAP_block(player);
    if (!b || (player->state != 27 && player->state != 28)) return;
    if (b->touchCount < 1 || b->contestOpponent) return;
    const BallState& ball = BALL_get();
    if (b->firstTouchSerial == ball.flightSerial && ball.ticksSinceLaunch < stt::kFreshTouchTicks)
        return;
    const int now = MATCH_state().tick;
    if (!forced) {
        // The reference facing is left alone while a trick is pending: the running move's later
        // touches and the stick quarters are both measured from it.
        if (!b->trickPending) b->facingAtStart = player->body.facing;
        if (hasStick) {
            const int q = SKILL_stickQuarter(stickDirection, b->facingAtStart);
            b->stickDirection = q;
            // Marks the sample SKILL_tick pushed, or adds one to an empty history. This comes
            // before the checks for a running trick, so a gesture drawn during a move is there for
            // SKILL_chain to match.
            b->input.MarkNewest(SKILL_maskOfQuarter(q), now);
        }
    }
    if (b->trickUntilTick > now || b->trickPending) return;
    const Animation::Sequence* move = nullptr;
    if (forced) {
        move = sequence;
        b->trickValue = value;
    } else {
        // The tier is rolled without a move, so the easier odds do not apply here; SKILL_chain
        // rolls them per entry instead.
        move =
            SKILL_findGestureMoveIn(Animation::MainBank(), b->input,
                                    SKILL_pickTier(player, nullptr), stt::buttonHeld(player), now);
    }
    if (!move) return;
    b->trickForced = forced;
    // SKILL_chain looks for this same move among the follow-ups when the trick is forced.
    b->forcedSequence = forced ? move : nullptr;
    SKILL_setPending(player, move);
    b->trickUntilTick = now + SKILL_blockTicks(move);
}

void SKILL_fakeShot(MatchPlayer* player) {
    TrapBlock* b = TRAP_block(player);
    if (!b) return;
    // In state 28 the wish is only noted in the block, and no move is chosen here.
    if (player->state == 28) {
        b->fakeShotInTrap = 1;
        return;
    }
    const int now = MATCH_state().tick;
    if (player->state != 27 || b->contestOpponent || b->trickUntilTick > now || b->trickPending)
        return;
    if (!PLAYER_isDribbling(player)) return;
    const float bearing = PLAYER_getAngleToBall(player);
    FakeShotView view = {};
    const MatchPlayer* target = nullptr;
    for (int i = 0; i < PEOPLE_playersOnPitch(1 - player->side); ++i) {
        const MatchPlayer* q = PEOPLE_playerAt(1 - player->side, i);
        if (!q) continue;
        const Vector3& p = player->body.position;
        const Vector3& o = q->body.position;
        if (GEOM_approxLength2D(o.x - p.x, o.z - p.z) > stt::kFakeShotRange) continue;
        const float g = GEOM_wrapTurns(PLAYER_getAngleToPoint(player, o) - bearing);
        // Only opponents within a quarter turn either side of the ball's bearing count, and the
        // one nearest that bearing becomes the target, not the nearest in distance.
        if (stt::absf(g) > 0.25f) continue;
        if (!target || stt::absf(g) < stt::absf(view.offset)) {
            target = q;
            view.offset = g;
        }
    }
    const BallState& ball = BALL_get();
    view.left = true;
    if (target) {
        view.hasTarget = true;
        view.targetIsKeeper = target->role == 0;
        // Positive turns are to the right, as in SKILL_stickQuarter, so the fake goes to the side
        // away from the target.
        view.left = view.offset >= 0.0f;
        const Vector3& o = target->body.position;
        // The absolute z makes either end of the pitch count as deep.
        view.targetDeepAndCentral =
            stt::absf(o.z) > FIELD_get().length * 0.5f - 960.0f && stt::absf(o.x) <= 1056.0f;
    } else if ((ball.position.x < 0.0f) == (ball.position.z < 0.0f)) {
        // With no target the side follows the ball's quadrant: x and z of the same sign give
        // right, otherwise left. It matters when the roll for the forward fake fails.
        view.left = false;
    }
    // Both factors are 100 here, so the chance is 100 x 100 / 100 = 100, inside the match limits
    // of 25 to 100. A roll under 100 therefore leaves the choice to the target's position.
    const float chance = SKILL_fakeShotChance(stt::kFakeShotFactor, stt::kFakeShotFactor, true);
    const char* name = SKILL_fakeShotName(view, chance, GAMERAND_range(0, 100));
    Animation::SequenceBank* bank = Animation::MainBank();
    const Animation::Sequence* move = bank ? bank->FindByName(name) : nullptr;
    if (!move) return;
    SKILL_setPending(player, move);
    b->trickUntilTick = now + int32_t(move->GetDuration());
}

// Returns the first contact tag, in stored order, whose frame is later than afterFrame. Pass -1 to
// allow a touch on frame 0. The out value is left untouched when none is found.
bool SKILL_findTouchMarker(const Animation::Sequence* move, int afterFrame, SkillTouchMarker* out) {
    if (!move) return false;
    for (int i = 0; i < move->TagCount(); ++i) {
        const Animation::SequenceTag* t = move->Tag(i);
        if (!t || t->code != Animation::BankStream::TAG_BALL_CONTACT || t->Frame() <= afterFrame)
            continue;
        out->startFrame = t->Frame();
        out->ground = t->U16(4) != 0;
        out->endFrame = t->U16(6);
        out->direction = t->F32(8);
        out->distance = t->F32(12);
        out->height = t->F32(16);
        return true;
    }
    return false;
}

// Counts only follow-up tags, so i is the position among those and not among all tags. It is false
// past the last entry and also when the named move is not found, and a loop over i stops at
// either.
bool SKILL_followUp(const Animation::Sequence* move, int i, SkillFollowUp* out) {
    if (!move || i < 0) return false;
    int n = 0;
    for (int t = 0; t < move->TagCount(); ++t) {
        const Animation::SequenceTag* tag = move->Tag(t);
        if (!tag || tag->code != stt::kFollowUpTag || n++ != i) continue;
        const char* name = move->TagText(tag);
        Animation::SequenceBank* bank = move->Bank();
        out->move = name && bank ? bank->FindByName(name) : nullptr;
        out->frame = tag->Frame();
        out->turn = tag->F32(8);
        out->blend = tag->F32(12);
        return out->move != nullptr;
    }
    return false;
}

// A null entry means a fresh start, which must find the ball near the move's first touch. With an
// entry the move is chained: it turns the facing by the entry's amount, takes its blend and skips
// the ball test. The start can be refused only before anything in the block is written.
bool SKILL_start(MatchPlayer* player, const Animation::Sequence* move, const SkillFollowUp* entry) {
    TrapBlock* b = TRAP_block(player);
    if (!b || !move || move->TypeCode() != Animation::BankStream::TYPE_CLIP) return false;
    const float facing = GEOM_wrapTurns(player->body.facing + (entry ? entry->turn : 0.0f));
    const Vector3 from = player->body.position;
    SkillTouchMarker m = {};
    const bool marked = SKILL_findTouchMarker(move, -1, &m);
    Vector3 offset = {0.0f, 0.0f, 0.0f};
    if (marked && !entry) {
        Vector3 ball;
        // The ball is looked up at the frame of the first touch, since it goes on moving until the
        // foot gets there.
        BALL_getPredictedPos(m.startFrame, true, &ball);
        const Vector3 expected = stt::along(from, m.distance, GEOM_wrapTurns(facing + m.direction));
        // How far the ball will be from the spot the clip expects. The player is slid by this
        // amount, and the touch target is shifted by it as well.
        offset = Vector3{ball.x - expected.x, 0.0f, ball.z - expected.z};
        if (MATH_sqrt(offset.x * offset.x + offset.z * offset.z) >= stt::kStartTolerance)
            return false;
    }
    const int now = MATCH_state().tick;
    b->facingAtStart = facing;
    if (Animation::PlayerController* c = PLAYER_animController(player)) {
        const auto* clip = static_cast<const Animation::ClipSequence*>(move);
        const float own = float(move->OwnMotionEntry().blendTime);
        const float blend = entry ? entry->blend : own > 0.0f ? own : stt::kSkillBlend;
        c->PlayClip(clip, facing, 1.0f, 0.0f, blend, false, &stt::moveEnded,
                    stt::kUserBase + player->side * 64 + player->rosterIndex);
        // Spreads the correction over the frames before the touch, so he has made it up when foot
        // and ball meet. A touch on frame 0 leaves no time for it.
        if (marked && !entry && m.startFrame > 0)
            c->SetMoveOverTime(offset.x, offset.z, float(m.startFrame), false);
    }
    // Whatever the previous move's end said, this one has just begun.
    b->moveEnded = 0;
    if (!entry) BALL_setOwner(player, false);
    b->trickPending = 1;
    b->trickSequence = move;
    SkillFollowUp first = {};
    // The first follow-up's frame sets the one tick at which all the move's follow-ups are
    // weighed; 0 means there are none.
    b->chainTick = SKILL_followUp(move, 0, &first) ? now + first.frame : 0;
    b->moveStart = from;
    b->moveStartTick = now;
    // Mode 0 waits for a touch and mode 1 for the end of the clip. A move without markers goes
    // straight to 1. SKILL_tick uses 2 to stand at once.
    b->endMode = marked ? 0 : 1;
    if (marked) stt::takeTouch(b, m, from, facing, offset, now);
    b->noDribbleAfter = (move->Flags() & stt::kNoDribbleFlag) != 0;
    const int end = int(move->GetDuration());
    // A held move blocks the next trick for longer than its clip: one of 40 ticks started at tick
    // 100 blocks until 170.
    if (stt::isHeld(move)) b->trickUntilTick = now + end + stt::kHeldBlockTicks;
    b->stayPassableTick = now + end;
    player->subState = 5;
    return true;
}

bool SKILL_chain(MatchPlayer* player) {
    TrapBlock* b = TRAP_block(player);
    if (!b || !b->trickSequence || !b->chainTick) return false;
    const int now = MATCH_state().tick;
    if (now < b->chainTick) return false;
    // Cleared before the search, so a move gets one decision, and before SKILL_start, which stores
    // the chained move's own chain tick here.
    b->chainTick = 0;
    const Animation::Sequence* current = b->trickSequence;
    SkillFollowUp chosen = {};
    int32_t best = now + stt::kChainGestureWindow;
    bool found = false;
    SkillFollowUp e = {};
    for (int i = 0; SKILL_followUp(current, i, &e); ++i) {
        // A forced trick chains only into the forced move itself and needs no gesture or tier
        // roll.
        if (b->trickForced) {
            if (e.move != b->forcedSequence) continue;
            chosen = e;
            found = true;
            break;
        }
        // The tier is rolled afresh for each entry because the easier flag of its move shifts the
        // odds. The entry must carry the bit of the rolled tier.
        if (!(e.move->Flags() & uint32_t(SKILL_pickTier(player, e.move)))) continue;
        int32_t first = -1;
        // Keeps the entry whose gesture began earliest. A gesture without a start tick is passed
        // over even when its steps matched.
        if (!SKILL_matchGesture(b->input, e.move, &first) || first < 0 || first >= best) continue;
        best = first;
        chosen = e;
        found = true;
    }
    return found && SKILL_start(player, chosen.move, &chosen);
}

// Goes from the dice to the situation: the classes and the roll first, then a controlling opponent
// within range, then the team's own flick test. Success only marks the flick pending.
bool SKILL_flickChance(MatchPlayer* player) {
    TrapBlock* b = TRAP_block(player);
    if (!b || b->trickPending) return false;
    const int dribbling = PLAYER_getAttributeClass(player, ATTR_DRIBBLING);
    const int pace = PLAYER_getAttributeClass(player, ATTR_PACE);
    if (!SKILL_flickChanceRoll(dribbling, pace, GAMERAND_range(0, 100))) return false;
    PlayerTeamAi& team = PLAYERS_teamAi();
    const MatchPlayer* o = team.controllingOpponent(player);
    if (!o) return false;
    const Vector3& p = player->body.position;
    const Vector3& q = o->body.position;
    const float distance = GEOM_approxLength2D(q.x - p.x, q.z - p.z);
    if (distance > stt::kFlickRange) return false;
    if (!team.flickTest(player, o, distance, GEOM_headingTo(p, q))) return false;
    Animation::SequenceBank* bank = Animation::MainBank();
    const Animation::Sequence* flick = bank ? bank->FindByName("FLICK") : nullptr;
    if (!flick) return false;
    SKILL_setPending(player, flick);
    // These two follow SKILL_setPending because it resets both. The bank cannot be null here,
    // since the flick was found in it.
    b->flickAlternative = bank->FindByName("FLICK_JUMPOVER");
    b->trickIgnoreHeight = 1;
    return true;
}

void SKILL_tick(MatchPlayer* player) {
    TrapBlock* b = TRAP_block(player);
    if (!b) return;
    const int now = MATCH_state().tick;
    // One sample is pushed per call, even with the stick at rest, so the 30 entries span the last
    // 30 calls.
    b->input.Push(SKILL_INPUT_SAMPLE, now);
    // A chained move replaces this one from its start.
    if (SKILL_chain(player)) return;
    // Uses at or after, not equality, so a touch whose tick has already passed is still played.
    if (b->endMode == 0 && now >= b->touchTick) {
        const Vector3 target = b->touchTarget;
        // A marker that ends on its start frame has no flight time, so the ball is set down on the
        // target instead of being kicked there.
        if (b->touchDuration <= 0) {
            BALL_placeAt(target, false);
        } else if (b->touchGround) {
            BALL_kickToLanding(player, target, b->touchDuration, stt::kSkillTouchKind);
        } else {
            KickToTarget kick = {};
            kick.player = player;
            kick.target = target;
            kick.ticks = b->touchDuration;
            kick.touchKind = stt::kSkillTouchKind;
            BALL_kickToTarget(kick);
        }
        BALL_setNextContact(player, now + b->touchDuration, target);
        // Read after the touch, so the block remembers the flight this touch has left the ball in.
        b->ballSerial = BALL_get().flightSerial;
        ++b->touchCount;
        TRAP_shareTouch(player, true);
        SkillTouchMarker m = {};
        // Later touches are measured from where the player stands now, without the start's offset,
        // but still by the facing and tick at which the move began.
        if (SKILL_findTouchMarker(b->trickSequence, b->markerFrame, &m))
            stt::takeTouch(b, m, player->body.position, b->facingAtStart, Vector3{0, 0, 0},
                           b->moveStartTick);
        else
            // A move that leaves no dribble after it and chains into nothing more stands to
            // take the ball it has played.
            b->endMode = b->noDribbleAfter && !b->chainTick ? 2 : 1;
    }
    if (b->endMode == 2) {
        b->trickPending = 0;
        b->trickSequence = nullptr;
        // The ball comes to rest where the last touch sent it.
        const int left = b->touchTick + b->touchDuration - now;
        TRAP_startStand(player, left > 0 ? left : 0);
        b->touchLocked = 1;
        b->directionalTouch = 0;
        return;
    }
    // Until the clip's end is reported the move goes on, even after its last touch has been
    // played.
    if (!b->moveEnded) return;
    // The move is over: dribble on with the ball when it allows, else stand and trap it.
    b->moveEnded = 0;
    b->trickPending = 0;
    b->trickSequence = nullptr;
    if (!b->noDribbleAfter && BALLCONTROL_isValid(player)) {
        PLAYER_enterBallControl(player);
    } else {
        TRAP_startStand(player, 0);
        b->touchLocked = 1;
        b->directionalTouch = 0;
    }
}

} // namespace AI
