// What the match engine's step, command stream and set-up ask of team AI, human control and the
// region geometry. Least bodies until those are built: no players, no controller bindings.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

// A controller record: two 48-byte halves of controller state and the selector naming the
// current half; the player it drives, if any.
struct ControllerRecord {
    int16_t state[2][24];
    int32_t current;
    MatchPlayer* player;
    int32_t controlState;
};
constexpr int CONTROL_SLOTS = 20;

// Slot 0..19, null outside.
ControllerRecord* CONTROL_get(int slot);
// The 24 fields (48 bytes) of the slot's state that the next conversion writes: the half chosen
// by the record's selector. Null outside 0..19.
int16_t* CONTROL_getPadState(int slot);
// The n-th (modulo the team's count) control record bound to a player of the team; null when the
// team has no human controller.
ControllerRecord* CONTROL_getTeamController(int n, int team);
void CONTROL_flipStateSelector(ControllerRecord* record);
void CONTROL_resetControlState(ControllerRecord* record);
// Unbinds the record from its player (the player's team loses a human controller).
void CONTROL_unbind(ControllerRecord* record);
// Binds record and player to each other (the player's team gains a human controller).
void CONTROL_bind(ControllerRecord* record, MatchPlayer* player);
void CONTROL_resetAll();
// Per-tick update of the controller records.
void CONTROL_tick();

// Player queries the command stream and the step need.
int PLAYER_sideOf(const MatchPlayer* player);  // -1 when unknown
int PLAYER_indexOf(const MatchPlayer* player); // index in his team, -1 when unknown
// The team-sheet slot of the player (the first field of his record); -1 for none.
int PLAYER_sheetSlot(const MatchPlayer* player);
bool PLAYER_hasController(const MatchPlayer* player);
bool PLAYER_isGoalkeeper(const MatchPlayer* player);
// The side's player nearest the ball, or null.
MatchPlayer* TEAM_findNearestToBall(int side);
// The team manager's substitution or swap.
void TEAM_substitute(int side, int playerIdA, int playerIdB);
// Applies the formation named in the side's team sheet; the team sheet's formation id.
void TEAM_applySheetFormation(int side);
int TEAMSHEET_formationId(int side);
void TEAM_recomputeDifficultyClass(int side);
void TEAM_resetForMatch(int side, int players);
void TEAM_setupForPeriod(int side, int direction, int phase);
void TEAM_releaseRestart(int side);
void TEAM_refreshRestartRoles(int side, bool positionsToo);
void TEAM_reduceSevenASide();

// Step pieces.
void TEAMSHAPE_tick(int phase);
void TEAMSHAPE_reset();
void POSITION_tickWithSwitching();
bool PASS_isSniperModeActive();
MatchPlayer* PASS_getSniperStarter();
void PASS_endSniperMode();
void TEAMAI_tick(int side);
void CPUTEAM_tick();
void CPUTUNING_reset();
void POWERBAR_stopAll();
void FORMATION_resetState();

} // namespace AI
