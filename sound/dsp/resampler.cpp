/*
 * Reads source samples at a fractional position that moves by a 16.16 step for each output,
 * interpolating between neighbours. resample, the node's process function, pulls what the step
 * calls for, puts four held-back samples in front and hands the run to the kernel that
 * SND_createResampler chose. Those samples and the phase carry the position from call to call, so
 * consecutive calls join without a gap. The vector kernels make outputs in fours and leave the
 * rest, or ranges their lanes cannot hold, to the scalar ones.
 */
#include "sound/dsp/resampler.h"

#include "sound/dsp/kernels.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Slightly less than 1/65536, so that t stays below 1.
float cubicScale() {
    const uint32_t bits = 0x377FFC9Cu;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
const float kCubicScale = cubicScale();

inline void advance(uint32_t& index, uint32_t& fraction, uint32_t stepInteger,
                    uint32_t stepFraction) {
    // The fraction uses all 32 bits, so a sum that wraps is the carry into the index: 0xC0000000 +
    // 0x80000000 gives 0x40000000, below the old fraction.
    const uint32_t next = fraction + stepFraction;
    if (next < fraction) ++index;
    fraction = next;
    index += stepInteger;
}

// Catmull-Rom cubic: it gives s0 at t = 0 and would reach s1 at t = 1. It reads one sample before
// i and two after; the signed index lets i = 0 read s[-1].
inline float cubicAt(const float* s, uint32_t i, float t) {
    const float sm = s[int64_t(i) - 1], s0 = s[i], s1 = s[i + 1], s2 = s[i + 2];
    const float a = (3.0f * (s0 - s1) - sm + s2) * 0.5f;
    const float b = 2.0f * s1 + sm - (5.0f * s0 + s2) * 0.5f;
    const float c = (s1 - sm) * 0.5f;
    return ((a * t + b) * t + c) * t + s0;
}

} // namespace

void SND_resampleLinearScalar(int count, const float* s, float* out, uint32_t* index,
                              uint32_t* fraction, uint32_t stepInteger, uint32_t stepFraction) {
    uint32_t i = *index, f = *fraction;
    for (int k = 0; k < count; ++k) {
        // The factor is 2^-32. s[i + 1] is read even at fraction 0, so one sample past the
        // position must exist.
        const float x = float(f) * 2.3283064e-10f;
        out[k] = s[i] + (s[i + 1] - s[i]) * x;
        advance(i, f, stepInteger, stepFraction);
    }
    *index = i, *fraction = f;
}

void SND_resampleCubicScalar(int count, const float* s, float* out, uint32_t* index,
                             uint32_t* fraction, uint32_t stepInteger, uint32_t stepFraction) {
    uint32_t i = *index, f = *fraction;
    for (int k = 0; k < count; ++k) {
        out[k] = cubicAt(s, i, float(f >> 16) * kCubicScale);
        advance(i, f, stepInteger, stepFraction);
    }
    *index = i, *fraction = f;
}

#if defined(__SSE2__)
namespace {

// Four outputs a step with their positions in vector lanes as 16.16 words (index in the high
// half), which holds while the index stays below 65536; the samples are gathered by index.
struct Lanes {
    __m128i position;
    __m128i advance;
    bool fits;
    Lanes(int count, uint32_t index, uint32_t fraction, uint32_t stepInteger,
          uint32_t stepFraction) {
        const uint32_t step = stepInteger << 16 | stepFraction >> 16;
        const uint32_t start = index << 16 | fraction >> 16;
        // The scalar code takes over when the last index plus a margin of 4 would leave 16 bits,
        // or when a fraction uses its low 16 bits, which the lanes drop.
        fits = index < 0x8000 && stepInteger < 0x8000 &&
               uint64_t(index) + (uint64_t(step) * uint64_t(count) >> 16) + 4 < 0xFFFF &&
               (fraction & 0xFFFF) == 0 && (stepFraction & 0xFFFF) == 0;
        // With index 0 and a step of 1.5 (0x18000) the lanes start at 0, 1.5, 3 and 4.5, and each
        // then moves on by 6.
        position = _mm_set_epi32(int32_t(start + 3 * step), int32_t(start + 2 * step),
                                 int32_t(start + step), int32_t(start));
        advance = _mm_set1_epi32(int32_t(4 * step));
    }
    // The lanes' indices, and their fractions as floats times scale.
    __m128 next(int32_t* indices, __m128 scale) {
        _mm_store_si128(reinterpret_cast<__m128i*>(indices), _mm_srli_epi32(position, 16));
        const __m128i frac = _mm_and_si128(position, _mm_set1_epi32(0xFFFF));
        position = _mm_add_epi32(position, advance);
        return _mm_mul_ps(_mm_cvtepi32_ps(frac), scale);
    }
    // Lane 0 holds the position of the next output not yet made, so the scalar loop can go on from
    // it: of 10 outputs, the lanes make 8 and the scalar loop 2.
    void finish(uint32_t* index, uint32_t* fraction) const {
        const uint32_t p = uint32_t(_mm_cvtsi128_si32(position));
        *index = p >> 16;
        *fraction = (p & 0xFFFF) << 16;
    }
};

inline __m128 gather(const float* s, const int32_t* i, int offset) {
    return _mm_set_ps(s[i[3] + offset], s[i[2] + offset], s[i[1] + offset], s[i[0] + offset]);
}

} // namespace

