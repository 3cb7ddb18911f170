#include "gfx/render/buffer_manager.h"

#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "port/gpu/gpu_device.h"

#include <cstring>

namespace buffer_manager_detail {

using namespace port::gpu;

// A registry of live buffers. It grows when full, so that every buffer is released before a
// device reset: one left out would keep the reset from succeeding.
template <class T> struct Registry {
    T** entries = nullptr;
    uint32_t capacity = 0;
    uint32_t live = 0;
    const char* tag = "";

    void init(uint32_t cap, const char* name) {
        tag = name;
        capacity = cap ? cap : 1;
        entries = static_cast<T**>(QVGL::Alloc(capacity * sizeof(T*), tag));
        std::memset(entries, 0, capacity * sizeof(T*));
    }
    void free() {
        QVGL::Free(entries, capacity * sizeof(T*));
        entries = nullptr;
        capacity = live = 0;
    }
    bool add(T* item) {
        for (uint32_t i = 0; i < capacity; ++i)
            if (!entries[i]) {
                entries[i] = item;
                ++live;
                return true;
            }
        const uint32_t grown = capacity * 2;
        T** bigger = static_cast<T**>(QVGL::Alloc(grown * sizeof(T*), tag));
        if (!bigger) return false;
        std::memset(bigger, 0, grown * sizeof(T*));
        std::memcpy(bigger, entries, capacity * sizeof(T*));
        QVGL::Free(entries, capacity * sizeof(T*));
        entries = bigger;
        entries[capacity] = item;
        capacity = grown;
        ++live;
        return true;
    }
    bool remove(T* item) {
        for (uint32_t i = 0; i < capacity; ++i)
            if (entries[i] == item) {
                entries[i] = nullptr;
                --live;
                return true;
            }
        return false;
    }
};

struct Manager {
    bool initialised = false;
    Registry<QVGL::VertexBuffer> vertices;
    Registry<QVGL::IndexBuffer> indices;
};
Manager gManager;

uint32_t effectiveUsage(uint32_t usage, bool fixedFunction) {
    const bool hardware =
        fixedFunction ? QVGL::PC::HasHardwareTransform() : QVGL::PC::UsesVertexShaders();
    return hardware ? usage : usage | USAGE_SOFTWAREPROCESSING;
}

void makeVertexDevice(QVGL::VertexBuffer* vb) {
    vb->buffer = nullptr;
    if (Device* device = QVGL::Device::Get())
        device->CreateVertexBuffer(vb->length, vb->usage, vb->fvf, POOL_DEFAULT, &vb->buffer);
}

void makeIndexDevice(QVGL::IndexBuffer* ib) {
    ib->buffer = nullptr;
    if (Device* device = QVGL::Device::Get())
        device->CreateIndexBuffer(ib->length, ib->usage, FMT_INDEX16, POOL_DEFAULT, &ib->buffer);
}

template <class B> void fill(B* buffer, const void* data, uint32_t size, uint32_t flags) {
    if (!buffer->buffer || !data || size == 0) return;
    uint8_t* out = nullptr;
    if (buffer->buffer->Lock(0, size, &out, flags) != D3D_OK) return;
    std::memcpy(out, data, size);
    buffer->buffer->Unlock();
}

} // namespace buffer_manager_detail

