/*
 * Hands out 32-bit pseudo-random numbers from one global state, so draws by different callers
 * advance the same sequence. A draw scrambles the next word of a 624-word block, and a used-up
 * block is first rebuilt in place.
 */
#include "ui/runtime/vex_random.h"

namespace {
constexpr int kVexMtWords = 624;
constexpr int kVexMtShift = 397;

struct VexMtState {
    uint32_t state[kVexMtWords] = {};
    int next = 0;
    int left = -1; // -1: never seeded
};
VexMtState g_vexMt;

uint32_t VexMtTemper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

// A state that was never seeded holds -1, which the draw lowers to -2, so the default seed is
// applied; after a seeding or a used-up block, left arrives as -1.
uint32_t VexMtRegenerate() {
    if (g_vexMt.left < -1) VEX_seedRandom(4357);
    g_vexMt.left = kVexMtWords - 1;
    g_vexMt.next = 1;
    uint32_t* s = g_vexMt.state;
    for (int k = 0; k < kVexMtWords; ++k) {
        const uint32_t following = s[(k + 1) % kVexMtWords];
        const uint32_t y = (s[k] & 0x80000000u) | (following & 0x7FFFFFFFu);
        s[k] =
            s[(k + kVexMtShift) % kVexMtWords] ^ (y >> 1) ^ ((following & 1u) ? 0x9908B0DFu : 0u);
    }
    return VexMtTemper(s[0]);
}
} // namespace

void VEX_seedRandom(uint32_t seed) {
    g_vexMt.left = 0;
    // Seeds 6 and 7 both become 7 and give the same sequence.
    uint32_t x = seed | 1u;
    g_vexMt.state[0] = x;
    for (int i = 1; i < kVexMtWords; ++i) {
        x *= 69069u;
        g_vexMt.state[i] = x;
    }
}

uint32_t VEX_random() {
    if (--g_vexMt.left < 0) return VexMtRegenerate();
    return VexMtTemper(g_vexMt.state[g_vexMt.next++]);
}

void VEX_resetRandom() {
    g_vexMt = VexMtState();
}
