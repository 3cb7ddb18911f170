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
    // Probe launches made by SHOT_testLaunch on this request.
    int32_t testLaunches;
};

// What shot preparation asks of team AI. Each may be null and then gives the neutral answer
// noted beside it.
struct ShotHooks {
    // Opponent pressure 0..1 on the shooter; writes its band (null: pressure 0, band 2).
    float (*pressure)(const MatchPlayer* shooter, int32_t* band);
    // The AI's own test for an assisted shot without button 10 (null: not assisted).
    bool (*aiAssisted)(const MatchPlayer* shooter);
    // Strength ratio of a side's team against the other (null: 1).
    float (*strengthRatio)(int side);
    // The goalkeeper is rushing out at the shooter (null: not rushing).
    bool (*keeperRushing)(const MatchPlayer* keeper);
};
void SHOT_setHooks(const ShotHooks* hooks);
const ShotHooks& SHOT_hooks();

ShotRequest& SHOT_get();
// No shot pending: shooter null, stick magnitude 1, pressure band 2.
void SHOT_reset();
bool SHOT_isShooter(const MatchPlayer* player);
// The shooter's kick duration, else the default 22.
int SHOT_getDuration(const MatchPlayer* player);
int SHOT_getKickSerial();
// The power window of the pending shot; the result is its width.
float SHOT_getPowerWindow(float* low, float* high);

// z of the goal line a heading points at: +z for |heading| <= 0.25, else -z.
float SHOT_goalLineFor(float heading);
// The x at which a heading from (x, z) meets the goal line it points at.
float SHOT_goalLinePoint(float heading, float x, float z);
// The power window for a distance: volleyHigh for a volley (0x08 without 0x04) with the ball
// above 16 units.
void SHOT_computePowerWindow(float distance, float accuracy, bool volleyHigh, float* low,
                             float* high);
// A shooter accurate and composed enough (both above 94) to place a shot with finesse; the kick
// code gives a headed volley none whoever strikes it.
bool SHOT_isFinesseShooter(const MatchPlayer* shooter);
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

// Preparation at the start of a shot (the power bar starts charging): shooter, aim, distance,
// power window, chip, spin and the foot and curl choice.
void SHOT_prepare(MatchPlayer* player, float heading, float contactValue, bool volley);
// Just before execution: origin, assistance, pressure, duration, aim, kick-angle penalty and
// power window again for the flags and bar level.
void SHOT_refresh(uint32_t flags, float barLevel, float heading);
// The aim of a human shot: the stick heading's goal-line point pulled towards the goal by the
// accuracy spread; returns the heading from the origin to the corrected point.
float SHOT_aimCorrection(const ShotRequest& shot, float stickHeading);
// Whether the shot is chipped (draws a game random number only when it comes to the chance).
bool SHOT_chipDecision(const ShotRequest& shot, bool volley, float distance, float aimX);
// Side spin of the shot at a speed; 0 near the aim point, for slow shots, or when the requested
// curl does not suit the foot.
float SHOT_curl(const ShotRequest& shot, float speed, uint32_t flags, bool human);
// Foot side (0 right, 1 left) and curl side (0 none, 1 with positive turn, 2 negative) from the
// turn between the aim and the shooter's facing.
void SHOT_chooseFootAndCurl(ShotRequest* shot, uint32_t flags);
// The launch speed: the speed range by the bar against the window, times the power factor.
float SHOT_launchSpeed(const ShotRequest& shot, uint32_t flags, float barLevel);
// Elevation (turns) or target height on the goal line of the standard launch by the bar against
// the window; true when a target height is to be used. Draws game random numbers.
bool SHOT_standardElevation(const ShotRequest& shot, float barLevel, float* elevation,
                            float* height);
// Executes the pending shot: returns whether a physics override was set. result (may be null)
// gets a KickResult of match/kick_launch.h: KICK_NO_PLAYER without a shooter (nothing happens),
// KICK_REFUSED when no launch could be solved (the ball is left as it was; the shot is over).
bool KICK_execute(ShotRequest* shot, float heading, uint32_t flags, float barLevel,
                  float stickHeading, int* result = nullptr);
// Animation style bits of the shot for the contact action.
enum ShotStyleBits : uint32_t {
    SHOTSTYLE_SOFT = 0x04,
    SHOTSTYLE_ASSISTED = 0x06,
    SHOTSTYLE_POWER = 0x08,
    SHOTSTYLE_LEFT_FOOT = 0x10, // taken off the base
    SHOTSTYLE_CHIP = 0x40,
};
uint32_t SHOT_chooseStyle(float barLevel, bool volley);

// Ratings for the goalkeeper's save decision of team AI.
float SHOT_getSaveRating(const MatchPlayer* goalkeeper);
// A kick at goal that never went through shot preparation (a computer's aimed shot, a set-play
// kick) stands as the pending shot while the keeper judges it, so that his save rating weighs
// that shooter, the range and the angle as it weighs a power-bar shot's. Does nothing while a
// shot is pending; the request is put back as it was when the scope ends.
class ShotStandIn {
  public:
    ShotStandIn(MatchPlayer* kicker, const Vector3& origin, float aimHeading);
    ~ShotStandIn();
    ShotStandIn(const ShotStandIn&) = delete;
    ShotStandIn& operator=(const ShotStandIn&) = delete;

  private:
    ShotRequest kept_{};
    bool active_ = false;
};
bool SHOT_rollLongShot(int unused, float distance, int ticks, float need);
bool SHOT_rollPowerShot(float keeperDistance, float distance, float rating, int ticks, float reach,
                        float saveValue);
// 1 in a normal match when a recent (or, by a coin toss, older) goal was scored from about
// where the ball is.
int SHOT_isRepeatedSpot();
// Goalkeeper helper: launches a probe ball along the request's aim, predicts 180 ticks and counts
// the call in the request.
void SHOT_testLaunch(ShotRequest* shot);

} // namespace AI
