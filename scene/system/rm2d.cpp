/*
 * Batches 2D triangles into shared vertex buffers and draws them when the batch is full, when the
 * draw array or sprite sheet changes, or on RM2D_flush. RM2D_makeVertex applies the top of the
 * matrix and colour stacks at once, so later stack changes do not touch what is queued. The plain
 * and textured arrays read the same buffers, so only one of them can have an open batch. RM2D_init
 * must succeed before anything can be drawn, and a frame has to end with a flush, since drawing
 * calls may leave triangles queued.
 */
#include "scene/system/rm2d.h"

#include "image/shape.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/texture_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kVertices = 3 * kRM2DBatchTriangles;

struct ColourEntry {
    uint32_t multiply, add;
};

// While queued is above 0, current is the locked array being filled and the first 3 * queued
// vertices are in use. The three buffers and two arrays are owned here; sheet is just the one
// bound last and is freed by its user through RM2D_freeSpriteSheet.
struct State {
    RM2DMatrix matrices[kRM2DStackDepth];
    int matrixTop = 0;
    ColourEntry colours[kRM2DStackDepth];
    int colourTop = 0;
    float* coords = nullptr;
    float* texCoords = nullptr;
    uint32_t* colourBuffer = nullptr;
    SGSMDrawArray* plain = nullptr;
    SGSMDrawArray* textured = nullptr;
    SGSMDrawArray* current = nullptr;
    int queued = 0;
    RM2DSpriteSheet* sheet = nullptr;
};
State g;

constexpr RM2DMatrix kIdentity{1, 0, 0, 0, 1, 0};

void resetStacks() {
    for (RM2DMatrix& m : g.matrices)
        m = kIdentity;
    for (ColourEntry& c : g.colours)
        c = ColourEntry{0xFFFFFFFFu, 0};
    g.matrixTop = g.colourTop = 0;
}

void setState(SGSMDrawArray* da) {
    SGRDA_setDepthTest(da, 0);
    SGRDA_setZWrite(da, 0);
    SGRDA_setBlendMode(da, 0);
    SGRDA_setAlphaTest(da, 1);
    SGRDA_setAlphaRef(da, 0);
}

// Starts a batch on da unless one is open there; flushes a full batch or one on the other array.
void beginTriangle(SGSMDrawArray* da) {
    if (g.queued == kRM2DBatchTriangles || (g.queued > 0 && g.current != da)) RM2D_flush();
    if (g.queued == 0) {
        g.current = da;
        SGRDA_lock(da);
    }
}

void writeVertex(int index, const RM2DVertex& v) {
    float* p = g.coords + 4 * index;
    // The half pixel is added after the matrix, so it is not scaled or rotated: a transformed x of
    // 10 is stored as 10.5.
    p[0] = v.x + 0.5f;
    p[1] = v.y + 0.5f;
    p[2] = 0.0f;
    p[3] = 1.0f;
    float* t = g.texCoords + 4 * index;
    t[0] = v.u;
    t[1] = v.v;
    t[2] = t[3] = 0.0f;
    g.colourBuffer[index] = v.argb;
}

void switchSheet(RM2DSpriteSheet* sheet) {
    if (sheet == g.sheet) return;
    // The waiting triangles need the old texture, so they are drawn before the new one is bound.
    RM2D_flush();
    g.sheet = sheet;
    if (!sheet || !g.textured) return;
    if (sheet->page) SGRDA_setPage(g.textured, sheet->page);
    else SGRDA_setShape(g.textured, sheet->shape);
    // The hold is taken the first time the sheet is bound and kept until the sheet is refilled or
    // freed.
    if (!sheet->held) sheet->held = SGRDA_holdTexture(g.textured);
}

uint8_t channel(uint32_t c, int shift) {
    return uint8_t(c >> shift);
}

