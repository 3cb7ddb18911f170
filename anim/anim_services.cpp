#include "anim/anim_services.h"

namespace AI {
void ANIM_initForMatch(int, int, int, const char*, int) {}
void ANIM_shutdownForMatch() {}
void ANIM_beginStep(float, bool, bool) {}
} // namespace AI
