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
// nobody controls a region, nobody has a defensive task or press order, there are no block clips,
// the ball crossed halfway at tick 0 and both managers press normally at a normal mentality).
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
    // The tick at which the ball last crossed the halfway line.
    int (*lastHalfwayCrossTick)();
    // The tactical AI's press order on the player: all-out pressure.
    bool (*hasPressOrder)(const MatchPlayer* player);
    // A side's manager: its pressing setting (0 stands off, 1 normal, 2 presses) and its
    // mentality (0 safe .. 4 all-out attack).
    int (*pressing)(int side);
    int (*mentality)(int side);
};
void TACKLE_setTeamHooks(const TackleTeamHooks* hooks);
const TackleTeamHooks& TACKLE_teamHooks();

// What a person's controls say to closing down, jostling and their challenges (installed by
// human control; without it, or for a player without a controller, no button is held, the stick
// rests and nobody presses).
struct TackleHumanHooks {
    // The pressing test: the ball is not in a goalkeeper's hands, he may start a tackle and the
    // ball was last touched by an opponent.
    bool (*wantsChallenge)(const MatchPlayer* player);
    // The held button that lets the computer steer and time his challenges.
    bool (*isButton7Down)(const MatchPlayer* player);
    // The sprint button.
    bool (*isButton11Down)(const MatchPlayer* player);
    // The hard-tackle button held, or pressed a moment ago.
    bool (*wantsHardTackle)(const MatchPlayer* player);
    // The stick's direction (turns) while it is deflected.
    bool (*stickDirection)(const MatchPlayer* player, float* direction);
};
// Null puts the neutral answers back.
void TACKLE_setHumanHooks(const TackleHumanHooks* hooks);
const TackleHumanHooks& TACKLE_humanHooks();

// Team AI's answer through the hooks: 1 when his side reaches the loose ball first and he is the
// one to take it.
int TEAM_shouldTakeLooseBall(MatchPlayer* player);

} // namespace AI
