// What the challenge states ask of ball control, trapping and the team AI.
#pragma once

#include "platform/math_types.h"

namespace Animation {
class Sequence;
}

namespace AI {

struct MatchPlayer;

// What team AI answers for the challenge states (installed by team AI at start-up; without it
// nobody controls a region, nobody has a defensive task and there are no block clips).
struct TackleTeamHooks {
    // The opponent whose region of control contains the player; null for none.
    MatchPlayer* (*findControllingOpponent)(const MatchPlayer* player);
    bool (*hasDefensiveTask)(const MatchPlayer* player);
    // The foot of the perpendicular from p on the line through a and b.
    void (*footOnLine)(Vector3* out, const Vector3& a, const Vector3& b, const Vector3& p);
    // The block clips (lookup column 17) in team AI's order, with the speed and the travel
    // relative to the facing each starts with; made and released with the match.
    void (*createBlockSet)();
    void (*destroyBlockSet)();
    int (*blockClipCount)();
    const Animation::Sequence* (*blockClip)(int i, float* speed, float* travel);
};
void TACKLE_setTeamHooks(const TackleTeamHooks* hooks);
const TackleTeamHooks& TACKLE_teamHooks();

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
