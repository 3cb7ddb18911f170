// The goalkeeper's working memory, one record per side: the save planned for the current flight
// and how far it has got, where and when the ball is to be met, whether he holds the ball and
// how he will distribute it, and the human controller that steers him. Every operation takes a
// player and works on the record of his side, so any player reaches his own keeper's record.
// Beside the records lives the reach of the last planned shot save.
//
// Also here: the small goalkeeper services the rest of the match calls (flamboyance, the
// shot-line rating, the next-contact queries, restart and control hand-over, and the follow-up
// of every player's state step).
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;
struct ControllerRecord;

// What a keeper keeps while he holds the ball: the receiver he means to distribute to.
struct KeeperDistributionPlan {
    int32_t valid; // also the roll flag: the plan comes from the open-teammate search
    MatchPlayer* receiver;
    float x, z;
    float distance;
};

enum KeeperSaveKind : uint32_t {
    SAVE_CATCH = 0,
    SAVE_PARRY = 1,
    SAVE_NO_CHANCE = 2,
    SAVE_BLOCK = 4,
    SAVE_PUNCH = 5,
};

struct KeeperRecord {
    uint32_t planActive;
    uint32_t saveCommitted;
    uint32_t stepFirst;
    uint32_t freeSave;
    const char* saveAnimName;
    const char* stepAnimName;
    int32_t saveTickCount;
    int32_t freeSaveFrames;
    int32_t contactTick;
    int32_t moveClass;
    int32_t moveClassRepeats;
    Vector3 savePoint;
    Vector3 freeSaveStart;
    uint32_t saveKind;
    int32_t distributionKind;
    int32_t planKickSerial;
    float saveStartFacing;
    float saveFacing;
    uint32_t holding;
    int32_t moveClassMask;
    uint32_t saveClass;
    KeeperDistributionPlan distributionPlan;
    const char* getupPosition;
    uint32_t getupDelay;
    uint32_t penaltyDive;
    uint8_t alert;
    int32_t shotSerial;
    ControllerRecord* controller;
    float freeSaveHeading;
    float freeSaveSpeed;
    int32_t saveStartTick;
    Vector3 keeperPlanPosition;
    Vector3 saveCorrection;
    int32_t saveCorrectionTicks;
    uint8_t justDistributed;
    uint8_t ballAtFeet;
    int32_t dropTick;
    int32_t dropArrival;
    Vector3 dropPoint;
    int32_t pendingDistribution;
};

// Both records and the keeper block back to zero (match start, period start).
void KEEPER_resetRecords();
// The record of the player's side (side 0's for a null player).
KeeperRecord& KEEPER_record(const MatchPlayer* player);

// The accessors other parts call.
bool GOALIE_isHoldingBall(const MatchPlayer* player);
void GOALIE_setAlert(const MatchPlayer* player, bool value);
ControllerRecord* KEEPER_getRecord(const MatchPlayer* player);
void KEEPER_setController(const MatchPlayer* player, ControllerRecord* controller);
void KEEPER_setPlanActive(const MatchPlayer* player, bool value);
void KEEPER_setSaveCommitted(const MatchPlayer* player, bool value);
int KEEPER_getContactTick(const MatchPlayer* player);
uint32_t KEEPER_getSaveKind(const MatchPlayer* player);
void KEEPER_setPlanKickSerial(const MatchPlayer* player, int serial);
void KEEPER_setHolding(const MatchPlayer* player, bool value);
bool KEEPER_getHolding(const MatchPlayer* player);
uint32_t KEEPER_getPenaltyDive(const MatchPlayer* player);
void KEEPER_setShotSerial(const MatchPlayer* player, int serial);
bool KEEPER_getJustDistributed(const MatchPlayer* player);
void KEEPER_setBallAtFeet(const MatchPlayer* player, bool value);
void KEEPER_clearSaveTickCount(const MatchPlayer* player);
void KEEPER_incSaveTickCount(const MatchPlayer* player);
// The same class reported again counts a repeat; another class starts over.
void KEEPER_reportMoveClass(const MatchPlayer* player, int moveClass);
// 1 during penalty and shoot-out kicks; the reported class once it has come 8 times running;
// else 1 (standing).
int KEEPER_getMoveClass(const MatchPlayer* player);
void KEEPER_setSaveCorrection(const MatchPlayer* player, const Vector3& a, const Vector3& b,
                              int ticks);
void KEEPER_clearSaveCorrection(const MatchPlayer* player);

// The reach of the last planned shot save.
void KEEPER_clearShotReach();
void KEEPER_setShotReach(float value);
void KEEPER_addShotReach(float value);
float KEEPER_getShotReach();

// "HOME_GOALIE_FLAMBOYANT" / "AWAY_GOALIE_FLAMBOYANT" when set for his side, else his aggression
// at least "FLAMBOYANT_AGGRESSION_THRESHOLD".
bool GOALIE_isFlamboyant(const MatchPlayer* player);
// On a kick towards the opposing goal: 2 wide of the opposing keeper (more than 20 degrees off
// the line to him), 0 straight at him (under 5 degrees), else 1 (also without a keeper).
int KEEPER_rateShotLine(const MatchPlayer* player);
// Gives the keeper the ball in his hands and makes him the restart taker.
void GOALIE_takeRestart(MatchPlayer* keeper);
// A human driving the keeper hands control to the teammate nearest the restart point.
void GOALIE_handOffControl(MatchPlayer* keeper);
bool KEEPER_isInOwnPenaltyArea(const MatchPlayer* player, const Vector3& point);
// The follow-up of the keeper's state step: his wish for the keeper's move groups follows his
// state (off while he idles at a stoppage or takes a restart, kept by the in-play and charging
// states, on in every other). The locomotion step that acts on the wish is not run here: the
// simulation step's animation pass runs it for every player, and a second run would advance his
// animation twice in one tick. His walking-to-restart flag is left to the referee and the restart
// states that set and clear it (cleared here every tick, a headless match stalled at its
// restarts). Outfield players do not take it.
void PLAYER_afterStateTick(MatchPlayer* player);
// On his goal line's centre, facing up the pitch, in his ready move group.
void GOALIE_resetForPhase(MatchPlayer* keeper);

// The planned next contact of the ball (null, the ball, and 0 when none is planned).
MatchPlayer* KEEPER_getNextContactPlayer();
Vector3 KEEPER_getNextContactPoint();
int KEEPER_getNextContactTick();
// A planned contact no further than 160 beyond a goal line and no later than 15 ticks after the
// path's out-of-play event.
bool KEEPER_isNextContactNear();

// Geometry of the keeper's own end.
// z sign of the player's own goal line (+1 when he defends +z).
float KEEPER_ownGoalSign(const MatchPlayer* player);
int KEEPER_ownEnd(const MatchPlayer* player);

} // namespace AI
