/*
 * Picks a clip that takes a player from his present facing, travel and speed to the wanted ones,
 * and plays it with a small facing correction. The candidates sit in one shared table that is
 * made, read and destroyed through replaceable hooks, so the hooks must be set before the table is
 * loaded. A choice filters and ranks the entries, swaps the winning clip for the variant nearest
 * the player's gait phase and builds an instance from it. Without a table or a fitting entry the
 * result is an empty handle.
 */
#include "anim/instances/transition_clip.h"

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/pose/animation_manager.h"
#include "platform/maths.h"
#include "system/game_random.h"

#include <cmath>

namespace transition_clip_detail {

Animation::TransitionTable* gTable = nullptr;

// With these defaults no table is made, so no transition is chosen, and a variant counts as
// equivalent only when it is the head clip itself.
constexpr Animation::TransitionTableHooks kNeutralHooks = {
    .create = [](Animation::SequenceBank*) -> Animation::TransitionTable* { return nullptr; },
    .count = [](const Animation::TransitionTable*) { return 0; },
    .entry = [](const Animation::TransitionTable*, int) { return Animation::TransitionClipView{}; },
    .destroy = [](Animation::TransitionTable*) {},
    .isEquivalentVariant = [](const Animation::Sequence* head,
                              const Animation::Sequence* sequence) { return head == sequence; },
};
Animation::TransitionTableHooks gHooks = kNeutralHooks;

// x modulo one half into [-0.25, 0.25).
float halfWrap(float x) {
    // Truncation drops whole halves and keeps the sign, so 0.6 becomes 0.1; the two tests then
    // fold the rest, 0.3 to -0.2 and -0.3 to 0.2. Exactly 0.25 becomes -0.25.
    x -= 0.5f * std::trunc(x / 0.5f);
    if (x >= 0.25f) x -= 0.5f;
    if (x < -0.25f) x += 0.5f;
    return x;
}

// A sequence without motion info, or with info of another kind, counts as phase 0. The pointer
// must not be null.
float gaitPhaseOf(const Animation::Sequence* s) {
    const Animation::FollowOnRecord* info = s->GetMotionInfo();
    return info && info->kind == Animation::BankStream::kFollowOnMoveGroup ? info->GaitPhase()
                                                                           : 0.0f;
}

constexpr float kLargest = 3.4028235e38f;

} // namespace transition_clip_detail

