// The built-in font block: rendered at build time from a free outline font by the font tool
// (tools/mkfont), which writes the source that defines it. Writable: font drivers keep their
// fields in the block.
#pragma once
#include <cstddef>
#include <cstdint>

extern uint8_t BITFONT_builtinData[];
extern const size_t BITFONT_builtinSize;
