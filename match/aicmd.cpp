#include "match/aicmd.h"

// Least bodies until the command stream is built.
namespace AI {
void AICMD_allocFrameBuffer() {}
void AICMD_init() {}
void AICMD_freeFrameBuffer() {}
} // namespace AI
