/*
 * Draws what the script runtime asks for through the game's graphics library: shape models, text
 * fields, masks and host controls. VexHostDraw_start makes the one shared state, and the runtime
 * sets matrix and colour on its host object before drawing. Text is laid out and rendered once
 * into a texture held by a slot, and later draws just put quads on the screen. Masks are kept in a
 * list and redrawn into the depth buffer at each change, against which content is then tested.
 * Released textures wait in a ring of lists that FlushDeferredTextures empties in turn.
 */
#include "ui/host/vex_host_draw.h"

#include "gfx/core/core_memory.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/viewport.h"
#include "gfx/draw/draw_array.h"
#include "gfx/model/model.h"
#include "gfx/model/model_parts.h"
#include "gfx/render/render_method.h"
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "platform/math_types.h"
#include "platform/maths.h"
#include "port/font/font.h"
#include "port/gpu/gpu_device.h"
#include "ui/host/vex_host_layer.h"
#include "ui/runtime/vex_text_request.h"
#include "ui/values/vex_host.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

namespace gpu = port::gpu;

// Pixels between a field's box and its text. Two margins come off the width for wrapping, so a
// 100-pixel box has 96 for its lines.
constexpr int kMargin = 2;
// With three lists a released texture is freed by the third flush after its release, which gives
// draws already issued with it time to finish.
constexpr int kDeferredLists = 3;
constexpr int kDeferredPerList = 512;
constexpr int kMaxMasks = 64;
// Content is drawn at this depth, passing where the depth buffer holds at least as much: a
// cleared buffer (1) lets it through everywhere; the mask reset writes 0 over the viewport and
// each mask writes 1 inside itself.
constexpr float kContentZ = 0.5f;
constexpr float kMaskResetZ = 0.0f;
constexpr float kMaskZ = 1.0f;
// The graphics library's primitive-state depth tests.
constexpr uint32_t kDepthLessEqual = 4;
constexpr uint32_t kDepthAlways = 8;

// The vertices of the text method: position, colour, texture coordinate (24 bytes).
struct QuadVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 24, "the text method reads 24-byte vertices");

// A text texture: a 4444 shape and the texture record it is drawn through.
struct TextTexture {
    // After MakeTexture both pointers are set or both are null. There is no destructor, so copies
    // share them and just one holder may call FreeTexture.
    ShapeRecord* shape = nullptr;
    QVGL::TAR* tar = nullptr;
};

struct TextSlot {
    // The runtime's handle for a text rendering is the address of its slot, so the slot array must
    // not move while the host runs.
    bool inUse = false;
    TextTexture texture;
    // The box in whole pixels of the field's own space, before the matrix is applied.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int contentWidth = 0, contentHeight = 0;
    int textureWidth = 0, textureHeight = 0;
    int alignment = 0, autosize = 3;
    bool backgroundOn = false, borderOn = false;
    uint32_t backgroundColour = 0, borderColour = 0, textColour = 0;
    float fontHeight = 0;
    // The highest 1-based first line at which the last page still fills the box; 1 when the whole
    // text fits.
    int maxScroll = 1;
};

struct Mask {
    bool isText;
    void* object;
    // Copied when the mask is added, because the list is drawn again later, when the host's matrix
    // belongs to something else.
    float matrix[6];
};

struct Font {
    port::font::Face* face = nullptr;
    std::string english, japanese; // family names, UTF-8
    std::string alias;             // the name the host gave the slot
};

class HostDraw final : public VexDrawHost {
  public:
    // The display list's matrix, then the stage's place on the screen.
    void SetMatrix(const float m[6]) override {
        // The stage offset is added before the scale, so it counts in stage units: with scale 2,
        // offset 10 and m[4] 5 the shift on the screen is 2 * (5 + 10) = 30.
        matrix[0] = stage[0] * m[0];
        matrix[2] = stage[0] * m[2];
        matrix[4] = stage[0] * (m[4] + stage[2]);
        matrix[1] = stage[1] * m[1];
        matrix[3] = stage[1] * m[3];
        matrix[5] = stage[1] * (m[5] + stage[3]);
    }
    void SetColourTransform(const float c[8]) override { std::memcpy(colour, c, sizeof colour); }
    void DrawShape(void* geometry, int mode) override;
    // Null clears the bounds. They serve a single control, since RenderCustomControl drops them
    // again.
    void SetCustomControlBounds(const float* bounds) override {
        hasControlBounds = bounds != nullptr;
        if (bounds) std::memcpy(controlBounds, bounds, sizeof controlBounds);
    }
    void RenderCustomControl(const char* type, const char* target, void*,
                             const char* properties) override;
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    // Four multipliers in the order alpha, red, green, blue, then four offsets in the same order.
    // These defaults leave a colour as it is.
    float colour[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    float stage[4] = {1, 1, 0, 0}; // scale x, scale y, offset x, offset y
    bool hasControlBounds = false;
    float controlBounds[4] = {};
};

// Every quad of the text renderings and the masks goes through the native "TextureVex" render
// method, bound once to this block of variables.
struct QuadMethod {
    bool tried = false;
    bool ready = false;
    QVGL::RenderMethod* method = nullptr;
    // The array is bound to the addresses of members below, so this block must not move once
    // ReadyQuads has run.
    QVGL::DrawArray array{};
    QVGL::GeoPrimState state{};
    uint32_t parameters[4] = {};
    Matrix44 textureMatrix{};
    float modulator[4] = {1, 1, 1, 1};
    float translate[4] = {0, 0, 0, 0};
    float diffuse[4] = {1, 1, 1, 1};
    QuadVertex vertices[4] = {};
    // Two triangles that share the diagonal from corner 0 to corner 2.
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    // The plain white 8x8 texture of untextured quads.
    TextTexture white;
};

struct DrawState {
    bool running = false;
    QVGL::ViewPort* viewport = nullptr;
    float screenWidth = 640, screenHeight = 480; // used when there is no viewport
    std::vector<Font> fonts;
    TextSlot* slots = nullptr;
    int slotCount = 0;
    TextTexture deferred[kDeferredLists][kDeferredPerList] = {};
    int deferredCount[kDeferredLists] = {};
    int currentList = 0;
    Mask masks[kMaxMasks] = {};
    int maskCount = 0;
    bool skipMaskClear = false;
    HostDraw host;
    QuadMethod quads;
};
// Null before VexHostDraw_start and after VexHostDraw_stop. Helpers such as DrawQuad and
// MaskChange use it unchecked, so a new entry point has to test it first.
DrawState* g_draw = nullptr;

std::string FamilyName(port::font::Face*, const void* data, size_t size, uint16_t language);

uint32_t Channel(float value) {
    // Written this way round so that NaN also ends as 0 and never reaches the integer conversion.
    // Other values round to the nearest step: 0.5 gives 128.
    if (!(value > 0)) return 0;
    if (value >= 1) return 255;
    return uint32_t(value * 255.0f + 0.5f);
}

// The colour a quad's vertices carry so that, once the method has multiplied it by the colour
// transform's multipliers, the transform's offsets are in it too (exact where a multiplier is
// not 0).
uint32_t WithOffsets(uint32_t argb) {
    const float* c = g_draw->host.colour;
    const float in[4] = {float(argb >> 24) / 255.0f, float((argb >> 16) & 0xFF) / 255.0f,
                         float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f};
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const float m = c[k], o = c[4 + k];
        // Dividing the offset by the multiplier cancels the later multiplication. With input 0.5,
        // multiplier 0.5 and offset 0.25 the vertex carries 1.0, and 1.0 * 0.5 equals 0.5 * 0.5 +
        // 0.25. At multiplier 0 the division is impossible and the offset is left out.
        out = out << 8 | Channel(m > 0.0f ? in[k] + o / m : in[k]);
    }
    return out;
}

