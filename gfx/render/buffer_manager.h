// Vertex and index buffers of the graphics library, in a registry that releases them all before
// a device reset and makes them again after it. Dynamic vertex buffers hand out one region per
// lock-append for geometry rewritten every frame, reusing their regions frame after frame.
#pragma once
#include <cstdint>

namespace port::gpu {
class VertexBuffer;
class IndexBuffer;
} // namespace port::gpu

namespace QVGL {

// A static vertex buffer. The three virtual calls let the registry end, release and remake a
// buffer without knowing its kind.
struct VertexBuffer {
    virtual void Destroy();
    virtual void ReleaseDevice();
    virtual void RecreateDevice();

    port::gpu::VertexBuffer* buffer = nullptr; // null while released
    uint32_t used = 0;
    uint32_t length = 0;
    uint32_t stride = 0;
    const void* source = nullptr; // kept to refill the buffer after a reset (not owned)
    uint32_t usage = 0;
    uint32_t fvf = 0;
    uint32_t references = 1;

    // Locks from 0 for size bytes with the flags, copies, unlocks; used = size; source = data.
    void Upload(const void* data, uint32_t size, uint32_t lockFlags);

  protected:
    ~VertexBuffer() = default;
};

struct DynamicCopy {
    static constexpr uint32_t kSlots = 128;
    int32_t frame;
    uint32_t nextSlot;
    uint32_t capacity;
    uint8_t dirty;
    int32_t offsets[kSlots]; // -1 = no region yet
};

struct DynamicVertexBuffer final : VertexBuffer {
    void Destroy() override;
    void ReleaseDevice() override;
    void RecreateDevice() override;

    int32_t frame = 0;
    uint32_t regionsMade = 1;
    uint32_t locksThisFrame = 0;
    uint32_t regionSize = 0;
    uint32_t verticesPerRegion = 0;
    uint32_t copies = 1;
    DynamicCopy* copyRecords = nullptr; // preceded in its block by the count
    uint32_t wholeBuffer = 0;

    // Locks one region for this frame's writes into *out and returns its base vertex index.
    // copyIndex chooses the frame copy when the buffer has more than one. A copy that has used
    // all its region slots this frame gets no region: *out is null and the result 0.
    uint32_t LockAppend(uint32_t size, uint8_t** out, const void* source, uint32_t copyIndex);
    void Unlock();
    void MarkDirty(int32_t copyIndex);
    void MarkAllDirty();

  private:
    void resetCounters();
    int32_t appendRegion(const void* source);
    void fillCopy(DynamicCopy& copy, const void* source);
};

struct IndexBuffer {
    port::gpu::IndexBuffer* buffer; // null while released
    uint32_t used;
    uint32_t length;
    uint32_t usage;
    const void* source;

    // Locks from 0 for size bytes with discard, copies, unlocks; used = size; source = data.
    void Upload(const void* data, uint32_t size);
};

namespace BufferManager {
// Once: the capacities the registry starts with.
void Init(uint32_t vertexCapacity, uint32_t indexCapacity);
void Shutdown();
bool IsInitialised();
void ReleaseDeviceBuffers();
void RecreateDeviceBuffers();
uint32_t LiveVertexBuffers();
uint32_t LiveIndexBuffers();
} // namespace BufferManager

VertexBuffer* CreateVertexBuffer(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf,
                                 bool fixedFunction, uint32_t lengthOverride);
VertexBuffer* CreateVertexBufferFromData(uint32_t length, uint32_t stride, uint32_t usage,
                                         uint32_t fvf, const void* data, bool fixedFunction);
DynamicVertexBuffer* CreateDynamicVertexBuffer(uint32_t copies, uint32_t regionSize,
                                               uint32_t stride, uint32_t usage, uint32_t fvf,
                                               const void* data, bool fixedFunction,
                                               uint32_t wholeBuffer);
void ReleaseVertexBuffer(VertexBuffer** buffer, uint32_t stream);
void ReleaseDynamicVertexBuffer(DynamicVertexBuffer** buffer);
IndexBuffer* CreateIndexBuffer(uint32_t length, bool fixedFunction, uint32_t usage);
IndexBuffer* CreateIndexBufferFromData(uint32_t length, const void* data, uint32_t usage,
                                       bool fixedFunction);
void DestroyIndexBuffer(IndexBuffer** buffer);

} // namespace QVGL
