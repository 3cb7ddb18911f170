/*
 * Reads the device layer's drawing totals by counter number and gives the debug displays a width
 * to lay out against; it keeps no state of its own.
 */
#include "gfx/frame_counters.h"

#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"

uint32_t GFX_getFrameCounter(int counter) {
    switch (counter) {
    case GFX_COUNTER_VERTICES:
        return QVGL::Device::GetVerticesDrawn();
    case GFX_COUNTER_PRIMITIVES:
        return QVGL::Device::GetPrimitivesDrawn();
    case GFX_COUNTER_DRAW_CALLS:
        return QVGL::Device::GetDrawCalls();
    case GFX_COUNTER_VERTEX_SHADER_SETS:
        return QVGL::Device::GetVertexShaderChanges();
    case GFX_COUNTER_PIXEL_SHADER_SETS:
        return QVGL::Device::GetPixelShaderChanges();
    case GFX_COUNTER_STREAM_SOURCE_SETS:
        return QVGL::Device::GetStreamChanges();
    // GFX_COUNTER_COUNT ends up here too, as does a negative number.
    default:
        return 0;
    }
}

int GFX_getScreenWidth() {
    // The current display's width; the debug displays' layout width while there is none.
    const QVGL::PCDisplay* display = QVGL::Context::GetCurrentDisplay();
    // A display that reports width 0 counts as none, so callers get 640 instead of 0.
    return display && display->Width() ? int(display->Width()) : 640;
}
