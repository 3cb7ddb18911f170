// Team positioning: every step of play turns the team shape into each computer player's run target,
// speed, look point and task. It measures the defending side's lines, keeps attackers onside, pairs
// defenders with dangerous attackers, picks who presses the ball carrier, steps the back line up
// for an offside trap, sends defenders at a carrier in their box, swaps roles for a while, adds a
// little random variety and may move a human's control to a better-placed defender.
#pragma once

namespace AI {

struct MatchPlayer;
struct TeamRecord;

// The pressing settings, read at match set-up (each 0 while its key is absent).
struct PressSettings {
    float lead, speedFactor, hysteresisSeconds, lineBonusMultiplier;
    float bonusMax[3], bonusLine[3], bonusRange[3]; // defence, midfield, attack
    float anglePenaltySeconds, secondMarkerThreshold;
};

// Match set-up: clears every player's positioning and the marking links, reads the settings.
void POSITIONING_init();
// The step (ball in play).
void TEAM_updatePositioning();
float POSITIONING_lineDepth(const TeamRecord& team, int line);
void POSITIONING_countAhead(int side);
int POSITIONING_getAheadCount();
int POSITIONING_getOpponentCount();
void POSITIONING_copyShapeTargets(int side);
// Targets of the side's players in the opponents' half beyond the offside line come back to 32
// inside it.
void POSITIONING_keepOnside(int side, float line);
void POSITIONING_assignMarkers(int side);
void POSITIONING_assignPressers();
void POSITIONING_offsideTrap(int side);
float POSITIONING_lineGap(int side);
void POSITIONING_movePlayer(MatchPlayer* player, int ticks);
void POSITIONING_boxDefence(int side);
// Breaks a player's marking link (both ends).
void POSITIONING_releaseMarking(MatchPlayer* player);
// The defending side's defensive and midfield line depths and whether a human defender asks for
// pressure (this step's values).
float POSITIONING_defensiveDepth();
float POSITIONING_midfieldDepth();
bool POSITIONING_teammatePressure();
const PressSettings& POSITIONING_pressSettings();
float POSITIONING_autoSwitchScale();
// The tick at which the ball last crossed the halfway line (0 until it has in this match).
int TACTICS_lastHalfwayCrossTick();

// Role swaps between two outfield players, and undoing all of a team's (at restarts).
void TEAM_swapRoles(MatchPlayer* a, MatchPlayer* b);
void TEAM_undoSwaps(TeamRecord& team);

} // namespace AI
