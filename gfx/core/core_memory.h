// Memory of the graphics-library core: replaceable hooks, a running byte total, growable arrays
// and pools of equal-sized items. Every block lies in the pointer cage (gfx/core/cage.h), because
// the core's records keep their addresses in 32-bit words; hooks and allocator objects that a
// host installs must hand out cage memory too.
#pragma once
#include "gfx/core/cage.h"

#include <cstdint>
#include <cstring>

namespace QvglCore {

// Storage of growable arrays: (size in bytes, label) -> block, and (block, size) -> nothing.
using ArrayAllocHook = void* (*)(uint32_t size, const char* label);
using ArrayFreeHook = void (*)(void* block, uint32_t size);

// One item of an allocation attribute list.
enum AllocAttrKind : int32_t {
    kAttrName = 1,      // value: text
    kAttrAlignment = 2, // value: bytes
    kAttrTemporary = 4, // value: 1
    kAttrFile = 5,      // value: text
    kAttrLine = 6,      // value: line number
};
struct AllocAttr {
    int32_t kind;
    intptr_t value;
    const AllocAttr* next;
};

// An allocator object a host installs for the core's own records.
class Allocator {
  public:
    virtual void* Alloc(uint32_t size, const AllocAttr* attributes) = 0;
    virtual void Free(void* block, uint32_t size) = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;

  protected:
    ~Allocator() = default;
};

// Makes the allocator object from a configuration list (the items 0x1000001-0x1000004 are the
// host's to interpret) and the value 1.
class AllocatorFactory {
  public:
    virtual Allocator* Create(const AllocAttr* configuration, int flags) = 0;

  protected:
    ~AllocatorFactory() = default;
};

void SetArrayAllocator(ArrayAllocHook alloc, ArrayFreeHook free);
void* ArrayAlloc(uint32_t size, const char* label);
void ArrayFree(void* block, uint32_t size);

// Releases the installed allocator object, then installs the one the factory makes (none for a
// null factory).
void InstallAllocator(AllocatorFactory* factory);
void ReleaseAllocators();

// flags 1 (or the temporary switch) marks the block temporary for the allocator object.
void* Alloc(uint32_t size, const char* name, int flags);
void* AllocAligned(uint32_t size, uint32_t alignment, const char* name, int flags);
void* AllocDebug(uint32_t size, const char* file, int line, int flags);
void* AllocAlignedDebug(uint32_t size, uint32_t alignment, const char* file, int line, int flags);
// `size` must be the size given at allocation.
void Free(void* block, uint32_t size);

// Bytes allocated minus bytes freed through this layer (both the array and the record paths).
int32_t GetAllocatedBytes();
void SetTemporary(uint8_t on);
uint8_t IsTemporary();

// A growable array of trivially copyable elements (12 bytes: storage word, count, capacity). It
// starts at 4 elements, doubles when full and shrinks to twice the count below a quarter. An
// owner whose elements hold strings or names shares and releases them itself.
template <class T> struct VectorAlloc {
    Ptr32<T> storage;
    int32_t count = 0;
    int32_t capacity = 0;

    T* data() const { return storage.get(); }
    T& operator[](int32_t i) const { return storage.get()[i]; }
    T* begin() const { return data(); }
    T* end() const { return data() + count; }

    // Room for n more elements; false (nothing changed) when the storage cannot be taken.
    bool Grow(int32_t n) {
        if (capacity == 0) {
            T* block =
                static_cast<T*>(ArrayAlloc(4 * sizeof(T), "QvglCore::VectorAlloc::Grow new"));
            if (!block) return false;
            storage.set(block);
            capacity = 4;
            return count + n <= capacity || Grow(n);
        }
        if (count + n <= capacity) return true;
        return Move(capacity * 2, "QvglCore::VectorAlloc::Grow increase");
    }
    void Shrink() {
        if (count * 4 >= capacity) return;
        if (count == 0) {
            ArrayFree(storage.get(), uint32_t(capacity * sizeof(T)));
            storage = Ptr32<T>();
            capacity = 0;
            return;
        }
        Move(count * 2, "QvglCore::VectorAlloc shrink"); // keeps the larger storage on failure
    }
    bool PushBack(const T& element) {
        if (!Grow(1)) return false;
        std::memcpy(static_cast<void*>(data() + count), &element, sizeof(T));
        ++count;
        return true;
    }
    void RemoveAt(int32_t i) {
        if (i < 0 || i >= count) return;
        std::memmove(static_cast<void*>(data() + i), data() + i + 1, (count - i - 1) * sizeof(T));
        --count;
        Shrink();
    }
    void Clear() {
        if (capacity) ArrayFree(storage.get(), uint32_t(capacity * sizeof(T)));
        storage = Ptr32<T>();
        count = capacity = 0;
    }
    // On a fresh array: a copy of the other's elements with its capacity.
    bool Copy(const VectorAlloc& other) {
        if (other.capacity == 0) return true;
        T* block = static_cast<T*>(
            ArrayAlloc(uint32_t(other.capacity * sizeof(T)), "QvglCore::VectorAlloc::Copy"));
        if (!block) return false;
        std::memcpy(static_cast<void*>(block), other.data(), other.count * sizeof(T));
        storage.set(block);
        count = other.count;
        capacity = other.capacity;
        return true;
    }
    bool Resize(int32_t n) {
        if (n > count && !Grow(n - count)) return false;
        count = n;
        return true;
    }
    int32_t IndexOf(const T& element) const {
        for (int32_t i = 0; i < count; ++i)
            if (std::memcmp(data() + i, &element, sizeof(T)) == 0) return i;
        return -1;
    }

  private:
    bool Move(int32_t newCapacity, const char* label) {
        T* block = static_cast<T*>(ArrayAlloc(uint32_t(newCapacity * sizeof(T)), label));
        if (!block) return false;
        std::memcpy(static_cast<void*>(block), data(), count * sizeof(T));
        ArrayFree(storage.get(), uint32_t(capacity * sizeof(T)));
        storage.set(block);
        capacity = newCapacity;
        return true;
    }
};

// Items of one size carved from pages; a page is given back as soon as all its items are free.
struct FixedPoolPage;
struct FixedPool {
    int32_t itemsPerPage = 0;
    int32_t itemSize = 0;
    int32_t alignment = 0;
    int32_t stride = 0;
    int32_t pageSize = 0;
    Ptr32<FixedPoolPage> firstPage;

    // Only while the pool holds no page; false (nothing changed) otherwise or for bad values.
    bool Configure(int32_t items, int32_t size, int32_t align);
    // Null when no page has a free item and a new page cannot be taken.
    void* Alloc();
    // Null, and an address that is not an item of one of the pool's pages, are ignored.
    void Free(void* item);
    int32_t UsedBytes() const;
    void Destroy();
};

} // namespace QvglCore