namespace Animation {

using namespace transition_clip_detail;

// The hooks are copied, so the caller's struct may go away. Change them only while no table is
// loaded, since a table must be destroyed by the set that created it.
void ANIM_setTransitionTableHooks(const TransitionTableHooks* hooks) {
    gHooks = hooks ? *hooks : kNeutralHooks;
}

const TransitionTableHooks& ANIM_transitionTableHooks() {
    return gHooks;
}

float HalfCyclePhaseDelta(float a, float b) {
    return halfWrap(halfWrap(a) - halfWrap(b));
}

// The head clip is the first best, so a non-null input gives a non-null result, and a variant must
// be strictly nearer to replace it.
const ClipSequence* Sequence::SelectVariantByPhase(const ClipSequence* sequence, float phase) {
    if (!sequence) return nullptr;
    const ClipSequence* best = sequence;
    float bestDelta = std::fabs(HalfCyclePhaseDelta(gaitPhaseOf(sequence), phase));
    const int n = sequence->GetVariantCount();
    for (int i = 0; i < n; ++i) {
        const ClipSequence* v = sequence->GetVariant(i);
        if (!v || !gHooks.isEquivalentVariant(sequence, v)) continue;
        const float d = std::fabs(HalfCyclePhaseDelta(gaitPhaseOf(v), phase));
        if (d < bestDelta) {
            best = v;
            bestDelta = d;
        }
    }
    return best;
}

// Unlike SelectVariantByPhase, this leaves out the head and the equivalence test, and it gives
// null when there is no variant.
const ClipSequence* Sequence::PickAnyVariantByPhase(const Sequence* sequence, float phase) {
    if (!sequence) return nullptr;
    const ClipSequence* best = nullptr;
    float bestDelta = kLargest;
    int ties = 0;
    const int n = sequence->GetVariantCount();
    for (int i = 0; i < n; ++i) {
        const ClipSequence* v = sequence->GetVariant(i);
        if (!v) continue;
        const float d = std::fabs(HalfCyclePhaseDelta(gaitPhaseOf(v), phase));
        // A variant within 0.001 of the best counts as level, even when slightly nearer. bestDelta
        // stays put then, so a run of near ties can't drift away from it.
        if (best && std::fabs(d - bestDelta) <= 0.001f) {
            ++ties;
            if (1.0f / float(ties) < float(GAMERAND_next()) / 65535.0f) best = v;
        } else if (d < bestDelta) {
            best = v;
            bestDelta = d;
            ties = 1;
        }
    }
    return best;
}

// ---- Table -------------------------------------------------------------------------------------

void LoadTransitionClipTable(SequenceBank* bank) {
    // The old table goes first, so a reload doesn't leak it; a null bank just leaves the table
    // empty.
    FreeTransitionClipTable();
    gTable = bank ? gHooks.create(bank) : nullptr;
}

void FreeTransitionClipTable() {
    // This also runs when nothing is loaded, so the destroy hook has to accept null.
    gHooks.destroy(gTable);
    gTable = nullptr;
}

const TransitionTable* TransitionClipTable() {
    return gTable;
}

// Returns the index of the best entry, or -1 when no transition is needed or none fits. Angles are
// in turns.
int ChooseTransitionEntry(const TransitionTable* table, const TransitionState& state, float facing,
                          float travel, float endSpeed, const TransitionTolerances& tol) {
    if (!table) return -1;
    // t is the turn asked of the player, v the wanted travel relative to the wanted facing, and b
    // the same relation as it is now.
    const float t = GEOM_wrapTurns(facing - state.facing);
    const float v = GEOM_wrapTurns(travel - facing);
    const float b = state.travelRelative;
    // A transition is worth playing only if the turn or the change in relative travel exceeds the
    // trigger: with trigger 0.1, changes of 0.05 and 0.02 stop here.
    if (!(std::fabs(t) > tol.trigger) && !(std::fabs(v - b) > tol.trigger)) return -1;
    const float e = state.speed;
    constexpr float kAngle = 1.0f / 90.0f, kSpeed = 0.25f;
    float bestP = kLargest, bestQ = kLargest, bestR = kLargest, bestS = kLargest;
    int best = -1;
    const int count = gHooks.count(table);
    for (int i = 0; i < count; ++i) {
        const TransitionClipView x = gHooks.entry(table, i);
        if (!x.sequence) continue;
        if (std::fabs(x.speed - e) > tol.startSpeed) continue;
        if (std::fabs(x.linkedSpeed - endSpeed) > tol.endSpeed) continue;
        if ((x.sequence->Flags() & 0x400) && !state.allowFlagged) continue;
        // Above speed 1 the entry's start travel is compared with the player's own; at or below it
        // the entry's value is tested alone, whatever his travel.
        const float m = e > 1.0f ? GEOM_wrapTurns(x.motionValue - b) : x.motionValue;
        if (std::fabs(m) > tol.startTravel) continue;
        const float p = std::fabs(GEOM_wrapTurns(x.endTurn - t));
        if (p > tol.turn) continue;
        const float q = std::fabs(GEOM_wrapTurns(x.linkedValue - v));
        if (q > tol.endTravel) continue;
        const float r = std::fabs(x.speed - e), s = std::fabs(x.linkedSpeed - endSpeed);
        // Both angles must improve by more than 1/90 turn, 4 degrees. From 0.05 and 0.04, an entry
        // with 0.03 and 0.02 wins, while 0.03 and 0.04 doesn't. The first entry to pass the
        // filters wins against the huge starting values.
        const bool clearlyBetter = p < bestP - kAngle && q < bestQ - kAngle;
        const bool level = std::fabs(p - bestP) < kAngle && std::fabs(q - bestQ) < kAngle;
        // Speeds decide only between entries level in both angles: the start speed first, by more
        // than 0.25, and the end speed only when the start speeds are level too.
        const bool bySpeed =
            r < bestR - kSpeed || (std::fabs(r - bestR) < kSpeed && s < bestS - kSpeed);
        if (clearlyBetter || (level && bySpeed)) {
            best = i;
            bestP = p;
            bestQ = q;
            bestR = r;
            bestS = s;
        }
    }
    return best;
}

SequenceInstanceRef ChooseTransitionClip(const TransitionState& state, float facing, float travel,
                                         float endSpeed, const TransitionTolerances& tolerances) {
    const int i = ChooseTransitionEntry(gTable, state, facing, travel, endSpeed, tolerances);
    if (i < 0) return SequenceInstanceRef();
    TransitionClipView entry = gHooks.entry(gTable, i);
    // Only plain clips can play as a transition.
    if (entry.sequence->TypeCode() != BankStream::TYPE_CLIP) return SequenceInstanceRef();
    // The entry is a local copy, so the swap leaves the table alone; its speeds and turn stay
    // those of the chosen entry. The type check above makes the cast valid.
    entry.sequence = Sequence::SelectVariantByPhase(
        static_cast<const ClipSequence*>(entry.sequence), state.phase);
    return MakeInstance<TransitionClipInstance>(entry, facing);
}

SequenceInstanceRef ChooseTransitionClip(const PlayerController* c, float facing, float travel,
                                         float endSpeed, float startTravelTolerance,
                                         float endTravelTolerance, float turnTolerance,
                                         float startSpeedTolerance, float endSpeedTolerance,
                                         float trigger) {
    // The travel relative to the facing as GetTravelRelativeToFacing gives it, from the facing
    // read once.
    const float heading = c->GetFacing();
    // A controller without a root instance counts as standing. The values go in by position, so
    // their order must match the fields of TransitionState.
    const TransitionState state = {heading, GEOM_wrapTurns(c->GetTravelDirection() - heading),
                                   c->Root() ? c->Root()->Speed() : 0.0f, c->GetPhase(),
                                   c->flaggedTransitionsAllowed};
    return ChooseTransitionClip(state, facing, travel, endSpeed,
                                {startTravelTolerance, endTravelTolerance, turnTolerance,
                                 startSpeedTolerance, endSpeedTolerance, trigger});
}

// ---- Transition-clip instance -------------------------------------------------------------------

TransitionClipInstance::TransitionClipInstance(const TransitionClipView& entry,
                                               float requestedFacing)
    : ClipInstance(static_cast<const ClipSequence*>(entry.sequence), 1.0f, 0.0f, false),
      entry_(entry), requestedFacing_(requestedFacing) {}

void TransitionClipInstance::Place(const Vector3& position, float facing) {
    ClipInstance::Place(position, facing);
    // Finds how far the clip's own turn misses the requested facing and spreads it over the time
    // left. From facing 0 to 0.25 with a clip turning 0.30 and 20 left, the error is 0.05 and the
    // correction 0.0025.
    const float needed = GEOM_wrapTurns(requestedFacing_ - facing);
    const float error = GEOM_wrapTurns(entry_.endTurn - needed);
    const float left = TimeLeft();
    // With no time left there is nothing to spread over, and the division is avoided.
    correction_ = left > 0.0f ? error / left : 0.0f;
}

void TransitionClipInstance::Advance(float dt) {
    // The base step comes first, so the correction applies to the facing it leaves.
    ClipInstance::Advance(dt);
    SetFacing(facing_ - correction_);
}

} // namespace Animation
