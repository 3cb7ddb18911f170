// The match's one next ball contact (who touches the ball first, when and where), the planned
// touches of the players in ball control and trapping that feed it, each side's ball receiver,
// and the small contest model of two players going for the same ball.
#pragma once
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

struct NextContactRecord {
    MatchPlayer* player;
    int tick;
    Vector3 position;
};

// Forgets the next contact (match set-up, tests).
void NEXTCONTACT_reset();
// True and filled (each out may be null) while the next contact is valid and its tick not past.
bool BALL_getNextContact(MatchPlayer** player, int* tick, Vector3* position);
// Stores the player's planned touch (states 27 and 28) and makes the earliest receiver's touch
// the next contact; its player becomes the last toucher.
void BALL_setNextContact(const NextContactRecord& record);
// Withdraws the player's claim; another receiver's planned touch takes over.
void PLAYER_withdrawContact(MatchPlayer* player);
// Where the ball will be played next.
void BALL_getContactPoint(Vector3* out);

// Contests.
// Where the other stands as seen from the player: 0 in front, 1 behind, 2 and 3 to either side
// (they pick the left and right entries of the direction-indexed contact sets).
int PLAYER_getRelativeClass(const MatchPlayer* player, const MatchPlayer* other);
// A's strength against B: a game random fraction shaped by where B stands, penalty areas,
// heading classes and the difficulty against the computer.
float PLAYER_contestStrength(const MatchPlayer* a, const MatchPlayer* b);
// Whether the player wins against his contest opponent.
bool PLAYER_winsContest(MatchPlayer* player);
// True when another player's planned touch is due no later than the tick; players whose touch is
// later or past leave their state.
bool PLAYER_yieldToEarlierContact(MatchPlayer* player, int tick);
bool PLAYER_hasContestOpponent(const MatchPlayer* player);
// Only while his controller plays a dribble: the dribble shields against the opponent.
void PLAYER_setContest(MatchPlayer* player, bool on, float value, MatchPlayer* opponent);
bool PLAYER_isPlayingDribbleTouch(const MatchPlayer* player);

} // namespace AI