void SND_resampleLinearSse(int count, const float* s, float* out, uint32_t* index,
                           uint32_t* fraction, uint32_t stepInteger, uint32_t stepFraction) {
    Lanes lanes(count, *index, *fraction, stepInteger, stepFraction);
    if (!lanes.fits) {
        SND_resampleLinearScalar(count, s, out, index, fraction, stepInteger, stepFraction);
        return;
    }
    const __m128 scale = _mm_set1_ps(1.0f / 65536.0f);
    alignas(16) int32_t idx[4];
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 x = lanes.next(idx, scale);
        const __m128 a = gather(s, idx, 0), b = gather(s, idx, 1);
        _mm_storeu_ps(out + k, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), x)));
    }
    lanes.finish(index, fraction);
    SND_resampleLinearScalar(count - k, s, out + k, index, fraction, stepInteger, stepFraction);
}

void SND_resampleCubicSse(int count, const float* s, float* out, uint32_t* index,
                          uint32_t* fraction, uint32_t stepInteger, uint32_t stepFraction) {
    Lanes lanes(count, *index, *fraction, stepInteger, stepFraction);
    if (!lanes.fits) {
        SND_resampleCubicScalar(count, s, out, index, fraction, stepInteger, stepFraction);
        return;
    }
    const __m128 half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f),
                 five = _mm_set1_ps(5.0f), scale = _mm_set1_ps(kCubicScale);
    alignas(16) int32_t idx[4];
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 t = lanes.next(idx, scale);
        const __m128 vm = gather(s, idx, -1), v0 = gather(s, idx, 0), v1 = gather(s, idx, 1),
                     v2 = gather(s, idx, 2);
        const __m128 a =
            _mm_mul_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(three, _mm_sub_ps(v0, v1)), vm), v2), half);
        const __m128 b = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(two, v1), vm),
                                    _mm_mul_ps(_mm_add_ps(_mm_mul_ps(five, v0), v2), half));
        const __m128 c = _mm_mul_ps(_mm_sub_ps(v1, vm), half);
        const __m128 r = _mm_add_ps(
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(a, t), b), t), c), t), v0);
        _mm_storeu_ps(out + k, r);
    }
    lanes.finish(index, fraction);
    SND_resampleCubicScalar(count - k, s, out + k, index, fraction, stepInteger, stepFraction);
}
#else
// Without SSE2 the same names forward to the scalar loops, so the choice in SND_createResampler
// needs no build condition.
void SND_resampleLinearSse(int count, const float* s, float* out, uint32_t* index,
                           uint32_t* fraction, uint32_t stepInteger, uint32_t stepFraction) {
    SND_resampleLinearScalar(count, s, out, index, fraction, stepInteger, stepFraction);
}
void SND_resampleCubicSse(int count, const float* s, float* out, uint32_t* index,
                          uint32_t* fraction, uint32_t stepInteger, uint32_t stepFraction) {
    SND_resampleCubicScalar(count, s, out, index, fraction, stepInteger, stepFraction);
}
#endif

