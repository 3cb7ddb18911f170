// Decimal rounding of the money values and other decimal numbers the story and transfer screens
// show: a power of ten in 32-bit integers and the rounding to a number of decimal places that the
// prices and their texts share.
#pragma once

namespace GUI {
// base to the exponent by repeated squaring in 32-bit integers (wrapping as 32-bit arithmetic
// does). A negative exponent gives 1 divided by the power in integer division: 1 for base 1,
// +1 or -1 for base -1, and 0 for every other base (0 included, without dividing by it).
int intPower(int base, int exponent);
} // namespace GUI

// The value rounded to `decimals` places (the digit after the last kept place decides: 5 or more
// rounds up), plus 0.00001 so that a later truncation keeps the last digit. Fewer than 0 decimals
// round to whole numbers: the power of ten would be 0 and the division by it meaningless.
float MATH_roundDecimals(float value, int decimals);
