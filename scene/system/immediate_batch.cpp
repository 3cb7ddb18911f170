/*
 * Draws primitives fed one vertex at a time through one of two batches, plain or textured, held in
 * a single context. The setters only record state, matrix, texture and sampling; SGSM_begin picks
 * the batch and hands these over, vertices go to that batch, and SGSM_end flushes it. Texture and
 * matrix therefore have to be set before begin, colour and UV before the vertices they belong to.
 * The field rectangles and the screen quad use the same calls, so they change the shared state for
 * whoever draws next.
 */
#include "scene/system/immediate_batch.h"

#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/draw/prim_batch.h"
#include "gfx/texture/tar.h"
#include "platform/maths.h"
#include "port/gpu/gpu_types.h"
#include "scene/sgr/sgr.h"
#include "system/asynch_loader.h"

#include <cstring>
#include <new>
#include <initializer_list>

namespace immediate_batch_detail {

using namespace port::gpu;

struct CacheSlot {
    ShapeRecord* shape;
    QVGL::TAR* texture; // null when it could not be made
};

struct BatchContext {
    QVGL::GeoPrimState state{};
    QVGL::PrimBatch plain;
    QVGL::TexPrimBatch textured;
    // Borrowed, from the cache or from the screen grab; whoever frees a cached texture must clear
    // this first.
    QVGL::TAR* current = nullptr;
    uint32_t colour = 0xFFFFFFFFu;
    // The setters change just the first two; the third stays 1 and goes along with each textured
    // vertex.
    float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    Matrix44 matrix{};
    uint32_t filter = TEXF_LINEAR;
    uint32_t address = TADDRESS_CLAMP;
    uint8_t open = 0;
    // Decided in SGSM_begin and kept until the next one, so that vertices and the flush reach the
    // same batch even if the texture is changed in between.
    bool usingTextured = false;
    CacheSlot cache[kShapeTextureCacheSize] = {};
    int cacheCount = 0;
};

BatchContext* gContext = nullptr;
// Set from outside and never released here.
QVGL::TAR* gScreenGrab = nullptr;
// Kept outside the context, so it survives a release and a new init. It starts as identity for
// drawing done before any matrix is set.
Matrix44 gMatrix = [] {
    Matrix44 m;
    MATRIX_identity(&m);
    return m;
}();

// Remembers which shape the open batch was begun with, so that neighbouring rectangles of one
// shape share a batch.
struct DrawOnField {
    uint8_t active = 0, batchOpen = 0;
    ShapeRecord* shape = nullptr;
    void* textureGroup = nullptr;
};
DrawOnField gField;

void releaseTexture(QVGL::TAR* texture) {
    if (!texture) return;
    texture->Release();
    QVGL::Free(texture, sizeof(QVGL::TAR));
}

// The search goes by the shape's address alone. A slot whose texture could not be made is a hit as
// well and returns null, so the attempt is not repeated on every call.
QVGL::TAR* findOrMake(BatchContext& c, ShapeRecord* shape) {
    for (int i = 0; i < c.cacheCount; ++i)
        if (c.cache[i].shape == shape) return c.cache[i].texture;
    int slot = c.cacheCount;
    if (c.cacheCount < kShapeTextureCacheSize) {
        ++c.cacheCount;
    } else {
        // Full: the oldest (last) goes, the rest move up one, and the new one takes slot 0.
        const CacheSlot last = c.cache[kShapeTextureCacheSize - 1];
        // The pending texture must not outlive its object, which is freed on the next line.
        if (c.current == last.texture) c.current = nullptr;
        releaseTexture(last.texture);
        // Source and destination overlap, hence memmove: slots 0 to 48 move to 1 to 49, and the
        // count stays at 50.
        std::memmove(&c.cache[1], &c.cache[0], sizeof(CacheSlot) * (kShapeTextureCacheSize - 1));
        slot = 0;
    }
    c.cache[slot] = CacheSlot{shape, QVGL::TAR::CreateFromShape(shape)};
    return c.cache[slot].texture;
}

} // namespace immediate_batch_detail

using namespace immediate_batch_detail;

