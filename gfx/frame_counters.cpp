#include "gfx/frame_counters.h"

// Least bodies until the graphics library is built: nothing is drawn, so every count is 0.
uint32_t GFX_getFrameCounter(int) {
    return 0;
}
int GFX_getScreenWidth() {
    return 640;
}
