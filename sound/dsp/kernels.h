// The mixer's inner loops, in a plain form and an SSE2 form with the same results up to float
// rounding. Samples are floats at 16-bit scale (full scale is +-32768.0).
#pragma once
#include <cstdint>

// Processor-feature bits of the library: 0x02 SSE (here SSE2, the x86-64 baseline).
enum : uint8_t { SND_CPU_BASE = 0x01, SND_CPU_SSE = 0x02, SND_CPU_3DNOW = 0x04 };

// 1, plus SND_CPU_SSE when the processor reports SSE2 (CPUID function 1, EDX bit 26).
uint8_t SND_detectCpu();
// The processor features found once at program start (read by the block decoders).
uint8_t SND_startupCpuFeatures();

using SndMulAdd = void (*)(int count, float gain, const float* src, float* dst);
using SndInt16ToFloat = void (*)(int count, const int16_t* src, float* dst);
using SndFloatToInt16 = void (*)(int count, const float* src, int16_t* dst);

// silentSlots: a bit per output slot whose plane is known to hold only zeros over the frames; a
// form may write 0 to those slots without reading the plane (the same bytes either way).
using SndFloatToInt16Interleave = void (*)(int channels, const float* const* planes, int frames,
                                           int16_t* out, uint32_t silentSlots);

struct SndKernels {
    SndMulAdd mulAdd;
    SndInt16ToFloat int16ToFloat;
    // Rounds to nearest (ties to even) and saturates to [-32768, 32767].
    SndFloatToInt16 floatToInt16;
    // floatToInt16 of each plane and SND_interleave16 of the results, in one pass.
    SndFloatToInt16Interleave floatToInt16Interleave;
};

// The kernels for a processor-feature byte (SND_CPU_SSE picks the SSE2 forms).
SndKernels SND_pickKernels(uint8_t cpuFlags);

void SND_mulAddScalar(int count, float gain, const float* src, float* dst);
void SND_mulAddSse(int count, float gain, const float* src, float* dst);
void SND_int16ToFloatScalar(int count, const int16_t* src, float* dst);
void SND_int16ToFloatSse(int count, const int16_t* src, float* dst);
void SND_floatToInt16Scalar(int count, const float* src, int16_t* dst);
void SND_floatToInt16Sse(int count, const float* src, int16_t* dst);

// Interleaves `channels` planes of `frames` samples into out (frame by frame, channel k of each
// frame from planes[k]). Only moves samples, so every form writes the same bytes; two and four
// channels go eight frames at a time.
void SND_interleave16(int channels, const int16_t* const* planes, int frames, int16_t* out);

// Converts `channels` float planes of `frames` samples as floatToInt16 does and interleaves them
// as SND_interleave16 does, in one pass with no 16-bit planes between: the same bytes as the two
// steps. The output of every mixing cycle goes through it; the SSE2 form takes two and four
// channels in vector steps, and four with the last two slots silent (the rear pair of a match
// with no surround sound) without converting those.
void SND_floatToInt16InterleaveScalar(int channels, const float* const* planes, int frames,
                                      int16_t* out, uint32_t silentSlots = 0);
void SND_floatToInt16InterleaveSse(int channels, const float* const* planes, int frames,
                                   int16_t* out, uint32_t silentSlots = 0);
