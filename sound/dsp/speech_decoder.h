// The linear-predictive speech codec (ids 4 and 22): frames of 432 samples with twelve
// reflection coefficients, four subframes of 108 samples with a pitch predictor and a coded
// excitation, and a twelfth-order all-pole synthesis filter. Output is floats at 16-bit scale.
#pragma once
#include <cstdint>

constexpr int SND_SPEECH_FRAME = 432;
constexpr int SND_SPEECH_SUBFRAME = 108;
constexpr int SND_SPEECH_HISTORY = 324;
constexpr uint8_t SND_SPEECH_PATCH_MARKER = 0xEE;

// Reflection values by code: 64 entries, antisymmetric about 32.
extern const float SND_speechReflection[64];

// Bits are taken from the least significant end; at least 8 stay buffered after any read, so
// the last byte loaded is not yet consumed. Bytes past the end load as zero.
struct SndBitReader {
    uint32_t buffer;
    int count;
    const uint8_t* next; // the next byte to load (at most end)
    const uint8_t* end;
    int phantom; // buffered bits that came from past the end (the top ones)
    int overrun; // set once a read consumed such a bit
    // The last byte loaded, or null when it lay past the end.
    const uint8_t* lastLoaded() const { return phantom ? nullptr : next - 1; }
};

void SND_bitReaderStart(SndBitReader* r, const uint8_t* at, const uint8_t* end);
uint32_t SND_bitRead(SndBitReader* r, int bits);

struct SndSpeechDecoder {
    SndBitReader reader;
    uint8_t halfRate;
    int threshold;
    float gain[64];
    float k[12];
    float delta[12];
    float synth[12]; // the last 12 outputs, newest first
    float buffer[SND_SPEECH_HISTORY + SND_SPEECH_FRAME];
    int undelivered;
    int32_t remaining;
    uint32_t bytes;
    uint8_t readHeader;
    uint8_t marked;
    uint8_t patchPending;
    int damaged;
};

void SND_speechDecoderInit(SndSpeechDecoder* d);
// -1 when data is none or samples remain.
int SND_speechDecoderSetData(SndSpeechDecoder* d, const void* data, uint32_t bytes,
                             uint32_t samples);
uint32_t SND_speechDecoderGetState(const SndSpeechDecoder* d);
void SND_speechDecoderSetState(SndSpeechDecoder* d, uint32_t bitBuffer, int undelivered,
                               int readHeader);
void SND_speechDecoderSetMarked(SndSpeechDecoder* d, int flag);
// The samples written. Frames cut by the end of the data play as silence, reported once.
int SND_speechDecoderDecode(SndSpeechDecoder* d, float* out, int count);

// Installs the one-shot and looped speech sources (kinds 3 and 4).
void SND_registerSpeechSources();
