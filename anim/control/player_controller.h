// The player's animation controller: player states give it a target position, a speed and a
// facing target; it steers a move-group instance toward them with damped corrections, switches
// between the walk and the running move group as speed demands, starts transition clips for sharp
// changes of travel, chains idle clips while the player stands, applies displacements asked for
// over a number of frames and turns the head toward a point.
#pragma once
#include "anim/control/controller.h"
#include "anim/locomotion_maths.h"
#include "system/game_maths.h"
#include "platform/maths.h"

namespace Animation {

class SequenceBank;
class MoveGroupSequence;
class ClipSequence;

// A damped correction of a direction toward a desired one.
struct DirectionFilter {
    float k0 = 0.0f, k1 = 0.0f, k2 = 0.0f;
    float smoothed = 0.0f, change = 0.0f, lastError = 0.0f;

    void SetGains(float a, float b, float c) {
        k0 = a;
        k1 = b;
        k2 = c;
    }
    void Reset() { smoothed = change = lastError = 0.0f; }
    // The correction (turns) to add to the current direction, within [-limit, limit].
    float Correct(float current, float desired, float limit);
};

// The idle clips of the main bank (lookup row 1, column 15), built at animation start-up.
struct IdleClipEntry {
    uint8_t bit0;
    uint32_t flags; // without bit 0
    int32_t weight; // the clip's first tag of code 38, else 0
    const ClipSequence* clip;
};
struct IdleClipTable {
    static constexpr int kCapacity = 32;
    IdleClipEntry entries[kCapacity];
    int count = 0;
};
const IdleClipTable& IdleClips();

class PlayerController : public Controller {
  public:
    PlayerController(int32_t character, SequenceBank* bank);
    ~PlayerController() override;

    void Update(float dt, bool endStep) override;
    const Sequence* Play(const SequenceInstanceRef& handle, float facing, float blendTime,
                         Chooser chooser = nullptr, int32_t user = 0, int32_t extra = 0,
                         uint32_t curve = 0) override;
    void SetFacing(float f) override;
    const Sequence* PlayClip(const ClipSequence* clip, float facing, float rate, float start,
                             float blendTime, bool mirror, Chooser chooser = nullptr,
                             int32_t user = 0, int32_t extra = 0, uint32_t curve = 0);

    // mode 0 runs through the target; any other slows down to stop at it. This and the desired
    // speed are set for every player twice a step: inline.
    void SetTargetPosition(const Vector3& point, int32_t mode) {
        target_ = {point.x, 0.0f, point.z};
        targetMode_ = mode;
    }
    // Faces the point (atan2 from the root position); returns the root position.
    Vector3 FacePoint(const Vector3& point);
    void SetDesiredSpeed(float v) { speedRequest_ = v < maxSpeed ? v : maxSpeed; }
    void SetMoveOverTime(float dx, float dz, float frames, bool damping);
    bool GetMoveOverTime(float* dx, float* dz, float* frames, bool* damping) const;
    void LookAt(const Vector3& point, bool fromHead, float lower, float upper);
    Vector3 GetVelocity();
    float GetTravelDirection() const { return travel_; }
    float GetTravelRelativeToFacing() const;
    float GetPhase() const { return phase_; }
    float GetSpeed() const { return speed_; }
    float GetDesiredSpeed() const { return desiredSpeed_; }
    float GetDesiredFacing() const { return desiredFacing_; }
    float GetDesiredTravel() const { return desiredTravel_; }
    void StartWalkMoveGroup(bool dropClip);
    void ResumeMoveGroup();
    // Where the instance (the current one when null) takes the player in t frames.
    void PredictPosition(float t, Vector3* out, const SequenceInstance* instance = nullptr) const;

    DirectionFilter& FacingFilter() { return facingFilter_; }
    DirectionFilter& TravelFilter() { return travelFilter_; }
    const MoveGroupSequence* CurrentMoveGroup() const { return currentGroup_; }
    const MoveGroupSequence* WalkMoveGroup() const { return walkGroup_; }
    const MoveGroupSequence* PhaseMoveGroup() const { return phaseGroup_; }
    const SequenceInstanceRef& Locomotion() const { return locomotion_; }
    const SequenceInstanceRef& SteeringRequest() const { return steeringRequest_; }
    int32_t IdleDelay() const { return idleDelay_; }
    float LookYaw() const { return lookYaw_; }
    float LookPitch() const { return lookPitch_; }
    float LookYawTarget() const {
        SettleLook();
        return lookYawTarget_;
    }
    float LookPitchTarget() const {
        SettleLook();
        return lookPitchTarget_;
    }

