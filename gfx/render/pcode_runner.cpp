/*
 * Executes render-method programs: RunFrom walks the words, looks up a handler for each operation
 * number and calls it with no arguments. Handlers read their operands through gRegs.pc and their
 * data through gRegs.current or gRegs.base, so the caller fills those registers before a run.
 * Setup operations record textures, render state and base vertex in the registers or send buffers
 * and constants to the device, and the draw operations then combine them with the passes of the
 * effect. The skinning counts, the palette and the cached device states live in globals that
 * outlast a run, so operation order matters across programs too.
 */
#include "gfx/render/pcode_runner.h"

#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/error_report.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/viewport.h"
#include "gfx/effect/ett.h"
#include "gfx/render/buffer_manager.h"
#include "gfx/render/pcode.h"
#include "gfx/render/render_method.h"
#include "port/gpu/gpu_device.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace pcode_runner_detail {

using namespace QVGL;
using namespace QVGL::PCode;
using namespace port::gpu;
using QVGL::IndexBuffer;
using QVGL::VertexBuffer;

// Marks a cached state whose device value is not known, so that the next value sent differs from
// it and goes through.
constexpr uint32_t kUnknown = 0xFFFFFFFFu;

// Starts zeroed. RunFrom sets only pc, so current, base, the counts and the effect have to be
// filled in through Get() before a run.
Runner::Registers gRegs{};

// What the operations last sent to the device. The values hold only while nobody else changes
// these states behind the runner; ResetCaches starts over.
struct Caches {
    uint32_t lighting = kUnknown;
    uint32_t ambient = kUnknown;
    uint32_t fogEnable = kUnknown, fogVertexMode = kUnknown, fogTableMode = kUnknown;
    uint32_t fogStart = kUnknown, fogEnd = kUnknown;
    bool fogComputed = false;
    float fogInputs[6] = {};
    float fogOut[2] = {};
    // 1 while view and projection on the device are the identities sent by opWorldOnly; 0 makes
    // that operation send them again.
    uint8_t transformsSet = 0;
};
Caches gCaches;

// Kept between runs: when the model matrices have not changed, buildPalette leaves it alone and
// the previous entries stay in use.
alignas(16) float gPalette[Runner::kPaletteSize * 16];
GeoPrimState gStateCopy;

// Skinning counts of operation 28.
struct Skinning {
    // Points into the variable's own data, 16 bytes per entry, so that data must stay alive until
    // the palette operation has run.
    const uint8_t* weights = nullptr;
    uint32_t entries = 0;
    // How many entries blend three, two and one bones. The entries are stored in that order.
    uint32_t three = 0, two = 0, one = 0;
};
Skinning gSkin;

// Counted from the header word, so 1 is the first operand.
uint32_t operand(uint32_t k) {
    return gRegs.pc[k];
}
// Addressed by number from the base, unlike gRegs.current, which moves along with the operations
// in RunFrom.
VariableSlot& variable(uint32_t n) {
    return gRegs.base[n];
}
const float* matrixOf(const VariableSlot& slot) {
    return static_cast<const float*>(slot.data);
}
// Float render states travel as the raw bits of the float in a 32-bit word.
uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
port::gpu::Device* device() {
    return QVGL::Device::Get();
}

// Skips the device call when the cached value already matches. The cache takes the new value even
// when there is no device, so it has to be reset once a device is created.
void setRenderState(uint32_t state, uint32_t value, uint32_t& cache) {
    if (cache == value) return;
    cache = value;
    if (device()) device()->SetRenderState(RenderState(state), value);
}

// The two arrays must not overlap: elements are written while others are still to be read.
void transpose(const float* in, float* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = in[r * 4 + c];
}

// ---- Operations ----------------------------------------------------------------------------

void opNop() {}

// Operand 2 counts floats and the device counts registers of four floats, so 16 becomes 4.
void opVsConstant() {
    QVGL::Device::SetVertexShaderConstant(operand(1), gRegs.current->data, operand(2) / 4);
}

// Picks the buffer of the current frame copy. With 3 copies, copy index 1 uses entry 1, while
// index 3 falls back to entry 0, as does a count below 1 (kNone reads as -1). The entry's base
// vertex index is kept for a later indexed draw.
void opStaticStream() {
    auto* table = At<StreamEntry>(operand(SO_BUFFER));
    if (!table) return;
    const int32_t copies = int32_t(operand(SO_COPIES));
    const uint32_t entry = copies < 1 || gRegs.copyIndex >= uint32_t(copies) ? 0 : gRegs.copyIndex;
    gRegs.baseVertexIndex = table[entry].baseVertexIndex;
    QVGL::Device::SetStreamSource(operand(SO_STREAM), table[entry].buffer.get());
}

