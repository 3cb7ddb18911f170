// A human controller's record as the match reads and writes it: the command stream copies pad
// states into it, the players' helpers read its stick and buttons, and the control hand-over moves
// it between players. Team AI's human control owns the table of records.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

// A controller record: two 48-byte halves of controller state and the selector naming the
// current half; the player it drives, if any.
struct ControllerRecord {
    int16_t state[2][24];
    int32_t current;
    MatchPlayer* player;
    int32_t controlState;
    // The processed left stick: deflection 0..1 after the dead zone and its camera-relative
    // direction in turns (the per-tick human input step writes them).
    float magnitude;
    float direction;
    // Logical buttons held this tick, bit n for logical button n (written by the button
    // gestures of the human input step).
    uint32_t logicalButtons;
    // Tick of the last control hand-over that the person asked for and its switch kind 0..2
    // (the switching of team AI moves on to the next kind when asked again soon after).
    int32_t transferTick;
    int32_t holdTicks;
    // What the per-tick human input step keeps: the record's own slot, a short-lived direction
    // that overrides the stick while the tick is below heldUntil (0: none), the stick angle before
    // the camera heading, the play context (-1 none), the smoothed move direction with the target
    // it follows, and the right-stick flick bookkeeping.
    int32_t slot;
    int32_t heldUntil;
    float heldDirection;
    float rawAngle;
    int32_t context;
    float smoothedDirection;
    float targetDirection;
    float previousTarget;
    int32_t targetChangeTick;
    int32_t flickTick;
    int32_t flickCount;
};
constexpr int CONTROL_SLOTS = 20;

} // namespace AI
