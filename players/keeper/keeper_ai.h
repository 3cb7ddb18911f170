// The goalkeeper's decisions and states: planning a save against a shot from the save database,
// positioning on the line between goal and threat, charging out at an attacker through on goal,
// free saves at loose and crossed balls, holding and distributing the ball, and the state rows
// 13 to 23 that carry them out.
#pragma once
#include <cstdint>

#include "platform/math_types.h"
#include "players/team_ai.h"

namespace AI {

struct MatchPlayer;
struct ControllerRecord;
struct KeeperDistributionPlan;

// The plan and the flight outside the player states (the kick alignment of shots, the ball's
// deflections) reach the keeper through these; installed with the player states.
void KEEPER_installHooks();
// A deflection found the ball moving away from its surface: neither keeper counts the flight as
// a shot (for the kicks' hook table, match/kick_launch.h).
void KEEPER_missedDeflection();

// ---- Shot analysis and the save plan ----
// Builds the save plan for the ball's current flight (see the save database). mode in: 0 he may
// save, 1 he may not, 2 he may not during a penalty; set to 1 when he falls back to a miss.
bool KEEPER_planShotSave(MatchPlayer* keeper, Vector3* point, int* ticks, int* mode, int forcedType,
                         bool highBall, int passThrough, bool wideSearch, bool missOnPurpose,
                         bool noStepOnly);
bool KEEPER_judgeShot(MatchPlayer* keeper, int a, int b);
// The nearest cell other than frame (frame+1, frame-1, frame+2, ...) with at least minCount
// entries (usable ones when asked); 0 when none.
int KEEPER_findSaveCell(int frame, int minCount, bool needUsable);
// The tick the ball passes the keeper and its speed then (-1 and 0.9 x its speed when it does not
// come past him).
void KEEPER_analyseCrossing(const MatchPlayer* keeper, int* tick, float* speed);

// ---- Positioning ----
struct KeeperThreat {
    MatchPlayer* player;
    Vector3 position;
    int ticks;
};
void GOALIE_findThreat(const MatchPlayer* keeper, KeeperThreat* out);
void GOALIE_anticipate(Vector3* out, const KeeperThreat& threat, const MatchPlayer* keeper,
                       int weight);
void GOALIE_positionOnLine(const KeeperThreat& threat, const MatchPlayer* keeper, float distance,
                           Vector3* out);
bool GOALIE_isInDeadZone(const Vector3& sidePoint);
bool GOALIE_isThreatClear(const MatchPlayer* player);
int GOALIE_countNearGoal(int side, int end);
int GOALIE_choosePosition(const KeeperThreat& threat, MatchPlayer* keeper, Vector3* target);
void GOALIE_toSideFrame(const MatchPlayer* keeper, const Vector3& point, Vector3* out);
void GEOM_pointTowards(const Vector3& from, const Vector3& to, float distance, int mode,
                       Vector3* out);
float GEOM_lineParameter(const Vector3& a, const Vector3& b, const Vector3& c, Vector3* foot);
// Movement class of a target for the keeper: 1 within 32, else by its heading off his facing.
int GOALIE_moveClassTo(const MatchPlayer* keeper, const Vector3& target);
// Set-piece positions (state 13): true with a target for a corner at his end or a free kick in
// range.
bool GOALIE_setPiecePosition(MatchPlayer* keeper, Vector3* target);
// A direct free kick in his half: he slows to 7.5 and stands 96 short of his line, on the line
// from the ball to the open part of the goal beside the wall's shadow; false at other restarts.
bool GOALIE_freeKickPosition(MatchPlayer* keeper, Vector3* target);
// The x on his goal line (side frame) he covers, from the shadow's edges on that line and the
// ball's x; within a third of the goal's half-width of the centre.
float GOALIE_wallShadowX(float left, float right, float ballX);

// ---- Charging out ----
bool GOALIE_shouldCharge(MatchPlayer* keeper, const Vector3& sidePoint, const KeeperThreat& threat);
bool GOALIE_tryCollect(MatchPlayer* keeper);
bool GOALIE_isInFrontBox(int side, const Vector3& point, float width, float length);

// ---- Free saves ----
struct KeeperFreeSaveEntry {
    const char* name;
    float contactHeading, contactDistance, endHeading, endDistance, contactHeight;
    uint32_t flags;
    int32_t frames;
    int32_t saveClass;
};
enum : uint32_t {
    FREESAVE_HANDS = 0x1,
    FREESAVE_RACE_CLOSE = 0x4, // not when the racing opponent is more than 10 ticks behind
    FREESAVE_RACE_FAR = 0x8,   // not when he is 10 ticks behind or less
    FREESAVE_SET_B = 0x10,
    FREESAVE_SET_C = 0x20,
    FREESAVE_ALONG_FLIGHT = 0x40,
};
constexpr int KEEPER_FREE_SAVE_COUNT = 69;
extern const KeeperFreeSaveEntry KeeperFreeSaveTable[KEEPER_FREE_SAVE_COUNT];
void GOALIE_considerFreeSave(MatchPlayer* keeper, bool skipRaceTest);
bool GOALIE_isBallReachable(const MatchPlayer* keeper, const Vector3& point, int tick);
float GOALIE_ballDanger(const MatchPlayer* keeper, const Vector3& point);
bool GOALIE_isAttackerLevel(const MatchPlayer* keeper);
void GOALIE_standDownContact();
int GOALIE_timeToPoint(const MatchPlayer* keeper, const Vector3& point, float topSpeed);
// The danger a set play's high ball must reach where it drops for the keeper to claim it: a
// pseudo-random fraction in [0, 1) that changes every 30 ticks.
float GOALIE_setPlayClaimThreshold(int tick);
// The back-pass rule of a ball coming to the keeper: true when he may use his hands.
bool GOALIE_handsAllowed(const MatchPlayer* keeper);

// ---- Holding and distribution ----
int GOALIE_holdBall(MatchPlayer* keeper);
int GOALIE_distribute(MatchPlayer* keeper);
void GOALIE_throwOut(MatchPlayer* keeper);
void GOALIE_kickOut(MatchPlayer* keeper);
void GOALIE_dropToFeet(MatchPlayer* keeper);
bool GOALIE_findThrowReceiver(MatchPlayer* keeper, KeeperDistributionPlan* plan, float minimum,
                              float maximum, float clearance);
void GOALIE_aimKick(MatchPlayer* keeper, Vector3* out, const Vector3& target);
int GOALIE_isOpponentClose(const MatchPlayer* keeper);
bool GOALIE_isNearBoxEdge(const MatchPlayer* keeper);
void GOALIE_parryBall(MatchPlayer* keeper);

// ---- States ----
int GOALIE_inPlay(MatchPlayer* keeper);           // 13
int GOALIE_stepToSave(MatchPlayer* keeper);       // 14
int GOALIE_approachFreeSave(MatchPlayer* keeper); // 15
int GOALIE_saveShot(MatchPlayer* keeper);         // 16
int GOALIE_saveFree(MatchPlayer* keeper);         // 17
int GOALIE_chargeOut(MatchPlayer* keeper);        // 21
int GOALIE_gettingUp(MatchPlayer* keeper);        // 23
void GOALIE_save(MatchPlayer* keeper);
void GOALIE_getUp(const char* position, MatchPlayer* keeper);
void GOALIE_settleFacing(MatchPlayer* keeper);
bool GOALIE_faceMoveTarget(MatchPlayer* keeper);
bool GOALIE_canReactFromGround(const MatchPlayer* keeper);
void GOALIE_abandonSave(MatchPlayer* keeper);
// Plays a named clip of the main bank on his controller (false when the bank lacks it).
bool GOALIE_playClip(MatchPlayer* keeper, const char* name, float facing, float blend, float time,
                     bool mirror, bool withSaveChooser);
// His controller plays something other than a move group.
bool GOALIE_isControllerBusy(const MatchPlayer* keeper);

// ---- Small shared helpers ----
// The side's on-pitch player nearest the point, other than `except` (null for none).
MatchPlayer* KEEPER_nearestOf(int side, const Vector3& point, const MatchPlayer* except);
// The ticks since he entered his state.
int KEEPER_ticksInState(const MatchPlayer* keeper);

} // namespace AI
