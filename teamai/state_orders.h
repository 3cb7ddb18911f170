// What the player states ask of team AI and human control beyond positioning: the chase order,
// the tackle the team AI may start, the human's challenge and kick-off requests, the throw-in's
// receivers and markers, the buttons the states read and the resumed called run. Least bodies
// where the team AI or human control does not decide yet.
#pragma once
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// True with the point and speed when the player should chase the ball (never yet).
bool TEAM_getChaseOrder(MatchPlayer* player, Vector3* point, float* speed);
// True when the team AI started a tackle for him (never yet).
bool TEAM_tryStartTackle(MatchPlayer* player);
// True while the ball owner's path and his come within reach of each other soon (never yet).
bool TEAM_isMeetingBallOwner(const MatchPlayer* player);
// Human control's requests: a challenge, a kick-off, and letting the team AI position him.
bool CONTROL_wantsChallenge(const MatchPlayer* player);
bool CONTROL_wantsKickOff(const MatchPlayer* player);
bool CONTROL_isAutoPositioned(const MatchPlayer* player);
// Logical buttons 10 and 11 held on his controller (false without one).
bool CONTROL_isButton10Down(const MatchPlayer* player);
bool CONTROL_isButton11Down(const MatchPlayer* player);
// Moves controller n of the player's team onto him unless it already controls him.
void CONTROL_giveToPlayer(int n, MatchPlayer* player);
// The team-mate a smart pass in the stick direction would go to (none yet), and the team AI's
// switch of a human's control while the ball is in play (none yet).
MatchPlayer* PASS_findSmartReceiver(MatchPlayer* passer, float direction, const float weights[5],
                                    int candidates);
bool CONTROL_switchInPlay(MatchPlayer* player, bool flag);
// The power bar's mode of a side (nothing is drawn yet).
void POWERBAR_setMode(int side, int mode);

// The throw-in's three receivers and their three markers as the team shape names them.
MatchPlayer* THROWIN_getReceiver(int index);
MatchPlayer* THROWIN_getMarker(int index);

// Clears the pending-run flag; a computer-controlled, uninjured player with at most 49 ticks of
// countdown left, not falling, while the ball is in play, runs his called run again (state 2).
void PLAYER_resumeCalledRun(MatchPlayer* player);

} // namespace AI
