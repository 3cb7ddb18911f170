/*
 * Draws screen rectangles as two triangles through the SGSM immediate-mode calls. SCREENRECT_fill
 * repeats one colour for the four corners and hands over to SCREENRECT_draw, and such calls belong
 * between SCREENRECT_begin and SCREENRECT_end, which change global render state. The colour quad
 * is only stored here: the setters write two file-level variables and the getters return them.
 */
#include "scene/system/screen_rect.h"

#include "gfx/device/device_layer.h"
#include "gfx/texture/tar.h"
#include "image/draw.h"
#include "scene/sgr/sgr.h"
#include "scene/system/immediate_batch.h"
#include <initializer_list>

namespace screen_rect_detail {
uint8_t gColourQuadOn = 0;
uint8_t gColourQuad[4] = {50, 255, 255, 255}; // alpha, red, green, blue
} // namespace screen_rect_detail

using namespace screen_rect_detail;

void SCREENRECT_begin() {
    SGR_set2DMode(1);
    SGSM_setDepthTest(0);
    SGSM_setTextureFilter(0);
}

// Nothing is saved by SCREENRECT_begin: depth test and texture filter are set to 1 whatever they
// were before, so the pairs do not nest.
void SCREENRECT_end() {
    SGSM_setDepthTest(1);
    SGR_set2DMode(0);
    SGSM_setTextureFilter(1);
}

void SCREENRECT_fill(int x, int y, int width, int height, uint32_t colour, const float* uv,
                     ShapeRecord* shape) {
    const uint32_t colours[4] = {colour, colour, colour, colour};
    SCREENRECT_draw(x, y, width, height, colours, uv, shape);
}

void SCREENRECT_draw(int x, int y, int width, int height, const uint32_t colours[4],
                     const float* uv, ShapeRecord* shape) {
    if (!colours) return;
    const float x0 = float(x), y0 = float(y), x1 = float(x + width), y1 = float(y + height);
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    // Texture coordinates only with a shape that has them.
    const bool textured = shape != nullptr && uv != nullptr;
    SGSM_setTexture(shape);
    SGSM_begin(2);
    // Corners 1 and 2 come twice because both triangles share that diagonal: for x 10, y 20, width
    // 30, height 40 they are (40, 20) and (10, 60).
    for (int corner : {0, 1, 2, 1, 2, 3}) {
        SGSM_setColour(colours[corner]);
        if (textured)
            SGSM_setUV(uv[corner * 2], uv[corner * 2 + 1]);
        else
            SGSM_setUV(0.0f, 0.0f);
        SGSM_vertexXYZW(corners[corner][0], corners[corner][1], 0.0f, 1.0f);
    }
    SGSM_end();
}

void RMSCREENFX_setColourQuadEnabled(int flag) {
    gColourQuadOn = uint8_t(flag & 0xFF);
}

void RMSCREENFX_setColourQuadColour(int alpha, int red, int green, int blue) {
    gColourQuad[0] = uint8_t(alpha);
    gColourQuad[1] = uint8_t(red);
    gColourQuad[2] = uint8_t(green);
    gColourQuad[3] = uint8_t(blue);
}

uint8_t RMSCREENFX_isColourQuadEnabled() {
    return gColourQuadOn;
}
// The pointer leads to the live bytes, so a later setter call changes what its holder reads.
const uint8_t* RMSCREENFX_getColourQuadColour() {
    return gColourQuad;
}

void QVGL_destroyTexture(QVGL::TAR* texture, uint32_t flags) {
    if (!texture) return;
    texture->Release();
    if (flags & 1u) QVGL::Free(texture, sizeof(QVGL::TAR));
}

int DRAW_opaqueAlphaFor8Bit() {
    const DrawContext& c = DRAW_context();
    return c.tag == DRAW_TAG_WINDOW && c.bits == 8 ? 255 : 0;
}