bool SGSM_initImmediateBatch() {
    // A repeated call keeps the existing context with its state and cache.
    if (gContext) return true;
    gContext = new (std::nothrow) BatchContext;
    if (!gContext) return false;
    BatchContext& c = *gContext;
    c.state.SetDefaults();
    c.state.SetShading(1);
    c.state.SetAlphaBlendMode(1);
    c.state.SetDepthTestMethod(CMP_LESSEQUAL);
    c.state.SetTextureEnable(0);
    c.state.SetTransparencyMethod(1);
    // Both batches are initialised before either is created, because a failure of one releases
    // both.
    c.plain.Init();
    c.textured.Init();
    if (!c.plain.Create() || !c.textured.Create()) {
        SGSM_releaseImmediateBatch();
        return false;
    }
    return true;
}

void SGSM_releaseImmediateBatch() {
    if (!gContext) return;
    // The cache goes first: clearing it still needs the context and may unbind a texture from the
    // textured batch.
    SGSM_releaseShapeTextureCache();
    gContext->plain.Release();
    gContext->textured.Release();
    delete gContext;
    gContext = nullptr;
}

// Uses the same mode numbers as SGRDA_setBlendMode: 3 turns blending off, and unlisted modes
// change nothing.
void SGSM_setBlendMode(int mode) {
    if (!gContext) return;
    switch (mode) {
    case 0:
        gContext->state.SetAlphaBlendMode(1);
        break;
    case 1:
        gContext->state.SetAlphaBlendMode(2);
        break;
    case 3:
        gContext->state.SetAlphaBlendMode(0);
        break;
    default:
        break;
    }
}

// Modes 0, 1 and 2 are point, linear and anisotropic; others are ignored. The choice reaches a
// texture at the next textured SGSM_begin.
void SGSM_setTextureFilter(int mode) {
    if (!gContext || mode < 0 || mode > 2) return;
    const uint32_t filters[3] = {TEXF_POINT, TEXF_LINEAR, TEXF_ANISOTROPIC};
    gContext->filter = filters[mode];
}

void SGSM_setTextureAddress(int mode) {
    if (!gContext || mode < 0 || mode > 2) return;
    const uint32_t modes[3] = {TADDRESS_CLAMP, TADDRESS_WRAP, TADDRESS_MIRROR};
    gContext->address = modes[mode];
}

void SGSM_setZWrite(int on) {
    const int8_t value = on ? 1 : 0;
    QVGL::PCDisplay* display = SGR_getDisplay();
    if (display && display->GetDepthWriteEnable() == value) return;
    if (display) display->SetDepthWriteEnable(value);
    if (gContext) gContext->state.SetZWriteEnable(uint8_t(value));
}

void SGSM_setDepthTest(int on) {
    if (gContext) gContext->state.SetDepthTestMethod(on ? CMP_LESSEQUAL : CMP_ALWAYS);
}
void SGSM_setAlphaTest(int on) {
    if (gContext) gContext->state.SetAlphaTestEnable(on ? 1u : 0u);
}
void SGSM_setAlphaRef(int value) {
    if (gContext) gContext->state.SetAlphaCompareValue(uint32_t(value) & 0xFFu);
}

// A mode outside 0 to 7 selects the comparison that no pixel passes, so with the alpha test on
// nothing is drawn.
void SGSM_setAlphaFunc(int mode) {
    if (!gContext) return;
    static const uint32_t kFunctions[8] = {CMP_NEVER, CMP_ALWAYS,       CMP_LESS,    CMP_LESSEQUAL,
                                           CMP_EQUAL, CMP_GREATEREQUAL, CMP_GREATER, CMP_NOTEQUAL};
    gContext->state.SetAlphaTestMethod(mode >= 0 && mode < 8 ? kFunctions[mode] : CMP_NEVER);
}

// The matrix is copied, so the caller may reuse its own; null keeps the present one.
void SGSM_setMatrix(const Matrix44* matrix) {
    if (matrix) gMatrix = *matrix;
}

void SGSM_setTexture(ShapeRecord* shape) {
    if (!gContext) return;
    if (!shape) {
        gContext->current = nullptr;
        gContext->state.SetTextureEnable(0);
        return;
    }
    gContext->current = findOrMake(*gContext, shape);
    gContext->state.SetTextureEnable(1);
}

