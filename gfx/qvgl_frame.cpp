/*
 * Clears the frame counters and takes the window's messages once a frame, passes on the device
 * layer's counts, and keeps the last window origin reported. Counts must be read before the next
 * pump, which starts them from zero again.
 */
#include "gfx/qvgl_frame.h"

#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "port/window/window.h"

namespace qvgl_frame_detail {
int gOriginX = 0, gOriginY = 0;
} // namespace qvgl_frame_detail

void QVGL_pumpMessages() {
    // The display's pump clears the counters and takes the window's messages.
    if (QVGL::PCDisplay* display = QVGL::Context::GetCurrentDisplay()) {
        display->Pump();
        return;
    }
    // Without a display the same two steps are done here, counters first.
    QVGL::Device::ResetCounters();
    port::window::pump();
}

uint32_t QVGL_getVertexCount() {
    return QVGL::Device::GetVerticesDrawn();
}
uint32_t QVGL_getPrimitiveCount() {
    return QVGL::Device::GetPrimitivesDrawn();
}
uint32_t QVGL_getDrawCallCount() {
    return QVGL::Device::GetDrawCalls();
}
uint32_t QVGL_getVertexShaderSetCount() {
    return QVGL::Device::GetVertexShaderChanges();
}
uint32_t QVGL_getPixelShaderSetCount() {
    return QVGL::Device::GetPixelShaderChanges();
}
uint32_t QVGL_getStreamSetCount() {
    return QVGL::Device::GetStreamChanges();
}

void QVGL_onWindowMove(int x, int y) {
    using namespace qvgl_frame_detail;
    gOriginX = x;
    gOriginY = y;
}

void QVGL_getWindowOrigin(int* x, int* y) {
    using namespace qvgl_frame_detail;
    // Either pointer may be null if only one coordinate is wanted.
    if (x) *x = gOriginX;
    if (y) *y = gOriginY;
}
