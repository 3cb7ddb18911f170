#include "sound/dsp/kernels.h"

#include "port/os/cpu.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define SND_HAVE_SSE2 1
#else
#define SND_HAVE_SSE2 0
#endif

uint8_t SND_detectCpu() {
    port::CpuidRegs r{};
    uint8_t flags = SND_CPU_BASE;
    if (SND_HAVE_SSE2 && port::cpuid(1, r) && (r.edx & (1u << 26)) != 0) flags |= SND_CPU_SSE;
    return flags;
}

namespace {
// Detected during static initialisation, before anything starts.
const uint8_t gStartupCpu = SND_detectCpu();
} // namespace

uint8_t SND_startupCpuFeatures() {
    return gStartupCpu;
}

void SND_mulAddScalar(int count, float gain, const float* src, float* dst) {
    // Four a step, the remainder first from the end.
    int i = count;
    while ((i & 3) != 0) {
        --i;
        dst[i] += gain * src[i];
    }
    for (int k = 0; k < i; k += 4) {
        dst[k] += gain * src[k];
        dst[k + 1] += gain * src[k + 1];
        dst[k + 2] += gain * src[k + 2];
        dst[k + 3] += gain * src[k + 3];
    }
}

void SND_int16ToFloatScalar(int count, const int16_t* src, float* dst) {
    for (int i = 0; i < count; ++i)
        dst[i] = float(src[i]);
}

namespace {
int16_t toInt16(float v) {
    // Saturate first, then round by the 1.5 x 2^23 trick: the sum's low mantissa bits hold the
    // value rounded to nearest, ties to even.
    if (!(v > -32768.0f)) v = -32768.0f; // also catches NaN
    if (v > 32767.0f) v = 32767.0f;
    const float biased = v + 12582912.0f;
    int32_t bits;
    std::memcpy(&bits, &biased, sizeof bits);
    return int16_t((bits & 0x7FFFFF) - 0x400000);
}
} // namespace

void SND_floatToInt16Scalar(int count, const float* src, int16_t* dst) {
    for (int i = 0; i < count; ++i)
        dst[i] = toInt16(src[i]);
}

#if SND_HAVE_SSE2
void SND_mulAddSse(int count, float gain, const float* src, float* dst) {
    // The vector loop only where both buffers are 16-byte aligned.
    if (((reinterpret_cast<uintptr_t>(src) | reinterpret_cast<uintptr_t>(dst)) & 15) != 0) {
        SND_mulAddScalar(count, gain, src, dst);
        return;
    }
    const __m128 g = _mm_set1_ps(gain);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128 a0 = _mm_load_ps(src + i), a1 = _mm_load_ps(src + i + 4);
        __m128 a2 = _mm_load_ps(src + i + 8), a3 = _mm_load_ps(src + i + 12);
        _mm_store_ps(dst + i, _mm_add_ps(_mm_load_ps(dst + i), _mm_mul_ps(g, a0)));
        _mm_store_ps(dst + i + 4, _mm_add_ps(_mm_load_ps(dst + i + 4), _mm_mul_ps(g, a1)));
        _mm_store_ps(dst + i + 8, _mm_add_ps(_mm_load_ps(dst + i + 8), _mm_mul_ps(g, a2)));
        _mm_store_ps(dst + i + 12, _mm_add_ps(_mm_load_ps(dst + i + 12), _mm_mul_ps(g, a3)));
    }
    for (; i < count; ++i)
        dst[i] += gain * src[i];
}

void SND_int16ToFloatSse(int count, const int16_t* src, float* dst) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // Sign-extend each half to 32 bits by unpacking into the high word and shifting back.
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(lo));
        _mm_storeu_ps(dst + i + 4, _mm_cvtepi32_ps(hi));
    }
    for (; i < count; ++i)
        dst[i] = float(src[i]);
}

void SND_floatToInt16Sse(int count, const float* src, int16_t* dst) {
    // Conversion rounds by the MXCSR mode (nearest, ties to even); the pack saturates. Clamping
    // first keeps values beyond 32-bit range (and NaN, which converts to INT_MIN) in order.
    const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(src + i), lo), hi);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(src + i + 4), lo), hi);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), packed);
    }
    for (; i < count; ++i)
        dst[i] = toInt16(src[i]);
}
#else
void SND_mulAddSse(int count, float gain, const float* src, float* dst) {
    SND_mulAddScalar(count, gain, src, dst);
}
void SND_int16ToFloatSse(int count, const int16_t* src, float* dst) {
    SND_int16ToFloatScalar(count, src, dst);
}
void SND_floatToInt16Sse(int count, const float* src, int16_t* dst) {
    SND_floatToInt16Scalar(count, src, dst);
}
#endif