// Uploads the slot's vertices into a buffer that belongs to the operation itself: its address and
// its capacity in vertices are written back into the program words, so the program must be
// writable and later runs find the buffer again.
void dynamicStream(const VariableSlot& slot) {
    const uint32_t n = slot.count > 0 ? uint32_t(slot.count) : 0;
    const uint32_t stride = operand(SO_STRIDE);
    uint32_t* pc = gRegs.pc;
    auto* vb = At<VertexBuffer>(pc[SO_BUFFER]);
    // Growing reserves four times the need: 100 vertices give a capacity of 400, and later uploads
    // of up to 400 reuse the buffer. If creation fails, the word becomes kNone and the next run
    // tries again.
    if (pc[SO_CAPACITY] < n || !vb) {
        if (vb) ReleaseVertexBuffer(&vb, pc[SO_STREAM]);
        vb = CreateVertexBuffer(n * stride, stride, USAGE_DYNAMIC | USAGE_WRITEONLY, pc[SO_FVF],
                                gRegs.fixedFunction != 0, 4 * n * stride);
        QVGL::Device::ClearStreamCache();
        pc[SO_BUFFER] = vb ? WordOf(vb) : kNone;
        pc[SO_CAPACITY] = 4 * n;
    }
    if (!vb) return;
    // An empty or null slot, or data flagged as unchanged, skips the copy, but the stream is still
    // set below.
    if (gRegs.dataUnchanged == 0 && n && vb->buffer && slot.data) {
        uint8_t* out = nullptr;
        if (vb->buffer->Lock(0, n * stride, &out, 0) == D3D_OK && out) {
            std::memcpy(out, slot.data, size_t(n) * stride);
            vb->buffer->Unlock();
        }
    }
    QVGL::Device::SetStreamSource(pc[SO_STREAM], vb);
}

void opDynamicStream() {
    dynamicStream(*gRegs.current);
}
void opDynamicStreamVar() {
    dynamicStream(variable(operand(SO_VARIABLE)));
}

void opStaticIndices() {
    QVGL::Device::SetIndexBuffer(At<IndexBuffer>(operand(IO_BUFFER)));
}

// Operand 1 is the size of one index in bytes: 300 indices of 2 bytes need 600. A buffer at least
// that long is reused; otherwise one of four times the size, here 2400, replaces it and its
// address goes into word 2. That is not the IO_BUFFER position that opStaticIndices reads.
void opDynamicIndices() {
    const VariableSlot& slot = *gRegs.current;
    const uint32_t count = slot.count > 0 ? uint32_t(slot.count) : 0;
    const uint32_t size = operand(1) * count;
    uint32_t* pc = gRegs.pc;
    auto* ib = At<IndexBuffer>(pc[2]);
    auto upload = [&] {
        if (gRegs.dataUnchanged == 0 && ib && ib->buffer && size && slot.data) {
            uint8_t* out = nullptr;
            // The whole content is rewritten, so the old one can be discarded and the device need
            // not wait for draws that still use it.
            if (ib->buffer->Lock(0, size, &out, LOCK_DISCARD) == D3D_OK && out) {
                std::memcpy(out, slot.data, size);
                ib->buffer->Unlock();
            }
        }
    };
    if (ib && ib->length >= size) {
        upload();
        QVGL::Device::SetIndexBuffer(ib);
        return;
    }
    if (ib) DestroyIndexBuffer(&ib);
    ib = CreateIndexBuffer(4 * size, gRegs.fixedFunction != 0, USAGE_DYNAMIC | USAGE_WRITEONLY);
    QVGL::Device::InvalidateIndices();
    pc[2] = ib ? WordOf(ib) : kNone;
    upload();
    QVGL::Device::SetIndexBuffer(ib);
}

// Operand 2 is the byte distance between frame copies: with 64 and copy index 2 the stage gets
// data + 128. Null data clears the stage. Stages from 8 up are ignored because stageTextures has
// eight places. Nothing reaches the device until the effect's pass takes the array.
void opTexture() {
    const uint32_t stage = operand(1);
    if (stage >= 8) return;
    const auto* data = static_cast<const uint8_t*>(gRegs.current->data);
    gRegs.stageTextures[stage] = data ? data + size_t(operand(2)) * gRegs.copyIndex : nullptr;
}

void opRenderState() {
    gRegs.renderState = static_cast<GeoPrimState*>(const_cast<void*>(gRegs.current->data));
}

