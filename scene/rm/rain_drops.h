// Rain: one set of streaks inside a unit cube, moved and wrapped each frame and drawn once for
// every box of a grid laid over the pitch. The streak count ramps towards 5% of the configured
// drops by at most 50 a frame.
#pragma once
#include <cstdint>

class SGSMDrawArray;

namespace SGSM {
struct RMRain {
    int32_t enabled = 0, dropCount = 0, regionsX = 0, regionsY = 0, regionsZ = 0;
    int32_t built = 0;
    float activeFraction = 0.05f;
    float speedLow = 0.03f, speedHigh = 0.05f, lengthLow = 0.14f, lengthHigh = 0.16f;
    float speedSpread = 0.1f, lengthSpread = 0.1f;
    uint32_t base0 = 0, base1 = 0, tip0 = 0, tip1 = 0;
    int32_t activeDrops = 0, boxCount = 0;
    float* boxes = nullptr; // centre x, y, z, 1, visible flag (as a float word) per box
    float boxSize[3] = {}, boxRadius = 0.0f;
    float* coords = nullptr;     // base (x, y, z, 1), tip (x, y, z, 1) per drop
    uint32_t* colours = nullptr; // base, tip per drop
    float halfWidth = 0.0f, halfLength = 0.0f, quarterWidth = 0.0f;
    float lastTime = -1.0f;
    uint32_t baseColours[32] = {}, tipColours[32] = {};
    float speeds[8] = {}, lengths[8] = {};
    float directions[16][3] = {};
    SGSMDrawArray* drawArray = nullptr;
};
} // namespace SGSM

// Binds the five keys, registers nothing yet (the caller's refresh list does that) and builds
// when enabled and "OPTIONS/WEATHER" is 1.
void RMRAIN_setup(float pitchWidth, float pitchLength);
// Frees a built rain and builds it again from the current keys. The old draw array is destroyed
// before the new one is made, so repeated reloads neither fill the draw-array registry nor leave
// an array over freed buffers.
void RMRAIN_rebuild();
// Moves the drops by the elapsed time (ticks) and ramps the active count. Returns the number of
// active drops after the frame.
int RMRAIN_advance(float time);
void RMRAIN_free();
const SGSM::RMRain& RMRAIN_get();
// The rain's own generator, seeded at build ((RAND & 1023) / 1023 draws); never the match's.
void RMRAIN_seed(uint32_t seed);
