/*
 * Creates vertex and index buffers and keeps them in two registries, so that their device buffers
 * can be released before a device reset and made again after it. The records outlive the reset;
 * only the device buffers behind them come and go, and a null one means that creation failed or
 * has not happened. Each record keeps the caller's data pointer as its source, so data that is to
 * be restored must stay alive. Dynamic buffers hand out one region per LockAppend within a frame
 * and grow by a region when a slot has none. Buffers created before BufferManager::Init are not
 * registered.
 */
#include "gfx/render/buffer_manager.h"

#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/error_report.h"
#include "port/gpu/gpu_device.h"

#include <cstring>
#include <new>

namespace buffer_manager_detail {

using namespace port::gpu;

// A registry of live buffers. It grows when full, so that every buffer is released before a
// device reset: one left out would keep the reset from succeeding.
template <class T> struct Registry {
    // A null entry is a free place; live counts the others.
    T** entries = nullptr;
    uint32_t capacity = 0;
    uint32_t live = 0;
    const char* tag = "";

    void init(uint32_t cap, const char* name) {
        tag = name;
        // At least 1, because add grows by doubling and zero would stay zero.
        capacity = cap ? cap : 1;
        entries = static_cast<T**>(QVGL::Alloc(capacity * sizeof(T*), tag));
        std::memset(entries, 0, capacity * sizeof(T*));
    }
    void free() {
        // Free is given the size of the block, so the capacity may be cleared only afterwards.
        QVGL::Free(entries, capacity * sizeof(T*));
        entries = nullptr;
        capacity = live = 0;
    }
    // Takes the first free place, or doubles the array. If that allocation fails, the old array
    // stays as it was and false is returned.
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
        // The old capacity is the index of the first new place: growing from 4 to 8 puts the item
        // at 4.
        entries[capacity] = item;
        capacity = grown;
        ++live;
        return true;
    }
    // Leaves a hole for add to reuse and moves no other entry. False means the item was not
    // registered, as for a buffer made before Init or released after Shutdown.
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

bool hardwareFor(bool fixedFunction) {
    return fixedFunction ? QVGL::PC::HasHardwareTransform() : QVGL::PC::UsesVertexShaders();
}

// Adds software vertex processing when the hardware support this kind of buffer needs is missing;
// the caller's flags are kept.
uint32_t effectiveUsage(uint32_t usage, bool fixedFunction) {
    return hardwareFor(fixedFunction) ? usage : usage | USAGE_SOFTWAREPROCESSING;
}

// Drops the old pointer without releasing it, so the caller must have released it. Without a
// device, or if creation fails, the pointer stays null, which the other methods test for. Buffers
// in the default pool must be gone before a Direct3D device can be reset.
void makeVertexDevice(QVGL::VertexBuffer* vb) {
    vb->buffer = nullptr;
    if (port::gpu::Device* device = QVGL::Device::Get())
        device->CreateVertexBuffer(vb->length, vb->usage, vb->fvf, POOL_DEFAULT, &vb->buffer);
}

void makeIndexDevice(QVGL::IndexBuffer* ib) {
    ib->buffer = nullptr;
    if (port::gpu::Device* device = QVGL::Device::Get())
        device->CreateIndexBuffer(ib->length, ib->usage, FMT_INDEX16, POOL_DEFAULT, &ib->buffer);
}

// Copies the data in under a lock. Missing data or a size of zero is skipped, so buffers can be
// created without contents. The size is not compared with the buffer's length; the caller must
// keep within it.
template <class B>
void fillAt(B* interface, uint32_t offset, const void* data, uint32_t size, uint32_t flags) {
    if (!interface || !data || size == 0) return;
    uint8_t* out = nullptr;
    if (interface->Lock(offset, size, &out, flags) != D3D_OK || !out) return;
    std::memcpy(out, data, size);
    interface->Unlock();
}

int32_t currentFrame() {
    return int32_t(QVGL::Context::GetFrameCounter());
}

// Alloc gives raw memory, so the record is constructed in place to get its default field values.
// It is later given back with Free, not delete.
template <class T> T* newRecord() {
    void* block = QVGL::Alloc(sizeof(T), nullptr);
    return block ? new (block) T() : nullptr;
}

} // namespace buffer_manager_detail