// Frames from the shape's region table (three count words per six-word region), else one frame
// over the whole shape.
int regionFrames(const ShapeRecord* shape, const uint32_t** table) {
    *table = shape ? SHAPE_findRegionTable(shape) : nullptr;
    if (!*table) return 0;
    // The word just before the table counts three for each region of six words: 12 means 4 frames.
    // A count that is not a multiple of 3, or that gives more than 4096 frames, makes the sheet a
    // single frame.
    uint32_t words = 0;
    std::memcpy(&words, reinterpret_cast<const uint8_t*>(*table) - 4, 4);
    if (words % 3 != 0 || words / 3 > 4096) {
        *table = nullptr;
        return 0;
    }
    return int(words / 3);
}

void fillSheet(RM2DSpriteSheet* s, ShapeRecord* shape, TexturePage* page) {
    SGRDA_releaseTexture(s->held);
    s->held = nullptr;
    s->shape = shape;
    s->page = page;
    s->width = shape ? SHAPE_width(shape) : 0;
    s->height = shape ? SHAPE_height(shape) : 0;
    // At least 1, so that a missing or empty shape does not divide by zero.
    const float w = float(std::max(1, s->width)), h = float(std::max(1, s->height));
    const uint32_t* table = nullptr;
    const int n = regionFrames(shape, &table);
    s->untextured = nullptr;
    if (n == 0) {
        s->frameCount = 1;
        s->frames[0] = RM2DFrame{0, s, s->width, s->height, 0.5f / w, 0.5f / h, 1.0f, 1.0f};
    } else {
        s->frameCount = n;
        for (int i = 0; i < n; ++i) {
            const uint32_t* r = table + 6 * i;
            // Frames start on texel centres: in a sheet 256 wide, a region at x = 64 that is 32
            // wide gets uLeft 64.5 / 256 and du 32 / 256.
            const int x = int(r[2]), y = int(r[3]), fw = int(r[4]), fh = int(r[5]);
            s->frames[i] = RM2DFrame{SGSM_fourCC(reinterpret_cast<const char*>(r)),
                                     s,
                                     fw,
                                     fh,
                                     (float(x) + 0.5f) / w,
                                     (float(y) + 0.5f) / h,
                                     float(fw) / w,
                                     float(fh) / h};
        }
    }
    // The first frame named _ut_ lets RM2D_addTriangle draw plain shapes without leaving the
    // sheet.
    for (int i = 0; i < s->frameCount; ++i)
        if (s->frames[i].id == SGSM_fourCC("_ut_")) {
            s->untextured = &s->frames[i];
            break;
        }
}

RM2DSpriteSheet* makeSheet(ShapeRecord* shape, TexturePage* page) {
    const uint32_t* table = nullptr;
    const int frames = std::max(1, regionFrames(shape, &table));
    // Header and frames share one zeroed block, so one free releases both and held starts null for
    // fillSheet. The frames point back at this block, so a sheet cannot be moved by copying its
    // bytes.
    auto* s = static_cast<RM2DSpriteSheet*>(
        std::calloc(1, sizeof(RM2DSpriteSheet) + sizeof(RM2DFrame) * size_t(frames + 1)));
    if (!s) return nullptr;
    s->frames = reinterpret_cast<RM2DFrame*>(s + 1);
    s->frameCapacity = frames + 1;
    fillSheet(s, shape, page);
    return s;
}

RM2DVertex vertex(float x, float y, uint32_t argb, float u, float v) {
    RM2DVertex out;
    RM2D_makeVertex(&out, x, y, argb, u, v);
    return out;
}

} // namespace

bool RM2D_init() {
    RM2D_release();
    resetStacks();
    g.coords = static_cast<float*>(std::calloc(kVertices, 16));
    g.texCoords = static_cast<float*>(std::calloc(kVertices, 16));
    g.colourBuffer = static_cast<uint32_t*>(std::malloc(kVertices * 4));
    if (!g.coords || !g.texCoords || !g.colourBuffer) {
        RM2D_release();
        return false;
    }
    std::memset(g.colourBuffer, 0xFF, kVertices * 4);
    g.plain = SGSM_createGouraudDrawArray(g.coords, g.colourBuffer);
    g.textured = SGSM_createShapeDrawArray(nullptr, g.texCoords, g.coords, g.colourBuffer);
    if (!g.plain || !g.textured) {
        RM2D_release();
        return false;
    }
    setState(g.plain);
    setState(g.textured);
    return true;
}

