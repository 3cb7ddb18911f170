// What the player states ask of team AI and human control: the team AI's orders and queries, the
// human's requests and buttons, the throw-in's receivers and markers, runs and the resumed called
// run. The answers come through the team AI's interface (players/team_ai.h); without it every
// query gives its neutral answer (no order, no request, nobody).
#pragma once
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// The team AI gives no chase orders, sends nobody to meet the ball's owner and positions no
// person automatically yet: false each.
bool TEAM_getChaseOrder(MatchPlayer* player, Vector3* point, float* speed);
bool TEAM_tryStartTackle(MatchPlayer* player);
bool TEAM_mayChallengeNow(MatchPlayer* player, MatchPlayer* opponent, bool cpuOnly);
bool TEAM_isMeetingBallOwner(const MatchPlayer* player);
bool CONTROL_wantsChallenge(const MatchPlayer* player);
bool CONTROL_wantsKickOff(const MatchPlayer* player);
bool CONTROL_isAutoPositioned(const MatchPlayer* player);
// Logical buttons 10 and 11 held on his controller (false without one).
bool PLAYERS_isButton10Down(const MatchPlayer* player);
bool PLAYERS_isButton11Down(const MatchPlayer* player);
bool CONTROL_isStickHeld(const MatchPlayer* player);
// Moves controller n of the player's team onto him unless it already controls him.
void PLAYERS_giveControl(int n, MatchPlayer* player);
bool PLAYERS_pullControlTo(MatchPlayer* player, MatchPlayer* excluded);
// 0 while the team AI does not answer.
float PLAYERS_passLaneScore(const MatchPlayer* passer, const Vector3& from, const Vector3& to,
                            float ticks);
float PLAYERS_openness(const MatchPlayer* player);
void POWERBAR_setMode(int side, int mode);
MatchPlayer* THROWIN_getReceiver(int index);
MatchPlayer* THROWIN_getMarker(int index);
// A called run held back while he fell or acted is resumed (state 2) once he is free in play.
void PLAYER_resumeCalledRun(MatchPlayer* player);
MatchPlayer* PLAYERS_smartReceiver(MatchPlayer* passer, float direction, const float weights[5],
                                   int candidates);
bool CONTROL_switchInPlay(MatchPlayer* player, bool flag);
bool PLAYERS_startRunTo(MatchPlayer* player, const Vector3& point);
bool PLAYERS_hasDefensiveTask(const MatchPlayer* player);
// The opponents' offside line for the side (0 when none).
float PLAYERS_offsideLine(int side);
// His formation place (where he stands when there is none).
Vector3 PLAYER_formationTarget(const MatchPlayer* player);

// Match-layer views of the teams the player states use.
MatchPlayer* PLAYERS_teamPlayer(int side, int index);
float PLAYERS_attackSign(int side);
float PLAYERS_ownGoalZ(int side);
MatchPlayer* PLAYERS_nearestToBall(int side, const MatchPlayer* except);

} // namespace AI