namespace QVGL {

using namespace buffer_manager_detail;

// ---- Static vertex buffers ---------------------------------------------------------------

void VertexBuffer::Destroy() {
    if (buffer) buffer->Release();
    buffer = nullptr;
    Free(this, sizeof(VertexBuffer));
}

void VertexBuffer::ReleaseDevice() {
    if (buffer) buffer->Release();
    buffer = nullptr;
}

void VertexBuffer::RecreateDevice() {
    makeVertexDevice(this);
    // Restores only the bytes last uploaded. Without a source the new buffer's contents are
    // undefined.
    if (source) fillAt(buffer, 0, source, used, 0);
}

// The pointer is kept, not a copy: the data must stay alive until the next upload or the buffer's
// release, since a reset reads it again.
void VertexBuffer::Upload(const void* data, uint32_t size, uint32_t lockFlags) {
    fillAt(buffer, 0, data, size, lockFlags);
    used = size;
    source = data;
}

// ---- Dynamic vertex buffers --------------------------------------------------------------

void DynamicVertexBuffer::Destroy() {
    if (buffer) buffer->Release();
    buffer = nullptr;
    if (copyRecords) {
        // The records start 16 bytes into their block, so the pointer steps back to its start, and
        // the size must be the one CreateDynamicVertexBuffer allocated.
        uint8_t* block = reinterpret_cast<uint8_t*>(copyRecords) - 16;
        Free(block, 16 + copies * uint32_t(sizeof(DynamicCopy)));
    }
    copyRecords = nullptr;
    Free(this, sizeof(DynamicVertexBuffer));
}

// Last frame's number makes the next LockAppend see a new frame and begin at slot 0, even within
// the current frame.
void DynamicVertexBuffer::resetCounters() {
    locksThisFrame = 0;
    frame = currentFrame() - 1;
    for (uint32_t c = 0; c < copies; ++c) {
        copyRecords[c].frame = frame;
        copyRecords[c].nextSlot = 0;
    }
}

// The length and the slots' offsets stay, so RecreateDevice makes the buffer at its grown size and
// the offsets still fit.
void DynamicVertexBuffer::ReleaseDevice() {
    if (buffer) buffer->Release();
    buffer = nullptr;
    resetCounters();
}

void DynamicVertexBuffer::RecreateDevice() {
    const bool anyHardware = PC::HasHardwareTransform() || PC::UsesVertexShaders();
    // Worked out again for the new device. Either kind of hardware support clears the software
    // flag here, while creation asks about the one kind the buffer uses.
    usage = anyHardware ? usage & ~USAGE_SOFTWAREPROCESSING : usage | USAGE_SOFTWAREPROCESSING;
    makeVertexDevice(this);
    // The new buffer is empty, so each copy is filled again at its next lock, with the data passed
    // then.
    MarkAllDirty();
    resetCounters();
}

void DynamicVertexBuffer::MarkDirty(int32_t copyIndex) {
    // An index out of range means copy 0, as in LockAppend.
    if (copyIndex < 0 || uint32_t(copyIndex) >= copies) copyIndex = 0;
    copyRecords[copyIndex].dirty = 1;
}

void DynamicVertexBuffer::MarkAllDirty() {
    for (uint32_t c = 0; c < copies; ++c)
        copyRecords[c].dirty = 1;
}

void DynamicVertexBuffer::Unlock() {
    if (buffer) buffer->Unlock();
}

// Grows the buffer by one region: makes a longer one, copies the old bytes, fills the new region
// and releases the old buffer. Returns the new region's offset, which is the old length: with
// regions of 256 bytes, a length of 512 becomes 768 and the result is 512.
int32_t DynamicVertexBuffer::appendRegion(const void* data) {
    port::gpu::Device* device = QVGL::Device::Get();
    const uint32_t oldLength = length;
    const uint32_t newLength = length + regionSize;
    port::gpu::VertexBuffer* grown = nullptr;
    if (device && device->CreateVertexBuffer(newLength, usage, fvf, POOL_DEFAULT, &grown) != D3D_OK)
        device->CreateVertexBuffer(newLength, usage, fvf, POOL_SYSTEMMEM, &grown);
    if (grown) {
        uint8_t* from = nullptr;
        uint8_t* to = nullptr;
        // The old bytes are only read, so the lock can promise to overwrite nothing and need not
        // wait for draws.
        if (buffer && buffer->Lock(0, oldLength, &from, LOCK_NOOVERWRITE) == D3D_OK) {
            if (grown->Lock(0, oldLength, &to, LOCK_DISCARD) == D3D_OK) {
                std::memcpy(to, from, oldLength);
                grown->Unlock();
            }
            buffer->Unlock();
        }
        fillAt(grown, oldLength, data, regionSize, LOCK_NOOVERWRITE);
    }
    if (buffer) buffer->Release();
    buffer = grown;
    length = used = newLength;
    // The device buffer behind this record has changed, so a stream remembered as set to it must
    // be set again.
    Device::ClearStreamCache();
    return int32_t(oldLength);
}

void DynamicVertexBuffer::fillCopy(DynamicCopy& copy, const void* data) {
    // Slots get their regions in order, so the first -1 ends the list. Every region of the copy is
    // written, since later locks hand them out without filling them.
    for (uint32_t s = 0; s < DynamicCopy::kSlots && copy.offsets[s] != -1; ++s)
        fillAt(buffer, uint32_t(copy.offsets[s]), data, regionSize, 0);
    copy.dirty = 0;
    Device::ClearStreamCache();
}

// Locks a region for the caller and returns its first vertex: with regions of 256 bytes and a
// stride of 32, offset 512 gives 2 * 8 = 16. Since 0 is also a valid result, only a null out
// pointer tells that nothing was locked. The caller ends a successful lock with Unlock.
uint32_t DynamicVertexBuffer::LockAppend(uint32_t, uint8_t** out, const void* data,
                                         uint32_t copyIndex) {
    *out = nullptr;
    // In this mode each lock returns the same first region, refilled from the stored source, not
    // from the data argument.
    if (wholeBuffer) {
        DynamicCopy& first = copyRecords[0];
        if (first.dirty) {
            fillAt(buffer, 0, source, regionSize, 0);
            first.dirty = 0;
            Device::ClearStreamCache();
        }
        if (buffer) buffer->Lock(0, regionSize, out, 0);
        return 0;
    }
    const uint32_t c = copies > 1 && copyIndex < copies ? copyIndex : 0;
    DynamicCopy& copy = copyRecords[c];
    const int32_t now = currentFrame();
    // The first lock of a copy in a frame starts again at slot 0. It also clears the lock count
    // the copies share, so that lock gets flags 0.
    if (copy.frame != now) {
        locksThisFrame = 0;
        copy.frame = now;
        copy.nextSlot = 0;
    }
    if (copy.nextSlot >= copy.capacity) {
        // Every region slot of this copy is taken this frame: the caller gets nothing rather
        // than a region another draw of the frame still reads.
        ReportError(0, "INTERNAL ERROR: more than %u lock-appends of one copy in a frame\n",
                    copy.capacity);
        return 0;
    }
    const uint32_t slot = copy.nextSlot++;
    if (copy.offsets[slot] == -1) {
        copy.offsets[slot] = appendRegion(data);
        // Marks the whole copy, so the regions it already had are brought to the same data as the
        // new one.
        copy.dirty = 1;
        regionsMade += 1;
    }
    if (copy.dirty) fillCopy(copy, data);
    const uint32_t offset = uint32_t(copy.offsets[slot]);
    // Flags of 0 let the driver wait for draws that still read the buffer. Later locks can promise
    // no overwriting, because a slot is handed out only once a frame.
    if (buffer) buffer->Lock(offset, regionSize, out, locksThisFrame == 0 ? 0 : LOCK_NOOVERWRITE);
    locksThisFrame += 1;
    return regionSize ? (offset / regionSize) * verticesPerRegion : 0;
}

// ---- Index buffers -----------------------------------------------------------------------

void IndexBuffer::Upload(const void* data, uint32_t size) {
    // Discarding drops the old contents, so each upload must bring all the indices still needed.
    fillAt(buffer, 0, data, size, LOCK_DISCARD);
    used = size;
    source = data;
}

// ---- The manager -------------------------------------------------------------------------

namespace BufferManager {

void Init(uint32_t vertexCapacity, uint32_t indexCapacity) {
    if (gManager.initialised) return;
    gManager.vertices.init(vertexCapacity, "QVGL::BufferManager::mVertexBufferArray");
    gManager.indices.init(indexCapacity, "QVGL::BufferManager::mIndexBufferArray");
    gManager.initialised = true;
}

// Index records are freed here, so pointers to them must not be used or destroyed afterwards.
// Vertex records only lose their device buffers; their holders still release them.
void Shutdown() {
    if (!gManager.initialised) return;
    for (uint32_t i = 0; i < gManager.indices.capacity; ++i)
        if (IndexBuffer* ib = gManager.indices.entries[i]) {
            if (ib->buffer) ib->buffer->Release();
            Free(ib, sizeof(IndexBuffer));
        }
    for (uint32_t i = 0; i < gManager.vertices.capacity; ++i)
        if (VertexBuffer* vb = gManager.vertices.entries[i]) vb->ReleaseDevice();
    gManager.indices.free();
    gManager.vertices.free();
    gManager.initialised = false;
}

bool IsInitialised() {
    return gManager.initialised;
}

void ReleaseDeviceBuffers() {
    for (uint32_t i = 0; i < gManager.vertices.capacity; ++i)
        if (VertexBuffer* vb = gManager.vertices.entries[i]) vb->ReleaseDevice();
    for (uint32_t i = 0; i < gManager.indices.capacity; ++i)
        if (IndexBuffer* ib = gManager.indices.entries[i]; ib && ib->buffer) {
            ib->buffer->Release();
            ib->buffer = nullptr;
        }
}

// Call only after ReleaseDeviceBuffers: making a device buffer overwrites the old pointer without
// releasing it.
void RecreateDeviceBuffers() {
    for (uint32_t i = 0; i < gManager.vertices.capacity; ++i)
        if (VertexBuffer* vb = gManager.vertices.entries[i]) vb->RecreateDevice();
    for (uint32_t i = 0; i < gManager.indices.capacity; ++i)
        if (IndexBuffer* ib = gManager.indices.entries[i]) {
            makeIndexDevice(ib);
            if (ib->source) fillAt(ib->buffer, 0, ib->source, ib->used, 0);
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
    struct Static final : VertexBuffer {};
    // Destroy frees sizeof(VertexBuffer) bytes, so the derived record must be of exactly that
    // size.
    static_assert(sizeof(Static) == sizeof(VertexBuffer));
    VertexBuffer* vb = newRecord<Static>();
    if (!vb) return nullptr;
    vb->length = lengthOverride ? lengthOverride : length;
    vb->stride = stride;
    vb->usage = effectiveUsage(usage, fixedFunction);
    // Only fixed-function buffers carry a vertex format code.
    vb->fvf = fixedFunction ? fvf : 0;
    makeVertexDevice(vb);
    if (gManager.initialised) gManager.vertices.add(vb);
    return vb;
}

// The length is also the number of bytes read from data, whose pointer is kept for device resets.
VertexBuffer* CreateVertexBufferFromData(uint32_t length, uint32_t stride, uint32_t usage,
                                         uint32_t fvf, const void* data, bool fixedFunction) {
    VertexBuffer* vb = CreateVertexBuffer(length, stride, usage, fvf, fixedFunction, 0);
    if (!vb) return nullptr;
    fillAt(vb->buffer, 0, data, length, 0);
    vb->used += length;
    vb->source = data;
    return vb;
}

DynamicVertexBuffer* CreateDynamicVertexBuffer(uint32_t copies, uint32_t regionSize,
                                               uint32_t stride, uint32_t usage, uint32_t fvf,
                                               const void* data, bool fixedFunction,
                                               uint32_t wholeBuffer) {
    DynamicVertexBuffer* vb = newRecord<DynamicVertexBuffer>();
    if (!vb) return nullptr;
    vb->copies = copies ? copies : 1;
    // The copy count takes the first 4 bytes of a 16-byte header, with the records behind it;
    // Destroy relies on this layout.
    const uint32_t bytes = 16 + vb->copies * uint32_t(sizeof(DynamicCopy));
    auto* block = static_cast<uint8_t*>(Alloc(bytes, nullptr));
    if (!block) {
        Free(vb, sizeof(DynamicVertexBuffer));
        return nullptr;
    }
    std::memcpy(block, &vb->copies, 4);
    vb->copyRecords = reinterpret_cast<DynamicCopy*>(block + 16);
    const int32_t frame = currentFrame() - 1;
    for (uint32_t c = 0; c < vb->copies; ++c) {
        DynamicCopy& copy = vb->copyRecords[c];
        copy.frame = frame;
        copy.nextSlot = 0;
        copy.capacity = DynamicCopy::kSlots;
        copy.dirty = 1;
        for (int32_t& offset : copy.offsets)
            offset = -1;
    }
    // Copy 0 owns the region the buffer starts with. Other copies get theirs at their first lock:
    // with regions of 256 bytes, if copy 1 is the first to grow the buffer, it gets offset 256.
    vb->copyRecords[0].offsets[0] = 0;
    vb->frame = frame;
    vb->regionSize = regionSize;
    vb->verticesPerRegion = stride ? regionSize / stride : 0;
    vb->wholeBuffer = wholeBuffer;
    vb->length = regionSize;
    vb->stride = stride;
    vb->usage = effectiveUsage(usage, fixedFunction);
    vb->fvf = fixedFunction ? fvf : 0;
    makeVertexDevice(vb);
    fillAt(vb->buffer, 0, data, regionSize, 0);
    vb->used += regionSize;
    vb->source = data;
    if (gManager.initialised) gManager.vertices.add(vb);
    return vb;
}

// Drops one reference; only the last one destroys the buffer and clears the caller's pointer. The
// stream and the registry let go of the record first, while its memory is still valid.
void ReleaseVertexBuffer(VertexBuffer** buffer, uint32_t stream) {
    if (!buffer || !*buffer) return;
    VertexBuffer* vb = *buffer;
    if (--vb->references != 0) return;
    Device::ForgetStream(stream, vb);
    gManager.vertices.remove(vb);
    vb->Destroy();
    *buffer = nullptr;
}

void ReleaseDynamicVertexBuffer(DynamicVertexBuffer** buffer) {
    if (!buffer || !*buffer) return;
    DynamicVertexBuffer* vb = *buffer;
    if (--vb->references != 0) return;
    // The caller names no stream, so all 16 are made to forget the buffer.
    for (uint32_t s = 0; s < 16; ++s)
        Device::ForgetStream(s, vb);
    gManager.vertices.remove(vb);
    vb->Destroy();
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
    fillAt(ib->buffer, 0, data, length, LOCK_DISCARD);
    ib->used += length;
    ib->source = data;
    return ib;
}

// Index buffers have no reference count: the first call destroys the buffer, whoever else holds
// it.
void DestroyIndexBuffer(IndexBuffer** buffer) {
    if (!buffer || !*buffer) return;
    IndexBuffer* ib = *buffer;
    Device::ForgetIndexBuffer(ib);
    gManager.indices.remove(ib);
    if (ib->buffer) ib->buffer->Release();
    Free(ib, sizeof(IndexBuffer));
    *buffer = nullptr;
}

} // namespace QVGL