void RM2D_release() {
    // The flush still draws through the arrays and buffers, so it has to come before they go.
    RM2D_flush();
    SGSM_destroyDrawArray(g.plain);
    SGSM_destroyDrawArray(g.textured);
    std::free(g.coords);
    std::free(g.texCoords);
    std::free(g.colourBuffer);
    g.coords = g.texCoords = nullptr;
    g.colourBuffer = nullptr;
    g.plain = g.textured = g.current = nullptr;
    g.queued = 0;
    g.sheet = nullptr;
}

// Forgets the arrays without drawing or destroying them and keeps the vertex buffers. Triangles
// added afterwards are ignored until RM2D_init builds new arrays.
void RM2D_resetState() {
    g.plain = g.textured = g.current = nullptr;
    g.sheet = nullptr;
    g.queued = 0;
}

bool RM2D_pushMatrix() {
    // A refused push leaves the stack as it was, so the caller must not pop for it; that would
    // remove an outer level.
    if (g.matrixTop + 1 >= kRM2DStackDepth) return false;
    g.matrices[g.matrixTop + 1] = g.matrices[g.matrixTop];
    ++g.matrixTop;
    return true;
}
bool RM2D_popMatrix() {
    if (g.matrixTop == 0) return false;
    --g.matrixTop;
    return true;
}
RM2DMatrix* RM2D_getMatrix() {
    return &g.matrices[g.matrixTop];
}
void RM2D_setMatrix(float a, float b, float tx, float c, float d, float ty) {
    g.matrices[g.matrixTop] = RM2DMatrix{a, b, tx, c, d, ty};
}
void RM2D_scale(float sx, float sy) {
    // Scales the output of the current matrix, translation included, while RM2D_translate and
    // RM2D_rotate work in local coordinates. From identity, translate(10, 0), scale(2, 1),
    // translate(5, 0) gives tx = 10, then 20, then 20 + 2 * 5 = 30.
    RM2DMatrix& m = g.matrices[g.matrixTop];
    m.a *= sx;
    m.b *= sx;
    m.tx *= sx;
    m.c *= sy;
    m.d *= sy;
    m.ty *= sy;
}
void RM2D_translate(float x, float y) {
    RM2DMatrix& m = g.matrices[g.matrixTop];
    m.tx += m.a * x + m.b * y;
    m.ty += m.c * x + m.d * y;
}
void RM2D_translateInt(int x, int y) {
    RM2D_translate(float(x), float(y));
}
void RM2D_rotate(float turns) {
    const float angle = turns * 6.28318530717958647692f;
    const float cs = std::cos(angle), sn = std::sin(angle);
    RM2DMatrix& m = g.matrices[g.matrixTop];
    // The old values are needed after a and c are overwritten. A quarter turn (0.25) from identity
    // gives a = 0, b = -1, c = 1, d = 0, up to rounding, and takes (1, 0) to (0, 1).
    const RM2DMatrix o = m;
    m.a = o.a * cs + o.b * sn;
    m.b = -o.a * sn + o.b * cs;
    m.c = o.c * cs + o.d * sn;
    m.d = -o.c * sn + o.d * cs;
}
bool RM2D_pushColour() {
    if (g.colourTop + 1 >= kRM2DStackDepth) return false;
    g.colours[g.colourTop + 1] = g.colours[g.colourTop];
    ++g.colourTop;
    return true;
}
bool RM2D_popColour() {
    if (g.colourTop == 0) return false;
    --g.colourTop;
    return true;
}
void RM2D_multiplyColour(uint32_t argb) {
    // Combines with the factor already on this level, whereas RM2D_addColour replaces its term.
    // Dividing by 256 rounds down, so 255 times 255 gives 254.
    uint32_t& m = g.colours[g.colourTop].multiply;
    uint32_t out = 0;
    for (int s : {0, 8, 16, 24})
        out |= uint32_t(channel(m, s) * channel(argb, s) / 256) << s;
    m = out;
}
void RM2D_addColour(uint32_t argb) {
    g.colours[g.colourTop].add = argb;
}
uint32_t RM2D_transformColour(uint32_t argb) {
    const ColourEntry& e = g.colours[g.colourTop];
    uint32_t out = 0;
    for (int s : {0, 8, 16, 24}) {
        // Channel 200 with multiply 128 and add 180 gives 100 + 180 = 280, which is capped at 255
        // so that it cannot spill into the next channel.
        const uint32_t v = uint32_t(channel(argb, s)) * channel(e.multiply, s) / 256 + channel(e.add, s);
        out |= std::min(v, 255u) << s;
    }
    return out;
}
void RM2D_transformPoint(float x, float y, float* outX, float* outY) {
    const RM2DMatrix& m = g.matrices[g.matrixTop];
    *outX = m.a * x + m.b * y + m.tx;
    *outY = m.c * x + m.d * y + m.ty;
}
void RM2D_makeVertex(RM2DVertex* out, float x, float y, uint32_t argb, float u, float v) {
    RM2D_transformPoint(x, y, &out->x, &out->y);
    out->argb = RM2D_transformColour(argb);
    out->u = u;
    out->v = v;
}
uint32_t RM2D_convertColour(uint32_t argb) {
    return argb;
}

