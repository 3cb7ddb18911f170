// The controller records of human control: reading a sampled state's channels by the device's
// channel kinds, turning the sticks into a camera-relative direction and magnitude, smoothing the
// move direction, right-stick flicks, and the per-tick step that feeds the button gestures.
//
// A state holds 24 channels: 0/1 left stick (right, up positive), 2/3 right stick, 4/5 a second
// left-stick pair, 6..13 the eight action buttons, 14, 15, 17 further buttons, 22 the camera
// heading in 1/1024 turn and 23 the device kind 0..8.
#pragma once
#include <cstdint>

#include "match/controller_record.h"

namespace AI {

struct MatchPlayer;

enum ControllerChannelKind : uint8_t {
    CHANNEL_ABSENT = 0,
    CHANNEL_FULL_RANGE = 1, // -127..127
    CHANNEL_UNIT = 2,       // -1..1, scaled by 128 as a stick
    CHANNEL_ON_OFF = 3,
    CHANNEL_LEVEL = 4,
    CHANNEL_PACKED = 5, // the button read takes the high byte
};
constexpr int CONTROL_CHANNELS = 24;
constexpr float CONTROL_DEAD_ZONE = 0.125f;

// The kind row of a device kind (channels 0..22); null outside 0..8.
const uint8_t* CONTROL_getChannelKinds(int deviceKind);

// Set-up and arrival of states.
void CONTROL_initAll();
void CONTROL_clearStates(int slot);
int16_t* CONTROL_getWriteState(int slot);
void CONTROL_flipStates(int slot);
const int16_t* CONTROL_currentState(const ControllerRecord* controller);
const int16_t* CONTROL_previousState(const ControllerRecord* controller);

// Channel reads by the kind row of the current state's device kind.
int CONTROL_readButton(const ControllerRecord* controller, int channel);
int CONTROL_readRaw(const ControllerRecord* controller, int channel);
bool CONTROL_hasChannel(const ControllerRecord* controller, int channel);
bool CONTROL_isFullRangeChannel(const ControllerRecord* controller, int channel);
bool CONTROL_isUnitChannel(const ControllerRecord* controller, int channel);
bool CONTROL_wasPressed(const ControllerRecord* controller, int channel);
bool CONTROL_wasReleased(const ControllerRecord* controller, int channel);
void CONTROL_getButtonValues(const ControllerRecord* controller, uint16_t out[8]);

// Sticks.
void CONTROL_getLeftStick(const ControllerRecord* controller, int* v, int* h);
void CONTROL_getRightStick(const ControllerRecord* controller, int* v, int* h);
void CONTROL_stickToPolar(int v, int h, float* angle, float* magnitude);
float CONTROL_addCameraHeading(const ControllerRecord* controller, float angle);
float CONTROL_getStickMagnitude(const ControllerRecord* controller);
bool CONTROL_getStickDirection(const ControllerRecord* controller, float* angle);
bool CONTROL_getMoveDirection(ControllerRecord* controller, float* angle);
bool CONTROL_getRawStickAngle(const ControllerRecord* controller, float* angle);
float CONTROL_getSmoothedDirection(const ControllerRecord* controller);
void CONTROL_setHeldDirection(ControllerRecord* controller, float direction, int ticks);
bool CONTROL_getAimDirection(const ControllerRecord* controller, float* direction);
bool CONTROL_getAimDirectionEx(const ControllerRecord* controller, float* direction,
                               const ControllerRecord** out);
bool CONTROL_isRightStickDeflected(const ControllerRecord* controller, float* angle);

// The direction a person passes and kicks in: the move direction (or his facing with the stick
// centred) for a full-range stick, else the smoothed direction.
float CONTROL_passDirection(const MatchPlayer* player);

// Per tick.
void CONTROL_smoothDirection(ControllerRecord* controller);
void CONTROL_updateRightStick(ControllerRecord* controller);
void CONTROL_flickBall(MatchPlayer* player);
void CONTROL_updateOne(ControllerRecord* controller);
void USERCTL_updateControllers();

} // namespace AI
