/*
 * Routes the library's allocations and releases through one replaceable set of function pointers.
 * The set lives in a static inside SHAPE_memoryHooks, so it is ready at first use, even during
 * static initialisation. A release goes to whatever hook is in force at that moment, so the set
 * must be replaced before the first block is allocated.
 */
#include "image/shape_hooks.h"

#include "platform/mem/mem.h"

#include <climits>

namespace shape_hooks_detail {

// The cast to int relies on SHAPE_allocNamed having refused sizes above INT_MAX.
void* defaultAlloc(const char* name, size_t size, int memtype) {
    return MEM_alloc(name, int(size), MemType(memtype));
}
void* defaultAllocAlign(const char* name, size_t size, int alignment, int headerBytes,
                        int memtype) {
    return MEM_allocalign(name, int(size), alignment, headerBytes, MemType(memtype));
}
void defaultRelease(void* block) {
    MEM_free(block);
}

} // namespace shape_hooks_detail

ShapeMemoryHooks& SHAPE_memoryHooks() {
    using namespace shape_hooks_detail;
    static ShapeMemoryHooks hooks = {&defaultAlloc, &defaultAllocAlign, &defaultRelease};
    return hooks;
}

void SHAPE_setAllocators(void* (*allocNamed)(const char*, size_t, int),
                         void* (*allocShapeMemory)(const char*, size_t, int, int, int),
                         void (*release)(void*)) {
    // Replaces all three at once; passing null for one selects its default, not the hook set
    // before.
    SHAPE_memoryHooks() = {allocNamed, allocShapeMemory, release};
}

void* SHAPE_allocNamed(const char* name, size_t size, int memtype) {
    // A zero size gives null without reaching the hook.
    if (size == 0 || size > size_t(INT_MAX)) return nullptr;
    auto hook = SHAPE_memoryHooks().allocNamed;
    return hook ? hook(name, size, memtype) : shape_hooks_detail::defaultAlloc(name, size, memtype);
}

void* SHAPE_allocAligned(const char* name, size_t size, int alignment, int headerBytes,
                         int memtype) {
    if (size == 0 || size > size_t(INT_MAX)) return nullptr;
    auto hook = SHAPE_memoryHooks().allocShapeMemory;
    return hook
               ? hook(name, size, alignment, headerBytes, memtype)
               : shape_hooks_detail::defaultAllocAlign(name, size, alignment, headerBytes, memtype);
}

void SHAPE_release(void* block) {
    // Null never reaches a hook.
    if (!block) return;
    auto hook = SHAPE_memoryHooks().release;
    if (hook)
        hook(block);
    else
        shape_hooks_detail::defaultRelease(block);
}