void Through(const float m[6], float x, float y, float* ox, float* oy) {
    *ox = m[0] * x + m[2] * y + m[4];
    *oy = m[1] * x + m[3] * y + m[5];
}

gpu::Device* Gpu() {
    return QVGL::Device::Get();
}

// The texture record goes before the shape it was made from. The reset at the end makes a second
// call on the same holder harmless, and a shape without a record is handled too, as MakeTexture
// needs when the record fails.
void FreeTexture(TextTexture* texture) {
    if (texture->tar) {
        texture->tar->Release();
        QVGL::Free(texture->tar, sizeof(QVGL::TAR));
    }
    if (texture->shape) SHAPE_free(texture->shape);
    *texture = TextTexture();
}

// A 4444 shape of the given 16-bit pixels (row by row) and its texture record.
TextTexture MakeTexture(int width, int height, const std::vector<uint16_t>& pixels) {
    TextTexture t;
    t.shape = SHAPE_createSingle(width, height, 16, 0, 0);
    if (!t.shape) return t;
    SHAPE_setType(t.shape, SHAPE_4444);
    uint8_t* out = SHAPE_pixels(t.shape);
    // The shape's rows are stepped by its own pitch in bytes, while the source pixels are packed
    // at exactly width per row.
    const int pitch = SHAPE_getPitch(t.shape);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SHAPE_wr16(out + size_t(y) * size_t(pitch) + 2 * size_t(x),
                       pixels[size_t(y) * size_t(width) + size_t(x)]);
    t.tar = QVGL::TAR::CreateFromShape(t.shape);
    if (!t.tar) FreeTexture(&t);
    return t;
}

// The setup runs on the first call, and later calls return its stored outcome. Because tried is
// set before the work, a failure lasts until the host is stopped and started again, and it is
// traced once instead of for each quad.
bool ReadyQuads() {
    QuadMethod& q = g_draw->quads;
    if (q.tried) return q.ready;
    q.tried = true;
    q.method = static_cast<QVGL::RenderMethod*>(CAGE_alloc(sizeof(QVGL::RenderMethod)));
    QVGL::RenderMethod* parent = QVGL::RenderMethod::BuiltIn("TextureVex");
    if (!q.method || !parent) {
        VexHost_trace("Vex: the text render method cannot be made: text is not drawn\n");
        return false;
    }
    // The built-ins are prepared when the device is made; a device made before the render layer
    // was installed left them unprepared.
    if (!parent->pcodeToUse) QVGL::RenderMethod::PrepareAll();
    QVGL::RenderMethod::InitFromParent(q.method, parent);
    q.array.Init();
    q.state.SetDefaults();
    q.state.SetPrimitiveType(4);
    q.state.SetAlphaTestEnable(0);
    MATRIX_identity(&q.textureMatrix);
    // The chain stops at the first binding that fails, and the loop below carries the failure on,
    // so a single test covers them together.
    bool bound = q.array.SetRenderMethod(q.method) && q.array.SetDrawInfoVariable("Parameters") &&
                 q.array.SetIndexCountVariable("Indices") && q.array.SetPrimType(4) != 0;
    // Bound by address: DrawQuad later rewrites the values in place without binding them again.
    // "Texture" is missing here because it changes from quad to quad.
    const struct {
        const char* name;
        const void* data;
        uint32_t elementSize;
    } variables[] = {
        {"State", &q.state, 0},
        {"MVPMatrix", &QVGL::ViewPort::gpModelViewProjectionMatrix, 0},
        {"ColourModulator", q.modulator, 0},
        {"ColourTranslate", q.translate, 0},
        {"MatDiffuseColour", q.diffuse, 0},
        {"GeomName::TextureMatrix", &q.textureMatrix, 0},
        {"Indices", q.indices, 2},
        {"InterleavedVertices", q.vertices, sizeof(QuadVertex)},
    };
    for (const auto& v : variables)
        bound = bound && q.array.SetUserVariable(v.name, v.data, v.elementSize);
    // 0xFFFF is full strength in each of the four 4-bit channels, so a quad drawn with this
    // texture shows just its vertex colour.
    q.white = MakeTexture(8, 8, std::vector<uint16_t>(64, 0xFFFF));
    if (!bound || !q.white.tar) {
        VexHost_trace("Vex: the text render method cannot be bound: text is not drawn\n");
        return false;
    }
    q.ready = true;
    return true;
}

// The array is released while the method it is bound to still exists, then the method's contents,
// then its memory.
void ReleaseQuads() {
    QuadMethod& q = g_draw->quads;
    if (q.method) {
        q.array.Release();
        QVGL::RenderMethod::Release(q.method);
        CAGE_free(q.method);
        q.method = nullptr;
    }
    FreeTexture(&q.white);
}

