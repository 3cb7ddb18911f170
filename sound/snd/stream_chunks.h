// The chunks of a stream file as the stream layer reads them. Each chunk is a 4-byte tag and a
// 32-bit little-endian length word whose low 24 bits give the chunk's length in bytes, these 8
// included: "SCHl" a header, "SCDl" data, "SCEl" the end of a file request. Every offset the
// chunks give is checked against the chunk, so that nothing is read outside it.
#pragma once
#include <cstdint>

constexpr int SND_STREAM_MAX_CHANNELS = 6;

enum : uint32_t {
    SND_CHUNK_HEADER = 0x6C484353, // "SCHl"
    SND_CHUNK_DATA = 0x6C444353,   // "SCDl"
    SND_CHUNK_END = 0x6C454353,    // "SCEl"
};

enum : int {
    SND_CHUNK_OK = 0,
    SND_CHUNK_SHORT = -1,        // the chunk is longer than the bytes at hand, or below 8
    SND_CHUNK_BAD_ITEM = -2,     // an item runs past the chunk, or the items are not ended
    SND_CHUNK_BAD_CHANNELS = -3, // a channel count outside 1..6
    SND_CHUNK_BAD_OFFSET = -4,   // a channel's data lies outside the chunk
    SND_CHUNK_WRONG_TAG = -6,
};

struct SndStreamHeader {
    int8_t priority;
    int8_t bendRange;
    uint8_t send;
    uint8_t storeMode;
    uint8_t channels; // default 1
    // Default 22050. Read as the item's signed value, like every item: 2 bytes FFFF read -1, and
    // a rate below 1 plays nothing and gives no times.
    int32_t rate;
    uint32_t totalSamples;
    uint16_t kinds; // 0: not given
    uint8_t codec;  // default 10
    // A "GSTR" header (read as a tagged sample header): the request's data chunks give their
    // count and offsets big-endian.
    uint8_t bigEndian;
    // Per channel, offsets from the start of the chunk; -1 when not given.
    int32_t dataOffset[SND_STREAM_MAX_CHANNELS];
    int32_t stretchOffset[SND_STREAM_MAX_CHANNELS];
    uint32_t stretchBytes[SND_STREAM_MAX_CHANNELS];
    int16_t angleOffset[SND_STREAM_MAX_CHANNELS];
    // Speaker levels of the channel voices (item SND_ITEM_SPEAKER_LEVELS: channels x 6 bytes
    // 0..127, channel i and output j at 6i + j), for software voices.
    uint8_t hasSpeakerLevels;
    uint8_t speakerLevels[SND_STREAM_MAX_CHANNELS * 6];
    // An effect node registered with SND_registerStreamEffect under this id (item
    // SND_ITEM_EFFECT), inserted into every channel's chain of software voices; 0 for none.
    int32_t effect;
};

// The header items of a stream's filter and effect settings, in either header form.
enum : int { SND_ITEM_SPEAKER_LEVELS = 141, SND_ITEM_EFFECT = 142 };

struct SndStreamData {
    // The low 31 bits of the count word. A chunk of 0 samples carries nothing to play, and its
    // offsets are neither read nor checked.
    uint32_t samples;
    // Per channel: where its data starts, from the start of the chunk, and the bytes up to the
    // next channel's data or the chunk's end.
    uint32_t offset[SND_STREAM_MAX_CHANNELS];
    uint32_t bytes[SND_STREAM_MAX_CHANNELS];
};

uint32_t SND_chunkTag(const uint8_t* chunk);
// The chunk's length, or SND_CHUNK_SHORT when it is below 8 or above the bytes at hand.
int32_t SND_chunkLength(const uint8_t* chunk, uint32_t available);
int SND_parseStreamHeader(const uint8_t* chunk, uint32_t available, SndStreamHeader* out);
int SND_parseStreamData(const uint8_t* chunk, uint32_t available, int channels, bool bigEndian,
                        SndStreamData* out);
// Bytes per second of a format, for stream times; 0 for codecs without a fixed rate.
uint32_t SND_streamBytesPerSecond(uint32_t rate, uint32_t channels, int codec);
// The volume slot of channel c (0-based) of a stream of n channels; -1 when it has none.
int SND_streamChannelSlot(int channels, int channel);
const char* SND_chunkErrorText(int error);
