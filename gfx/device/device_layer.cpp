/*
 * Sits between the renderer and the Direct3D device and drops state calls that would set what is
 * already set. A shared state record remembers what was last sent, and setters compare against it
 * before calling the device. Index buffers take two steps: the setters only note the wanted buffer
 * and base, and ApplyIndices sends them, so it must run before an indexed draw. Draws add to
 * running counters, and code that frees a buffer or resets the device must tell this layer to
 * forget its cached bindings. The library's replaceable allocation functions live here too.
 */
#include "gfx/device/device_layer.h"

#include "gfx/core/cage.h"
#include "gfx/render/buffer_manager.h"
#include "port/gpu/gpu_device.h"

#include <cstdlib>

namespace device_layer_detail {

using port::gpu::PrimitiveType;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Mirrors the device as far as this layer has set it. Buffers are remembered by the address of
// their record, so a freed record must be forgotten before its address is reused.
struct State {
    port::gpu::Device* device = nullptr;
    uint32_t primitiveType = 0;
    uint32_t pixelShader = 0;
    uint32_t vertexShader = 0;
    // The wanted index buffer and base, which the device does not know about until ApplyIndices.
    QVGL::IndexBuffer* pendingIndices = nullptr;
    uint32_t pendingBase = 0;
    QVGL::VertexBuffer* streams[16] = {};
    // The applied index buffer: none until SetIndices was sent.
    bool appliedNone = true;
    QVGL::IndexBuffer* appliedIndices = nullptr;
    uint32_t appliedBase = kNone;
    // Starts as opaque white, Direct3D's default, so setting 0xFFFFFFFF first sends nothing.
    uint32_t textureFactor = kNone;
    uint8_t modelMatricesChanged = 1;
    uint32_t vertices = 0, primitives = 0, drawCalls = 0;
    uint32_t vertexShaderChanges = 0, pixelShaderChanges = 0, streamChanges = 0;
};

State gState;
QVGL::AllocFunction gAlloc = &QVGL::DefaultAlloc;
QVGL::FreeFunction gFree = &QVGL::DefaultFree;

// Divisor and subtrahend of the primitive count, by primitive type.
struct CountRow {
    uint32_t divisor, subtrahend;
};
// Indexed by Direct3D primitive type, with row 0 as filler. Twelve vertices give (12 - 0) / 3 = 4
// primitives as a triangle list (type 4) and (12 - 2) / 1 = 10 as a strip (type 5).
constexpr CountRow kCounts[7] = {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {3, 0}, {1, 2}, {1, 2}};

// Returns the number of draws since the counters were last reset, which the draw functions pass on
// as their success value.
int32_t count(uint32_t vertexCount, uint32_t primitiveCount) {
    gState.vertices += vertexCount;
    gState.primitives += primitiveCount;
    gState.drawCalls += 1;
    return int32_t(gState.drawCalls);
}

} // namespace device_layer_detail

