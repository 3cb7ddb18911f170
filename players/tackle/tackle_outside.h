// What the challenge states ask of ball control, trapping and the team AI.
#pragma once

#include "platform/math_types.h"
#include "players/ball/ball_control.h"
#include "players/ball/kick_request.h"
#include "players/ball/next_contact.h"
#include "players/trap/trap_state.h"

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
    // 1 when his side reaches the loose ball first and he is the one to take it (null: 0).
    int (*shouldTakeLooseBall)(MatchPlayer* player);
};
void TACKLE_setTeamHooks(const TackleTeamHooks* hooks);
const TackleTeamHooks& TACKLE_teamHooks();

// Team AI's answer through the hooks: 1 when his side reaches the loose ball first and he is the
// one to take it.
int TEAM_shouldTakeLooseBall(MatchPlayer* player);

} // namespace AI
