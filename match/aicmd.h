// The AI command stream's buffer, as the game flow starts and ends it.
#pragma once

namespace AI {
void AICMD_allocFrameBuffer();
void AICMD_init();
void AICMD_freeFrameBuffer();
} // namespace AI
