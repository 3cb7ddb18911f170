// The qvxa codec (id 10): mono 4-bit adaptive differential blocks of 28 samples with a
// second-order fixed predictor, and raw 16-bit blocks for passages that do not compress. The
// decoder turns a block stream into floats at 16-bit scale; the one-shot and looped qvxa sources
// play in-memory samples through it.
#pragma once
#include <cstdint>

constexpr int SND_QVXA_BLOCK_SAMPLES = 28;
constexpr int SND_QVXA_CODED_BYTES = 15;
constexpr int SND_QVXA_RAW_BYTES = 61;
constexpr uint8_t SND_QVXA_RAW_MARKER = 0xEE;

// Predictor coefficients: k1 weighs the previous sample, k2 the one before.
extern const float SND_qvxaK1[4];
extern const float SND_qvxaK2[4];
// step[s][c]: the code c read as signed 4-bit, times 2^(12 - s); rows 13..15 are zero.
float SND_qvxaStep(int shift, int code);

struct SndBlockState {
    float h1, h2;
    const uint8_t* block;
    const uint8_t* end; // one past the last byte of the data
    float* out;
    int damaged; // set when a block ran past the data or named a predictor that does not exist
};

// Decodes n samples (a multiple of 28) into state->out.
using SndBlockDecodeFunction = void (*)(SndBlockState* state, int n);
void SND_qvxaDecodeBlocks(SndBlockState* state, int n);

struct SndBlockDecoder {
    SndBlockDecodeFunction decode;
    int leftover;
    const float* leftoverAt;
    int32_t remaining;
    uint32_t bytes;
    float buffer[SND_QVXA_BLOCK_SAMPLES];
    SndBlockState state;
};

void SND_blockDecoderInit(SndBlockDecoder* d);
// -1 when data is none or samples of the current data remain; the history stays.
int SND_blockDecoderSetData(SndBlockDecoder* d, const void* data, uint32_t bytes, uint32_t samples);
// The number of samples written (0 when nothing remains). Damaged blocks come out as silence;
// the decoder reports them once per data.
int SND_blockDecoderDecode(SndBlockDecoder* d, float* out, int count);
void SND_blockDecoderGetHistory(const SndBlockDecoder* d, float* h1, float* h2);
void SND_blockDecoderSetHistory(SndBlockDecoder* d, float h1, float h2);
// True once a block of the current data was damaged.
bool SND_blockDecoderDamaged(const SndBlockDecoder* d);

// Installs the one-shot and looped qvxa sources (kind 2).
void SND_registerBlockSources();
