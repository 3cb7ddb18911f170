/*
 * Raises integers to powers by squaring, in unsigned arithmetic because signed overflow is
 * undefined; 3 to the 5th is built as 3 times 81.
 */
#include "system/decimal_rounding.h"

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
