// The per-player match record and what the match reads of a player's quality: attributes 0-100
// with fatigue and injury penalties, their classes (poor, average, good, excellent) and the
// class-keyed tuning, the sprint speed, the stamina and fitness model, and the small geometric
// helpers on players, the ball and the pitch that players, team AI and officials share.
//
// Attributes come from the player's team-sheet slot (gamedb/team_sheet.h): side s, slot `index`.
// The body values (position, facing, speed, move target) are those the player's animation
// controller reports; until animation drives them, the record holds them itself.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct ControllerRecord;

enum AttributeId : int {
    ATTR_OVERALL = 0,
    ATTR_ACCELERATION = 1,
    ATTR_AGGRESSION = 2,
    ATTR_BALANCE = 4,
    ATTR_BALL_CONTROL = 5,
    ATTR_CROSSING = 6,
    ATTR_DRIBBLING = 7,
    ATTR_HEADING = 8,
    ATTR_LONG_BALLS = 9,
    ATTR_MARKING = 10,
    ATTR_PACE = 11,
    ATTR_PASSING = 12,
    ATTR_REFLEXES = 13,
    ATTR_RUSHING = 14,
    ATTR_SHOT_ACCURACY = 15,
    ATTR_SHOT_POWER = 16,
    ATTR_STAMINA = 17,
    ATTR_STRENGTH = 18,
    ATTR_TACKLING = 19,
    ATTR_FORM = 21,
    ATTR_INJURY_PRONE = 29,
    ATTR_COMPOSURE = 31,
    ATTR_HANDLING = 32,
    ATTR_COUNT = 33,
};

enum AttributeClass : int {
    ATTRCLASS_POOR = 0,
    ATTRCLASS_AVERAGE = 1,
    ATTRCLASS_GOOD = 2,
    ATTRCLASS_EXCELLENT = 3,
};

// What the animation controller owns of a player's body.
struct PlayerBody {
    Vector3 position;
    float facing; // turns, [-0.5, 0.5)
    float speed;  // units per tick
    Vector3 moveTarget;
    uint8_t moveTargetActive;
    float desiredSpeed;
    float maxSpeed;
    float targetSpeed;
    Vector3 tuning[2];
};

struct MatchPlayer {
    int32_t index; // team-sheet slot
    int32_t side;  // 0 or 1: his team record is MATCH_team(side)
    int32_t role;  // 0 goalkeeper
    int32_t state; // player state number
    float stamina; // short-term energy 0..1
    float fitness; // long-term condition 0.1..1, mirrored in his statistics row
    float recovery;
    ControllerRecord* controller; // null under CPU control
    int32_t controlTime;
    int32_t controlValue;
    void (*callback)(MatchPlayer* player);
    int32_t callbackTick;
    uint8_t injured;
    int32_t lookKind;
    int32_t lookTimer;
    MatchPlayer* lookPlayer;
    PlayerBody body;
};

// Attributes and their classes.
int PLAYER_getAttribute(const MatchPlayer* player, int attributeId, bool raw);
int PLAYER_getAttributeClass(const MatchPlayer* player, int attributeId);
// The class of a value by the thresholds "ATTRIBUTE_EX", "ATTRIBUTE_GOOD", "ATTRIBUTE_AVG".
int PLAYER_classOfValue(int value);
float PLAYER_getAttributeFraction(const MatchPlayer* player, int attributeId);
float PLAYER_getAttributeScale(const MatchPlayer* player, int attributeId);
// The float setting "<stem>_POOR" / "_AVG" / "_GOOD" / "_EX" of a class (0 for other classes).
float PLAYER_getClassSetting(const char* stem, int attributeClass);
float PLAYER_getSprintSpeed(const MatchPlayer* player);
float PLAYER_getFatigueSpeedPenalty(const MatchPlayer* player);
void PLAYER_refreshMaxSpeed(MatchPlayer* player);
void PLAYER_reloadFitness(MatchPlayer* player);

// The stamina model: kinds 0-8 (recovery, wear of running and contacts, half-time, exhaustion,
// injury, fitness drain per second).
enum StaminaEvent : int {
    STAMINA_RECOVER = 0,
    STAMINA_RUN = 1,
    STAMINA_SPRINT = 2,
    STAMINA_HARD_CONTACT = 3,
    STAMINA_CONTACT = 4,
    STAMINA_HALF_TIME = 5,
    STAMINA_EXHAUSTED = 6,
    STAMINA_INJURY = 7,
    STAMINA_SECOND = 8,
};
void PLAYER_applyStaminaEvent(MatchPlayer* player, int kind);
void TEAM_applyStaminaEvent(int side, int kind);

// Movement.
void PLAYER_setMoveTarget(MatchPlayer* player, const Vector3& point);
void PLAYER_setFarSideTarget(MatchPlayer* player);
void PLAYER_setTargetSpeed(MatchPlayer* player, float speed);
// Distance and speed after t ticks of changing speed towards v by 0.4 per tick; true while the
// speed is still changing at t.
bool PLAYER_predictRun(const MatchPlayer* player, float t, float targetSpeed, float* distance,
                       float* speed);
float PLAYER_timeToCover(float speed, float distance, float targetSpeed);
void PLAYER_scheduleCallback(MatchPlayer* player, void (*callback)(MatchPlayer*), int delay);

// Geometry and queries.
float GEOM_approxLength2D(float a, float b);
float GEOM_groundDistance(const Vector3& p, const Vector3& q);
float GEOM_absAngleDiff(float angle);
float PLAYER_getAngleToPoint(const MatchPlayer* player, const Vector3& point);
float PLAYER_getAngleToBall(const MatchPlayer* player);
float PLAYER_getAngleToPlayer(const MatchPlayer* player, const MatchPlayer* other);
float PLAYER_getDistanceToBall(const MatchPlayer* player);
float PLAYER_getDistanceToMoveTarget(const MatchPlayer* player);
bool PLAYER_isClearOfRestart(const MatchPlayer* player);
const Vector3& PLAYER_getPosition(const MatchPlayer* player);
float PLAYER_getSpeed(const MatchPlayer* player);
float BALL_getMaxHeight();
MatchPlayer* BALL_getOwner();

} // namespace AI