namespace QVGL {

using namespace buffer_manager_detail;

namespace BufferManager {

void Init(uint32_t vertexCapacity, uint32_t indexCapacity) {
    if (gManager.initialised) return;
    gManager.vertices.init(vertexCapacity, "QVGL::BufferManager::mVertexBufferArray");
    gManager.indices.init(indexCapacity, "QVGL::BufferManager::mIndexBufferArray");
    gManager.initialised = true;
}

void Shutdown() {
    if (!gManager.initialised) return;
    for (uint32_t i = 0; i < gManager.indices.capacity; ++i)
        if (IndexBuffer* ib = gManager.indices.entries[i]) {
            if (ib->buffer) ib->buffer->Release();
            QVGL::Free(ib, sizeof(IndexBuffer));
        }
    for (uint32_t i = 0; i < gManager.vertices.capacity; ++i)
        if (VertexBuffer* vb = gManager.vertices.entries[i]) {
            if (vb->buffer) vb->buffer->Release();
            vb->buffer = nullptr;
        }
    gManager.indices.free();
    gManager.vertices.free();
    gManager.initialised = false;
}

bool IsInitialised() {
    return gManager.initialised;
}

void ReleaseDeviceBuffers() {
    for (uint32_t i = 0; i < gManager.vertices.capacity; ++i)
        if (VertexBuffer* vb = gManager.vertices.entries[i]; vb && vb->buffer) {
            vb->buffer->Release();
            vb->buffer = nullptr;
        }
    for (uint32_t i = 0; i < gManager.indices.capacity; ++i)
        if (IndexBuffer* ib = gManager.indices.entries[i]; ib && ib->buffer) {
            ib->buffer->Release();
            ib->buffer = nullptr;
        }
}

void RecreateDeviceBuffers() {
    for (uint32_t i = 0; i < gManager.vertices.capacity; ++i)
        if (VertexBuffer* vb = gManager.vertices.entries[i]) {
            makeVertexDevice(vb);
            fill(vb, vb->source, vb->used, 0);
        }
    for (uint32_t i = 0; i < gManager.indices.capacity; ++i)
        if (IndexBuffer* ib = gManager.indices.entries[i]) {
            makeIndexDevice(ib);
            fill(ib, ib->source, ib->used, 0);
        }
    Device::ClearStreamCache();
}

uint32_t LiveVertexBuffers() {
    return gManager.vertices.live;
}
uint32_t LiveIndexBuffers() {
    return gManager.indices.live;
}

} // namespace BufferManager

VertexBuffer* CreateVertexBuffer(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf,
                                 bool fixedFunction, uint32_t lengthOverride) {
    auto* vb = static_cast<VertexBuffer*>(Alloc(sizeof(VertexBuffer), nullptr));
    if (!vb) return nullptr;
    *vb = VertexBuffer{nullptr,
                       0,
                       lengthOverride ? lengthOverride : length,
                       stride,
                       nullptr,
                       effectiveUsage(usage, fixedFunction),
                       fixedFunction ? fvf : 0,
                       1};
    makeVertexDevice(vb);
    if (gManager.initialised) gManager.vertices.add(vb);
    return vb;
}

VertexBuffer* CreateVertexBufferFromData(uint32_t length, uint32_t stride, uint32_t usage,
                                         uint32_t fvf, const void* data, bool fixedFunction) {
    VertexBuffer* vb = CreateVertexBuffer(length, stride, usage, fvf, fixedFunction, 0);
    if (!vb) return nullptr;
    fill(vb, data, length, 0);
    vb->used += length;
    vb->source = data;
    return vb;
}

void ReleaseVertexBuffer(VertexBuffer** buffer, uint32_t stream) {
    if (!buffer || !*buffer) return;
    VertexBuffer* vb = *buffer;
    if (--vb->references != 0) return;
    Device::ForgetStream(stream, vb);
    gManager.vertices.remove(vb);
    if (vb->buffer) vb->buffer->Release();
    Free(vb, sizeof(VertexBuffer));
    *buffer = nullptr;
}

IndexBuffer* CreateIndexBuffer(uint32_t length, bool fixedFunction, uint32_t usage) {
    auto* ib = static_cast<IndexBuffer*>(Alloc(sizeof(IndexBuffer), nullptr));
    if (!ib) return nullptr;
    *ib = IndexBuffer{nullptr, 0, length, effectiveUsage(usage, fixedFunction), nullptr};
    makeIndexDevice(ib);
    if (gManager.initialised) gManager.indices.add(ib);
    return ib;
}

IndexBuffer* CreateIndexBufferFromData(uint32_t length, const void* data, uint32_t usage,
                                       bool fixedFunction) {
    IndexBuffer* ib = CreateIndexBuffer(length, fixedFunction, usage);
    if (!ib) return nullptr;
    fill(ib, data, length, LOCK_DISCARD);
    ib->used += length;
    ib->source = data;
    return ib;
}

void DestroyIndexBuffer(IndexBuffer** buffer) {
    if (!buffer || !*buffer) return;
    IndexBuffer* ib = *buffer;
    if (Device::GetPendingIndexBuffer() == ib) Device::SetIndexBuffer(nullptr);
    gManager.indices.remove(ib);
    if (ib->buffer) ib->buffer->Release();
    Free(ib, sizeof(IndexBuffer));
    *buffer = nullptr;
}

} // namespace QVGL
