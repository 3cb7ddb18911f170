/*
 * Serves general blocks, array blocks and fixed-size items, and keeps one running total of the
 * bytes asked for. General blocks come from the installed allocator, or from the pointer cage when
 * there is none; array blocks go through a replaceable pair of hooks. Pools carve equal items out
 * of pages taken by the general route, so whole pages enter the total. The route of a free is
 * chosen when it happens, so a block must go back while the allocator or hook that gave it is
 * still in place, and with the size it was asked for.
 */
#include "gfx/core/core_memory.h"

#include <cstdio>

namespace QvglCore {

namespace {

void* defaultArrayAlloc(uint32_t size, const char*) {
    return CAGE_alloc(size, 16);
}
void defaultArrayFree(void* block, uint32_t) {
    CAGE_free(block);
}

ArrayAllocHook gArrayAlloc = defaultArrayAlloc;
ArrayFreeHook gArrayFree = defaultArrayFree;
Allocator* gAllocator = nullptr;
int32_t gAllocatedBytes = 0;
uint8_t gTemporary = 0;

// The attribute items live on this stack frame, so the list is valid only during the Alloc call.
// Without an installed allocator the name, flags, file and line have no effect.
void* allocThrough(uint32_t size, uint32_t alignment, const char* name, int flags, const char* file,
                   int line) {
    void* block;
    if (gAllocator) {
        const bool temporary = flags == 1 || gTemporary;
        AllocAttr lineItem{kAttrLine, line, nullptr};
        AllocAttr fileItem{kAttrFile, reinterpret_cast<intptr_t>(file), file ? &lineItem : nullptr};
        const AllocAttr* tail = file ? &fileItem : nullptr;
        AllocAttr nameItem{kAttrName, reinterpret_cast<intptr_t>(name), tail};
        AllocAttr alignItem{kAttrAlignment, intptr_t(alignment), nullptr};
        AllocAttr tempItem{kAttrTemporary, 1, nullptr};
        const AllocAttr* list;
        if (temporary) {
            // {4: 1} -> {2: alignment} -> {1: name}
            tempItem.next = alignment ? &alignItem : &nameItem;
            alignItem.next = &nameItem;
            list = &tempItem;
        } else {
            // {1: name} -> {2: alignment}
            if (alignment) {
                // Takes over the tail first, so file and line stay reachable: name, alignment,
                // file, line.
                alignItem.next = nameItem.next;
                nameItem.next = &alignItem;
            }
            list = &nameItem;
        }
        block = gAllocator->Alloc(size, list);
    } else {
        block = CAGE_alloc(size, alignment ? alignment : 16);
    }
    // Counts the size asked for, not what the cage rounds it to; a failed allocation leaves the
    // total alone.
    if (block) gAllocatedBytes += int32_t(size);
    return block;
}

} // namespace

void SetArrayAllocator(ArrayAllocHook alloc, ArrayFreeHook free) {
    // Null restores the default for that hook alone.
    gArrayAlloc = alloc ? alloc : defaultArrayAlloc;
    gArrayFree = free ? free : defaultArrayFree;
}

void* ArrayAlloc(uint32_t size, const char* label) {
    void* block = gArrayAlloc(size, label);
    if (block) gAllocatedBytes += int32_t(size);
    return block;
}

void ArrayFree(void* block, uint32_t size) {
    if (!block) return;
    gAllocatedBytes -= int32_t(size);
    gArrayFree(block, size);
}

// The old allocator is released before the factory is looked at, so a null factory sends later
// general blocks to the cage.
void InstallAllocator(AllocatorFactory* factory) {
    if (gAllocator) gAllocator->Release();
    gAllocator = nullptr;
    if (!factory) return;
    const AllocAttr a4{0x1000001, 16, nullptr};
    const AllocAttr a3{0x1000002, 0, &a4};
    const AllocAttr a2{0x1000004, 1, &a3};
    const AllocAttr a1{0x1000003, 1, &a2};
    gAllocator = factory->Create(&a1, 1);
}

void ReleaseAllocators() {
    if (gAllocator) gAllocator->Release();
    gAllocator = nullptr;
    gTemporary = 0;
}

void* Alloc(uint32_t size, const char* name, int flags) {
    return allocThrough(size, 0, name, flags, nullptr, 0);
}

void* AllocAligned(uint32_t size, uint32_t alignment, const char* name, int flags) {
    // Zero becomes 1 because allocThrough takes zero to mean that no alignment attribute is
    // wanted; the cage raises 1 to 16 anyway.
    return allocThrough(size, alignment ? alignment : 1, name, flags, nullptr, 0);
}

void* AllocDebug(uint32_t size, const char* file, int line, int flags) {
    char name[256];
    // Text beyond 255 characters is cut off. A null file gives a name such as "(12)" and no file
    // or line attribute.
    std::snprintf(name, sizeof name, "%s(%d)", file ? file : "", line);
    return allocThrough(size, 0, name, flags, file, line);
}

void* AllocAlignedDebug(uint32_t size, uint32_t alignment, const char* file, int line, int flags) {
    char name[256];
    std::snprintf(name, sizeof name, "%s(%d)", file ? file : "", line);
    return allocThrough(size, alignment ? alignment : 1, name, flags, file, line);
}

void Free(void* block, uint32_t size) {
    if (!block) return;
    gAllocatedBytes -= int32_t(size);
    if (gAllocator)
        gAllocator->Free(block, size);
    else
        CAGE_free(block);
}

int32_t GetAllocatedBytes() {
    return gAllocatedBytes;
}
void SetTemporary(uint8_t on) {
    gTemporary = on;
}
uint8_t IsTemporary() {
    return gTemporary;
}

// ---- Fixed-block pools -------------------------------------------------------------------------
// A page: previous and next page words, free count, free-stack word, first-item word, then the
// free stack (one word per item) and the items at the page's end.
struct FixedPoolPage {
    Ptr32<FixedPoolPage> previous;
    Ptr32<FixedPoolPage> next;
    // Also the stack's top: entries below this index are the free items.
    int32_t freeCount;
    Ptr32<Ptr32<char>> stack;
    Ptr32<char> firstItem;
};
static_assert(sizeof(FixedPoolPage) == 20, "pool pages start with a 20-byte header");

bool FixedPool::Configure(int32_t items, int32_t size, int32_t align) {
    // Refused while a page exists, since Alloc and Free work out item positions from these values.
    if (firstPage || items <= 0 || size <= 0 || align <= 0 || (align & (align - 1))) return false;
    itemsPerPage = items;
    itemSize = size;
    alignment = align;
    // Adds a full alignment step even to an exact multiple: size 48 with alignment 16 gives a
    // stride of 64.
    stride = size - size % align + align;
    const int32_t header = 20 + 4 * items;
    // For 10 such items the header of 60 bytes becomes 64, and the page 64 + 640 = 704 bytes.
    pageSize = header - header % align + align + items * stride;
    return true;
}

void* FixedPool::Alloc() {
    if (itemsPerPage <= 0) return nullptr;
    FixedPoolPage* last = nullptr;
    FixedPoolPage* page = firstPage.get();
    // Leaves the last full page in `last`, so a new page is linked at the end.
    for (; page && page->freeCount <= 0; page = page->next.get())
        last = page;
    if (!page) {
        void* block = AllocAligned(uint32_t(pageSize), uint32_t(alignment), "", 0);
        if (!block) return nullptr;
        page = static_cast<FixedPoolPage*>(block);
        page->previous.set(last);
        page->next = Ptr32<FixedPoolPage>();
        page->freeCount = itemsPerPage;
        page->stack.set(reinterpret_cast<Ptr32<char>*>(page + 1));
        // Counted back from the page's end: 704 - 640 = 64, a multiple of the alignment.
        char* first = static_cast<char*>(block) + pageSize - itemsPerPage * stride;
        page->firstItem.set(first);
        Ptr32<char>* stack = page->stack.get();
        for (int32_t i = 0; i < itemsPerPage; ++i)
            stack[i].set(first + i * stride);
        if (last)
            last->next.set(page);
        else
            firstPage.set(page);
    }
    --page->freeCount;
    // A fresh page hands out its highest item first; later the item freed last is reused first.
    return page->stack.get()[page->freeCount].get();
}

void FixedPool::Free(void* item) {
    if (!item) return;
    char* p = static_cast<char*>(item);
    for (FixedPoolPage* page = firstPage.get(); page; page = page->next.get()) {
        char* first = page->firstItem.get();
        // Only the owning page passes this test; an address in no page is ignored.
        if (p < first || p >= first + itemsPerPage * stride) continue;
        // An address between items, or a page whose items are all free already, is not an item
        // that can be taken back.
        if ((p - first) % stride != 0 || page->freeCount >= itemsPerPage) return;
        page->stack.get()[page->freeCount++].set(p);
        // An entirely free page is unlinked and released at once, so the next Alloc may have to
        // take a new one.
        if (page->freeCount == itemsPerPage) {
            FixedPoolPage* previous = page->previous.get();
            FixedPoolPage* next = page->next.get();
            if (previous)
                previous->next.set(next);
            else
                firstPage.set(next);
            if (next) next->previous.set(previous);
            QvglCore::Free(page, uint32_t(pageSize));
        }
        return;
    }
}

int32_t FixedPool::UsedBytes() const {
    int32_t pages = 0;
    for (FixedPoolPage* page = firstPage.get(); page; page = page->next.get())
        ++pages;
    // Counts whole pages, with headers and free items.
    return pages * pageSize;
}

void FixedPool::Destroy() {
    FixedPoolPage* page = firstPage.get();
    while (page) {
        // Read before the page is freed. Items still in use go with their pages, while the
        // configuration stays, so Alloc works afterwards.
        FixedPoolPage* next = page->next.get();
        QvglCore::Free(page, uint32_t(pageSize));
        page = next;
    }
    firstPage = Ptr32<FixedPoolPage>();
}

} // namespace QvglCore
