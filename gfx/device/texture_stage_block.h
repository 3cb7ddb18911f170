// The wanted configuration of the eight texture stages, and the copy of what the device was
// last sent, so that applying a block sends only the stage states that changed.
#pragma once
#include <cstdint>

namespace QVGL {

struct TextureStageStateBlock {
    static constexpr int kStates = 17;
    static constexpr int kStages = 8;
    // In the order of kStateIds: colour op, colour args 0-2, alpha op, alpha args 0-2, result
    // arg, bump matrix 00 01 10 11, texture coordinate index, bump luminance scale and offset,
    // texture transform flags.
    uint32_t values[kStates][kStages];
    uint32_t lastStage;

    // The texture-stage state each array maps to.
    static const uint32_t kStateIds[kStates];

    void Init();
    void Apply() const;
    void ApplyAll() const;
};

// Sets the device copy to the defaults and applies it in full.
void ResetTextureStageStates();
// What was last sent (tests and the effect code read it).
const TextureStageStateBlock& DeviceTextureStageStates();

} // namespace QVGL
