// Vertex and index buffers of the graphics library, in a registry that releases them all before
// a device reset and makes them again after it.
#pragma once
#include <cstdint>

namespace port::gpu {
class VertexBuffer;
class IndexBuffer;
} // namespace port::gpu

namespace QVGL {

struct VertexBuffer {
    port::gpu::VertexBuffer* buffer; // null while released
    uint32_t used;
    uint32_t length;
    uint32_t stride;
    const void* source; // kept to refill the buffer after a reset (not owned)
    uint32_t usage;
    uint32_t fvf;
    uint32_t references;
};

struct IndexBuffer {
    port::gpu::IndexBuffer* buffer; // null while released
    uint32_t used;
    uint32_t length;
    uint32_t usage;
    const void* source;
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
void ReleaseVertexBuffer(VertexBuffer** buffer, uint32_t stream);
IndexBuffer* CreateIndexBuffer(uint32_t length, bool fixedFunction, uint32_t usage);
IndexBuffer* CreateIndexBufferFromData(uint32_t length, const void* data, uint32_t usage,
                                       bool fixedFunction);
void DestroyIndexBuffer(IndexBuffer** buffer);

} // namespace QVGL
