// Little-endian words of the replay's records and files.
#pragma once
#include <cstdint>

namespace PRES {

inline void PUT32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t GET32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t GET16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

} // namespace PRES
