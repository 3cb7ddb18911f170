// The shape library's three memory hooks: named blocks, shape memory and release.
#pragma once
#include <cstddef>

struct ShapeMemoryHooks {
    void* (*allocNamed)(const char* name, size_t size, int memtype);
    void* (*allocShapeMemory)(const char* name, size_t size, int memtype);
    void (*release)(void* block);
};

// The hooks in force (all null until system initialisation fills them).
ShapeMemoryHooks& SHAPE_memoryHooks();
