// Screen-space 2-D drawing for the HUD, indicators and scoreboard: sprites cut from sprite
// sheets, rectangles with corner colours, thick lines and textured strips, transformed by a
// stack of 2-D affine matrices, tinted by a stack of colour transforms, and batched into one
// untextured and one textured draw array of at most 100 triangles a batch. Every vertex is
// offset by half a pixel.
#pragma once
#include <cstdint>

struct ShapeRecord;
struct TexturePage;
namespace QVGL {
struct TAR;
}
class SGSMDrawArray;

constexpr int kRM2DStackDepth = 64;
constexpr int kRM2DBatchTriangles = 100;

struct RM2DMatrix {
    float a, b, tx, c, d, ty;
};

struct RM2DVertex {
    float x, y;
    uint32_t argb;
    float u, v;
};

struct RM2DSpriteSheet;
struct RM2DFrame {
    uint32_t id; // four characters, first in the high byte
    RM2DSpriteSheet* sheet;
    int width, height;
    float uLeft, vTop, du, dv;
};

struct RM2DSpriteSheet {
    ShapeRecord* shape;
    TexturePage* page;
    int width, height;
    int frameCapacity;
    int frameCount;
    RM2DFrame* frames;
    RM2DFrame* untextured; // the "_ut_" frame, or null
    // The sheet's texture, kept made from its first draw while the sheet lives (the 2-D
    // renderer's one textured array switches between sheets), or null.
    QVGL::TAR* held;
};

// False when the buffers or the draw arrays cannot be had.
bool RM2D_init();
void RM2D_release();
void RM2D_resetState();

// Pushes beyond the stack's depth and pops of its last entry are refused (false).
bool RM2D_pushMatrix();
bool RM2D_popMatrix();
RM2DMatrix* RM2D_getMatrix();
void RM2D_setMatrix(float a, float b, float tx, float c, float d, float ty);
void RM2D_scale(float sx, float sy);
void RM2D_translate(float x, float y);
void RM2D_translateInt(int x, int y);
void RM2D_rotate(float turns);
bool RM2D_pushColour();
bool RM2D_popColour();
void RM2D_multiplyColour(uint32_t argb);
void RM2D_addColour(uint32_t argb);
uint32_t RM2D_transformColour(uint32_t argb);
void RM2D_transformPoint(float x, float y, float* outX, float* outY);
void RM2D_makeVertex(RM2DVertex* out, float x, float y, uint32_t argb, float u, float v);
uint32_t RM2D_convertColour(uint32_t argb);
void RM2D_flush();

// Null when the sheet's memory cannot be had.
RM2DSpriteSheet* RM2D_createSpriteSheet(const char* name, ShapeRecord* shape);
RM2DSpriteSheet* RM2D_createSpriteSheetFromPage(const char* name, TexturePage* page);
// Refills the sheet when anything differs; a sheet too small for the new frames is grown
// (the returned pointer replaces the old one; null when memory runs out, the old one kept).
RM2DSpriteSheet* RM2D_updateSpriteSheet(RM2DSpriteSheet* sheet, ShapeRecord* shape,
                                        TexturePage* page);
void RM2D_freeSpriteSheet(RM2DSpriteSheet* sheet);
int RM2D_findFrameIndex(const RM2DSpriteSheet* sheet, uint32_t name);
RM2DFrame* RM2D_findFrame(RM2DSpriteSheet* sheet, uint32_t name);
RM2DFrame* RM2D_getFrame(RM2DSpriteSheet* sheet, int index);

void RM2D_drawFrame(RM2DFrame* frame, float x, float y, float width, float height, uint32_t argb);
void RM2D_drawFrameNatural(RM2DFrame* frame, float x, float y, uint32_t argb);
void RM2D_drawRect4(float x, float y, float width, float height, uint32_t topLeft,
                    uint32_t topRight, uint32_t bottomLeft, uint32_t bottomRight);
void RM2D_drawRect(float x, float y, float width, float height, uint32_t argb);
void RM2D_drawRectGradientH(float x, float y, float width, float height, uint32_t left,
                            uint32_t right);
void RM2D_drawRectGradientV(float x, float y, float width, float height, uint32_t top,
                            uint32_t bottom);
void RM2D_drawLine2(float x0, float y0, float x1, float y1, float thickness, uint32_t start,
                    uint32_t end);
void RM2D_drawLine(float x0, float y0, float x1, float y1, float thickness, uint32_t argb);
// vertices: count x {x, y, u, v} with u, v relative to the frame.
void RM2D_drawStrip(const float* vertices, int count, RM2DFrame* frame, uint32_t argb);
struct RM2DStripVertex {
    float x, y;
    uint32_t argb;
    float u, v;
};
void RM2D_drawStripColoured(const RM2DStripVertex* vertices, int count, RM2DFrame* frame);
void RM2D_addTexturedTriangle(const RM2DVertex& a, const RM2DVertex& b, const RM2DVertex& c);
void RM2D_addTriangle(const RM2DVertex& a, const RM2DVertex& b, const RM2DVertex& c);

// What tests look at.
int RM2D_queuedTriangles();
SGSMDrawArray* RM2D_currentDrawArray();
SGSMDrawArray* RM2D_texturedDrawArray();
SGSMDrawArray* RM2D_plainDrawArray();
const float* RM2D_coordinates();
const float* RM2D_texCoords();
const uint32_t* RM2D_colours();
