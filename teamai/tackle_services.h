// What team AI answers for the players' challenge states.
#pragma once

namespace AI {

// Installs the answers in the challenge states (at start-up; tests in set-up).
void TEAM_installTackleHooks();

} // namespace AI
