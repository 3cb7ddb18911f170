/*
 * Builds, tracks, reconfigures and destroys drawable vertex arrays, and wraps one together with
 * its own vertex storage as an RMDA buffer. Creation goes through make, which checks for a
 * registry slot, and setUp, which instances a built-in render method and binds the caller's
 * arrays; an object is registered once it is complete. The registry is the shared state:
 * destroying, detaching and re-binding all walk it. The SGRDA setters change one object's state or
 * texture source and ignore null. A buffer is used in the order create, begin, fill, end, destroy,
 * where end unlocks the array and draws the queued triangles.
 */
#include "scene/system/draw_arrays.h"

#include "gfx/core/cage.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/symbol_pool.h"
#include "gfx/device/viewport.h"
#include "gfx/render/render_method.h"
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "port/gpu/gpu_types.h"
#include "scene/system/texture_pages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Live arrays fill the first gRegistered slots without gaps, in order of creation, and the slots
// after them are null.
SGSMDrawArray* gRegistry[kDrawArrayRegistrySize] = {};
int gRegistered = 0;
// The draw-info block every draw array shares.
uint32_t gParameters[4] = {3, 0, 0, 0};

// A power of two has a single bit set, so 64 & 63 is 0 while 96 & 95 is 64. The first test keeps
// out zero, which would pass the second.
bool isPowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// A shape of the array's own wins over its page. The page's first shape is looked up on each call
// and not stored, so a re-bind after a pool move picks up the current one.
ShapeRecord* textureShape(const SGSMTexturedDrawArray* t) {
    return t->shape ? t->shape : UTIL_getFirstField(t->page);
}

// Wrapping is chosen just when both sides are powers of two: 64 by 32 passes 1, while 100 by 64,
// or no shape at all, passes 3. The texture must exist already, and a change of shape calls for a
// new choice.
void pickAddressMode(SGSMTexturedDrawArray* t) {
    const ShapeRecord* s = textureShape(t);
    const bool wrap = s && isPowerOfTwo(SHAPE_width(s)) && isPowerOfTwo(SHAPE_height(s));
    t->texture->SetClampMode(wrap ? 1 : 3);
}

const Matrix44* wvpMatrix() {
    uint32_t found = 0;
    // The symbol pool's entry takes precedence; the viewport's own matrix serves when the name is
    // not found or has no address.
    void* address =
        QVGL::SymbolPool::FindSymbol("QVGL::ViewPort::gpModelViewProjectionMatrix", &found);
    return found && address ? static_cast<const Matrix44*>(address)
                            : &QVGL::ViewPort::gpModelViewProjectionMatrix;
}

bool registerArray(SGSMDrawArray* da) {
    if (gRegistered == kDrawArrayRegistrySize) return false;
    gRegistry[gRegistered++] = da;
    return true;
}

// Makes the instance, binds the variables both kinds read and sets the default state.
bool setUp(SGSMDrawArray* da, const char* methodName, const float* coordinates,
           const uint32_t* colours) {
    da->array.Init();
    // Each array owns its own instance of the built-in method. On an early return below the caller
    // deletes the array, and the destructor gives back what was made so far.
    da->method = static_cast<QVGL::RenderMethod*>(CAGE_alloc(sizeof(QVGL::RenderMethod)));
    QVGL::RenderMethod* parent = QVGL::RenderMethod::BuiltIn(methodName);
    if (!da->method || !parent) return false;
    QVGL::RenderMethod::InitFromParent(da->method, parent);
    if (!da->array.SetRenderMethod(da->method)) return false;
    da->array.SetDrawInfoVariable("Parameters");
    da->array.SetUserVariable("Parameters", gParameters, 0);
    // The strides fix the layout the caller must supply: 16 bytes, or four floats, for each
    // position and 4 bytes for each packed colour. The arrays stay the caller's and must live as
    // long as the draw array reads them.
    da->array.SetUserVariable("Coordinates", coordinates, 16);
    da->array.SetUserVariable("Colours", colours, 4);
    da->array.SetUserVariable("State", &da->state, 0);
    da->array.SetUserVariable("WVP", wvpMatrix(), 0);
    da->state.SetDefaults();
    da->state.SetPrimitiveType(4);
    da->state.SetShading(1);
    da->state.SetCullEnable(0);
    da->state.SetAlphaBlendMode(1);
    da->state.SetAlphaTestEnable(1);
    da->state.SetAlphaCompareValue(1);
    da->state.SetAlphaTestMethod(port::gpu::CMP_GREATER);
    da->state.SetTransparencyMethod(1);
    da->state.SetTextureEnable(da->kind == 0 ? 1 : 0);
    // The library's type 4 and primitiveKind 2 both mean triangles, as in the table of
    // SGRDA_setPrimType; SGRDA_draw counts vertices by the second, so the two must change
    // together.
    da->array.SetPrimType(4);
    da->primitiveKind = 2;
    return true;
}

