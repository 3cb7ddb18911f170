/*
 * Records which texture each of eight stages holds, so that Unbind calls the device only for a
 * stage in use. Set only records; binding is the caller's task.
 */
#include "gfx/device/stage_textures.h"

#include "gfx/device/device_layer.h"
#include "port/gpu/gpu_device.h"

namespace stage_textures_detail {
const void* gBound[8] = {};
}

namespace QVGL::StageTextures {

using namespace stage_textures_detail;

const void* Get(uint32_t stage) {
    return stage < 8 ? gBound[stage] : nullptr;
}

void Set(uint32_t stage, const void* texture) {
    if (stage < 8) gBound[stage] = texture;
}

void Unbind(uint32_t stage) {
    if (stage >= 8 || !gBound[stage]) return;
    if (port::gpu::Device* device = Device::Get()) device->SetTexture(stage, nullptr);
    gBound[stage] = nullptr;
}

// Clears the record without telling the device.
void ResetAll() {
    for (const void*& b : gBound)
        b = nullptr;
}

} // namespace QVGL::StageTextures
