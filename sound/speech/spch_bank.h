// Speech banks (".evt": events, their phrases and slots) and clip headers (".hdr": one recorded
// clip's samples, attributes, history and variants), as the speech library reads them in place.
//
// Bank (little-endian): u8 format 3, u8 16, 2 bytes, u32 listener table offset (0 none), u8 bank,
// u8 group, u8, u8 linked flag, 4 bytes, u16 event count E, u16 bank variable count, u16 maximum
// phrase length, u16 priority threshold, u16 x E event offsets (4-byte units), align4, the bank
// variables. Listener table: E entries of 32 bytes {u32 name offset from the table's end, u16
// module id, u16 name hash, 8 bytes handle, 16 bytes not used here}, then the names.
// Event: u16 index, u16 time-to-live, u16 priority, u8 phrases P, u8 conditions C, u8 (repeat
// limit | argument masks V << 4), s8 chance, u8 flags, u8 argument count, u16 x P phrase offsets
// (4-byte units from the event); align4 C x {type, argument, report}; align4 required masks then
// care masks (m = (C + 7) / 8 bytes each, P of each); align4 V x {-, argument, -}; with flag 0x08
// align4 u32 presence code and u16 x P signatures; with flag 0x10 align4 u8 count, u8, u16 x count
// follow-up event indices.
// Phrase: u8 weight (base | exponent << 5), u8 chance, u8 (slots << 2 | mode rule), u8 variables W,
// u8 V, 3 bytes, u8 x S slot offsets (4-byte units from the phrase), align4 u32 x V required
// masks, u32 x W variables.
// Slot: u16 clip id, u8 argument, u8 kind, s8 constraints N, 3 bytes, N x {u32 allowed mask, u8
// source, u8 report, u8 variable, u8}.
// Clip header: u16 id, u16 sub id, u8 (use-once << 7 | attributes K), u8 samples N, u8 history H,
// u8 M (unit 256 x (M + 1) bytes), u16 end, u16 variants (0xFFFF none), N x {u16 big-endian start,
// K attribute bytes}, align4 u32 x K union masks, [use-once: u8 partitions, ceil(N/8) availability
// bytes], [H: u8 position, H bytes], variant presence bits (variant x N + sample).
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint8_t {
    SPCH_EVENT_LENGTH_LIMIT = 0x01,
    SPCH_EVENT_THRESHOLD = 0x02,
    SPCH_EVENT_KEEP = 0x04,
    SPCH_EVENT_SIGNATURES = 0x08,
    SPCH_EVENT_FOLLOW_UP = 0x10,
    SPCH_EVENT_INTERRUPT = 0x20,
};

enum : uint8_t {
    SPCH_SOURCE_NONE = 0,
    SPCH_SOURCE_ASSIGN = 254,
    SPCH_SOURCE_VARIABLE = 255,
};

// Checks a whole bank image of bytes bytes: every offset, count and variable number inside it.
// False with a message naming the first fault; a bank that passes is safe to register.
bool SPCH_checkBank(const void* bank, size_t bytes, const char** message = nullptr);
// The same for one clip header.
bool SPCH_checkClipHeader(const void* header, size_t bytes, const char** message = nullptr);
// The bytes a clip header of these counts takes.
size_t SPCH_clipHeaderBytes(int attributes, int samples, int history, bool useOnce, int variants);
