// What the match engine asks of the animation system: start-up with the structure file, and the
// per-step start of each figure's controller. Least bodies until animation is built.
#pragma once

namespace AI {
void ANIM_initForMatch(int a, int b, int c, const char* structureFile, int last);
void ANIM_shutdownForMatch();
// Starts the step of every figure's controller (players in team order, then the officials that
// take part: referee when enabled or held for a scene, linesmen likewise, further official).
void ANIM_beginStep(float stepTicks, bool referee, bool linesmen);
} // namespace AI
