// Bulk memory copy, move, fill and clear. The path (widest registers, non-temporal stores) is
// chosen from the processor flags; every path writes the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// Forward copy; not meant for overlapping ranges other than destination below source.
void SYS_memcopy(void* destination, const void* source, size_t count);
// Copies backwards byte by byte when the destination starts inside the source range.
void SYS_memmove(void* destination, const void* source, size_t count);
void SYS_memmovesd(const void* source, void* destination, size_t count);
// Aligned 32-bit words receive value; unaligned head and tail bytes its low byte or low 16 bits.
void SYS_memfill(void* destination, uint32_t value, size_t count);
void SYS_memzero(void* destination, size_t count);

// The graphics library's names for the same operations.
void MEM_copy(void* destination, const void* source, size_t count);
void MEM_fill(void* destination, uint32_t value, size_t count);
void MEM_move(void* destination, const void* source, size_t count);

enum MemPath : int { MEMPATH_WORDS = 0, MEMPATH_MMX = 1, MEMPATH_SSE = 2, MEMPATH_MOVNT = 3 };
// The paths the operations take under the current processor flags.
MemPath SYS_memcopypath();
MemPath SYS_memfillpath();
MemPath SYS_memzeropath();
