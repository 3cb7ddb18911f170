// The per-player match record and what the match reads of a player's quality: attributes 0-100
// with fatigue and injury penalties, their classes (poor, average, good, excellent) and the
// class-keyed tuning, the sprint speed, the stamina and fitness model, and the small geometric
// helpers on players, the ball and the pitch that players, team AI and officials share.
//
// Attributes come from the player's team-sheet slot (gamedb/team_sheet.h): side s, slot `index`.
// The body values (position, facing, speed, move target) are those the player's animation
// controller reports; until animation drives them, the record holds them itself.
#pragma once
#include <cmath>
#include <cstdint>

#include "platform/math_types.h"
#include "platform/maths.h"
#include "system/game_maths.h"

struct TeamSheetPlayer;
struct TeamSheetTeam;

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
    float facing;     // turns, [-0.5, 0.5)
    float speed;      // units per tick
    Vector3 velocity; // units per tick along his direction of travel, y 0
    Vector3 moveTarget;
    uint8_t moveTargetActive;
    float desiredSpeed;
    float maxSpeed;
    float targetSpeed;
    Vector3 tuning[2];
    // Locomotion drive: the heading (turns) and speed the player's locomotion runs at, and its
    // flag (set unless the player's state forbids it).
    float locomotionHeading;
    float locomotionSpeed;
    uint8_t locomotionFlag;
    // The current clip: the time it reports as remaining (0 when none) and the ticks it has run.
    float clipRemaining;
    int32_t clipTicksRun;
    // The controller asks to slow down near the move target, up to this speed limit.
    uint8_t slowDown;
    float speedLimit;
    // Pose of a player waiting at a restart (PlayerRestartPose).
    int32_t pose;
    // Head tracking: [0] looks at targets at all, [1] follows the look target of the player
    // helpers.
    uint8_t headTracking[2];
    // Round the desired facing and travel to 1/16 turn (outfield players); steer the locomotion
    // group at every update.
    uint8_t snapDirections;
    uint8_t moveGroupUpkeep;
    // How fast his speed may change per tick; states without their own rate run at 0.4.
    float speedChangeRate;
    // A point the player state wants him to face (kept until the next state entry); without it
    // he faces his run target while running and the ball otherwise.
    Vector3 facePoint;
    uint8_t facePointActive;
};

