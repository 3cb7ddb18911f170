// What system initialisation and match control ask of scene rendering beyond the frame itself:
// shape memory and the person search of the match engine.
#pragma once
#include <cstddef>

// The size of the scene system's shape memory (set by the start-up checks).
void SGSM_setShapeMemorySize(size_t bytes);
// The shape library's memory hooks: named blocks and shape memory.
void* SGSM_allocShape(const char* name, size_t size, int memtype);
void* SGSM_allocShapeMemory(const char* name, size_t size, int alignment, int headerBytes,
                            int memtype);

// The index (side x 11 + 0..10) of the scene person whose player id matches, or -1.
int RM_findPersonIndex(int side, int playerId);