template <class T>
T* make(const char* methodName, const float* coordinates, const uint32_t* colours, int kind) {
    // Room is checked before anything is built, so the callers can register the finished array
    // without handling a full registry.
    if (gRegistered == kDrawArrayRegistrySize) {
        std::fprintf(stderr, "error: all %d draw arrays are in use\n", kDrawArrayRegistrySize);
        return nullptr;
    }
    T* da = new (std::nothrow) T;
    if (!da) return nullptr;
    // The kind must be set before setUp, which reads it to decide whether texturing is on.
    da->kind = kind;
    if (!setUp(da, methodName, coordinates, colours)) {
        delete da;
        return nullptr;
    }
    return da;
}

SGSMDrawArray* makeTextured(ShapeRecord* shape, TexturePage* page, const float* uvs,
                            const float* coordinates, const uint32_t* colours) {
    auto* da = make<SGSMTexturedDrawArray>("DATexture", coordinates, colours, 0);
    if (!da) return nullptr;
    da->shape = shape;
    // Just one source is kept; a given shape drops the page, which keeps textureShape and the
    // early returns of the setters unambiguous.
    da->page = shape ? nullptr : page;
    da->texture = QVGL::TAR::CreateFromShape(textureShape(da));
    if (!da->texture) {
        // The array is not registered yet, so a plain delete undoes everything.
        delete da;
        return nullptr;
    }
    pickAddressMode(da);
    da->array.SetUserVariable("Texture", da->texture, 0);
    da->array.SetUserVariable("UV", uvs, 16);
    registerArray(da);
    return da;
}

// The kind is the tag that makes this cast valid: 0 is given to SGSMTexturedDrawArray alone. Null
// and Gouraud arrays both come back as null, which lets callers test once.
SGSMTexturedDrawArray* textured(SGSMDrawArray* da) {
    return da && da->kind == 0 ? static_cast<SGSMTexturedDrawArray*>(da) : nullptr;
}

} // namespace

SGSMDrawArray::~SGSMDrawArray() {
    array.Release();
    if (method) {
        QVGL::RenderMethod::Release(method);
        CAGE_free(method);
    }
}

// Runs before the base destructor, so the texture goes before the array and method that used it.
// Release drops what the object holds, then its memory goes back by size.
SGSMTexturedDrawArray::~SGSMTexturedDrawArray() {
    if (texture) {
        texture->Release();
        QVGL::Free(texture, sizeof(QVGL::TAR));
    }
}

SGSMDrawArray* SGSM_createGouraudDrawArray(const float* coordinates, const uint32_t* colours) {
    auto* da = make<SGSMDrawArray>("DAGouraud", coordinates, colours, 1);
    if (da) registerArray(da);
    return da;
}

SGSMDrawArray* SGSM_createShapeDrawArray(ShapeRecord* shape, const float* uvs,
                                         const float* coordinates, const uint32_t* colours) {
    return makeTextured(shape, nullptr, uvs, coordinates, colours);
}

