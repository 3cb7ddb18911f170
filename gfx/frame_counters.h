// The graphics layer's per-frame counters, cleared once per frame by its message pump.
#pragma once
#include <cstdint>

enum GfxCounter : int {
    GFX_COUNTER_VERTICES = 0,
    GFX_COUNTER_PRIMITIVES = 1,
    GFX_COUNTER_DRAW_CALLS = 2,
    GFX_COUNTER_VERTEX_SHADER_SETS = 3,
    GFX_COUNTER_PIXEL_SHADER_SETS = 4,
    GFX_COUNTER_STREAM_SOURCE_SETS = 5,
    GFX_COUNTER_COUNT = 6,
};

// The counter's value for the frame so far (0 for an unknown counter).
uint32_t GFX_getFrameCounter(int counter);
// The screen width the debug displays place their text against.
int GFX_getScreenWidth();
