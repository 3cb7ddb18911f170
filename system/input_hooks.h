// What the input system asks of the folders above it: whether the front end runs, whether the UI
// takes the mouse, the camera's view heading, the network session's exchange of input records,
// the match's command stream and ball, and the controller records of human control. Each of
// those folders fills in its own entries at start-up (its installHooks function); until then
// every entry gives the neutral answer noted beside it (an offline game in the match, no records).
#pragma once
#include <cstdint>

struct InputSystemHooks {
    // The outer flow.
    bool (*frontEndActive)(); // false
    // The front end.
    bool (*mouseEnabled)(); // false
    // The presentation: the current camera view's heading in radians.
    float (*viewHeading)(); // 0
    // The network session.
    bool (*networkGame)();                                 // false
    bool (*lanTransport)();                                // false
    int (*localMachineId)();                               // 0
    int (*machineCount)();                                 // 1
    void (*sendInputRecord)(const uint8_t* record, int n); // nothing
    bool (*receiveInputRecords)(uint8_t* packet);          // false
    int (*command)(int code, int value);                   // 0
    // The match: its command stream and the team controlling the ball.
    int (*writeCommand)(int code, const void* payload, int n); // 0
    bool (*commandsActive)();                                  // false
    int (*controllingTeam)();                                  // 2
    // Human control: the 24 fields the next conversion writes for a slot, the whole state
    // (both halves, INPUT_CONTROL_STATE_BYTES) the command stream carries, and the slot of the
    // n-th controller of a team.
    int16_t* (*padState)(int slot);             // null
    const int16_t* (*controlState)(int slot);   // null
    int (*teamControllerSlot)(int n, int team); // -1
};
constexpr int INPUT_CONTROL_STATE_BYTES = 96;
// The command that binds a controller slot to a side: payload {slot, side, 0, 0}.
constexpr int INPUT_COMMAND_BIND = 20;

// The table the folders above fill in (each only its own entries).
InputSystemHooks& INPUTSYS_hooks();
// Every entry back to its neutral answer (tests, shut-down).
void INPUTSYS_resetHooks();
