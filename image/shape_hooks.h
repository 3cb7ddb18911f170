// The shape library's three memory hooks: named blocks, aligned shape memory and release.
#pragma once
#include <cstddef>

struct ShapeMemoryHooks {
    void* (*allocNamed)(const char* name, size_t size, int memtype);
    // The address after headerBytes bytes is a multiple of the alignment (0 = the class's own).
    void* (*allocShapeMemory)(const char* name, size_t size, int alignment, int headerBytes,
                              int memtype);
    void (*release)(void* block);
};

// The hooks in force. They start as the memory classes' own allocators; the host replaces them
// at start-up. A hook left null falls back to that default.
ShapeMemoryHooks& SHAPE_memoryHooks();
void SHAPE_setAllocators(void* (*allocNamed)(const char*, size_t, int),
                         void* (*allocShapeMemory)(const char*, size_t, int, int, int),
                         void (*release)(void*));

// Calls through the hooks; null when the block cannot be had (or the size does not fit an int).
void* SHAPE_allocNamed(const char* name, size_t size, int memtype);
void* SHAPE_allocAligned(const char* name, size_t size, int alignment, int headerBytes,
                         int memtype);
void SHAPE_release(void* block);
