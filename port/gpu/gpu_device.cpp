/*
 * Selects a back end when an adapter is made and forwards the extra device calls to the OpenGL
 * back end. The choice is one global value that Create reads, so SetBackend has to come before
 * Create and does not alter adapters already made. The remaining calls pass their device on
 * without looking at that value.
 */
#include "port/gpu/gpu_device.h"

#include "port/gpu/gl_backend.h"
#include "port/gpu/recording_device.h"

namespace port::gpu {

namespace gpu_device_detail {
Backend gBackend = Backend::OpenGL;
} // namespace gpu_device_detail
using namespace gpu_device_detail;

Direct3D* Create(uint32_t sdkVersion) {
    // Tested before either back end is entered, so a wrong version creates nothing.
    if (sdkVersion != 220) return nullptr;
    return gBackend == Backend::Recording ? recording::CreateAdapter() : CreateGlAdapter();
}

void SetBackend(Backend backend) {
    gBackend = backend;
}

Backend GetBackend() {
    return gBackend;
}

bool ReadPixels(Device* device, uint32_t* out, uint32_t width, uint32_t height) {
    return GlReadPixels(device, out, width, height);
}

bool Finish(Device* device) {
    return GlFinish(device);
}

bool Flush(Device* device) {
    return GlFlush(device);
}

bool GetDrawCounters(Device* device, DrawCounters* out) {
    return GlDrawCounters(device, out);
}

bool PlainGlDraws(Device* device, VertexBuffer* buffer, uint32_t stride, uint32_t trianglesPerDraw,
                  uint32_t draws, uint32_t vertexCount, PlainDrawState* state,
                  const PlainStateChange* changes, uint32_t changeCount) {
    return GlPlainDraws(device, buffer, stride, trianglesPerDraw, draws, vertexCount, state,
                        changes, changeCount);
}

} // namespace port::gpu
