// The ball of a scripted scene: it follows the scene's ball track (thrown, kicked, headed, caught
// and held in a hand at the frames the track gives), flying between its targets with the match
// ball's drag, gravity, friction and spin. Each launch integrates the flight once into a table of
// steps that is then only sampled.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace Animation {

class BallTrackSequence;
class Controller;
struct BallTrackEntry;
struct SequenceTag;

// The flight model, shared by every scripted ball: horizontal and vertical drag, gravity (added
// to the vertical velocity each step), ground friction, spin factor and spin decay, with the
// logarithms the launch solutions use.
struct BallFlightConstants {
    float a, b, g, f, k, s;
    float lnA, lnB, gOverB, lnF;
};
void SetBallFlightConstants(float a, float b, float g, float f, float k, float s);
const BallFlightConstants& GetBallFlightConstants();

// Turns the vector about the vertical: x' = cos x - sin z, z' = sin x + cos z.
void RotateAboutVertical(Vector3* v, float turns);

class BallFlight {
  public:
    static constexpr int kSteps = 1000;

    void Reset();
    // Each of these recomputes the path from the flight's present state (time 0).
    void SetPosition(const Vector3& p);
    void SetOrientation(const Quaternion& q);
    void SetVelocity(const Vector3& v);
    void Advance(float dt);
    Vector3 GetVelocity() const;
    float GetSpeed() const;
    // Velocity that brings the ball from where it is to the target in the frames (nothing for
    // negative frames); the roll keeps it on the ground and the spin.
    void Launch(const Vector3& target, float frames, float spin);
    void Roll(const Vector3& target, float frames);
    // Impact (restitution and friction against a moving surface) and deflection of a tag of
    // codes 52 and 53.
    void Bounce(const SequenceTag* tag);
    void Deflect(const SequenceTag* tag);

    Vector3 Position() const { return sampled_; }
    const Quaternion& Orientation() const { return orientation_; }
    const Quaternion& FrameRotation() const { return frameRotation_; }
    float Spin() const { return spin_; }
    float Time() const { return time_; }
    // A step of the path: position x, y, z, velocity x, y, z and the step number.
    const float* PathStep(int i) const { return path_[i]; }

  private:
    void ComputePath();
    void ComputeFrameRotation();
    void Sample(float t, Vector3* position, Vector3* velocity) const;
    // Takes the sampled state as the start of a new path.
    void Rebase();

    Vector3 position_ = {0.0f, 0.0f, 0.0f};
    Vector3 velocity_ = {0.0f, 0.0f, 0.0f};
    Vector3 sampled_ = {0.0f, 0.0f, 0.0f};
    Quaternion orientation_ = {0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion frameRotation_ = {0.0f, 0.0f, 0.0f, 1.0f};
    float spin_ = 0.0f;
    float time_ = 0.0f;
    float path_[kSteps][7] = {};
};

// The track's entry and tags whose frame lies in [from, to), the greatest such; null for none.
const BallTrackEntry* BallTrackFindEntry(const BallTrackSequence* track, float from, float to);
const SequenceTag* BallTrackFindTag(const BallTrackSequence* track, uint16_t code, float from,
                                    float to);

class ScriptedBall {
  public:
    enum Mode : int32_t { MODE_FLIGHT = 0, MODE_HOLD = 1, MODE_LEFT_HAND = 2, MODE_RIGHT_HAND = 3 };
    static constexpr int kLeftHandBone = 11;
    static constexpr int kRightHandBone = 17;

    void Reset();
    void Init(const BallTrackSequence* track, float facing, const Vector3& origin, bool mirror,
              const Vector3& actorPosition, float actorTargetFacing, float startTime);
    // Moves the scene on by dt: reads the track over the frames passed and moves the ball; the
    // actor's hands carry it in the hand modes (none: it stays).
    void Update(float dt, Controller* actor);

    const Vector3& Position() const { return position_; }
    const Quaternion& Orientation() const { return carried_; }
    int32_t GetMode() const { return mode_; }
    float HoldFramesLeft() const { return holdLeft_; }
    float SceneTime() const { return time_; }
    const BallFlight& Flight() const { return flight_; }
    const Vector3& ActorPosition() const { return actorPosition_; }
    float ActorTargetFacing() const { return actorTargetFacing_; }

  private:
    void ProcessWindow(float from, float to);
    float HoldFor(const SequenceTag* tag, float to) const;

    float time_ = 0.0f;
    float facing_ = 0.0f;
    Vector3 origin_ = {0.0f, 0.0f, 0.0f};
    Vector3 actorPosition_ = {0.0f, 0.0f, 0.0f};
    float actorTargetFacing_ = 0.0f;
    Vector3 position_ = {0.0f, 0.0f, 0.0f};
    Quaternion carried_ = {0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion attachOrientation_ = {0.0f, 0.0f, 0.0f, 1.0f};
    float attachFacing_ = 0.0f;
    bool attachPending_ = false;
    Vector3 handOffset_ = {0.0f, 0.0f, 0.0f};
    float holdLeft_ = 0.0f;
    bool eventsNow_ = false;
    bool mirror_ = false;
    int32_t mode_ = MODE_FLIGHT;
    BallFlight flight_;
    const BallTrackSequence* track_ = nullptr;
};

} // namespace Animation