SGSMDrawArray* SGSM_createPageDrawArray(TexturePage* page, const float* uvs,
                                        const float* coordinates, const uint32_t* colours) {
    return makeTextured(nullptr, page, uvs, coordinates, colours);
}

void SGSM_destroyDrawArray(SGSMDrawArray* da) {
    if (!da) return;
    // Every draw array is registered when it is made; one that is no longer registered went
    // with SGSM_destroyAllDrawArrays (the scene's purge), and its owner's own purge comes later.
    for (int i = 0; i < gRegistered; ++i)
        if (gRegistry[i] == da) {
            // Closes the gap and keeps the order: with 5 arrays and index 1 leaving, 3 pointers
            // move down and the old last slot is cleared. The pointer is compared before it is
            // used, so an unregistered array is never dereferenced.
            std::memmove(gRegistry + i, gRegistry + i + 1,
                         sizeof(gRegistry[0]) * size_t(gRegistered - i - 1));
            gRegistry[--gRegistered] = nullptr;
            delete da;
            return;
        }
}

// The destructors do not touch the registry, so the loop can delete in place and reset the count
// at the end. Pointers held by owners are stale afterwards.
void SGSM_destroyAllDrawArrays() {
    for (int i = 0; i < gRegistered; ++i) {
        delete gRegistry[i];
        gRegistry[i] = nullptr;
    }
    gRegistered = 0;
}

int SGSM_drawArrayCount() {
    return gRegistered;
}

bool SGSM_isDrawArrayRegistered(const SGSMDrawArray* da) {
    for (int i = 0; da && i < gRegistered; ++i)
        if (gRegistry[i] == da) return true;
    return false;
}

// First half of a pool move: textured arrays let go of their shapes but keep their page or shape
// pointer, from which SGSM_rebindDrawArrayTextures finds the shape again. Gouraud arrays are
// skipped.
void SGSM_detachDrawArrayTextures() {
    for (int i = 0; i < gRegistered; ++i)
        if (SGSMTexturedDrawArray* t = textured(gRegistry[i])) t->texture->SetShape(nullptr);
}

void SGSM_rebindDrawArrayTextures() {
    for (int i = 0; i < gRegistered; ++i)
        if (SGSMTexturedDrawArray* t = textured(gRegistry[i])) t->texture->SetShape(textureShape(t));
}

void SGRDA_setPrimType(SGSMDrawArray* da, int type) {
    if (!da) return;
    // Maps the caller's type to the library's type and to the index of SGRDA_draw's vertex table.
    // Type 3 has no row and ends in the warning with the array unchanged.
    static const struct {
        int type, kind;
        uint32_t library;
    } kTypes[] = {{0, 0, 1}, {1, 1, 2}, {2, 2, 4}, {4, 3, 255}};
    for (const auto& t : kTypes)
        if (t.type == type) {
            da->state.SetPrimitiveType(t.library);
            da->array.SetPrimType(t.library); // refuses 255 and keeps its type
            da->primitiveKind = t.kind;
            return;
        }
    std::fputs("Warning: SGRDA_setPrimType : Unsupported Prim Type!\n", stderr);
}

void SGRDA_setShape(SGSMDrawArray* da, ShapeRecord* shape) {
    SGSMTexturedDrawArray* t = textured(da);
    // Nothing is done when the array already shows this shape. The page must be null too, since a
    // page would mean the texture comes from there.
    if (!t || (t->shape == shape && !t->page)) return;
    t->shape = shape;
    t->page = nullptr;
    t->texture->SetShape(shape);
    pickAddressMode(t);
}

void SGRDA_setPage(SGSMDrawArray* da, TexturePage* page) {
    SGSMTexturedDrawArray* t = textured(da);
    if (!t || (t->page == page && !t->shape)) return;
    t->page = page;
    t->shape = nullptr;
    t->texture->SetShape(UTIL_getFirstField(page));
    pickAddressMode(t);
}

