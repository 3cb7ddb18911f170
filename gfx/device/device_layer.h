// The graphics library's one device and its state cache: shaders, streams, indices and the
// texture factor are sent only when they change, draws are counted for the frame statistics,
// and the library's memory goes through two replaceable hooks.
#pragma once
#include <cstdint>

namespace port::gpu {
class Device;
}

namespace QVGL {

struct VertexBuffer;
struct IndexBuffer;

using AllocFunction = void* (*)(uint32_t size, const char* tag);
using FreeFunction = void (*)(void* block, uint32_t size);
void* DefaultAlloc(uint32_t size, const char* tag);
void DefaultFree(void* block, uint32_t size);
void SetAllocFunction(AllocFunction function);
void SetFreeFunction(FreeFunction function);
// Through the installed hooks.
void* Alloc(uint32_t size, const char* tag);
void Free(void* block, uint32_t size);

namespace Device {

constexpr int32_t kDeviceLost = int32_t(0x88760868u);
constexpr int32_t kInvalidCall = int32_t(0x8876086Cu);

port::gpu::Device* Get();
// Device creation and the display's destructor set it (null after shut-down).
void Set(port::gpu::Device* device);

// The Direct3D primitive type of the next draw (1-6).
void SetPrimitiveType(uint32_t type);
uint32_t GetPrimitiveType();
// Primitives drawn by a vertex count of the type; false for a type without a row (0, above 6).
bool PrimitiveCount(uint32_t type, uint32_t vertexCount, uint32_t* primitives);

void SetVertexShader(const uint32_t* handle);
void SetVertexShaderHandle(uint32_t handle);
void SetVertexShaderConstant(uint32_t first, const void* data, uint32_t count);
void SetStreamSource(uint32_t stream, VertexBuffer* buffer);
void SetIndexBuffer(IndexBuffer* buffer);
void SetBaseVertexIndex(uint32_t base);
void ApplyIndices();
void SetPixelShader(const uint32_t* handle);
void ClearPixelShader();
uint32_t GetPixelShader();
void SetPixelShaderConstant(uint32_t first, const void* data, uint32_t count);
void SetTextureFactor(uint32_t colour);
// A buffer being destroyed is forgotten by the caches that hold it.
void ForgetStream(uint32_t stream, const VertexBuffer* buffer);
void ForgetIndexBuffer(const IndexBuffer* buffer);
IndexBuffer* GetPendingIndexBuffer();

// Each returns the new draw-call count, or a device result below zero: D3DERR_DEVICELOST while
// the device is lost (the user-pointer and indexed forms), D3DERR_INVALIDCALL for a primitive
// type that has no row in the primitive table (nothing is drawn or counted).
int32_t DrawPrimitive(uint32_t startVertex, uint32_t vertexCount, uint32_t primitiveCount);
int32_t DrawIndexedPrimitive(uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                             uint32_t indexCount, uint32_t primitiveCount);
int32_t DrawPrimitiveUP(uint32_t vertexCount, const void* vertices, uint32_t stride);
int32_t DrawIndexedPrimitiveUP(uint32_t minVertexIndex, uint32_t vertexCount, const void* vertices,
                               uint32_t stride, uint32_t indexCount, const uint16_t* indices);

void InvalidateIndices();
void ClearStreamCache();
void ResetStateCache();
void ResetCounters();
uint32_t GetVerticesDrawn();
uint32_t GetPrimitivesDrawn();
uint32_t GetDrawCalls();
uint32_t GetVertexShaderChanges();
uint32_t GetPixelShaderChanges();
uint32_t GetStreamChanges();
void SetModelMatricesChanged(uint8_t changed);
uint8_t GetModelMatricesChanged();

// Back to the state before any device (tests).
void ResetForTests();

} // namespace Device
} // namespace QVGL
