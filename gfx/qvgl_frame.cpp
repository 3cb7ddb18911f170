#include "gfx/qvgl_frame.h"

#include "port/window/window.h"

namespace qvgl_frame_detail {
uint32_t gVertices = 0, gPrimitives = 0, gDrawCalls = 0;
uint32_t gVertexShaderSets = 0, gPixelShaderSets = 0, gStreamSets = 0;
int gOriginX = 0, gOriginY = 0;
} // namespace qvgl_frame_detail

void QVGL_pumpMessages() {
    using namespace qvgl_frame_detail;
    gVertices = gPrimitives = gDrawCalls = 0;
    gVertexShaderSets = gPixelShaderSets = gStreamSets = 0;
    port::window::pump();
}

uint32_t QVGL_getVertexCount() {
    using namespace qvgl_frame_detail;
    return gVertices;
}
uint32_t QVGL_getPrimitiveCount() {
    using namespace qvgl_frame_detail;
    return gPrimitives;
}
uint32_t QVGL_getDrawCallCount() {
    using namespace qvgl_frame_detail;
    return gDrawCalls;
}
uint32_t QVGL_getVertexShaderSetCount() {
    using namespace qvgl_frame_detail;
    return gVertexShaderSets;
}
uint32_t QVGL_getPixelShaderSetCount() {
    using namespace qvgl_frame_detail;
    return gPixelShaderSets;
}
uint32_t QVGL_getStreamSetCount() {
    using namespace qvgl_frame_detail;
    return gStreamSets;
}

void QVGL_countDraw(uint32_t vertices, uint32_t primitives) {
    using namespace qvgl_frame_detail;
    gVertices += vertices;
    gPrimitives += primitives;
    gDrawCalls += 1;
}

void QVGL_onWindowMove(int x, int y) {
    using namespace qvgl_frame_detail;
    gOriginX = x;
    gOriginY = y;
}

void QVGL_getWindowOrigin(int* x, int* y) {
    using namespace qvgl_frame_detail;
    if (x) *x = gOriginX;
    if (y) *y = gOriginY;
}
