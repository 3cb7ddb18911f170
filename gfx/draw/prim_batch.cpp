/*
 * Collects vertices in a memory array and draws them in one call when the array nears capacity,
 * the primitive type or texture changes, or a batch ends with something that cannot wait. The
 * shared template holds the queue, render state and texture stage; the untextured and textured
 * classes add their vertex format and their own Flush. Init comes first, then Create, since
 * vertices added without an array are ignored. Flush applies state and stages, sends the
 * transforms, draws and empties the queue, and the adding code relies on that emptying to start
 * again at index 0.
 */
#include "gfx/draw/prim_batch.h"

#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/viewport.h"
#include "gfx/render/buffer_manager.h"
#include "gfx/render/pcode_runner.h"
#include "gfx/texture/tar.h"
#include "platform/maths.h"
#include "port/gpu/gpu_device.h"

namespace prim_batch_detail {

using namespace port::gpu;

// Stage 0 of a batch: the diffuse colour alone, or the texture modulated by it.
void setBatchStageZero(QVGL::TextureStageStateBlock& b, bool textured) {
    b.Init();
    // SELECTARG2 passes on the second argument alone, so without a texture the texture argument
    // set below has no effect.
    const uint32_t op = textured ? TOP_MODULATE : TOP_SELECTARG2;
    b.values[0][0] = b.values[4][0] = op;
    b.values[2][0] = b.values[6][0] = TA_TEXTURE;
    b.values[3][0] = b.values[7][0] = TA_DIFFUSE;
    b.lastStage = 0;
}

} // namespace prim_batch_detail

