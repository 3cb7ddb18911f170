// The team AI's answers to what the player states ask of it.
#pragma once

namespace AI {
// Installs them (with the team AI's hooks; tests in set-up).
void TEAMAI_installPlayerServices();
} // namespace AI
