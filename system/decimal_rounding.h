// Decimal rounding of the money values and other decimal numbers the story and transfer screens
// show: a power of ten in 32-bit integers beside the rounding to a number of decimal places.
#pragma once

// MATH_roundDecimals, the rounding to places that prices and their texts share.
#include "platform/maths.h"

namespace GUI {
// base to the exponent by repeated squaring in 32-bit integers (wrapping as 32-bit arithmetic
// does). A negative exponent gives 1 divided by the power in integer division: 1 for base 1,
// +1 or -1 for base -1, and 0 for every other base (0 included, without dividing by it).
int intPower(int base, int exponent);
} // namespace GUI
