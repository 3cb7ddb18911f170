#include "system/decimal_rounding.h"

#include <cmath>
#include <cstdint>

namespace GUI {

int intPower(int base, int exponent) {
    if (exponent < 0) {
        if (base == 1) return 1;
        if (base == -1) return (-exponent) % 2 == 0 ? 1 : -1;
        return 0;
    }
    uint32_t result = 1;
    uint32_t square = uint32_t(base);
    while (exponent > 0) {
        if (exponent & 1) result *= square;
        square *= square;
        exponent >>= 1;
    }
    return int32_t(result);
}

} // namespace GUI

float MATH_roundDecimals(float value, int decimals) {
    const float power = float(GUI::intPower(10, decimals < 0 ? 0 : decimals));
    const float scaled = power * value;
    // The digit after the last kept place: the integer part of ten times the scaled value, its
    // last digit with the sign of the dividend (taken in floats, so no value overflows an int).
    const float digit = std::fmod(std::trunc(10.0f * scaled), 10.0f);
    const float rounded = digit >= 5.0f ? std::ceil(scaled) / power : std::floor(scaled) / power;
    return rounded + 0.00001f;
}