// Selects the runner's own copy, so what is written through gRegs.renderState afterwards does not
// land in the caller's state. With null data the copy keeps its former content and is still
// selected.
void opCopyRenderState() {
    if (const auto* state = static_cast<const GeoPrimState*>(gRegs.current->data))
        gStateCopy.Copy(*state);
    gRegs.renderState = &gStateCopy;
}

// Sends the matrix transposed as four registers. A null matrix leaves the registers as they were.
void opVsMatrix() {
    const float* m = matrixOf(*gRegs.current);
    if (!m) return;
    float t[16];
    transpose(m, t);
    QVGL::Device::SetVertexShaderConstant(operand(1), t, 4);
}

void opPsMatrix() {
    const float* m = matrixOf(*gRegs.current);
    if (!m) return;
    float t[16];
    transpose(m, t);
    QVGL::Device::SetPixelShaderConstant(operand(1), t, 4);
}

void opPsConstant() {
    QVGL::Device::SetPixelShaderConstant(operand(1), gRegs.current->data, operand(2) / 4);
}

// Without an effect the pass count stays 0, so the draw loops do not run at all.
uint32_t beginTechnique() {
    uint32_t passes = 0;
    if (gRegs.effect) gRegs.effect->BeginTechnique(&passes, gRegs.renderState, gRegs.stageTextures);
    return passes;
}

// The effect goes first because it is handed the render state; Apply then sends the state as the
// effect left it.
void beginPass(uint32_t i) {
    if (gRegs.effect) gRegs.effect->ApplyPass(i, gRegs.renderState, gRegs.stageTextures);
    if (gRegs.renderState) gRegs.renderState->Apply();
}

uint32_t primitivesFrom(uint32_t n) {
    uint32_t primitives = 0;
    QVGL::Device::PrimitiveCount(QVGL::Device::GetPrimitiveType(), n, &primitives);
    return primitives;
}

// Given takes the primitive count from the registers; Vertices and IndexedIndices derive it from
// the vertex or index count and the current primitive type.
enum class Draw { Given, Vertices, IndexedGiven, IndexedIndices };

void draw(Draw kind) {
    switch (kind) {
    case Draw::Given:
        QVGL::Device::DrawPrimitive(0, gRegs.vertexCount, gRegs.primitiveCount);
        break;
    case Draw::Vertices:
        QVGL::Device::DrawPrimitive(0, gRegs.vertexCount, primitivesFrom(gRegs.vertexCount));
        break;
    case Draw::IndexedGiven:
        // Indices and base vertex have only been recorded by earlier calls, so they are applied
        // right before the indexed draw.
        QVGL::Device::ApplyIndices();
        QVGL::Device::DrawIndexedPrimitive(0, gRegs.vertexCount, 0, gRegs.indexCount,
                                           gRegs.primitiveCount);
        break;
    case Draw::IndexedIndices:
        QVGL::Device::ApplyIndices();
        QVGL::Device::DrawIndexedPrimitive(0, gRegs.vertexCount, 0, gRegs.indexCount,
                                           primitivesFrom(gRegs.indexCount));
        break;
    }
}

// Draws the same streams and constants once per pass; the operations before this one have already
// set them up. Use group when passes need their own setup.
void drawPerPass(Draw kind) {
    const bool indexed = kind == Draw::IndexedGiven || kind == Draw::IndexedIndices;
    if (indexed) QVGL::Device::SetBaseVertexIndex(gRegs.baseVertexIndex);
    const uint32_t passes = beginTechnique();
    for (uint32_t i = 0; i < passes; ++i) {
        beginPass(i);
        draw(kind);
    }
}

void opDraw() {
    drawPerPass(Draw::Given);
}
void opDrawIndexed() {
    drawPerPass(Draw::IndexedGiven);
}
void opDrawVertices() {
    drawPerPass(Draw::Vertices);
}
void opDrawIndices() {
    drawPerPass(Draw::IndexedIndices);
}

