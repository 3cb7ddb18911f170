// The human-control layer's rumble function, and what the team manager reads of the management
// button combination.
#pragma once

namespace AI {
struct MatchPlayer;
// Makes a control slot's pad rumble: strength 0-5, an unused word, duration in fifteenths of a
// second; answers 1.
using RumbleFunction = int (*)(int controlSlot, int strength, int unused, int duration);
// Stores the function (a null one leaves the stored function in place); the stored one, or null.
void HUMAN_setRumbleFunction(RumbleFunction function);
RumbleFunction HUMAN_rumbleFunction();
// The management combination's vertical or horizontal axis of the player's controller (-1, 0 or
// +1), and whether the combination is held.
int CONTROL_getComboAxis(const MatchPlayer* player, bool horizontal);
bool CONTROL_isManagementCombo(const MatchPlayer* player);
} // namespace AI
