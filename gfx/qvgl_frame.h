// The graphics layer's per-frame message pump and frame counters, and its window-move callback.
#pragma once
#include <cstdint>

// Once per frame: clears the frame counters, then takes every waiting window message so that
// the game's window procedure and the window layer see them.
void QVGL_pumpMessages();
uint32_t QVGL_getVertexCount();
uint32_t QVGL_getPrimitiveCount();
uint32_t QVGL_getDrawCallCount();
uint32_t QVGL_getVertexShaderSetCount();
uint32_t QVGL_getPixelShaderSetCount();
uint32_t QVGL_getStreamSetCount();
// The window-move callback installed in the window layer: the new client origin.
void QVGL_onWindowMove(int x, int y);
void QVGL_getWindowOrigin(int* x, int* y);