void RM2D_flush() {
    if (g.queued == 0 || !g.current) {
        g.queued = 0;
        return;
    }
    // The array was locked by beginTriangle and is unlocked before it is drawn. current stays set,
    // but queued = 0 makes the next triangle lock again.
    SGRDA_unlock(g.current);
    SGRDA_draw(g.current, g.queued);
    g.queued = 0;
}

void RM2D_addTexturedTriangle(const RM2DVertex& a, const RM2DVertex& b, const RM2DVertex& c) {
    if (!g.textured) return;
    beginTriangle(g.textured);
    // Read after beginTriangle, since a flush there sets queued back to 0.
    const int base = 3 * g.queued;
    writeVertex(base, a);
    writeVertex(base + 1, b);
    writeVertex(base + 2, c);
    ++g.queued;
}

void RM2D_addTriangle(const RM2DVertex& a, const RM2DVertex& b, const RM2DVertex& c) {
    if (g.sheet && g.sheet->untextured) {
        // Through the sheet's plain white area, so that the textured batch goes on.
        const RM2DFrame& f = *g.sheet->untextured;
        RM2DVertex v[3] = {a, b, c};
        for (RM2DVertex& p : v) {
            // All three corners take the middle of the frame, so the whole triangle samples one
            // point of the texture.
            p.u = f.uLeft + f.du / 2;
            p.v = f.vTop + f.dv / 2;
        }
        RM2D_addTexturedTriangle(v[0], v[1], v[2]);
        return;
    }
    if (g.sheet) {
        RM2D_flush();
        g.sheet = nullptr;
    }
    if (!g.plain) return;
    beginTriangle(g.plain);
    const int base = 3 * g.queued;
    writeVertex(base, a);
    writeVertex(base + 1, b);
    writeVertex(base + 2, c);
    ++g.queued;
}

