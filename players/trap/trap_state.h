// State 28, trapping the ball: the receiver waits for a ball travelling to him, goes to meet it,
// chooses a first-touch animation that fits the ball's height, side and his speed, plays it
// through a trap instance so that his foot, thigh or chest meets the ball at the contact frame,
// and passes into ball control with the ball at his feet.
#pragma once
#include <cstdint>

#include "anim/bank/contact_record.h"
#include "platform/math_types.h"
#include "players/contact/skill_moves.h"

namespace Animation {
class Sequence;
class TrapInstance;
struct TouchPlacement;
} // namespace Animation

namespace AI {

struct MatchPlayer;

// Kinds of trap.
enum TrapKind : int32_t {
    TRAP_KIND_NONE = 0,
    TRAP_KIND_FOOT = 2,
    TRAP_KIND_RUNNING = 3,
    TRAP_KIND_CLOSE = 4,
};

// Sub-states of state 28.
enum TrapSubState : int32_t {
    TRAP_SUB_INSTANCE = 0,
    TRAP_SUB_WAIT_STAND = 1,
    TRAP_SUB_CLOSE = 3,
    TRAP_SUB_STANDING_FOOT = 4,
    TRAP_SUB_RECEIVING = 5,
    TRAP_SUB_RUNNING = 6,
    TRAP_SUB_CHALLENGE = 7,
    TRAP_SUB_STUMBLE = 8,
};

// What a receiver keeps from the moment he is picked until the ball is under control; it
// survives the change between states 27 and 28.
struct TrapBlock {
    const MatchPlayer* player;
    int32_t ballSerial;
    int32_t trapKind;
    uint8_t touchLocked;
    uint8_t directionalTouch;
    uint8_t trapContactStarted;
    uint8_t trapEnded;
    uint8_t fakeShotInTrap;
    uint8_t winFlag;
    uint8_t contestTurned;
    float wantedDirection;
    int32_t wantedTick;
    float dribbleDirection;
    const Animation::ContactRecord* waitingRecord;
    int32_t arrivalTick;
    int32_t standTick;
    int32_t startTick;
    int32_t nextEventTick;
    int32_t touchCount;
    MatchPlayer* contestOpponent;
    // The trap playing. The controller owns it and frees it once it moves on, so it is only
    // compared, never followed, after that; whether it has played the ball is kept here.
    Animation::TrapInstance* instance;
    uint8_t instancePlayedBall;
    SkillInputHistory input;
    // Skill moves: the move waiting to start (and whether it was requested rather than drawn),
    // the tick before which no new trick is taken, the stick's last quarter, the facing when the
    // gesture began, and the kick serial of the last first touch.
    uint8_t trickPending;
    uint8_t trickForced;
    uint8_t trickIgnoreHeight; // the flick: its reach test ignores the ball's height
    const Animation::Sequence* trickSequence;
    const Animation::Sequence* forcedSequence;   // the move team AI asked for
    const Animation::Sequence* flickAlternative; // the flick's jump over the challenger
    float trickValue;
    int32_t trickUntilTick;
    int32_t stickDirection;
    float facingAtStart;
    int32_t firstTouchSerial;
    // The skill move playing: its touches (tick, target, height, ground flag, duration), the
    // frame of the current touch marker, where it started, how it ends (0 running, 1 chain,
    // 2 stand), its start tick and whether no dribble follows it.
    int32_t touchTick;
    Vector3 touchTarget;
    uint8_t touchGround;
    int32_t touchDuration;
    int32_t markerFrame;
    Vector3 moveStart;
    int32_t endMode;
    int32_t chainTick;
    int32_t moveStartTick;
    uint8_t noDribbleAfter;
    uint8_t moveEnded;
    int32_t stayPassableTick;
    // A standing receiver turning toward the ball before his run: the turn's last tick (0 none).
    int32_t turnEndTick;
    // His trap takes the ball along his dribble direction, which team AI gave him as it started.
    uint8_t touchAlong;
    // Ticks the ball he owns has lain out of his reach.
    int32_t outOfReachTicks;
};

// Match set-up of the first touch: the trap records and the kick requests' contact table from
// the main bank, every receiver's block forgotten, and the trap instance's hooks.
void TRAP_initMatch();

// The 91 first-touch records, filled from the main bank at match set-up.
constexpr int TRAP_RECORDS = 91;
void LoadTrapAnimations();
// The record of that name (null when it is none of them) and the name of record i.
const Animation::ContactRecord* TRAP_record(const char* name);
const char* TRAP_recordName(int i);

// Forgets every receiver's block (match set-up, tests).
void TRAP_resetAll();
// The player's block (made on first use); null when every block is taken.
TrapBlock* TRAP_block(const MatchPlayer* player);
int32_t TRAP_blockSerial(const MatchPlayer* player);

void TRAP_enter(MatchPlayer* player);
// Prepares a player to receive a ball arriving in that many ticks.
void TRAP_startStand(MatchPlayer* player, int ticksToArrival);
void TRAP_setWantedDirection(MatchPlayer* player, float direction);
float TRAP_getWantedDirection(const MatchPlayer* player);
bool TRAP_isContactStarted(const MatchPlayer* player);
// The running intercept's time (0..9 ticks, 8 when none fits) to cover a distance with
// accelerations of +-0.4 a tick while the speed change stays within the limit.
int TRAP_solveRunTime(float speed, float speedLimit, float distance);
// The running approaches to a ball arriving in that many ticks: a slow walk to the standing foot
// trap's contact point when the ball comes along the ground within reach at 3.5 a tick (trap kind
// 2, waiting to stand), else a run to meet it (trap kind 3, running). False when the ball is not
// on the ground at its arrival or no path fits.
bool TRAP_startRunningTrap(MatchPlayer* player, int ticks);
// Whether a standing receiver turns toward his target before running to it: facing more than
// 115 degrees away from a target farther than 240, or more than an eighth of a turn from one
// farther than 96.
bool TRAP_turnsBeforeRunning(float facing, float headingToTarget, float distance);
// The run time of the running intercept's run of that distance, and the distance short of the
// ball that the run stops: 100 beyond 8 ticks, else from 45 at 3 ticks to 60 at 7.
float TRAP_interceptStopDistance(int runTicks);
// The pace a receiver running from that speed asks for to cover the distance to where he meets
// the ball by its arrival in that many ticks, counting his speed-up (or slow-down) at 0.4 a tick
// on the way: the slowest that does, the top speed when none does. Paced at the distance over the
// ticks left, a receiver setting off from a walk came late and the ball ran on past him.
float TRAP_receivingPace(float speed, float distance, int ticksLeft, float topSpeed);
// A receiver of a human side whose claim another player's earlier contact has taken goes to a
// standing trap; true when that happened.
bool TRAP_checkLostContact(MatchPlayer* player);
// One try of a record; true when the trap started.
bool TRAP_tryRecord(MatchPlayer* player, const Animation::ContactRecord* record, bool variantCheck);
// A ball an opponent is dribbling (in ball control, on a dribble): unless the player's tackling
// takes it clean, the dribbler keeps it as its last toucher and the player jostles with him (or
// closes him down); true when the first touch is not to be played.
bool TRAP_meetDribbledBall(MatchPlayer* player);
bool TRAP_start(MatchPlayer* player, const Animation::ContactRecord* record);
// Where his controlled first touch sends the ball when his trap takes it along (see touchAlong);
// false for any other trap, which plays the ball by its own plan.
bool TRAP_placeTouch(const MatchPlayer* player, float trapDirection, const Vector3& meetPoint,
                     float startSpeed, Animation::TouchPlacement* out);
// The trap choice of the receiving and running sub-states; true when something started.
bool TRAP_choose(MatchPlayer* player);

// The handler of state 28, and its exit handler (what plays is left to run on).
int TRAP_tick(MatchPlayer* player);
void TRAP_exit(MatchPlayer* player);

} // namespace AI
