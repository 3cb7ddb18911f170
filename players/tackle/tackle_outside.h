// What the challenge states ask of ball control, trapping and the team AI (its interface).
#pragma once

#include "platform/math_types.h"
#include "players/ball/ball_control.h"
#include "players/ball/kick_request.h"
#include "players/ball/next_contact.h"
#include "players/team_ai.h"
#include "players/trap/trap_state.h"

namespace Animation {
class Sequence;
}

namespace AI {

struct MatchPlayer;

// Team AI's answer (players/team_ai.h): 1 when his side reaches the loose ball first and he is the
// one to take it.
int TEAM_shouldTakeLooseBall(MatchPlayer* player);

} // namespace AI