// Runs a nested program before each pass. A pass body ends at OP_PASS_END or at a 0 word, and the
// next body begins after the end word. With the header at word 0, operations in words 1 to 5 and a
// one-word OP_PASS_END at 6, pass 1 starts at word 7. The group's own length must span all bodies,
// or RunFrom would execute them again. gRegs.current does not move inside, so nested operations
// that use it all see the group's slot.
void group(Draw kind, bool indexed) {
    uint32_t* saved = gRegs.pc;
    uint32_t* body = saved + 1;
    const uint32_t passes = beginTechnique();
    for (uint32_t i = 0; i < passes; ++i) {
        gRegs.pc = body;
        while (*gRegs.pc != 0 && OpOf(*gRegs.pc) != OP_PASS_END && LengthOf(*gRegs.pc) != 0) {
            Runner::HandlerOf(OpOf(*gRegs.pc))();
            gRegs.pc += LengthOf(*gRegs.pc);
        }
        // Comes after the nested operations because a stream operation among them may have changed
        // the base vertex index.
        if (indexed) QVGL::Device::SetBaseVertexIndex(gRegs.baseVertexIndex);
        // Also after the body, so that textures and render state chosen there take part in this
        // pass.
        beginPass(i);
        draw(kind);
        // A 0 word has length 0, so the next pass would find it again, run no operations and draw
        // with the setup it inherits.
        body = gRegs.pc + LengthOf(*gRegs.pc);
    }
    // RunFrom reads the group's length through gRegs.pc to find the next operation, so it must
    // point at the header again.
    gRegs.pc = saved;
}

void opGroup() {
    group(Draw::Given, false);
}
void opGroupIndexed() {
    group(Draw::IndexedGiven, true);
}
void opGroupVertices() {
    group(Draw::Vertices, false);
}
void opGroupIndices() {
    group(Draw::IndexedIndices, true);
}

// ---- Palettes and skinning -----------------------------------------------------------------

bool buildPalette() {
    // Returns true only when the palette was rebuilt. Unchanged matrices return false, and callers
    // then leave the earlier palette and constants in place. OP_SKIN_COUNTS must have run before
    // this.
    if (!QVGL::Device::GetModelMatricesChanged() || !gSkin.weights) return false;
    const float* m = matrixOf(*gRegs.current);
    const uint32_t matrices = gRegs.current->count > 0 ? uint32_t(gRegs.current->count) : 0;
    const uint32_t total = gSkin.three + gSkin.two + gSkin.one;
    if (!m || total > Runner::kPaletteSize || total > gSkin.entries) {
        ReportError(0, "INTERNAL ERROR: a skinning palette of %u entries does not fit %u\n", total,
                    Runner::kPaletteSize);
        return false;
    }
    for (uint32_t k = 0; k < total; ++k) {
        // Only the first 12 of the 16 bytes are read: up to three words, each holding a weight and
        // a bone number.
        const uint8_t* entry = gSkin.weights + size_t(k) * 16;
        uint32_t bits[3];
        std::memcpy(bits, entry, 12);
        // With three = 2 and two = 3, entries 0 and 1 blend three bones, 2 to 4 blend two, and the
        // rest take one.
        const uint32_t used = k < gSkin.three ? 3 : k < gSkin.three + gSkin.two ? 2 : 1;
        float* out = gPalette + size_t(k) * 16;
        // Bone numbers are checked before the entry is written, since they index straight into the
        // matrix array.
        for (uint32_t w = 0; w < used; ++w)
            if ((bits[w] & 0xFF) >= matrices) {
                ReportError(0, "INTERNAL ERROR: bone %u outside the %u matrices\n", bits[w] & 0xFF,
                            matrices);
                return false;
            }
        // A single bone counts in full, so its weight bits are ignored. The matrix is stored
        // transposed here, unlike the blended entries below.
        if (used == 1) {
            transpose(m + size_t(bits[0] & 0xFF) * 16, out);
            continue;
        }
        std::memset(out, 0, 64);
        for (uint32_t w = 0; w < used; ++w) {
            // The low byte of the float is given up for the bone number: 0x3F000005 is weight 0.5
            // (0x3F000000) on bone 5. The weight loses only its lowest mantissa bits.
            const uint32_t weightBits = bits[w] & 0xFFFFFF00u;
            float weight;
            std::memcpy(&weight, &weightBits, 4);
            const float* bone = m + size_t(bits[w] & 0xFF) * 16;
            for (int e = 0; e < 16; ++e)
                out[e] += weight * bone[e];
        }
    }
    return true;
}

// Uploads four registers per entry, and operand 2 caps the number: 96 allows at most 24 entries.
void opPalette() {
    if (!buildPalette()) return;
    const uint32_t entries = gSkin.entries < operand(2) / 4 ? gSkin.entries : operand(2) / 4;
    QVGL::Device::SetVertexShaderConstant(operand(1), gPalette, 4 * entries);
}

// Prepares the palette for opSkinnedStream, which skins on the processor; nothing is uploaded.
// Only the blended entries are transposed, because buildPalette already stored the single-bone
// ones that way.
void opSkinPalette() {
    if (!buildPalette()) return;
    float t[16];
    for (uint32_t k = 0; k < gSkin.three + gSkin.two; ++k) {
        transpose(gPalette + size_t(k) * 16, t);
        std::memcpy(gPalette + size_t(k) * 16, t, 64);
    }
}

