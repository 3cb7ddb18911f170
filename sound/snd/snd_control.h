// Per-handle controls of playing sounds (pan, stretch, sends, filters, level), the speaker matrix
// and effect nodes of software voices, and the helpers the voice and stream layers share: pan
// positions, random spreads, the route iterator and the reader of tagged sample headers.
#pragma once
#include <cstdint>

// Each returns -10 when the library does not run, the resolve error of a stale handle, else 0;
// the change applies to the handle's play group.
int SND_isDone(int handle); // 1 when the handle no longer resolves to a voice
int SND_setStretch(int handle, int value);
int SND_setPan(int handle, int azimuth, int elevation);
int SND_setSendLevel(int handle, int send, int level);
int SND_setLowPass(int handle, int hz);
int SND_setHighPass(int handle, int hz);
int SND_setVoiceLevel(int handle, int level);

// Software voices only: levels holds channels x 6 bytes 0..127 (channel i, output j at 6i + j).
// -7 for a voice that is not software-mixed, -8 for a bad voice.
int SND_setSpeakerLevels(int voice, const uint8_t* levels);

struct SndNode;
struct SndEffectDescriptor {
    int32_t argument;
    uint32_t nodeSize;
    uint16_t priority;
    void (*init)(SndNode* node, int32_t argument, int channel);
    int (*process)(SndNode*, int, float*, float*, int);
    void (*destroy)(SndNode*);
};
// Inserts a node made by the descriptor into each channel's chain; -7 for a voice that is not
// software-mixed, -8 for a bad voice or descriptor, -6 out of memory.
int SND_addVoiceEffect(int voice, const SndEffectDescriptor* descriptor);

// Pan position 0..127 to an azimuth offset in 1/65536 turns (-16384 .. 16383).
int16_t SND_panToAzimuth(int pan);
// range (held in 0..65536) x ((random & 0x7FFF) - 0x4000) >> 14: a value in [-range, range).
int32_t SND_randomSpread(int32_t range);
// The next enabled voice kind (from *iterator on) that a zone with this kind mask may use: its
// combined flags, the iterator left after it; 0 when none fits.
uint16_t SND_nextRoute(int* iterator, uint16_t zoneKinds, bool mono);

// ---- Tagged sample headers -------------------------------------------------------------------
// The rate of a sample or stream whose header does not give one.
constexpr uint16_t SND_DEFAULT_SAMPLE_RATE = 22050;

struct SndSampleFormat {
    uint16_t rate;
    uint8_t channels;
    uint8_t codec;
};
struct SndSampleInfo {
    uint8_t volume;
    uint8_t pan;
    const uint8_t* data[6];
    uint32_t length[6];
    uint16_t angle[6];
};
void SND_clearSampleInfo(SndSampleInfo* info);
// Reads a header (an 8-byte block prefix, then tagged entries to 0xFF). 0, or -8 when it runs
// past its bytes or holds a channel count outside 1..6 or a rate above 65535.
int SND_readTaggedHeader(const uint8_t* header, uint32_t bytes, SndSampleFormat* format,
                         SndSampleInfo* info, uint32_t* sampleCount);
