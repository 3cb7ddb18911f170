// The human-control layer's rumble function, and what the team manager reads of the management
// button combination.
#pragma once

namespace AI {
struct MatchPlayer;
using RumbleFunction = void (*)(int controller, int strength, int ticks);
void HUMAN_setRumbleFunction(RumbleFunction function);
// The management combination's vertical or horizontal axis of the player's controller (-1, 0 or
// +1), and whether the combination is held.
int CONTROL_getComboAxis(const MatchPlayer* player, bool horizontal);
bool CONTROL_isManagementCombo(const MatchPlayer* player);
} // namespace AI