// The view and projection of the host's drawing: whole pixels of the viewport, the top-left
// pixel's edge at (0, 0). Under the device's convention pixel centres lie on whole coordinates,
// hence the half-pixel shift.
class PixelSpace {
  public:
    // Swaps the library's global matrices for the pixel projection; the destructor puts them back.
    // The instance therefore has to live until the draw call is done.
    PixelSpace()
        : view_(QVGL::ViewPort::gpViewMatrix), projection_(QVGL::ViewPort::gpProjectionMatrix),
          viewProjection_(QVGL::ViewPort::gpViewProjectionMatrix) {
        float x = 0, y = 0, w = g_draw->screenWidth, h = g_draw->screenHeight, minZ = 0, maxZ = 1;
        if (g_draw->viewport) g_draw->viewport->GetViewport(&x, &y, &w, &h, &minZ, &maxZ);
        // An empty viewport would otherwise divide by zero in the rows below.
        w = w > 0 ? w : 1;
        h = h > 0 ? h : 1;
        // Points are row vectors, so the shift is in the last row. With a width of 640, x = 0 maps
        // to -1 - 1/640 and x = 640 to 1 - 1/640, both half a pixel to the left of the viewport's
        // edges; y runs downwards through the negative scale.
        const float rows[4][4] = {
            {2 / w, 0, 0, 0}, {0, -2 / h, 0, 0}, {0, 0, 1, 0}, {-1 - 1 / w, 1 + 1 / h, 0, 1}};
        // Methods take either the product or the view and the projection apart.
        MATRIX_identity(&QVGL::ViewPort::gpViewMatrix);
        std::memcpy(QVGL::ViewPort::gpProjectionMatrix.m, rows, sizeof rows);
        std::memcpy(QVGL::ViewPort::gpViewProjectionMatrix.m, rows, sizeof rows);
    }
    ~PixelSpace() {
        QVGL::ViewPort::gpViewMatrix = view_;
        QVGL::ViewPort::gpProjectionMatrix = projection_;
        QVGL::ViewPort::gpViewProjectionMatrix = viewProjection_;
    }

  private:
    Matrix44 view_, projection_, viewProjection_;
};

// The display list's 2-D matrix as a world matrix that flattens every point to depth z.
Matrix44 WorldOf(const float m[6], float z) {
    Matrix44 world{};
    // The zero third row discards the depth of the incoming point, and the last row adds z in its
    // place, so a model's own depth cannot affect the mask test.
    const float rows[4][4] = {
        {m[0], m[1], 0, 0}, {m[2], m[3], 0, 0}, {0, 0, 0, 0}, {m[4], m[5], z, 1}};
    std::memcpy(world.m, rows, sizeof rows);
    return world;
}

// A rectangle of the box (pixel edges) through the matrix, in a colour, textured with a text
// texture whose top-left lies at the box's (or the plain white one). As a mask it writes depth
// everywhere it covers and no colour.
enum class QuadKind { Content, Mask, MaskReset };
void DrawQuad(const float m[6], float x0, float y0, float x1, float y1, uint32_t argb,
              QuadKind kind, const TextSlot* textured = nullptr) {
    if (!Gpu() || !ReadyQuads()) return;
    const bool mask = kind != QuadKind::Content;
    QuadMethod& q = g_draw->quads;
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const uint32_t colour = mask ? 0xFFFFFFFFu : WithOffsets(argb);
    // The texture coordinates start out as the box's pixel positions; the texture matrix below
    // turns them into texture space.
    for (int k = 0; k < 4; ++k)
        q.vertices[k] = {xs[k], ys[k], 0, colour, xs[k], ys[k]};
    // The matrix keeps its values from the last quad, so it is reset first. A plain quad can leave
    // it at identity, since the white texture is the same everywhere.
    MATRIX_identity(&q.textureMatrix);
    if (textured) {
        // Box pixels to texels: the box's top-left is (0, 0), the texture's sides are 1.
        const float w = float(textured->textureWidth), h = float(textured->textureHeight);
        // With x0 = 10 and a texture 128 wide, the vertex at x = 74 gets 74/128 - 10/128 = 0.5,
        // the middle of the texture.
        q.textureMatrix.m[0][0] = 1 / w;
        q.textureMatrix.m[1][1] = 1 / h;
        q.textureMatrix.m[2][0] = -float(textured->x0) / w;
        q.textureMatrix.m[2][1] = -float(textured->y0) / h;
    }
    for (int k = 0; k < 4; ++k) {
        q.modulator[k] = mask ? 1.0f : g_draw->host.colour[k];
        q.translate[k] = mask ? 0.0f : g_draw->host.colour[4 + k];
    }
    // The method takes its colour constants as red, green, blue, alpha.
    std::rotate(q.modulator, q.modulator + 1, q.modulator + 4);
    std::rotate(q.translate, q.translate + 1, q.translate + 4);
    // A content quad tests depth but does not write it, so the pattern left by the masks survives
    // for the content that follows. A mask quad ignores what is there and overwrites it.
    q.state.SetDepthTestMethod(mask ? kDepthAlways : kDepthLessEqual);
    q.state.SetZWriteEnable(mask ? 1 : 0);
    q.state.SetTransparencyMethod(mask ? 0 : 1);
    q.state.SetTextureEnable(1);
    QVGL::TAR* tar = textured && textured->texture.tar ? textured->texture.tar : q.white.tar;
    // Stays in force until the function returns, so the draw below runs in pixel space.
    PixelSpace pixels;
    // This is a setting of the whole device, so it has to be switched back after the draw;
    // otherwise later draws would leave no colour on the screen.
    if (mask) Gpu()->SetRenderState(gpu::RS_COLORWRITEENABLE, 0);
    q.array.Lock();
    q.array.SetUserVariable("Texture", tar, 0);
    q.array.Unlock();
    q.array.SetMatrix(WorldOf(m, kind == QuadKind::Content ? kContentZ
                                 : kind == QuadKind::Mask  ? kMaskZ
                                                           : kMaskResetZ));
    q.array.Draw(4, 6);
    if (mask) Gpu()->SetRenderState(gpu::RS_COLORWRITEENABLE, 0xF);
}

// Background, text and border are painted in this order, so the border lies on top of the text.
// Each part goes through the current colour transform in DrawQuad.
void DrawText(TextSlot* slot, const float m[6], int mode) {
    const float x0 = float(slot->x0), y0 = float(slot->y0);
    const float x1 = float(slot->x1), y1 = float(slot->y1);
    if (mode != 0) {
        // As a mask, a field covers its box.
        DrawQuad(m, x0, y0, x1, y1, 0xFFFFFFFFu, QuadKind::Mask);
        return;
    }
    if (slot->backgroundOn) DrawQuad(m, x0, y0, x1, y1, slot->backgroundColour, QuadKind::Content);
    // White leaves the texels as they are: the text colour is already in the texture, with the
    // glyph coverage as its alpha.
    if (slot->texture.tar) DrawQuad(m, x0, y0, x1, y1, 0xFFFFFFFFu, QuadKind::Content, slot);
    if (slot->borderOn) {
        // A one-pixel outline inside the box's edges.
        const uint32_t c = slot->borderColour;
        DrawQuad(m, x0, y0, x1, y0 + 1, c, QuadKind::Content);
        DrawQuad(m, x0, y1 - 1, x1, y1, c, QuadKind::Content);
        DrawQuad(m, x0, y0, x0 + 1, y1, c, QuadKind::Content);
        DrawQuad(m, x1 - 1, y0, x1, y1, c, QuadKind::Content);
    }
}

