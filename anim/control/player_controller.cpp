/*
 * Adds steering, idling, looking and small position shifts to the controller for a player. Play
 * copies the motion of the new instance into travel_, speed_, facing_ and phase_. In the second
 * update of a step, Steer derives the desired values from the target, IdleUpkeep uses the desired
 * speed to switch between walk, running group and idle clips, and SmoothLook turns the head. A
 * playing move group is then drawn toward the desired values before the base update advances it.
 * Steering and idling may both replace what plays, so Update reads current_ again after them.
 * Headings are in turns, wrapped after sums and differences.
 */
#include "anim/control/player_controller.h"

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/instances/clip_instance.h"
#include "anim/instances/move_group_instance.h"
#include "anim/instances/transition_clip.h"
#include "anim/locomotion_maths.h"
#include "anim/pose/animation_manager.h"
#include "platform/maths.h"
#include "system/game_random.h"

#include <bit>
#include <cmath>

namespace player_controller_detail {

// One table serves all players. Its entries point at clips of the bank it was built from, so it
// must be rebuilt when that bank is replaced.
Animation::IdleClipTable gIdle;

constexpr int kIdleColumn = 15;
constexpr int32_t kKindPlannedPath = 6;

// These kinds hold back steering and make Play drop the locomotion instance.
bool isClipLike(int32_t kind) {
    return kind == Animation::KIND_CLIP || kind == Animation::KIND_CONTACT_CHILD ||
           kind == Animation::KIND_CONTACT_TIMING;
}

// To the nearest sixteenth of a turn, halves away from zero.
float snap16(float turns) {
    // 0.1 turns gives 1.6 sixteenths, rounded to 2, so 0.125.
    return MATH_roundHalfAway(turns * 16.0f) / 16.0f;
}

// Stops exactly on the target instead of swinging around it: 0.05 toward 0 in steps of 0.02 gives
// 0.03, 0.01, 0. The step must not be negative.
float moveToward(float value, float target, float step) {
    if (value < target) return value + step < target ? value + step : target;
    return value - step > target ? value - step : target;
}

float clampf(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

} // namespace player_controller_detail

namespace Animation {

using namespace player_controller_detail;

// Returns a correction to add to a, not a new direction. It weighs the present error, its running
// mean (one fifth new, four fifths old) and its change since the last call; an error of 0.1 after
// rest makes the mean 0.02. Each call moves this memory on, so a filter belongs to one angle and
// is called once per update.
float DirectionFilter::Correct(float a, float b, float limit) {
    const float e = GEOM_wrapTurns(b - a);
    smoothed = GEOM_wrapTurns((e + 4.0f * smoothed) * 0.2f);
    change = GEOM_wrapTurns(e - lastError);
    lastError = e;
    const float c = k2 * change + k1 * smoothed + k0 * e;
    return GEOM_wrapTurns(clampf(c, -limit, limit));
}

const IdleClipTable& IdleClips() {
    return gIdle;
}

// Also restarts the controller serials, even when a null bank leaves the table empty.
void BuildIdleClipTable(SequenceBank* bank, void*) {
    gIdle.count = 0;
    ResetControllerSerials();
    if (!bank) return;
    // FindNext takes no arguments: it goes on with the search FindFirst began, so no other search
    // may be started on the bank inside the loop.
    for (const Sequence* s = bank->FindFirst(1, kIdleColumn, -1, false); s; s = bank->FindNext()) {
        if (s->TypeCode() != BankStream::TYPE_CLIP) continue;
        // The table has room for the cell of the default bank; a larger cell keeps the first.
        if (gIdle.count >= IdleClipTable::kCapacity) break;
        const SequenceTag* tag = s->FindTag(38);
        // Bit 0 is kept apart from the other flags, so it takes no part in the flag match that
        // gives a clip its share of the draw. A clip without the tag has weight 0 and is not
        // drawn.
        gIdle.entries[gIdle.count++] = {uint8_t(s->Flags() & 1u), s->Flags() & ~1u,
                                        tag ? tag->I32(4) : 0, static_cast<const ClipSequence*>(s)};
    }
}

// ---- Construction ------------------------------------------------------------------------------

PlayerController::PlayerController(int32_t character, SequenceBank* bank)
    : Controller(character), bank_(bank) {
    tracker_.Init(tick_);
    const Sequence* phase = bank ? bank->FindByName("PHASE_MOVEGROUP") : nullptr;
    const Sequence* walk = bank ? bank->FindByName("PLAYER_WALK_MG") : nullptr;
    // The type is checked before the cast, since a name alone does not tell what kind of sequence
    // the bank holds.
    if (phase && phase->TypeCode() == BankStream::TYPE_MOVE_GROUP)
        phaseGroup_ = static_cast<const MoveGroupSequence*>(phase);
    if (walk && walk->TypeCode() == BankStream::TYPE_MOVE_GROUP)
        walkGroup_ = static_cast<const MoveGroupSequence*>(walk);
    // A bank without the walk group leaves the player without locomotion rather than playing
    // nothing through a null group.
    if (walkGroup_) {
        locomotion_ = MakeInstance<MoveGroupInstance>(walkGroup_, 0.0f, 0.0f, 0.0f);
        // During construction this call reaches PlayerController's own Play, even for a further
        // derived class.
        Play(locomotion_, 0.0f, 0.0f);
    }
    currentGroup_ = phaseGroup_;
}

PlayerController::~PlayerController() {
    steeringRequest_.Release();
    clip_.Release();
    locomotion_.Release();
}

// ---- Plays -------------------------------------------------------------------------------------

const Sequence* PlayerController::Play(const SequenceInstanceRef& handle, float facing,
                                       float blendTime, Chooser chooser, int32_t user,
                                       int32_t extra, uint32_t curve) {
    // The base call comes first, so the values copied below include whatever starting did to the
    // instance.
    const Sequence* s = Controller::Play(handle, facing, blendTime, chooser, user, extra, curve);
    if (handle) {
        travel_ = handle->TravelDirection();
        speed_ = handle->Speed();
        facing_ = handle->Facing();
        phase_ = handle->Phase();
    }
    const int32_t kind = handle ? handle->Kind() : 0;
    clipLike_ = isClipLike(kind);
    idleColumn_ = s && s->Column() == kIdleColumn;
    moveGroupUpkeep = true;
    steerAtOnce = true;
    facingFromSituation = true;
    // Only a Play of the walk group itself leaves the counters running.
    if (s != walkGroup_) walkCounter_ = idleCounter_ = 0;
    // At most one of clip_ and locomotion_ outlives a Play. PlayClip and PlayGroup therefore set
    // theirs before calling Play, which keeps the one that fits the new kind.
    if (clipLike_)
        locomotion_.Release();
    else
        clip_.Release();
    return s;
}

const Sequence* PlayerController::PlayClip(const ClipSequence* clip, float facing, float rate,
                                           float start, float blendTime, bool mirror,
                                           Chooser chooser, int32_t user, int32_t extra,
                                           uint32_t curve) {
    // A null clip leaves what plays untouched.
    if (!clip) return nullptr;
    SequenceInstanceRef handle = MakeInstance<ClipInstance>(clip, rate, start, mirror);
    clip_ = handle;
    return Play(handle, facing, blendTime, chooser, user, extra, curve);
}

// Drops a pending FacePoint and moves the target along, otherwise the next Steer would turn the
// player back.
void PlayerController::SetFacing(float f) {
    facePending_ = false;
    facing_ = facingTarget_ = f;
    Controller::SetFacing(f);
}

// Keeps only the offset from the present position; the heading is worked out in Steer, so several
// calls in a step cost one arctangent and the last one counts.
Vector3 PlayerController::FacePoint(const Vector3& p) {
    const Vector3 at = GetPosition();
    faceDx_ = p.x - at.x;
    faceDz_ = p.z - at.z;
    facePending_ = true;
    return at;
}

void PlayerController::SettleFacingTarget() {
    if (!facePending_) return;
    facingTarget_ = HeadingOf(facingHeading_, travelHeading_, faceDx_, faceDz_);
    facePending_ = false;
}

// Travel and facing often aim at the same point, so the other memo is asked first and the
// arctangent is taken once for both.
float PlayerController::HeadingOf(Atan2Memo& own, const Atan2Memo& other, float dx, float dz) {
    if (other.Holds(Atan2Memo::Key(dx, dz))) return other.turns;
    return own.Of(dx, dz);
}

// Stores a shift per frame: 30 units over 10 frames become 3 a frame. Fewer than 1 frame counts as
// 1, which also keeps the division from zero.
void PlayerController::SetMoveOverTime(float dx, float dz, float frames, bool damping) {
    const float n = frames > 1.0f ? frames : 1.0f;
    moveX_ = dx / n;
    moveZ_ = dz / n;
    moveFrames_ = n;
    moveDamping_ = damping;
}

// Gives what is left of the shift: 3 a frame with 6 frames to go reads 18. The outputs are written
// in either case, so the return value must decide whether a shift is running.
bool PlayerController::GetMoveOverTime(float* dx, float* dz, float* frames, bool* damping) const {
    if (dx) *dx = moveFrames_ * moveX_;
    if (dz) *dz = moveFrames_ * moveZ_;
    if (frames) *frames = moveFrames_;
    if (damping) *damping = moveDamping_;
    return moveFrames_ > 0.0f;
}

Vector3 PlayerController::GetVelocity() {
    float sine, cosine;
    // A move group that has just advanced took the sine and cosine of the same travel.
    if (const SequenceInstance* i = current_.Get(); i && i->Kind() == KIND_MOVE_GROUP)
        travelSinCos_.Adopt(static_cast<const MoveGroupInstance*>(i)->TravelSinCos());
    travelSinCos_.Of(&travel_, &sine, &cosine);
    // Heading 0 points along z and a quarter turn along x: speed 4 at 0.25 turns gives (4, 0, 0).
    velocity_ = {sine * speed_, 0.0f, cosine * speed_};
    return velocity_;
}

float PlayerController::GetTravelRelativeToFacing() const {
    return GEOM_wrapTurns(travel_ - GetFacing());
}

// The new instance takes over the present relative travel, speed and phase, so that the stride
// carries on across the change of group.
void PlayerController::PlayGroup(const MoveGroupSequence* group, float blend) {
    if (!group) return;
    locomotion_ =
        MakeInstance<MoveGroupInstance>(group, GetTravelRelativeToFacing(), speed_, phase_);
    Play(locomotion_, GetFacing(), blend);
}

// Without dropClip this only lets the next idle come without a delay; restartWalk makes that idle
// start at a random frame and without a blend.
void PlayerController::StartWalkMoveGroup(bool dropClip) {
    idleDelay_ = 0;
    restartWalk = true;
    if (!dropClip) return;
    clip_.Release();
    PlayGroup(walkGroup_, 0.0f);
    currentGroup_ = phaseGroup_;
}

void PlayerController::ResumeMoveGroup() {
    // Only plain clips give way here; the contact kinds, though clip-like, play on.
    if (current_ && current_->Kind() == KIND_CLIP) PlayGroup(currentGroup_, 0.0f);
}

// ---- Update ------------------------------------------------------------------------------------

void PlayerController::Update(float dt, bool endStep) {
    // What plays is read through current_ without a handle of its own until steering or idling
    // may replace it, and again until the root's update, which may drop it.
    const SequenceInstance* held = current_.Get();
    const int32_t kind = held ? held->Kind() : 0;
    clipLike_ = isClipLike(kind);
    if (held) {
        speed_ = held->Speed();
        phase_ = held->Phase();
        travel_ = held->TravelDirection();
        facing_ = held->Facing();
    }
    // Decisions are made once per step, in the second update; the first one only carries the
    // current instance to its end. tick_ therefore counts steps, and the direction tracker
    // measures by it.
    if (!endStep) {
        ++tick_;
        Steer();
        IdleUpkeep();
        SmoothLook();
        // Lean decays unless a state holds it this update.
        if (Root()) Root()->head[2] = lean;
        // A lean of 0.02 is gone after five of these updates. leanHeld lasts for one, so a state
        // that holds the lean must set it again each time.
        if (!leanHeld) lean = moveToward(lean, 0.0f, 0.004f);
        leanHeld = false;
    }
    MoveOverTime(dt);
    // Steering and idling may have played something else: work on what plays now.
    SequenceInstance* playing = current_.Get();
    const int32_t now = playing ? playing->Kind() : 0;
    if (now == KIND_MOVE_GROUP) {
        // In a step without an ending the first update has a dt of 0 and stops here; the second
        // does the work.
        if (dt <= 0.0f) return;
        MoveGroupInstance* m = static_cast<MoveGroupInstance*>(playing);
        locomotion_ = current_;
        // Remembered so that ResumeMoveGroup can return to the same group after a clip.
        currentGroup_ = m->GetMoveGroup();
        speed_ = m->Speed();
        travel_ = m->TravelDirection();
        facing_ = m->Facing();
        const bool blending = Root() && Root()->BlendTimeLeft() > 0.0f;
        // A waiting steeringRequest_ holds the turn back, because the transition clip is to make
        // it. After a Play steerAtOnce is set, so a blend delays steering only if that flag has
        // been cleared since.
        if (!suppressSteering && moveGroupUpkeep && !steeringRequest_ &&
            (steerAtOnce || !blending)) {
            // Above speed 1 the heading changes by at most 0.02 turns (7.2 degrees) per update;
            // slower than that the limit is a whole turn.
            const float limit = speed_ > 1.0f ? 0.02f : 1.0f;
            travel_ =
                GEOM_wrapTurns(travel_ + travelFilter_.Correct(travel_, desiredTravel_, limit));
            facing_ =
                GEOM_wrapTurns(facing_ + facingFilter_.Correct(facing_, desiredFacing_, limit));
            // Next to standstill there is no path to bend, so travel takes the desired heading
            // directly.
            if (speed_ < 0.1f) travel_ = desiredTravel_;
            const float step = dt * speedChangeRate;
            speed_ += clampf(desiredSpeed_ - speed_, -step, step);
            m->StoreFacing(facing_);
            m->SetTravelDirection(travel_);
            m->SetSpeed(speed_);
            // Read back, so that speed_ is what the instance accepted and not what was asked.
            speed_ = m->Speed();
        }
        // Holds for one advancing update of a move group; whoever wants it longer must set it
        // every step.
        suppressSteering = false;
        // The steered values had to be stored first, because this call moves the root with them.
        // It may also replace the instance, hence the test before the phase is read.
        Controller::Update(dt, endStep);
        if (current_) phase_ = current_->Phase();
        return;
    }
    Controller::Update(dt, endStep);
    // For this kind the facing is taken from the instance after the advance as well; the others
    // refresh only the phase.
    if (now == kKindPlannedPath) {
        if (current_ && current_->Kind() == kKindPlannedPath) {
            facing_ = current_->Facing();
            phase_ = current_->Phase();
        }
    } else if (current_) {
        phase_ = current_->Phase();
    }
}

void PlayerController::Steer() {
    const Vector3 at = GetPosition();
    const float dx = target_.x - at.x, dz = target_.z - at.z;
    const float d = MATH_sqrt(dx * dx + dz * dz);
    previousTarget_ = target_;
    // Travel is settled before facing, so that SettleFacingTarget can reuse its arctangent when
    // both offsets are equal.
    desiredTravel_ = HeadingOf(travelHeading_, facingHeading_, dx, dz);
    SettleFacingTarget();
    desiredFacing_ = GEOM_wrapTurns(facingTarget_);
    desiredSpeed_ = speedRequest_;
    if (snapDirections) {
        desiredFacing_ = snap16(desiredFacing_);
        desiredTravel_ = snap16(desiredTravel_);
    }
    if (targetMode_ != 0) {
        // Full speed down to 166 units from the target, then slowing to a stop at 6.
        const float ramp = (d - 6.0f > 0.0f ? d - 6.0f : 0.0f) * 0.00625f;
        // At 86 units the ramp is 80 * 0.00625 = 0.5, so half of maxSpeed is allowed. The limit
        // only lowers the requested speed.
        const float limit = maxSpeed * (ramp < 1.0f ? ramp : 1.0f);
        if (desiredSpeed_ > limit) desiredSpeed_ = limit;
        // Exactly 0, because IdleUpkeep counts a player as standing only at 0 or below.
        if (desiredSpeed_ <= 0.1f) desiredSpeed_ = 0.0f;
    }
    // A transition clip is considered only for a target farther than steeringDistance, and not
    // over another clip unless that is an idle.
    if (!suppressSteering && (!clipLike_ || idleColumn_) && steeringEnabled &&
        d > steeringDistance) {
        tracker_.Update(desiredTravel_, tick_);
        const bool settled = tracker_.IsSettled(tick_) != 0;
        // While the direction still wavers the clip is chosen afresh in each update; once settled,
        // the last choice is kept and played below. The choice goes by the requested speed, not
        // the one reduced near the target.
        if (!settled || !steeringRequest_)
            steeringRequest_ =
                ChooseTransitionClip(this, desiredFacing_, desiredTravel_, speedRequest_, 0.0625f,
                                     0.0625f, 0.0625f, 2.0f, 4.0f, 1.0f / 9.0f);
        if (settled && steeringRequest_) {
            const ClipInstance* c = static_cast<const ClipInstance*>(steeringRequest_.Get());
            // This copy keeps the instance, and so c, alive once the member is released. The
            // member must be empty after the Play, or it would go on blocking the turn in Update.
            SequenceInstanceRef request = steeringRequest_;
            steeringRequest_.Release();
            Play(request, GetFacing(), c->GetEntryBlendTime(), nullptr, 0, 0,
                 c->GetEntryBlendCurve());
            // The next transition has to wait for the direction to settle again.
            tracker_.Init(tick_);
        } else if (settled) {
            tracker_.Init(tick_);
        }
        return;
    }
    // As soon as the conditions fail, a half-made choice is forgotten.
    tracker_.Init(tick_);
    steeringRequest_.Release();
}

void PlayerController::IdleUpkeep() {
    // Only the walk and the running group compare the desired speed with the walk's top speed.
    const bool walking = currentGroup_ == walkGroup_;
    if (current_ && current_->Kind() == KIND_MOVE_GROUP && walkGroup_ &&
        (walking || (idleVariation && currentGroup_ == phaseGroup_))) {
        // The walk's top speed in the present direction, looked up only when the desired speed
        // lies within the walk's range of top speeds.
        const float v = desiredSpeed_;
        auto walkTop = [this] {
            return walkGroup_->GetMaxSpeed(GEOM_wrapTurns(-GetTravelRelativeToFacing()));
        };
        const float lowest = walkGroup_->TopSpeedFloor(), highest = walkGroup_->TopSpeedCeiling();
        if (walking) {
            // The bounds decide the clear cases: above the ceiling is faster in any direction, at
            // or below the floor it is not. Only in between is the direction's own top speed
            // needed.
            const bool faster = v > highest || (v > lowest && walkTop() < v);
            walkCounter_ = faster ? walkCounter_ + 1 : 0;
            // Speeding up takes 11 updates in a row and slowing down 31; a single update to the
            // contrary starts the count again. This keeps a speed near the limit from flipping
            // between the groups.
            if (walkCounter_ > 10 && phaseGroup_) {
                PlayGroup(phaseGroup_, 8.0f);
                walkCounter_ = idleCounter_ = 0;
            }
        } else {
            const bool slower = v < lowest || (v < highest && walkTop() > v);
            walkCounter_ = slower ? walkCounter_ + 1 : 0;
            if (walkCounter_ > 30) {
                PlayGroup(walkGroup_, 8.0f);
                // Needed here because Play leaves the counters alone when the walk group is what
                // it starts.
                walkCounter_ = idleCounter_ = 0;
            }
        }
    }
    // Read after the possible change of group above, so the tests below see what plays now.
    const Sequence* s = GetCurrentSequence();
    const bool idling = s && s->Column() == kIdleColumn;
    if (desiredSpeed_ <= 0.0f) {
        ++idleCounter_;
    } else {
        idleCounter_ = 0;
        // The player has to move, so an idle clip gives way to the walk at once, without waiting
        // for its end.
        if (idling) PlayGroup(walkGroup_, 12.0f);
        return;
    }
    if (idleVariation && idleCounter_ > idleDelay_ && !idling && s && s == walkGroup_) {
        SequenceInstanceRef idle = PickIdleClip(restartWalk);
        if (idle) {
            Play(idle, GetFacing(), restartWalk ? 0.0f : 35.0f, nullptr, 0, 0, 0);
            restartWalk = false;
            // Has to follow the Play, which has just set the chooser to null.
            SetTransitionCallback(&IdleChooser, 0);
        }
        idleCounter_ = 0;
        // The next idle waits 60 to 559 steps. The draw is made even when no clip was found, so
        // the search is not repeated every step.
        idleDelay_ = 60 + int32_t(GAMERAND_next() % 500u);
    }
}

// Names itself as the successor, so idles follow one another until something else is played. The
// cast relies on its being installed only by a PlayerController.
SequenceInstanceRef PlayerController::IdleChooser(Controller* c, const SequenceInstanceRef&,
                                                  ChooseArgs* args, int32_t) {
    args->next = &IdleChooser;
    args->blendTime = 35.0f;
    return static_cast<PlayerController*>(c)->PickIdleClip(false);
}

SequenceInstanceRef PlayerController::PickIdleClip(bool randomStart) {
    // Both numbers are drawn up front whether or not they are used, so the order of draws from the
    // shared generator stays the same for every pick.
    const uint32_t r1 = GAMERAND_next(), r2 = GAMERAND_next();
    auto eligible = [this](const IdleClipEntry& e) {
        // Entries with bit 0 need that bit in idleFlags; bit 0x200 works the other way and shuts
        // out the entries that carry it.
        return ((idleFlags & 1u) || !e.bit0) && (!(idleFlags & 0x200u) || !(e.flags & 0x200u));
    };
    int32_t sum = 0;
    for (int i = 0; i < gIdle.count; ++i)
        if (eligible(gIdle.entries[i]) && (idleFlags & gIdle.entries[i].flags))
            sum += gIdle.entries[i].weight;
    // A weighted draw: weights 10, 30 and 60 sum to 100, and a draw of 25 falls to 15, then to
    // -15, which picks the second. The loop below must skip the same entries as the sum, or the
    // shares would shift. With a sum of 0 the fallback clip is used.
    int32_t d = sum >= 1 ? int32_t(GAMERAND_next() % uint32_t(sum)) : 0;
    // Rates run from 0.85 to 1.04 in steps of 0.01, so that players with the same idle drift
    // apart.
    const float rate = 1.0f + (float(r1 % 20u) - 15.0f) * 0.01f;
    const ClipSequence* chosen = nullptr;
    for (int i = 0; i < gIdle.count && !chosen; ++i) {
        const IdleClipEntry& e = gIdle.entries[i];
        if (!eligible(e)) continue;
        if (idleFlags & e.flags) d -= e.weight;
        if (d < 0) chosen = e.clip;
    }
    if (chosen) {
        // Durations below 1 count as 1, which keeps the modulus from being 0.
        const float start =
            randomStart
                ? float(GAMERAND_next() %
                        uint32_t(chosen->GetDuration() > 1.0f ? chosen->GetDuration() : 1.0f))
                : 0.0f;
        // Flag 0x100 forbids mirroring; the other clips are mirrored on an odd draw.
        const bool mirror = !(chosen->Flags() & 0x100u) && (r2 & 1u);
        return MakeInstance<ClipInstance>(chosen, rate, start, mirror);
    }
    const Sequence* fallback = bank_ ? bank_->FindByName("DEFAULT_IDLE") : nullptr;
    if (!fallback || fallback->TypeCode() != BankStream::TYPE_CLIP) return SequenceInstanceRef();
    return MakeInstance<ClipInstance>(static_cast<const ClipSequence*>(fallback), 1.0f, 0.0f,
                                      (r2 & 1u) != 0);
}

void PlayerController::MoveOverTime(float dt) {
    if (dt <= 0.0f) return;
    float s = dt;
    if (moveFrames_ > 0.0f) {
        // The last piece is cut to the frames left, so the shift ends at the distance asked for.
        s = dt < moveFrames_ ? dt : moveFrames_;
        Vector3 at = GetPosition();
        at.x += s * moveX_;
        at.z += s * moveZ_;
        SetPosition(at);
        moveFrames_ -= dt;
        // What the shift leaves of a whole frame goes to the damping: with 0.25 frames left and a
        // dt of 1, the glide gets 0.75.
        s = 1.0f - s;
    }
    // After the shift the player glides on, losing half a unit per frame on each axis: 3 a frame
    // comes to rest in six frames. The glide ends when both axes are below 0.1.
    if (moveDamping_ && s > 0.0f) {
        moveX_ = moveToward(moveX_, 0.0f, s * 0.5f);
        moveZ_ = moveToward(moveZ_, 0.0f, s * 0.5f);
        Vector3 at = GetPosition();
        at.x += s * moveX_;
        at.z += s * moveZ_;
        SetPosition(at);
        if (std::fabs(moveX_) < 0.1f && std::fabs(moveZ_) < 0.1f) moveDamping_ = false;
    }
}

void PlayerController::LookAt(const Vector3& p, bool fromHead, float lower, float upper) {
    const Vector3 at = GetPosition();
    const float dx = p.x - at.x, dz = p.z - at.z;
    const float ax = std::fabs(dx), az = std::fabs(dz);
    // Ground distance without a square root, the longer side plus half the shorter: 3 and 4 give
    // 5.5 instead of 5.
    const float g = ax + az - (ax < az ? ax : az) * 0.5f;
    const float facing = GetFacing();
    if (!fromHead) {
        // Only the inputs are stored, facing included; a later call in the same step replaces
        // them, and SettleLook does the trigonometry once.
        pendingLook_ = {dx, dz, p.y - headHeight, g, facing, lower, upper};
        lookPending_ = true;
    } else {
        lookPending_ = false;
        const Matrix44* bones = GetBoneMatrices();
        const Matrix44& h = bones[5];
        lookYawTarget_ = dx == 0.0f && dz == 0.0f
                             ? facing
                             : GEOM_wrapTurns(MATH_atan2(dx, dz) +
                                              (facing - MATH_atan2(h.m[1][2], h.m[2][2])) + 0.25f);
        lookPitchTarget_ =
            -MATH_atan2(p.y - headHeight, g) - (MATH_atan2(-h.m[0][1], h.m[0][0]) + 0.25f);
        // With bone 5 lower than 48 or the point closer than about 160 units, the look goes
        // straight ahead.
        if (h.m[3][1] < 48.0f || g < 160.0f) {
            lookYawTarget_ = facing;
            lookPitchTarget_ = 0.0f;
        }
    }
    lookAtActive_ = true;
}

void PlayerController::SettleLook() const {
    if (!lookPending_) return;
    const PendingLook& k = pendingLook_;
    lookYawTarget_ = k.dx == 0.0f && k.dz == 0.0f ? k.facing : MATH_atan2(k.dx, k.dz);
    float pitch = -MATH_atan2(k.rise, k.ground);
    // A point above headHeight gives a negative pitch, so lower bounds the look upward and upper
    // the look downward.
    if (pitch < -k.lower) pitch = -k.lower;
    if (pitch > k.upper) pitch = k.upper;
    lookPitchTarget_ = pitch;
    lookPending_ = false;
}

void PlayerController::SmoothLook() {
    const float facing = GetFacing();
    // A look lasts for one update: LookAt must be called every step, otherwise the head drifts
    // back to the front.
    if (!lookAtActive_ || !lookAtEnabled) {
        lookPending_ = false;
        lookYawTarget_ = facing;
        lookPitchTarget_ = 0.0f;
    }
    SettleLook();
    const float rel = GEOM_wrapTurns(lookYawTarget_ - facing);
    // Moves along the plain number line, so going from 0.4 to -0.4 the head passes the front
    // instead of turning over the back. A yaw of 0.1 takes five updates.
    lookYaw_ = moveToward(lookYaw_, rel, 0.02f);
    lookPitch_ = clampf(moveToward(lookPitch_, lookPitchTarget_, 0.02f), -0.12f, 0.01f);
    if (Root()) {
        Root()->head[0] = lookYaw_;
        Root()->head[1] = lookPitch_;
    }
    lookAtActive_ = false;
}

// Estimates the position t ahead without changing what plays; with no instance to follow it is the
// present position.
void PlayerController::PredictPosition(float t, Vector3* out, const SequenceInstance* i) const {
    if (!i) i = current_.Get();
    const Vector3 at = GetPosition();
    *out = at;
    if (!i) return;
    if (i->Kind() == KIND_CLIP) {
        const ClipInstance* c = static_cast<const ClipInstance*>(i);
        const float left = c->TimeLeft(), tau = c->Time();
        // The time is split at the clip's end: t of 30 with 20 left gives 20 in the clip and 10
        // after it.
        const float u = t < left ? t : left;
        const float rest = t - left > 0.0f ? t - left : 0.0f;
        float distance = 0.0f, direction = 0.0f;
        c->Clip()->GetMoveBetween(tau, tau + u, tau, c->Mirror(), &distance, &direction);
        GEOM_pointAtHeading(&at, distance, GEOM_wrapTurns(c->Facing() + direction), out);
        if (rest > 0.0f) {
            // A follow-on made just for the estimate and dropped again. Only a move group is
            // followed further; for other kinds the estimate stays at the clip's end.
            SequenceInstanceRef next = const_cast<ClipInstance*>(c)->CreateNext();
            if (next && next->Kind() == KIND_MOVE_GROUP) {
                // Placed at the clip's end with the turn the clip still makes, so that its travel
                // direction is the one it would have there.
                next->Place(*out, GEOM_wrapTurns(GetFacing() + c->Clip()->GetTurnBetween(
                                                                   tau, tau + u, c->Mirror())));
                const Vector3 from = *out;
                GEOM_pointAtHeading(&from, rest * next->Speed(), next->TravelDirection(), out);
            }
        }
        return;
    }
    // Anything but a clip is taken to go straight on at its present speed.
    GEOM_pointAtHeading(&at, t * i->Speed(), i->TravelDirection(), out);
}

} // namespace Animation
