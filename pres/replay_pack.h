// Replay frames in the ring are kept only as the difference from the frame before. The
// difference is taken on a packed form of the frame (1015 32-bit words, positions and angles
// quantised to 16 bits) and coded with a fixed nine-symbol prefix code plus a separate stream of
// operand bytes. Most words do not change between steps, so most of a record is run symbols.
// The coding is lossless on the packed form and runs both ways: adding a record turns frame k-1
// into frame k, subtracting it turns frame k back into frame k-1.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pres/replay_frame.h"

namespace PRES {

constexpr int kPackedWords = 1015;
constexpr int kPackedBytes = kPackedWords * 4;
constexpr int kMaxDeltaRecord = 4695;

// Pack writes the packed form (kPackedBytes, every byte written). Unpack writes the packed fields
// back into a frame (camera and cut byte untouched) and returns the tick.
void REPLAYPACK_pack(const ReplayFrame& frame, uint8_t* packed);
uint32_t REPLAYPACK_unpack(const uint8_t* packed, ReplayFrame* frame);

// The prefix code: per symbol its code bits and length, and the decode tree (33 nodes, -1 for an
// inner node) walked from node 0 with 2i+1 for a 0 bit and 2i+2 for a 1 bit. The code is
// complete and no code is longer than five bits, so the next five bits of a stream name one symbol:
// `window` holds it for each five-bit value (its symbol in the low four bits, its length above).
struct ReplayCodeTables {
    int8_t tree[33];
    uint8_t code[9];
    uint8_t length[9];
    uint8_t window[32];
};
const ReplayCodeTables& REPLAYPACK_tables();

// Writes the record of newer minus older at dest (room for kMaxDeltaRecord bytes); its size.
int REPLAYPACK_encode(const ReplayFrame& older, const ReplayFrame& newer, uint8_t* dest);
// frame := frame + record (or - record backwards). A record that does not decode within its own
// size, or whose words run past the frame, changes nothing and gives false.
bool REPLAYPACK_apply(ReplayFrame* frame, const uint8_t* record, bool backwards);
// The size a record states at its start and at its end (0 when they disagree or are out of range).
int REPLAYPACK_recordSize(const uint8_t* record, size_t available);

} // namespace PRES
