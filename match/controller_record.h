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

// The table of records (team AI's human control binds them to players and fills them each step).
// Slot 0..19, null outside.
ControllerRecord* CONTROL_get(int slot);
// The 24 fields (48 bytes) of the slot's state that the next conversion writes: the half chosen
// by the record's selector. Null outside 0..19.
int16_t* CONTROL_getPadState(int slot);
void CONTROL_flipStateSelector(ControllerRecord* record);
void CONTROL_resetControlState(ControllerRecord* record);
// Unbinds the record from its player (the player's team loses a human controller).
void CONTROL_unbind(ControllerRecord* record);
void CONTROL_resetAll();
// Whether logical button n is held on the record (false for null or n outside 0..31).
bool CONTROL_isLogicalButtonHeld(const ControllerRecord* record, int button);
// The stick is deflected: magnitude above zero.
bool CONTROL_isStickDeflected(const ControllerRecord* record);
// The controller-effect (rumble) hook: gets the controller's slot, the effect and the angle in
// turns; its result is passed back.
using ControllerEffectHook = int (*)(int slot, int effect, float angle);
// Passes the record's slot, the effect and the angle turned by a quarter (wrapped) to the hook;
// 0 for a record outside the table.
int CONTROL_playEffect(const ControllerRecord* record, int effect, float angle);
// Installs the hook; null is ignored.
void CONTROL_setEffectHook(ControllerEffectHook hook);
// Back to the default hook, which does nothing and returns 0 (tests, shut-down).
void CONTROL_resetEffectHook();

} // namespace AI
