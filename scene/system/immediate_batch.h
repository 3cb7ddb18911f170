// One immediate-mode drawing context for primitives built vertex by vertex (fades, wipes, screen
// rectangles, the safe frame, particles, the sky), drawn through the graphics library's primitive
// batches with one shared render state and matrix; textures come from a cache of up to 50
// texture objects made from shapes. RMDRAWONFIELD lays textured rectangles flat on the pitch.
#pragma once
#include "platform/math_types.h"

#include <cstdint>

struct ShapeRecord;
namespace QVGL {
struct TAR;
struct GeoPrimState;
} // namespace QVGL

constexpr int kShapeTextureCacheSize = 50;

bool SGSM_initImmediateBatch();
void SGSM_releaseImmediateBatch();

void SGSM_setBlendMode(int mode);
void SGSM_setTextureFilter(int mode);
void SGSM_setTextureAddress(int mode);
void SGSM_setZWrite(int on);
void SGSM_setDepthTest(int on);
void SGSM_setAlphaTest(int on);
void SGSM_setAlphaRef(int value);
void SGSM_setAlphaFunc(int mode);
void SGSM_setMatrix(const Matrix44* matrix);
void SGSM_setTexture(ShapeRecord* shape);
void SGSM_setTexturePage(ShapeRecord* pageShape);
void SGSM_setTextureToScreenGrab();
// The screen grab's texture (set by the screen grab; null while there is none).
void SGSM_setScreenGrabTexture(QVGL::TAR* texture);
void SGSM_releaseShapeTextureCache();

// The whole screen in one colour, or textured with the screen grab, in screen space with no
// depth test or writes; blend on mixes by the colour's alpha.
void SGSM_drawScreenQuad(uint32_t argb, int screenGrab, int blend);

void SGSM_begin(int type);
void SGSM_setColour(uint32_t argb);
void SGSM_setColourARGB(int a, int r, int g, int b);
void SGSM_setUV(float u, float v);
void SGSM_setUVv(const float* uv);
void SGSM_vertex(const float* xyzw);
void SGSM_vertexXYZW(float x, float y, float z, float w);
void SGSM_end();

// What tests look at.
const QVGL::GeoPrimState& SGSM_getBatchState();
int SGSM_shapeTextureCacheCount();
QVGL::TAR* SGSM_shapeTextureCacheSlot(int slot);
QVGL::TAR* SGSM_getCurrentTexture();

// RMDRAWONFIELD.
void RMDRAWONFIELD_init(void* sceneContext);
void RMDRAWONFIELD_cleanup();
void RMDRAWONFIELD_begin();
void RMDRAWONFIELD_drawQuad(ShapeRecord* shape, float x, float z, float width, float depth,
                            uint32_t argb);
void RMDRAWONFIELD_end();
