// Sample banks: images that hold sounds, each a list of zones of tagged items, and the bank table
// they are registered in. The tagged item reader here also reads the sample and stream headers.
#pragma once
#include <cstdint>

// ---- Tagged items ----------------------------------------------------------------------------
// An item is a tag byte, a length byte (0xFF: a 4-byte big-endian length follows) and that many
// data bytes. 0xFC is padding; 0xFD, 0xFE and 0xFF are marks without length or data.
enum : int { SND_MARK_TAG = 0xFD, SND_MARK_MORE = 0xFE, SND_MARK_END = 0xFF };

struct SndItem {
    int tag; // an item's tag, or a mark
    const uint8_t* data;
    uint32_t length;
    int32_t value; // the data as a big-endian signed integer when at most 4 bytes long
};

struct SndItemCursor {
    const uint8_t* at;
    const uint8_t* end;
};

// 1 with the next item or mark; 0 at the end of the bytes; -1 when an item runs past the end.
int SND_nextItem(SndItemCursor* cursor, SndItem* item);

// ---- Zones -----------------------------------------------------------------------------------
struct SndZone {
    const uint8_t* key; // where the zone's items start
    uint8_t velocityLow, velocityHigh, keyLow, keyHigh;
    int8_t priority;
    uint8_t rootKey;
    uint8_t envelopePoints;
    uint8_t bendRange; // semitones
    uint8_t pan, panRange, volume, volumeRange;
    int16_t fineTune;   // cents
    int32_t pitchRange; // cents
    int32_t soundPitchRange;
    uint8_t send;
    uint8_t startLevel;
    const uint8_t* volumeCurve; // 128 bytes
    const uint8_t* bendCurve;   // 128 bytes
    const uint8_t* envelope;    // envelopePoints pairs of little-endian 32-bit {duration, level}
    const uint8_t* tremolo;
    uint8_t tremoloLength, tremoloStartRange;
    const uint8_t* vibrato;
    uint8_t vibratoLength;
    int16_t vibratoDepth;
    uint8_t vibratoRandomStart;
    uint8_t storeMode;
    uint8_t channels;
    uint32_t rate;
    uint32_t length;
    int32_t loopStart, loopEnd; // -1: no loop
    uint32_t dataOffset[6];
    uint32_t loopOffset[6]; // each channel's loop data, from channel 1's data
    const uint8_t* block;
    uint16_t kinds;
    const uint8_t* stretch[6];
    uint32_t stretchLength[6];
    int16_t angleOffset[6];
    uint8_t codec;
};

void SND_zoneDefaults(SndZone* zone);

// Reads the zone whose items start at offset within a bank image of bytes bytes. On success: 0,
// *next the offset after the zone and *more whether another zone follows. A damaged zone (an
// item or a table running out of the image, a value out of range): -8 with a message.
int SND_readZone(const uint8_t* image, uint32_t bytes, uint32_t offset, SndZone* zone,
                 uint32_t* next, bool* more, const char** message);

// Checks a whole bank image: its header, every sound's zones and what they point at. 0, or -8
// with a message.
int SND_checkBank(const void* image, uint32_t bytes, const char** message);

// ---- The bank table --------------------------------------------------------------------------
// Registers a bank image of bytes bytes in the first free slot. *id gets the slot (or the
// error). 8 when registered; -9 when the table is full, -8 for a damaged image (printed), -10
// when the library does not run. The image must stay in place until the bank is released.
int SND_registerBank(int* id, const void* image, uint32_t bytes);
// 0; -8 for a bad id (out of range, free, or being registered); -10. -1 releases every slot.
int SND_releaseBank(int id);

// Internal: 0 for a usable id, -18 while it is being registered, -8 otherwise.
int SND_checkBankId(int id);
// The offset of sound s within the bank image, 0 when out of range or absent.
uint32_t SND_bankSound(int id, int sound);
const uint8_t* SND_bankImage(int id, uint32_t* bytes);
// Copies a bank's whole length to image and points its slot there (a module moving its image).
int SND_moveBank(int id, void* image);
// The library's start and stop.
int SND_banksInit();
void SND_banksShutdown();
