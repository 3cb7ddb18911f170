#include "port/gpu/gpu_device.h"

#include "port/gpu/recording_device.h"

namespace port::gpu {

Direct3D* CreateGlAdapter();
bool GlReadPixels(Device* device, uint32_t* out, uint32_t width, uint32_t height);
bool GlFinish(Device* device);
bool GlDrawCounters(Device* device, DrawCounters* out);
bool GlPlainDraws(Device* device, VertexBuffer* buffer, uint32_t stride, uint32_t trianglesPerDraw,
                  uint32_t draws, uint32_t vertexCount, PlainDrawState* state,
                  const PlainStateChange* changes, uint32_t changeCount);

namespace gpu_device_detail {
Backend gBackend = Backend::OpenGL;
} // namespace gpu_device_detail
using namespace gpu_device_detail;

Direct3D* Create(uint32_t sdkVersion) {
    if (sdkVersion != 220) return nullptr;
    return gBackend == Backend::Recording ? recording::CreateAdapter() : CreateGlAdapter();
} // namespace gpu_device_detail
using namespace gpu_device_detail;

void SetBackend(Backend backend) {
    gBackend = backend;
} // namespace gpu_device_detail
using namespace gpu_device_detail;

Backend GetBackend() {
    return gBackend;
} // namespace gpu_device_detail
using namespace gpu_device_detail;

bool ReadPixels(Device* device, uint32_t* out, uint32_t width, uint32_t height) {
    return GlReadPixels(device, out, width, height);
}

bool Finish(Device* device) {
    return GlFinish(device);
}

bool GlFlush(Device* device);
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