RM2DSpriteSheet* RM2D_createSpriteSheet(const char*, ShapeRecord* shape) {
    return makeSheet(shape, nullptr);
}
RM2DSpriteSheet* RM2D_createSpriteSheetFromPage(const char*, TexturePage* page) {
    return makeSheet(UTIL_getFirstField(page), page);
}
// The caller must go on with the returned pointer: a sheet that outgrows its capacity is replaced
// and freed, and pointers to its frames end with it. If the replacement cannot be allocated, null
// comes back and the old sheet still exists.
RM2DSpriteSheet* RM2D_updateSpriteSheet(RM2DSpriteSheet* sheet, ShapeRecord* shape,
                                        TexturePage* page) {
    if (!sheet) return nullptr;
    if (page) shape = UTIL_getFirstField(page);
    const uint32_t* table = nullptr;
    const int frames = std::max(1, regionFrames(shape, &table));
    const bool same = sheet->shape == shape && sheet->page == page && shape &&
                      sheet->width == SHAPE_width(shape) && sheet->height == SHAPE_height(shape) &&
                      sheet->frameCount == frames;
    if (same) return sheet;
    // Draws the triangles that still use the old texture before fillSheet releases it.
    if (g.sheet == sheet) switchSheet(nullptr);
    if (frames + 1 > sheet->frameCapacity) {
        RM2DSpriteSheet* grown = makeSheet(shape, page);
        if (!grown) return nullptr;
        RM2D_freeSpriteSheet(sheet);
        return grown;
    }
    fillSheet(sheet, shape, page);
    return sheet;
}
void RM2D_freeSpriteSheet(RM2DSpriteSheet* sheet) {
    if (!sheet) return;
    if (g.sheet == sheet) switchSheet(nullptr);
    SGRDA_releaseTexture(sheet->held);
    std::free(sheet);
}
int RM2D_findFrameIndex(const RM2DSpriteSheet* sheet, uint32_t name) {
    if (!sheet) return -1;
    for (int i = 0; i < sheet->frameCount; ++i)
        if (sheet->frames[i].id == name) return i;
    return -1;
}
RM2DFrame* RM2D_findFrame(RM2DSpriteSheet* sheet, uint32_t name) {
    const int i = RM2D_findFrameIndex(sheet, name);
    return i < 0 ? nullptr : &sheet->frames[i];
}
RM2DFrame* RM2D_getFrame(RM2DSpriteSheet* sheet, int index) {
    return sheet && index >= 0 && index < sheet->frameCount ? &sheet->frames[index] : nullptr;
}

void RM2D_drawFrame(RM2DFrame* frame, float x, float y, float width, float height, uint32_t argb) {
    if (!frame || !frame->sheet) return;
    const float sw = float(std::max(1, frame->sheet->width));
    const float sh = float(std::max(1, frame->sheet->height));
    float u0 = frame->uLeft, u1 = frame->uLeft + frame->du;
    float v0 = frame->vTop, v1 = frame->vTop + frame->dv;
    // A negative width mirrors the frame: at x = 100, width -32 becomes x = 67 with width 32.
    // Moving u back by one texel makes the left edge start at the centre of the frame's last
    // column.
    if (width < 0) {
        x = x + width - 1;
        width = -width;
        u0 = frame->uLeft + frame->du - 1 / sw;
        u1 = frame->uLeft - 1 / sw;
    }
    if (height < 0) {
        y = y + height - 1;
        height = -height;
        v0 = frame->vTop + frame->dv - 1 / sh;
        v1 = frame->vTop - 1 / sh;
    }
    const RM2DVertex tl = vertex(x, y, argb, u0, v0), tr = vertex(x + width, y, argb, u1, v0),
                     bl = vertex(x, y + height, argb, u0, v1),
                     br = vertex(x + width, y + height, argb, u1, v1);
    // Must come before the triangles, which use whatever sheet is bound. The two triangles share
    // the edge from tr to bl and wind opposite ways, so drawing depends on neither side being
    // culled.
    switchSheet(frame->sheet);
    RM2D_addTexturedTriangle(tl, tr, bl);
    RM2D_addTexturedTriangle(tr, bl, br);
}

void RM2D_drawFrameNatural(RM2DFrame* frame, float x, float y, uint32_t argb) {
    if (frame) RM2D_drawFrame(frame, x, y, float(frame->width), float(frame->height), argb);
}

void RM2D_drawRect4(float x, float y, float width, float height, uint32_t topLeft,
                    uint32_t topRight, uint32_t bottomLeft, uint32_t bottomRight) {
    const RM2DVertex tl = vertex(x, y, topLeft, 0, 0), tr = vertex(x + width, y, topRight, 0, 0),
                     bl = vertex(x, y + height, bottomLeft, 0, 0),
                     br = vertex(x + width, y + height, bottomRight, 0, 0);
    RM2D_addTriangle(tl, tr, bl);
    RM2D_addTriangle(tr, bl, br);
}
void RM2D_drawRect(float x, float y, float width, float height, uint32_t argb) {
    RM2D_drawRect4(x, y, width, height, argb, argb, argb, argb);
}
void RM2D_drawRectGradientH(float x, float y, float width, float height, uint32_t left,
                            uint32_t right) {
    RM2D_drawRect4(x, y, width, height, left, right, left, right);
}
void RM2D_drawRectGradientV(float x, float y, float width, float height, uint32_t top,
                            uint32_t bottom) {
    RM2D_drawRect4(x, y, width, height, top, top, bottom, bottom);
}

