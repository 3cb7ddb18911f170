// Weighted pose accumulation for the blend evaluators.
#pragma once
#include "gfx/anim/pose.h"

namespace QvglAnim {

// Clears the slots of a blend layout (rotations to 0, vectors and floats to (0, 0, 0, 1)).
void ClearPose(const uint16_t* layout, float* values, uint32_t valueCount);
// destination += weight x source over the layout's slots (rotations on the destination's
// hemisphere).
void AccumulatePose(const uint16_t* layout, float weight, const float* source, float* destination,
                    uint32_t valueCount);

} // namespace QvglAnim
