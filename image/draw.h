// Software drawing into a shape in memory: the one process-wide drawing context ('WIND' while
// a shape is the target), its clip rectangle, single pixels in any target layout, colour
// packing for the target, and the HSV adjustment of a whole shape. Main thread only.
#pragma once
#include "image/shape.h"

#include <cstdint>

enum : uint32_t { DRAW_TAG_WINDOW = 0x57494E44u }; // 'WIND'

struct DrawContext {
    uint32_t tag;      // DRAW_TAG_WINDOW while a shape is the target, 0 otherwise
    int32_t width;     // target size in pixels
    int32_t height;    //
    uint8_t type;      // target pixel type
    uint8_t bits;      // bits per pixel of the type (15 for 1555)
    uint8_t storage;   // bits a pixel occupies (16 for 15)
    uint8_t sizeShift; // log2(storage bits) - 3
    uint32_t kind;     // 0 for a shape target; the built-in records hold 1 and 2
    int32_t clipX0, clipY0, clipX1, clipY1;
    int32_t pitch;      // bytes per row
    ShapeRecord* shape; // target, null when there is none
    uint8_t* pixels;    // first pixel of level 0
};

// The context itself (read-only for callers) and the two built-in records.
const DrawContext& DRAW_context();
const DrawContext* DRAW_builtinContext(int index);

bool DRAW_setTarget(ShapeRecord* shape);
void DRAW_resetTarget();
void DRAW_setContext(const DrawContext* record);
void DRAW_selectBuiltinContext(int index);
// Nothing is pending on this platform; callers call it before resetting the target.
void DRAW_flush();

// The display size that bounds the clip when the context has no size (set by the graphics
// library when it sets up the display).
void DRAW_setDisplaySize(int width, int height);

void DRAW_setClipRect(int x0, int y0, int x1, int y1);
void DRAW_fillClipRect(uint32_t colour);
// The fill value (the fill colour replicated to 32 bits) and the fill mode the fill rows use.
uint32_t DRAW_fillValue();
void DRAW_setFillMode(int mode);

uint32_t DRAW_getPixel(int x, int y);
void DRAW_putPixel(int x, int y, uint32_t value);
void DRAW_blendPixel(int x, int y, uint32_t argb);

uint32_t DRAW_pixelToArgb(uint32_t raw);
uint32_t DRAW_packArgb(uint32_t argb);
uint32_t DRAW_getPaletteEntry(int index);
int DRAW_colourToIndex(uint32_t argb);

// Makes the shape the target (and leaves it so) and shifts every pixel of level 0 in HSV.
void DRAW_adjustHsv(ShapeRecord* shape, float hueShift, float saturationShift, float valueShift);

// The byte address and bit offset of (x, y) in the target.
uint8_t* DRAW_pixelAddress(int x, int y);
size_t DRAW_pixelBitOffset(int x, int y);
bool DRAW_inClip(int x, int y);

// The rounded mix of a colour over a 565 or 1555 pixel (the rule the span writers share).
uint32_t DRAW_mixRounded(uint32_t argb, uint32_t under);
uint32_t DRAW_565ToArgb(uint32_t p);
uint32_t DRAW_1555ToArgb(uint32_t p);
