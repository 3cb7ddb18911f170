// The human-control layer's rumble function.
#pragma once

namespace AI {
using RumbleFunction = void (*)(int controller, int strength, int ticks);
void HUMAN_setRumbleFunction(RumbleFunction function);
} // namespace AI
