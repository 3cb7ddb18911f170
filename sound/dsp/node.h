// Processing chains: every software voice is a list of nodes pulled by the mixer, from its source
// (highest priority) through optional stages to the consumer (lowest priority).
#pragma once
#include <cstdint>

struct SndNode;
// Writes count floats to out; returns a positive value when it did, 0 for nothing now, negative at
// the end of the data. A node with an upstream pulls it as (upstream, count, out, work, selector)
// so that the upstream's samples land in work, then transforms work into out.
using SndProcess = int (*)(SndNode* node, int count, float* work, float* out, int selector);
using SndDestroy = void (*)(SndNode* node);
// Samples a source has produced so far.
using SndPositionGetter = uint32_t (*)(const SndNode* source);

struct SndNode {
    SndProcess process;
    SndDestroy destroy;
    SndNode* upstream;
    SndNode* upstream2;
    SndNode* prev;
    SndNode* consumer2;
    uint16_t priority;
    uint8_t selector;
};

// Chain positions of a software voice.
enum : uint16_t {
    SND_PRIORITY_LOWPASS = 40,
    SND_PRIORITY_HIGHPASS = 80,
    SND_PRIORITY_RESAMPLER = 160,
    SND_PRIORITY_STRETCH = 200,
    SND_PRIORITY_SOURCE = 240,
};

inline int SND_pull(SndNode* node, int count, float* work, float* out, int selector) {
    return node->process(node, count, work, out, selector);
}

// Node memory comes from the library heap; null when it is full.
SndNode* SND_allocNode(uint32_t bytes);
// Inserts before the first node of greater or equal priority.
void SND_insertNode(SndNode** chainHead, SndNode* node);
void SND_removeNode(SndNode** chainHead, SndNode* node);
// Runs each node's destroy and frees it.
void SND_freeChain(SndNode* chain);

struct SndSourceParams {
    const void* data;
    const void* loopData;
    uint8_t channels;
    uint32_t sampleCount; // 0: streamed
    uint32_t loopStart;
    uint32_t loopEnd; // inclusive; above 0 loops an in-memory sample
    uint8_t is16bit;
    uint8_t channelIndex;
    int voiceIndex;
    uint8_t cpuFlags;
    uint8_t storeMode;
    // Bytes of compressed data at data and at loopData; the block and speech decoders never read
    // past them, and refuse data whose size is not given (0).
    uint32_t dataBytes;
    uint32_t loopDataBytes;
};

// Builds a source in node memory of the kind's size; false leaves the voice silent.
using SndSourceConstructor = bool (*)(SndNode* node, const SndSourceParams& params,
                                      SndPositionGetter* getter);
// Installs the constructor of one variant (0 one-shot, 1 looped, 2 streamed) of a source kind.
void SND_setSourceKind(int kind, int variant, SndSourceConstructor make, uint32_t nodeBytes);

// Picks the kind by codec id and the variant by the parameters, allocates and builds the source;
// null when the kind has no constructor for the variant (the voice stays silent) or memory is out.
SndNode* SND_createSource(int codec, const SndSourceParams& params, SndPositionGetter* getter);
// Fills the table of source kinds and the 8-bit conversion table.
void SND_registerSourceKinds();
// n-byte big-endian signed integer (1..3 bytes sign-extended, 4 as is).
int32_t SND_readBE(const uint8_t* bytes, int n);

// The kind of a codec id (0..7); in hardware chains id 64 is kind 7.
int SND_sourceKindOf(int codec, bool hardwareChain);