    // Settings the player states and the per-tick driver change.
    float maxSpeed = 9.0f;
    float speedChangeRate = 0.4f;
    bool idleVariation = true;
    uint32_t idleFlags = 0;
    float lean = 0.0f;
    bool leanHeld = false;
    bool lookAtEnabled = true;
    bool steeringEnabled = true;
    bool flaggedTransitionsAllowed = true;
    bool moveGroupUpkeep = true;
    bool steerAtOnce = true;
    float steeringDistance = 159.84f;
    bool restartWalk = false;
    float headHeight = 96.0f;
    bool snapDirections = true;
    bool suppressSteering = false;
    bool facingFromSituation = true;

  private:
    void Steer();
    // MATH_atan2(dx, dz), kept for the last two offsets asked: facing a point and steering for
    // the target ask for the same offset several times in a step, and a player who faces the
    // ball while he stands or runs asks for two different ones in turn.
    // The heading of the offset, kept in own (the other kept heading serves too when it holds it).
    float HeadingOf(Atan2Memo& own, const Atan2Memo& other, float dx, float dz);
    // The heading of the point asked to face, taken when steering reads it: the players' states
    // ask at the start of the step and again, from where its first update left them, before the
    // update that steers.
    void SettleFacingTarget();
    void IdleUpkeep();
    void SmoothLook();
    // Turns a look asked for from the root into its yaw and pitch targets.
    void SettleLook() const;
    void MoveOverTime(float dt);
    void PlayGroup(const MoveGroupSequence* group, float blend);
    SequenceInstanceRef PickIdleClip(bool randomStart);
    static SequenceInstanceRef IdleChooser(Controller* c, const SequenceInstanceRef& current,
                                           ChooseArgs* args, int32_t user);

    float desiredSpeed_ = 0.0f;
    float speed_ = 0.0f;
    float desiredFacing_ = 0.0f;
    float facing_ = 0.0f;
    float phase_ = 0.0f;
    float facingTarget_ = 0.0f;
    float faceDx_ = 0.0f, faceDz_ = 0.0f; // the offset to the point asked to face
    bool facePending_ = false;
    float speedRequest_ = 0.0f;
    DirectionFilter facingFilter_;
    float desiredTravel_ = 0.0f;
    float travel_ = 0.0f;
    DirectionFilter travelFilter_;
    SequenceBank* bank_;
    const MoveGroupSequence* currentGroup_ = nullptr;
    const MoveGroupSequence* walkGroup_ = nullptr;
    const MoveGroupSequence* phaseGroup_ = nullptr;
    int32_t walkCounter_ = 0;
    int32_t idleCounter_ = 0;
    int32_t idleDelay_ = 0;
    SequenceInstanceRef locomotion_;
    SequenceInstanceRef clip_;
    SequenceInstanceRef steeringRequest_;
    bool clipLike_ = false;
    bool idleColumn_ = false;
    float moveX_ = 0.0f, moveZ_ = 0.0f, moveFrames_ = 0.0f;
    bool moveDamping_ = false;
    Vector3 velocity_ = {0.0f, 0.0f, 0.0f};
    Vector3 target_ = {0.0f, 0.0f, 0.0f};
    Vector3 previousTarget_ = {0.0f, 0.0f, 0.0f};
    HeadingTracker tracker_;
    int32_t tick_ = 0; // closing updates so far: the heading tracker's clock
    int32_t targetMode_ = 0;
    float lookYaw_ = 0.0f, lookPitch_ = 0.0f;
    mutable float lookYawTarget_ = 0.0f, lookPitchTarget_ = 0.0f;
    bool lookAtActive_ = false;
    // A look from the root waits as its offsets until its targets are read: the players' states
    // ask for one at the start of the step and again, from where the step's first update left
    // them, before the update that reads it.
    struct PendingLook {
        float dx, dz, rise, ground, facing, lower, upper;
    };
    mutable PendingLook pendingLook_ = {};
    mutable bool lookPending_ = false;
    SinCosMemo travelSinCos_;
    // The headings of the offsets last steered along and last faced, each kept apart so that a
    // new direction of travel every step does not push out a point faced for many steps.
    Atan2Memo travelHeading_, facingHeading_;
};

} // namespace Animation
