// Automatic switching of human control: while a person's side defends, his control may move to a
// team-mate better placed to win the ball. Every team-mate gets a score (lower is better) from his
// distance to the ball and the angle he covers; hysteresis and delays keep control from
// flickering. The same scores serve a switch the person asks for.
#pragma once

namespace AI {

struct MatchPlayer;

// Match set-up: no switch made yet, every controller's switch clock and cycle cleared.
void CONTROL_resetSwitching();
// Score 0..1 of a candidate (or 100000 when he is too far from the ball).
float CONTROL_switchScore(const MatchPlayer* candidate, const MatchPlayer* toucher,
                          const MatchPlayer* current, int kind, float* angleFactor,
                          float* distance);
// True when control moved.
bool CONTROL_autoSwitch(MatchPlayer* current, bool automatic, float strength);
bool CONTROL_isSwitchRecent(const MatchPlayer* player);
// The direction of the player's stick (turns), 0 when centred or without a controller.
float CONTROL_getStickDirection(const MatchPlayer* player);
// The pressure button (controller channel 10) is held on the player's controller.
bool CONTROL_isButton10Held(const MatchPlayer* player);
// The tick of the last switch made here, and a controller's switch tick and cycle.
int CONTROL_lastSwitchTick();
int CONTROL_controllerSwitchTick(const MatchPlayer* player);

} // namespace AI
