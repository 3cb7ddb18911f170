// Filter and effect nodes for processing chains: a one-pole low-pass and nine-tap FIRs (what voices
// use), and the resonator, gain, all-pass delay, sum, tee and input nodes that reverberation is
// built from. All work on float blocks and follow the chain convention of node.h.
#pragma once
#include "sound/dsp/node.h"

#include <cstdint>

struct SndOnePole : SndNode {
    float y;
    float a; // feedback
    float b; // input weight
};

enum : int { SND_FIR_LOWPASS = 2, SND_FIR_HIGHPASS = 3, SND_FIR_BANDPASS = 4 };

struct SndFir : SndNode {
    float history[8]; // the last 8 inputs, oldest first
    float h4, h3, h2, h1, h0;
    float lower, upper; // design cut-offs as fractions of the Nyquist frequency
};

struct SndResonator : SndNode {
    float rate, centre, bandwidth; // Hz
    float r, c, a;
    float y1, y2;
};

struct SndGainNode : SndNode {
    float gain;
};

struct SndAllPass : SndNode {
    float* line;
    uint32_t position;
    uint32_t length; // a multiple of 16
    float g, negG;
};

struct SndSum : SndNode {
    float* buffer;
    uint32_t capacity;
};

struct SndTee : SndNode {
    float* cache;
    uint32_t capacity;
    uint16_t served;
    uint16_t fresh;
};

struct SndInputNode : SndNode {
    const float* read;
    const float* end; // null: no bound
};

// Each returns a zeroed node from the library heap with its process (and destroy) set, or null
// when the heap is full. A node with no upstream filters the samples already in its out block.
SndOnePole* SND_createOnePole();
SndFir* SND_createFir();
SndResonator* SND_createResonator();
SndGainNode* SND_createGain();
SndAllPass* SND_createAllPass();
SndSum* SND_createSum();
SndTee* SND_createTee();
SndInputNode* SND_createInput();

// x = 2 * cutoff / reference; a = (1 - x) * gain / 256; b = x * gain / 256.
void SND_onePoleSet(SndOnePole* node, uint32_t cutoff, uint32_t reference, uint32_t gain);
// The cut-off fraction the FIR design takes: ((hz * 256) >> 7) / ((rate * 256) >> 8).
float SND_firFraction(uint32_t hz, uint32_t rate);
// Low-pass at f2, high-pass at f1 (held at 0.8 at most), band-pass f1..f2; a Hamming-windowed
// nine-tap design, normalised to unity gain at 0 Hz (at the Nyquist frequency for the high-pass).
void SND_firSet(SndFir* node, int type, float f1, float f2);
// centre and bandwidth in Hz * 256, rate in Hz * 256, gain 256 = unity.
void SND_resonatorSet(SndResonator* node, uint32_t centre, uint32_t rate, uint32_t bandwidth,
                      uint32_t gain);
void SND_gainSet(SndGainNode* node, int32_t value);
// g = (feedback >> 1) / 127; the line holds 16 * P samples, P the smallest prime not below
// max(3, rate * (delayMs / 16) / 1000). False when the line cannot be allocated (the node then
// passes its input through).
bool SND_allPassSet(SndAllPass* node, uint32_t feedback, uint32_t rate, uint32_t delayMs);
// With available > 0 the node never reads past that many floats of the buffer: a graph that
// pulls its input more than once in a block gets silence rather than memory beyond the buffer.
void SND_inputInit(SndInputNode* node, const float* buffer, uint32_t available = 0);

// The sine and cosine the designs use: polynomials accurate over the whole turn.
float SND_designSin(float x);
float SND_designCos(float x);
