// Little-endian words of the replay's records and files.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace PRES {

// On a little-endian machine a word is moved whole: the coder and decoder move a word for every
// changed word of every frame, and a byte loop is not always merged into one move.
inline void PUT32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(v >> (8 * i));
    }
}
inline uint32_t GET32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t GET16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

} // namespace PRES
