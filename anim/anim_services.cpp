#include "anim/anim_services.h"

#include "anim/control/controller.h"
#include "anim/figures/official_bodies.h"
#include "anim/pose/animation_manager.h"
#include "match/match_hooks.h"

namespace anim_services_detail {
const AI::AnimBank* gBank = nullptr;
} // namespace anim_services_detail

namespace AI {
void ANIM_initForMatch(const void* a, const void* b, const void* c, const char* structureFile,
                       void* animationList, size_t animationListSize) {
    Animation::Init(a, b, c, structureFile, animationList, animationListSize);
}

void ANIM_shutdownForMatch() {
    // Leaving the match ends any pause of the animation.
    Animation::SetAnimationFreeze(false);
    FIGURES_releaseAll();
    Animation::Shutdown();
}

void ANIM_beginStep(float stepTicks, bool referee, bool linesmen) {
    FIGURES_beginStep(stepTicks, referee, linesmen);
}

void ANIM_setBank(const AnimBank* bank) {
    anim_services_detail::gBank = bank;
}

const AnimBank* ANIM_getBank() {
    return anim_services_detail::gBank;
}

const AnimClip* ANIM_getClipByIndex(int index) {
    const AnimBank* bank = anim_services_detail::gBank;
    if (!bank || !bank->clips || index < 0 || index >= bank->clipCount) return nullptr;
    const AnimClip* clip = &bank->clips[index];
    return clip->typeCode == 1 ? clip : nullptr;
}

const AnimEvent* ANIM_findEvent(const AnimClip* clip, float time, int n) {
    if (!clip || !clip->events || n < 0) return nullptr;
    for (int i = 0; i < clip->eventCount; ++i) {
        const AnimEvent& e = clip->events[i];
        if (e.type != ANIM_EVENT_KICK_CONTACT || e.startTime < time) continue;
        if (n-- == 0) return &e;
    }
    return nullptr;
}
} // namespace AI

namespace AI {
void ANIM_installHooks() {
    static constexpr MatchAnimHooks hooks = {
        .initForMatch = &ANIM_initForMatch,
        .shutdownForMatch = &ANIM_shutdownForMatch,
        .beginStep = &ANIM_beginStep,
    };
    MATCH_setAnimHooks(&hooks);
    FIGURES_installHooks();
}
} // namespace AI
