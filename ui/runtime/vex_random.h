// The UI runtime's random generator: a Mersenne Twister (MT19937) with its own seeding (the seed
// forced odd, later words by the multiplier 69069) and 4357 as the seed of a generator that was
// never seeded. Scripts, the host's random tester and the network layer draw from it.
#pragma once
#include <cstdint>

void VEX_seedRandom(uint32_t seed);
uint32_t VEX_random();
// Back to the never-seeded state of program start (tests).
void VEX_resetRandom();
