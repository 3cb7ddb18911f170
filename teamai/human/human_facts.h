// What human control reads of the ball and the current kick, the per-player values it keeps
// itself (re-kick block, penalty aim, called-run bookkeeping, the goalkeeper's manual-control
// link), and the outlets through which its actions reach the player states and the set pieces.
// The outlets default to the player-state and set-piece services; tests may install their own.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;
struct ControllerRecord;
struct KickRequest;
struct ShotKickRequest;
struct TouchRequest;

// The current kick: its receiver (the kicking side's intended receiver while the ball is loose),
// how many ticks the ball has flown since it, and its serial.
MatchPlayer* HUMAN_kickReceiver();
int HUMAN_flightAge();
int32_t HUMAN_kickSerial();
// The pass recorded with the last pass struck (its flight serial and kind 1 smart, 2 through,
// ...): the kick code records it when the pass leaves the foot.
void HUMAN_recordPass(int32_t serial, int kind);
int32_t HUMAN_passSerial();
int HUMAN_passKind();
// The player the ball is expected to reach (refreshed by the context chooser).
MatchPlayer* HUMAN_expectedReceiver();
void HUMAN_setExpectedReceiver(MatchPlayer* player);
// Where the ball comes down next (its position when it does not).
Vector3 HUMAN_landingPoint();
// The planned next ball contact's position; false when none is planned.
bool HUMAN_nextContact(Vector3* out);
// z of the goal line a player's team attacks, and whether a z lies in the half it attacks.
float HUMAN_attackedGoalZ(const MatchPlayer* player);
bool HUMAN_isInAttackingHalf(const MatchPlayer* player);
// The point a distance along a heading from a point, on the ground.
Vector3 HUMAN_pointAlong(const Vector3& from, float distance, float heading);
// Nobody owns the ball and it is above 64 at its highest.
bool HUMAN_isHighLooseBall();

// Per-player values of human control.
struct HumanPlayerData {
    int32_t kickBlockedUntil;
    int32_t lastButton9Tick;
    float penaltyAim[2];
    int32_t runMode; // 0 none, 1 to the corner of his region, 2 straight at the goal line
    uint8_t runWaiting;
};
HumanPlayerData& HUMAN_playerData(const MatchPlayer* player);
// The controller linked to a side's goalkeeper for manual keeper buttons (null: none).
ControllerRecord*& HUMAN_keeperLink(int side);
void HUMAN_resetPlayerData();

// Where the actions end up.
struct HumanOutlets {
    void (*requestPass)(MatchPlayer* player, const Vector3& target, MatchPlayer* receiver,
                        int arrival);
    void (*requestPassEx)(MatchPlayer* player, const Vector3& target, MatchPlayer* receiver,
                          int arrival, int kind);
    void (*requestKick)(const KickRequest& request);
    void (*requestShot)(const ShotKickRequest& request);
    void (*requestFakeShot)(MatchPlayer* player, float heading);
    void (*requestTouch)(const TouchRequest& request);
    void (*startChallenge)(MatchPlayer* player, int kind);
    void (*restartKick)(MatchPlayer* player, float level);
    void (*restartPass)(MatchPlayer* player, float level);
    void (*throwIn)(MatchPlayer* player, float level);
    void (*throwInLong)(MatchPlayer* player, float level);
    void (*throwInShort)(MatchPlayer* player);
    void (*freeKickShot)(MatchPlayer* player, float level);
    void (*freeKickPass)(MatchPlayer* player);
    void (*freeKickLofted)(MatchPlayer* player, float level);
};
const HumanOutlets& HUMAN_outlets();
// Null restores the defaults.
void HUMAN_setOutlets(const HumanOutlets* outlets);

} // namespace AI
