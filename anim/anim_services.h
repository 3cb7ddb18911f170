// What the match engine asks of the animation system: start-up with the character objects, the
// structure file and the animation list read ahead (owned by the animation system from here on),
// the per-step start of each figure's controller, and the clips of the global bank with their
// timed events. The controllers and the clip look-ups are least bodies until they are built: no
// clip bank is installed, so every clip look-up answers null.
#pragma once
#include <cstddef>
#include <cstdint>

namespace AI {
void ANIM_initForMatch(const void* a, const void* b, const void* c, const char* structureFile,
                       void* animationList, size_t animationListSize);
void ANIM_shutdownForMatch();
// Starts the step of every figure's controller (players in team order, then the officials that
// take part: referee when enabled or held for a scene, linesmen likewise, further official).
void ANIM_beginStep(float stepTicks, bool referee, bool linesmen);

// A timed event of a clip: its type and the span of clip time it covers.
struct AnimEvent {
    int32_t type;
    float startTime;
    float endTime;
    int32_t value;
};

// A clip sequence: its type code (1 for a plain clip) and its events in time order.
struct AnimClip {
    int32_t typeCode;
    const AnimEvent* events;
    int32_t eventCount;
};

struct AnimBank {
    const AnimClip* clips;
    int32_t clipCount;
};

constexpr int ANIM_EVENT_KICK_CONTACT = 27;

// The global animation bank (null until one is loaded; the caller keeps it alive).
void ANIM_setBank(const AnimBank* bank);
const AnimBank* ANIM_getBank();
// The clip at an index of the global bank when its type code is 1; null otherwise, outside the
// bank, or without a bank.
const AnimClip* ANIM_getClipByIndex(int index);
// The n-th (0 the first) event of type 27 that starts at or after the time; null when there is
// none (or no clip).
const AnimEvent* ANIM_findEvent(const AnimClip* clip, float time, int n);

// Installs the animation system in the match engine (at start-up; tests in set-up).
void ANIM_installHooks();

} // namespace AI