void opSkinCounts() {
    gSkin.weights = static_cast<const uint8_t*>(gRegs.current->data);
    gSkin.entries = gRegs.current->count > 0 ? uint32_t(gRegs.current->count) : 0;
    gSkin.three = operand(1);
    gSkin.two = operand(2);
    gSkin.one = operand(3);
}

// Skins the vertices on the processor into a shared dynamic buffer. This happens only when the
// model matrices changed; otherwise the vertices appended last time are drawn again through the
// base index kept in SO_BASE. The palette must already be built by opSkinPalette.
void opSkinnedStream() {
    uint32_t* pc = gRegs.pc;
    auto* vb = At<DynamicVertexBuffer>(pc[SO_BUFFER]);
    if (!vb) return;
    const uint32_t fvf = pc[SO_FVF];
    const uint32_t stride = pc[SO_STRIDE];
    const uint32_t count = pc[SO_COUNT];
    const int32_t copies = int32_t(pc[SO_COPIES]);
    const auto* duplicate = At<const uint8_t>(pc[SO_DUPLICATE]);
    if (QVGL::Device::GetModelMatricesChanged() && duplicate) {
        const bool hasNormals = (fvf & FVF_NORMAL) != 0;
        const PCCaps* caps = PC::GetCurrentCaps();
        // Fixed-function drawing on a device without hardware lights has no use for normals, so
        // skinning them is skipped.
        const bool noLights =
            gRegs.fixedFunction && caps && caps->deviceCaps.MaxActiveLights == 0 && hasNormals;
        const uint32_t record = DuplicateRecordBytes(fvf);
        const bool skinNormals = hasNormals && !noLights;
        // The colours come from the vertices, where relighting leaves them lit (the copy keeps
        // them unlit).
        const bool colours = (fvf & FVF_DIFFUSE) && hasNormals;
        const auto* lit = colours ? At<const uint8_t>(pc[SO_DATA]) : nullptr;
        const uint32_t copy = copies < 0 ? 0 : gRegs.copyIndex;
        // The duplicate holds the frame copies one after another: copy 1 of 100 vertices with
        // 32-byte records starts at byte 3200. A negative copy count means there is a single copy.
        const uint8_t* source = duplicate + size_t(copy) * count * record;
        uint8_t* out = nullptr;
        const uint32_t base = vb->LockAppend(count * stride, &out, vb->source, gRegs.copyIndex);
        if (out) {
            for (uint32_t v = 0; v < count; ++v) {
                const uint8_t* s = source + size_t(v) * record;
                float p[3];
                uint32_t bone;
                std::memcpy(p, s, 12);
                // The word after the position is a palette index, not a coordinate. In the output
                // its place is taken by the transformed w.
                std::memcpy(&bone, s + 12, 4);
                if (bone >= Runner::kPaletteSize) bone = 0;
                const float* m = gPalette + size_t(bone) * 16;
                float r[4];
                // Row vector times matrix with w taken as 1, so elements 12 to 15 are added as the
                // translation row.
                for (int c = 0; c < 4; ++c)
                    r[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
                uint8_t* d = out + size_t(v) * stride;
                std::memcpy(d, r, 16);
                if (skinNormals) {
                    float n[3];
                    std::memcpy(n, s + 16, 12);
                    float q[3];
                    // A normal is a direction, so the translation row is left out. The result is
                    // not normalised again.
                    for (int c = 0; c < 3; ++c)
                        q[c] = n[0] * m[c] + n[1] * m[4 + c] + n[2] * m[8 + c];
                    std::memcpy(d + 16, q, 12);
                    if (!lit) std::memcpy(d + 28, s + 28, 4);
                }
                if (lit) std::memcpy(d + 28, lit + size_t(v) * stride + 28, 4);
            }
            vb->Unlock();
        }
        // Stored in the program so that later runs with unchanged matrices can find these
        // vertices.
        pc[SO_BASE] = base;
    }
    gRegs.baseVertexIndex = pc[SO_BASE] == kNone ? 0 : pc[SO_BASE];
    QVGL::Device::SetStreamSource(pc[SO_STREAM], vb);
}

// ---- Transforms, lights, factor --------------------------------------------------------------

void setTransform(uint32_t kind, const float* m) {
    // The kinds are Direct3D transform numbers: 2 view, 3 projection, 16 and up texture stages,
    // 256 world. A null matrix keeps the transform that is set.
    if (device() && m) device()->SetTransform(kind, m);
}

void opWorld() {
    setTransform(256, matrixOf(variable(operand(1))));
    // Makes the next opWorldOnly send its identity view and projection again.
    gCaches.transformsSet = 0;
}
void opView() {
    setTransform(2, matrixOf(variable(operand(1))));
    gCaches.transformsSet = 0;
}
void opProjection() {
    setTransform(3, matrixOf(variable(operand(1))));
    gCaches.transformsSet = 0;
}
void opTextureTransform() {
    // The stage is part of the operation number: 55 is stage 2, transform kind 18.
    const uint32_t stage = OpOf(*gRegs.pc) - OP_TEXTURE_TRANSFORM0;
    setTransform(16 + stage, matrixOf(variable(operand(1))));
}
// With identity view and projection, the world matrix carries the whole way to clip space. The
// identities are sent once and remembered, so a series of such objects costs one transform each.
void opWorldOnly() {
    setTransform(256, matrixOf(variable(operand(1))));
    if (gCaches.transformsSet == 0) {
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        setTransform(3, kIdentity);
        setTransform(2, kIdentity);
        gCaches.transformsSet = 1;
    }
}

// Rounds to nearest, so 0.5 gives 128. Expects 0 to 1; the mask wraps larger values instead of
// clamping them.
uint32_t toByte(float v) {
    return uint32_t(std::lround(v * 255.0f)) & 0xFF;
}

// The light variable holds directions by component (x of light i at i, y at 4 + i, z at 8 + i),
// then three RGBA colours from 12 and the ambient colour from 24. Light 1 thus reads 1, 5, 9 and
// 16 to 19. There is room for three lights, hence the limit.
void opLighting() {
    const uint32_t enable = operand(2);
    setRenderState(RS_LIGHTING, enable, gCaches.lighting);
    if (!enable) return;
    const float* l = static_cast<const float*>(variable(operand(1)).data);
    if (!l) return;
    const uint32_t ambient =
        toByte(l[27]) << 24 | toByte(l[24]) << 16 | toByte(l[25]) << 8 | toByte(l[26]);
    setRenderState(RS_AMBIENT, ambient, gCaches.ambient);
    const PCCaps* caps = PC::GetCurrentCaps();
    uint32_t limit = caps ? caps->deviceCaps.MaxActiveLights : 0;
    if (limit > 3) limit = 3;
    for (uint32_t i = 0; i < limit && device(); ++i) {
        Light light{};
        light.Type = LIGHT_DIRECTIONAL;
        light.Diffuse = ColorValue{l[12 + 4 * i], l[13 + 4 * i], l[14 + 4 * i], l[15 + 4 * i]};
        // Negated because Direct3D wants the direction in which the light travels, while the
        // variable points the opposite way.
        light.Direction[0] = -l[i];
        light.Direction[1] = -l[4 + i];
        light.Direction[2] = -l[8 + i];
        device()->SetLight(i, &light);
    }
}

// Packs RGBA floats as ARGB. Unlike toByte this truncates, so 0.5 gives 127.
void opTextureFactor() {
    const float* c = static_cast<const float*>(variable(operand(1)).data);
    if (!c) return;
    auto channel = [](float v) { return uint32_t(int32_t(v * 255.0f)) & 0xFF; };
    QVGL::Device::SetTextureFactor(channel(c[3]) << 24 | channel(c[0]) << 16 | channel(c[1]) << 8 |
                                   channel(c[2]));
}

// ---- Technique header ----------------------------------------------------------------------

void techniqueFog(bool fixedFunction) {
    // Fixed-function techniques get fog through device states; shader techniques get it as
    // constants, with the device's fog modes switched off. Without a PCDisplay as the current
    // target, fog is turned off.
    auto* display = dynamic_cast<PCDisplay*>(Context::GetCurrentTarget());
    const uint32_t enable = display ? display->GetFogEnable() : 0;
    setRenderState(RS_FOGENABLE, enable, gCaches.fogEnable);
    if (!enable || !display) return;
    const PCCaps* caps = PC::GetCurrentCaps();
    const bool negate = caps && (caps->quirks & 0x80);
    float start = display->GetFogStart(), end = display->GetFogEnd();
    if (fixedFunction) {
        setRenderState(RS_FOGVERTEXMODE, display->GetFogVertexMode(), gCaches.fogVertexMode);
        setRenderState(RS_FOGTABLEMODE, display->GetFogTableMode(), gCaches.fogTableMode);
        // With W fog the device compares eye distances, so start and end are used directly.
        // Otherwise they must be converted to projected depth, which needs the viewport.
        if (caps && (caps->deviceCaps.RasterCaps & PRASTERCAPS_WFOG)) {
            if (negate) start = -start, end = -end;
        } else {
            ViewPort* viewport = display->GetCurrentViewPort();
            if (!viewport) return;
            const float inputs[6] = {viewport->GetNear(),
                                     viewport->GetFar(),
                                     viewport->GetAspect(),
                                     viewport->GetFieldOfView(),
                                     start,
                                     end};
            // Same inputs mean the same start and end, which were already sent, so the projection
            // is not repeated.
            if (gCaches.fogComputed && std::memcmp(inputs, gCaches.fogInputs, sizeof inputs) == 0)
                return;
            gCaches.fogComputed = true;
            std::memcpy(gCaches.fogInputs, inputs, sizeof inputs);
            const Vector3 points[2] = {{0, 0, start - inputs[0]}, {0, 0, end - inputs[0]}};
            Vector4 out[2];
            MatrixTransformPoints(&ViewPort::gpProjectionMatrix, 2, points, out);
            // The perspective divide gives the depth value; a w of 0 yields 0 instead of a
            // division by zero.
            start = out[0].w != 0.0f ? out[0].z / out[0].w : 0.0f;
            end = out[1].w != 0.0f ? out[1].z / out[1].w : 0.0f;
            if (negate) start = -start, end = -end;
        }
        setRenderState(RS_FOGSTART, floatBits(start), gCaches.fogStart);
        setRenderState(RS_FOGEND, floatBits(end), gCaches.fogEnd);
        return;
    }
    float* fog = RenderMethodConstants::gFogParameters;
    // The pair gives a linear factor d * fog[0] + fog[1], which is (end - d) / (end - start). With
    // start 10 and end 50 they are -0.025 and 1.25: 1 at distance 10, 0.5 at 30, 0 at 50. Equal
    // distances keep the former pair, as the division would fail.
    if (end != start) {
        fog[0] = -1.0f / (end - start);
        fog[1] = end / (end - start);
    }
    const uint32_t mode = display->GetFogVertexMode();
    // 1.442695 is 1 / ln 2, which turns a power of e into a power of 2 for exponential fog. The
    // squared mode below uses its square root, because the product is squared later.
    if (mode == 1) fog[3] = display->GetFogDensity() * 1.442695f;
    if (mode == 2) fog[3] = display->GetFogDensity() * 1.2011224f;
    if (gCaches.fogVertexMode != 0) setRenderState(RS_FOGVERTEXMODE, 0, gCaches.fogVertexMode);
    if (gCaches.fogTableMode != 0) setRenderState(RS_FOGTABLEMODE, 0, gCaches.fogTableMode);
}

// Opens a technique and has to come before its other operations, since fixedFunction decides how
// buffers are created, how skinning treats normals and which fog path is used.
void opTechnique() {
    const PCCaps* caps = PC::GetCurrentCaps();
    // On the chips matched here each texture stage is set back to the coordinate set of its own
    // number.
    if (caps && device() &&
        (caps->chipKey == 0x104A0010u || (caps->chipKey & 0x80860000u) == 0x80860000u))
        for (uint32_t i = 0; i < 8; ++i)
            device()->SetTextureStageState(i, TSS_TEXCOORDINDEX, i);
    // Lighting left on by an earlier technique must not leak into this one; opLighting turns it on
    // again where it is wanted.
    if (gCaches.lighting == 1) setRenderState(RS_LIGHTING, 0, gCaches.lighting);
    gRegs.fixedFunction = operand(1);
    // Fixed-function techniques need hardware transform and the others need vertex shaders; where
    // the device lacks it, vertices are processed in software.
    const bool hardware =
        gRegs.fixedFunction ? PC::HasHardwareTransform() : PC::UsesVertexShaders();
    PC::SetSoftwareVertexProcessing(hardware ? 0 : 1);
    techniqueFog(gRegs.fixedFunction != 0);
    // Techniques whose streams set no base vertex then draw from 0, not from the previous
    // technique's value.
    gRegs.baseVertexIndex = 0;
}

using Handler = Runner::Handler;

// Starts with the no-op everywhere, so numbers without a handler, OP_PASS_END among them, are
// stepped over by their length.
struct Table {
    Handler handlers[OP_COUNT];
    Table() {
        for (Handler& h : handlers)
            h = &opNop;
        for (uint32_t op : {2u, 30u, 31u, 46u})
            handlers[op] = &opVsConstant;
        handlers[OP_STATIC_STREAM] = &opStaticStream;
        handlers[OP_DYNAMIC_STREAM] = &opDynamicStream;
        handlers[OP_STATIC_INDICES] = &opStaticIndices;
        handlers[OP_DYNAMIC_INDICES] = &opDynamicIndices;
        handlers[OP_TEXTURE] = handlers[OP_TEXTURE_B] = &opTexture;
        handlers[OP_RENDER_STATE] = &opRenderState;
        handlers[OP_VS_MATRIX] = handlers[OP_VS_MATRIX_B] = &opVsMatrix;
        handlers[OP_DRAW] = &opDraw;
        handlers[OP_DRAW_INDEXED] = handlers[OP_DRAW_INDEXED_B] = &opDrawIndexed;
        // The processor forms share one handler, and the B forms lie 18 numbers higher: 19 to 21
        // and 37 to 39.
        for (uint32_t op = OP_PALETTE; op <= OP_PALETTE_3DNOW; ++op)
            handlers[op] = handlers[op + 18] = &opPalette;
        for (uint32_t op = OP_SKIN_PALETTE; op <= OP_SKIN_PALETTE_3DNOW; ++op)
            handlers[op] = handlers[op + 18] = &opSkinPalette;
        handlers[OP_SKIN_COUNTS] = &opSkinCounts;
        handlers[OP_COPY_RENDER_STATE] = &opCopyRenderState;
        handlers[OP_DRAW_VERTICES] = &opDrawVertices;
        handlers[OP_DRAW_INDICES] = handlers[OP_DRAW_INDICES_B] = &opDrawIndices;
        handlers[OP_LIGHTING] = &opLighting;
        handlers[OP_WORLD] = &opWorld;
        handlers[OP_VIEW] = &opView;
        for (uint32_t op = OP_TEXTURE_TRANSFORM0; op < OP_TEXTURE_TRANSFORM0 + 8; ++op)
            handlers[op] = &opTextureTransform;
        handlers[OP_PROJECTION] = &opProjection;
        handlers[OP_WORLD_ONLY] = &opWorldOnly;
        handlers[OP_GROUP] = &opGroup;
        handlers[OP_GROUP_INDEXED] = &opGroupIndexed;
        handlers[OP_GROUP_VERTICES] = &opGroupVertices;
        handlers[OP_GROUP_INDICES] = &opGroupIndices;
        handlers[OP_TECHNIQUE] = &opTechnique;
        handlers[OP_PS_MATRIX] = handlers[OP_PS_MATRIX + 1] = &opPsMatrix;
        handlers[OP_PS_CONSTANT] = handlers[OP_PS_CONSTANT + 1] = &opPsConstant;
        handlers[OP_SKINNED_STREAM] = &opSkinnedStream;
        handlers[OP_DYNAMIC_STREAM_VAR] = &opDynamicStreamVar;
        handlers[OP_TEXTURE_FACTOR] = &opTextureFactor;
    }
};
// Filled during static initialisation, so programs must not be run from static constructors in
// other files.
const Table gTable;

} // namespace pcode_runner_detail

