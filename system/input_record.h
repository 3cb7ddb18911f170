// The lockstep input record: one machine's input for one frame, exchanged between machines, and
// its byte form (110 bytes little-endian; 62 bytes on a LAN).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kInputRecordBytes = 110;
constexpr int kInputRecordLanBytes = 62; // the header and controller entries 0-3
constexpr int kInputFrameRecords = 4;    // machines 0-3
constexpr int kInputFrameBytes = kInputRecordBytes * kInputFrameRecords;
constexpr int kInputControllers = 8;
constexpr int kInputLanControllers = 4;

// Controller entry state word.
enum : uint32_t {
    INPUTSTATE_PRESENT = 0x1,
    INPUTSTATE_PLUG_MASK = 0x6,     // bits 1-2: 1 plugged in, 2 unplugged
    INPUTSTATE_STATUS2_MASK = 0x18, // bits 3-4: carried through resampling
    INPUTSTATE_SLOT_MASK = 0xE0,    // bits 5-7: the slot that fed the entry
    INPUTSTATE_UP = 0x100,
    INPUTSTATE_DOWN = 0x200,
    INPUTSTATE_RIGHT = 0x400,
    INPUTSTATE_LEFT = 0x800,
    INPUTSTATE_BUTTONS_MASK = 0xFFF000, // bit 12 + n: button n
    INPUTSTATE_START = 0x100000,        // button 8
};
// Controller entry event word.
enum : uint32_t {
    INPUTEVENT_RELEASED_MASK = 0xFFF,
    INPUTEVENT_DIRECTIONS_MASK = 0xF000,
    INPUTEVENT_ANALOGUE = 0x400000,
};

struct InputControllerEntry {
    uint32_t state;
    uint32_t events;
    uint8_t stick[4]; // left x, left y, right x, right y; 127 centre, 0 up
};

struct InputPadRecord {
    uint32_t mouse;     // bits 0-11 x, 12-23 y (signed 12-bit), 24 left, 25 right, 26-29 click
    uint32_t typedChar; // character, or a key code in bits 8-15
    uint16_t heading;   // bits 0-9: camera heading in 1/1024 turn
    uint8_t requestSource;
    uint8_t reserved;
    uint16_t request; // bits 0-5: request code
    InputControllerEntry controllers[kInputControllers];
};

// Byte forms. The LAN form carries the first 62 bytes; decoding it zero-fills the rest.
void INPUTREC_encode(const InputPadRecord& record, uint8_t* out /* 110 bytes */);
void INPUTREC_decode(const uint8_t* in /* 110 bytes */, InputPadRecord* record);
void INPUTREC_encodeLan(const InputPadRecord& record, uint8_t* out /* 62 bytes */);
void INPUTREC_decodeLan(const uint8_t* in /* 62 bytes */, InputPadRecord* record);

// A record from outside (another machine): bits that must be zero are cleared and a request
// code beyond the known ones (25) becomes 0; on a LAN controllers 4-7 are cleared. True when the
// record needed no change.
bool INPUTREC_sanitize(InputPadRecord* record, bool lan);

// Decodes a received frame of four records (440 bytes, or 248 on a LAN) and sanitises each.
// False, with the records untouched, when the data is too short.
bool INPUTREC_decodeFrame(const uint8_t* data, size_t size, bool lan,
                          InputPadRecord records[kInputFrameRecords]);