void SGSM_setTexturePage(ShapeRecord* pageShape) {
    SGSM_setTexture(pageShape);
}

void SGSM_setTextureToScreenGrab() {
    if (!gContext) return;
    gContext->state.SetTextureEnable(1);
    // The pointer is read at this moment, so a grab set later needs another call to be seen.
    gContext->current = gScreenGrab;
}

void SGSM_setScreenGrabTexture(QVGL::TAR* texture) {
    gScreenGrab = texture;
}

void SGSM_releaseShapeTextureCache() {
    if (!gContext) return;
    BatchContext& c = *gContext;
    for (int i = 0; i < c.cacheCount; ++i) {
        // References in the pending state and in the textured batch are dropped before the object
        // they point to is freed. A current screen grab is not in the cache and stays selected.
        if (c.current == c.cache[i].texture) c.current = nullptr;
        if (c.textured.Texture() == c.cache[i].texture) c.textured.SetTexture(nullptr);
        releaseTexture(c.cache[i].texture);
        c.cache[i] = CacheSlot{};
    }
    c.cacheCount = 0;
}

void SGSM_begin(int type) {
    if (!gContext) return;
    BatchContext& c = *gContext;
    // A texturing state with no texture to bind (none made, or no screen grab) draws untextured.
    c.usingTextured = c.state.textureEnable != 0 && c.current != nullptr;
    if (c.usingTextured) {
        QVGL::TAR* t = c.current;
        // Sampling settings live on the texture object, which the cache shares between draws, so
        // they are written again at each begin.
        t->filter = c.filter;
        t->clampMode = t->addressU = t->addressV = t->addressW = c.address;
        c.textured.SetState(c.state);
        c.textured.SetTexture(t);
        c.textured.SetMatrix(gMatrix);
    } else {
        // Texturing is turned off in a copy; the shared state keeps its flag.
        QVGL::GeoPrimState plain = c.state;
        plain.SetTextureEnable(0);
        c.plain.SetState(plain);
        c.plain.SetMatrix(gMatrix);
    }
    // Types 0 to 3 are point list, line list, triangle list and triangle strip. A number outside
    // the table leaves the batch's type alone.
    static const uint32_t kTypes[5] = {PT_POINTLIST, PT_LINELIST, PT_TRIANGLELIST, PT_TRIANGLESTRIP,
                                       255};
    if (type >= 0 && type < 5) {
        if (c.usingTextured)
            c.textured.SetPrimType(kTypes[type]);
        else
            c.plain.SetPrimType(kTypes[type]);
    }
    c.open = 1;
}

void SGSM_setColour(uint32_t argb) {
    if (gContext) gContext->colour = argb;
}
// Each channel is cut to its low byte and packed with alpha on top: 255, 128, 0, 64 gives
// 0xFF800040, and 256 counts as 0.
void SGSM_setColourARGB(int a, int r, int g, int b) {
    SGSM_setColour(uint32_t(a & 0xFF) << 24 | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 |
                   uint32_t(b & 0xFF));
}
void SGSM_setUV(float u, float v) {
    if (!gContext) return;
    gContext->uv[0] = u;
    gContext->uv[1] = v;
}
void SGSM_setUVv(const float* uv) {
    if (uv) SGSM_setUV(uv[0], uv[1]);
}

// Colour and UV are taken as they stand, so they carry over from vertex to vertex until set again.
// Outside begin and end the vertex is dropped.
void SGSM_vertexXYZW(float x, float y, float z, float w) {
    if (!gContext || !gContext->open) return;
    BatchContext& c = *gContext;
    if (c.usingTextured)
        c.textured.AddVertex(x, y, z, w, c.colour, c.uv[0], c.uv[1], c.uv[2]);
    else
        c.plain.AddVertex(x, y, z, w, c.colour);
}
void SGSM_vertex(const float* xyzw) {
    if (xyzw) SGSM_vertexXYZW(xyzw[0], xyzw[1], xyzw[2], xyzw[3]);
}

void SGSM_end() {
    if (!gContext || !gContext->open) return;
    if (gContext->usingTextured)
        gContext->textured.Flush();
    else
        gContext->plain.Flush();
    gContext->open = 0;
}