#if SND_HAVE_SSE2
namespace {
// Eight frames of four planes, a vector of 16-bit samples each, written whole: a0 b0 c0 d0 a1 ..
inline void storeFourPlanes(int16_t* to, __m128i a, __m128i b, __m128i c, __m128i d) {
    auto store = [](int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    // a0 b0 a1 b1 ... and c0 d0 c1 d1 ...; then pairs of 32 bits make whole frames.
    const __m128i abLo = _mm_unpacklo_epi16(a, b), abHi = _mm_unpackhi_epi16(a, b);
    const __m128i cdLo = _mm_unpacklo_epi16(c, d), cdHi = _mm_unpackhi_epi16(c, d);
    store(to, _mm_unpacklo_epi32(abLo, cdLo));
    store(to + 8, _mm_unpackhi_epi32(abLo, cdLo));
    store(to + 16, _mm_unpacklo_epi32(abHi, cdHi));
    store(to + 24, _mm_unpackhi_epi32(abHi, cdHi));
}
} // namespace
#endif

void SND_interleave16(int channels, const int16_t* const* planes, int frames, int16_t* out) {
    int f = 0;
#if SND_HAVE_SSE2
    auto load = [](const int16_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    auto store = [](int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    if (channels == 2) {
        for (; f + 8 <= frames; f += 8) {
            const __m128i a = load(planes[0] + f), b = load(planes[1] + f);
            store(out + 2 * f, _mm_unpacklo_epi16(a, b));
            store(out + 2 * f + 8, _mm_unpackhi_epi16(a, b));
        }
    } else if (channels == 4) {
        for (; f + 8 <= frames; f += 8)
            storeFourPlanes(out + 4 * f, load(planes[0] + f), load(planes[1] + f),
                            load(planes[2] + f), load(planes[3] + f));
    }
#endif
    for (int k = 0; k < channels; ++k) {
        const int16_t* plane = planes[k];
        int16_t* to = out + k;
        for (int g = f; g < frames; ++g)
            to[g * channels] = plane[g];
    }
}

void SND_floatToInt16InterleaveScalar(int channels, const float* const* planes, int frames,
                                      int16_t* out, uint32_t) {
    for (int k = 0; k < channels; ++k) {
        const float* plane = planes[k];
        int16_t* to = out + k;
        for (int f = 0; f < frames; ++f)
            to[f * channels] = toInt16(plane[f]);
    }
}

void SND_floatToInt16InterleaveSse(int channels, const float* const* planes, int frames,
                                   int16_t* out, [[maybe_unused]] uint32_t silentSlots) {
    int f = 0;
#if SND_HAVE_SSE2
    // The same words as SND_floatToInt16Sse writes, with only the upper clamp: the minimum
    // returns its second operand, the sample, when that is NaN, and a NaN or anything below
    // -2^31 converts to INT_MIN, which the pack saturates to -32768 as the lower clamp would.
    const __m128 hi = _mm_set1_ps(32767.0f);
    auto convert = [hi](const float* p) {
        return _mm_cvtps_epi32(_mm_min_ps(hi, _mm_loadu_ps(p)));
    };
    auto store = [](int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    if (channels == 2) {
        for (; f + 8 <= frames; f += 8) {
            const __m128i a = _mm_packs_epi32(convert(planes[0] + f), convert(planes[0] + f + 4));
            const __m128i b = _mm_packs_epi32(convert(planes[1] + f), convert(planes[1] + f + 4));
            store(out + 2 * f, _mm_unpacklo_epi16(a, b));
            store(out + 2 * f + 8, _mm_unpackhi_epi16(a, b));
        }
    } else if (channels == 4 && (silentSlots & 0xC) == 0xC) {
        // Slots 2 and 3 are zeros: eight frames a step from the first two planes alone, or from
        // the first alone when both slots read it (a centred mix).
        const __m128i zero = _mm_setzero_si128();
        if (planes[1] == planes[0])
            for (; f + 8 <= frames; f += 8) {
                const __m128i a =
                    _mm_packs_epi32(convert(planes[0] + f), convert(planes[0] + f + 4));
                storeFourPlanes(out + 4 * f, a, a, zero, zero);
            }
        for (; f + 8 <= frames; f += 8)
            storeFourPlanes(
                out + 4 * f, _mm_packs_epi32(convert(planes[0] + f), convert(planes[0] + f + 4)),
                _mm_packs_epi32(convert(planes[1] + f), convert(planes[1] + f + 4)), zero, zero);
    } else if (channels == 4) {
        for (; f + 4 <= frames; f += 4) {
            // a0-a3 b0-b3 and c0-c3 d0-d3; then a0 c0 a1 c1 .. and b0 d0 b1 d1 ..; then whole
            // frames a0 b0 c0 d0 a1 b1 c1 d1 and a2 .. d3.
            const __m128i ab = _mm_packs_epi32(convert(planes[0] + f), convert(planes[1] + f));
            const __m128i cd = _mm_packs_epi32(convert(planes[2] + f), convert(planes[3] + f));
            const __m128i ac = _mm_unpacklo_epi16(ab, cd), bd = _mm_unpackhi_epi16(ab, cd);
            store(out + 4 * f, _mm_unpacklo_epi16(ac, bd));
            store(out + 4 * f + 8, _mm_unpackhi_epi16(ac, bd));
        }
    }
#endif
    for (int k = 0; k < channels; ++k) {
        const float* plane = planes[k];
        int16_t* to = out + k;
        for (int g = f; g < frames; ++g)
            to[g * channels] = toInt16(plane[g]);
    }
}

SndKernels SND_pickKernels(uint8_t cpuFlags) {
    if ((cpuFlags & SND_CPU_SSE) != 0)
        return {&SND_mulAddSse, &SND_int16ToFloatSse, &SND_floatToInt16Sse,
                &SND_floatToInt16InterleaveSse};
    return {&SND_mulAddScalar, &SND_int16ToFloatScalar, &SND_floatToInt16Scalar,
            &SND_floatToInt16InterleaveScalar};
}