QVGL::TAR* SGRDA_holdTexture(SGSMDrawArray* da) {
    SGSMTexturedDrawArray* t = textured(da);
    // Only a shape with room for its shared record gives the same texture to every reference.
    if (!t || t->page || !t->shape || !SHAPE_findMetalBin(t->shape)) return nullptr;
    // The object is made empty and given the shape afterwards, so a failure of SetShape can be
    // seen and the object released. On success the caller owns it and must pass it to
    // SGRDA_releaseTexture.
    QVGL::TAR* held = QVGL::TAR::CreateFromShape(nullptr);
    if (held && !held->SetShape(t->shape)) {
        SGRDA_releaseTexture(held);
        return nullptr;
    }
    return held;
}

void SGRDA_releaseTexture(QVGL::TAR* held) {
    if (!held) return;
    held->Release();
    QVGL::Free(held, sizeof(QVGL::TAR));
}

// Mode 3 turns blending off, while 2 and unknown modes leave the current setting.
void SGRDA_setBlendMode(SGSMDrawArray* da, int mode) {
    if (!da) return;
    if (mode == 0) da->state.SetAlphaBlendMode(1);
    else if (mode == 1) da->state.SetAlphaBlendMode(2);
    else if (mode == 3) da->state.SetAlphaBlendMode(0);
}

void SGRDA_setAlphaTest(SGSMDrawArray* da, int on) {
    if (da) da->state.SetAlphaTestEnable(on ? 1u : 0u);
}
// Only the low byte counts: 300 becomes 44 and -1 becomes 255.
void SGRDA_setAlphaRef(SGSMDrawArray* da, int value) {
    if (da) da->state.SetAlphaCompareValue(uint32_t(value) & 0xFFu);
}
void SGRDA_setZWrite(SGSMDrawArray* da, int on) {
    if (da) da->state.SetZWriteEnable(on ? 1 : 0);
}
// Off does not disable the comparison but selects one that every pixel passes.
void SGRDA_setDepthTest(SGSMDrawArray* da, int on) {
    if (da) da->state.SetDepthTestMethod(on ? port::gpu::CMP_LESSEQUAL : port::gpu::CMP_ALWAYS);
}
void SGRDA_setMatrix(SGSMDrawArray* da, const Matrix44& matrix) {
    if (da) da->array.SetMatrix(matrix);
}
QVGL::GeoPrimState* SGRDA_getState(SGSMDrawArray* da) {
    return da ? &da->state : nullptr;
}
void SGRDA_lock(SGSMDrawArray* da) {
    if (da) da->array.Lock();
}
void SGRDA_unlock(SGSMDrawArray* da) {
    if (da) da->array.Unlock();
}

bool SGRDA_draw(SGSMDrawArray* da, int primitives) {
    if (!da || primitives <= 0) return false;
    // Vertices per primitive, indexed by primitiveKind: 10 triangles need 30 vertices and 5 lines
    // need 10. The mask keeps the index inside the four entries.
    static const uint32_t kPerPrimitive[] = {1, 2, 3, 2};
    const uint32_t vertices = uint32_t(primitives) * kPerPrimitive[da->primitiveKind & 3];
    return da->array.Draw(vertices, vertices);
}

// ---- RMDA buffers ------------------------------------------------------------------------------

