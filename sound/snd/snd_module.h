// Audio modules: images that hold the programs and instance templates built from sound
// designers' graphs, with up to two sample banks. Registry events start instances of a
// module's handlers; every module tick runs each live instance's program until the instance
// ends itself.
//
// Module image (little-endian; offsets from the image start):
//   0x0A u16 handler count; 0x14 u32 allocation argument; 0x18 u32 resident length (code, data,
//   handler table: everything below it is copied to the final memory); 0x1C u32 handler table
//   offset; 0x20/0x24 first bank offset (0: none) and length; 0x28/0x2C the second bank's;
//   0x30 import table; 0x34 relocation table; 0x38 binding table; 0x3C..0x57 written by the
//   loader (key, bank ids, stream name, list links). The other header bytes are not read.
//   Import table: u32 count, then count u32 offsets of the slot operand of CALL instructions.
//   Relocation table: u32 count, then count u32 offsets of words in the resident part that hold
//   offsets into it (nodes' table addresses); both stay offsets here and are checked at load.
//   Binding table: u32 count, then count 12-byte entries {u32 offset of an AudioHandle in the
//   resident part, u32 offset of a name record {i16 module id, i16 hash, name, NUL}, u8 kind
//   (0 parameter, 1 event, else signal), 3 bytes}.
//   Handler entry: 0x04 the event's AudioHandle; 0x1C u16 live (written); 0x1E u16 maximum;
//   0x20 u16 parameter inputs; 0x22 u16 signal inputs; 0x24 u8 player nodes; 0x25 u8 watches
//   release; 0x26 u8 takes arguments; 0x27 u8 event-post nodes; 0x28 u32 program offset;
//   0x2C u32 instance template offset; 0x30 u32 instance size; 0x34 u32 back-reference block
//   offset in the instance; 0x3C one u32 instance offset per player node, then one per
//   event-post node. The next entry follows.
//
// Instance (a copy of the template): 0x00 list links and 0x08 tick element (kept by the
// library, not read from here), 0x18 the inputs area: a release element (16-byte listener
// place, flag word) when releases are watched; 28 bytes per parameter input (handle, listener
// place, value at +0x18); an argument block (listener place, u8 count at +0x10, the words from
// +0x14) when arguments are taken; per signal input the handle, listener place, u8 count at
// +0x18, u8 changed at +0x19, the words from +0x1C. Then the handler's own state and nodes; the
// back-reference block {handler, instance, event instance, end flag at +0x0C}.
//
// Program (at the program offset: u32 byte length, then instructions). One accumulator:
//   0x00 END                      the tick is over
//   0x01 CALL  u32 slot, u32 node acc = operation slot on the node at that instance offset
//   0x02 LOAD  u32 at             acc = the instance word at that offset
//   0x03 STORE u32 at             the instance word at that offset = acc
//   0x04 CONST u32 value          acc = value
//   0x05 JZ    u32 target         jump to that byte of the program when acc is 0
//   0x06 JMP   u32 target         jump
// A program is checked whole at load (every instruction inside it, known opcodes, slots below
// 40, jump targets at instruction starts, ending in END). A tick runs at most 4096 instructions.
#pragma once
#include <cstdint>

// The allocation callback: (loaded image, total length, allocation argument) -> final memory
// (which may be the loaded image itself) or null.
using SndModuleAllocator = void* (*)(void* image, uint32_t bytes, uint32_t argument);

// Checks and links a loaded module of bytes bytes. Its key (positive); -10 not running; -6 the
// callback gave nothing (both banks released again); -8 a damaged image (message set).
int SND_loadModule(void* image, uint32_t bytes, const char* streamFile, uint32_t streamArgument,
                   SndModuleAllocator allocate, const char** message = nullptr);
// Ends the module's instances, releases its banks and unlinks it; 0, -8 unknown key, -10.
int SND_unloadModule(int key);
// Unloads every module (also run at library shut-down).
void SND_unloadAllModules();

// Runs the tick of every loaded module.
void SND_runModuleTicks();
// While held (the stream player service, which lets go of the lock around file reads), module
// ticks are counted instead of run; letting go runs the counted ticks.
void SND_holdModuleTicks(bool hold);

// For tests and diagnostics: the modules linked, and the live instances of a module.
int SND_moduleCount();
int SND_moduleLiveInstances(int key);
// Whether the instance runner is in the module tick list.
bool SND_moduleRunnerActive();

// ---- The parameter map ---------------------------------------------------------------------
// A parameter map (".a1c") ties registry events to signals: header {10 bytes not read, u16
// entry count at 0x0A, 4 bytes at 0x0C not read}, then from 0x10 entries of 84 bytes: four
// 8-byte handle places (the watched event, the start, arguments and end signals), a 16-byte
// listener place at 0x20, flags at 0x30 (fire start), 0x31 (fire arguments and follow them),
// 0x32 (the end signal is named), and at 0x34, 0x3C, 0x44, 0x4C the name entries of the event
// and the three signals {u32 name offset from the map's start, i16 module id, i16 hash}.
// The map is read whole when bound; the library keeps its own records of it.

// Checks and binds every entry; 0, -8 with a message for a damaged map (nothing bound), or -6
// when the library's memory for the records runs out. A map bound before is unbound first.
int SND_bindParameterMap(const void* map, uint32_t bytes, const char** message = nullptr);
// Removes every entry's listener and ends the records of posted events still held; 0, or -4
// when no map is bound.
int SND_unbindParameterMap();