// Team AI's positioning of a player, rewritten every step of play and read back by the player
// states: the point he runs to and the one he looks at, this step's target and his team shape
// position, his random offset and pace factor, his run speed class and look-turn rate, his task
// (0 none, 1 press the ball carrier, 3 close down in the box) and the task of the step before.
// `moved` is set by the first move positioning gives him and kept until the next match set-up.
// The run fields hold the run he was last sent on.
struct PlayerPositioning {
    Vector3 moveTarget;
    Vector3 lookPoint;
    Vector3 target;
    Vector3 shapeTarget;
    Vector3 jitter;
    float jitterFactor;
    float speed;
    float turnRate;
    int32_t task;
    int32_t previousTask;
    uint8_t pressHuman;
    uint8_t moved;
    uint8_t steppingUp;
    // The run he was sent on (run kind 3, a point to reach at a speed), and its start tick.
    Vector3 runTarget;
    float runSpeed;
    int32_t runKind;
    uint8_t runActive;
    int32_t runStartTick;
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
    // The tick the look timer last counted: the look rule is asked more than once a step (the
    // step's opening animation pass and the team's own), and its timer counts ticks, not asks.
    int32_t lookCountedTick;
    MatchPlayer* lookPlayer;
    // What the player states keep on the player: the current state's handler and exit handler,
    // the state he came from, the handler's own step number, the tick of the entry and the two
    // values the state was entered with; their per-state working area, a countdown and the tick
    // of his last poke tackle (-1000 long ago), the contact and tackle values. The working area
    // and the countdown never outlive a state.
    int (*stateHandler)(MatchPlayer* player);
    void (*exitHandler)(MatchPlayer* player);
    int32_t previousState;
    int32_t subState;
    int32_t stateStartTick;
    int32_t stateArg1;
    int32_t stateArg2;
    int32_t stateData[8];
    // The larger working area of the ball-contact states (their blocks of requests, planned
    // contacts and input history), cleared with stateData on every state change.
    alignas(8) uint8_t stateBlock[1024];
    int32_t stateTimer;
    int32_t actionTick;
    int32_t contactValue;
    int32_t tackleValue;
    // The team-mate team AI rates best to receive the ball from him (null for none).
    MatchPlayer* bestReceiver;
    PlayerBody body;
    // What team AI keeps on the player: his place in the team's roster, his team-sheet player id,
    // his formation slot (0 the goalkeeper, 1-10), the role he was given and his swap partner,
    // the ticks spent in his current state, the delay before he may be sent on a new run, and
    // the flags of a player off the pitch, walking to his restart position, asked to come off, or
    // held out of chasing the ball by the player states.
    int32_t rosterIndex;
    int32_t playerId;
    int32_t formationSlot;
    int32_t assignedRole;
    MatchPlayer* swapPartner;
    int32_t stateTicks;
    int32_t moveDelay;
    uint8_t offPitch;
    uint8_t repositioning;
    uint8_t substitutionRequested;
    uint8_t heldFromChase;
    // Taken from the current state's row at entry: a ball-contact state holds the head look-at
    // itself; the ball passes through him; his body takes part in push-apart.
    uint8_t lookAtHeld;
    uint8_t ballPassesThrough;
    uint8_t solidBody;
    // Team AI's man-marking links (the attacker's marker, the marker's attacker), his pressing
    // cost this step (10000 when he cannot reach the carrier's path) and his positioning.
    MatchPlayer* markedBy;
    MatchPlayer* marking;
    float pressCost;
    PlayerPositioning positioning;
    // The goalkeeper's wish for his own move groups (kept by the goalkeeper states): whether he
    // should be in a keeper set at all, and which ready stance (0 upright, 1-3 anticipating).
    uint8_t keeperSetWanted;
    int32_t keeperStanceWanted;
    // What the player states keep across state changes: the run request of state 2 (mode: 1
    // called by the ball holder, 2 short straight run, 3 computer run to a point; the tick of the
    // last steering change and the offside-line waits left), the injury type (1 winded, 2
    // injured), a called run waiting to be resumed, and the stick steering (how long the stick
    // has been held on one heading, the tick and heading of the last reading, the tick before
    // which his travel direction does not change, and whether his wanted heading has settled).
    int32_t runMode;
    int32_t runSteerTick;
    int32_t runOffsideWaits;
    int32_t injuryType;
    uint8_t pendingRun;
    int32_t stickHoldCount;
    int32_t stickTick;
    float stickHeading;
    int32_t noTurnUntilTick;
    HeadingTracker headingTracker;
};

// Poses of a player waiting at a restart (what the player states play for each).
enum PlayerRestartPose : int32_t {
    POSE_NONE = 0,
    POSE_KICK_OFF_TAKER = 1,   // role slot 8 at a kick-off
    POSE_KICK_OFF_PARTNER = 2, // role slot 9 at a kick-off
    POSE_IDLE_NEAR = 3,        // short-range idle, near the restart spot
    POSE_IDLE_FAR = 4,         // long-range idle
    POSE_IDLE_TIRED = 5,
    POSE_SET_PIECE = 6, // corners and free kicks
};

// Look-target kinds of the head tracking.
enum PlayerLookKind : int32_t {
    LOOK_BALL = 0,
    LOOK_RECEIVER = 1, // the ball holder's best receiver
    LOOK_LANDING = 2,  // where the ball comes down
};

// His team-sheet slot (null for none).
const TeamSheetPlayer* PLAYER_getSheetEntry(const MatchPlayer* player);

// Attributes and their classes.
int PLAYER_getAttribute(const MatchPlayer* player, int attributeId, bool raw);
// How far beyond a touch or goal line a player may be carried by a chase before he gives it up and
// comes back on (a metre and a half).
constexpr float PLAYER_OFF_PITCH_CHASE = 80.0f;

// The mean attribute of a side's starting eleven on the team sheet: the strength sides are
// compared by.
double PLAYER_startersRating(const TeamSheetTeam& team);
// Sets each side's edge over its ratings from the gap between the sides' starting elevens
// ("RATING_GAP_EDGE"); at match set-up, once the team sheet holds both sides.
void PLAYER_setRatingGapEdges();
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
// Per-tick recovery rate from the class of his stamina attribute.
float PLAYER_getRecoveryRate(const MatchPlayer* player);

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
// Inline, as the next: millions of calls a match, from the team AI and the player states.
inline float GEOM_groundDistance(const Vector3& p, const Vector3& q) {
    const float dx = q.x - p.x, dz = q.z - p.z;
    return std::sqrt(dx * dx + dz * dz);
}
// The heading from one point to another on the ground, in turns (0 along +z, a quarter along +x;
// 0 when they meet).
inline float GEOM_headingTo(const Vector3& from, const Vector3& to) {
    return MATH_atan2(to.x - from.x, to.z - from.z);
}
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