void RM2D_drawLine2(float x0, float y0, float x1, float y1, float thickness, uint32_t start,
                    uint32_t end) {
    const float dx = x1 - x0, dy = y1 - y0;
    // A line without length has no direction, and len would be a zero divisor below.
    if (dx == 0 && dy == 0) return;
    const float h = thickness / 2, len = std::sqrt(dx * dx + dy * dy);
    // The normal is half the thickness long: from (0, 0) to (10, 0) with thickness 4 it is (0, 2),
    // so the corners lie at y = -2 and 2. This happens before the matrix, which therefore scales
    // the thickness too.
    const float nx = -dy * h / len, ny = dx * h / len;
    const RM2DVertex p0 = vertex(x0 - nx, y0 - ny, start, 0, 0),
                     p1 = vertex(x1 - nx, y1 - ny, end, 0, 0),
                     p2 = vertex(x0 + nx, y0 + ny, start, 0, 0),
                     p3 = vertex(x1 + nx, y1 + ny, end, 0, 0);
    RM2D_addTriangle(p0, p1, p2);
    RM2D_addTriangle(p1, p2, p3);
}
void RM2D_drawLine(float x0, float y0, float x1, float y1, float thickness, uint32_t argb) {
    RM2D_drawLine2(x0, y0, x1, y1, thickness, argb, argb);
}

namespace {

// Queues triangle (k - 2, k - 1, k) for every vertex k after the first two; at(k) gives
// vertex k's position, colour and frame-relative texture coordinates.
template <class At>
void drawStripWith(int count, RM2DFrame* frame, At at) {
    if (!frame || count < 3) return;
    switchSheet(frame->sheet);
    RM2DVertex window[3];
    for (int k = 0; k < count; ++k) {
        const RM2DStripVertex s = at(k);
        // The window fills from 0 to 2; after that slot 2 takes the new vertex once the other two
        // have moved down, so 5 vertices give 3 triangles. It holds copies, so a flush in the
        // middle of a strip loses nothing.
        window[k < 3 ? k : 2] = vertex(s.x, s.y, s.argb, frame->uLeft + frame->du * s.u,
                                       frame->vTop + frame->dv * s.v);
        if (k >= 2) {
            RM2D_addTexturedTriangle(window[0], window[1], window[2]);
            window[0] = window[1];
            window[1] = window[2];
        }
    }
}

} // namespace

void RM2D_drawStripColoured(const RM2DStripVertex* vertices, int count, RM2DFrame* frame) {
    if (vertices) drawStripWith(count, frame, [&](int k) { return vertices[k]; });
}

void RM2D_drawStrip(const float* vertices, int count, RM2DFrame* frame, uint32_t argb) {
    if (!vertices) return;
    drawStripWith(count, frame, [&](int k) {
        // Four floats a vertex: x, y, then u and v as fractions of the frame.
        const float* v = vertices + 4 * k;
        return RM2DStripVertex{v[0], v[1], argb, v[2], v[3]};
    });
}

int RM2D_queuedTriangles() {
    return g.queued;
}
SGSMDrawArray* RM2D_currentDrawArray() {
    // After a flush g.current still names the last array, so the count decides whether a batch is
    // open.
    return g.queued ? g.current : nullptr;
}
SGSMDrawArray* RM2D_texturedDrawArray() {
    return g.textured;
}
SGSMDrawArray* RM2D_plainDrawArray() {
    return g.plain;
}
const float* RM2D_coordinates() {
    return g.coords;
}
const float* RM2D_texCoords() {
    return g.texCoords;
}
const uint32_t* RM2D_colours() {
    return g.colourBuffer;
}