namespace QVGL {

using namespace prim_batch_detail;

// Pointers are cleared here, not freed, so a batch that has been created needs Release before
// another Init.
template <class Vertex, uint32_t Fvf>
void BatchCore<Vertex, Fvf>::initCore(uint32_t stateTexture, uint32_t blendMode) {
    primitiveType_ = PT_POINTLIST;
    state_.SetDefaults();
    state_.SetPrimitiveType(primitiveType_);
    state_.SetTextureEnable(stateTexture);
    state_.SetShading(1);
    state_.SetAlphaBlendMode(blendMode);
    state_.SetCullEnable(0);
    setBatchStageZero(stages_, stateTexture != 0);
    buffer_ = nullptr;
    vertices_ = nullptr;
    count_ = 0;
    MATRIX_identity(&world_);
    created_ = 0;
}

// A repeated call changes nothing, but the first successful one resets the world matrix, so a
// matrix set before it is lost. If either allocation fails, Release gives back the other.
template <class Vertex, uint32_t Fvf> bool BatchCore<Vertex, Fvf>::Create() {
    if (created_) return true;
    const uint32_t bytes = kCapacity * uint32_t(sizeof(Vertex));
    vertices_ = static_cast<Vertex*>(Alloc(bytes, "PrimBatch vertices"));
    buffer_ = CreateDynamicVertexBuffer(1, bytes, sizeof(Vertex), USAGE_WRITEONLY | USAGE_DYNAMIC,
                                        Fvf, nullptr, true, 0);
    if (!vertices_ || !buffer_) {
        Release();
        return false;
    }
    count_ = 0;
    MATRIX_identity(&world_);
    Runner::SwitchOffLightingAndFog();
    created_ = 1;
    return true;
}

// Vertices still queued are dropped, not drawn.
template <class Vertex, uint32_t Fvf> void BatchCore<Vertex, Fvf>::Release() {
    Free(vertices_, kCapacity * uint32_t(sizeof(Vertex)));
    vertices_ = nullptr;
    ReleaseDynamicVertexBuffer(&buffer_);
    count_ = 0;
    created_ = 0;
}

template <class Vertex, uint32_t Fvf> void BatchCore<Vertex, Fvf>::SetPrimType(uint32_t type) {
    if (type == primitiveType_) return;
    // Queued vertices belong to the old type, so they must be drawn before it changes.
    Flush();
    primitiveType_ = type;
    state_.SetPrimitiveType(type);
}

template <class Vertex, uint32_t Fvf> void BatchCore<Vertex, Fvf>::add(const Vertex& v) {
    if (!vertices_) return;
    vertices_[count_++] = v;
    // With three or more free slots nothing needs deciding. Below that, lists flush on a whole
    // primitive: were the capacity 16, triangles would go at 15 vertices and lines at 16, so none
    // is split between draws.
    if (kCapacity - count_ >= 3) return;
    switch (primitiveType_) {
    case PT_TRIANGLELIST:
        if (count_ % 3 == 0) Flush();
        return;
    case PT_LINELIST:
        if (kCapacity - count_ < 2 && count_ % 2 == 0) Flush();
        return;
    case PT_POINTLIST:
        if (count_ == kCapacity) Flush();
        return;
    default:
        break;
    }
    if (count_ != kCapacity) return;
    // A full strip or fan: draw what there is and start the next draw from the vertices the
    // next primitive shares, so that nothing is lost at the seam.
    if (primitiveType_ == PT_LINESTRIP) {
        const Vertex last = vertices_[count_ - 1];
        Flush();
        vertices_[count_++] = last;
    } else if (primitiveType_ == PT_TRIANGLESTRIP) {
        // Copied before Flush, which sets count_ to 0. With a and b put back, the next vertex c
        // forms triangle a, b, c, just as it would have in an unbroken strip.
        const Vertex a = vertices_[count_ - 2], b = vertices_[count_ - 1];
        Flush();
        vertices_[count_++] = a;
        vertices_[count_++] = b;
    } else if (primitiveType_ == PT_TRIANGLEFAN) {
        const Vertex first = vertices_[0], last = vertices_[count_ - 1];
        Flush();
        vertices_[count_++] = first;
        vertices_[count_++] = last;
    } else {
        Flush(); // a type the device refuses still never writes past the buffer
    }
}

// Strips and fans must be drawn here, or the next batch's vertices would join onto them. Points
// and triangle lists may stay queued across batches while three slots remain free.
template <class Vertex, uint32_t Fvf> void BatchCore<Vertex, Fvf>::endCore(bool flushLineLists) {
    const bool strip = primitiveType_ == PT_LINESTRIP || primitiveType_ == PT_TRIANGLESTRIP ||
                       primitiveType_ == PT_TRIANGLEFAN;
    if (kCapacity - count_ < 3 || strip || (flushLineLists && primitiveType_ == PT_LINELIST))
        Flush();
}

template <class Vertex, uint32_t Fvf>
void BatchCore<Vertex, Fvf>::drawCore(bool softwareProcessing) {
    PC::SetSoftwareVertexProcessing(softwareProcessing ? 1 : 0);
    Runner::SwitchOffLightingAndFog();
    Device::SetVertexShaderHandle(Fvf);
    Device::ClearPixelShader();
    state_.Apply();
    stages_.Apply();
}

template <class Vertex, uint32_t Fvf>
void BatchCore<Vertex, Fvf>::SetState(const GeoPrimState& state) {
    state_.Copy(state);
    // The copy brings the source's primitive type with it, so the batch's own is put back.
    state_.SetPrimitiveType(primitiveType_);
}

// The member bodies are only in this source file, so both instantiations are needed for linking.
// The number must describe the vertex struct's layout, as it goes to the device as the vertex
// format.
template class BatchCore<BatchVertex, 0x42>;
template class BatchCore<TexBatchVertex, 0x142>;

// Both batches end their flush the same way: the batch's own transforms, then one draw.
template <class Vertex>
void submitBatch(uint32_t type, const Matrix44& world, Vertex* vertices, uint32_t* count) {
    Device::SetPrimitiveType(type);
    if (port::gpu::Device* device = Device::Get()) {
        device->SetTransform(256, &world.m[0][0]);
        // View and projection are read from the shared slots at draw time, so queued vertices use
        // the matrices current at the flush, not those at AddVertex.
        device->SetTransform(2, &ViewPort::gpViewMatrix.m[0][0]);
        device->SetTransform(3, &ViewPort::gpProjectionMatrix.m[0][0]);
    }
    Runner::ForgetTransforms();
    // The count is in vertices, not primitives; the type was set separately above.
    Device::DrawPrimitiveUP(*count, vertices, sizeof(Vertex));
    *count = 0;
}

// ---- Untextured ----------------------------------------------------------------------------

void PrimBatch::Init() {
    initCore(0, 1);
}
void PrimBatch::AddVertex(float x, float y, float z, float w, uint32_t colour) {
    // The divide happens per vertex before queuing, so x = 4 with w = 2 is stored as 2; w must not
    // be zero.
    add(BatchVertex{x / w, y / w, z / w, colour});
}
void PrimBatch::End() {
    endCore(true);
}
void PrimBatch::Flush() {
    if (count_ == 0) return;
    drawCore(!PC::HasHardwareTransform());
    submitBatch(primitiveType_, world_, vertices_, &count_);
}

// ---- Textured ------------------------------------------------------------------------------

void TexPrimBatch::Init() {
    initCore(1, 0);
    texture_ = nullptr;
}
void TexPrimBatch::SetTexture(TAR* texture) {
    // Queued vertices were meant for the previous texture. The pointer is next used at flush time,
    // so the texture must stay alive until then.
    Flush();
    texture_ = texture;
}
void TexPrimBatch::AddVertex(float x, float y, float z, float w, uint32_t colour, float u, float v,
                             float q) {
    add(TexBatchVertex{x / w, y / w, z / w, colour, u / q, v / q});
}
void TexPrimBatch::End() {
    // Unlike the untextured batch, line lists may stay queued here until a later flush.
    endCore(false);
}
void TexPrimBatch::Flush() {
    if (count_ == 0) return;
    drawCore(!PC::UsesVertexShaders());
    if (texture_) texture_->Bind();
    submitBatch(primitiveType_, world_, vertices_, &count_);
}

} // namespace QVGL