// Attributes and movement of the player states and team AI.
// Re-reads what depends on his team-sheet slot (outfield players) and his top speed.
void PLAYER_reapplyAttributes(MatchPlayer* player);
// Where a man at `at` heads for `target`: straight at it, unless he stands behind a goal line
// beside the goal and his target lies on the pitch in front of the goal. Then he first makes for
// the pitch beside the post: heading straight at it he would stand pressed against the outside
// of the side netting, off the pitch, for as long as the target held.
Vector3 PLAYER_wayPastGoalFrame(const Vector3& at, const Vector3& target);
// Drives his locomotion towards an active move target at least 16 units away.
void PLAYER_faceMoveTarget(MatchPlayer* player);
// 240 units ahead along his controller's stick when deflected, else his position; inside the
// pitch shrunk by 16.
void PLAYER_getStickTarget(const MatchPlayer* player, Vector3* out);
// The target moved back level with the opponents' last defender or the ball (16-unit margin),
// away from team-mates and out of a free kick's area.
void PLAYER_keepTargetOnside(const MatchPlayer* player, const Vector3& in, Vector3* out);
// speed x 0.1..1 by how far his move target lies from the ball along the pitch.
float PLAYER_scaleSpeedByBallGap(const MatchPlayer* player, float speed);
// Resets a player for a restart: at the point (height 0), or at his formation position of the
// kind when point is null (where he stands while no formation answers). resetFlag also heals
// him and refreshes his top speed.
void PLAYER_resetAt(MatchPlayer* player, const Vector3* point, int positionKind, bool resetFlag);

// Control.
// Moves human control from one player to a team-mate (swapping when the receiver has a
// controller). The receiver's controller record, or null when nothing changed (different teams,
// the same player, no controller on `from`). holdTicks -1 leaves the record's hold as it was.
ControllerRecord* CONTROL_transfer(MatchPlayer* from, MatchPlayer* to, bool refresh, int value,
                                   int holdTicks);
// The next player to take control at a set play.
MatchPlayer* CONTROL_nextRestartPlayer(MatchPlayer* player);
// Forwards a controller effect to his controller with the world angle made relative to his
// facing; nothing under CPU control.
void PLAYER_sendControllerEffect(const MatchPlayer* player, int effect, float worldAngle);
// His team forgets him as the pass receiver and the previous owner.
void PLAYER_clearReferences(const MatchPlayer* player);

// Queries.
// How far he stands beyond the offside line (positive: offside); -1600 in his own half or when
// the opponents have no last defender.
float PLAYER_getOffsideMargin(const MatchPlayer* player);
MatchPlayer* PLAYER_pickContactTarget(MatchPlayer* player);
// The team-mate the ball from a point along a heading (turns) is most likely meant for; null for
// none.
MatchPlayer* PLAYER_findReceiverFrom(const MatchPlayer* player, const Vector3& point,
                                     float direction);
// Sets and returns his pose while waiting at a restart (PlayerRestartPose).
int PLAYER_setRestartPoseFlags(MatchPlayer* player);
// Whether he should turn his head, and to which point (at least 80 high).
bool PLAYER_updateLookTarget(MatchPlayer* player, Vector3* out);
void PLAYER_getAimPoint(const MatchPlayer* player, Vector3* out);
// The on-pitch player of a side built from that team-sheet slot; null when not on the pitch.
MatchPlayer* TEAM_findPlayerBySheetEntry(int side, const TeamSheetPlayer* entry);
// The asset id of his team-sheet slot (0 for none).
int PLAYER_getSheetAssetId(const MatchPlayer* player);

// One-line queries of his record.
int PLAYER_sideOf(const MatchPlayer* player);  // -1 when unknown
int PLAYER_indexOf(const MatchPlayer* player); // index in his team, -1 when unknown
// The team-sheet slot of the player (the first field of his record); -1 for none.
int PLAYER_sheetSlot(const MatchPlayer* player);
bool PLAYER_hasController(const MatchPlayer* player);
bool PLAYER_isGoalkeeper(const MatchPlayer* player);

} // namespace AI