// The primitive state of each of a model's instances ("State"), or null.
QVGL::GeoPrimState* StateOf(QVGL::VariableBlock* block) {
    // The list of variable names may belong to a parent method, so the search climbs until it
    // finds one and looks at no more than four methods. A name's position in that list is also the
    // position of its data in the block's slots.
    const QVGL::RenderMethod* method = block->instance;
    const Ptr32<const char>* names = nullptr;
    for (int hops = 0; method && !names && hops < 4; ++hops) {
        names = method->variableNames ? method->variableNames.get() : nullptr;
        if (!names) method = method->parent.get();
    }
    for (int i = 0; names && names[i]; ++i)
        if (std::strcmp(names[i].get(), "State") == 0)
            return static_cast<QVGL::GeoPrimState*>(const_cast<void*>(block->slots[i].data));
    return nullptr;
}

// A shape's model drawn in the viewport's pixels. As a mask its states test depth always and
// write it, and no colour is written.
void DrawModel(void* object, const float m[6], bool mask) {
    if (!object || !Gpu()) return;
    auto* model = static_cast<QVGL::Model*>(object);
    struct Saved {
        QVGL::GeoPrimState* state;
        uint32_t test;
        int32_t write;
    };
    std::vector<Saved> saved;
    if (mask) {
        // A model's depth settings are in the primitive states of its instances, so a mask has to
        // change each of them before the draw. Instances without a "State" are passed over.
        QVGL::forEachInstanceWord(model, [&](uint32_t, uint32_t, uint32_t* word) {
            // The model stores its pointers as 32-bit words, which have to be turned back into
            // addresses before use.
            auto* block = Ptr32<QVGL::VariableBlock>::fromWord(*word);
            QVGL::GeoPrimState* state = block ? StateOf(block) : nullptr;
            if (!state) return;
            saved.push_back({state, state->depthTestMethod, state->depthWrite});
            state->SetDepthTestMethod(kDepthAlways);
            state->SetZWriteEnable(1);
        });
        Gpu()->SetRenderState(gpu::RS_COLORWRITEENABLE, 0);
    }
    {
        // The viewport's sphere test is of its 3-D camera, not of these pixels.
        QVGL::ViewPort* viewport = g_draw->viewport;
        // Switched off for this draw and put back afterwards, because the viewport goes on being
        // used with its own camera.
        const auto culling = viewport ? viewport->sphereCulling : 0;
        if (viewport) viewport->sphereCulling = 0;
        PixelSpace pixels;
        model->Draw(WorldOf(m, mask ? kMaskZ : kContentZ));
        if (viewport) viewport->sphereCulling = culling;
    }
    if (mask) {
        Gpu()->SetRenderState(gpu::RS_COLORWRITEENABLE, 0xF);
        for (const Saved& s : saved) {
            s.state->depthTestMethod = kDepthLessEqual;
            s.state->depthWrite = s.write;
        }
    }
}

// The depth pattern is drawn anew from the whole list, since it does not record which masks cover
// a pixel and so one of them cannot be taken out alone. The areas add up: content shows where at
// least one mask has written its depth.
void RebuildMasks() {
    if (!Gpu()) return;
    if (g_draw->maskCount == 0) {
        // With an empty list a cleared buffer lets content through everywhere. A host that set
        // VEX_setSkipMaskClear keeps its depth buffer untouched here.
        if (!g_draw->skipMaskClear && g_draw->viewport) g_draw->viewport->Clear(gpu::CLEAR_ZBUFFER);
        return;
    }
    // Reset the whole viewport to "outside every mask", then open each mask's area.
    float x = 0, y = 0, w = 640, h = 480, minZ = 0, maxZ = 1;
    if (g_draw->viewport) g_draw->viewport->GetViewport(&x, &y, &w, &h, &minZ, &maxZ);
    // Depth 0 over the whole viewport: content passes nowhere until a mask opens its area.
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    DrawQuad(identity, 0, 0, w, h, 0xFFFFFFFFu, QuadKind::MaskReset);
    for (int i = 0; i < g_draw->maskCount; ++i) {
        const Mask& mask = g_draw->masks[i];
        if (mask.isText)
            DrawText(static_cast<TextSlot*>(mask.object), mask.matrix, 1);
        else
            DrawModel(mask.object, mask.matrix, true);
    }
}

// Mode 1 adds a mask with the current matrix; the other modes that callers pass remove the first
// entry with the same object. Removing an object that is not listed changes nothing in the list,
// but the depth buffer is still rebuilt.
void MaskChange(bool isText, void* object, int mode) {
    if (mode == 1) {
        // A refused mask returns before the rebuild, so the list and the depth buffer stay as they
        // were.
        if (g_draw->maskCount >= kMaxMasks) {
            VexHost_trace("Vex: more than %d masks at once: mask not added\n", kMaxMasks);
            return;
        }
        Mask& mask = g_draw->masks[g_draw->maskCount++];
        mask.isText = isText;
        mask.object = object;
        std::memcpy(mask.matrix, g_draw->host.matrix, sizeof mask.matrix);
    } else {
        for (int i = 0; i < g_draw->maskCount; ++i) {
            if (g_draw->masks[i].object != object) continue;
            // The later entries move down by one: removing index 1 of 4 moves two of them.
            std::memmove(&g_draw->masks[i], &g_draw->masks[i + 1],
                         sizeof(Mask) * size_t(g_draw->maskCount - i - 1));
            --g_draw->maskCount;
            break;
        }
    }
    RebuildMasks();
}

