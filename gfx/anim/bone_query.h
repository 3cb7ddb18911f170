// Where bones are at a given time: the bone-query evaluator samples an animation through its
// two child evaluators (an animation reader and the pose-to-matrices step) into a private pose
// and matrices, and writes the queried bones' scale, rotation and translation, relative to a
// reference bone at a reference time unless told otherwise.
#pragma once
#include "gfx/anim/template_builder.h"

#include <cstdint>

namespace QvglAnim {

// One bone's transform: scale, rotation and translation, each four floats (48 bytes).
struct Sqt {
    float scale[4];
    float rotation[4];
    float translation[4];
};

// The state size of a bone-query evaluator for skeletons of up to `bones` bones whose poses
// hold up to `slots` 4-float slots.
uint32_t BonePosStateSize(uint16_t bones, uint16_t slots);
// Offsets of the child slots inside a bone-query evaluator (for its template).
constexpr uint16_t kBonePosReaderSlot = kEvaluatorHeader + 8 * kInputSize;
constexpr uint16_t kBonePosMatricesSlot = kBonePosReaderSlot + 4;

// A bone-query template: `reader` (an animation reader template with its plugins) and
// `toMatrices` (a pose-to-matrices template) become its children; both must outlive it.
int BuildBonePosTemplate(uint16_t bones, uint16_t slots, const BuiltTemplate& reader,
                         const BuiltTemplate& toMatrices, BuiltTemplate* out);
// After instantiation: records the capacities in the evaluator's state.
void SetBonePosCapacity(Evaluator* e, uint16_t bones, uint16_t slots);

} // namespace QvglAnim
