// The graphics library's start-up registrations: the pooled name constants every part of the
// library relies on (type and kind names, the animation evaluator's class and data type
// names), made once before the library is used and released in reverse order at exit. The
// other start-up records (symbol pool, constructor registries, built-in render methods,
// fixed pools) are made on first use by their owners.
#pragma once
#include "gfx/core/core_string.h"

#include <cstdint>

namespace QVGL {

// Interns every constant with the literal flag (once; later calls do nothing). False when the
// pool runs out of memory.
bool ConstructLibraryStatics();
// Drops each constant's own reference, newest first; literal blocks stay pooled.
void DestroyLibraryStatics();
// The constants in the order they were made, and their count (0 before construction).
const QvglCore::String* LibraryConstants();
uint32_t LibraryConstantCount();

// Degrees per unit of a 16-bit angle, and the library's copies of 2 pi and pi / 2.
constexpr float kDegreesPerAngleUnit = 360.0f / 65535.0f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr double kTwoPiDouble = 6.283185307179586;
constexpr double kHalfPiDouble = 1.5707963267948966;

} // namespace QVGL