// Without a context a default state is returned. Otherwise the reference points into the context
// and ends with it.
const QVGL::GeoPrimState& SGSM_getBatchState() {
    static QVGL::GeoPrimState none{};
    return gContext ? gContext->state : none;
}
int SGSM_shapeTextureCacheCount() {
    return gContext ? gContext->cacheCount : 0;
}
// Null can mean a slot out of range or a texture that could not be made.
QVGL::TAR* SGSM_shapeTextureCacheSlot(int slot) {
    if (!gContext || slot < 0 || slot >= gContext->cacheCount) return nullptr;
    return gContext->cache[slot].texture;
}
QVGL::TAR* SGSM_getCurrentTexture() {
    return gContext ? gContext->current : nullptr;
}

// ---- RMDRAWONFIELD -------------------------------------------------------------------------

void RMDRAWONFIELD_init(void* sceneContext) {
    gField.textureGroup = sceneContext;
}

void RMDRAWONFIELD_cleanup() {
    System::AsynchLoader::ReleaseByName("data/futuraxk.pfb");
    gField.textureGroup = nullptr;
}

void RMDRAWONFIELD_begin() {
    SGSM_setZWrite(0);
    gField.active = 1;
}

void RMDRAWONFIELD_drawQuad(ShapeRecord* shape, float x, float z, float width, float depth,
                            uint32_t argb) {
    // A change of shape closes the batch: shapes A, A, B give two batches, the first with 12
    // vertices. The open flag is tested apart from the shape because null is a valid shape and
    // draws plain colour.
    if (gField.batchOpen && gField.shape != shape) {
        SGSM_end();
        gField.batchOpen = 0;
    }
    if (!gField.batchOpen) {
        SGSM_setTexture(shape);
        SGSM_begin(2);
        gField.batchOpen = 1;
        gField.shape = shape;
    }
    struct Corner {
        float x, z, u, v;
    };
    // With x 10, z 5, width 4 and depth 2 the corners are (10, 5), (14, 5), (10, 7) and (14, 7).
    // The triangles a-b-c and b-c-d share the edge b-c and lie at height 0.
    const Corner a{x, z, 0.0f, 0.0f}, b{x + width, z, 1.0f, 0.0f}, c{x, z + depth, 0.0f, 1.0f},
        d{x + width, z + depth, 1.0f, 1.0f};
    SGSM_setColour(argb);
    for (const Corner& k : {a, b, c, b, c, d}) {
        SGSM_setUV(k.u, k.v);
        SGSM_vertexXYZW(k.x, 0.0f, k.z, 1.0f);
    }
}

// Flushes the last open batch, which must happen before depth writing is turned back on. It is
// turned on whatever it was before RMDRAWONFIELD_begin.
void RMDRAWONFIELD_end() {
    if (gField.batchOpen) SGSM_end();
    gField.batchOpen = 0;
    gField.shape = nullptr;
    SGSM_setZWrite(1);
    gField.active = 0;
}

void SGSM_drawScreenQuad(uint32_t argb, int screenGrab, int blend) {
    const float w = SGR_getScreenWidth(), h = SGR_getScreenHeight();
    // The 2D mode and the state must be in place before SGSM_begin. Depth writing, the depth test
    // and 2D mode are reset to fixed values at the end; blend mode and texture stay as chosen
    // here.
    SGR_set2DMode(1);
    SGSM_setZWrite(0);
    SGSM_setDepthTest(0);
    SGSM_setBlendMode(blend ? 0 : 3);
    if (screenGrab)
        SGSM_setTextureToScreenGrab();
    else
        SGSM_setTexture(nullptr);
    // The strip's corners in order: top-left, top-right, bottom-left, bottom-right.
    const float corners[4][4] = {{0, 0, 0, 0}, {w, 0, 1, 0}, {0, h, 0, 1}, {w, h, 1, 1}};
    SGSM_begin(3);
    for (const auto& c : corners) {
        SGSM_setColour(argb);
        SGSM_setUV(c[2], c[3]);
        SGSM_vertexXYZW(c[0], c[1], 0.0f, 1.0f);
    }
    SGSM_end();
    SGSM_setZWrite(1);
    SGSM_setDepthTest(1);
    SGR_set2DMode(0);
}
