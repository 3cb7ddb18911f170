/*
 * Sends texture-stage states to the device and remembers what was sent. A block holds the wanted
 * values; Apply compares them with gDevice, the shared copy, and sends the differences, while
 * ApplyAll sends without comparing and rewrites the copy. ResetTextureStageStates fills the copy
 * with defaults and pushes them, so it belongs before the first Apply. Skipping unchanged states
 * is right just as long as the copy matches the device, so stage states have to be set through
 * this code.
 */
#include "gfx/device/texture_stage_block.h"

#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/stage_textures.h"
#include "port/gpu/gpu_device.h"

namespace texture_stage_block_detail {

using namespace port::gpu;

// Row numbers into both values and kStateIds, so an entry added or moved here has to be added or
// moved in that table, and kStates kept in step.
enum Index {
    COLOROP,
    COLORARG0,
    COLORARG1,
    COLORARG2,
    ALPHAOP,
    ALPHAARG0,
    ALPHAARG1,
    ALPHAARG2,
    RESULTARG,
    BUMP00,
    BUMP01,
    BUMP10,
    BUMP11,
    TEXCOORDINDEX,
    LSCALE,
    LOFFSET,
    TRANSFORMFLAGS,
};

QVGL::TextureStageStateBlock gDevice;
QVGL::TextureStageStateBlock gLastApplied;

void send(uint32_t stage, uint32_t state, uint32_t value) {
    // Without a device the value is dropped, although the callers have already recorded it in the
    // copy. A device made later needs ApplyAll, as Apply would see no difference.
    if (port::gpu::Device* device = QVGL::Device::Get())
        device->SetTextureStageState(stage, TextureStageState(state), value);
}

void sendIfChanged(uint32_t stage, int index, uint32_t value) {
    if (gDevice.values[index][stage] == value) return;
    gDevice.values[index][stage] = value;
    send(stage, QVGL::TextureStageStateBlock::kStateIds[index], value);
}

} // namespace texture_stage_block_detail

namespace QVGL {

using namespace texture_stage_block_detail;

const uint32_t TextureStageStateBlock::kStateIds[kStates] = {TSS_COLOROP,
                                                             TSS_COLORARG0,
                                                             TSS_COLORARG1,
                                                             TSS_COLORARG2,
                                                             TSS_ALPHAOP,
                                                             TSS_ALPHAARG0,
                                                             TSS_ALPHAARG1,
                                                             TSS_ALPHAARG2,
                                                             TSS_RESULTARG,
                                                             TSS_BUMPENVMAT00,
                                                             TSS_BUMPENVMAT01,
                                                             TSS_BUMPENVMAT10,
                                                             TSS_BUMPENVMAT11,
                                                             TSS_TEXCOORDINDEX,
                                                             TSS_BUMPENVLSCALE,
                                                             TSS_BUMPENVLOFFSET,
                                                             TSS_TEXTURETRANSFORMFLAGS};

void TextureStageStateBlock::Init() {
    for (uint32_t s = 0; s < kStages; ++s) {
        values[COLOROP][s] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
        values[COLORARG0][s] = TA_CURRENT;
        values[COLORARG1][s] = TA_TEXTURE;
        values[COLORARG2][s] = TA_CURRENT;
        // By default stage 0 multiplies the texture colour with the current colour but takes alpha
        // from the texture alone; the later stages are off.
        values[ALPHAOP][s] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        values[ALPHAARG0][s] = TA_CURRENT;
        values[ALPHAARG1][s] = TA_TEXTURE;
        values[ALPHAARG2][s] = TA_CURRENT;
        values[RESULTARG][s] = TA_CURRENT;
        values[BUMP00][s] = values[BUMP01][s] = values[BUMP10][s] = values[BUMP11][s] = 0;
        values[TEXCOORDINDEX][s] = s;
        values[LSCALE][s] = values[LOFFSET][s] = values[TRANSFORMFLAGS][s] = 0;
    }
    lastStage = 0;
}

void TextureStageStateBlock::Apply() const {
    // With a pixel shader set neither the device nor the copy changes, so the first Apply after it
    // is cleared still finds the differences.
    if (Device::GetPixelShader() != 0) return;
    // Clamps a lastStage past the end: 12 becomes 7, and the switch-off loop below then has
    // nothing to do.
    const uint32_t last = lastStage < kStages ? lastStage : kStages - 1;
    for (uint32_t s = 0; s <= last; ++s) {
        for (int i = 0; i < kStates; ++i) {
            const uint32_t value = values[i][s];
            if (gDevice.values[i][s] == value) continue;
            gDevice.values[i][s] = value;
            send(s, kStateIds[i], value);
            // The arguments are read from the block because they have higher indices than the
            // operation and have not been compared or sent yet.
            if (i == COLOROP) {
                // A stage that selects the diffuse colour alone needs no texture.
                if ((value == TOP_SELECTARG1 && values[COLORARG1][s] == TA_DIFFUSE) ||
                    (value == TOP_SELECTARG2 && values[COLORARG2][s] == TA_DIFFUSE))
                    StageTextures::Unbind(s);
            }
        }
    }
    // The other states of a switched-off stage stay as they are on the device and in the copy, so
    // a later block that uses the stage sends what really differs.
    for (uint32_t s = last + 1; s < kStages; ++s) {
        sendIfChanged(s, COLOROP, TOP_DISABLE);
        sendIfChanged(s, ALPHAOP, TOP_DISABLE);
        sendIfChanged(s, TRANSFORMFLAGS, 0);
        sendIfChanged(s, TEXCOORDINDEX, s);
    }
}

void TextureStageStateBlock::ApplyAll() const {
    gLastApplied = *this;
    const PCCaps* caps = PC::GetCurrentCaps();
    // Without caps the eight stages are taken as present. With a limit of 2, stages 2 to 7 get the
    // short form below, and the copy records them as disabled whatever the block holds.
    uint32_t limit = caps ? caps->deviceCaps.MaxTextureBlendStages : kStages;
    if (limit > kStages) limit = kStages;
    for (uint32_t s = 0; s < limit; ++s)
        for (int i = 0; i < kStates; ++i) {
            gDevice.values[i][s] = values[i][s];
            send(s, kStateIds[i], values[i][s]);
        }
    for (uint32_t s = limit; s < kStages; ++s) {
        gDevice.values[COLOROP][s] = TOP_DISABLE;
        send(s, TSS_COLOROP, TOP_DISABLE);
        gDevice.values[ALPHAOP][s] = TOP_DISABLE;
        send(s, TSS_ALPHAOP, TOP_DISABLE);
        gDevice.values[TEXCOORDINDEX][s] = s;
        send(s, TSS_TEXCOORDINDEX, s);
    }
}

void ResetTextureStageStates() {
    TextureStageStateBlock defaults;
    defaults.Init();
    // ApplyAll writes three rows of the copy for stages past the device's limit; this assignment
    // gives the remaining rows their defaults.
    gDevice = defaults;
    defaults.ApplyAll();
}

const TextureStageStateBlock& DeviceTextureStageStates() {
    return gDevice;
}

} // namespace QVGL
