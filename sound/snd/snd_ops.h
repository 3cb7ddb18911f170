// The 40 module operations (SndExportTable). Module code calls each with the offset of its
// node, a small record in the instance holding the operation's inputs, state and output; each
// returns a 32-bit signed integer. Nodes are read and written field by field at fixed byte
// offsets (little-endian words, IEEE floats), and every access is bounded by the memory the
// context names: a node or a table that runs outside it reads 0, writes nothing and sets the
// context's fault flag, so a damaged module cannot reach outside its own memory.
//
// Addresses inside nodes (the weight table of slot 9, the curve of slot 15) are offsets into
// the module's resident part; offsets relative to a node (slots 8, 12, 14, 16) stay in the
// instance memory.
#pragma once
#include <cstdint>

struct SndOpContext {
    uint8_t* memory = nullptr; // the instance: nodes and the words they name
    uint32_t bytes = 0;
    const uint8_t* resident = nullptr; // the module's resident part: tables named by address
    uint32_t residentBytes = 0;
    float period = 20.0f;           // the module tick period, ms
    uint32_t (*random)() = nullptr; // null: the library's generator
    bool fault = false;             // set by an access outside the memory
    void* runner = nullptr;         // the module runner's own state
    // Slot 4 (end the instance), slot 27 (player node) and slot 38's held instances are the
    // runner's: it fills these; a null hook sets the fault flag and returns 0.
    int32_t (*endInstance)(SndOpContext& c, uint32_t node) = nullptr;
    int32_t (*player)(SndOpContext& c, uint32_t node) = nullptr;
};

using SndOperation = int32_t (*)(SndOpContext& c, uint32_t node);
enum { SND_OPERATION_COUNT = 40 };
extern const SndOperation SndExportTable[SND_OPERATION_COUNT];

// Field access for operations and the player node, bounded as above.
uint32_t SND_opRead(SndOpContext& c, uint32_t at, int width);
void SND_opWrite(SndOpContext& c, uint32_t at, int width, uint32_t value);
float SND_opReadFloat(SndOpContext& c, uint32_t at);
void SND_opWriteFloat(SndOpContext& c, uint32_t at, float value);

// The held event instances of slot 38 live in a table of the library, the node keeping their
// number; the runner releases what an ending instance holds.
void SND_opReleaseHeld(SndOpContext& c, uint32_t node);
