// Choosing among clips that would do: the transition clip that turns a running or standing player
// into a new facing and direction of travel, and the variant of a clip whose gait phase best
// continues the current gait.
#pragma once
#include "anim/instances/clip_instance.h"
#include "anim/instances/transition_hooks.h"

namespace Animation {

class PlayerController;

// Phases of a two-step cycle compared modulo one half: the difference in [-0.25, 0.25).
float HalfCyclePhaseDelta(float a, float b);

// The clips of lookup column 1 flagged 0x100000, heads of their variants, by start speed; built
// at animation start-up from the main bank through the installed table (null without one).
const TransitionTable* TransitionClipTable();

// What the choice reads of the player: facing, travel relative to facing, speed and gait phase,
// and whether clips flagged 0x400 may be chosen.
struct TransitionState {
    float facing;
    float travelRelative;
    float speed;
    float phase;
    bool allowFlagged;
};

struct TransitionTolerances {
    float startTravel, endTravel, turn, startSpeed, endSpeed, trigger;
};

// The index of the best entry of the table for the request, -1 when the change is below the
// trigger or no entry passes the tolerances.
int ChooseTransitionEntry(const TransitionTable* table, const TransitionState& state, float facing,
                          float travel, float endSpeed, const TransitionTolerances& tolerances);

// A clip instance that plays a transition clip and turns its facing a little each Advance so that
// it ends at the requested facing.
class TransitionClipInstance final : public ClipInstance {
  public:
    TransitionClipInstance(const TransitionClipView& entry, float requestedFacing);
    void Place(const Vector3& position, float facing) override;
    void Advance(float dt) override;

    const TransitionClipView& Entry() const { return entry_; }
    float Correction() const { return correction_; }

  private:
    TransitionClipView entry_;
    float requestedFacing_;
    float correction_ = 0.0f;
};

// The chosen transition clip (matched to the player's gait phase) in a new instance; empty when
// nothing fits or the pool is full.
SequenceInstanceRef ChooseTransitionClip(const PlayerController* controller, float facing,
                                         float travel, float endSpeed, float startTravelTolerance,
                                         float endTravelTolerance, float turnTolerance,
                                         float startSpeedTolerance, float endSpeedTolerance,
                                         float trigger);
SequenceInstanceRef ChooseTransitionClip(const TransitionState& state, float facing, float travel,
                                         float endSpeed, const TransitionTolerances& tolerances);

} // namespace Animation