// The control's rectangle goes to the host's slot on the screen: its corners (0, 0) and (width,
// height) through the current matrix, which already places the stage on the screen.
void HostDraw::RenderCustomControl(const char* type, const char* target, void*,
                                   const char* properties) {
    const VexUserFunctions* table = VexHost_table();
    const bool hadBounds = hasControlBounds;
    // The bounds are used up even when the host has no handler, so they cannot carry over to the
    // next control.
    hasControlBounds = false;
    if (!table || !table->RenderCustomControl) return;
    float rect[4];
    if (hadBounds) {
        const float width = controlBounds[2] - controlBounds[0];
        const float height = controlBounds[3] - controlBounds[1];
        Through(matrix, 0, 0, &rect[0], &rect[1]);
        Through(matrix, width, height, &rect[2], &rect[3]);
    }
    // Missing texts become empty ones, but missing bounds arrive as a null rectangle, so the
    // host's function has to test that pointer.
    table->RenderCustomControl(type ? type : "", target ? target : "", hadBounds ? rect : nullptr,
                               properties ? properties : "");
}

// Mode 0 puts the geometry on the screen with the current matrix. Another mode changes the mask
// list instead, and RebuildMasks then draws the shape into the depth buffer.
void HostDraw::DrawShape(void* geometry, int mode) {
    if (mode == 0) {
        DrawModel(geometry, matrix, false);
        return;
    }
    MaskChange(false, geometry, mode);
}

