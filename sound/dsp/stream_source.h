// Streamed sources: they play a stream's data blocks one after the other, asking the stream layer
// for the next block of their channel whenever the one in hand runs out, so that consecutive
// blocks join without a gap. A pull returns the samples it produced (silence after them when the
// blocks ran out part way); one that finds no block produces nothing and asks again next pull.
#pragma once
#include <cstdint>

struct SndStreamBlock {
    const uint8_t* data;
    uint32_t bytes;
    uint32_t samples;
    uint8_t continues; // the block follows another of the same request
};

// The next block of one channel of the stream that mix voice mixVoice plays; false when none is
// queued. Asking also says that the channel has finished every block it was given before.
using SndStreamFeed = bool (*)(int mixVoice, int channel, SndStreamBlock* out);
// Samples of real data (silence not counted) one channel produced in one pull.
using SndStreamPlayed = void (*)(int mixVoice, int channel, uint32_t samples);
void SND_setStreamFeed(SndStreamFeed feed, SndStreamPlayed played);

// What the streamed sources of other files (the speech stream) ask of the stream layer.
bool SND_streamFeedNext(int mixVoice, int channel, SndStreamBlock* out);
void SND_streamReportPlayed(int mixVoice, int channel, uint32_t samples);

// Installs the streamed variant of the 16-bit, 8-bit and qvxa kinds.
void SND_registerStreamSources();
