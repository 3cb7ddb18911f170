// The scene layer's draw arrays: caller-owned vertex arrays (positions, colours and, for
// textured arrays, texture coordinates) drawn through the built-in "DAGouraud" and "DATexture"
// methods, kept in a registry so that texture pool moves can detach and re-bind their textures
// and the scene purge can destroy them. RMDA buffers bundle a draw array with triangle-sized
// arrays and named texture regions of one page.
#pragma once
#include "gfx/device/geo_prim_state.h"
#include "gfx/draw/draw_array.h"
#include "platform/math_types.h"

#include <cstdint>

struct ShapeRecord;
struct TexturePage;
namespace QVGL {
struct RenderMethod;
struct TAR;
} // namespace QVGL

constexpr int kDrawArrayRegistrySize = 128;

class SGSMDrawArray {
  public:
    virtual ~SGSMDrawArray();
    int kind = 2;          // 1 Gouraud, 0 textured
    int primitiveKind = 2; // 0 points, 1 lines, 2 triangles, 3 two-vertex primitives
    QVGL::GeoPrimState state{};
    QVGL::DrawArray array{};
    QVGL::RenderMethod* method = nullptr;
};

class SGSMTexturedDrawArray : public SGSMDrawArray {
  public:
    ~SGSMTexturedDrawArray() override;
    TexturePage* page = nullptr;
    ShapeRecord* shape = nullptr;
    QVGL::TAR* texture = nullptr;
};

// Null (with a message) when the registry is full or memory runs out.
SGSMDrawArray* SGSM_createGouraudDrawArray(const float* coordinates, const uint32_t* colours);
SGSMDrawArray* SGSM_createShapeDrawArray(ShapeRecord* shape, const float* uvs,
                                         const float* coordinates, const uint32_t* colours);
SGSMDrawArray* SGSM_createPageDrawArray(TexturePage* page, const float* uvs,
                                        const float* coordinates, const uint32_t* colours);
// Unregisters and destroys one draw array (null is ignored).
void SGSM_destroyDrawArray(SGSMDrawArray* da);
void SGSM_destroyAllDrawArrays();
void SGSM_detachDrawArrayTextures();
void SGSM_rebindDrawArrayTextures();
int SGSM_drawArrayCount();
// Whether the registry still holds the array (the scene purge destroys them all at once).
bool SGSM_isDrawArrayRegistered(const SGSMDrawArray* da);

void SGRDA_setPrimType(SGSMDrawArray* da, int type);
void SGRDA_setShape(SGSMDrawArray* da, ShapeRecord* shape);
void SGRDA_setPage(SGSMDrawArray* da, TexturePage* page);
// Another reference to the device texture a textured array shows of a shape of its own (not of
// a texture page, whose shapes move with the pool), held apart from the array so that the
// texture outlives the array's switch to another shape: an array switched back and forth finds
// it made instead of making and uploading it again. Null when there is none to share.
QVGL::TAR* SGRDA_holdTexture(SGSMDrawArray* da);
void SGRDA_releaseTexture(QVGL::TAR* held);
void SGRDA_setBlendMode(SGSMDrawArray* da, int mode);
void SGRDA_setAlphaTest(SGSMDrawArray* da, int on);
void SGRDA_setAlphaRef(SGSMDrawArray* da, int value);
void SGRDA_setZWrite(SGSMDrawArray* da, int on);
void SGRDA_setDepthTest(SGSMDrawArray* da, int on);
void SGRDA_setMatrix(SGSMDrawArray* da, const Matrix44& matrix);
QVGL::GeoPrimState* SGRDA_getState(SGSMDrawArray* da);
void SGRDA_lock(SGSMDrawArray* da);
void SGRDA_unlock(SGSMDrawArray* da);
// False when nothing was drawn (locked, no method).
bool SGRDA_draw(SGSMDrawArray* da, int primitives);

struct RMDARegion {
    int width, height;
    float u, v, du, dv;
};

struct RMDABuffer {
    int capacity; // triangles
    int queued;
    int regionCount;
    SGSMDrawArray* drawArray;
    int pageWidth, pageHeight;
    TexturePage* page;
    RMDARegion* regions;
    ShapeRecord* shape;
    float* coordinates; // 3 vertices of 4 floats per triangle
    float* uvs;         // the same, u and v first (textured buffers only)
    uint32_t* colours;  // 3 per triangle
};

// False (the buffer left empty) when memory or the draw array cannot be had. A region whose
// name the page lacks is all zero.
bool RMDA_create(RMDABuffer* buffer, TexturePage* page, int capacity, int regionCount,
                 const uint32_t* regionNames);
bool RMDA_createWithShape(RMDABuffer* buffer, TexturePage* page, ShapeRecord* shape, int capacity,
                          int regionCount, const uint32_t* regionNames);
// Frees the arrays and destroys the draw array drawn over them.
void RMDA_destroy(RMDABuffer* buffer);
void RMDA_begin(RMDABuffer* buffer);
void RMDA_end(RMDABuffer* buffer);
