/*
 * Passes a match's start, per-step and end calls on to the Animation namespace and the FIGURES_
 * functions, adding only the order of the shutdown steps.
 */
#include "anim/anim_services.h"

#include "anim/control/controller.h"
#include "anim/figures/official_bodies.h"
#include "anim/pose/animation_manager.h"

namespace AI {
void ANIM_initForMatch(const void* a, const void* b, const void* c, const char* structureFile,
                       void* animationList, size_t animationListSize) {
    Animation::Init(a, b, c, structureFile, animationList, animationListSize);
}

void ANIM_shutdownForMatch() {
    // Leaving the match ends any pause of the animation.
    Animation::SetAnimationFreeze(false);
    // The figures are released while the animation system is still up; its own shutdown comes
    // last.
    FIGURES_releaseAll();
    Animation::Shutdown();
}

void ANIM_beginStep(float stepTicks, bool referee, bool linesmen) {
    FIGURES_beginStep(stepTicks, referee, linesmen);
}
} // namespace AI

namespace AI {
void ANIM_installHooks() {
    FIGURES_installHooks();
}
} // namespace AI
