// The OpenGL back end's entry points (port/gpu/gl_device.cpp), which the device interface
// (gpu_device.cpp) dispatches to; each answers false for a device of another back end.
#pragma once
#include "port/gpu/gpu_device.h"

#include <cstdint>

namespace port::gpu {

Direct3D* CreateGlAdapter();
bool GlReadPixels(Device* device, uint32_t* out, uint32_t width, uint32_t height);
bool GlFinish(Device* device);
bool GlFlush(Device* device);
bool GlDrawCounters(Device* device, DrawCounters* out);
bool GlPlainDraws(Device* device, VertexBuffer* buffer, uint32_t stride, uint32_t trianglesPerDraw,
                  uint32_t draws, uint32_t vertexCount, PlainDrawState* state,
                  const PlainStateChange* changes, uint32_t changeCount);

} // namespace port::gpu
