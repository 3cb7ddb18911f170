// Human control as a whole: its part of the match set-up and the hooks it installs in the match
// (the HUD's power-bar source).
#pragma once

namespace AI {

// Both power bars, the aimed-pass mode and the per-player values back to their start.
void HUMAN_initForMatch();
void HUMAN_installHooks();

} // namespace AI