namespace QVGL {

// The library's memory comes from the pointer cage, so that render-method records and the
// buffers their PCode names can be held in 32-bit words; outside it only when the cage is full.
void* DefaultAlloc(uint32_t size, const char*) {
    // A request for zero bytes asks the cage for one byte instead.
    if (void* block = CAGE_alloc(size ? size : 1)) return block;
    return std::malloc(size);
}
void DefaultFree(void* block, uint32_t) {
    // A false result means the block is not the cage's, so it came from the malloc fallback.
    if (!CAGE_free(block)) std::free(block);
}
// Null brings back the default. Free uses whichever function is installed at that moment, so
// replace both functions together and while no blocks are outstanding.
void SetAllocFunction(AllocFunction function) {
    device_layer_detail::gAlloc = function ? function : &DefaultAlloc;
}
void SetFreeFunction(FreeFunction function) {
    device_layer_detail::gFree = function ? function : &DefaultFree;
}
void* Alloc(uint32_t size, const char* tag) {
    return device_layer_detail::gAlloc(size, tag);
}
// Null is filtered out here, so an installed free function is never called with it.
void Free(void* block, uint32_t size) {
    if (block) device_layer_detail::gFree(block, size);
}

namespace Device {

using namespace device_layer_detail;

port::gpu::Device* Get() {
    return gState.device;
}
// Changes only the pointer and takes no ownership. The cached bindings stay as they are;
// ResetStateCache clears them.
void Set(port::gpu::Device* device) {
    gState.device = device;
}

void SetPrimitiveType(uint32_t type) {
    gState.primitiveType = type;
}
uint32_t GetPrimitiveType() {
    return gState.primitiveType;
}

// Leaves *primitives untouched when it returns false.
bool PrimitiveCount(uint32_t type, uint32_t vertexCount, uint32_t* primitives) {
    // Types outside the table have no divisor: such a draw is refused, never divided by zero.
    if (type < 1 || type > 6) return false;
    // The comparison keeps the unsigned subtraction from wrapping: one vertex in a line strip
    // gives 0 primitives. Leftover vertices are dropped, so 10 in a triangle list give 3.
    const CountRow row = kCounts[type];
    *primitives = vertexCount > row.subtrahend ? (vertexCount - row.subtrahend) / row.divisor : 0;
    return true;
}

void SetVertexShader(const uint32_t* handle) {
    if (handle) SetVertexShaderHandle(*handle);
}

// Without a device the cache is left alone too, so the same handle is still sent once a device
// exists.
void SetVertexShaderHandle(uint32_t handle) {
    if (gState.vertexShader == handle || !gState.device) return;
    gState.device->SetVertexShader(handle);
    gState.vertexShader = handle;
    gState.vertexShaderChanges += 1;
}

void SetVertexShaderConstant(uint32_t first, const void* data, uint32_t count) {
    if (gState.device) gState.device->SetVertexShaderConstant(first, data, count);
}

// A null buffer unbinds the stream with stride 0. Only record addresses are compared, so a changed
// stride in an already bound record is not noticed.
void SetStreamSource(uint32_t stream, VertexBuffer* buffer) {
    if (stream >= 16 || gState.streams[stream] == buffer || !gState.device) return;
    gState.device->SetStreamSource(stream, buffer ? buffer->buffer : nullptr,
                                   buffer ? buffer->stride : 0);
    gState.streams[stream] = buffer;
    gState.streamChanges += 1;
}

void SetIndexBuffer(IndexBuffer* buffer) {
    gState.pendingIndices = buffer;
}
void SetBaseVertexIndex(uint32_t base) {
    gState.pendingBase = base;
}

// Skips the call only when something has been applied and both buffer and base are unchanged.
// DrawIndexedPrimitive does not call this, so its callers must.
void ApplyIndices() {
    if (!gState.appliedNone && gState.appliedIndices == gState.pendingIndices &&
        gState.appliedBase == gState.pendingBase)
        return;
    if (!gState.device) return;
    gState.device->SetIndices(gState.pendingIndices ? gState.pendingIndices->buffer : nullptr,
                              gState.pendingBase);
    gState.appliedNone = false;
    gState.appliedIndices = gState.pendingIndices;
    gState.appliedBase = gState.pendingBase;
    // An index change counts as a stream change; there is no counter of its own.
    gState.streamChanges += 1;
}

void SetPixelShader(const uint32_t* handle) {
    if (!handle || gState.pixelShader == *handle || !gState.device) return;
    gState.device->SetPixelShader(*handle);
    gState.pixelShader = *handle;
    gState.pixelShaderChanges += 1;
}

// Unlike SetPixelShader, this does not add to the change counter.
void ClearPixelShader() {
    if (gState.pixelShader == 0 || !gState.device) return;
    gState.device->SetPixelShader(0);
    gState.pixelShader = 0;
}

uint32_t GetPixelShader() {
    return gState.pixelShader;
}

void SetPixelShaderConstant(uint32_t first, const void* data, uint32_t count) {
    if (gState.device) gState.device->SetPixelShaderConstant(first, data, count);
}

void SetTextureFactor(uint32_t colour) {
    if (gState.textureFactor == colour || !gState.device) return;
    gState.device->SetRenderState(port::gpu::RS_TEXTUREFACTOR, colour);
    gState.textureFactor = colour;
}

// Touches the cache and not the device. The comparison protects a different buffer that has since
// been bound to the stream.
void ForgetStream(uint32_t stream, const VertexBuffer* buffer) {
    if (stream < 16 && gState.streams[stream] == buffer) gState.streams[stream] = nullptr;
}

IndexBuffer* GetPendingIndexBuffer() {
    return gState.pendingIndices;
}

// The caller supplies the primitive count; vertexCount only feeds the statistics. Returns the
// running draw count or kInvalidCall.
int32_t DrawPrimitive(uint32_t startVertex, uint32_t vertexCount, uint32_t primitiveCount) {
    const uint32_t type = gState.primitiveType;
    if (type < 1 || type > 6 || !gState.device) return kInvalidCall;
    gState.device->DrawPrimitive(PrimitiveType(type), startVertex, primitiveCount);
    return count(vertexCount, primitiveCount);
}

int32_t DrawIndexedPrimitive(uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex, uint32_t,
                             uint32_t primitiveCount) {
    const uint32_t type = gState.primitiveType;
    if (type < 1 || type > 6 || !gState.device) return kInvalidCall;
    // Any nonzero cooperative level stops the draw and is returned as it is, without touching the
    // counters.
    const int32_t cooperative = gState.device->TestCooperativeLevel();
    if (cooperative != 0) return cooperative;
    gState.device->DrawIndexedPrimitive(PrimitiveType(type), minIndex, vertexCount, startIndex,
                                        primitiveCount);
    return count(vertexCount, primitiveCount);
}

// Works out the primitive count from the vertices. A lost device is reported before anything is
// drawn or counted.
int32_t DrawPrimitiveUP(uint32_t vertexCount, const void* vertices, uint32_t stride) {
    uint32_t primitives = 0;
    if (!gState.device || !PrimitiveCount(gState.primitiveType, vertexCount, &primitives))
        return kInvalidCall;
    if (gState.device->TestCooperativeLevel() == kDeviceLost) return kDeviceLost;
    gState.device->DrawPrimitiveUP(PrimitiveType(gState.primitiveType), primitives, vertices,
                                   stride);
    // The device unbinds stream 0 and the indices after a user-memory draw.
    gState.pendingIndices = nullptr;
    gState.pendingBase = 0;
    gState.streams[0] = nullptr;
    return count(vertexCount, primitives);
}

int32_t DrawIndexedPrimitiveUP(uint32_t minVertexIndex, uint32_t vertexCount, const void* vertices,
                               uint32_t stride, uint32_t indexCount, const uint16_t* indices) {
    uint32_t primitives = 0;
    // The index count, not the vertex count, sets the primitives: 36 indices over 24 vertices in a
    // triangle list give 12 primitives, while the vertex counter grows by 24.
    if (!gState.device || !PrimitiveCount(gState.primitiveType, indexCount, &primitives))
        return kInvalidCall;
    if (gState.device->TestCooperativeLevel() == kDeviceLost) return kDeviceLost;
    gState.device->DrawIndexedPrimitiveUP(PrimitiveType(gState.primitiveType), minVertexIndex,
                                          vertexCount, primitives, indices, port::gpu::FMT_INDEX16,
                                          vertices, stride);
    gState.pendingIndices = nullptr;
    gState.pendingBase = 0;
    gState.streams[0] = nullptr;
    // Makes the next ApplyIndices send its buffer even if it is the one applied before this draw.
    gState.appliedNone = true;
    return count(vertexCount, primitives);
}

// The applied buffer too: a buffer made later in the freed record's place would look applied,
// and the device would draw from the released one.
void ForgetIndexBuffer(const IndexBuffer* buffer) {
    if (!buffer) return;
    if (gState.pendingIndices == buffer) gState.pendingIndices = nullptr;
    if (gState.appliedIndices == buffer) {
        gState.appliedIndices = nullptr;
        gState.appliedNone = true;
    }
}

// Drops the wanted indices and marks nothing as applied, so the next ApplyIndices reaches the
// device even with a null buffer.
void InvalidateIndices() {
    gState.pendingIndices = nullptr;
    gState.pendingBase = 0;
    gState.appliedNone = true;
}

void ClearStreamCache() {
    for (VertexBuffer*& s : gState.streams)
        s = nullptr;
}

// Returns the cache to the state of a fresh device. Apart from the texture factor nothing is sent,
// so this fits a device that has just been made or reset.
void ResetStateCache() {
    ClearStreamCache();
    gState.vertexShader = 0;
    gState.pixelShader = 0;
    gState.pendingIndices = nullptr;
    gState.pendingBase = 0;
    gState.appliedNone = true;
    gState.textureFactor = 0xFFFFFFFFu;
    // Sent so that the device agrees with the cached value; otherwise a later request for white
    // would be skipped while another colour was still set.
    if (gState.device) gState.device->SetRenderState(port::gpu::RS_TEXTUREFACTOR, 0xFFFFFFFFu);
}

void ResetCounters() {
    gState.vertices = gState.primitives = gState.drawCalls = 0;
    gState.vertexShaderChanges = gState.pixelShaderChanges = gState.streamChanges = 0;
}

uint32_t GetVerticesDrawn() {
    return gState.vertices;
}
uint32_t GetPrimitivesDrawn() {
    return gState.primitives;
}
uint32_t GetDrawCalls() {
    return gState.drawCalls;
}
uint32_t GetVertexShaderChanges() {
    return gState.vertexShaderChanges;
}
uint32_t GetPixelShaderChanges() {
    return gState.pixelShaderChanges;
}
uint32_t GetStreamChanges() {
    return gState.streamChanges;
}
void SetModelMatricesChanged(uint8_t changed) {
    gState.modelMatricesChanged = changed;
}
uint8_t GetModelMatricesChanged() {
    return gState.modelMatricesChanged;
}

// Also drops the device pointer without releasing it. Installed allocation functions are kept.
void ResetForTests() {
    gState = State{};
}

} // namespace Device
} // namespace QVGL