// UTF-8 to 16-bit characters. What 16 bits cannot hold (four-byte sequences) and malformed
// bytes become U+FFFD, so no byte is ever read past the text or misread.
std::vector<uint16_t> ToUtf16(const char* text) {
    std::vector<uint16_t> out;
    const auto* p = reinterpret_cast<const uint8_t*>(text ? text : "");
    while (*p) {
        uint32_t c = *p++;
        int more = 0;
        // The lead byte gives the number of bytes to follow, and its marker bits are masked off.
        // For E3 81 82, c starts as 3, becomes 3 << 6 | 1 = 193 and then 193 << 6 | 2 = 12354,
        // which is U+3042.
        if (c >= 0xF0 && c < 0xF8) {
            c &= 0x07;
            more = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            more = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            more = 1;
        } else if (c >= 0x80) {
            out.push_back(0xFFFD);
            continue;
        }
        bool bad = false;
        for (int k = 0; k < more; ++k) {
            // The closing zero fails this test too, so a sequence cut off by the end of the text
            // stops there. The byte that fails is not consumed and is read again as the start of
            // the next character.
            if ((*p & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            c = c << 6 | (*p++ & 0x3F);
        }
        if (bad || c > 0xFFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        // A no-break space (160) becomes an ordinary space, so BreakLines can break a line at it.
        out.push_back(uint16_t(c == 160 ? 32 : c));
    }
    return out;
}

// Copies the range because the font library reads up to a closing zero, which a part of a longer
// text does not have.
int Measure(port::font::Face* face, const uint16_t* begin, const uint16_t* end, int size) {
    std::vector<uint16_t> piece(begin, end);
    piece.push_back(0);
    int width = 0;
    port::font::measureText(face, piece.data(), size, &width, nullptr);
    return width;
}

struct Line {
    // begin and end are indices into the 16-bit text, with end not included; width is in pixels.
    int begin, end, width;
};

// Breaks the text into lines: at line ends, and with word wrap where the next character would
// reach the available width (at the last space or tab, or inside a word that alone is too wide).
std::vector<Line> BreakLines(port::font::Face* face, const std::vector<uint16_t>& text, int size,
                             bool wordWrap, int available) {
    std::vector<Line> lines;
    const int n = int(text.size());
    int start = 0;
    // Letting start equal n gives an empty text one empty line, so there is at least one line to
    // lay out.
    while (start <= n) {
        int end = start;
        int lastBreak = -1;
        while (end < n && text[size_t(end)] != '\n' && text[size_t(end)] != '\r') {
            // Measures from the start of the line through the current character. The end > start
            // test accepts the first character however wide it is; without it a very narrow box
            // would never get past that character.
            if (wordWrap &&
                Measure(face, &text[size_t(start)], &text[size_t(end)] + 1, size) >= available &&
                end > start) {
                // With 10-pixel characters and 60 available, "ab cdefg" reaches the limit at "e"
                // and falls back to the space, so the lines are "ab" and "cdefg". With no blank to
                // fall back to, the word is cut before the current character.
                if (lastBreak > start) end = lastBreak;
                break;
            }
            if (text[size_t(end)] == ' ' || text[size_t(end)] == '\t') lastBreak = end;
            ++end;
        }
        Line line{start, end, 0};
        line.width = end > start ? Measure(face, &text[size_t(start)],
                                           &text[size_t(start)] + (end - start), size)
                                 : 0;
        lines.push_back(line);
        if (end >= n) break;
        if (text[size_t(end)] == '\r') {
            // A carriage return followed by a line feed counts as one line end.
            start = end + 1;
            if (start < n && text[size_t(start)] == '\n') ++start;
        } else if (text[size_t(end)] == '\n') {
            start = end + 1;
        } else {
            start = end;
            // The blanks at a wrap belong to neither line, so the next line starts with a word.
            while (start < n && (text[size_t(start)] == ' ' || text[size_t(start)] == '\t'))
                ++start;
        }
        // A line end at the very end of the text opens one more, empty line: "a" followed by a
        // line feed counts as two lines.
        if (start >= n && (text[size_t(end)] == '\n' || text[size_t(end)] == '\r')) {
            lines.push_back({n, n, 0});
            break;
        }
    }
    return lines;
}

// Draws the lines that fit from the scroll line (1-based; the last page when it is beyond it)
// into the coverage: each at the margin, or right-aligned (alignment 1) or centred (2).
void DrawLines(port::font::Face* face, const std::vector<uint16_t>& text,
               const std::vector<Line>& lines, int size, int lineHeight, int boxWidth, int visible,
               int scroll, int alignment, uint8_t* coverage, int pitch, int rows) {
    const int total = int(lines.size());
    const int maxScroll = std::max(1, total - visible + 1);
    int first = std::max(1, scroll);
    if (first > maxScroll) first = maxScroll;
    for (int k = 0; k < visible && first - 1 + k < total; ++k) {
        const Line& line = lines[size_t(first - 1 + k)];
        int pen = kMargin;
        // The pen position that leaves one margin at the right. In a 100-pixel box a 40-pixel line
        // gets 100 - 40 - 2 = 58; centred it starts at 2 + 56 / 2 = 30, with 30 pixels free on
        // each side.
        const int room = boxWidth - line.width - kMargin;
        if (alignment == 1) pen = room;
        if (alignment == 2) pen = kMargin + (room - kMargin) / 2;
        std::vector<uint16_t> piece(text.begin() + line.begin, text.begin() + line.end);
        piece.push_back(0);
        port::font::drawText(face, piece.data(), size, coverage, pitch, rows, pen,
                             kMargin + k * lineHeight, nullptr, nullptr);
    }
}

// The smallest power of two that is not below v, held between 2 and 16384: 100 gives 128. Since a
// larger v is cut to 16384, CreateTextRendering also limits its row width to the texture's.
int PowerOfTwo(int v) {
    int p = 2;
    while (p < v && p < (1 << 14))
        p <<= 1;
    return p;
}

// Takes the texture over, so the caller has to drop its own copy. It goes on the current list, the
// one FlushDeferredTextures reached last and will reach again after the others.
void QueueTexture(TextTexture texture) {
    if (!texture.shape && !texture.tar) return;
    const int list = g_draw->currentList;
    if (g_draw->deferredCount[list] >= kDeferredPerList) {
        VexHost_trace("Vex: more than %d text textures released in one frame: freed at once\n",
                      kDeferredPerList);
        FreeTexture(&texture);
        return;
    }
    g_draw->deferred[list][g_draw->deferredCount[list]++] = texture;
}

// Two passes, so that a family name in a later font wins over an alias of an earlier one. The
// comparison is exact, case included, and an unknown name falls back to the first font, so the
// list must not be empty.
int FontFor(const char* name) {
    if (!name) return 0;
    for (size_t i = 0; i < g_draw->fonts.size(); ++i)
        if (g_draw->fonts[i].english == name || g_draw->fonts[i].japanese == name) return int(i);
    for (size_t i = 0; i < g_draw->fonts.size(); ++i)
        if (!g_draw->fonts[i].alias.empty() && g_draw->fonts[i].alias == name) return int(i);
    return 0;
}

// Writes the layout back into the request. lineCount receives the highest scroll position, not the
// number of lines: 10 lines with 3 visible give 8. A scroll position beyond that is pulled back to
// it.
void Answer(const TextSlot* slot, VexTextLayoutRequest* request) {
    request->lineCount = slot->maxScroll;
    if (request->scroll > slot->maxScroll) request->scroll = slot->maxScroll;
    request->textWidth = float(slot->contentWidth);
    request->textHeight = float(slot->contentHeight);
}

// These settings are applied when the quads are drawn and are not part of the texture, so they can
// change without rendering the text again.
void CopySettings(TextSlot* slot, const VexTextLayoutRequest* request) {
    slot->backgroundOn = request->backgroundOn != 0;
    slot->borderOn = request->borderOn != 0;
    slot->backgroundColour = request->backgroundColour;
    slot->borderColour = request->borderColour;
}

// Turns the runtime's handle back into a slot. The address must lie in the slot array and the slot
// must be in use, so a handle that was released and not given out again answers null.
TextSlot* SlotOf(void* rendering) {
    if (!g_draw || !rendering) return nullptr;
    auto* slot = static_cast<TextSlot*>(rendering);
    const std::ptrdiff_t at = slot - g_draw->slots;
    return at >= 0 && at < g_draw->slotCount && slot->inUse ? slot : nullptr;
}

// The big-endian 16-bit family name of the "name" table for platform 3, encoding 1, as UTF-8.
std::string FamilyName(port::font::Face*, const void* data, size_t size, uint16_t language) {
    const auto* b = static_cast<const uint8_t*>(data);
    // A read beyond the font's data gives 0 instead of touching memory outside it, so a cut-off
    // font usually just fails to match.
    auto u16 = [&](size_t at) { return at + 2 <= size ? uint16_t(b[at] << 8 | b[at + 1]) : 0; };
    auto u32 = [&](size_t at) {
        return at + 4 <= size ? uint32_t(u16(at)) << 16 | u16(at + 2) : 0u;
    };
    const uint16_t tables = u16(4);
    for (uint16_t t = 0; t < tables; ++t) {
        // The table directory follows a 12-byte header with 16 bytes for each table; the table's
        // own position is found 8 bytes into its entry.
        const size_t record = 12 + size_t(t) * 16;
        if (u32(record) != 0x6E616D65u) continue; // "name"
        const size_t at = u32(record + 8);
        const uint16_t count = u16(at + 2), strings = u16(at + 4);
        for (uint16_t i = 0; i < count; ++i) {
            // Name records of 12 bytes follow the name table's 6-byte header. The text position in
            // a record counts from the start of the string area, hence the sum of three parts
            // below.
            const size_t r = at + 6 + size_t(i) * 12;
            if (u16(r) != 3 || u16(r + 2) != 1 || u16(r + 4) != language || u16(r + 6) != 1)
                continue;
            const size_t length = u16(r + 8), offset = at + strings + u16(r + 10);
            std::string out;
            // Each character takes two bytes. The loop ends at the record's length, after 128
            // characters or at the end of the data, whichever comes first.
            for (size_t k = 0; k + 1 < length && k < 256 && offset + k + 2 <= size; k += 2) {
                const uint16_t c = u16(offset + k);
                // The number of UTF-8 bytes depends on the range: 0x3042 takes the last branch and
                // becomes E3 81 82.
                if (c < 0x80) {
                    out += char(c);
                } else if (c < 0x800) {
                    out += char(0xC0 | (c >> 6));
                    out += char(0x80 | (c & 0x3F));
                } else {
                    out += char(0xE0 | (c >> 12));
                    out += char(0x80 | ((c >> 6) & 0x3F));
                    out += char(0x80 | (c & 0x3F));
                }
            }
            return out;
        }
    }
    return std::string();
}

} // namespace

bool VexHostDraw_start(QVGL::ViewPort* viewport, const VexFontTable* fonts, int textSlots) {
    // A second start without a stop in between is refused and leaves the running host as it is.
    if (g_draw) return false;
    g_draw = new (std::nothrow) DrawState();
    if (!g_draw) return false;
    g_draw->viewport = viewport;
    g_draw->slots = new (std::nothrow) TextSlot[size_t(textSlots)];
    g_draw->slotCount = textSlots;
    if (!g_draw->slots) {
        // Stop copes with the missing slots and sets g_draw back to null, without which a later
        // start would be refused.
        VexHostDraw_stop();
        return false;
    }
    for (int i = 0; fonts && i < fonts->count && i < kVexMaxFonts; ++i) {
        const char* why = nullptr;
        port::font::Face* face = port::font::load(fonts->data[i], fonts->size[i], &why);
        if (!face) {
            VexHost_trace("Vex: UI font %d cannot be used: %s\n", i, why ? why : "unknown");
            // A font that cannot be loaded is passed over, so a position in g_draw->fonts can be
            // lower than the one in the host's table.
            continue;
        }
        Font font;
        font.face = face;
        // 1033 and 1041 select the English and the Japanese name record, so FontFor can find the
        // font by either name.
        font.english = FamilyName(face, fonts->data[i], fonts->size[i], 1033);
        font.japanese = FamilyName(face, fonts->data[i], fonts->size[i], 1041);
        if (fonts->alias[i]) font.alias = fonts->alias[i];
        g_draw->fonts.push_back(font);
    }
    g_draw->running = true;
    return true;
}

// Frees the waiting textures at once, without going through the remaining flushes, so no draw may
// still be using them. Textures have no destructor and have to be freed by hand before the slots
// and the state are deleted.
void VexHostDraw_stop() {
    if (!g_draw) return;
    for (int list = 0; list < kDeferredLists; ++list)
        for (int i = 0; i < g_draw->deferredCount[list]; ++i)
            FreeTexture(&g_draw->deferred[list][i]);
    for (int i = 0; g_draw->slots && i < g_draw->slotCount; ++i)
        FreeTexture(&g_draw->slots[i].texture);
    ReleaseQuads();
    for (Font& font : g_draw->fonts)
        port::font::release(font.face);
    delete[] g_draw->slots;
    delete g_draw;
    g_draw = nullptr;
}

bool VexHostDraw_hasFonts() {
    return g_draw && !g_draw->fonts.empty();
}

// The index counts the fonts that were loaded. The text belongs to the font entry and is valid
// until the host stops; it is empty when the font has no English family name.
const char* VexHostDraw_fontName(int font) {
    if (!g_draw || font < 0 || size_t(font) >= g_draw->fonts.size()) return nullptr;
    return g_draw->fonts[size_t(font)].english.c_str();
}

void* CreateTextRendering(VexTextLayoutRequest* request) {
    if (!g_draw || !request || g_draw->fonts.empty()) return nullptr;
    TextSlot* previous = SlotOf(request->previous);
    // Without kNewTexture the earlier rendering is kept and just the settings and the answers are
    // renewed. With it a second slot is taken while the previous one stays in use until
    // ReleaseTextRendering, so replacing a text needs a free slot.
    if (!(request->changeFlags & VexTextChange::kNewTexture) && previous) {
        if (!(request->changeFlags & VexTextChange::kAutosize)) CopySettings(previous, request);
        Answer(previous, request);
        return previous;
    }
    TextSlot* slot = nullptr;
    for (int i = 0; i < g_draw->slotCount; ++i)
        if (!g_draw->slots[i].inUse) {
            slot = &g_draw->slots[i];
            break;
        }
    if (!slot) {
        VexHost_trace("Vex: all %d text renderings are in use: text not drawn\n",
                      g_draw->slotCount);
        return nullptr;
    }
    // Text is rendered at its own size whatever its height.
    const int size = std::max(1, std::min(512, int(request->fontHeight)));
    port::font::Face* face = g_draw->fonts[size_t(FontFor(request->font))].face;
    int boxWidth = int(request->bounds[2] - request->bounds[0]);
    int boxHeight = int(request->bounds[3] - request->bounds[1]);
    const std::vector<uint16_t> text = ToUtf16(request->text);
    int lineHeight = 0;
    const uint16_t space[2] = {' ', 0};
    // Measured on a single space, so the line height depends on font and size but not on the text.
    // It is raised to at least 1 because it is a divisor further down.
    port::font::measureText(face, space, size, nullptr, &lineHeight);
    lineHeight = std::max(1, lineHeight);
    const bool wrap = request->wordWrap != 0;
    std::vector<Line> lines =
        BreakLines(face, text, size, wrap, std::max(1, boxWidth - 2 * kMargin));
    int widest = 0;
    for (const Line& line : lines)
        widest = std::max(widest, line.width);
    const int textHeight = int(lines.size()) * lineHeight;
    int contentWidth = std::max(0, boxWidth), contentHeight = std::max(0, boxHeight);
    // An autosize other than 3 fits the field to its text: two lines of 12 pixels with the widest
    // at 50 give 54 by 28, margins included. With word wrap the width stays, as the lines were
    // broken to fit it. The new bounds go back to the caller in the request.
    if (request->autosize != 3) {
        const int measuredWidth = wrap ? boxWidth : widest + 2 * kMargin;
        const int measuredHeight = textHeight + 2 * kMargin;
        request->bounds[2] = request->bounds[0] + float(measuredWidth);
        request->bounds[3] = request->bounds[1] + float(measuredHeight);
        boxWidth = measuredWidth;
        boxHeight = measuredHeight;
        contentWidth = measuredWidth;
        contentHeight = measuredHeight;
    }
    const int textureWidth = PowerOfTwo(contentWidth), textureHeight = PowerOfTwo(contentHeight);
    // Coverage, then the 4444 texture in the text colour.
    std::vector<uint8_t> coverage(size_t(textureWidth) * size_t(textureHeight), 0);
    // At least one line counts as visible, even in a box lower than a line. A height of 40 with
    // 12-pixel lines gives (40 - 4) / 12 = 3.
    const int visible = std::max(1, (boxHeight - 2 * kMargin) / lineHeight);
    const int total = int(lines.size());
    const int maxScroll = std::max(1, total - visible + 1);
    DrawLines(face, text, lines, size, lineHeight, boxWidth, visible, request->scroll,
              request->alignment, coverage.data(),
              std::min(textureWidth, std::max(1, contentWidth)), textureHeight);
    // The coverage in the text colour, as 4444 pixels.
    const uint32_t c = request->textColour;
    // Keeps the upper four bits of each colour channel: 0xFF8040 becomes 0xF84.
    const uint16_t rgb =
        uint16_t(((c >> 20) & 0xF) << 8 | ((c >> 12) & 0xF) << 4 | ((c >> 4) & 0xF));
    // Must equal the pitch given to DrawLines, or the rows would be read askew. The coverage is
    // packed at the content's width, while the texels are laid out at the texture's.
    const int pitch = std::min(textureWidth, std::max(1, contentWidth));
    std::vector<uint16_t> pixels(size_t(textureWidth) * size_t(textureHeight), 0);
    for (int y = 0; y < textureHeight; ++y)
        for (int x = 0; x < pitch; ++x) {
            const uint8_t a = coverage[size_t(y) * size_t(pitch) + size_t(x)];
            // The upper four bits of the coverage become the alpha: with the colour 0xF84, a
            // coverage of 200 (0xC8) gives 0xCF84.
            pixels[size_t(y) * size_t(textureWidth) + size_t(x)] = uint16_t((a >> 4) << 12 | rgb);
        }
    TextTexture texture;
    // Without a device the slot is still filled and the layout answered; DrawText then finds no
    // texture and leaves the text out.
    if (Gpu()) texture = MakeTexture(textureWidth, textureHeight, pixels);
    *slot = TextSlot();
    slot->inUse = true;
    slot->texture = texture;
    slot->x0 = int(request->bounds[0]);
    slot->y0 = int(request->bounds[1]);
    slot->x1 = slot->x0 + boxWidth;
    // The box stops two pixels above the field's bottom edge.
    slot->y1 = slot->y0 + boxHeight - 2;
    slot->contentWidth = contentWidth;
    slot->contentHeight = contentHeight;
    slot->textureWidth = textureWidth;
    slot->textureHeight = textureHeight;
    slot->alignment = request->alignment;
    slot->autosize = request->autosize;
    slot->fontHeight = request->fontHeight;
    slot->maxScroll = maxScroll;
    slot->textColour = request->textColour;
    CopySettings(slot, request);
    Answer(slot, request);
    return slot;
}

// Lays text out as CreateTextRendering does, but into the caller's buffer, without a slot, a
// texture or autosize. The result is reset before the checks, so it holds its defaults after a
// false answer.
bool RasteriseText(const VexRasterRequest& request, VexRasterResult* result) {
    if (result) *result = VexRasterResult();
    if (!g_draw || g_draw->fonts.empty() || !request.coverage || request.pitch < 1 ||
        request.rows < 1 || request.boxWidth < 1 || request.boxHeight < 1)
        return false;
    const int size = std::max(1, std::min(512, int(request.fontHeight)));
    port::font::Face* face = g_draw->fonts[size_t(FontFor(request.font))].face;
    const std::vector<uint16_t> text = ToUtf16(request.text);
    int lineHeight = 0;
    const uint16_t space[2] = {' ', 0};
    port::font::measureText(face, space, size, nullptr, &lineHeight);
    lineHeight = std::max(1, lineHeight);
    const std::vector<Line> lines =
        BreakLines(face, text, size, request.wordWrap, std::max(1, request.boxWidth - 2 * kMargin));
    const int visible = std::max(1, (request.boxHeight - 2 * kMargin) / lineHeight);
    DrawLines(face, text, lines, size, lineHeight, request.boxWidth, visible, request.scroll,
              request.alignment, request.coverage, request.pitch, request.rows);
    if (result) {
        result->maxScroll = std::max(1, int(lines.size()) - visible + 1);
        // Takes in the lines outside the visible page too, so widest and textHeight describe the
        // whole text.
        for (const Line& line : lines)
            result->widest = std::max(result->widest, line.width);
        result->textHeight = int(lines.size()) * lineHeight;
    }
    return true;
}

// Does nothing without kNewTexture, matching CreateTextRendering, which hands the same slot back
// in that case. The texture passes to the queue before the slot is reset, since the reset alone
// would lose it.
void ReleaseTextRendering(void* rendering, uint32_t changeFlags) {
    TextSlot* slot = SlotOf(rendering);
    if (!slot || !(changeFlags & VexTextChange::kNewTexture)) return;
    QueueTexture(slot->texture);
    *slot = TextSlot();
}

void DrawTextRendering(void* rendering, int mode) {
    TextSlot* slot = SlotOf(rendering);
    if (!slot) return;
    // Mask changes go through even without a device, so the list stays complete; a released handle
    // was already turned away above.
    if (mode != 0) {
        MaskChange(true, slot, mode);
        return;
    }
    if (Gpu()) DrawText(slot, g_draw->host.matrix, 0);
}

int VexHostDraw_renderingsInUse() {
    int n = 0;
    for (int i = 0; g_draw && i < g_draw->slotCount; ++i)
        n += g_draw->slots[i].inUse ? 1 : 0;
    return n;
}

// Counts the lists together, so a queued texture is included until the flush that frees it.
int VexHostDraw_texturesWaiting() {
    int n = 0;
    for (int list = 0; g_draw && list < kDeferredLists; ++list)
        n += g_draw->deferredCount[list];
    return n;
}

// Answers the shape with the pixels, not the texture record. The slot goes on owning it, and it is
// null for a rendering made without a device.
const void* VexHostDraw_texture(const void* rendering) {
    const TextSlot* slot = SlotOf(const_cast<void*>(rendering));
    return slot ? slot->texture.shape : nullptr;
}

void FlushDeferredTextures() {
    if (!g_draw) return;
    // Steps on first and then empties the list it reaches, the one filled longest ago. A texture
    // queued in list 0 outlives the flushes that reach 1 and 2 and is freed when the third comes
    // back to 0. Without regular calls the current list fills up, and QueueTexture then frees
    // textures at once.
    g_draw->currentList = (g_draw->currentList + 1) % kDeferredLists;
    const int list = g_draw->currentList;
    for (int i = 0; i < g_draw->deferredCount[list]; ++i)
        FreeTexture(&g_draw->deferred[list][i]);
    g_draw->deferredCount[list] = 0;
}

// Takes effect with the next SetMatrix, since the matrix already set is not worked out again.
void VexHostDraw_setStageTransform(float scaleX, float scaleY, float offsetX, float offsetY) {
    if (!g_draw) return;
    const float stage[4] = {scaleX, scaleY, offsetX, offsetY};
    std::memcpy(g_draw->host.stage, stage, sizeof stage);
}

void VexHostDraw_setScreenSize(float width, float height) {
    // A size that is not positive is ignored and the earlier one stays in force.
    if (!g_draw || width <= 0 || height <= 0) return;
    g_draw->screenWidth = width;
    g_draw->screenHeight = height;
}

void VEX_setSkipMaskClear(bool skip) {
    if (g_draw) g_draw->skipMaskClear = skip;
}

// The object is part of g_draw, so the pointer must not be used after VexHostDraw_stop.
VexDrawHost* VexHostDraw_host() {
    return g_draw ? &g_draw->host : nullptr;
}

// Uses the matrix set last, stage placement included, so the result is in screen pixels. Before
// the host is started the point comes back unchanged.
void TransformPoint(float x, float y, float* outX, float* outY) {
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    Through(g_draw ? g_draw->host.matrix : identity, x, y, outX, outY);
}
