// Button gestures and play contexts of human control. Each tick the controller's play context
// (0..12, -1 for none) is worked out from the phase, the ball and the player's state; a press of
// one of the eight action buttons binds the handler the context gives that button, which fires
// at once or charges the power bar until the button is released.
//
// Button ids by channel: 9 -> 1, 8 -> 2, 7 -> 3, 10 -> 4, 6 -> 5, 11 -> 6, 12 -> 7, 13 -> 8;
// gesture i of a table reads channel 6 + i.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;
struct ControllerRecord;
struct ButtonGesture;

// An action gets the player and an argument (null, or the penalty aim {x, y}).
using GestureAction = void (*)(MatchPlayer* player, const float* argument);
// A tick handler gets the gesture and the button value; true when it has finished.
using GestureHandler = bool (*)(ButtonGesture* gesture, int value);

struct ButtonGesture {
    int32_t buttonId;
    uint8_t skip;
    GestureHandler tickHandler;
    MatchPlayer* player;
    int32_t heldTicks;
    int32_t previousValue;
    GestureAction action;
    GestureAction startAction;
    GestureAction updateAction;
    int32_t value;
    int32_t charge;
    // Second accumulator (the penalty aim's vertical sum). Both sums are 64-bit: at full
    // deflection they grow by 127 x 65536 a tick and would pass 32 bits after 258 ticks.
    int64_t charge64[2];
};

constexpr int GESTURE_ROOM = 20;
constexpr int GESTURE_BUTTONS = 8;
struct ButtonGestureTable {
    int32_t active;
    int32_t reserved;
    int32_t count;
    ButtonGesture gestures[GESTURE_ROOM];
};

enum PlayContext : int32_t {
    CONTEXT_NONE = -1,
    CONTEXT_ON_BALL = 0,
    CONTEXT_OFF_BALL = 2,
    CONTEXT_CHASER = 3,
    CONTEXT_RESTART_TAKER = 4,
    CONTEXT_THROW_OWN = 5,
    CONTEXT_THROW_OTHER = 6,
    CONTEXT_SIMPLE_RESTART = 7,
    CONTEXT_PENALTY = 8,
    CONTEXT_STOPPAGE = 9,
    CONTEXT_KEEPER_HANDS = 11,
    CONTEXT_FREE_KICK = 12,
};

ButtonGestureTable* GESTURE_table(int slot);
void GESTURE_buildTable(int slot);
void GESTURE_cancelAll(ButtonGestureTable* table);
void GESTURE_cancelForController(const ControllerRecord* controller);
void GESTURE_cancelForControllerIfAny(const ControllerRecord* controller);
void GESTURE_process(int context, MatchPlayer* player);
void GESTURE_processTable(ButtonGestureTable* table,
                          void (*binder)(int context, ButtonGesture* gesture, MatchPlayer* player),
                          int context, const uint16_t values[8], MatchPlayer* player,
                          int stepTicks);

void CONTROL_bindContext(int context, ButtonGesture* gesture, MatchPlayer* player);
int CONTROL_computeContext(MatchPlayer* player);
void CONTROL_updateContext(MatchPlayer* player);

// Tick handlers that fire at once.
bool GESTURE_fire(ButtonGesture* gesture, int value);

} // namespace AI
