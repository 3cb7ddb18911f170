// What the challenge states ask of ball control, trapping and the team AI.
#pragma once

namespace AI {

struct MatchPlayer;

// Ball control: a contact with the ball is planned (state 27); the dribble's touch clip plays;
// the dribbler shields the ball against an opponent (false when he is not dribbling).
bool PLAYER_hasContactPlanned(const MatchPlayer* player);
bool PLAYER_isPlayingDribbleTouch(const MatchPlayer* player);
bool PLAYER_setContest(MatchPlayer* player, bool on, int value, MatchPlayer* opponent);
// The kick he is about to make: true while a requested kick's contact has started; the receiver,
// the kick direction (turns) and the kind flags.
bool PLAYER_getPendingPass(const MatchPlayer* player, MatchPlayer** receiver, float* direction,
                           int* kind);
// Trapping: the player gets ready to receive the ball (0: at once).
void TRAP_startStand(MatchPlayer* player, int ticks);
// Team AI: 1 when his side reaches the loose ball first and he is the one to take it.
int TEAM_shouldTakeLooseBall(MatchPlayer* player);

} // namespace AI
