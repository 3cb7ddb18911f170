// The time-stretch node: changes a voice's length without changing its pitch by repeating or
// dropping whole pitch periods at segment boundaries, joined by linear cross-fades. The stretch
// data gives the pitch period of each fixed-length segment:
//   byte 0 unused; byte 1 h (segment length d = 2h); u32 BE n, the samples covered;
//   then one byte q per segment, period P = q + d/2.
#pragma once
#include "sound/dsp/node.h"

#include <cstdint>

constexpr int SND_STRETCH_MAX_SEGMENT = 510;

struct SndStretchNode : SndNode {
    const uint8_t* cursor;
    const uint8_t* tableEnd;
    float ratio;
    float error; // output produced minus ratio x input consumed
    int d;
    uint32_t inputRemaining; // of the n covered, not yet consumed
    // Input pulled and not yet consumed: the current segment and the one after it.
    int have;
    float input[2 * SND_STRETCH_MAX_SEGMENT + 4];
    int outFilled;
    int outRead;
    float output[2 * SND_STRETCH_MAX_SEGMENT];
    uint8_t passThrough; // covered length 0: the upstream plays unchanged
};

// A node for a voice playing from memory; null when the data is shorter than its 6-byte header
// or the library heap is full. The node is not in any chain.
SndStretchNode* SND_createStretch(const uint8_t* data, uint32_t bytes);
// ratio = value / 4096, held in [0.5, 2.0]; takes effect at the next segment.
void SND_stretchSetRatio(SndStretchNode* node, int value);
