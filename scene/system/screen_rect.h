// Rectangles in screen pixels, flat or textured (black frames, fades, the loading screen, video
// frames, cards and overlays), the switch into and out of screen-space drawing, and the colour
// quad of the screen-effects pass.
#pragma once
#include <cstdint>

struct ShapeRecord;
namespace QVGL {
struct TAR;
}

void SCREENRECT_begin();
void SCREENRECT_end();
// Corner order: top-left, top-right, bottom-left, bottom-right; uv holds u, v for each corner.
void SCREENRECT_fill(int x, int y, int width, int height, uint32_t colour, const float* uv,
                     ShapeRecord* shape);
void SCREENRECT_draw(int x, int y, int width, int height, const uint32_t colours[4],
                     const float* uv, ShapeRecord* shape);

void RMSCREENFX_setColourQuadEnabled(int flag);
void RMSCREENFX_setColourQuadColour(int alpha, int red, int green, int blue);
uint8_t RMSCREENFX_isColourQuadEnabled();
// Alpha, red, green, blue.
const uint8_t* RMSCREENFX_getColourQuadColour();

// Releases a texture object and, when bit 0 of flags is set, frees it through the library.
void QVGL_destroyTexture(QVGL::TAR* texture, uint32_t flags);
// 255 when the software drawing target has 8 bits per pixel, else 0.
int DRAW_opaqueAlphaFor8Bit();
