// A float kept bit for bit in one of a player state's 32-bit working words.
#pragma once
#include <cstdint>

namespace StateWords {

inline float asFloat(int32_t word) {
    float value;
    static_assert(sizeof value == sizeof word);
    __builtin_memcpy(&value, &word, sizeof value);
    return value;
}

inline int32_t asWord(float value) {
    int32_t word;
    __builtin_memcpy(&word, &value, sizeof word);
    return word;
}

} // namespace StateWords
