// What the match's run (matchrun/) asks of the animation system: start-up with the character
// objects, the structure file and the animation list read ahead (owned by the animation system from
// here on), and the per-step start of each figure's controller. The clips of the main bank are
// looked up through the bank itself (Animation::MainBank).
#pragma once
#include <cstddef>

namespace AI {
void ANIM_initForMatch(const void* a, const void* b, const void* c, const char* structureFile,
                       void* animationList, size_t animationListSize);
void ANIM_shutdownForMatch();
// Starts the step of every figure's controller (players in team order, then the officials that
// take part: referee when enabled or held for a scene, linesmen likewise, further official).
void ANIM_beginStep(float stepTicks, bool referee, bool linesmen);

// Installs the officials' figures in the match engine (at start-up; tests in set-up).
void ANIM_installHooks();

} // namespace AI