namespace {

// history[lead] is the sample at the current position, with lead samples before it and 3 - lead
// after it, enough for either kernel. At unity step out needs room for count + 4 - lead floats;
// otherwise work must hold the samples crossed plus 4.
int resample(SndNode* node, int count, float* work, float* out, int) {
    SndResampler* r = static_cast<SndResampler*>(node);
    // A voice whose source could not be made plays nothing.
    if (!r->upstream) return 0;
    const int lead = r->lead;
    if (r->step == 0x10000) {
        // Unity: no interpolation; the look-ahead stays held back.
        int got;
        float* fresh;
        if (r->primed) {
            std::memcpy(out, r->history + lead, size_t(4 - lead) * sizeof(float));
            fresh = out + (4 - lead);
            got = SND_pull(r->upstream, count, work, fresh, r->upstream->selector);
        } else {
            // The first call also fetches the look-ahead: cubic with count 256 pulls 259, plays 0
            // to 255 and keeps 255 to 258.
            fresh = out;
            got = SND_pull(r->upstream, count + 4 - lead, work, fresh, r->upstream->selector);
        }
        if (got < 1) {
            // On a pause or the end the history becomes silence, and primed keeps a later call
            // from fetching the look-ahead again.
            r->primed = 1;
            std::memset(r->history, 0, sizeof r->history);
            return got;
        }
        std::memcpy(r->history, out + count - lead, sizeof r->history);
        r->primed = 1;
        return count;
    }
    // Whole samples the position will cross: step 1.5, count 256 and phase 0.5 give 384. The
    // product needs 64 bits, as step 4.0 times 16384 outputs is already 2^32.
    uint32_t need = uint32_t((uint64_t(r->step) * uint32_t(count) + r->phase) >> 16);
    float* fresh;
    if (r->primed) {
        std::memcpy(work, r->history, sizeof r->history);
        fresh = work + 4;
    } else {
        need += uint32_t(4 - lead);
        for (int k = 0; k < lead; ++k)
            work[k] = 0.0f;
        fresh = work + lead;
    }
    // A step of 0 asks for nothing new and holds its position.
    if (need > 0) {
        // out serves as the upstream's scratch space here; the kernel overwrites it afterwards.
        const int got = SND_pull(r->upstream, int(need), out, fresh, r->upstream->selector);
        if (got < 1) {
            r->primed = 1;
            std::memset(r->history, 0, sizeof r->history);
            return got;
        }
    }
    r->primed = 1;
    const float* base = work + lead;
    // The phase goes to the top 16 bits, and step << 16 sheds the integer part, so the low bits
    // stay 0 as the lanes require.
    uint32_t index = 0, fraction = r->phase << 16;
    r->kernel(count, base, out, &index, &fraction, r->step >> 16, r->step << 16);
    r->phase = fraction >> 16;
    // The index has moved by exactly the samples crossed, so these four end on the last sample
    // pulled.
    std::memcpy(r->history, base + int64_t(index) - lead, sizeof r->history);
    return count;
}

} // namespace

SndResampler* SND_createResampler(int quality, uint8_t cpuFlags) {
    SndResampler* r = static_cast<SndResampler*>(SND_allocNode(sizeof(SndResampler)));
    if (!r) return nullptr;
    r->process = &resample;
    r->priority = SND_PRIORITY_RESAMPLER;
    const bool cubic = quality > 49;
    const bool sse = (cpuFlags & SND_CPU_SSE) != 0;
    r->lead = cubic ? 1 : 0;
    r->kernel = cubic ? (sse ? &SND_resampleCubicSse : &SND_resampleCubicScalar)
                      : (sse ? &SND_resampleLinearSse : &SND_resampleLinearScalar);
    return r;
}

void SND_setResamplerStep(SndResampler* node, uint32_t step) {
    node->step = step < SND_MAX_RESAMPLE_STEP ? step : SND_MAX_RESAMPLE_STEP;
}

uint32_t SND_pitchToStep(int pitch, int sampleRate, int outputRate) {
    if (pitch <= 0 || sampleRate <= 0 || outputRate <= 0) return 0;
    // The factor 16 turns 4.12 into 16.16: pitch 4096 at 22050 Hz on a 44100 Hz output gives 4096
    // * 8 = 32768, half a sample per output.
    const double rateFactor = double(sampleRate) * 16.0 / double(outputRate);
    const double step = std::nearbyint(double(pitch) * rateFactor);
    // Compared as double before the cast, since a large step would not fit uint32_t.
    return step >= double(SND_MAX_RESAMPLE_STEP) ? SND_MAX_RESAMPLE_STEP : uint32_t(step);
}