namespace QVGL::Runner {

using namespace pcode_runner_detail;

Registers& Get() {
    return gRegs;
}
void SetCopyIndex(uint32_t copy) {
    gRegs.copyIndex = copy;
}
uint32_t GetCopyIndex() {
    return gRegs.copyIndex;
}
// The range check keeps a number beyond the table from reading past its end.
Handler HandlerOf(uint32_t op) {
    return op < OP_COUNT ? gTable.handlers[op] : &opNop;
}
// The length is read after the handler returns, so a handler must leave gRegs.pc on its own header
// and keep that word intact. With advance set, each operation consumes one slot, even a no-op, so
// slots and operations must line up.
void RunFrom(uint32_t* pc, bool advance) {
    gRegs.pc = pc;
    // A word of length 0 that is not the end would never advance: it ends the run too.
    while (*gRegs.pc != 0 && LengthOf(*gRegs.pc) != 0) {
        HandlerOf(OpOf(*gRegs.pc))();
        gRegs.pc += LengthOf(*gRegs.pc);
        if (advance) gRegs.current += 1;
    }
}
float* Palette() {
    return gPalette;
}
void ResetCaches() {
    gCaches = Caches{};
}
void SwitchOffLightingAndFog() {
    if (gCaches.lighting != 0) setRenderState(RS_LIGHTING, 0, gCaches.lighting);
    if (gCaches.fogEnable != 0) setRenderState(RS_FOGENABLE, 0, gCaches.fogEnable);
}
// Only the flag for the identity view and projection is dropped; the next opWorldOnly then sends
// both again.
void ForgetTransforms() {
    gCaches.transformsSet = 0;
}

} // namespace QVGL::Runner
