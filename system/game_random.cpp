#include "system/game_random.h"

namespace game_random_detail {
GameRandomState gState{{0, 0, 0, 0, 0, 0}, 0};
} // namespace game_random_detail

void GAMERAND_seed(uint32_t seed) {
    uint32_t* w = game_random_detail::gState.w;
    // Deliberately not reduced to 16 bits: the first draw works on the 32-bit sums.
    w[0] = seed + 65;
    w[1] = seed + 114;
    w[2] = seed + 67;
    w[3] = seed + 97;
    w[4] = seed + 68;
    w[5] = seed + 101;
}

uint32_t GAMERAND_next() {
    GameRandomState& s = game_random_detail::gState;
    uint32_t* w = s.w;
    uint32_t t = w[4] + w[5];
    uint32_t carry = t >> 16;
    uint32_t x = t & 0xFFFF;
    w[4] = x;
    for (int k = 3; k >= 0; --k) {
        t = x + w[k] + carry;
        w[k] = t & 0xFFFF;
        carry = t >> 16;
        x = w[k];
    }
    // A counter in the words from w5 upward: each word carries into the next only when it wraps.
    w[5] = (w[5] + 1) & 0xFFFF;
    for (int k = 4; k >= 0 && w[k + 1] == 0; --k) {
        w[k] = (w[k] + 1) & 0xFFFF;
        if (k == 0) x = (x + 1) & 0xFFFF;
    }
    s.last = x;
    return x;
}

uint32_t GAMERAND_range(uint32_t lo, uint32_t hi) {
    uint32_t span = hi - lo + 1;
    uint32_t r = GAMERAND_next();
    // A span of 0 is the whole 32-bit range; taken literally it would divide by zero.
    return span == 0 ? lo + r : lo + r % span;
}

uint32_t GAMERAND_last() {
    return game_random_detail::gState.last;
}
GameRandomState* GAMERAND_state() {
    return &game_random_detail::gState;
}
void GAMERAND_reset() {
    game_random_detail::gState = GameRandomState{{0, 0, 0, 0, 0, 0}, 0};
}
