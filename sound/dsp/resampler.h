// The resampler node: converts a voice's source rate, scaled by its pitch, to the output rate.
// The step between output samples, in source samples, is 16.16 fixed point; the node interpolates
// linearly or through a four-point cubic.
#pragma once
#include "sound/dsp/node.h"

#include <cstdint>

// kernel(count, base, out, index, fraction, stepInteger, stepFraction): the fraction sits in the
// top 16 bits; base[-1] exists for the cubic form.
using SndResampleKernel = void (*)(int count, const float* base, float* out, uint32_t* index,
                                   uint32_t* fraction, uint32_t stepInteger, uint32_t stepFraction);

void SND_resampleLinearScalar(int, const float*, float*, uint32_t*, uint32_t*, uint32_t, uint32_t);
void SND_resampleLinearSse(int, const float*, float*, uint32_t*, uint32_t*, uint32_t, uint32_t);
void SND_resampleCubicScalar(int, const float*, float*, uint32_t*, uint32_t*, uint32_t, uint32_t);
void SND_resampleCubicSse(int, const float*, float*, uint32_t*, uint32_t*, uint32_t, uint32_t);

struct SndResampler : SndNode {
    uint32_t step;  // 16.16, at most 4.0
    uint32_t phase; // only the fraction stays between calls
    SndResampleKernel kernel;
    uint16_t primed;
    int16_t lead; // 1 for cubic, 0 for linear
    float history[4];
};

constexpr uint32_t SND_MAX_RESAMPLE_STEP = 0x40000;

// A new resampler (not in any chain): cubic above quality 49, SSE2 forms by the feature byte.
SndResampler* SND_createResampler(int quality, uint8_t cpuFlags);
void SND_setResamplerStep(SndResampler* node, uint32_t step);
// The 16.16 step of a 4.12 pitch (4096 = unchanged) for a sample rate played at the output rate,
// rounded to nearest.
uint32_t SND_pitchToStep(int pitch, int sampleRate, int outputRate);
