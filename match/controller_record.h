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
    // Tick of the last control hand-over and the ticks the new owner keeps control.
    int32_t transferTick;
    int32_t holdTicks;
};
constexpr int CONTROL_SLOTS = 20;

} // namespace AI
