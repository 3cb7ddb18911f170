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

AI::SequenceDataSet* gTable = nullptr;

// x modulo one half into [-0.25, 0.25).
float halfWrap(float x) {
    x -= 0.5f * std::trunc(x / 0.5f);
    if (x >= 0.25f) x -= 0.5f;
    if (x < -0.25f) x += 0.5f;
    return x;
}

float gaitPhaseOf(const Animation::Sequence* s) {
    const Animation::FollowOnRecord* info = s->GetMotionInfo();
    return info && info->kind == Animation::BankStream::kFollowOnMoveGroup ? info->GaitPhase()
                                                                           : 0.0f;
}

constexpr float kLargest = 3.4028235e38f;

} // namespace transition_clip_detail

namespace Animation {

using namespace transition_clip_detail;

float HalfCyclePhaseDelta(float a, float b) {
    return halfWrap(halfWrap(a) - halfWrap(b));
}

const ClipSequence* Sequence::SelectVariantByPhase(const ClipSequence* sequence, float phase) {
    if (!sequence) return nullptr;
    const ClipSequence* best = sequence;
    float bestDelta = std::fabs(HalfCyclePhaseDelta(gaitPhaseOf(sequence), phase));
    const int n = sequence->GetVariantCount();
    for (int i = 0; i < n; ++i) {
        const ClipSequence* v = sequence->GetVariant(i);
        if (!v || !AI::SEQUENCE_areEquivalent(v, sequence)) continue;
        const float d = std::fabs(HalfCyclePhaseDelta(gaitPhaseOf(v), phase));
        if (d < bestDelta) {
            best = v;
            bestDelta = d;
        }
    }
    return best;
}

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
    FreeTransitionClipTable();
    gTable = AI::SequenceDataSet::createFrom(bank, 1, 0x100000, true, nullptr);
}

void FreeTransitionClipTable() {
    AI::SequenceDataSet::destroy(gTable);
    gTable = nullptr;
}

const AI::SequenceDataSet* TransitionClipTable() {
    return gTable;
}

int ChooseTransitionEntry(const AI::SequenceDataSet* table, const TransitionState& state,
                          float facing, float travel, float endSpeed,
                          const TransitionTolerances& tol) {
    if (!table) return -1;
    const float t = GEOM_wrapTurns(facing - state.facing);
    const float v = GEOM_wrapTurns(travel - facing);
    const float b = state.travelRelative;
    if (!(std::fabs(t) > tol.trigger) && !(std::fabs(v - b) > tol.trigger)) return -1;
    const float e = state.speed;
    constexpr float kAngle = 1.0f / 90.0f, kSpeed = 0.25f;
    float bestP = kLargest, bestQ = kLargest, bestR = kLargest, bestS = kLargest;
    int best = -1;
    for (int i = 0; i < table->count(); ++i) {
        const AI::SequenceDataEntry& x = *table->getEntry(i);
        if (std::fabs(x.startSpeed - e) > tol.startSpeed) continue;
        if (std::fabs(x.endSpeed - endSpeed) > tol.endSpeed) continue;
        if ((x.sequence->Flags() & 0x400) && !state.allowFlagged) continue;
        const float m = e > 1.0f ? GEOM_wrapTurns(x.startTravel - b) : x.startTravel;
        if (std::fabs(m) > tol.startTravel) continue;
        const float p = std::fabs(GEOM_wrapTurns(x.turn - t));
        if (p > tol.turn) continue;
        const float q = std::fabs(GEOM_wrapTurns(x.endTravel - v));
        if (q > tol.endTravel) continue;
        const float r = std::fabs(x.startSpeed - e), s = std::fabs(x.endSpeed - endSpeed);
        const bool clearlyBetter = p < bestP - kAngle && q < bestQ - kAngle;
        const bool level = std::fabs(p - bestP) < kAngle && std::fabs(q - bestQ) < kAngle;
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
    AI::SequenceDataEntry entry = *gTable->getEntry(i);
    entry.sequence = Sequence::SelectVariantByPhase(entry.sequence, state.phase);
    return MakeInstance<TransitionClipInstance>(entry, facing);
}

SequenceInstanceRef ChooseTransitionClip(const PlayerController* c, float facing, float travel,
                                         float endSpeed, float startTravelTolerance,
                                         float endTravelTolerance, float turnTolerance,
                                         float startSpeedTolerance, float endSpeedTolerance,
                                         float trigger) {
    const TransitionState state = {c->GetFacing(), c->GetTravelRelativeToFacing(),
                                   c->Root() ? c->Root()->Speed() : 0.0f, c->GetPhase(),
                                   c->flaggedTransitionsAllowed};
    return ChooseTransitionClip(state, facing, travel, endSpeed,
                                {startTravelTolerance, endTravelTolerance, turnTolerance,
                                 startSpeedTolerance, endSpeedTolerance, trigger});
}

// ---- Transition-clip instance -------------------------------------------------------------------

TransitionClipInstance::TransitionClipInstance(const AI::SequenceDataEntry& entry,
                                               float requestedFacing)
    : ClipInstance(entry.sequence, 1.0f, 0.0f, false), entry_(entry),
      requestedFacing_(requestedFacing) {}

void TransitionClipInstance::Place(const Vector3& position, float facing) {
    ClipInstance::Place(position, facing);
    const float needed = GEOM_wrapTurns(requestedFacing_ - facing);
    const float error = GEOM_wrapTurns(entry_.turn - needed);
    const float left = TimeLeft();
    correction_ = left > 0.0f ? error / left : 0.0f;
}

void TransitionClipInstance::Advance(float dt) {
    ClipInstance::Advance(dt);
    SetFacing(facing_ - correction_);
}

} // namespace Animation
