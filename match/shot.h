// Shots at goal: the one pending shot request of the match and the shot arithmetic that turns
// the shooter's attributes, the power bar and the aim into a launch: the power window (the sweet
// spot of the bar), the speed range, the power factor, the point on the goal line a heading
// aims at, the aim error of human shots, the chip decision, the curl, the miss roll and the
// kick-angle penalty.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// Shot flags: the kick kind word given by the player state.
enum ShotFlags : uint32_t {
    SHOTF_0x02 = 0x02,
    SHOTF_0x04 = 0x04,
    SHOTF_VOLLEY = 0x08,
    SHOTF_0x10 = 0x10,
    SHOTF_CURL_LEFT = 0x20,
    SHOTF_CURL_RIGHT = 0x40,
    SHOTF_0x80 = 0x80,
    SHOTF_0x200 = 0x200,
};

struct ShotRequest {
    MatchPlayer* shooter; // null when no shot is pending
    float accuracy;
    int32_t accuracyClass;
    float power;
    uint8_t finesse;
    float contactValue;
    int32_t duration;
    float aimX;
    uint8_t chip;
    uint8_t assistedAim;
    uint8_t footSide, curlSide;
    uint8_t volley;
    float spin;
    int32_t kickSerial;
    float heading;
    float barLevel;
    Vector3 origin;
    float aimHeading;
    float bodyAngle;
    float windowLow, windowHigh;
    float distance;
    float facingError;
    float stickMagnitude;
    float pressure;
    uint8_t assisted;
    int32_t pressureBand;
};

ShotRequest& SHOT_get();
// No shot pending: shooter null, stick magnitude 1, pressure band 2.
void SHOT_reset();
bool SHOT_isShooter(const MatchPlayer* player);
// The shooter's kick duration, else the default 22.
int SHOT_getDuration(const MatchPlayer* player);
int SHOT_getKickSerial();
// The power window of the pending shot; the result is its width.
float SHOT_getPowerWindow(float* low, float* high);

// The x at which a heading from (x, z) meets the goal line it points at.
float SHOT_goalLinePoint(float heading, float x, float z);
// The power window for a distance: volleyHigh for a volley (0x08 without 0x04) with the ball
// above 16 units.
void SHOT_computePowerWindow(float distance, float accuracy, bool volleyHigh, float* low,
                             float* high);
// Launch speed range for a distance.
void SHOT_speedRange(float distance, bool finesse, float pressure, int shotPowerClass, float* min,
                     float* max);
// The request's power factor for the flags, chip decision and bar level, with the ball's height.
float SHOT_powerFactor(const ShotRequest& shot, uint32_t flags, bool chip, float bar,
                       float ballHeight);
// Aim error of a human shot: spread by the accuracy class at a distance (finesse x 0.6).
float SHOT_aimSpread(int accuracyClass, float distance, bool finesse);
// Kick-angle penalty 0..1 for the turn between kick heading and facing; roll is a number 0..100
// that a contact value above 8 compares with the balance attribute.
float SHOT_bodyAngle(float turn, float contactValue, int roll, int balance);
// The miss roll on the request: an on-target shot may be sent wide of the post. Draws one game
// random number when the shot is on target; true when the aim was moved.
bool SHOT_missRoll(ShotRequest* shot, uint32_t flags, float ballHeight);

} // namespace AI