bool RMDA_createWithShape(RMDABuffer* buffer, TexturePage* page, ShapeRecord* shape, int capacity,
                          int regionCount, const uint32_t* regionNames) {
    // The buffer is cleared without freeing what it held, so one already in use must go through
    // RMDA_destroy first. A page wins over a shape, and with neither the buffer is untextured.
    // Regions are made for a page only.
    if (!buffer) return false;
    *buffer = RMDABuffer{};
    if (capacity <= 0 || regionCount < 0 || (regionCount > 0 && !regionNames)) return false;
    // Three vertices per triangle: a capacity of 10 gives 30 vertices, 480 bytes of coordinates
    // and 120 bytes of colours.
    const size_t vertices = size_t(capacity) * 3;
    buffer->coordinates = static_cast<float*>(std::calloc(vertices, 16));
    buffer->colours = static_cast<uint32_t*>(std::calloc(vertices, 4));
    bool ok = buffer->coordinates && buffer->colours;
    if (ok && (page || shape)) {
        buffer->uvs = static_cast<float*>(std::calloc(vertices, 16));
        ok = buffer->uvs != nullptr;
        if (ok)
            buffer->drawArray =
                page ? SGSM_createPageDrawArray(page, buffer->uvs, buffer->coordinates, buffer->colours)
                     : SGSM_createShapeDrawArray(shape, buffer->uvs, buffer->coordinates,
                                                 buffer->colours);
    } else if (ok) {
        buffer->drawArray = SGSM_createGouraudDrawArray(buffer->coordinates, buffer->colours);
    }
    ok = ok && buffer->drawArray;
    if (ok && page && regionCount > 0) {
        buffer->regions = static_cast<RMDARegion*>(std::calloc(size_t(regionCount), sizeof(RMDARegion)));
        ok = buffer->regions != nullptr;
    }
    if (!ok) {
        // One exit for every failed step: destroying copes with members that are still null and
        // leaves the buffer empty.
        RMDA_destroy(buffer);
        return false;
    }
    SGRDA_setBlendMode(buffer->drawArray, 0);
    SGRDA_setPrimType(buffer->drawArray, 2);
    SGRDA_setDepthTest(buffer->drawArray, 0);
    // Replaces the default of setUp, which has the alpha test on.
    SGRDA_setAlphaTest(buffer->drawArray, 0);
    buffer->capacity = capacity;
    if (!page) {
        buffer->shape = shape;
        return true;
    }
    buffer->page = page;
    SGSM_getPageShapeSize(page, &buffer->pageWidth, &buffer->pageHeight);
    const float pw = float(buffer->pageWidth), ph = float(buffer->pageHeight);
    for (int i = 0; i < regionCount; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        // A missing region stays all zero rather than undefined.
        if (!SGSM_findShapeRegion(page, regionNames[i], &x, &y, &w, &h) || pw <= 0 || ph <= 0)
            continue;
        // Origin and extent become fractions of the page. The extent is one texel short, so that
        // it runs from the first texel to the last: on a 256 by 128 page, a region at 64, 32 of 33
        // by 17 gives u and v 0.25 and du and dv 0.125.
        buffer->regions[i] = RMDARegion{w, h, float(x) / pw, float(y) / ph, float(w - 1) / pw,
                                        float(h - 1) / ph};
    }
    buffer->regionCount = regionCount;
    return true;
}

bool RMDA_create(RMDABuffer* buffer, TexturePage* page, int capacity, int regionCount,
                 const uint32_t* regionNames) {
    return RMDA_createWithShape(buffer, page, nullptr, capacity, regionCount, regionNames);
}

void RMDA_destroy(RMDABuffer* buffer) {
    if (!buffer) return;
    // The draw array goes with the arrays it reads, so that a rebuilt buffer leaves nothing
    // registered over freed memory.
    SGSM_destroyDrawArray(buffer->drawArray);
    std::free(buffer->uvs);
    std::free(buffer->regions);
    std::free(buffer->coordinates);
    std::free(buffer->colours);
    *buffer = RMDABuffer{};
}

// Locks the array for filling and starts the count at zero; the code that fills it must stay
// within capacity.
void RMDA_begin(RMDABuffer* buffer) {
    if (!buffer || !buffer->drawArray) return;
    SGRDA_lock(buffer->drawArray);
    buffer->queued = 0;
}

void RMDA_end(RMDABuffer* buffer) {
    if (!buffer || !buffer->drawArray) return;
    // Unlocking comes first because a locked array draws nothing. The count is then held to
    // capacity, so 70 queued in a buffer of 64 draws 64.
    SGRDA_unlock(buffer->drawArray);
    if (buffer->queued > buffer->capacity) buffer->queued = buffer->capacity;
    if (buffer->queued > 0) SGRDA_draw(buffer->drawArray, buffer->queued);
}
