// Inverse kinematics on poses, and the events an animation passes between two times.
#pragma once
#include "gfx/anim/pose.h"

#include <cstdint>

namespace QvglAnim {

// An event handed to the handler.
struct Event {
    uint16_t id;
    uint16_t value;
    uint16_t frame; // the key time of the frame
    uint16_t kind;
    int32_t parameters[6];
};

// The object bound to an event evaluator's handler input (it must lie in the cage).
class EventHandler {
  public:
    virtual void HandleEvent(const Event& event) = 0;

  protected:
    ~EventHandler() = default;
};

// Reads n bits (at most 31) most significant first from bit position *pos, advancing it.
uint32_t ReadBits(const uint8_t* stream, uint32_t* pos, uint32_t n);

// Shortest-arc rotation from u to v (3 floats each) as a quaternion.
void ShortestArc(const float* u, const float* v, float* out);

// Solves every target of the record on the pose. 1, or kRecordDamaged when the record names
// bones outside the skeleton.
int SolveIk(const uint8_t* ik, const float* positions, const Skeleton* skeleton, Pose* pose);

} // namespace QvglAnim
