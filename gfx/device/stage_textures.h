// The texture bound to each of the eight texture stages, as the library last set it.
#pragma once
#include <cstdint>

namespace QVGL::StageTextures {

const void* Get(uint32_t stage);
void Set(uint32_t stage, const void* texture);
// Sends SetTexture(stage, null) when a texture is bound there and forgets it.
void Unbind(uint32_t stage);
// Forgets every binding without sending anything (the device has forgotten them too).
void ResetAll();

} // namespace QVGL::StageTextures
